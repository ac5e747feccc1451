/*
 * Wraps a QWindow so that subclasses such as HexarCanvas receive its events through hook methods
 * instead of overriding the Qt handlers. A generic hook runs before anything else, and the
 * specific handlers call their hook before QWindow's default.
 */
#include "ScenePaneCanvas/BaseCanvas.h"

BaseCanvas::BaseCanvas(QWindow* parent) : QWindow(parent) {}

BaseCanvas::~BaseCanvas() = default;

bool BaseCanvas::event(QEvent* event)
{
    // Answering true consumes the event: QWindow::event never sees it, so it does not reach the
    // specific handlers below either.
    if (onEvent(event))
        return true;
    return QWindow::event(event);
}

// Each generated handler calls the hook first and then QWindow's handler in every case. A hook
// sees the event early but cannot suppress the default handling.
#define TARSILON_CANVAS_FORWARD(Handler, Hook, Type)                                                          \
    void BaseCanvas::Handler(Type* event)                                                                      \
    {                                                                                                          \
        Hook(event);                                                                                           \
        QWindow::Handler(event);                                                                               \
    }

TARSILON_CANVAS_FORWARD(exposeEvent, onExposeEvent, QExposeEvent)
TARSILON_CANVAS_FORWARD(resizeEvent, onResizeEvent, QResizeEvent)
TARSILON_CANVAS_FORWARD(showEvent, onShowEvent, QShowEvent)
TARSILON_CANVAS_FORWARD(keyPressEvent, onKeyPressEvent, QKeyEvent)
TARSILON_CANVAS_FORWARD(keyReleaseEvent, onKeyReleaseEvent, QKeyEvent)
TARSILON_CANVAS_FORWARD(mousePressEvent, onMousePressEvent, QMouseEvent)
TARSILON_CANVAS_FORWARD(mouseReleaseEvent, onMouseReleaseEvent, QMouseEvent)
TARSILON_CANVAS_FORWARD(mouseDoubleClickEvent, onMouseDoubleClickEvent, QMouseEvent)
TARSILON_CANVAS_FORWARD(mouseMoveEvent, onMouseMoveEvent, QMouseEvent)
TARSILON_CANVAS_FORWARD(wheelEvent, onWheelEvent, QWheelEvent)

#undef TARSILON_CANVAS_FORWARD

#include "ScenePaneCanvas/moc_BaseCanvas.cpp"
