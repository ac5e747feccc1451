#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class UxFramelessWidget;

struct WindowChromeHooks {
    std::function<void(bool)> fullscreenStateChanged;
    std::function<void(bool)> syncFullScreenAction;
};

// The state-dependent look of the main window's frame: full screen with its exit hint and the Escape key,
// the backdrop and title-bar split line per page, and the top safe area of in-window notifications.
// Full screen is the window's own state; the controller keeps no flag of it.
class WindowChromeController : public QObject
{
public:
    explicit WindowChromeController(int resourceCenterBackgroundMode, QObject* parent = nullptr);

    void setHooks(const WindowChromeHooks& hooks);
    void setResourceCenterBackgroundMode(int mode);
    void setHostWidget(UxFramelessWidget* widget);
    UxFramelessWidget* hostWidget() const { return host.data(); }
    void setCurrentPageId(const QString& pageId);

    void toggleFullScreen();
    void exitFullScreen();
    void setFullScreen(bool enter, bool showHint);
    void updateNotificationSafeArea();

    int effectiveBackgroundMode() const { return backgroundMode; }
    QString currentPage() const { return currentPageId; }

    static constexpr int NormalSafeAreaTop = 48;
    static constexpr int RevealZone = 5;

private:
    void showFullScreenHint();

    WindowChromeHooks hooks;
    QPointer<UxFramelessWidget> host;
    QString currentPageId;
    int backgroundMode = 1;
};
