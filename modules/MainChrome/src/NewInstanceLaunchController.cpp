/*
 * Starts a detached process of this program for "open in new window" requests. Paths are validated
 * first, and a rejection becomes a warning notification. Otherwise a placement is chosen from the
 * host window, the stored launch point or the stored available geometry, and turned into
 * command-line options together with the next cascade index. At most one notification is tracked
 * through m_notificationId and m_notificationKind: it is replaced on each new message, reused for
 * repeated start failures, and forgotten when closed or dismissed.
 */
#include "NewInstanceLaunchController.h"

#include "DataOpenNotifications.h"

#include <TarsilonDataOpenUserMessagePolicy.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// Display time, in milliseconds, of the start-failure notification, used both when a new one is
// created and when an existing one is refreshed.
constexpr int kNotificationMs = 5000;

QString cannotOpenTitle()
{
    return QCoreApplication::translate("MainChrome", "Cannot Open New Window");
}

// Both ids are trimmed, and the pair is added only when both are non-empty, so a new process never
// receives one id without the other.
void appendRecentIdentity(QStringList& arguments, const QString& resourceId, const QString& recentId)
{
    const QString resource = resourceId.trimmed();
    const QString recent = recentId.trimmed();
    if (resource.isEmpty() || recent.isEmpty())
        return;
    arguments << QStringLiteral("--tarsilon-replaced-recent-resource-id=") + resource
              << QStringLiteral("--tarsilon-replaced-recent-id=") + recent;
}

} // namespace

NewInstanceLaunchController::NewInstanceLaunchController(QObject* parent)
    : QObject(parent)
{
}

NewInstanceLaunchController::~NewInstanceLaunchController()
{
    // A notification still shown for this controller is closed with it.
    dismissNotification();
}

void NewInstanceLaunchController::setHostWidget(QWidget* hostWidget)
{
    m_hostWidget = hostWidget;
}

void NewInstanceLaunchController::setStartupPlacement(bool hasLaunchPoint, const QPoint& launchPoint,
                                                      bool hasAvailableGeometry, const QRect& availableGeometry,
                                                      int nextCascadeIndex)
{
    m_hasLaunchPoint = hasLaunchPoint;
    // Values are cleared when their flag is false, so a stale point or rect never survives next to
    // a false flag.
    m_launchPoint = hasLaunchPoint ? launchPoint : QPoint();
    m_hasAvailableGeometry = hasAvailableGeometry;
    m_availableGeometry = hasAvailableGeometry ? availableGeometry : QRect();
    // A negative index is stored as 0.
    m_nextCascadeIndex = qMax(0, nextCascadeIndex);
}

void NewInstanceLaunchController::setProgram(const QString& program)
{
    m_program = program;
}

QStringList NewInstanceLaunchController::buildLaunchArguments(const QPoint& point, const QString& screenName,
                                                              int cascadeIndex, const QString& resourceId,
                                                              const QString& recentId, const QStringList& paths)
{
    // The order is the open mode, then the optional screen and cascade options, the launch point,
    // the optional recent-resource pair, and finally the paths. Example: point (100, 200), no
    // screen name, cascade 0, no ids and one path give the open mode,
    // "--tarsilon-launch-point=100,200" and that path.
    QStringList arguments{QStringLiteral("--tarsilon-open-mode=new-instance")};
    if (!screenName.isEmpty())
        arguments << QStringLiteral("--tarsilon-launch-screen=") + screenName;
    if (cascadeIndex > 0)
        arguments << QStringLiteral("--tarsilon-cascade-index=") + QString::number(cascadeIndex);
    arguments << QStringLiteral("%1%2,%3")
                     .arg(QStringLiteral("--tarsilon-launch-point="), QString::number(point.x()),
                          QString::number(point.y()));
    appendRecentIdentity(arguments, resourceId, recentId);
    return arguments + paths;
}

QStringList NewInstanceLaunchController::buildMinimalLaunchArguments(const QString& resourceId,
                                                                     const QString& recentId,
                                                                     const QStringList& paths)
{
    QStringList arguments{QStringLiteral("--tarsilon-open-mode=new-instance")};
    appendRecentIdentity(arguments, resourceId, recentId);
    return arguments + paths;
}

void NewInstanceLaunchController::onOpenInNewWindow(const TarsilonResourceOpen::OpenTarget& target)
{
    // The request continues with validation.paths, not target.paths, so only the paths returned by
    // validation reach the new process.
    const TarsilonOpenRequest::ValidationResult validation = TarsilonOpenRequest::validatePaths(target.paths);
    if (!validation.accepted) {
        onOpenInNewWindowRejected(validation);
        return;
    }

    bool placed = true;
    QPoint point;
    QScreen* screen = nullptr;
    // Placement precedence: the live host window's frame centre, then the stored launch point,
    // then the centre of the stored available geometry. The screen comes from the window handle
    // first and screenAt second. A null screen gives an empty name, so the screen option is left
    // out.
    if (m_hostWidget) {
        point = m_hostWidget->frameGeometry().center();
        if (QWindow* window = m_hostWidget->windowHandle())
            screen = window->screen();
        if (!screen)
            screen = QGuiApplication::screenAt(point);
    } else if (m_hasLaunchPoint) {
        point = m_launchPoint;
        screen = QGuiApplication::screenAt(point);
    } else if (m_hasAvailableGeometry) {
        point = m_availableGeometry.center();
        screen = QGuiApplication::screenAt(point);
    } else {
        // With no position known, the minimal arguments are used, and the cascade index is not
        // consumed.
        placed = false;
    }

    QStringList arguments;
    if (placed) {
        // Post-increment: this window receives the current index and the next placed window
        // receives one more, whether or not the start succeeds.
        const int cascade = m_nextCascadeIndex++;
        arguments = buildLaunchArguments(point, screen ? screen->name() : QString(), cascade,
                                         target.replacedRecentResourceId, target.replacedRecentId,
                                         validation.paths);
    } else {
        arguments = buildMinimalLaunchArguments(target.replacedRecentResourceId, target.replacedRecentId,
                                                validation.paths);
    }

    const QString program = m_program.isEmpty() ? QCoreApplication::applicationFilePath() : m_program;
    // A successful start also closes any rejection or failure notification left from an earlier
    // attempt.
    if (QProcess::startDetached(program, arguments)) {
        dismissNotification();
        return;
    }
    qWarning().noquote() << "[NewInstanceLaunchController] Failed to start a new window process.";
    showStartFailure();
}

void NewInstanceLaunchController::showStartFailure()
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    const QString text = QCoreApplication::translate("MainChrome", "Please try again.");
    // A failure notification that is still open is updated and asked to draw attention, instead of
    // stacking a second one. If the update fails, the id is dropped and a new notification is
    // created below.
    if (m_notificationId != -1 && m_notificationKind == FailedStart) {
        UxNotificationUpdate update;
        update.setTitle(cannotOpenTitle()).setText(text).setType(UxNotificationError).setDisplayTime(kNotificationMs);
        if (notifications->updateNotification(m_notificationId, update)) {
            notifications->requestNotificationAttention(m_notificationId);
            return;
        }
        m_notificationId = -1;
        m_notificationKind = NoNotification;
    }
    // Any other notification, such as a rejection, is closed before the new failure notice takes
    // its place.
    dismissNotification();
    m_notificationId = notifications->notification(cannotOpenTitle(), text, UxNotificationError, 4, false,
                                                   kNotificationMs);
    // -1 means the manager made no notification, so nothing is tracked.
    m_notificationKind = m_notificationId == -1 ? NoNotification : FailedStart;
}

void NewInstanceLaunchController::onOpenInNewWindowRejected(const TarsilonOpenRequest::ValidationResult& validation)
{
    DataOpenFailureReason reason;
    // The user message is built from the validation status and the path that caused the rejection,
    // together with that path's display name.
    reason.reason = TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(validation.status);
    reason.path = validation.subject;
    reason.displayName = TarsilonOpenRequest::displayNameForPath(validation.subject);
    const TarsilonUserMessage message = TarsilonDataOpenUserMessagePolicy::startRejectedMessage(reason);

    // Each rejection replaces whatever notification was tracked, so only the latest message stays
    // open.
    dismissNotification();
    m_notificationId = DataOpenNotifications::showMessage(cannotOpenTitle(), message, UxNotificationWarning, 4);
    m_notificationKind = m_notificationId == -1 ? NoNotification : RejectedRequest;
}

void NewInstanceLaunchController::onNotificationClosed(int id)
{
    // Closes of other notifications, and the -1 id, leave the tracked state alone.
    if (id == -1 || id != m_notificationId)
        return;
    m_notificationId = -1;
    m_notificationKind = NoNotification;
}

void NewInstanceLaunchController::dismissNotification()
{
    // The state is cleared before closing, so if the close reports back through
    // onNotificationClosed, that call no longer matches the id and does nothing.
    const int id = m_notificationId;
    m_notificationId = -1;
    m_notificationKind = NoNotification;
    if (id != -1)
        UxNotificationManager::getInstance()->closeNotification(id);
}
