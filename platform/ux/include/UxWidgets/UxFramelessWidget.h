#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QPainter;
class UxTitleBar;
class QVariantAnimation;

// A frameless top-level window with its own title bar: icon and title, four slots for caller widgets
// (far left, left, centre, right), its own window buttons, dragging, resizing at the edges, full screen with
// an auto-revealing title bar, and a background it paints itself (paintBackground) before its children.
//
// Title-bar layout, left to right: far-left slot, icon, title text, left slot, centre slot (centred in the free
// space), right slot, window buttons. The title bar is 48 px high. The title-bar text is the window title
// (setWindowTitle).
class UxFramelessWidget : public QWidget
{
    Q_OBJECT
public:
    // Window buttons, combined as bits in the constructor's `titleBarButtons`.
    enum TitleBarBtnType {
        NoneButton = 0,
        MinimizeButton = 1,
        MaximizeButton = 2,     // maximise / restore
        CloseButton = 4,
        FullScreenButton = 8,   // enter / leave full screen, left of the others
    };
    Q_ENUM(TitleBarBtnType)

    // Background painted by paintBackground.
    //   0 None: the solid window surface (system colour 46);
    //   3 Translucent: the flyout surface (system colour 59);
    //   4 Layer: the raised content layer (system colour 47);
    //   6 Mica: a system material not available here, drawn as None.
    enum BackgroundEffect {
        None = 0,
        Translucent = 3,
        Layer = 4,
        Mica = 6,
    };
    Q_ENUM(BackgroundEffect)

    explicit UxFramelessWidget(QWidget* parent = nullptr, int titleBarButtons = MinimizeButton | MaximizeButton | CloseButton);
    ~UxFramelessWidget() override;

    // The content below the title bar; the widget becomes a child of this window. A previous central widget
    // is deleted.
    virtual void setCentralWidget(QWidget* widget);
    virtual QWidget* getCentralWidget() const;

    void setTitleBarVisible(bool visible);
    bool getTitleBarVisible() const;
    // The one-pixel line between the title bar and the content.
    void setSplitLineVisible(bool visible);
    bool getSplitLineVisible() const;
    // Title-bar background: 0 none (the window background shows), 1 the layer colour.
    void setTitleBarBackgroundMode(int mode);
    int getTitleBarBackgroundMode() const;
    // Shows the window icon (windowIcon()) at the start of the title bar.
    void setIconVisibility(bool visible);
    bool getIconVisibility() const;

    // Title-bar slots. Setting a widget installs it (as a child of the title bar); setting another widget or
    // nullptr takes the previous one out, hides it and leaves it a child of this window, so it is never
    // leaked nor deleted behind its owner's back. `spacing` is the gap in px kept after the widget (for the
    // right slot: before the window buttons).
    void setFarLeftTitleBarWidget(QWidget* widget, int spacing = 0);
    void setLeftTitleBarWidget(QWidget* widget, int spacing = 0);
    void setCenterTitleBarWidget(QWidget* widget, int spacing = 0);
    void setRightTitleBarWidget(QWidget* widget, int spacing = 0);
    QWidget* getFarLeftTitleBarWidget() const;
    QWidget* getLeftTitleBarWidget() const;
    QWidget* getCenterTitleBarWidget() const;
    QWidget* getRightTitleBarWidget() const;
    // The window button of one TitleBarBtnType, or nullptr when the window has none.
    QAbstractButton* getTitleBarButton(int type) const;
    QWidget* getTitleBar() const;

    // Border: 0 none, 1 one-pixel border, 3 one-pixel border with rounded corners (radius 8, the window is
    // masked to the rounded shape). Maximised and full-screen windows draw no border.
    void setBorderMode(int mode);
    int getBorderMode() const;
    void setDragable(bool dragable);
    bool getDragable() const;
    void setResizable(bool resizable);
    bool getResizable() const;
    // Fades the window in when it is shown (about 180 ms). On by default.
    void setTransitionAnimationEnabled(bool enabled);
    bool getTransitionAnimationEnabled() const;
    bool isShowAnimationRunning() const;

    void setBackgroundEffect(int effect);
    int getBackgroundEffect() const;

    // Leaves full screen for the state the window had before (maximised or normal).
    void exitFullScreen();
    // While full screen the title bar is hidden and slides over the content when the pointer reaches the top
    // `revealZone` px of the window (and hides again a moment after it leaves the bar).
    void setAutoRevealTitleBar(bool enabled, int revealZone = 5);
    bool getAutoRevealTitleBar() const;
    // Height of the title bar currently lying over the content: the bar's height while it is revealed over
    // full-screen content, otherwise 0 (in a normal window the content starts below the bar).
    int titleBarOverlayInset() const;

    // Centres the window on its parent's window, else on the screen under the pointer, kept on the free area
    // of that screen.
    void moveCenter();

signals:
    void titleBarOverlayInsetChanged(int inset);

protected:
    // Paints the window background; subclasses call it first and draw on top.
    virtual void paintBackground(QPainter* painter, const QRect& rect);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class UxTitleBar;
    void updateLayout();
    void updateMask();
    void setTitleBarRevealed(bool revealed);
    void pollReveal();
    void updateOverlayInset();
    int frameMargin() const;
    bool borderDrawn() const;
    void installWindowFilter();
    void setSlotWidget(int slot, QWidget* widget, int spacing);

    UxTitleBar* m_titleBar = nullptr;
    QPointer<QWidget> m_central;
    bool m_titleBarVisible = true;
    bool m_splitLineVisible = false;
    int m_borderMode = 1;
    bool m_dragable = true;
    bool m_resizable = true;
    bool m_transition = true;
    int m_backgroundEffect = None;
    bool m_autoReveal = false;
    int m_revealZone = 5;
    bool m_revealed = false;
    int m_overlayInset = 0;
    Qt::WindowStates m_stateBeforeFullScreen = Qt::WindowNoState;
    class QTimer* m_revealTimer = nullptr;
    int m_hideCountdown = 0;
    QVariantAnimation* m_showAnimation = nullptr;
    bool m_windowFilterInstalled = false;
    // Edge resizing done by hand when the window manager cannot do it.
    bool m_manualResize = false;
    bool m_edgeCursor = false;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    Qt::Edges m_pressEdges;
};
