/*
 * Builds and removes the title-bar contents of a frameless main window. setup first tears down any
 * earlier build, then creates the hidden back button, the left area whose menu bar gets the File
 * and View menus, and the right area wrapping the window's own full-screen, minimize, maximize and
 * close buttons. All seven menu actions are also added to the window so their shortcuts work while
 * the menus are closed. The actions forward to hooks stored in WindowTitleBarHooks, and the
 * created objects are held in QPointers so teardown, retranslate and the setters tolerate ones
 * already destroyed.
 */
#include "WindowTitleBarController.h"

#include "TarsilonTitleBarAreas.h"

#include <AppSettingsManager.h>
#include <TarsilonFilePolicy.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxMenuBar.h>
#include <UxWidgets/UxPushButton.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>

namespace {

constexpr int BackGlyph = 0xE830;
constexpr int OpenFileGlyph = 0xE8E5;
constexpr int OpenFolderGlyph = 0xE838;
constexpr int NewWindowGlyph = 0xE8A7;
constexpr int CleanViewGlyph = 0xED1A;
constexpr int StatusBarGlyph = 0xE90E;
constexpr int FullScreenGlyph = 0xE740;

// Changes the check state with the action's signals blocked, then restores the earlier blocking
// state, so toggled receivers do not see a change that came from the window rather than the user;
// a null action is ignored.
void setCheckedSilently(QAction* action, bool checked)
{
    if (!action)
        return;
    const bool blocked = action->blockSignals(true);
    action->setChecked(checked);
    action->blockSignals(blocked);
}

} // namespace

WindowTitleBarController::WindowTitleBarController(QObject* parent)
    : QObject(parent)
{
}

WindowTitleBarController::~WindowTitleBarController()
{
    teardown();
}

QAction* WindowTitleBarController::addAction(UxMenu* menu, int glyph, const QKeySequence& shortcut)
{
    // The text is left empty here; retranslate fills every action's text at the end of setup.
    QAction* action = menu->addAction(UxIcon::getFluentIcon(glyph, 16), QString());
    action->setShortcut(shortcut);
    return action;
}

void WindowTitleBarController::setup(UxFramelessWidget* window, const WindowTitleBarHooks& h)
{
    // Tearing down first means a second setup, or one with a null window, never leaves the
    // previous window's widgets and actions attached.
    teardown();
    if (!window)
        return;
    hooks = h;
    framelessWidget = window;

    // The back button stays hidden until setCanvasPageActive(true) shows it.
    auto* button = new UxPushButton(window);
    button->setIcon(UxIcon::getFluentIcon(BackGlyph, 16));
    button->setIconSize(QSize(12, 12));
    button->setSubtle(true);
    button->hide();
    QObject::connect(button, &QPushButton::clicked, this, [this] {
        if (hooks.showResourceCenter)
            hooks.showResourceCenter();
    });
    back = button;
    window->setFarLeftTitleBarWidget(button, 0);

    left = new TarsilonTitleBarLeftArea(window);
    menuBar = left->menuBar();
    right = new TarsilonTitleBarRightArea(
        {window->getTitleBarButton(UxFramelessWidget::FullScreenButton),
         window->getTitleBarButton(UxFramelessWidget::MinimizeButton),
         window->getTitleBarButton(UxFramelessWidget::MaximizeButton),
         window->getTitleBarButton(UxFramelessWidget::CloseButton)},
        window);

    fileMenu = new UxMenu(menuBar);
    menuBar->addMenu(fileMenu);
    openFile = addAction(fileMenu, OpenFileGlyph, QKeySequence(Qt::CTRL | Qt::Key_O));
    openFolder = addAction(fileMenu, OpenFolderGlyph, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    fileMenu->addSeparator();
    openFileNewWindow = addAction(fileMenu, NewWindowGlyph, QKeySequence(Qt::CTRL | Qt::Key_N));
    openFolderNewWindow = addAction(fileMenu, NewWindowGlyph, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    QObject::connect(openFile, &QAction::triggered, this, [this] { openDialog(0, 0); });
    QObject::connect(openFolder, &QAction::triggered, this, [this] { openDialog(1, 0); });
    QObject::connect(openFileNewWindow, &QAction::triggered, this, [this] { openDialog(0, 1); });
    QObject::connect(openFolderNewWindow, &QAction::triggered, this, [this] { openDialog(1, 1); });

    viewMenu = new UxMenu(menuBar);
    viewMenu->setToolTipsVisible(true);
    menuBar->addMenu(viewMenu);
    cleanView = addAction(viewMenu, CleanViewGlyph, QKeySequence(Qt::SHIFT | Qt::Key_F11));
    statusBar = addAction(viewMenu, StatusBarGlyph, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F11));
    fullScreen = addAction(viewMenu, FullScreenGlyph, QKeySequence(Qt::Key_F11));
    // The three View actions are checkable so their check state can mirror the window, set
    // initially here and later through the set...Checked setters.
    for (QAction* action : {cleanView.data(), statusBar.data(), fullScreen.data()})
        action->setCheckable(true);
    cleanView->setChecked(false);
    // Without an isStatusBarVisible hook the status bar is taken as shown.
    statusBar->setChecked(hooks.isStatusBarVisible ? hooks.isStatusBarVisible() : true);
    fullScreen->setChecked(false);
    QObject::connect(cleanView, &QAction::triggered, this, [this] {
        if (hooks.toggleCleanView)
            hooks.toggleCleanView();
    });
    // Only the status-bar action passes its new check state; clean view and full screen call
    // toggle hooks that take none, so their check marks change otherwise only through the setters.
    QObject::connect(statusBar, &QAction::triggered, this, [this](bool checked) {
        if (hooks.setStatusBarVisible)
            hooks.setStatusBarVisible(checked);
    });
    QObject::connect(fullScreen, &QAction::triggered, this, [this] {
        if (hooks.toggleFullScreen)
            hooks.toggleFullScreen();
    });

    // teardown removes these same seven actions from the window.
    for (QAction* action : {openFile.data(), openFolder.data(), openFileNewWindow.data(), openFolderNewWindow.data(),
                            cleanView.data(), statusBar.data(), fullScreen.data()})
        window->addAction(action);

    retranslate();
    window->setLeftTitleBarWidget(left, 0);
    window->setRightTitleBarWidget(right, 0);
}

void WindowTitleBarController::teardown()
{
    // Nothing is detached when the window is already gone, and a title-bar slot is cleared only if
    // it still holds this controller's widget, so a widget placed there by someone else since
    // setup survives.
    if (UxFramelessWidget* window = framelessWidget.data()) {
        if (back && window->getFarLeftTitleBarWidget() == back)
            window->setFarLeftTitleBarWidget(nullptr, 0);
        if (left && window->getLeftTitleBarWidget() == left)
            window->setLeftTitleBarWidget(nullptr, 0);
        if (right && window->getRightTitleBarWidget() == right)
            window->setRightTitleBarWidget(nullptr, 0);
        for (QAction* action : {openFile.data(), openFolder.data(), openFileNewWindow.data(),
                                openFolderNewWindow.data(), cleanView.data(), statusBar.data(), fullScreen.data()}) {
            if (action)
                window->removeAction(action);
        }
    }
    // The hooks are reset too, so lambdas still connected to surviving actions find empty hooks
    // and call nothing.
    hooks = WindowTitleBarHooks();
    framelessWidget.clear();
    back.clear();
    left.clear();
    right.clear();
    menuBar.clear();
    fileMenu.clear();
    viewMenu.clear();
    openFile.clear();
    openFolder.clear();
    openFileNewWindow.clear();
    openFolderNewWindow.clear();
    cleanView.clear();
    statusBar.clear();
    fullScreen.clear();
}

void WindowTitleBarController::retranslate()
{
    if (fileMenu) {
        // Title and menu action text are set together so whichever one the menu bar reads carries
        // the new language.
        fileMenu->setTitle(QCoreApplication::translate("MainChrome", "File"));
        fileMenu->menuAction()->setText(QCoreApplication::translate("MainChrome", "File"));
    }
    if (viewMenu) {
        viewMenu->setTitle(QCoreApplication::translate("MainChrome", "View"));
        viewMenu->menuAction()->setText(QCoreApplication::translate("MainChrome", "View"));
    }
    if (openFile)
        openFile->setText(QCoreApplication::translate("MainChrome", "Open File..."));
    if (openFolder)
        openFolder->setText(QCoreApplication::translate("MainChrome", "Open Folder..."));
    if (openFileNewWindow)
        openFileNewWindow->setText(QCoreApplication::translate("MainChrome", "Open File (New Window)..."));
    if (openFolderNewWindow)
        openFolderNewWindow->setText(QCoreApplication::translate("MainChrome", "Open Folder (New Window)..."));
    if (cleanView) {
        cleanView->setText(QCoreApplication::translate("MainChrome", "Clean View"));
        cleanView->setToolTip(QCoreApplication::translate("MainChrome", "Hide canvas controls for an unobstructed view."));
    }
    if (statusBar)
        statusBar->setText(QCoreApplication::translate("MainChrome", "Status Bar"));
    if (fullScreen)
        fullScreen->setText(QCoreApplication::translate("MainChrome", "Full Screen"));
    // The menu bar recomputes its size hint, since translated titles can change its width.
    if (menuBar) {
        menuBar->updateGeometry();
        menuBar->update();
    }
}

void WindowTitleBarController::emitTarget(const QString& path, int openMode)
{
    // An empty path, as returned when the dialog is cancelled, or a missing hook emits nothing.
    if (path.isEmpty() || !hooks.openTarget)
        return;
    // Only openMode varies between calls; kind, origin and source are fixed for every open started
    // from the title bar.
    TarsilonResourceOpen::OpenTarget target;
    target.kind = 0;
    target.origin = 0;
    target.openMode = openMode;
    target.source = 1;
    target.paths = QStringList{path};
    hooks.openTarget(target);
}

void WindowTitleBarController::openDialog(int kind, int openMode)
{
    // The file dialogs run a nested event loop during which this controller can be destroyed; the
    // guard keeps emitTarget from running on a dead object.
    QPointer<WindowTitleBarController> self(this);
    // kind 1 asks for a directory, any other kind for a file, each starting in the directory the
    // file policy gives for that kind.
    const QString path = kind == 1
        ? QFileDialog::getExistingDirectory(framelessWidget, QCoreApplication::translate("MainChrome", "Open Folder"), TarsilonFilePolicy::dialogStartDirectory(1),
                                            QFileDialog::ShowDirsOnly)
        : QFileDialog::getOpenFileName(framelessWidget, QCoreApplication::translate("MainChrome", "Open File"), TarsilonFilePolicy::dialogStartDirectory(0),
                                       TarsilonFilePolicy::openFileDialogFilter());
    if (self)
        emitTarget(path, openMode);
}

// The full-screen and File actions are not touched here and stay enabled on every page.
void WindowTitleBarController::setCanvasPageActive(bool active)
{
    if (back)
        back->setVisible(active);
    if (cleanView)
        cleanView->setEnabled(active);
    if (statusBar)
        statusBar->setEnabled(active);
}

void WindowTitleBarController::setCleanViewChecked(bool checked)
{
    setCheckedSilently(cleanView, checked);
}

void WindowTitleBarController::setStatusBarChecked(bool checked)
{
    setCheckedSilently(statusBar, checked);
}

void WindowTitleBarController::setFullScreenChecked(bool checked)
{
    setCheckedSilently(fullScreen, checked);
}
