/*
 * Keeps the tab order of a watched widget's subtree in line with its layouts. collectFocusChain
 * walks the roots given by the provider through layouts (grid cells by row, then column), scroll
 * area contents and command bar widgets. It keeps each tab-focusable widget of the watched window
 * once. applyFocusOrder links the chain with setTabOrder and skips the work when the chain equals
 * the last one applied. An application-wide event filter turns show, hide, reparenting, child and
 * layout changes into one deferred pass. It applies at once on Tab or Backtab, or when the watched
 * widget itself is shown.
 */
#include "TarsilonFocusOrderController.h"

#include <UxWidgets/UxCommandBar.h>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

// Spin boxes, combo boxes and scroll areas count as single stops: their inner widgets are not
// walked.
bool isSelfContained(const QWidget* w)
{
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QAbstractScrollArea*>(w);
}

bool isEligible(const QWidget* w)
{
    // A widget with a focus proxy is left out unless it is self-contained, and only widgets that
    // accept Tab focus qualify.
    return (w->focusPolicy() & Qt::TabFocus) && (!w->focusProxy() || isSelfContained(w));
}

// A command bar's widgets, by index.
QList<QWidget*> commandBarWidgets(QWidget* w)
{
    QList<QWidget*> result;
    if (auto* bar = qobject_cast<UxCommandBar*>(w)) {
        // These widgets are visited after the bar's layout, in index order.
        for (int i = 0; i < bar->getWidgetCount(); ++i)
            result.append(bar->getWidget(i));
    }
    return result;
}

} // namespace

TarsilonFocusOrderController::TarsilonFocusOrderController(QWidget* watched, RootsProvider rootsProvider)
    : QObject(watched)
    , m_watched(watched)
    , m_rootsProvider(std::move(rootsProvider))
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    schedulePass();
}

TarsilonFocusOrderController::~TarsilonFocusOrderController() = default;

QList<QWidget*> TarsilonFocusOrderController::collectFocusChain() const
{
    QList<QWidget*> chain;
    if (!m_watched || !m_rootsProvider)
        return chain;
    // visited is shared across all roots, so a widget reached twice keeps its first position, and
    // widgets of other windows are skipped.
    QWidget* window = m_watched->window();
    QSet<QWidget*> visited;
    const QList<QWidget*> roots = m_rootsProvider();
    for (QWidget* root : roots)
        collectWidget(root, window, chain, visited);
    return chain;
}

void TarsilonFocusOrderController::collectWidget(QWidget* widget, QWidget* window, QList<QWidget*>& chain,
                                                 QSet<QWidget*>& visited) const
{
    // The loop only follows a scroll area into its content widget, which is then handled like any
    // other widget.
    while (widget) {
        if (visited.contains(widget) || widget->window() != window)
            return;
        visited.insert(widget);
        if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
            if (scroll->focusPolicy() & Qt::TabFocus)
                chain.append(scroll);
            widget = scroll->widget();
            continue;
        }
        if (isEligible(widget))
            chain.append(widget);
        if (isSelfContained(widget))
            return;
        collectLayout(widget->layout(), window, chain, visited);
        for (QWidget* child : commandBarWidgets(widget))
            collectWidget(child, window, chain, visited);
        return;
    }
}

void TarsilonFocusOrderController::collectLayout(QLayout* layout, QWidget* window, QList<QWidget*>& chain,
                                                 QSet<QWidget*>& visited) const
{
    if (!layout)
        return;
    QList<int> indices;
    // Indices are collected until itemAt returns null.
    for (int i = 0; layout->itemAt(i); ++i)
        indices.append(i);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        auto cell = [grid](int index) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
            return std::make_pair(row, column);
        };
        // The sort is stable, so items that share a cell keep their insertion order while the rest
        // follow (row, column) order.
        std::stable_sort(indices.begin(), indices.end(), [&](int a, int b) { return cell(a) < cell(b); });
    }
    for (int index : indices) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* w = item->widget())
            collectWidget(w, window, chain, visited);
        else if (QLayout* sub = item->layout())
            collectLayout(sub, window, chain, visited);
    }
}

void TarsilonFocusOrderController::applyFocusOrder()
{
    const QList<QWidget*> chain = collectFocusChain();
    // Stored entries are guarded pointers; a destroyed widget reads as null and forces a mismatch.
    bool same = chain.size() == m_appliedChain.size();
    for (int i = 0; same && i < chain.size(); ++i)
        same = m_appliedChain.at(i).data() == chain.at(i);
    if (same)
        return;
    // Consecutive pairs are linked, so A, B, C gives A→B and B→C.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    m_appliedChain.clear();
    for (QWidget* w : chain)
        m_appliedChain.append(w);
}

void TarsilonFocusOrderController::schedulePass()
{
    // Many events within one event loop turn cause a single pass; the timer is bound to this
    // object, so no pass runs after it is destroyed.
    if (m_applyPending)
        return;
    m_applyPending = true;
    QTimer::singleShot(0, this, [this] {
        m_applyPending = false;
        applyFocusOrder();
    });
}

bool TarsilonFocusOrderController::eventFilter(QObject* object, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved:
    case QEvent::LayoutRequest:
        break;
    default:
        return false;
    }
    // Only widgets in the watched window that are the watched widget or its descendants are
    // considered.
    if (!object->isWidgetType() || !m_watched)
        return false;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->window() != m_watched->window())
        return false;
    if (widget != m_watched && !m_watched->isAncestorOf(widget))
        return false;

    switch (event->type()) {
    case QEvent::Show:
        // The watched widget's own show applies synchronously, so the order is in place before the
        // first Tab press.
        if (widget == m_watched)
            applyFocusOrder();
        else
            schedulePass();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The order is applied before the key reaches its target, because the filter never
        // consumes the event.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            applyFocusOrder();
        break;
    }
    case QEvent::ParentChange:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved:
        // Clearing the record makes the next pass call setTabOrder even when the collected chain
        // looks unchanged.
        m_appliedChain.clear();
        schedulePass();
        break;
    default:
        schedulePass();
        break;
    }
    return false;
}

#include "moc_TarsilonFocusOrderController.cpp"
