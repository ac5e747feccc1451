/*
 * Keeps the push buttons that other modules add to a command bar, keyed by stable id, and lays
 * them out after the bar's own buttons. registerTool and updateTool check the thread and their
 * input, change the entry hash, then call applyOrder to place every entry. If placement fails,
 * they restore the previous entry set or order and place again. unregisterTool and clear give a
 * widget back to the parent it had before it joined the bar, and a destroyed-signal connection
 * drops the entry of a widget deleted elsewhere. Each outcome is reported with a status code from
 * the shared contribution namespace.
 */
#include "CanvasRightToolRegistry.h"

#include <UxWidgets/UxCommandBar.h>
#include <UxWidgets/UxPushButton.h>

#include <QBoxLayout>

#include <algorithm>

using namespace TarsilonUiContribution;

CanvasRightToolRegistry::CanvasRightToolRegistry(UxCommandBar* bar) : m_bar(bar)
{
}

CanvasRightToolRegistry::~CanvasRightToolRegistry()
{
    clear();
}

// Turns the shared check into a status code so that callers can compare it against Registered, the
// same way they use the results of removeEntry and setEntryOrder.
int CanvasRightToolRegistry::isValidStableId(const QString& stableId)
{
    return TarsilonUiContribution::isValidStableId(stableId) ? Registered : InvalidStableId;
}

QList<CanvasRightToolRegistry::Entry> CanvasRightToolRegistry::sortedEntries() const
{
    QList<Entry> list = m_entries.values();
    // QHash has no fixed iteration order, so ties on order are broken by stable id to make the
    // placement repeatable.
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return QString::compare(a.stableId, b.stableId, Qt::CaseSensitive) < 0;
    });
    return list;
}

bool CanvasRightToolRegistry::applyOrder()
{
    if (!m_bar)
        return false;
    const QList<Entry> sorted = sortedEntries();
    for (const Entry& e : sorted) {
        // A null QPointer means the entry's widget was destroyed, and placement stops.
        if (!e.widget)
            return false;
        if (m_bar->getWidgetIndex(e.widget) < 0)
            m_bar->addButton(e.widget);
    }
    // Re-append each contributed widget in sorted order: they end up after the bar's own buttons.
    for (const Entry& e : sorted) {
        QWidget* w = e.widget;
        if (!w || m_bar->getWidgetIndex(w) < 0)
            return false;
        QWidget* parent = w->parentWidget();
        auto* layout = parent ? qobject_cast<QBoxLayout*>(parent->layout()) : nullptr;
        if (!layout || layout->indexOf(w) < 0)
            return false;
        layout->removeWidget(w);
        // Taking each widget out and appending it with stretch 0, in sorted order, leaves the
        // contributed widgets together and sorted whatever their earlier positions were.
        layout->addWidget(w, 0);
    }
    return true;
}

int CanvasRightToolRegistry::removeEntry(const QString& stableId)
{
    // The id is checked before the lookup, so a malformed id reports InvalidStableId rather than
    // NotFound.
    if (isValidStableId(stableId) != Registered)
        return InvalidStableId;
    auto it = m_entries.find(stableId);
    if (it == m_entries.end())
        return NotFound;
    m_entries.erase(it);
    return Unregistered;
}

int CanvasRightToolRegistry::setEntryOrder(const QString& stableId, int order)
{
    if (isValidStableId(stableId) != Registered)
        return InvalidStableId;
    if (!isValidOrder(order))
        return InvalidOrder;
    auto it = m_entries.find(stableId);
    if (it == m_entries.end())
        return NotFound;
    it->order = order;
    return Updated;
}

CanvasRightToolResult CanvasRightToolRegistry::registerTool(const CanvasRightToolRegistration& registration)
{
    CanvasRightToolResult result(registration.stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!m_bar)
        return result;
    // Only a UxPushButton is accepted; any other widget, or null, gets InvalidArgument.
    QWidget* widget = qobject_cast<UxPushButton*>(registration.widget);
    if (!widget) {
        result.status = InvalidArgument;
        return result;
    }
    const QString id = registration.stableId;
    QMetaObject::Connection connection =
        QObject::connect(widget, &QObject::destroyed, m_bar, [this, id] { m_entries.remove(id); });
    if (isValidStableId(id) != Registered) {
        QObject::disconnect(connection);
        result.status = InvalidStableId;
        return result;
    }
    if (!isValidOrder(registration.order)) {
        QObject::disconnect(connection);
        result.status = InvalidOrder;
        return result;
    }
    if (m_entries.contains(id)) {
        QObject::disconnect(connection);
        result.status = DuplicateStableId;
        return result;
    }
    for (const Entry& e : qAsConst(m_entries)) {
        if (e.widget == widget) {
            QObject::disconnect(connection);
            result.status = DuplicateWidget;
            return result;
        }
    }
    // Recorded before applyOrder, because adding the widget to the bar reparents it.
    QPointer<QWidget> formerParent = widget->parentWidget();
    m_entries.insert(id, Entry{id, registration.order, widget, connection, formerParent});

    if (applyOrder() && m_bar->getWidgetIndex(widget) >= 0) {
        result.status = Registered;
        result.widget = widget;
        return result;
    }
    // Placement failed: put everything back as it was.
    m_entries.remove(id);
    QObject::disconnect(connection);
    if (m_bar && m_bar->getWidgetIndex(widget) >= 0)
        m_bar->takeWidget(widget);
    if (widget->parentWidget() != formerParent)
        widget->setParent(formerParent);
    applyOrder();
    result.status = InvalidArgument;
    return result;
}

CanvasRightToolResult CanvasRightToolRegistry::updateTool(const CanvasRightToolUpdate& update)
{
    CanvasRightToolResult result(update.stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!m_bar)
        return result;
    auto it = m_entries.find(update.stableId);
    if (it == m_entries.end()) {
        // For an unknown id, setEntryOrder gives InvalidStableId, InvalidOrder or NotFound, so the
        // status matches what a known id would get for the same bad input.
        result.status = setEntryOrder(update.stableId, update.order);
        return result;
    }
    if (!it->widget) {
        result.status = NotFound;
        return result;
    }
    const int oldOrder = it->order;
    QWidget* widget = it->widget;
    result.status = setEntryOrder(update.stableId, update.order);
    if (result.status != Updated)
        return result;
    if (applyOrder()) {
        result.widget = widget;
        return result;
    }
    // Placement failed, so the old order is restored and laid out again before InvalidArgument is
    // reported.
    setEntryOrder(update.stableId, oldOrder);
    applyOrder();
    result.status = InvalidArgument;
    return result;
}

OperationResult CanvasRightToolRegistry::unregisterTool(const QString& stableId)
{
    OperationResult result(stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!m_bar)
        return result;
    // Copied before removeEntry erases it, because the connection and the former parent are needed
    // afterwards; for an unknown id the default entry is never used.
    const Entry entry = m_entries.value(stableId);
    result.status = removeEntry(stableId);
    if (result.status != Unregistered)
        return result;
    QObject::disconnect(entry.destroyedConnection);
    handBack(entry);
    return result;
}

void CanvasRightToolRegistry::handBack(const Entry& entry)
{
    QWidget* widget = entry.widget;
    if (!widget)
        return;
    if (m_bar)
        m_bar->takeWidget(widget);
    // If the former parent has been destroyed, the QPointer reads null and the widget is left
    // without a parent.
    if (widget->parentWidget() != entry.formerParent)
        widget->setParent(entry.formerParent);
}

void CanvasRightToolRegistry::clear()
{
    // sortedEntries returns a copy, so removing from m_entries inside the loop does not disturb
    // the iteration.
    for (const Entry& e : sortedEntries()) {
        QObject::disconnect(e.destroyedConnection);
        handBack(e);
        m_entries.remove(e.stableId);
    }
}
