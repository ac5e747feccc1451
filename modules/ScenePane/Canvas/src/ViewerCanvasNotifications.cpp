// View changes and the orbit zoom limit, announced in short in-window notifications.
#include "ScenePaneCanvas/ViewerCanvasController.h"

#include "ScenePaneCanvas/HexarCanvas.h"

#include <ScenePaneNavigation/AnchorOrbitManipulator.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <ViewControlSettingsManager.h>

namespace {

// Upserting under one key replaces the previous view-change notification in place instead of
// stacking a new one.
const QString kViewChangeKey = QStringLiteral("ViewerCanvas.ViewChange");
// Display times in milliseconds. The reminder lives longer once its dismiss button has been
// revealed.
constexpr int kViewChangeMs = 3000;
constexpr int kReminderMs = 3000;
constexpr int kRevealedReminderMs = 5000;
constexpr int kNoticeMs = 5000;
// Further hits while the reminder shows before "Don't Remind Me" appears.
constexpr int kRepeatsBeforeReveal = 3;

// Substitutes `token` into `format` as inline text and keeps a plain-text copy in `text`.
MessageBarInfo inlineNotification(const QString& title, const QString& format, const QString& token, int kind,
                                  int displayTime)
{
    MessageBarInfo info;
    info.title = title;
    info.inlineText = UxNotificationInlineText(format, {token});
    info.text = info.inlineText.getPlainText();
    info.inlineTextUsed = true;
    info.type = kind;
    info.displayTime = displayTime;
    // The reminder and the notice sit at the bottom centre, fitted to their text.
    info.options.positionPolicy = 5;
    info.options.widthMode = 1;
    // Width cap in pixels for the fitted message bar.
    info.options.maxWidth = 480;
    return info;
}

} // namespace

// The closed-notification connection is made even without a canvas, so the reminder state can
// still reset. Each manipulator's viewChanged is tagged with its mode, so inactive-mode emissions
// can be dropped later.
void ViewerCanvasController::connectViewChangeNotifications()
{
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, this,
            &ViewerCanvasController::onNotificationClosed);
    if (!canvas)
        return;
    const auto orbit = canvas->orbitManipulator();
    const auto fly = canvas->flyManipulator();
    if (orbit) {
        connect(orbit.get(), &CameraManipulator::viewChanged, this, [this](ViewerCanvasViewChangeType type) {
            onManipulatorViewChanged(type, ViewerCanvasManipulatorMode::Orbit);
        });
        connect(orbit.get(), &AnchorOrbitManipulator::zoomMinimumDistanceReached, this,
                &ViewerCanvasController::onZoomMinimumDistanceReached);
    }
    if (fly)
        connect(fly.get(), &CameraManipulator::viewChanged, this, [this](ViewerCanvasViewChangeType type) {
            onManipulatorViewChanged(type, ViewerCanvasManipulatorMode::Fly);
        });
}

void ViewerCanvasController::onManipulatorViewChanged(ViewerCanvasViewChangeType type,
                                                      ViewerCanvasManipulatorMode sourceMode)
{
    // Ignores changes from the manipulator that is not currently active, such as fly emitting
    // while the canvas is in orbit mode.
    if (!canvas || sourceMode != canvas->manipulatorMode())
        return;
    QString title;
    bool modeSwitch = false;
    switch (type) {
    case ViewerCanvasViewChangeType::ReturnedToDefaultView:
        if (sourceMode == ViewerCanvasManipulatorMode::Orbit)
            title = tr("Returned to Orbit Default View");
        else if (sourceMode == ViewerCanvasManipulatorMode::Fly)
            title = tr("Returned to Flight Default View");
        else
            title = tr("Returned to Default View");
        break;
    case ViewerCanvasViewChangeType::PitchLimitApplied:
        title = tr("Pitch Limit Applied");
        break;
    case ViewerCanvasViewChangeType::FlightViewEnabled:
        title = tr("Flight View Enabled");
        break;
    case ViewerCanvasViewChangeType::ViewAdjustedToModeLimits:
        title = tr("View Adjusted to Current Mode Limits");
        break;
    case ViewerCanvasViewChangeType::ModeSwitchDefaultViewRestored:
        title = tr("Switched Mode and Restored Default View");
        modeSwitch = true;
        break;
    // Any other change type shows nothing.
    default:
        return;
    }
    showViewChangeNotification(title, modeSwitch);
}

void ViewerCanvasController::showViewChangeNotification(const QString& title, bool modeSwitch)
{
    // An empty title shows nothing. A mode switch is shown as a warning, and everything else as
    // information.
    if (title.isEmpty())
        return;
    MessageBarInfo info;
    info.title = title;
    info.type = modeSwitch ? UxNotificationWarning : UxNotificationInformation;
    info.displayTime = kViewChangeMs;
    (void)UxNotificationManager::getInstance()->upsertNotification(kViewChangeKey, info,
                                                                   UxNotificationManager::UpdateInPlace);
}

// Does nothing when the reminder is turned off, while a missing manager counts as on. If a
// reminder is already tracked, it is extended and flashed instead of being duplicated.
void ViewerCanvasController::onZoomMinimumDistanceReached()
{
    ViewControlSettingsManager* settings = ViewControlSettingsManager::instance();
    if (settings && !settings->getOrbitZoomLimitReminderEnabled())
        return;
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    if (zoomLimitNotificationId != -1) {
        const int lifetime = zoomLimitDismissRevealed ? kRevealedReminderMs : kReminderMs;
        // A failed refresh means the tracked reminder is gone. The state is then reset and a fresh
        // reminder is built.
        if (notifications->refreshNotificationLifetime(zoomLimitNotificationId, lifetime)) {
            (void)notifications->requestNotificationAttention(zoomLimitNotificationId);
            ++zoomLimitRepeatCount;
            // The count restarts at 0 on creation, so the first and second repeats return here and
            // the third reveals the button.
            if (zoomLimitDismissRevealed || zoomLimitRepeatCount < kRepeatsBeforeReveal)
                return;
            // If revealing fails, the flag stays false, and the next hit (count already at 3 or
            // more) tries again.
            if (zoomLimitDismissButton
                && notifications->setNotificationActionVisible(zoomLimitNotificationId, zoomLimitDismissButton, true)) {
                zoomLimitDismissRevealed = true;
                (void)notifications->refreshNotificationLifetime(zoomLimitNotificationId, kRevealedReminderMs);
            }
            return;
        }
        resetZoomLimitReminder();
    }
    MessageBarInfo info = inlineNotification(tr("Zoom Limit Reached"), tr("Use %1."), tr("Alt + mouse wheel"),
                                             UxNotificationInformation, kReminderMs);
    // The dismiss slot closes the reminder itself, after storing the choice.
    info.keepOpenOnAction = true;
    // The button belongs to `info` until the manager accepts the notification. Its click stores
    // the opt-out.
    UxPushButton* button = UxNotificationActionHelper::appendButton(info, tr("Don't Remind Me"), 0, false);
    connect(button, &QAbstractButton::clicked, this, &ViewerCanvasController::onZoomLimitReminderDismissed);
    const int id = notifications->notificationInterface(info);
    if (id < 0) {
        // Not shown (no host): the buttons stay the caller's.
        delete button;
        return;
    }
    // This state lets later hits extend this reminder, and lets the closed signal clear it.
    zoomLimitNotificationId = id;
    zoomLimitDismissButton = button;
    zoomLimitRepeatCount = 0;
    zoomLimitDismissRevealed = false;
}

// Stores the opt-out, then copies the id before resetting. The closed signal from
// closeNotification then matches nothing and resets nothing twice.
void ViewerCanvasController::onZoomLimitReminderDismissed()
{
    if (ViewControlSettingsManager* settings = ViewControlSettingsManager::instance())
        settings->setOrbitZoomLimitReminderEnabled(false);
    const int id = zoomLimitNotificationId;
    resetZoomLimitReminder();
    if (id != -1)
        UxNotificationManager::getInstance()->closeNotification(id);
    showReminderTurnedOffNotice();
}

// The notice is shown once and not tracked, so closing it leaves the reminder state untouched.
void ViewerCanvasController::showReminderTurnedOffNotice()
{
    const MessageBarInfo info =
        inlineNotification(tr("Reminder Turned Off"), tr("Turn this reminder back on in %1."),
                           tr("Settings > Operation > Orbit Mode > Zoom"), UxNotificationSuccess, kNoticeMs);
    (void)UxNotificationManager::getInstance()->notificationInterface(info);
}

void ViewerCanvasController::onNotificationClosed(int id)
{
    // Only the tracked reminder resets the state. -1 never matches, because it means no reminder
    // is tracked.
    if (id != -1 && id == zoomLimitNotificationId)
        resetZoomLimitReminder();
}

// Returns to the no-reminder state: id -1, no button, count 0, not revealed.
void ViewerCanvasController::resetZoomLimitReminder()
{
    zoomLimitNotificationId = -1;
    zoomLimitDismissButton = nullptr;
    zoomLimitRepeatCount = 0;
    zoomLimitDismissRevealed = false;
}
