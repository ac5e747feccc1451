#pragma once

#include <UxWidgets/UxFramelessWidget.h>
#include <ZornaLayoutWindowBase.h>

#include <QPointer>

class TarsilonFocusOrderController;

// The main window: a frameless top-level window whose central widget is the layout window. Closing it asks
// the user first, warns about active cloud downloads and pauses them before quitting.
class TarsilonHostWindow : public UxFramelessWidget
{
    Q_OBJECT
public:
    // Title-bar buttons: minimise, maximise and close.
    static constexpr int TitleBarButtons = MinimizeButton | MaximizeButton | CloseButton;

    // Result codes of the quit confirmation.
    enum QuitResult {
        QuitCancel = 0,
        QuitConfirm = 1,
        QuitViewDownloads = 3001,
    };

    explicit TarsilonHostWindow(QWidget* parent = nullptr);
    ~TarsilonHostWindow() override;

    TarsilonFocusOrderController* focusOrderController() const { return focusController; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TarsilonFocusOrderController* focusController = nullptr;
};

// The layout window the orchestrator manages, installed as the host window's central widget.
class TarsilonWindowBase : public ZornaLayoutWindowBase
{
    Q_OBJECT
public:
    explicit TarsilonWindowBase(TarsilonHostWindow* hostWindow);
    ~TarsilonWindowBase() override;

    TarsilonHostWindow* hostWindow() const { return host; }

private:
    QPointer<TarsilonHostWindow> host;
};
