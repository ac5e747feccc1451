/*
 * F6 region switching for the canvas and its overlay windows, plus the helper that finds a
 * region's first tab-focusable widget. The constructor builds the region list with the canvas
 * first and installs an application-wide filter. eventFilter maps an F6 receiver to a region by
 * its top-level window and stores that region's current focus. It then asks each following region
 * in turn for an entry widget and hands the first usable one to the focus transfer.
 */
#include "TarsilonFocusRegionController.h"

#include <TarsilonFocusOrderController.h>
#include <TarsilonKeyboardFocusTransfer.h>

#include <QApplication>

#include <algorithm>
#include <QKeyEvent>
#include <QMenuBar>
#include <QWindow>

namespace {

bool acceptsTabFocus(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

bool isUsable(const QWidget* w)
{
    return w && w->isVisible() && w->isEnabled();
}

bool isInside(const QWidget* widget, const QWidget* root)
{
    return widget == root || root->isAncestorOf(widget);
}

} // namespace

QWidget* firstFocusableWidget(QWidget* root, bool forward)
{
    if (!isUsable(root))
        return nullptr;
    // Only computes the chain: it ends here, before its first pass could apply anything.
    TarsilonFocusOrderController order(root, [root] { return QList<QWidget*>{root}; });
    const QList<QWidget*> chain = order.collectFocusChain();
    // Walks the chain from the end when going backward, so Shift+F6 lands on a region's last
    // focusable widget.
    for (int i = 0; i < chain.size(); ++i) {
        QWidget* w = chain.at(forward ? i : chain.size() - 1 - i);
        if (isUsable(w) && acceptsTabFocus(w))
            return w;
    }
    return nullptr;
}

TarsilonFocusRegionController::TarsilonFocusRegionController(QWidget* canvas, const QList<Registration>& registrations)
    : QObject(canvas)
    , m_canvas(canvas)
{
    // With a null canvas no region exists and no filter is installed.
    if (!canvas)
        return;
    QPointer<QWidget> guarded(canvas);
    // The canvas is always region 0, and its entry provider answers the canvas itself in either
    // direction; a later registration with the id "canvas" or the canvas widget counts as a
    // duplicate.
    m_regions.append(RegionState{{QStringLiteral("canvas"), canvas, [guarded](bool) -> QWidget* { return guarded.data(); }}, {}});
    for (const Registration& r : registrations) {
        if (!r.widget || r.id.isEmpty() || !r.entryWidget)
            continue;
        const bool duplicate = std::any_of(m_regions.cbegin(), m_regions.cend(), [&r](const RegionState& s) {
            return s.registration.id == r.id || s.registration.widget == r.widget;
        });
        if (!duplicate)
            m_regions.append(RegionState{r, {}});
    }
    qApp->installEventFilter(this);
}

TarsilonFocusRegionController::~TarsilonFocusRegionController()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QStringList TarsilonFocusRegionController::regionIds() const
{
    QStringList ids;
    for (const RegionState& r : m_regions)
        ids << r.registration.id;
    return ids;
}

int TarsilonFocusRegionController::regionOf(QObject* receiver) const
{
    auto* widget = qobject_cast<QWidget*>(receiver);
    auto* window = qobject_cast<QWindow*>(receiver);
    for (int i = 0; i < m_regions.size(); ++i) {
        const QWidget* regionWidget = m_regions.at(i).registration.widget;
        if (!regionWidget)
            continue;
        // Regions are tested in order and the first match wins, so a receiver in the canvas's own
        // window is taken as the canvas region even when an overlay shares that window.
        const QWidget* top = regionWidget->window();
        if (widget && widget->window() == top)
            return i;
        // For a QWindow receiver the parent chain is walked up to the region's top-level handle;
        // the test is skipped while that window has no handle.
        if (window) {
            const QWindow* native = top->windowHandle();
            for (const QWindow* w = window; w && native; w = w->parent())
                if (w == native)
                    return i;
        }
    }
    return -1;
}

void TarsilonFocusRegionController::rememberFocus(RegionState& region) const
{
    QWidget* focus = QApplication::focusWidget();
    const QWidget* regionWidget = region.registration.widget;
    if (!focus || !regionWidget)
        return;
    // The canvas region keeps any focus in the canvas's window; other regions keep only focus
    // inside their root widget.
    const bool canvasRegion = &region == &m_regions.first();
    if ((canvasRegion && focus->window() == regionWidget->window()) || isInside(focus, regionWidget))
        region.lastFocusWidget = focus;
}

QWidget* TarsilonFocusRegionController::entryWidgetFor(const RegionState& region, bool forward) const
{
    QWidget* regionWidget = region.registration.widget;
    if (!isUsable(regionWidget))
        return nullptr;
    const bool canvasRegion = &region == &m_regions.first();
    QWidget* last = region.lastFocusWidget;
    // The remembered widget beats the provider's entry, so F6 returns to where the user left the
    // region, as long as that widget can still take tab focus in the same window.
    if (isUsable(last) && acceptsTabFocus(last) && last->window() == regionWidget->window()
        && (canvasRegion || isInside(last, regionWidget)))
        return last;
    QWidget* entry = region.registration.entryWidget(forward);
    if (isUsable(entry) && acceptsTabFocus(entry) && entry->window() == regionWidget->window()
        && isInside(entry, regionWidget))
        return entry;
    return nullptr;
}

bool TarsilonFocusRegionController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F6)
        return false;
    if (!m_canvas || !m_canvas->isVisible() || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QMenuBar*>(w))
            return false;
    const int current = regionOf(watched);
    if (current < 0)
        return false;
    // Releases and auto-repeats are consumed without moving focus, so holding F6 switches only
    // once.
    if (event->type() != QEvent::KeyPress || key->isAutoRepeat())
        return true;

    rememberFocus(m_regions[current]);
    const int count = m_regions.size();
    if (count == 1)
        return true;
    const bool forward = !(key->modifiers() & Qt::ShiftModifier);
    const int direction = forward ? 1 : -1;
    QWidget* target = nullptr;
    for (int n = 1; n < count && !target; ++n)
        target = entryWidgetFor(m_regions.at(((current + n * direction) % count + count) % count), forward);
    // The popup and modal checks are repeated against the chosen target; a modal widget outside
    // the target's window blocks the move, and the key is still consumed.
    if (!isUsable(target) || QApplication::activePopupWidget())
        return true;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != target->window())
        return true;
    // Shows the focus indicator, activates the target's window and focuses it once that window is active.
    TarsilonKeyboardFocusTransfer::transferTo(target);
    return true;
}

#include "moc_TarsilonFocusRegionController.cpp"
