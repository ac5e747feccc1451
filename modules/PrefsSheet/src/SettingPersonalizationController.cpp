/*
 * Keeps the Personalization page's draft in step with the appearance settings and carries out
 * every skybox change that touches files. Page signals arrive here, and each handler copies the
 * page's draftState, edits the copy and hands it back through publish, which applies it to the
 * page and then reports a setting change. m_committedState holds the settings as last loaded or
 * merged. mergeExternalChanges compares the draft with that snapshot, so outside writes replace
 * only the fields the user left alone. applyToSettings runs commitDraftState with m_applying set
 * and reloads on success; loadFromSettings must run once before merges take effect.
 */
#include "SettingPersonalizationController.h"

#include "SettingPersonalizationPage.h"

#include <AppearanceSettingsManager.h>
#include <PixKit.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMetaType>
#include <QRegularExpression>
#include <QUuid>

#include <memory>

// Info-level messages about refused pending copies and failed staging or commits go to this
// category; a failed theme-colour rollback is logged as critical.
Q_LOGGING_CATEGORY(lcPersonalization, "tarsilon.prefssheet.personalization")

namespace {
// Plain warnings use the warning type and stay 3000 ms; removal toasts with Undo use kToastMs,
// 5000 ms.
constexpr int kWarning = UxNotificationWarning;
constexpr int kNoticeMs = 3000;
constexpr int kToastMs = 5000;

using ASM = AppearanceSettingsManager;

// True only for a custom-panorama background that names this file; a file name left over under
// SolidColor or DefaultSkyBox mode does not count as a selection.
bool selects(const CanvasBackgroundSettings& background, const QString& fileName)
{
    return background.mode == CustomPanorama && background.selectedUserSkyboxFileName == fileName;
}

// Clears name and path together, so after falling back to the built-in sky no removed skybox stays
// referenced by the background.
void resetToDefaultSky(CanvasBackgroundSettings& background)
{
    background.mode = DefaultSkyBox;
    background.selectedUserSkyboxFileName.clear();
    background.selectedUserSkyboxImagePath.clear();
}
} // namespace

SettingPersonalizationController::SettingPersonalizationController(SettingPersonalizationPage* page)
    : m_page(page)
{
    // Registered by name so these types can cross queued signal connections and be looked up by
    // their names at run time.
    qRegisterMetaType<CanvasBackgroundMode>("CanvasBackgroundMode");
    qRegisterMetaType<CanvasBackgroundSettings>("CanvasBackgroundSettings");
    qRegisterMetaType<ResourceCenterBackgroundMode>("ResourceCenterBackgroundMode");
    qRegisterMetaType<CanvasBackgroundUserSkyboxItem>("CanvasBackgroundUserSkyboxItem");
    qRegisterMetaType<QList<CanvasBackgroundUserSkyboxItem>>("QList<CanvasBackgroundUserSkyboxItem>");
    // Page signals are wired only when a page exists; the settings and theme signals below are
    // wired in every case, but mergeExternalChanges returns early without a page.
    if (m_page) {
        using P = SettingPersonalizationPage;
        connect(m_page, &P::changed, this, &SettingPageControllerBase::notifySettingChanged);
        connect(m_page, &P::importUserSkyboxRequested, this, &SettingPersonalizationController::onImportRequested);
        connect(m_page, &P::removeUserSkyboxRequested, this, &SettingPersonalizationController::onRemoveRequested);
        connect(m_page, &P::userSkyboxSelectedRequested, this, &SettingPersonalizationController::onSelectRequested);
        connect(m_page, &P::renameUserSkyboxRequested, this, &SettingPersonalizationController::onRenameRequested);
    }
    ASM* settings = ASM::instance();
    // Every outside change to the canvas background, resource-centre mode, import folder, skybox
    // list or preferred theme colour goes into one merge, which rereads the whole state rather
    // than only the changed field.
    connect(settings, &ASM::canvasBackgroundSettingsChanged, this, &SettingPersonalizationController::mergeExternalChanges);
    connect(settings, &ASM::resourceCenterBackgroundModeChanged, this,
            &SettingPersonalizationController::mergeExternalChanges);
    connect(settings, &ASM::lastPanoramaImportDirectoryChanged, this,
            &SettingPersonalizationController::mergeExternalChanges);
    connect(settings, &ASM::userSkyboxItemsChanged, this, &SettingPersonalizationController::mergeExternalChanges);
    connect(UxTheme::getInstance(), &UxTheme::preferredThemeColorChanged, this,
            &SettingPersonalizationController::mergeExternalChanges);
    // Pending copies are cleared at construction, before this controller has made any, so none
    // from earlier remain on disk.
    settings->clearPendingUserSkyboxFiles(nullptr);
}

SettingPersonalizationController::~SettingPersonalizationController() = default;

// Builds a fresh snapshot on every call rather than returning m_committedState. The
// resource-centre mode goes through effectiveMode, the same normalisation the page applies, so
// draft and snapshot compare equal when unchanged. Pending imports and removals stay empty because
// they exist only in drafts.
SettingPersonalizationState SettingPersonalizationController::readCommittedState()
{
    const ASM* settings = ASM::instance();
    SettingPersonalizationState s;
    s.themeColor = UxTheme::getInstance()->getPreferredThemeColor();
    s.canvasBackground = settings->getCanvasBackgroundSettings();
    s.resourceCenterBackgroundMode = SettingPersonalizationState::effectiveMode(settings->getResourceCenterBackgroundMode());
    s.userSkyboxItems = settings->getUserSkyboxItems();
    s.lastPanoramaImportDirectory = settings->getLastPanoramaImportDirectory();
    s.colorDialogCustomColors = settings->getColorDialogCustomColors();
    return s;
}

void SettingPersonalizationController::warn(const QString& title, const QString& text)
{
    UxNotificationManager::getInstance()->notification(title, text, kWarning, 0, false, kNoticeMs);
}

void SettingPersonalizationController::publish(const SettingPersonalizationState& draft)
{
    // The page gets the draft first, so anything reacting to notifySettingChanged already reads
    // the new draftState.
    m_page->applyState(draft);
    notifySettingChanged();
}

// Deletes the on-disk copy behind each pending import of the given state; callers run it on a
// draft that is about to be replaced, so those copies do not outlive every draft that names them.
void SettingPersonalizationController::discardPendingCopies(const SettingPersonalizationState& state) const
{
    for (const PendingUserSkyboxImport& p : state.pendingImports)
        ASM::instance()->discardPendingUserSkyboxFile(p.pendingImagePath);
}

void SettingPersonalizationController::closeRemovalToasts()
{
    // The member is copied and emptied before closing, because a toast's notificationClosed
    // handler calls removeAll on m_openNotificationIds; iterating the copy keeps that from
    // changing the list under the loop.
    const QList<int> ids = m_openNotificationIds;
    m_openNotificationIds.clear();
    for (int id : ids)
        UxNotificationManager::getInstance()->closeNotification(id);
}

void SettingPersonalizationController::loadFromSettings()
{
    if (!m_page)
        return;
    // Open Undo toasts are closed first because their removals belong to the draft being thrown
    // away. Then that draft's pending copies are deleted, the snapshot is reread and m_loaded is
    // set so later outside changes get merged. The page is updated without a change notification.
    closeRemovalToasts();
    discardPendingCopies(m_page->draftState());
    m_committedState = readCommittedState();
    m_loaded = true;
    m_page->applyState(m_committedState);
}

void SettingPersonalizationController::applyToSettings()
{
    if (!m_page)
        return;
    const SettingPersonalizationState draft = m_page->draftState();
    bool resourcesRemoved = false;
    // m_applying makes mergeExternalChanges ignore the settings signals emitted during the commit;
    // the reload after success takes in the committed values at once.
    m_applying = true;
    const bool ok = commitDraftState(draft, &resourcesRemoved);
    m_applying = false;
    // When commitDraftState dropped unreadable imports, it has already published the trimmed draft
    // and warned, so only other failures get the generic warning here. On success the draft is
    // replaced by what was saved.
    if (ok)
        loadFromSettings();
    else if (!resourcesRemoved)
        warn(tr("Skybox Changes Not Applied"), tr("Some files could not be processed. Check the selected images and try again."));
}

void SettingPersonalizationController::restoreDefaults()
{
    if (!m_page)
        return;
    closeRemovalToasts();
    discardPendingCopies(m_page->draftState());
    // Only the theme colour, canvas background and resource-centre mode return to defaults; the
    // skybox list, import folder and custom colours come from the committed settings. An unapplied
    // removal is undone too, because the committed list still holds the item and pendingRemovals
    // stays empty. The result is only published as a draft, and nothing is written before Apply.
    const SettingPersonalizationState committed = readCommittedState();
    SettingPersonalizationState s;
    s.themeColor = UxTheme::getDefaultThemeColor();
    s.canvasBackground = ASM::makeDefaultCanvasBackgroundSettings();
    s.resourceCenterBackgroundMode = SettingPersonalizationState::effectiveMode(ASM::makeDefaultResourceCenterBackgroundMode());
    s.userSkyboxItems = committed.userSkyboxItems;
    s.lastPanoramaImportDirectory = committed.lastPanoramaImportDirectory;
    s.colorDialogCustomColors = committed.colorDialogCustomColors;
    publish(s);
}

void SettingPersonalizationController::setSettingSignalsBlocked(bool blocked)
{
    if (!m_page)
        return;
    // Sets the page's own update flag and blocks the signals of every input object the page lists.
    m_page->setUpdating(blocked);
    for (QObject* o : m_page->inputSignalSources())
        o->blockSignals(blocked);
}

bool SettingPersonalizationController::hasPendingChanges() const
{
    // Compares against settings read now rather than m_committedState, so an outside write that
    // has not been merged yet also counts as a pending change.
    return m_page && m_page->draftState() != readCommittedState();
}

bool SettingPersonalizationController::hasDetailedDiscardWarning() const
{
    if (!m_page)
        return false;
    const SettingPersonalizationState d = m_page->draftState();
    // Only unapplied imports or removals call for the detailed warning, since discarding them
    // deletes copied files or keeps items that looked removed.
    return !d.pendingImports.isEmpty() || !d.pendingRemovals.isEmpty();
}

void SettingPersonalizationController::onImportRequested(const QString& filePath, const QString& displayName)
{
    if (!m_page)
        return;
    SettingPersonalizationState draft = m_page->draftState();
    // The pending id is a fresh UUID behind a prefix. It serves as the item's fileName until
    // commitDraftState swaps in the managed item, and isPendingFileName tells such ids apart.
    const QString pendingId = QStringLiteral("pending:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QFileInfo source(filePath);
    CanvasBackgroundUserSkyboxItem item;
    QString error;
    // The manager makes the pending copy of the source and fills item, given the draft's current
    // list; on refusal the reason is only logged and the draft stays as it was.
    if (!ASM::instance()->createPendingUserSkyboxItem(source.absoluteFilePath(), displayName, pendingId,
                                                      draft.userSkyboxItems, &item, &error)) {
        qCInfo(lcPersonalization) << "pending skybox copy refused:" << error;
        warn(tr("Skybox Changes Not Applied"), tr("Some files could not be processed. Check the selected images and try again."));
        return;
    }
    // The import is recorded twice: as a pending import carrying its copy's path for later staging
    // or deletion, and as a list item. The background switches to it using the copy's path, not
    // the source's.
    draft.pendingImports.append({pendingId, item.imagePath, item.displayName});
    draft.userSkyboxItems.append(item);
    draft.canvasBackground.mode = CustomPanorama;
    draft.canvasBackground.selectedUserSkyboxFileName = pendingId;
    draft.canvasBackground.selectedUserSkyboxImagePath = item.imagePath;
    // The chosen file's folder becomes the next import dialog's start folder.
    draft.lastPanoramaImportDirectory = source.absolutePath();
    publish(draft);
}

void SettingPersonalizationController::onSelectRequested(const QString& fileName)
{
    if (!m_page)
        return;
    SettingPersonalizationState draft = m_page->draftState();
    // When the saved settings already select this file, the draft's whole background is set back
    // to the saved one, restoring its other fields too, and a change is reported only if something
    // differed.
    const CanvasBackgroundSettings persisted = ASM::instance()->getCanvasBackgroundSettings();
    if (selects(persisted, fileName)) {
        const bool differed = draft.canvasBackground != persisted;
        draft.canvasBackground = persisted;
        m_page->applyState(draft);
        if (differed)
            notifySettingChanged();
        return;
    }
    // Otherwise the item is looked up in the draft, where pending imports appear as well.
    const int index = draft.indexOfSkybox(fileName);
    if (index < 0) {
        warn(tr("Skybox Unavailable"), tr("The selected item no longer exists."));
        return;
    }
    const CanvasBackgroundUserSkyboxItem item = draft.userSkyboxItems.at(index);
    // An item whose image is still on disk is selected, without publishing when it is already the
    // selection.
    if (QFileInfo(item.imagePath).isFile()) {
        if (!selects(draft.canvasBackground, fileName)) {
            draft.canvasBackground.mode = CustomPanorama;
            draft.canvasBackground.selectedUserSkyboxFileName = item.fileName;
            draft.canvasBackground.selectedUserSkyboxImagePath = item.imagePath;
            publish(draft);
        }
        return;
    }
    // The image is gone. A managed skybox is removed from the manager right away, outside the
    // Apply transaction, while a pending one needs no manager call. If that removal fails, the
    // draft is left unchanged.
    if (!SettingPersonalizationState::isPendingFileName(fileName)
        && !ASM::instance()->removeUserSkyboxItem(fileName).removed) {
        warn(tr("Skybox Changes Not Applied"), tr("Some files could not be processed. Check the selected images and try again."));
        return;
    }
    // The item is then dropped from the draft, which deletes a pending copy, and the background
    // falls back to the built-in sky if it pointed there.
    if (dropUserSkyboxItem(draft, fileName, nullptr)) {
        publish(draft);
        warn(tr("Skybox Resources Removed"), tr("Some resources were incomplete."));
    }
}

void SettingPersonalizationController::onRemoveRequested(const QString& fileName)
{
    if (!m_page)
        return;
    SettingPersonalizationState draft = m_page->draftState();
    const int index = draft.indexOfSkybox(fileName);
    if (index < 0) {
        warn(tr("Delete Skybox Failed"), tr("The selected item no longer exists."));
        return;
    }
    // Removal keeps what Undo needs: the item, its position, and the background before and after,
    // so restoreRemoved can put the old selection back only if nothing else was chosen since.
    Removal removal;
    removal.formerIndex = index;
    removal.backgroundBefore = draft.canvasBackground;
    removal.item = draft.userSkyboxItems.takeAt(index);
    // A pending import also leaves pendingImports, but its copy stays on disk until the toast
    // closes without Undo. A managed item is queued once in pendingRemovals; removing the same
    // file again adds no duplicate.
    if (SettingPersonalizationState::isPendingFileName(fileName)) {
        removal.wasPendingImport = true;
        for (int i = 0; i < draft.pendingImports.size(); ++i) {
            if (draft.pendingImports.at(i).pendingId == fileName) {
                removal.pendingImport = draft.pendingImports.takeAt(i);
                break;
            }
        }
    } else {
        bool listed = false;
        for (const CanvasBackgroundUserSkyboxItem& r : qAsConst(draft.pendingRemovals))
            listed = listed || r.fileName == fileName;
        if (!listed)
            draft.pendingRemovals.append(removal.item);
    }
    // Removing the selected skybox makes the draft fall back to the built-in sky.
    if (selects(draft.canvasBackground, fileName))
        resetToDefaultSky(draft.canvasBackground);
    removal.backgroundAfter = draft.canvasBackground;
    publish(draft);
    showRemovalToast(removal);
}

void SettingPersonalizationController::showRemovalToast(const Removal& removal)
{
    // Shows an information toast naming the removed item, with an Undo button, and tracks its id.
    // The shared handled flag lets only the first of Undo or closing decide a pending copy's fate:
    // a successful Undo keeps the copy, while a failed Undo or a close without Undo deletes it.
    UxNotificationManager* manager = UxNotificationManager::getInstance();
    MessageBarInfo info;
    info.title = tr("Skybox Removed");
    info.inlineText.appendStrongToken(removal.item.displayName);
    info.inlineTextUsed = true;
    info.text = removal.item.displayName;
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    info.type = UxNotificationInformation;
    info.displayTime = kToastMs;
    UxPushButton* undo = UxNotificationActionHelper::appendButton(info, tr("Undo"), 0);
    auto handled = std::make_shared<bool>(false);
    const QString pendingCopy = removal.wasPendingImport ? removal.pendingImport.pendingImagePath : QString();
    // Together, self and the handled check make a click after the controller is gone, or a second
    // click, do nothing.
    QPointer<SettingPersonalizationController> self(this);
    connect(undo, &QPushButton::clicked, this, [this, self, removal, handled, pendingCopy] {
        if (!self || *handled)
            return;
        if (!restoreRemoved(removal) && removal.wasPendingImport)
            ASM::instance()->discardPendingUserSkyboxFile(pendingCopy);
        *handled = true;
    });
    // A negative id means no toast was shown; the Undo button is deleted and a pending copy is
    // deleted now, so the removal stands with no way back.
    const int id = manager->notificationInterface(info);
    if (id < 0) {
        delete undo;
        if (removal.wasPendingImport)
            ASM::instance()->discardPendingUserSkyboxFile(pendingCopy);
        return;
    }
    m_openNotificationIds.append(id);
    // The connection sits in a shared pointer so the handler can disconnect itself once its own
    // toast has closed; closes of other toasts fail the id check.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(manager, &UxNotificationManager::notificationClosed, this,
                          [this, id, handled, pendingCopy, connection, wasPending = removal.wasPendingImport](int closed) {
                              if (closed != id)
                                  return;
                              m_openNotificationIds.removeAll(id);
                              if (!*handled && wasPending)
                                  ASM::instance()->discardPendingUserSkyboxFile(pendingCopy);
                              *handled = true;
                              disconnect(*connection);
                          });
}

bool SettingPersonalizationController::restoreRemoved(const Removal& removal)
{
    // An item without a file name cannot be restored.
    if (!m_page || removal.item.fileName.isEmpty())
        return false;
    SettingPersonalizationState draft = m_page->draftState();
    // An item already back in the draft counts as success, so the caller keeps a pending copy.
    if (draft.indexOfSkybox(removal.item.fileName) >= 0)
        return true;
    // A managed item needs its image still on disk; a pending one relies on its copy, which stays
    // until the toast is handled.
    if (!removal.wasPendingImport && !QFileInfo(removal.item.imagePath).isFile()) {
        warn(tr("Restore Skybox Failed"), tr("The selected item no longer exists."));
        return false;
    }
    // The library cap applies to restores just as to adds.
    if (draft.userSkyboxItems.size() >= ASM::MaxUserSkyboxItemCount) {
        warn(tr("Restore Skybox Failed"),
             tr("You can save up to %1 custom skyboxes. Delete an existing skybox before restoring this one.")
                 .arg(ASM::MaxUserSkyboxItemCount));
        return false;
    }
    // The item returns to its old position, clamped to the current list: an item removed from
    // index 5 of a list now holding 3 items is inserted at 3, the end.
    draft.userSkyboxItems.insert(qBound(0, removal.formerIndex, draft.userSkyboxItems.size()), removal.item);
    if (removal.wasPendingImport) {
        draft.pendingImports.append(removal.pendingImport);
    } else {
        // All pendingRemovals entries for the file are dropped, scanning backwards so removeAt
        // does not skip the entry after one it removed.
        for (int i = draft.pendingRemovals.size() - 1; i >= 0; --i)
            if (draft.pendingRemovals.at(i).fileName == removal.item.fileName)
                draft.pendingRemovals.removeAt(i);
    }
    // The earlier background comes back only when the draft still shows the background the removal
    // left; a selection made since then is kept.
    if (draft.canvasBackground == removal.backgroundAfter)
        draft.canvasBackground = removal.backgroundBefore;
    publish(draft);
    return true;
}

void SettingPersonalizationController::onRenameRequested(const QString& fileName, const QString& displayName)
{
    if (!m_page)
        return;
    SettingPersonalizationState draft = m_page->draftState();
    const int index = draft.indexOfSkybox(fileName);
    if (index < 0) {
        warn(tr("Rename Skybox Failed"), tr("The selected item no longer exists."));
        return;
    }
    // Line breaks and tabs become spaces, then simplified trims and collapses whitespace runs: "
    // Sea\n\tview  " becomes "Sea view".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    const QString name = QString(displayName.trimmed()).replace(breaks, QStringLiteral(" ")).simplified();
    // Reapplying the unchanged draft makes the page reset the card title from the draft, undoing
    // the text typed into the view.
    if (name.isEmpty()) {
        m_page->applyState(draft);
        warn(tr("Rename Skybox Failed"), tr("Please enter a name."));
        return;
    }
    // Names must be unique among the other items, ignoring case: renaming to "sea VIEW" fails when
    // another item is called "Sea View".
    for (const CanvasBackgroundUserSkyboxItem& other : qAsConst(draft.userSkyboxItems)) {
        if (other.fileName != fileName && other.displayName.toCaseFolded() == name.toCaseFolded()) {
            m_page->applyState(draft);
            warn(tr("Rename Skybox Failed"), tr("An item with this name already exists."));
            return;
        }
    }
    // The name is the same after normalising, so there is nothing to publish, but the card may
    // still show the raw input; the draft is reapplied to reset it.
    if (draft.userSkyboxItems.at(index).displayName == name) {
        m_page->applyState(draft);
        return;
    }
    draft.userSkyboxItems[index].displayName = name;
    // The pending import's name follows as well, since commitDraftState stages the import under
    // that name.
    for (PendingUserSkyboxImport& p : draft.pendingImports)
        if (p.pendingId == fileName)
            p.displayName = name;
    publish(draft);
}

bool SettingPersonalizationController::dropUserSkyboxItem(SettingPersonalizationState& state, const QString& fileName,
                                                          QString* displayName)
{
    // A pending item also gives up its pending-import record and its copy on disk; a managed one
    // withdraws the first matching pendingRemovals entry. In both cases, a background that
    // selected the item falls back to the built-in sky.
    const int index = state.indexOfSkybox(fileName);
    if (index < 0)
        return false;
    const CanvasBackgroundUserSkyboxItem item = state.userSkyboxItems.takeAt(index);
    if (displayName)
        *displayName = item.displayName;
    if (SettingPersonalizationState::isPendingFileName(fileName)) {
        for (int i = 0; i < state.pendingImports.size(); ++i) {
            if (state.pendingImports.at(i).pendingId == fileName) {
                ASM::instance()->discardPendingUserSkyboxFile(state.pendingImports.takeAt(i).pendingImagePath);
                break;
            }
        }
    } else {
        for (int i = 0; i < state.pendingRemovals.size(); ++i) {
            if (state.pendingRemovals.at(i).fileName == fileName) {
                state.pendingRemovals.removeAt(i);
                break;
            }
        }
    }
    if (selects(state.canvasBackground, fileName))
        resetToDefaultSky(state.canvasBackground);
    return true;
}

// Takes the state by value, so drops made here reach the page only through publish. The order is:
// revalidate the pending copies, stage new files and removals, commit the theme colour, save the
// library and background in one call, then set the resource-centre mode and delete the pending
// copies. Any failure returns false; after staging, the staged files are discarded.
bool SettingPersonalizationController::commitDraftState(SettingPersonalizationState state, bool* resourcesRemoved)
{
    if (resourcesRemoved)
        *resourcesRemoved = false;
    ASM* settings = ASM::instance();
    QList<CanvasBackgroundUserSkyboxImportRequest> requests;
    QStringList droppedNames;
    QList<PendingUserSkyboxImport> kept;
    // Loops over a copy of pendingImports because dropUserSkyboxItem takes entries out of
    // state.pendingImports; a copy with a nonzero validation status is dropped together with its
    // list item.
    for (const PendingUserSkyboxImport& p : QList<PendingUserSkyboxImport>(state.pendingImports)) {
        if (PixKit::validatePanorama(p.pendingImagePath).status != 0) {
            QString name;
            if (dropUserSkyboxItem(state, p.pendingId, &name))
                droppedNames.append(name);
        } else {
            requests.append({p.pendingImagePath, p.displayName});
            kept.append(p);
        }
    }
    // If any import was dropped, nothing is written: the trimmed draft is shown, the user is
    // warned, and resourcesRemoved tells applyToSettings not to warn again.
    if (!droppedNames.isEmpty()) {
        publish(state);
        warn(tr("Skybox Resources Removed"), tr("Some resources were incomplete."));
        if (resourcesRemoved)
            *resourcesRemoved = true;
        return false;
    }
    QStringList removals;
    for (const CanvasBackgroundUserSkyboxItem& r : qAsConst(state.pendingRemovals))
        removals.append(r.fileName);
    QList<CanvasBackgroundUserSkyboxItem> staged;
    QString error;
    // Staging receives the surviving imports with their draft names and the file names queued for
    // removal.
    if (!settings->stageUserSkyboxItems(requests, removals, &staged, &error)) {
        qCInfo(lcPersonalization) << "staging skyboxes failed:" << error;
        return false;
    }
    QHash<QString, CanvasBackgroundUserSkyboxItem> byPendingId;
    // Staged items are paired with pending imports by position, kept[i] with staged[i], up to the
    // shorter of the two lists.
    for (int i = 0; i < kept.size() && i < staged.size(); ++i)
        byPendingId.insert(kept.at(i).pendingId, staged.at(i));
    QList<CanvasBackgroundUserSkyboxItem> finalItems;
    // The final list keeps the draft's order; each pending entry is replaced by its staged item
    // but keeps the draft's display name, so a rename after import survives.
    for (const CanvasBackgroundUserSkyboxItem& item : qAsConst(state.userSkyboxItems)) {
        auto it = byPendingId.constFind(item.fileName);
        if (it == byPendingId.constEnd()) {
            finalItems.append(item);
        } else {
            CanvasBackgroundUserSkyboxItem managed = *it;
            managed.displayName = item.displayName;
            finalItems.append(managed);
        }
    }
    CanvasBackgroundSettings background = state.canvasBackground;
    // A background that selects a pending import is pointed at the staged item's file name and
    // path.
    if (auto it = byPendingId.constFind(background.selectedUserSkyboxFileName); it != byPendingId.constEnd()) {
        background.selectedUserSkyboxFileName = it->fileName;
        background.selectedUserSkyboxImagePath = it->imagePath;
    }
    UxTheme* theme = UxTheme::getInstance();
    // The previous colour is kept so it can be put back if the settings commit fails; themeChanged
    // avoids rewriting it when it did not change.
    const QColor previousTheme = theme->getPreferredThemeColor();
    const bool themeChanged = !SettingPersonalizationState::sameThemeColor(previousTheme, state.themeColor);
    if (!theme->commitThemeColor(state.themeColor)) {
        settings->discardStagedUserSkyboxItems(staged);
        return false;
    }
    CanvasBackgroundUserSkyboxCommitResult result;
    // Removals, staged items, the final list, background, import folder and custom colours are
    // saved in one call.
    if (!settings->commitStagedUserSkyboxChanges(removals, staged, finalItems, background,
                                                 state.lastPanoramaImportDirectory, state.colorDialogCustomColors,
                                                 &result, &error)) {
        qCInfo(lcPersonalization) << "appearance commit failed:" << error;
        if (themeChanged && !theme->commitThemeColor(previousTheme))
            qCCritical(lcPersonalization) << "Failed to restore UxTheme preference after appearance transaction rollback.";
        settings->discardStagedUserSkyboxItems(staged);
        return false;
    }
    // Files that could not be deleted only produce a warning; the commit still counts as done.
    if (!result.leftoverFiles.isEmpty())
        warn(tr("Skybox Removed with Warnings"), tr("Some local files could not be deleted."));
    // The resource-centre mode is written only after the transaction succeeded and is not part of
    // its rollback.
    settings->setResourceCenterBackgroundMode(state.resourceCenterBackgroundMode);
    // The pending copies are no longer needed once they have been staged and committed.
    for (const PendingUserSkyboxImport& p : qAsConst(state.pendingImports))
        settings->discardPendingUserSkyboxFile(p.pendingImagePath);
    return true;
}

void SettingPersonalizationController::mergeExternalChanges()
{
    // Skipped without a page, before the first load, and while Apply runs.
    if (!m_page || !m_loaded || m_applying)
        return;
    const SettingPersonalizationState fresh = readCommittedState();
    SettingPersonalizationState draft = m_page->draftState();
    // Three-way merge per field: base is the snapshot the draft started from, and fresh is the
    // current settings. A field the user left equal to base takes the fresh value, while an edited
    // field keeps the edit. For example, with a new theme colour in the draft and the background
    // changed elsewhere, the draft keeps its colour and gets the new background.
    const SettingPersonalizationState& base = m_committedState;
    if (SettingPersonalizationState::sameThemeColor(draft.themeColor, base.themeColor))
        draft.themeColor = fresh.themeColor;
    if (draft.canvasBackground == base.canvasBackground)
        draft.canvasBackground = fresh.canvasBackground;
    if (draft.resourceCenterBackgroundMode == base.resourceCenterBackgroundMode)
        draft.resourceCenterBackgroundMode = fresh.resourceCenterBackgroundMode;
    // The skybox list is compared as a whole, so any draft edit to it, a pending import included,
    // keeps the draft's list.
    if (draft.userSkyboxItems == base.userSkyboxItems)
        draft.userSkyboxItems = fresh.userSkyboxItems;
    if (draft.lastPanoramaImportDirectory == base.lastPanoramaImportDirectory)
        draft.lastPanoramaImportDirectory = fresh.lastPanoramaImportDirectory;
    if (draft.colorDialogCustomColors == base.colorDialogCustomColors)
        draft.colorDialogCustomColors = fresh.colorDialogCustomColors;
    // The snapshot moves to fresh so the next merge compares against what was just taken in;
    // pending imports and removals stay as the draft had them.
    m_committedState = fresh;
    publish(draft);
}

#include "moc_SettingPersonalizationController.cpp"
