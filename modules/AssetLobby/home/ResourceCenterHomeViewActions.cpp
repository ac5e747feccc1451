// ResourceCenterHomeView: what a user does with a recent entry (buttons, item menu, removal with undo,
// missing data, relocation, recovery) and the drop area's show and hide.
#include "ResourceCenterHomeView.h"

#include "ResourceCenterHomeViewText.h"
#include "ResourceCenterRecentModelsController.h"

#include <AppSettingsManager.h>
#include <ResourceCenterCardListView.h>
#include <TarsilonExecDialog.h>
#include <TarsilonFilePolicy.h>
#include <TarsilonLayoutIds.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxStyleButton.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QVariantAnimation>

namespace {

// A card opens locally only when its origin is 0 or 2 and its local path is not blank. The item
// menu uses this to enable its two open actions.
bool canOpenLocally(const ResourceCenterCardViewModel& card)
{
    return (card.origin == 0 || card.origin == 2) && !blank(card.localPath);
}

// Joins the two ids with '|' into the key used by the pending-removal maps. For example, "abc" and
// "7" give "abc|7", so two recent entries of one resource get two distinct keys.
QString entryKey(const QString& resourceId, const QString& recentId)
{
    return resourceId + QLatin1Char('|') + recentId;
}

// QT_TRANSLATE_NOOP only marks the text for extraction; homeText translates it where it is shown,
// both in the item menu and in the missing-data dialog.
const char* const CurrentModelTip =
    QT_TRANSLATE_NOOP("ResourceCenterHomeView", "This model is currently open. Open another model before removing it from recent.");

} // namespace

// ---- buttons and the item menu ------------------------------------------------------------------------

void ResourceCenterHomeView::handleCardAction(const UxPreviewCardActionContext& context)
{
    if (!m_controller)
        return;
    // The "more" action opens the per-item menu instead of reaching the controller. Every other
    // action id is forwarded with the resource id of the card's row.
    if (context.actionId == QLatin1String("more")) {
        showRecentItemMenu(context);
        return;
    }
    m_controller->handleCardAction(resourceIdAt(context.index), context.actionId);
}

void ResourceCenterHomeView::handleRowButton(const QModelIndex& index, int, const QVariant& data)
{
    // Indexes with a negative row or column, or with no model, are ignored. The button's data
    // carries the action id passed to the controller.
    if (!m_controller || index.row() < 0 || index.column() < 0 || !index.model())
        return;
    m_controller->handleCardAction(resourceIdAt(index), data.toString());
}

void ResourceCenterHomeView::showRecentItemMenu(const UxPreviewCardActionContext& context)
{
    if (!m_controller)
        return;
    // The card is copied, and the lambdas below capture its resource id by value, so a choice made
    // later refers to the card as it was when the menu opened.
    const ResourceCenterCardViewModel card = cardAt(context.index);
    const QString resourceId = card.resourceId;
    if (blank(resourceId))
        return;
    auto* menu = new UxMenu(this);
    menu->setObjectName(QStringLiteral("ResourceCenterRecentItemMenu"));
    // WA_DeleteOnClose makes the menu free itself once closed; popup does not block, so nothing
    // here waits for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setIsPopupContainer(true);
    menu->setToolTipsVisible(true);
    const bool local = canOpenLocally(card);
    // add builds one action, stores its id as data and routes triggered to the controller. It
    // captures a QPointer, so a controller destroyed while the menu is open is skipped rather than
    // called.
    auto add = [&](int glyph, const char* text, bool enabled, const char* id) {
        QAction* action = menu->addUxIconAction(UxIcon::getFluentIcon(glyph, 16), homeText(text));
        action->setEnabled(enabled);
        action->setData(QString::fromLatin1(id));
        QPointer<ResourceCenterRecentModelsController> controller = m_controller;
        const QString actionId = QString::fromLatin1(id);
        connect(action, &QAction::triggered, this, [controller, resourceId, actionId] {
            if (controller)
                controller->handleCardAction(resourceId, actionId);
        });
        return action;
    };
    add(0xE8A7, QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Open in new window"), local, "open-in-new-window");
    add(0xE838, QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Open Containing Folder"), local, "show-local-target");
    menu->addSeparator();
    // The current model cannot be removed from recent, so the action is disabled and its tooltip
    // says why.
    QAction* remove = add(0xE74D, QT_TRANSLATE_NOOP("ResourceCenterHomeView", "Remove from recent"), !card.current,
                          "remove-from-recent");
    if (card.current)
        remove->setToolTip(homeText(CurrentModelTip));
    // The menu opens at the cursor unless the context has an anchor rectangle. In that case it
    // opens at the rectangle's bottom-left, mapped from the card list's viewport to global
    // coordinates.
    QPoint at = QCursor::pos();
    if (!context.anchorRect.isNull() && m_cardList)
        at = m_cardList->viewport()->mapToGlobal(context.anchorRect.bottomLeft());
    menu->popup(at);
}

// ---- removal with undo ----------------------------------------------------------------------------------

UxNotificationOptions ResourceCenterHomeView::notificationOptions() const
{
    // Every notice this view shows through these options targets mode 5 on the main window's host
    // id, with fallbackToDefaultHost set.
    UxNotificationOptions options;
    options.targetMode = 5;
    options.hostAlias = TarsilonLayoutIds::MainWindowId;
    options.hostId = 0;
    options.fallbackToDefaultHost = true;
    return options;
}

// info is taken by value, so each caller's text and inline settings are kept while title, type,
// options and a 5000 ms display time are added. The Undo button restores exactly the cards
// captured here.
int ResourceCenterHomeView::showUndoNotification(MessageBarInfo info, const QList<ResourceCenterCardViewModel>& cards)
{
    info.title = homeText("Removed from recent");
    info.type = UxNotificationInformation;
    info.options = notificationOptions();
    info.displayTime = 5000;
    UxPushButton* undo = UxNotificationActionHelper::appendButton(info, homeText("Undo"), 0);
    QPointer<ResourceCenterRecentModelsController> controller = m_controller;
    connect(undo, &QAbstractButton::clicked, this, [controller, cards] {
        if (controller)
            controller->restorePendingRemovals(cards);
    });
    // A negative id means the notice was not shown. trackRemovalNotification then finalizes the
    // removal at once, since no Undo can follow.
    const int id = UxNotificationManager::getInstance()->notificationInterface(info);
    if (id < 0)
        delete undo; // not shown: the button stayed ours
    return id;
}

void ResourceCenterHomeView::showRemovedNotification(const ResourceCenterCardViewModel& card)
{
    if (!m_controller)
        return;
    // A notice still tracking this same entry is detached from it first, so only the new notice
    // can undo it.
    forgetPendingRemoval(card.resourceId, card.recentId);
    MessageBarInfo info;
    info.inlineText.appendStrongToken(card.name);
    info.text = info.inlineText.getPlainText();
    info.maxTextLines = 0; // names a file or item: it shows whole, however long
    info.inlineTextUsed = true;
    trackRemovalNotification(showUndoNotification(info, {card}), {card});
}

void ResourceCenterHomeView::showRemovedBatchNotification(const QList<ResourceCenterCardViewModel>& cards)
{
    if (!m_controller || cards.isEmpty())
        return;
    // One card gets a notice naming it; several get a count, so three cards show "3 models".
    if (cards.size() == 1) {
        showRemovedNotification(cards.first());
        return;
    }
    MessageBarInfo info;
    info.text = homeText("%1 models").arg(cards.size());
    trackRemovalNotification(showUndoNotification(info, cards), cards);
}

void ResourceCenterHomeView::trackRemovalNotification(int notificationId, const QList<ResourceCenterCardViewModel>& cards)
{
    // Two maps are kept in step: notification id to its cards and keys, and entry key to the one
    // notice owning it. An unshown notice or an empty list is finalized straight away.
    if (notificationId < 0 || cards.isEmpty()) {
        if (m_controller)
            m_controller->finalizePendingRemovals(cards);
        return;
    }
    m_removalNotificationCards.insert(notificationId, cards);
    QStringList keys;
    for (const ResourceCenterCardViewModel& card : cards) {
        // Cards missing either id get no key, but they stay in m_removalNotificationCards and are
        // finalized with their notice.
        if (blank(card.resourceId) || blank(card.recentId))
            continue;
        const QString key = entryKey(card.resourceId, card.recentId);
        const int earlier = m_pendingRemovalNotification.value(key, -1);
        // An entry belongs to at most one notice. If an older notice still holds this key, it is
        // finished (its cards finalized) and closed before the new one takes over. For example,
        // removing X, undoing, and removing X again within the display time closes the first
        // notice.
        if (earlier >= 0 && earlier != notificationId) {
            finishRemovalNotification(earlier);
            UxNotificationManager::getInstance()->closeNotification(earlier);
        }
        m_pendingRemovalNotification.insert(key, notificationId);
        keys.append(key);
    }
    if (!keys.isEmpty())
        m_removalNotificationKeys.insert(notificationId, keys);
}

void ResourceCenterHomeView::finishRemovalNotification(int notificationId)
{
    // Drops the notice's records and finalizes its cards. A key is erased only if it still points
    // to this notice, because a later notice may have taken it over.
    const QList<ResourceCenterCardViewModel> cards = m_removalNotificationCards.take(notificationId);
    const QStringList keys = m_removalNotificationKeys.take(notificationId);
    for (const QString& key : keys) {
        const auto it = m_pendingRemovalNotification.find(key);
        if (it != m_pendingRemovalNotification.end() && it.value() == notificationId)
            m_pendingRemovalNotification.erase(it);
    }
    if (m_controller)
        m_controller->finalizePendingRemovals(cards);
}

void ResourceCenterHomeView::forgetPendingRemoval(const QString& resourceId, const QString& recentId)
{
    // Detaches one entry from its notice. When that was the notice's last key, the notice is
    // closed; its cards are left in m_removalNotificationCards.
    const QString key = entryKey(resourceId, recentId);
    const auto it = m_pendingRemovalNotification.find(key);
    if (it == m_pendingRemovalNotification.end())
        return;
    const int notificationId = it.value();
    m_pendingRemovalNotification.erase(it);
    auto keys = m_removalNotificationKeys.find(notificationId);
    if (keys == m_removalNotificationKeys.end())
        return;
    keys->removeAll(key);
    if (keys->isEmpty()) {
        m_removalNotificationKeys.erase(keys);
        UxNotificationManager::getInstance()->closeNotification(notificationId);
    }
}

// ---- failure notices --------------------------------------------------------------------------------------

void ResourceCenterHomeView::showRecentErrorNotice(const QString& title, const QString& text)
{
    // Error notices use the shared options and last 3000 ms.
    UxNotificationManager::getInstance()->notification(title, text, {}, notificationOptions(), UxNotificationError, false,
                                                       false, 3000);
}

void ResourceCenterHomeView::showOpenFolderFailedNotification(const ResourceCenterCardViewModel& card)
{
    if (!m_controller || blank(card.resourceId))
        return;
    MessageBarInfo info;
    info.title = homeText("Cannot Open File Location");
    info.inlineText.appendTextWithStrongToken(homeText("The folder for %1 could not be opened."), card.name);
    // Where it is, so that it can be reached by hand.
    info.inlineText.appendText(QLatin1Char(' ')
                               + homeText("The folder is %1.")
                                     .arg(QDir::toNativeSeparators(
                                         ResourceCenterRecentModelsController::localTargetFolder(card.localPath))));
    info.text = info.inlineText.getPlainText();
    info.inlineTextUsed = true;
    info.type = UxNotificationWarning;
    info.options = notificationOptions();
    info.displayTime = 5000;
    info.maxTextLines = 0; // as many lines as the folder's path takes: it shows whole, however deep
    UxNotificationManager::getInstance()->notificationInterface(info);
}

// ---- missing data ---------------------------------------------------------------------------------------

QWidget* ResourceCenterHomeView::dialogParent() const
{
    // Asks the event manager synchronously for the main window, and falls back to this view's
    // top-level window when that is null.
    QWidget* main = ZornaEventManager::sendSyncEventValue<QWidget*>(ZornaEventType::GetMainWindowWidget);
    return main ? main : window();
}

bool ResourceCenterHomeView::isRecoveryActionUsable() const
{
    const TarsilonRecentRecovery::ActionRegistration& r = m_recoveryAction.registration;
    // Recovery is usable only when the registration has kind 0 and a non-blank stable id, its
    // receiver still exists, and a handler is set.
    return r.kind == 0 && !blank(r.stableId) && m_recoveryAction.receiver && bool(r.handler);
}

void ResourceCenterHomeView::showMissingRecentDataDialog(const ResourceCenterCardViewModel& card,
                                                         TarsilonResourceOpen::OpenMode mode)
{
    if (!m_controller || blank(card.resourceId))
        return;
    // The origin picks the wording and the third button. Origins other than 2 are offered a new
    // location; origin 2 is offered the registered recovery action when it is usable, and
    // otherwise only removal.
    const bool vespiraCopy = card.origin == 2;
    const bool recoveryOffered = vespiraCopy && isRecoveryActionUsable();
    const QString title = vespiraCopy ? homeText("Local Data Not Found") : homeText("File Not Found");
    QString message;
    if (!vespiraCopy)
        message = homeText("\"%1\" is no longer available at its saved location. Choose its new location or remove this item from Recent Models.");
    else if (recoveryOffered)
        message = homeText("The local data for \"%1\" is no longer available at its saved location. You can download it again or remove this item from Recent Models.");
    else
        message = homeText("The local data for \"%1\" is no longer available at its saved location. You can remove this item from Recent Models.");
    message = message.arg(card.name);

    UxMessageDialog dialog(title, message, QString(), QMessageBox::NoButton, QMessageBox::NoButton, dialogParent(), 1);
    dialog.setObjectName(QStringLiteral("ResourceCenterMissingRecentDataDialog"));
    dialog.setMaskType(2);
    // The buttons carry results 0 (Cancel), 2 (Remove) and 1 (recovery or new location), the
    // values compared after the dialog returns; 0 is also the default.
    dialog.addCustomButton(homeText("Cancel"), 0, 1000);
    UxPushButton* remove = dialog.addCustomButton(homeText("Remove from Recent"), 2, 1100);
    if (recoveryOffered) {
        const TarsilonRecentRecovery::ActionRegistration& r = m_recoveryAction.registration;
        dialog.addCustomButton(QCoreApplication::translate(r.translationContext.toUtf8().constData(),
                                                           r.sourceText.toUtf8().constData()),
                               1, 1200);
    } else if (!vespiraCopy) {
        dialog.addCustomButton(homeText("Choose New Location..."), 1, 1200);
    }
    dialog.setDefaultButton(0);
    dialog.moveCenter();
    // applyCurrent applies the item menu's rule inside the open dialog: while the card is the
    // current model, Remove is disabled and the tip shows both as its tooltip and as the dialog's
    // second message line.
    auto applyCurrent = [&dialog, remove](bool current) {
        const QString tip = current ? homeText(CurrentModelTip) : QString();
        remove->setEnabled(!current);
        remove->setToolTip(tip);
        dialog.setMessageSecondText(tip);
    };
    applyCurrent(card.current);
    // The dialog runs its own event loop, so the card's current state can change meanwhile. The
    // connection's context is the dialog, so it ends with it, and only updates for the same
    // resource id are applied.
    connect(m_controller.data(), &ResourceCenterRecentModelsController::recentModelUpserted, &dialog,
            [applyCurrent, resourceId = card.resourceId](const ResourceCenterCardViewModel& updated) {
                if (updated.resourceId == resourceId)
                    applyCurrent(updated.current);
            });

    const int result = tarsilonExecDialog(dialog);
    // After the modal loop the controller may be gone or the entry already removed, so the choice
    // is then dropped instead of acting on an entry that no longer exists.
    if (!m_controller || !m_controller->containsRecentEntry(card, card.recentId))
        return;
    if (result == 2)
        m_controller->requestRemoveRecentModels({card.resourceId});
    else if (result == 1 && !vespiraCopy)
        chooseNewRecentLocation(card, mode);
    else if (result == 1)
        requestRecovery(card);
}

void ResourceCenterHomeView::chooseNewRecentLocation(const ResourceCenterCardViewModel& card,
                                                     TarsilonResourceOpen::OpenMode mode)
{
    // The old path's suffix picks the chooser: a suffix whose data format is not 0 asks for a file
    // with the open filter, anything else for a directory. Each chooser uses its own start
    // directory.
    const QString suffix = QFileInfo(card.localPath).suffix();
    const QString caption = homeText("Choose New Location");
    QString chosen;
    if (TarsilonFilePolicy::dataFormatForSuffix(suffix) != 0)
        chosen = QFileDialog::getOpenFileName(dialogParent(), caption, TarsilonFilePolicy::dialogStartDirectory(0),
                                              TarsilonFilePolicy::openFileDialogFilter());
    else
        chosen = QFileDialog::getExistingDirectory(dialogParent(), caption, TarsilonFilePolicy::dialogStartDirectory(1),
                                                   QFileDialog::ShowDirsOnly);
    // A cancelled chooser returns an empty string. The controller and entry checks are repeated
    // because both can change while the native dialog is open.
    if (blank(chosen) || !m_controller || !m_controller->containsRecentEntry(card, card.recentId))
        return;
    TarsilonResourceOpen::OpenTarget target;
    target.kind = TarsilonResourceOpen::Model;
    target.origin = TarsilonResourceOpen::Local;
    target.openMode = mode;
    target.source = TarsilonResourceOpen::ResourceCenterHome;
    // The request opens the chosen path locally in the caller's mode and names the recent entry to
    // replace by both of its ids.
    target.paths = QStringList{chosen};
    target.replacedRecentResourceId = card.resourceId;
    target.replacedRecentId = card.recentId;
    emit openTargetRequested(target);
}

void ResourceCenterHomeView::requestRecovery(const ResourceCenterCardViewModel& card)
{
    TarsilonRecentRecovery::Request request;
    request.accountScopeId = card.vespiraAccountScopeId;
    request.cloudResourceId = card.vespiraResourceId;
    request.cloudVersion = card.vespiraVersion;
    request.displayName = card.name;
    const TarsilonRecentRecovery::ActionRegistration& r = m_recoveryAction.registration;
    // Only a handler result with status 2 ends here. With no receiver or handler, or with any
    // other status, the warning below is shown instead.
    if (m_recoveryAction.receiver && r.handler) {
        const TarsilonRecentRecovery::RequestResult result = r.handler(request);
        if (result.status == 2)
            return;
    }
    UxNotificationManager::getInstance()->notification(homeText("Download Again Unavailable"),
                                                       homeText("Vespira is currently unavailable. The item remains in Recent Models."),
                                                       UxNotificationWarning, 0, false, 5000);
}

// ---- drop area ------------------------------------------------------------------------------------------

void ResourceCenterHomeView::updateDropAreaToggle()
{
    if (!m_dropAreaToggle)
        return;
    // The blocker keeps setChecked from emitting signals while the toggle is brought in line with
    // m_dropAreaExpanded.
    const QSignalBlocker blocker(m_dropAreaToggle);
    m_dropAreaToggle->setIcon(UxIcon::getFluentIcon(m_dropAreaExpanded ? 0xF78E : 0xF78F, 16));
    m_dropAreaToggle->setChecked(m_dropAreaExpanded);
    const QString text = m_dropAreaExpanded ? homeText("Hide file drop area") : homeText("Show file drop area");
    m_dropAreaToggle->setToolTip(text);
    m_dropAreaToggle->setAccessibleName(text);
}

void ResourceCenterHomeView::releaseDropAreaLocks()
{
    // Undoes what an animation pins: the content's fixed height and a disabled stack layout.
    // invalidate makes the re-enabled stack lay out its widgets again.
    if (m_dropAreaContent) {
        m_dropAreaContent->setMinimumHeight(0);
        m_dropAreaContent->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    if (m_stackLayoutDisabled && m_stack) {
        m_stack->setEnabled(true);
        m_stackLayoutDisabled = false;
        m_stack->invalidate();
    }
}

int ResourceCenterHomeView::dropAreaTargetHeight() const
{
    if (!m_dropArea)
        return 0;
    int label = 0;
    if (m_supportedResults) {
        // For height-for-width labels the height is taken at the container's current content
        // width; otherwise the size hint is used, never below the label's minimum height.
        const int width = m_dropAreaContainer->contentsRect().width();
        const int h = m_supportedResults->hasHeightForWidth() ? m_supportedResults->heightForWidth(width) : -1;
        label = qMax(h >= 0 ? h : m_supportedResults->sizeHint().height(), m_supportedResults->minimumHeight());
    }
    const int area = qMax(m_dropArea->sizeHint().height(), m_dropArea->minimumHeight());
    const int content = m_dropAreaContent ? m_dropAreaContent->sizeHint().height() : 0;
    // The result is label plus area plus 40 px, or the content's own size hint if larger. For
    // example, a label of 20 and an area of 120 give 180.
    return qMax(label + area + 40, content);
}

void ResourceCenterHomeView::setDropAreaExpanded(bool expanded, bool animated)
{
    // State and toggle are updated first, so they are right even when there is no container to
    // resize.
    m_dropAreaExpanded = expanded;
    updateDropAreaToggle();
    if (!m_dropAreaContainer)
        return;
    // A running animation is stopped and its locks released before measuring, so the target comes
    // from the free layout and not from a pinned height.
    m_dropAreaAnimation->stop();
    m_dropAreaAnimating = false;
    releaseDropAreaLocks();
    // The container is shown and both layouts are activated before measuring, so the size hints
    // reflect the shown content.
    if (expanded) {
        m_dropAreaContainer->show();
        if (m_dropAreaContent && m_dropAreaContent->layout())
            m_dropAreaContent->layout()->activate();
        if (m_dropAreaContainer->layout())
            m_dropAreaContainer->layout()->activate();
    }
    const int target = dropAreaTargetHeight();
    // Without animation, while this view is hidden, or with no animation object, the end state is
    // applied directly.
    if (!animated || !isVisible() || !m_dropAreaAnimation) {
        finishDropAreaAnimation();
        return;
    }
    // A hidden container starts from 0, so expanding from hidden grows from nothing; when start
    // equals end there is nothing to animate.
    const int start = m_dropAreaContainer->isVisible() ? m_dropAreaContainer->height() : 0;
    const int end = expanded ? target : 0;
    if (start == end) {
        finishDropAreaAnimation();
        return;
    }
    m_dropAreaAnimating = true;
    m_dropAreaContainer->show();
    if (expanded) {
        m_supportedResults->show();
        m_dropArea->show();
    }
    // For the whole animation the list uses Fixed resize mode and the content is pinned at its
    // final height. Only the container's height then changes from frame to frame.
    m_cardList->setResizeMode(QListView::Fixed);
    m_dropAreaContainer->setFixedHeight(start);
    if (m_dropAreaContent)
        m_dropAreaContent->setFixedHeight(qMax(0, target));
    updateGeometry();
    // While cards show, the stack layout is disabled and the list is held at its current geometry,
    // so the cards stay still as the container resizes. releaseDropAreaLocks enables the stack
    // again.
    if (m_stack && m_stack->currentWidget() == m_cardList) {
        const QRect pinned = m_cardList->geometry();
        m_stack->setEnabled(false);
        m_stackLayoutDisabled = true;
        m_cardList->setGeometry(pinned);
    }
    {
        // The values are set with the animation's signals blocked, so rewinding to time 0 emits no
        // value change before start.
        const QSignalBlocker blocker(m_dropAreaAnimation);
        m_dropAreaAnimation->setStartValue(start);
        m_dropAreaAnimation->setEndValue(end);
        m_dropAreaAnimation->setCurrentTime(0);
    }
    m_dropAreaAnimation->start();
}

void ResourceCenterHomeView::finishDropAreaAnimation()
{
    // Applies the end state. Expanded means a free container height with its children shown;
    // collapsed means height 0 with the label and drop area hidden.
    m_dropAreaContainer->show();
    if (m_dropAreaExpanded) {
        m_supportedResults->show();
        m_dropArea->show();
        m_dropAreaContainer->setMinimumHeight(0);
        m_dropAreaContainer->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_dropAreaContainer->setFixedHeight(0);
        m_supportedResults->hide();
        m_dropArea->hide();
    }
    releaseDropAreaLocks();
    // m_dropAreaAnimating is cleared before scheduling, because scheduleCardLayout ignores calls
    // while it is set. The list returns to Adjust mode, and the card layout and column fit skipped
    // during the animation run on the next turn.
    m_dropAreaAnimating = false;
    updateGeometry();
    if (m_cardList)
        m_cardList->setResizeMode(QListView::Adjust);
    scheduleCardLayout();
    scheduleTableColumnFit();
}
