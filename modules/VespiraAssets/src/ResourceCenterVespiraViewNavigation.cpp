// The cloud page's navigation: organisations, the folder stack and the path bar, remembered paths, and
// the page states with their texts.
#include "ResourceCenterVespiraView.h"

#include "CloudDownloadManager.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "ResourceCenterVespiraViewParts.h"
#include "VespiraPresentation.h"

#include <ResourceCenterCardListView.h>
#include <ResourceCenterStateView.h>

#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <UxWidgets/UxTableView.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTimer>

using namespace ResourceCenterVespira;

// Returns what the label currently shows, which is the transient status text when one is set and
// the header description otherwise, so it can differ from m_descriptionText.
QString ResourceCenterVespiraView::descriptionText() const
{
    return m_descriptionLabel->text();
}

void ResourceCenterVespiraView::refreshDescriptionLabel()
{
    // A non-empty transient status, such as materialization progress, takes precedence over the
    // header description. Clearing it brings the description back without recomputing it.
    m_descriptionLabel->setText(!m_transientStatusText.isEmpty() ? m_transientStatusText : m_descriptionText);
}

void ResourceCenterVespiraView::clearTransientStatus()
{
    // Nothing to clear means the label already shows the description, so the redraw is skipped.
    if (m_transientStatusText.isEmpty())
        return;
    m_transientStatusText.clear();
    refreshDescriptionLabel();
}

void ResourceCenterVespiraView::setDirectoryState(DirectoryState state)
{
    // Only records the state. The header text changes only when updateHeaderDescription runs
    // afterwards, as enterSigningInState and resetToSignedOut do.
    m_directoryState = state;
}

void ResourceCenterVespiraView::updateHeaderDescription()
{
    // In the Ready state the text depends on the level: the organization list at the root, or the
    // entries inside the selected organization.
    switch (m_directoryState) {
    case DirectorySigningIn:
        m_descriptionText = tr("Signing in...");
        break;
    case DirectorySignInRequired:
        m_descriptionText = tr("Vespira account required.");
        break;
    case DirectoryNoOrganization:
        m_descriptionText = tr("No organization is available.");
        break;
    case DirectoryReady:
        m_descriptionText = m_organizationRoot ? tr("Select a Vespira organization.")
                                               : tr("Browse Vespira entries in the selected organization.");
        break;
    }
    // Goes through refreshDescriptionLabel, so a pending transient status still hides the new
    // description.
    refreshDescriptionLabel();
}

QString ResourceCenterVespiraView::bodyErrorText() const
{
    // Sign-in failures are shown through their code's sign-in presentation. Other errors use the
    // trimmed message and fall back to the code, so a blank message with code "NETWORK_ERROR"
    // shows "NETWORK_ERROR".
    if (m_bodyErrorIsSignIn)
        return signInFailurePresentation(m_bodyError.code).message;
    const QString message = m_bodyError.message.trimmed();
    return !message.isEmpty() ? message : m_bodyError.code;
}

void ResourceCenterVespiraView::setBodyState(BodyState state, const Error& error, bool isSignInError)
{
    // State, error and sign-in flag are stored together, so applyBodyState and bodyErrorText
    // always read the same failure.
    m_bodyState = state;
    m_bodyError = error;
    m_bodyErrorIsSignIn = isSignInError;
    applyBodyState();
}

void ResourceCenterVespiraView::applyBodyState()
{
    // While the loading indicator is up, the stored body state is kept but not drawn.
    // setLoadingIndicatorVisible(false) calls back here to draw it.
    if (m_loadingIndicatorShown) {
        m_stateView->setTitleText(tr("Loading%1"));
        m_stateView->applyState();
        applyViewMode();
        return;
    }
    if (m_bodyState == Content) {
        m_stateView->stopAnimation();
        applyViewMode();
        return;
    }
    // The recorded failure only replaces the fixed text for SignedOut, NoOrganization and
    // SessionExpired. RequestFailed always uses the error text, and NoOrganizationAtRoot never
    // does.
    const bool hasError = m_bodyError.isFailure();
    const QString intro = tr("Use your Vespira account to browse projects, data sets, and results.");
    const QString noOrganization = tr("This account does not have an available Vespira organization.");
    QString title;
    QString text;
    QString button;
    // This default icon is kept by SigningIn and SignedOut, the two cases that don't set their
    // own.
    int icon = 59219;
    switch (m_bodyState) {
    case SigningIn:
        title = tr("Signing in%1");
        text = intro;
        break;
    case SignedOut:
        title = tr("Sign In to Browse Vespira");
        text = hasError ? bodyErrorText() : intro;
        button = tr("Sign In");
        break;
    case NoOrganization:
        title = tr("No Vespira Organization");
        text = hasError ? bodyErrorText() : noOrganization;
        button = tr("Refresh");
        icon = 59666;
        break;
    case NoOrganizationAtRoot:
        title = tr("No Vespira Organization");
        text = noOrganization;
        button = tr("Refresh");
        icon = 59666;
        break;
    case EmptyFolder:
        title = tr("No Entries in This Folder");
        text = tr("Try another folder or refresh Vespira.");
        button = tr("Refresh");
        icon = 59448;
        break;
    case NoMatch:
        title = tr("No Entries Match the Current Filter");
        text = tr("Clear the search or adjust filters.");
        button = tr("Clear Filters");
        icon = 63371;
        break;
    case RequestFailed:
        title = tr("Vespira Request Failed");
        text = bodyErrorText();
        button = tr("Try Again");
        icon = 60846;
        break;
    case SessionExpired:
        title = tr("Sign In Again to Continue");
        text = hasError ? bodyErrorText() : tr("Your Vespira session has expired or needs verification.");
        button = tr("Sign In");
        icon = 59317;
        break;
    case Content:
        break;
    }
    // Only SigningIn keeps the state view's animation running.
    if (m_bodyState != SigningIn)
        m_stateView->stopAnimation();
    m_stateView->setStateKind(1);
    m_stateView->setIcon(UxIcon::getFluentIcon(icon, 64, 64, 64));
    m_stateView->setTitleText(title);
    m_stateView->setDescriptionText(text);
    m_stateView->setActionText(button);
    m_stateView->applyState();
    applyViewMode();
}

void ResourceCenterVespiraView::setBusy(bool busy)
{
    // The search box follows only whether organizations exist, so it stays usable while an
    // operation runs. The organization box, path bar and action button are locked while busy.
    m_busy = busy;
    const bool hasOrganizations = !m_organizations.isEmpty();
    m_organizationBox->setEnabled(!busy && hasOrganizations);
    m_pathBar->setEnabled(!busy && hasOrganizations);
    m_searchBox->setEnabled(hasOrganizations);
    m_stateView->actionButton()->setEnabled(!busy);
    // During sign-in the body already shows its SigningIn page, so the loading indicator is
    // cancelled instead of being layered on top.
    if (m_bodyState == SigningIn) {
        m_loadingTimer->stop();
        setLoadingIndicatorVisible(false);
        return;
    }
    if (busy) {
        // A busy call only arms the timer when it isn't running and the indicator isn't up, so
        // repeated busy calls don't restart the countdown.
        if (!m_loadingTimer->isActive() && !m_loadingIndicatorShown)
            m_loadingTimer->start();
        return;
    }
    m_loadingTimer->stop();
    // Hiding waits one event-loop turn and rechecks m_busy. If one operation ends and another
    // starts in the same turn, the indicator stays up rather than being hidden and shown again.
    QTimer::singleShot(0, this, [this] {
        if (!m_busy)
            setLoadingIndicatorVisible(false);
    });
}

void ResourceCenterVespiraView::setLoadingIndicatorVisible(bool visible)
{
    // Both directions do nothing when the indicator is already in the requested state. Hiding
    // clears the loading title and redraws the remembered body state.
    if (!visible) {
        if (!m_loadingIndicatorShown)
            return;
        m_loadingIndicatorShown = false;
        m_stateView->stopAnimation();
        m_stateView->setTitleText(QString());
        applyBodyState();
        return;
    }
    if (m_loadingIndicatorShown)
        return;
    // Showing replaces the icon, texts and button of whatever body page was shown. The body state
    // itself is untouched.
    m_loadingIndicatorShown = true;
    m_stateView->setStateKind(1);
    m_stateView->setIcon(UxIcon::getFluentIcon(59541, 64, 64, 64));
    m_stateView->setDescriptionText(QString());
    m_stateView->setActionText(QString());
    m_stateView->setTitleText(tr("Loading%1"));
    m_stateView->applyState();
    applyViewMode();
}

QString ResourceCenterVespiraView::pathKey(const QStringList& segments)
{
    // Segments are trimmed and blank ones dropped before joining, so {"Vespira", " Acme ", ""} and
    // {"Vespira", "Acme"} give the same key. The key indexes m_rememberedStacks and
    // m_rememberedOrganizations.
    QStringList parts;
    for (const QString& segment : segments) {
        const QString trimmed = segment.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(QChar(0x1F));
}

QString ResourceCenterVespiraView::currentOrganizationCode() const
{
    // handleOrganizationsChanged stores each organization's code as the item's user data, and the
    // name as its text.
    return m_organizationBox->currentData(Qt::UserRole).toString();
}

QString ResourceCenterVespiraView::currentOrganizationLabel() const
{
    // Fallback order: the combo's text first, then the name of the organization whose code is the
    // combo's code (or the session's organization code when the combo has none), and finally the
    // bare code.
    const QString text = m_organizationBox->currentText().trimmed();
    if (!text.isEmpty())
        return text;
    QString code = currentOrganizationCode();
    if (code.isEmpty() && m_sessionAdapter)
        code = m_sessionAdapter->sessionSnapshot().organizationCode;
    for (const Organization& organization : m_organizations) {
        if (organization.orgCode == code && !organization.orgName.trimmed().isEmpty())
            return organization.orgName.trimmed();
    }
    return code;
}

QStringList ResourceCenterVespiraView::pathSegments() const
{
    // At the root the path is just {"Vespira"}. Inside organization "Acme" with folders A and B it
    // is {"Vespira", "Acme", "A", "B"}.
    QStringList segments{QStringLiteral("Vespira")};
    if (m_organizationRoot)
        return segments;
    const QString label = currentOrganizationLabel();
    if (!label.isEmpty())
        segments << label;
    return segments + m_folderNames;
}

void ResourceCenterVespiraView::updatePathBar(bool record)
{
    // Each time a path is shown, the entry stack and organization code behind it are remembered
    // under its key. navigateToPath can then restore them when that crumb is chosen later.
    const QStringList segments = pathSegments();
    m_pathBar->setPathSegments(segments, record);
    const QString key = pathKey(segments);
    m_rememberedStacks.insert(key, m_navigationStack);
    m_rememberedOrganizations.insert(key, currentOrganizationCode());
}

QString ResourceCenterVespiraView::organizationCodeForPath(const QStringList& segments) const
{
    // A code remembered for this exact path wins. Otherwise the second segment is matched against
    // organization codes and names, and an empty string means no match.
    const auto remembered = m_rememberedOrganizations.constFind(pathKey(segments));
    if (remembered != m_rememberedOrganizations.constEnd())
        return *remembered;
    const QString second = segments.value(1).trimmed();
    for (const Organization& organization : m_organizations) {
        if (organization.orgCode == second || organization.orgName == second)
            return organization.orgCode;
    }
    return QString();
}

void ResourceCenterVespiraView::navigateToPath(const QStringList& segments)
{
    if (!m_controller)
        return;
    // Paths below the root crumb carry an organization and possibly folders. Without a remembered
    // stack, the current stack is cut to the folder count: {"Vespira", "Acme", "A"} with stack
    // [id1, id2] gives [id1].
    if (segments.size() > 1) {
        const QString key = pathKey(segments);
        QStringList stack;
        const auto remembered = m_rememberedStacks.constFind(key);
        if (remembered != m_rememberedStacks.constEnd())
            stack = *remembered;
        else
            stack = m_navigationStack.mid(0, qMax(0, segments.size() - 2));
        const bool cameFromRoot = m_organizationRoot;
        m_organizationRoot = false;
        // Display names come from the path's folder segments, up to the stack's size, and are
        // padded with stack ids. A stack of two with segment "A" yields ["A", stack[1]].
        QStringList names = segments.mid(2).mid(0, stack.size());
        for (int i = names.size(); i < stack.size(); ++i)
            names << stack.at(i);
        m_folderNames = names;
        const QString code = organizationCodeForPath(segments);
        // Same or unknown organization. When the stack is unchanged and the view was already
        // inside the organization, only the path bar and the visible entries are refreshed.
        // Otherwise the controller loads the stack.
        if (code.isEmpty() || code == currentOrganizationCode()) {
            if (stack == m_navigationStack && !cameFromRoot) {
                updatePathBar(false);
                applyVisibleEntries();
            } else {
                m_controller->navigateToParentEntryStack(stack);
            }
            return;
        }
        // The flag is raised around the programmatic index change, as everywhere else this view
        // changes the combo itself.
        m_refillingOrganizations = true;
        const int item = m_organizationBox->findData(code, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (item >= 0)
            m_organizationBox->setCurrentIndex(item);
        m_refillingOrganizations = false;
        // One-shot flag read by handleOrganizationsChanged. There it makes the path bar record the
        // path and keeps its history. m_organizationRoot is already false, so no root is kept.
        m_keepRoot = true;
        m_controller->selectOrganization(code);
        if (!stack.isEmpty())
            m_controller->navigateToParentEntryStack(stack);
        return;
    }
    // The lone root crumb switches to the organization list. It is ignored when there are no
    // organizations to list.
    if (segments.size() == 1 && !m_organizations.isEmpty()) {
        m_organizationRoot = true;
        m_navigationStack.clear();
        m_folderNames.clear();
        updateDataSetLevel();
        updatePathBar(false);
        m_searchBox->setEnabled(true);
        applyVisibleEntries();
    }
}

void ResourceCenterVespiraView::handleNavigationStackChanged(const QStringList& stack)
{
    m_navigationStack = stack;
    // Display names stay aligned with the stack. Names ["A", "B", "C"] with a new stack of two
    // become ["A", "B"], and a stack grown to three with id x becomes ["A", "B", x].
    if (stack.isEmpty())
        m_folderNames.clear();
    else if (m_folderNames.size() > stack.size())
        m_folderNames = m_folderNames.mid(0, stack.size());
    for (int i = m_folderNames.size(); i < stack.size(); ++i)
        m_folderNames << stack.at(i);
    updateDataSetLevel();
    updatePathBar(true);
}

void ResourceCenterVespiraView::updateDataSetLevel()
{
    bool level = false;
    // The level holds only inside an organization, when the last stacked entry is known with a
    // non-blank id and kind 1.
    if (!m_organizationRoot && !m_navigationStack.isEmpty() && m_controller) {
        const Entry parent = m_controller->knownEntry(m_navigationStack.last());
        level = !parent.entryId.trimmed().isEmpty() && parent.kind == 1;
    }
    // The columns are rebuilt only when the level flips. Width memory is reset first, so
    // setupTableColumns applies fresh widths, and the table is re-sorted by its first column
    // ascending.
    if (level == m_dataSetLevel)
        return;
    m_dataSetLevel = level;
    m_widthsAppliedOnce = false;
    m_userResizedColumns = false;
    setupTableColumns();
    m_table->sortByColumn(0, Qt::AscendingOrder);
}

void ResourceCenterVespiraView::handleOrganizationsChanged(const QList<Organization>& organizations,
                                                           const Organization& current)
{
    m_organizations = organizations;
    // The combo is refilled under the refilling flag. The current organization is matched by
    // exact, case-sensitive code. A code that isn't found makes findData return -1, which leaves
    // nothing selected.
    m_refillingOrganizations = true;
    m_organizationBox->clear();
    for (const Organization& organization : organizations) {
        const QString name = organization.orgName.trimmed();
        m_organizationBox->addItem(name.isEmpty() ? organization.orgCode : name, organization.orgCode);
    }
    m_organizationBox->setCurrentIndex(
        m_organizationBox->findData(current.orgCode, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_refillingOrganizations = false;
    // Stacks and remembered paths are dropped because they belong to the previous organization
    // list.
    m_navigationStack.clear();
    m_folderNames.clear();
    m_rememberedStacks.clear();
    m_rememberedOrganizations.clear();
    const bool keptRoot = m_keepRoot;
    // m_keepRoot is consumed here. The root view survives only when it was requested, the view was
    // already at the root and the new list is non-empty.
    m_organizationRoot = m_keepRoot && m_organizationRoot && !organizations.isEmpty();
    m_keepRoot = false;
    updateDataSetLevel();
    const bool any = !organizations.isEmpty();
    setDirectoryState(any ? DirectoryReady : DirectoryNoOrganization);
    m_organizationBox->setVisible(any);
    m_organizationBox->setEnabled(any && !m_busy);
    m_pathBar->setEnabled(any && !m_busy);
    m_searchBox->setEnabled(any);
    m_viewModeSwitch->setEnabled(any);
    // keptRoot decides both whether the path bar records this path and whether its history
    // survives.
    updatePathBar(keptRoot);
    if (!keptRoot)
        m_pathBar->clearHistory();
    updateHeaderDescription();
    // Only SigningIn is moved on to Content. Any other body state, such as an earlier failure, is
    // left for later loads to replace.
    if (!any)
        setBodyState(NoOrganization);
    else if (m_bodyState == SigningIn)
        setBodyState(Content);
    announceAccountViewModel();
    // The flag isn't cleared here, so handleEntriesChanged shows the same message again and clears
    // it then.
    if (m_credentialSaveFailed) {
        m_descriptionText = tr("Signed in, but the password could not be saved.");
        refreshDescriptionLabel();
    }
}

void ResourceCenterVespiraView::handleEntriesChanged(const QList<Entry>& entries)
{
    m_entries = entries;
    // Fresh entries carry no transfer figures. Progress of each unfinished active download is
    // copied onto the entry with the same id, service region and account scope.
    if (m_downloadManager) {
        for (const CloudDownloadProgress& progress : m_downloadManager->activeDownloads()) {
            if (progress.status == Downloaded)
                continue;
            for (Entry& entry : m_entries) {
                if (entry.entryId == progress.entryId && entry.serviceRegion == progress.serviceRegion
                    && entry.accountScopeId == progress.accountScopeId) {
                    entry.bytesReceived = progress.bytesReceived;
                    entry.bytesTotal = progress.bytesTotal;
                    entry.progressPercent = progress.progressPercent;
                    entry.bytesPerSecond = progress.bytesPerSecond;
                }
            }
        }
    }
    // A sign-in-required state is never overwritten by an entry load.
    if (m_directoryState != DirectorySignInRequired)
        setDirectoryState(m_organizations.isEmpty() ? DirectoryNoOrganization : DirectoryReady);
    applyVisibleEntries();
    if (m_credentialSaveFailed) {
        m_credentialSaveFailed = false;
        m_descriptionText = tr("Signed in, but the password could not be saved.");
        refreshDescriptionLabel();
    }
    announceAccountViewModel();
}

void ResourceCenterVespiraView::clearBrowsingState()
{
    m_credentialSaveFailed = false;
    m_organizations.clear();
    m_entries.clear();
    m_navigationStack.clear();
    m_folderNames.clear();
    m_rememberedStacks.clear();
    m_rememberedOrganizations.clear();
    // The root flag is cleared before updateDataSetLevel, so the level is recomputed as false and
    // the table columns go back to the non-data-set layout.
    m_organizationRoot = false;
    updateDataSetLevel();
    m_refillingOrganizations = true;
    m_organizationBox->clear();
    m_refillingOrganizations = false;
    m_cardModel->clear();
    m_tableModel->removeRows(0, m_tableModel->rowCount());
    m_organizationBox->setEnabled(false);
    m_organizationBox->hide();
    m_searchBox->setEnabled(false);
    m_viewModeSwitch->setEnabled(false);
    m_pathBar->setEnabled(false);
    m_pathBar->setPathSegments({}, false);
    m_pathBar->clearHistory();
}

void ResourceCenterVespiraView::enterSigningInState()
{
    // The directory state is set before clearing, so the header update after clearBrowsingState
    // shows the signing-in text.
    setDirectoryState(DirectorySigningIn);
    clearBrowsingState();
    updateHeaderDescription();
    setBodyState(SigningIn);
}

void ResourceCenterVespiraView::resetToSignedOut()
{
    // Unlike entering sign-in, signing out also closes this view's notifications and announces the
    // account model.
    closeNotifications();
    setDirectoryState(DirectorySignInRequired);
    clearBrowsingState();
    updateHeaderDescription();
    setBodyState(SignedOut);
    announceAccountViewModel();
}

void ResourceCenterVespiraView::handleStateViewAction()
{
    // Ignored while an operation runs, which matches the action button being disabled in setBusy.
    if (m_busy || !m_controller)
        return;
    switch (m_bodyState) {
    case SignedOut:
    case SessionExpired:
        requestSignIn();
        break;
    case NoOrganization:
    case NoOrganizationAtRoot:
        // A refresh from the root asks handleOrganizationsChanged to stay at the root.
        if (m_organizationRoot)
            m_keepRoot = true;
        m_controller->refreshOrganizations();
        break;
    case EmptyFolder:
    case RequestFailed:
        // At the root there are no entries to reload, so the organizations are refreshed instead.
        if (m_organizationRoot) {
            m_keepRoot = true;
            m_controller->refreshOrganizations();
        } else {
            m_controller->loadEntries(true);
        }
        break;
    case NoMatch: {
        // The pending search timer is stopped and the box cleared with signals blocked, so no
        // delayed search re-applies the old text. The filter is then reset directly.
        m_searchTimer->stop();
        const QSignalBlocker blocker(m_searchBox);
        m_searchBox->clear();
        m_entryFilter = EntryFilter();
        applyVisibleEntries();
        break;
    }
    default:
        break;
    }
}

void ResourceCenterVespiraView::handleRefreshRequested()
{
    if (m_busy || !m_controller)
        return;
    // Inside an organization this forces an entry reload of the current folder. At the root it
    // refreshes organizations and keeps the root.
    if (!m_organizationRoot) {
        m_controller->loadEntries(true);
        return;
    }
    m_keepRoot = true;
    m_controller->refreshOrganizations();
}
