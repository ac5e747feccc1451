/*
 * Plug-in module that creates the update check controller and the title-bar update button and
 * connects them to each other, the settings, notifications and the event manager. The host's calls
 * must come in order: preInitialize creates both objects, initialize wires them and fails if
 * either is missing, and postInitialize places the button and hands the controller the main window
 * and the current auto-check setting. preStop cuts the two connections that drive the button and
 * lets the controller wind down; stop deletes both objects. The button mirrors controller state
 * through applyUiState and applyDownloadProgress.
 */
#include "ReleaseWatch.h"

#include "UpdateCheckController.h"
#include "UpdateTitleBarButton.h"

#include <AppSettingsManager.h>
#include <UxWidgets/UxInfoBadge.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>

namespace {
// Position value passed with the add-to-title-bar event in postInitialize.
constexpr int kTitleBarOrder = 200;
}

ReleaseWatch::ReleaseWatch() = default;

ReleaseWatch::~ReleaseWatch()
{
    // stop runs again on destruction; the QPointer checks make it a no-op when the host already
    // called stop.
    stop();
}

UpdateCheckController* ReleaseWatch::getController() const
{
    return controller.data();
}

UpdateTitleBarButton* ReleaseWatch::getButton() const
{
    return button.data();
}

ZornaModuleMetadata ReleaseWatch::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("ReleaseWatch"), 1};
}

bool ReleaseWatch::preInitialize(const QMap<QString, QVariant>&)
{
    // Parented to this module, so it would also go with the module; stop deletes it explicitly
    // before that.
    controller = new UpdateCheckController(this);
    createTitleBarButton();
    return true;
}

bool ReleaseWatch::initialize()
{
    // Fails when preInitialize was skipped or its objects were already deleted.
    if (!controller || !button)
        return false;
    connectController();
    return true;
}

bool ReleaseWatch::postInitialize()
{
    if (button) {
        ZornaEventManager::sendSyncEvent(ZornaEventType::AddTitleBarLeftWidget, static_cast<QWidget*>(button.data()),
                                         kTitleBarOrder, false);
    }
    if (controller) {
        controller->setMainWindow(ZornaEventManager::sendSyncEventValue<QWidget*>(ZornaEventType::GetMainWindowWidget));
        // The settings signal reports only later changes, so the current value is pushed once here
        // to start or stop the auto-check timer.
        controller->onAutoUpdateCheckEnabledChanged(AppSettingsManager::instance()->getAutoUpdateCheckEnabled());
    }
    return true;
}

bool ReleaseWatch::preStop()
{
    // Only these two connections are stored and cut here, so the button stops following the
    // controller while prepareForStop runs.
    if (stateConnection) {
        disconnect(stateConnection);
        stateConnection = QMetaObject::Connection();
    }
    if (progressConnection) {
        disconnect(progressConnection);
        progressConnection = QMetaObject::Connection();
    }
    if (controller)
        controller->prepareForStop();
    return true;
}

bool ReleaseWatch::stop()
{
    if (button) {
        delete button.data();
        button.clear();
    }
    if (controller) {
        delete controller.data();
        controller.clear();
    }
    return true;
}

void ReleaseWatch::createTitleBarButton()
{
    // Returns early when a button already exists, so repeated calls never create a second one.
    if (button)
        return;
    auto* created = new UpdateTitleBarButton();
    created->setButtonStyle(3);
    created->setDensity(1);
    created->setCheckable(true);
    created->setSubtle(false);
    created->hide();
    // Clicking dismisses the badge on the button itself; connectController also routes the click
    // to the controller.
    connect(created, &UpdateTitleBarButton::clicked, created, &UpdateTitleBarButton::dismissBadge);
    UxInfoBadge::setInfoBadge(created, 0, 1);
    UxInfoBadge::setBadgeThemeMode(created, true);
    UxInfoBadge::setBadgeOffset(created, QPoint(-4, -4));
    UxInfoBadge::setInfoBadgeVisible(created, false);
    created->refreshAppearance();
    button = created;
}

void ReleaseWatch::connectController()
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    UpdateCheckController* c = controller.data();
    connect(settings, &AppSettingsManager::autoUpdateCheckEnabledChanged, c,
            &UpdateCheckController::onAutoUpdateCheckEnabledChanged);
    connect(settings, &AppSettingsManager::ignoredVersionChanged, c, &UpdateCheckController::onIgnoredVersionChanged);
    connect(UxNotificationManager::getInstance(), &UxNotificationManager::notificationClosed, c,
            &UpdateCheckController::onNotificationClosed);
    connect(button.data(), &UpdateTitleBarButton::clicked, c, &UpdateCheckController::onTitleBarButtonClicked);
    // Stored so preStop can disconnect them; the other connections end when their objects are
    // deleted.
    stateConnection = connect(c, &UpdateCheckController::uiStateChanged, this, &ReleaseWatch::applyUiState);
    progressConnection =
        connect(c, &UpdateCheckController::downloadProgressChanged, this, &ReleaseWatch::applyDownloadProgress);
    connect(c, &UpdateCheckController::readyToExit, QCoreApplication::instance(), &QCoreApplication::quit);
    ZornaEventManager::registerEvent(ZornaEventType::CheckForUpdatesRequest, c,
                                     &UpdateCheckController::onCheckForUpdatesRequested);
    ZornaEventManager::registerEvent(ZornaEventType::ApplicationLanguageChanged, this,
                                     &ReleaseWatch::onApplicationLanguageChanged);
}

void ReleaseWatch::applyUiState(UpdateUiState state)
{
    if (!button)
        return;
    // A new state re-enables the badge. A repeated state refreshes only to reset a non-zero
    // progress: Downloading at 40 followed by Downloading again sets progress to 0.
    if (state != button->uiState)
        button->badgeDismissed = false;
    else if (button->downloadProgress == 0)
        return;
    button->uiState = state;
    button->downloadProgress = 0;
    button->refreshAppearance();
}

void ReleaseWatch::applyDownloadProgress(int progress)
{
    if (!button)
        return;
    // Progress shows only while Downloading and is clamped: 130 shows as 100 and -5 as 0; in any
    // other state it reads 0. An unchanged value skips the repaint.
    const int shown = button->uiState == UpdateUiState::Downloading ? qBound(0, progress, 100) : 0;
    if (shown == button->downloadProgress)
        return;
    button->downloadProgress = shown;
    button->refreshAppearance();
}

void ReleaseWatch::onApplicationLanguageChanged(const QString&)
{
    // Notifications are retranslated by the controller and the button redraws its texts.
    if (controller)
        controller->retranslateNotifications();
    if (button)
        button->refreshAppearance();
}

#include "moc_ReleaseWatch.cpp"
