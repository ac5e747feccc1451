/*
 * Keeps input methods away from one widget or QWindow target. A process-wide callback, swappable
 * through setContextRemover, releases the platform input context of a native window handle. The
 * controller calls it at most once per distinct handle, remembered in nativeHandle, when it is
 * constructed, when a widget target gets Show or WinIdChange, or when a window target's surface is
 * created. A QWindow target also has every input-method query answered with ImEnabled false, and
 * its handle is forgotten when its surface goes away so a recreated surface is released again. A
 * top-level widget whose focused child accepts input methods keeps its context.
 */
#include "ZornaWindowInputMethodController.h"

#include "ZornaInputMethodPlatform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodQueryEvent>
#include <QPlatformSurfaceEvent>
#include <QWidget>

namespace ZornaInputMethodPlatform {

namespace {
// The callback is a function-local static, so it is built on first use whatever the order of
// static initialisation.
ContextRemover& remover()
{
    static ContextRemover instance;
    return instance;
}
} // namespace

void setContextRemover(ContextRemover contextRemover)
{
    // Setting an empty callback turns removal off; the tests do this when they finish.
    remover() = std::move(contextRemover);
}

void removeInputContext(WId handle)
{
    // With no callback set, removal does nothing.
    if (remover())
        remover()(handle);
}

} // namespace ZornaInputMethodPlatform

// The target is the QObject parent, so the controller is deleted together with its target.
ZornaWindowInputMethodController::ZornaWindowInputMethodController(QWidget* widget)
    : QObject(widget)
    , targetWidget(widget)
{
    if (!widget)
        return;
    widget->installEventFilter(this);
    // Covers a target whose native window already exists; a later one is caught by the event
    // filter.
    initializeNativeHandle();
}

ZornaWindowInputMethodController::ZornaWindowInputMethodController(QWindow* window)
    : QObject(window)
    , targetWindow(window)
{
    if (!window)
        return;
    window->installEventFilter(this);
    // Only the QWindow constructor installs the native filter, while the destructor removes it for
    // either target.
    QCoreApplication::instance()->installNativeEventFilter(this);
    initializeNativeHandle();
}

ZornaWindowInputMethodController::~ZornaWindowInputMethodController()
{
    // The application object can be gone by the time a late target is destroyed, so removal is
    // skipped then.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

void ZornaWindowInputMethodController::initializeNativeHandle()
{
    WId handle = 0;
    // Only a top-level widget yields a handle, so a child widget target leaves it 0; a QWindow is
    // asked for winId only once handle() exists.
    if (QWidget* widget = targetWidget.data(); widget && widget->isWindow())
        handle = widget->internalWinId();
    else if (QWindow* window = targetWindow.data(); window && window->handle())
        handle = window->winId();

    // A repeated Show or WinIdChange with the same handle releases nothing twice.
    if (handle == nativeHandle)
        return;
    // A zero handle is stored too, so any later real handle compares as new.
    nativeHandle = handle;
    if (!handle)
        return;

    if (QWidget* widget = targetWidget.data()) {
        QWidget* focus = QApplication::focusWidget();
        // The focused widget's window is the target and it accepts input methods, so the context
        // is kept for it.
        if (focus && focus->window() == widget && focus->testAttribute(Qt::WA_InputMethodEnabled))
            return;
    }
    ZornaInputMethodPlatform::removeInputContext(handle);
}

bool ZornaWindowInputMethodController::eventFilter(QObject* watched, QEvent* event)
{
    // Window-target events are handled here and never fall through to the widget check.
    if (QWindow* window = targetWindow.data(); window && watched == window) {
        if (event->type() == QEvent::InputMethodQuery) {
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            query->setValue(Qt::ImEnabled, false);
            // Returning true consumes the query, so the window never reports input methods as
            // enabled.
            return true;
        }
        if (event->type() == QEvent::PlatformSurface) {
            auto* surface = static_cast<QPlatformSurfaceEvent*>(event);
            // Forgetting the handle lets the next SurfaceCreated release the context even if the
            // platform reuses the same handle value.
            if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                nativeHandle = 0;
            else if (surface->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
                initializeNativeHandle();
        }
        return false;
    }
    if (QWidget* widget = targetWidget.data(); widget && watched == widget) {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            initializeNativeHandle();
    }
    return false;
}

bool ZornaWindowInputMethodController::nativeEventFilter(const QByteArray& eventType, void* message, long* result)
{
    // The input-context activation and keyboard-layout messages handled here on other platforms do not
    // exist on X11 or Wayland; input methods are kept away through the ImEnabled query above.
    Q_UNUSED(eventType);
    Q_UNUSED(message);
    Q_UNUSED(result);
    return false;
}

#include "moc_ZornaWindowInputMethodController.cpp"
