/*
 * Provides the shared helpers for the layout tests: a page whose role slots share one horizontal
 * layout, process-wide unique ids, solid-coloured probe widgets, geometry lookups, window
 * registration, showing with a settle delay, and a scoped catcher of Qt warnings.
 * registerTestWindow creates a window base, registers it with the orchestrator singleton under a
 * fresh id, and gives its controller a "slots" page factory that builds SlotPage. MessageCatcher
 * works through two file-level globals that hold the live catcher and the handler it replaced.
 */
#include "LayoutTestSupport.h"

#include "ZornaLayoutOrchestrator.h"
#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"

#include <TestSupport.h>

#include <QAtomicInt>
#include <QHBoxLayout>
#include <QWindow>

namespace layouttest {

SlotPage::SlotPage(const QString& pageId, const QStringList& roleIds, QWidget* parent)
    : ZornaLayoutPageBase(pageId, roleIds, parent)
{
    // Every role is registered against this one layout, so slots sit side by side; zero margins
    // and spacing make the slots meet the page's edges exactly.
    slotLayout = new QHBoxLayout(this);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    for (const QString& roleId : roleIds)
        registerLayout(roleId, slotLayout);
}

QString uniqueId(const QString& prefix)
{
    // The counter is static and shared by every prefix, and fetchAndAddRelaxed returns the old
    // value, so two calls give "window-0" and then "type-1". Being atomic, concurrent calls never
    // receive the same number.
    static QAtomicInt counter;
    return QStringLiteral("%1-%2").arg(prefix).arg(counter.fetchAndAddRelaxed(1));
}

QWidget* coloredWidget(const QColor& color, const QSize& size, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // A plain QWidget paints no background unless auto-fill is on; without it the palette colour
    // would never show.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->resize(size);
    return widget;
}

ZornaLayoutOverlayContainer* overlayOf(QWidget* content)
{
    // Content attached to an overlay is a direct child of its container. Any other parent, or no
    // parent, yields null; content itself must not be null.
    return qobject_cast<ZornaLayoutOverlayContainer*>(content->parentWidget());
}

QRect globalRectOf(const QWidget* widget)
{
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

TestWindow registerTestWindow(const QRect& geometry)
{
    TestWindow result;
    result.id = uniqueId(QStringLiteral("window"));
    result.window = new ZornaLayoutWindowBase;
    result.window->setGeometry(geometry);
    // The controller returned here is what every later call goes through.
    result.controller = ZornaLayoutOrchestrator::instance()->registerWindow(result.id, result.window);
    // Any page added with the type "slots" is built as a SlotPage with the requested roles.
    result.controller->registerPageFactory(QStringLiteral("slots"), [](const QString& id, const QStringList& roles) {
        return new SlotPage(id, roles);
    });
    return result;
}

bool showAndSettle(QWidget* window)
{
    window->show();
    // Polls until the native window exists and reports itself exposed; the result tells the caller
    // whether that happened before the wait gave up.
    const bool exposed = tarsilon::test::waitUntil(
        [window] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    // The 50 ms spin runs even after a failed wait, giving queued overlay placements time to run;
    // the return value reflects exposure only.
    tarsilon::test::spin(50);
    return exposed;
}

namespace {
MessageCatcher* g_catcher = nullptr;
QtMessageHandler g_previous = nullptr;

void catchMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only warnings and critical messages are recorded, but every message is passed on to the
    // previous handler so normal output still appears.
    if (g_catcher && (type == QtWarningMsg || type == QtCriticalMsg))
        g_catcher->messages.append(message);
    if (g_previous)
        g_previous(type, context, message);
}
} // namespace

MessageCatcher::MessageCatcher()
{
    g_catcher = this;
    // qInstallMessageHandler returns the handler it replaces, which is kept both for chaining and
    // for restoring in the destructor.
    g_previous = qInstallMessageHandler(catchMessage);
}

MessageCatcher::~MessageCatcher()
{
    // The old handler is restored before the catcher pointer is cleared.
    qInstallMessageHandler(g_previous);
    g_catcher = nullptr;
}

bool MessageCatcher::contains(const QString& text) const
{
    // A substring match against any recorded message is enough.
    for (const QString& message : messages) {
        if (message.contains(text))
            return true;
    }
    return false;
}

} // namespace layouttest

#include "moc_LayoutTestSupport.cpp"
