#pragma once

#include "TarsilonTitleBarAreas.h"

#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxPushButton.h>

#include <QAction>
#include <QObject>
#include <QPointer>

#include <functional>

class UxFramelessWidget;

struct WindowTitleBarHooks {
    std::function<void(const TarsilonResourceOpen::OpenTarget&)> openTarget;
    std::function<void()> showResourceCenter;
    std::function<void()> toggleCleanView;
    std::function<void(bool)> setStatusBarVisible;
    std::function<bool()> isStatusBarVisible;
    std::function<void()> toggleFullScreen;
};

// Fills the main window's title bar: the back button at the far left, the left area with the File and View
// menus, and the right area for contributed items. An empty hook makes its action do nothing.
class WindowTitleBarController : public QObject
{
public:
    explicit WindowTitleBarController(QObject* parent = nullptr);
    ~WindowTitleBarController() override;

    void setup(UxFramelessWidget* window, const WindowTitleBarHooks& hooks);
    void teardown();
    void retranslate();

    UxPushButton* backButton() const { return back.data(); }
    TarsilonTitleBarLeftArea* leftArea() const { return left.data(); }
    TarsilonTitleBarRightArea* rightArea() const { return right.data(); }
    QAction* openFileAction() const { return openFile; }
    QAction* openFolderAction() const { return openFolder; }
    QAction* openFileNewWindowAction() const { return openFileNewWindow; }
    QAction* openFolderNewWindowAction() const { return openFolderNewWindow; }
    QAction* cleanViewAction() const { return cleanView; }
    QAction* statusBarAction() const { return statusBar; }
    QAction* fullScreenAction() const { return fullScreen; }

    // Canvas-page state: the back button shows and the canvas-only View actions are enabled only there.
    void setCanvasPageActive(bool active);
    // Check states follow their sources without triggering the actions.
    void setCleanViewChecked(bool checked);
    void setStatusBarChecked(bool checked);
    void setFullScreenChecked(bool checked);

private:
    // An open dialog of a kind (0 file, 1 folder) whose choice is opened in this (0) or a new window (1).
    void openDialog(int kind, int openMode);
    void emitTarget(const QString& path, int openMode);
    QAction* addAction(UxMenu* menu, int glyph, const QKeySequence& shortcut);

    WindowTitleBarHooks hooks;
    QPointer<UxFramelessWidget> framelessWidget;
    QPointer<UxPushButton> back;
    QPointer<TarsilonTitleBarLeftArea> left;
    QPointer<TarsilonTitleBarRightArea> right;
    QPointer<UxMenuBar> menuBar;
    QPointer<UxMenu> fileMenu;
    QPointer<UxMenu> viewMenu;
    QPointer<QAction> openFile;
    QPointer<QAction> openFolder;
    QPointer<QAction> openFileNewWindow;
    QPointer<QAction> openFolderNewWindow;
    QPointer<QAction> cleanView;
    QPointer<QAction> statusBar;
    QPointer<QAction> fullScreen;
};
