/*
 * Declares a QWindow base class that routes exposure, resize, show, generic, mouse, wheel and key
 * events through protected virtual hooks. Each hook has an empty default body, and onEvent returns
 * false, so a subclass overrides only the events it needs.
 */
#pragma once

#include <QWindow>

// Forward declarations are enough because every hook and handler takes its event by pointer.
class QExposeEvent;
class QKeyEvent;
class QMouseEvent;
class QResizeEvent;
class QShowEvent;
class QWheelEvent;

// A QWindow whose event handlers call overridable hooks first and then QWindow's own handler.
class BaseCanvas : public QWindow
{
    Q_OBJECT
public:
    explicit BaseCanvas(QWindow* parent = nullptr);
    ~BaseCanvas() override;

protected:
    virtual void onExposeEvent(QExposeEvent*) {}
    virtual void onResizeEvent(QResizeEvent*) {}
    virtual void onShowEvent(QShowEvent*) {}
    // True when the hook consumed the event (QWindow::event is then skipped).
    virtual bool onEvent(QEvent*) { return false; }
    virtual void onMouseMoveEvent(QMouseEvent*) {}
    virtual void onMousePressEvent(QMouseEvent*) {}
    virtual void onMouseReleaseEvent(QMouseEvent*) {}
    virtual void onMouseDoubleClickEvent(QMouseEvent*) {}
    virtual void onWheelEvent(QWheelEvent*) {}
    virtual void onKeyPressEvent(QKeyEvent*) {}
    virtual void onKeyReleaseEvent(QKeyEvent*) {}

    // These overrides call the hooks; a subclass that overrides one of them instead of a hook must
    // call this version, or that hook stops running.
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
