/*
 * Connects an account-and-downloads settings page to the application settings store, the event bus
 * and a shared download-folder probe. Sign-in, account-switch and auto-sign-in signals from the
 * page are forwarded as bus events. Sign-out and region changes go through confirmation dialogs
 * that may pause active downloads first. loadFromSettings must run before the settings-change and
 * probe-result handlers do anything, and its snapshot lets later external changes merge with
 * unsaved edits. Applying is two-step: prepareForApply validates and confirms, then
 * applyToSettings writes the values and requests a reconnect if a region change was confirmed.
 */
#include "SettingAccountController.h"

#include "SettingAccountPage.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>
#include <TarsilonExecDialog.h>
#include <VespiraDownloadFolderProbe.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QDir>
#include <QFileDialog>

using namespace ResourceCenterVespira;
using TarsilonResourceCenterAccount::AccountViewModel;
using TarsilonResourceCenterAccount::SignInPreferenceViewModel;

namespace {

} // namespace

SettingAccountController::SettingAccountController(SettingAccountPage* page, QObject* parent)
    : m_page(page)
{
    // The parent QObject takes ownership and deletes this controller with itself.
    setParent(parent);
    // Page signals are wired only when a page is given. The settings and probe connections below
    // are made regardless, so their handlers must check m_page themselves.
    if (page) {
        connect(page, &SettingAccountPage::signInRequested, this,
                [] { ZornaEventManager::sendEvent(ZornaEventType::CloudSignInRequest); });
        connect(page, &SettingAccountPage::switchAccountRequested, this,
                [] { ZornaEventManager::sendEvent(ZornaEventType::CloudSwitchAccountRequest); });
        connect(page, &SettingAccountPage::signOutRequested, this, &SettingAccountController::requestSignOut);
        connect(page, &SettingAccountPage::autoSignInEnabledChanged, this,
                [](bool enabled) { ZornaEventManager::sendEvent(ZornaEventType::CloudAutoSignInChanged, enabled); });
        // The page's signal is re-emitted as the controller's own regionDetectionRequested.
        connect(page, &SettingAccountPage::regionDetectionRequested, this,
                &SettingAccountController::regionDetectionRequested);
        connect(page, &SettingAccountPage::changed, this, &SettingAccountController::notifySettingChanged);
        connect(page, &SettingAccountPage::chooseVespiraDownloadRootRequested, this,
                &SettingAccountController::chooseDownloadRoot);
        connect(page, &SettingAccountPage::resetVespiraDownloadRootRequested, this,
                &SettingAccountController::resetDownloadRoot);
    }
    // Any outside change to the root, confirmation or region re-runs syncFromSettings, which
    // merges it with the page's unsaved edits.
    AppSettingsManager* settings = AppSettingsManager::instance();
    connect(settings, &AppSettingsManager::vespiraDownloadRootDirectoryChanged, this,
            &SettingAccountController::syncFromSettings);
    connect(settings, &AppSettingsManager::vespiraDownloadConfirmationEnabledChanged, this,
            &SettingAccountController::syncFromSettings);
    connect(settings, &AppSettingsManager::vespiraServiceRegionChanged, this,
            &SettingAccountController::syncFromSettings);
    // The probe reports results for every folder it checks, so handleFolderProbeResult filters
    // them by path.
    connect(VespiraDownloadFolderProbe::instance(), &VespiraDownloadFolderProbe::resultReady, this,
            &SettingAccountController::handleFolderProbeResult);
}

SettingAccountController::~SettingAccountController() = default;

SettingAccountPage* SettingAccountController::page() const
{
    return m_page.data();
}

// Both providers are optional. Without them, requestSignOut queries the bus, prepareForApply
// assumes zero active downloads, and applyToSettings skips pausing.
void SettingAccountController::setDownloadProviders(std::function<int()> countProvider,
                                                    std::function<bool()> pauseProvider)
{
    m_countProvider = std::move(countProvider);
    m_pauseProvider = std::move(pauseProvider);
}

void SettingAccountController::handleAccountChanged(const AccountViewModel& account)
{
    // The account is stored even without a page, because prepareForApply reads its region and
    // sign-in state.
    m_account = account;
    if (!m_page)
        return;
    m_page->accountViewModel = account;
    m_page->refreshTexts();
}

// The preference is kept only on the page, so it is dropped when there is no page.
void SettingAccountController::handleSignInPreferenceChanged(const SignInPreferenceViewModel& preference)
{
    if (!m_page)
        return;
    m_page->signInPreference = preference;
    m_page->refreshTexts();
}

void SettingAccountController::seedFromBus()
{
    if (!m_page)
        return;
    // Synchronous bus queries fetch the current account and preference, so the page is filled
    // without waiting for a change notification.
    handleAccountChanged(ZornaEventManager::sendSyncEventValue<AccountViewModel>(ZornaEventType::GetCloudAccount));
    handleSignInPreferenceChanged(
        ZornaEventManager::sendSyncEventValue<SignInPreferenceViewModel>(ZornaEventType::GetCloudSignInPreference));
}

QString SettingAccountController::effectiveDownloadRoot()
{
    const QString root = AppSettingsManager::instance()->getVespiraDownloadRootDirectory();
    // A blank or whitespace-only setting means the default folder. For example, "  " yields the
    // default path.
    return root.trimmed().isEmpty() ? DirAtlas::getDefaultVespiraDownloadRootDirPath() : root;
}

QString SettingAccountController::normalizeChosenDownloadRoot(const QString& path)
{
    // The chosen folder as it is (white space at its names' ends and backslashes belong to them).
    return DirAtlas::getVespiraUserDownloadRootDirPath(path);
}

QWidget* SettingAccountController::resolveDialogParent(QWidget* widget)
{
    // A null widget yields a null parent without querying the bus.
    if (!widget)
        return nullptr;
    const QVariant reply = ZornaEventManager::sendSyncEvent(ZornaEventType::GetMainWindowWidget);
    QWidget* main = reply.canConvert<QWidget*>() ? reply.value<QWidget*>() : nullptr;
    // The main window reported by the bus is preferred; otherwise the given widget's top-level
    // window is used.
    return main ? main : widget->window();
}

QString SettingAccountController::pageConfiguredRoot() const
{
    if (!m_page || !m_page->folderField())
        return QString();
    // The configured root is kept as a dynamic property on the folder field, separate from the
    // path the field displays. It is empty when the default is meant.
    return m_page->folderField()->property("configuredRootDirectory").toString();
}

QString SettingAccountController::healthFolder() const
{
    const QString configured = pageConfiguredRoot();
    // This is the same blank-to-default fallback as effectiveDownloadRoot, but it is based on the
    // page's unsaved value rather than the stored setting.
    return configured.trimmed().isEmpty() ? DirAtlas::getDefaultVespiraDownloadRootDirPath() : configured;
}

void SettingAccountController::loadFromSettings()
{
    if (!m_page)
        return;
    AppSettingsManager* settings = AppSettingsManager::instance();
    // Signals are blocked while the controls are filled, so the programmatic updates do not emit
    // changed. They are unblocked at the end.
    setSettingSignalsBlocked(true);
    // This snapshot lets syncFromSettings tell which controls the user has edited since loading.
    m_loadedDownloadRoot = settings->getVespiraDownloadRootDirectory();
    m_loadedConfirmationEnabled = settings->getVespiraDownloadConfirmationEnabled();
    m_loadedServiceRegion = settings->getVespiraServiceRegion();
    // Until this flag is set, syncFromSettings and handleFolderProbeResult ignore their signals.
    m_settingsLoaded = true;
    // An unknown region name falls back to Auto.
    m_page->selectRegion(serviceRegionFromName(m_loadedServiceRegion, Auto));
    m_page->setDownloadRoot(m_loadedDownloadRoot, effectiveDownloadRoot(), m_loadedConfirmationEnabled);
    // Passing false shows a cached probe result if one exists; otherwise it queues a non-forced
    // check.
    refreshDownloadFolderHealth(false);
    setSettingSignalsBlocked(false);
}

void SettingAccountController::applyToSettings()
{
    if (!m_page)
        return;
    AppSettingsManager* settings = AppSettingsManager::instance();
    // The region is always written. The root and confirmation are written only when canApply
    // allows it.
    settings->setVespiraServiceRegion(serviceRegionName(m_page->selectedRegion()));
    if (canApply()) {
        settings->setVespiraDownloadRootDirectory(pageConfiguredRoot());
        settings->setVespiraDownloadConfirmationEnabled(m_page->confirmationChecked());
    }
    // This flag is set only by prepareForApply after the user confirms the region dialog. It is
    // cleared before emitting, so a repeated apply does not reconnect twice. Downloads are paused
    // before the reconnect request.
    if (m_pendingRegionChange) {
        m_pendingRegionChange = false;
        if (m_pauseProvider)
            m_pauseProvider();
        emit regionReconnectRequested();
    }
}

void SettingAccountController::restoreDefaults()
{
    if (!m_page)
        return;
    // Defaults are shown on the page only, with an empty configured root and confirmation checked.
    // Nothing is written to the settings store until apply.
    m_page->setDownloadRoot(QString(), DirAtlas::getDefaultVespiraDownloadRootDirPath(), true);
    refreshDownloadFolderHealth(false);
    m_page->selectRegion(Auto);
    // Resetting to Auto asks for a fresh region detection.
    emit regionDetectionRequested();
    notifySettingChanged();
}

void SettingAccountController::setSettingSignalsBlocked(bool blocked)
{
    if (!m_page)
        return;
    // Controls the page does not provide come back null and are skipped.
    QList<QObject*> controls{m_page->regionComboBox(), m_page->folderField(), m_page->confirmationCheckBox(),
                             m_page->chooseButton(), m_page->resetButton()};
    for (QObject* control : controls)
        if (control)
            control->blockSignals(blocked);
}

bool SettingAccountController::hasPendingChanges() const
{
    if (!m_page)
        return false;
    AppSettingsManager* settings = AppSettingsManager::instance();
    // The page is compared with the current stored values, not with the loaded snapshot.
    return serviceRegionName(m_page->selectedRegion()) != settings->getVespiraServiceRegion()
           || pageConfiguredRoot() != settings->getVespiraDownloadRootDirectory()
           || m_page->confirmationChecked() != settings->getVespiraDownloadConfirmationEnabled();
}

bool SettingAccountController::canApply() const
{
    // Without a page there is nothing to validate.
    if (!m_page)
        return true;
    // An unchanged root can always be applied. A new root needs a finished probe whose status is
    // 0.
    if (pageConfiguredRoot() == AppSettingsManager::instance()->getVespiraDownloadRootDirectory())
        return true;
    return !m_page->checkingDownloadFolder && m_page->folderHealth.status == 0;
}

bool SettingAccountController::prepareForApply()
{
    // Returning false cancels the apply. The pending flag is reset on each attempt that passes
    // validation.
    if (!canApply())
        return false;
    m_pendingRegionChange = false;
    if (!m_page)
        return true;
    const int selected = m_page->selectedRegion();
    const bool regionChanged = serviceRegionName(selected) != AppSettingsManager::instance()->getVespiraServiceRegion();
    const RegionConnectionViewModel rc = m_page->regionConnection();
    // If Auto is newly chosen while detection is still running and the API base URL is not
    // overridden, the connection-test flyout is shown and the apply is deferred.
    if (regionChanged && selected == Auto && rc.detecting && !rc.apiBaseUrlOverridden) {
        m_page->showConnectionTestFlyout();
        return false;
    }
    // The target region is chosen in order: the selection if it is a probe region, then the
    // detected region, then the effective region. For example, Auto with detected region R gives
    // R.
    const int target = isProbeRegion(selected) ? selected
                       : isProbeRegion(rc.detectedRegion) ? rc.detectedRegion
                                                          : rc.effectiveRegion;
    // A missing or unknown account region parses as None, which fails isProbeRegion and so forces
    // the dialog.
    const int accountRegion = serviceRegionFromName(m_account.serviceRegionName, None);
    // The dialog appears only when the region changes, the account's sign-in state is 2 or 3, and
    // the account's region differs from the target. Moving to the region the account already uses
    // applies silently.
    if (regionChanged && (m_account.signInState == 2 || m_account.signInState == 3)
        && (!isProbeRegion(accountRegion) || accountRegion != target)) {
        const int count = m_countProvider ? m_countProvider() : 0;
        if (!execRegionChangeDialog(count, target))
            return false;
        m_pendingRegionChange = true;
    }
    return true;
}

std::unique_ptr<UxMessageDialog> SettingAccountController::createSignOutDialog(int activeDownloads, QWidget* parent)
{
    // %n picks the plural form from activeDownloads.
    const QString text =
        activeDownloads <= 0
            ? tr("You will need to sign in again before using Vespira resources.")
            : tr("%n Vespira download(s) are active. Signing out will pause any active transfers so they can resume "
                 "after you sign in again. Files that are already being processed will continue saving.",
                 nullptr, activeDownloads);
    auto dialog = std::make_unique<UxMessageDialog>(tr("Sign out of Vespira?"), text, QString(),
                                                    QMessageBox::NoButton, QMessageBox::NoButton, parent,
                                                    UxMessageSizeWide);
    dialog->setWindowTitle(DirAtlas::getProductDisplayName());
    dialog->setMaskType(UxDialog::ParentMask);
    // "View Downloads" is offered only when downloads are active. The default button is Sign Out
    // with no downloads and Cancel otherwise.
    if (activeDownloads > 0)
        dialog->addCustomButton(tr("View Downloads"), SignOutViewDownloads, 1000);
    dialog->addCustomButton(tr("Cancel"), SignOutCancel, 1100);
    dialog->addCustomButton(tr("Sign Out"), SignOutConfirm, 1200);
    dialog->setDefaultButton(activeDownloads <= 0 ? SignOutConfirm : SignOutCancel);
    return dialog;
}

std::unique_ptr<UxMessageDialog> SettingAccountController::createRegionChangeDialog(int activeDownloads,
                                                                                   int targetRegion, QWidget* parent)
{
    const QString name = serviceRegionDisplayName(targetRegion);
    const QString text =
        activeDownloads <= 0
            ? tr("Changing to %1 will sign you out. Sign in again to use the new server.").arg(name)
            : tr("Changing to %1 will sign you out and pause %n active Vespira download(s). Sign in again to use the "
                 "new server.",
                 nullptr, activeDownloads)
                  .arg(name);
    auto dialog = std::make_unique<UxMessageDialog>(tr("Change Vespira region?"), text, QString(),
                                                    QMessageBox::NoButton, QMessageBox::NoButton, parent,
                                                    UxMessageSizeWide);
    dialog->setWindowTitle(DirAtlas::getProductDisplayName());
    dialog->setMaskType(UxDialog::ParentMask);
    // Cancel returns 0 and Change Region returns 1. Cancel is the default button.
    dialog->addCustomButton(tr("Cancel"), 0, 1000);
    dialog->addCustomButton(tr("Change Region"), 1, 1100);
    dialog->setDefaultButton(0);
    return dialog;
}

int SettingAccountController::execSignOutDialog(int count)
{
    std::unique_ptr<UxMessageDialog> dialog = createSignOutDialog(count, resolveDialogParent(m_page));
    // The dialog's result is returned raw, so requestSignOut can match it against the SignOut
    // button ids. The dialog is destroyed when this function returns.
    return tarsilonExecDialog(*dialog);
}

bool SettingAccountController::execRegionChangeDialog(int count, int targetRegion)
{
    std::unique_ptr<UxMessageDialog> dialog =
        createRegionChangeDialog(count, targetRegion, resolveDialogParent(m_page));
    // Only the Change Region button counts as consent; any other way of closing gives false.
    return tarsilonExecDialog(*dialog) == 1;
}

void SettingAccountController::requestSignOut()
{
    // The bus query is used only when no count provider was set.
    const int count = m_countProvider
                          ? m_countProvider()
                          : ZornaEventManager::sendSyncEventValue<int>(ZornaEventType::GetActiveCloudDownloadCount);
    const int result = execSignOutDialog(count);
    // "View Downloads" first closes the settings window. If the window stays visible, for example
    // because closing was refused, the request is dropped without emitting.
    if (result == SignOutViewDownloads) {
        QWidget* window = m_page ? m_page->window() : nullptr;
        if (window && window->isVisible()) {
            window->close();
            if (window->isVisible())
                return;
        }
        emit viewActiveDownloadsRequested();
        return;
    }
    if (result != SignOutConfirm)
        return;
    // Downloads are paused only when some were active, and always before the sign-out request is
    // sent.
    if (count > 0) {
        if (m_pauseProvider)
            m_pauseProvider();
        else
            ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads);
    }
    ZornaEventManager::sendEvent(ZornaEventType::CloudSignOutRequest);
}

void SettingAccountController::chooseDownloadRoot()
{
    if (!m_page)
        return;
    const QString configured = pageConfiguredRoot();
    // The dialog starts at the page's configured root, or at the stored effective root when that
    // is blank.
    const QString start = configured.trimmed().isEmpty() ? effectiveDownloadRoot() : configured;
    const QString chosen = QFileDialog::getExistingDirectory(resolveDialogParent(m_page),
                                                             tr("Choose Vespira Download Folder"), start,
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string and leaves everything unchanged.
    if (chosen.trimmed().isEmpty())
        return;
    const QString root = normalizeChosenDownloadRoot(chosen);
    // The chosen path becomes both the configured and displayed root, and the confirmation
    // checkbox keeps its state.
    m_page->setDownloadRoot(root, root, m_page->confirmationChecked());
    // Passing true forces a re-probe even if a cached result exists.
    refreshDownloadFolderHealth(true);
    notifySettingChanged();
}

void SettingAccountController::resetDownloadRoot()
{
    if (!m_page)
        return;
    // An empty configured root means the default folder, so that path is shown.
    m_page->setDownloadRoot(QString(), DirAtlas::getDefaultVespiraDownloadRootDirPath(), m_page->confirmationChecked());
    refreshDownloadFolderHealth(true);
    notifySettingChanged();
}

void SettingAccountController::refreshDownloadFolderHealth(bool force)
{
    if (!m_page)
        return;
    VespiraDownloadFolderProbe* probe = VespiraDownloadFolderProbe::instance();
    const QString folder = healthFolder();
    // A forced request is issued before the cache lookup, so that lookup sees whatever the probe
    // holds after the request.
    if (force)
        probe->request(folder, true);
    TarsilonVespiraDownloadFolderHealth::Result result;
    // With a result available, the page shows it and checking ends.
    if (probe->getResult(folder, result)) {
        m_page->folderHealth = result;
        m_page->checkingDownloadFolder = false;
        m_page->refreshDownloadFolderTexts();
        return;
    }
    // Without a result, the page shows a checking state and a non-forced probe is queued. Its
    // resultReady signal comes back through handleFolderProbeResult.
    m_page->checkingDownloadFolder = true;
    m_page->refreshDownloadFolderTexts();
    probe->request(folder, false);
}

void SettingAccountController::handleFolderProbeResult(const QString& path)
{
    if (!m_settingsLoaded || !m_page)
        return;
    // Results for other folders, such as a previously chosen one, are ignored. The comparison uses
    // the probe's normalized form of the path.
    if (TarsilonVespiraDownloadFolderHealth::normalizePath(healthFolder()) != path)
        return;
    refreshDownloadFolderHealth(false);
    // A new result can change canApply, so the page is marked changed.
    notifySettingChanged();
}

void SettingAccountController::syncFromSettings()
{
    if (!m_settingsLoaded || !m_page)
        return;
    AppSettingsManager* settings = AppSettingsManager::instance();
    const QString currentRoot = settings->getVespiraDownloadRootDirectory();
    const bool currentConfirmation = settings->getVespiraDownloadConfirmationEnabled();
    const QString currentRegion = settings->getVespiraServiceRegion();

    // For each value: if the page still equals the loaded snapshot, the new stored value is taken;
    // otherwise the user's edit is kept. For example, loaded root "A" with the store changed to
    // "B" shows "B", but a user-picked "C" stays.
    const QString root = pageConfiguredRoot() == m_loadedDownloadRoot ? currentRoot : pageConfiguredRoot();
    const bool confirmation =
        m_page->confirmationChecked() == m_loadedConfirmationEnabled ? currentConfirmation : m_page->confirmationChecked();
    const QString selectedName = serviceRegionName(m_page->selectedRegion());
    const QString region = selectedName == m_loadedServiceRegion ? currentRegion : selectedName;

    // The snapshot moves to the stored values, so later merges compare against them.
    m_loadedDownloadRoot = currentRoot;
    m_loadedConfirmationEnabled = currentConfirmation;
    m_loadedServiceRegion = currentRegion;

    setSettingSignalsBlocked(true);
    m_page->setDownloadRoot(root, root.trimmed().isEmpty() ? DirAtlas::getDefaultVespiraDownloadRootDirPath() : root,
                            confirmation);
    m_page->selectRegion(serviceRegionFromName(region, Auto));
    setSettingSignalsBlocked(false);
    // The health check runs after unblocking, so it reflects the merged root.
    refreshDownloadFolderHealth(false);
    notifySettingChanged();
}

#include "moc_SettingAccountController.cpp"
