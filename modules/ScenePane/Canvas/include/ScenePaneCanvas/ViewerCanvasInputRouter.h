#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWindow>

class QKeyEvent;
class QMouseEvent;
class QWidget;

// The keys a focused control keeps for itself, by the kinds of control it is.
namespace canvasinput {
enum ControlKind : unsigned {
    Button = 1u << 0,           // QAbstractButton
    SplitButton = 1u << 1,      // a class named UxSplitButton
    ItemView = 1u << 2,         // QAbstractItemView
    ScrollArea = 1u << 3,       // QAbstractScrollArea
    Slider = 1u << 4,           // QAbstractSlider
    SegmentedControl = 1u << 5, // a class named UxSegmentedControl
};
// Whether a control of one kind keeps `key`.
bool controlKindKeepsKey(ControlKind kind, int key);
// The kinds `widget` itself is (no ancestors); 0 for none or null.
unsigned controlKinds(const QWidget* widget);

// The widget or one of its ancestors is a text input (line edit, text edits, spin box, combo box, menu bar).
bool isTextInputWidget(const QWidget* widget);
// The widget or one of its ancestors is a control that keeps `key`.
bool isKeyReservedByFocusedWidget(const QWidget* widget, int key);
// Whether the canvas may take keyboard input now, with `target` the object an event is for (may be null).
bool canvasAcceptsKeyboardInput(const QWidget* container, const QWindow* canvas, const QObject* target);
} // namespace canvasinput

// Application-wide event filter that keeps the canvas's navigation keys working while another widget of
// the same main window has keyboard focus, hands presses on the container's native window to the canvas
// window, moves focus out of the canvas on Tab and Shift+Tab, and clears the canvas's held keys and drags
// whenever input leaves it. The module installs it on the application object and connects
// QApplication::focusChanged to onFocusChanged; the destructor removes the filter and clears the input
// state. GUI thread only.
class ViewerCanvasInputRouter : public QObject
{
    Q_OBJECT
public:
    explicit ViewerCanvasInputRouter(QObject* parent = nullptr);
    ~ViewerCanvasInputRouter() override;

    // Binds the container and its canvas window (a HexarCanvas); either may be null. The same pair again
    // does nothing; a new pair clears the input state first.
    void setCanvas(QWidget* container, QWindow* canvas);
    // Empties the routed keys and ends the canvas's drags, held keys and mouse grab.
    void clearCanvasInputState();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Keys routed or seen on the canvas window whose release has not come yet.
    const QSet<int>& pressedKeys() const { return m_pressedKeys; }

public slots:
    void onFocusChanged(QWidget* old, QWidget* now);

private:
    void onFocusWindowChanged(QWindow* window);
    bool routeKeyPress(QObject* watched, QKeyEvent* event);
    bool routeKeyRelease(QObject* watched, QKeyEvent* event);
    bool routeMousePress(QObject* watched, QMouseEvent* event);
    void transferTabFocus(QKeyEvent* event);
    bool acceptsInput(const QObject* target) const;

    QPointer<QWidget> m_container;
    QPointer<QWindow> m_canvas; // a HexarCanvas, owned by the container
    QSet<int> m_pressedKeys;
    QMetaObject::Connection m_focusWindowConnection;
};
