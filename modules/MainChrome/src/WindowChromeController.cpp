/*
 * Applies the main window's frame look to a UxFramelessWidget host, based on the current page and
 * the host's full-screen state. The requested backdrop mode is normalised once by effectiveMode.
 * The page id and mode are kept even without a host, and setHostWidget replays them when a host
 * arrives. Full-screen changes switch title-bar auto-reveal, notify both hooks, defer a
 * notification safe-area update and can show an exit hint.
 */
#include "WindowChromeController.h"

#include <TarsilonLayoutIds.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QCoreApplication>
#include <QMargins>
#include <QTimer>

namespace {

constexpr int MicaMode = 0;
constexpr int SolidMode = 1;

int effectiveMode(int mode)
{
    // Mica survives only when requested and running on Windows 11. Example: mode 0 off Windows 11
    // becomes 1, and any other value such as 2 also becomes 1.
    return mode == MicaMode && UxFluentDraw::isWin11() ? MicaMode : SolidMode;
}

} // namespace

WindowChromeController::WindowChromeController(int resourceCenterBackgroundMode, QObject* parent)
    : QObject(parent)
    , backgroundMode(effectiveMode(resourceCenterBackgroundMode))
{
}

void WindowChromeController::setHooks(const WindowChromeHooks& h)
{
    hooks = h;
}

void WindowChromeController::setResourceCenterBackgroundMode(int mode)
{
    backgroundMode = effectiveMode(mode);
    // Only the resource-centre page shows the backdrop. On other pages the new mode is stored and
    // applied at the next switch to that page.
    if (currentPageId == TarsilonLayoutIds::ResourceCenterPageId && host)
        host->setBackgroundEffect(backgroundMode == MicaMode ? UxFramelessWidget::Mica : UxFramelessWidget::None);
}

void WindowChromeController::setHostWidget(UxFramelessWidget* widget)
{
    host = widget;
    // Replays the stored page so a host set after the page still gets its backdrop and split line.
    // A null host makes setCurrentPageId return early.
    if (!currentPageId.isEmpty())
        setCurrentPageId(currentPageId);
}

void WindowChromeController::setCurrentPageId(const QString& pageId)
{
    currentPageId = pageId;
    if (!host)
        return;
    if (pageId == TarsilonLayoutIds::ResourceCenterPageId) {
        host->setBackgroundEffect(backgroundMode == MicaMode ? UxFramelessWidget::Mica : UxFramelessWidget::None);
        host->setSplitLineVisible(true);
    } else {
        host->setBackgroundEffect(UxFramelessWidget::None);
        host->setSplitLineVisible(false);
    }
    host->setTitleBarBackgroundMode(0);
}

void WindowChromeController::toggleFullScreen()
{
    if (!host)
        return;
    // Reads the state from the host itself. Entering through toggle shows the exit hint.
    setFullScreen(!host->isFullScreen(), true);
}

void WindowChromeController::exitFullScreen()
{
    if (!host || !host->isFullScreen())
        return;
    // Leaving full screen never shows a hint.
    setFullScreen(false, false);
}

void WindowChromeController::setFullScreen(bool enter, bool showHint)
{
    if (!host)
        return;
    if (enter) {
        host->setAutoRevealTitleBar(true, RevealZone);
        host->showFullScreen();
    } else {
        host->setAutoRevealTitleBar(false, RevealZone);
        host->exitFullScreen();
    }
    if (hooks.fullscreenStateChanged)
        hooks.fullscreenStateChanged(enter);
    if (hooks.syncFullScreenAction)
        hooks.syncFullScreenAction(enter);
    // Deferred to a later event-loop turn and bound to this, so it is dropped if the controller is
    // destroyed first. It reads the host's state after these calls return.
    QTimer::singleShot(0, this, [this] { updateNotificationSafeArea(); });
    if (enter && showHint)
        showFullScreenHint();
}

void WindowChromeController::showFullScreenHint()
{
    MessageBarInfo info;
    info.title = QCoreApplication::translate("MainChrome", "Fullscreen Enabled");
    info.inlineTextUsed = true;
    // %1 is filled with "Esc" through the inline-text arguments, and info.text carries the same
    // sentence as plain text.
    info.inlineText = UxNotificationInlineText(QCoreApplication::translate("MainChrome", "Press %1 to exit fullscreen."), {QStringLiteral("Esc")});
    info.text = info.inlineText.getPlainText();
    info.type = UxNotificationInformation;
    info.options.positionPolicy = 0;
    info.displayTime = 3000;
    UxNotificationManager::getInstance()->notificationInterface(info);
}

void WindowChromeController::updateNotificationSafeArea()
{
    if (!host)
        return;
    // In full screen the top margin follows the host's title-bar overlay inset; otherwise it is
    // the fixed 48.
    const int top = host->isFullScreen() ? host->titleBarOverlayInset() : NormalSafeAreaTop;
    UxNotificationManager::getInstance()->setDefaultSafeAreaMargins(QMargins(0, top, 0, 0));
}
