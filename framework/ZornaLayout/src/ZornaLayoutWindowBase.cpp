/*
 * Keeps overlays in step with a main window whose central widget is a stacked widget of pages. The
 * window's own show, hide, state-change and move events all end in refreshOverlays, which hands
 * the window to the current orchestrator registry. So do the move, resize, show, hide and
 * state-change events of the top-level window it is embedded in. That top-level is watched through
 * an event filter, and bindTopLevelWindow moves the filter on every parent change.
 */
#include "ZornaLayoutWindowBase.h"

#include "ZornaLayoutOrchestratorPrivate.h"

#include <QEvent>
#include <QStackedWidget>
#include <QTimer>

ZornaLayoutWindowBase::ZornaLayoutWindowBase(QWidget* parent)
    : QMainWindow(parent)
{
    stackedWidget = new QStackedWidget(this);
    setCentralWidget(stackedWidget);
    setAttribute(Qt::WA_DeleteOnClose);
}

ZornaLayoutWindowBase::~ZornaLayoutWindowBase()
{
    // The guarded pointer is null once the top-level is gone, so the filter is only removed from a
    // window that still exists.
    if (boundTopLevel) {
        boundTopLevel->removeEventFilter(this);
        boundTopLevel.clear();
    }
}

QStackedWidget* ZornaLayoutWindowBase::getStackedWidget()
{
    return stackedWidget;
}

void ZornaLayoutWindowBase::refreshOverlays()
{
    // With no current registry the refresh does nothing.
    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->refreshOverlays(this);
}

void ZornaLayoutWindowBase::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    refreshOverlays();
}

bool ZornaLayoutWindowBase::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange: {
        // The base class handles the event first, so the new visibility or state is in effect when
        // the overlays are re-placed.
        const bool result = QMainWindow::event(event);
        refreshOverlays();
        return result;
    }
    case QEvent::ParentChange:
        // A parent change can give this window a different top-level ancestor, so the filter is
        // rebound before normal handling.
        bindTopLevelWindow();
        return QMainWindow::event(event);
    default:
        return QMainWindow::event(event);
    }
}

bool ZornaLayoutWindowBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched && watched == boundTopLevel.data()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            refreshOverlays();
            break;
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // A zero-delay timer defers the refresh until the top-level has processed the event;
            // tying it to this drops the call if this window is destroyed first.
            QTimer::singleShot(0, this, [this] { refreshOverlays(); });
            break;
        default:
            break;
        }
    }
    // The filter only observes and never consumes an event.
    return QObject::eventFilter(watched, event);
}

void ZornaLayoutWindowBase::bindTopLevelWindow()
{
    QWidget* top = window();
    // Only a top-level other than this window is watched, because this window's own events already
    // arrive through event() and moveEvent().
    if (top && top != this) {
        // Rebinding to the same top-level returns early, so the filter is never installed twice.
        if (top == boundTopLevel)
            return;
        if (boundTopLevel)
            boundTopLevel->removeEventFilter(this);
        boundTopLevel = top;
        top->installEventFilter(this);
        return;
    }
    // When this window has become its own top-level, any earlier binding is dropped.
    if (boundTopLevel) {
        boundTopLevel->removeEventFilter(this);
        boundTopLevel.clear();
    }
}

#include "moc_ZornaLayoutWindowBase.cpp"
