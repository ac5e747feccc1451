/*
 * Builds the left and right title-bar areas that hold menus and contributed widgets. Both share
 * one frame: a fixed-height root row with a boundary line, and a container whose row holds the
 * items. The left area keeps a menu bar and any added widgets sorted by order, then by insertion,
 * each preceded by a separator slot where needed. The right area keeps registered widgets keyed by
 * prefixed stable id and sorted by order, then key. It puts a 16-pixel gap between visible
 * widgets, hides itself when none is visible, and watches each widget's show and hide to lay out
 * again.
 */
#include "TarsilonTitleBarAreas.h"

#include <UxWidgets/UxMenuBar.h>
#include <UxWidgets/UxSeparator.h>

#include <QEvent>
#include <QHBoxLayout>

#include <algorithm>

using namespace TarsilonUiContribution;

namespace {

constexpr int AreaHeight = 48;
constexpr int SlotWidth = 16;

void clearLayout(QHBoxLayout* layout)
{
    // Only the layout items are deleted; the widgets they held stay alive and keep their parent.
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
}

UxSeparator* boundarySeparator(QWidget* parent, const QString& name)
{
    // Fixed at 1 pixel wide, with a margin of 8.
    auto* line = new UxSeparator(Qt::Horizontal, parent);
    line->setObjectName(name);
    line->setMargin(8);
    line->setFixedWidth(1);
    return line;
}

// Starts hidden; relayout shows it only where it is placed between items.
QWidget* fixedGap(QWidget* parent, const QString& name)
{
    auto* gap = new QWidget(parent);
    gap->setObjectName(name);
    gap->setFixedWidth(SlotWidth);
    gap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    gap->hide();
    return gap;
}

// The frame both areas share: the area's root row, its container for the items and the container's row.
void buildAreaFrame(QWidget* area, const QString& name, QHBoxLayout** rootLayout, QWidget** container,
                    QHBoxLayout** containerLayout)
{
    area->setObjectName(name);
    area->setFixedHeight(AreaHeight);
    *rootLayout = new QHBoxLayout(area);
    (*rootLayout)->setContentsMargins(0, 0, 0, 0);
    (*rootLayout)->setSpacing(0);
    *container = new QWidget(area);
    (*container)->setObjectName(name + QStringLiteral("Container"));
    *containerLayout = new QHBoxLayout(*container);
    (*containerLayout)->setContentsMargins(0, 0, 0, 0);
    (*containerLayout)->setSpacing(0);
}

// Whether the widget shows whenever the container does: only an explicit hide() counts, not the show
// Qt still owes a widget that was just placed into a visible window.
bool shownWithContainer(const QWidget* widget)
{
    // isHidden with the explicit show/hide flag set means hide() was called; a widget that was
    // never shown or hidden explicitly counts as shown.
    return !(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

} // namespace

// --------------------------------------------------------------------------------------------------------------
// Left area

TarsilonTitleBarLeftArea::TarsilonTitleBarLeftArea(QWidget* parent)
    : QWidget(parent)
{
    buildAreaFrame(this, QStringLiteral("TarsilonTitleBarLeftArea"), &rootLayout, &container, &containerLayout);

    // Root row: 8 pixels, the boundary line, 7 pixels, then the item container.
    rootLayout->addSpacing(8);
    rootLayout->addWidget(boundarySeparator(this, QStringLiteral("TarsilonTitleBarBoundarySeparator")));
    rootLayout->addSpacing(7);
    rootLayout->addWidget(container);

    bar = new UxMenuBar(container);
    bar->setHorizontalMargin(0);
    // The menu bar is the first item, placed at MenuBarOrder without a leading separator.
    addWidget(bar, MenuBarOrder, false);
}

TarsilonTitleBarLeftArea::~TarsilonTitleBarLeftArea()
{
    // Only the item records are deleted; widgets and separator slots are children of the container
    // and go with it. The destroyed connections are cut first, so child deletion during teardown
    // does not call removeDestroyed.
    for (TitleBarLeftItem* item : qAsConst(items)) {
        QObject::disconnect(item->destroyedConnection);
        delete item;
    }
    items.clear();
}

QWidget* TarsilonTitleBarLeftArea::createSeparatorSlot(UxSeparator** separator)
{
    // The slot is 8 pixels of space, a 1-pixel line holder and 7 more pixels, which adds up to
    // SlotWidth, 16.
    QWidget* slot = fixedGap(container, QStringLiteral("TarsilonTitleBarLeadingGap"));
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    auto* lineSlot = new QWidget(slot);
    lineSlot->setObjectName(QStringLiteral("TarsilonTitleBarSeparatorSlot"));
    lineSlot->setFixedWidth(1);
    lineSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    lineSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* lineLayout = new QHBoxLayout(lineSlot);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(0);
    *separator = boundarySeparator(lineSlot, QStringLiteral("TarsilonTitleBarLeadingSeparator"));
    lineLayout->addWidget(*separator);
    slotLayout->addSpacing(8);
    slotLayout->addWidget(lineSlot);
    slotLayout->addSpacing(7);
    return slot;
}

void TarsilonTitleBarLeftArea::addWidget(QWidget* widget, int order, bool separator)
{
    if (!widget)
        return;
    // Adding a widget that is already present only changes its order and separator flag.
    for (TitleBarLeftItem* item : qAsConst(items)) {
        if (item->widget == widget) {
            item->order = order;
            item->separatorVisible = separator;
            item->separator->setVisible(separator);
            relayout();
            return;
        }
    }
    // The widget moves into the container; sequence records insertion, so widgets with equal
    // orders keep the order in which they were added.
    widget->setParent(container);
    auto* item = new TitleBarLeftItem;
    item->widget = widget;
    item->order = order;
    item->separatorVisible = separator;
    item->sequence = nextSequence++;
    item->separatorSlot = createSeparatorSlot(&item->separator);
    item->separator->setVisible(separator);
    items.append(item);
    item->destroyedConnection = connect(widget, &QObject::destroyed, this,
                                        [this](QObject* object) { removeDestroyed(object); });
    relayout();
}

void TarsilonTitleBarLeftArea::relayout()
{
    // Every slot is hidden first, so a slot not placed below stays hidden after the layout is
    // cleared.
    for (TitleBarLeftItem* item : qAsConst(items))
        item->separatorSlot->hide();
    // Sorts the item list itself. Example: A (order 5), B (order 1) and C (order 5), added in that
    // order, sort to B, A, C.
    std::stable_sort(items.begin(), items.end(), [](const TitleBarLeftItem* a, const TitleBarLeftItem* b) {
        if (a->order != b->order)
            return a->order < b->order;
        return a->sequence < b->sequence;
    });
    clearLayout(containerLayout);
    for (int i = 0; i < items.size(); ++i) {
        TitleBarLeftItem* item = items.at(i);
        // Each item after the first gets its slot; the first item gets one only when its separator
        // flag is set.
        if (i > 0 || item->separatorVisible) {
            item->separatorSlot->show();
            containerLayout->addWidget(item->separatorSlot);
        }
        containerLayout->addWidget(item->widget);
    }
}

void TarsilonTitleBarLeftArea::removeDestroyed(QObject* object)
{
    for (int i = 0; i < items.size(); ++i) {
        TitleBarLeftItem* item = items.at(i);
        // Matched by address, as the object is already being destroyed.
        if (item->widget != object)
            continue;
        containerLayout->removeWidget(item->separatorSlot);
        // The slot is a child of the container and is deleted with the record; the remaining items
        // are then laid out again.
        delete item->separatorSlot;
        items.removeAt(i);
        delete item;
        relayout();
        return;
    }
}

// --------------------------------------------------------------------------------------------------------------
// Right area

TarsilonTitleBarRightArea::TarsilonTitleBarRightArea(const QList<QWidget*>& reserved, QWidget* parent)
    : QWidget(parent)
{
    buildAreaFrame(this, QStringLiteral("TarsilonTitleBarRightArea"), &rootLayout, &container, &containerLayout);
    // The area starts hidden; relayout shows it once a registered widget is visible.
    hide();

    // Mirror of the left area: the container first, then 8 pixels, the boundary line and 7 pixels.
    rootLayout->addWidget(container);
    rootLayout->addSpacing(8);
    rootLayout->addWidget(boundarySeparator(this, QStringLiteral("TarsilonTitleBarRightBoundarySeparator")));
    rootLayout->addSpacing(7);

    // Null and repeated reserved widgets are dropped; the rest are refused by registerItem.
    for (QWidget* widget : reserved) {
        if (widget && !reservedWidgets.contains(widget))
            reservedWidgets.append(widget);
    }
}

TarsilonTitleBarRightArea::~TarsilonTitleBarRightArea()
{
    // Walks a sorted copy, so removing from entries inside the loop is harmless. Each widget loses
    // the event filter and its parent and is handed back; each gap is deleted.
    for (const TitleBarRightEntry& entry : sortedEntries()) {
        QObject::disconnect(entry.destroyedConnection);
        deleteGap(entry.leadingGap);
        if (QWidget* widget = entry.widget.data()) {
            containerLayout->removeWidget(widget);
            widget->removeEventFilter(this);
            widget->setParent(nullptr);
        }
        entries.remove(entry.key);
    }
}

bool TarsilonTitleBarRightArea::isValidStableId(const QString& stableId)
{
    return TarsilonUiContribution::isValidStableId(stableId);
}

bool TarsilonTitleBarRightArea::isReserved(QWidget* widget) const
{
    for (const QPointer<QWidget>& reserved : reservedWidgets) {
        // Reserved widgets that have been destroyed are skipped.
        if (reserved && reserved == widget)
            return true;
    }
    return false;
}

QList<TitleBarRightEntry> TarsilonTitleBarRightArea::sortedEntries() const
{
    QList<TitleBarRightEntry> list = entries.values();
    // All keys share the same prefix, so ties on order fall back to stable-id order.
    std::sort(list.begin(), list.end(), [](const TitleBarRightEntry& a, const TitleBarRightEntry& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return QString::compare(a.key, b.key, Qt::CaseSensitive) < 0;
    });
    return list;
}

void TarsilonTitleBarRightArea::deleteGap(QWidget* gap)
{
    if (!gap)
        return;
    containerLayout->removeWidget(gap);
    delete gap;
}

bool TarsilonTitleBarRightArea::relayout()
{
    if (!container || !containerLayout)
        return false;
    const QList<TitleBarRightEntry> sorted = sortedEntries();
    // Gaps are hidden first, so one that is not placed again stays hidden.
    for (const TitleBarRightEntry& entry : sorted) {
        if (entry.leadingGap)
            entry.leadingGap->hide();
    }
    clearLayout(containerLayout);
    int visible = 0;
    for (const TitleBarRightEntry& entry : sorted) {
        // Stops at an entry whose widget or gap is gone; the caller then rolls back.
        if (!entry.widget || !entry.leadingGap)
            return false;
        containerLayout->addWidget(entry.widget);
        const int index = containerLayout->indexOf(entry.widget);
        if (index < 0)
            return false;
        // Hidden widgets stay in the layout but get no gap. Example: A shown, B hidden, C shown
        // gives A, B, gap, C; the gap is inserted at C's index, so it sits just before C.
        if (shownWithContainer(entry.widget)) {
            if (visible > 0) {
                entry.leadingGap->show();
                containerLayout->insertWidget(index, entry.leadingGap);
            }
            ++visible;
        }
    }
    // The whole area shows only while at least one entry is visible.
    setVisible(visible > 0);
    updateGeometry();
    return true;
}

OperationResult TarsilonTitleBarRightArea::registerItem(const TitleBarRightItemRegistration& r)
{
    OperationResult result(r.stableId, NotHandled);
    // Thread, id, order and widget are checked in this order, and the first failure is returned.
    if (!onApplicationThread())
        result.status = WrongThread;
    else if (!isValidStableId(r.stableId))
        result.status = InvalidStableId;
    else if (!isValidOrder(r.order))
        result.status = InvalidOrder;
    else if (!r.widget)
        result.status = InvalidArgument;
    if (result.status != NotHandled)
        return result;

    QWidget* widget = r.widget;
    // Entries are keyed by the prefixed id; update and unregister build the same key.
    const QString key = TitleBarRightKeyPrefix + r.stableId;
    if (entries.contains(key)) {
        result.status = DuplicateStableId;
        return result;
    }
    // A widget already registered under another id is refused.
    for (const TitleBarRightEntry& entry : qAsConst(entries)) {
        if (entry.widget && entry.widget == widget) {
            result.status = DuplicateWidget;
            return result;
        }
    }
    // Reserved widgets, the area itself and any widget inside the area are refused.
    if (isReserved(widget) || widget == this || isAncestorOf(widget)) {
        result.status = InvalidArgument;
        return result;
    }

    QWidget* gap = fixedGap(container, QStringLiteral("TarsilonRightTitleBarLeadingGap"));
    QMetaObject::Connection connection =
        connect(widget, &QObject::destroyed, this, [this, key] { removeDestroyed(key); });
    QWidget* previousParent = widget->parentWidget();
    entries.insert(key, TitleBarRightEntry{key, r.order, r.stableId, widget, gap, connection});
    result.status = Registered;
    // The filter makes any show or hide of the widget trigger relayout.
    widget->installEventFilter(this);

    if (relayout() && containerLayout->indexOf(widget) >= 0)
        return result;
    // Rollback: the entry, its connection and the filter go, the widget gets its earlier parent
    // back, its gap is deleted and the rest are laid out again; the caller sees InvalidArgument.
    entries.remove(key);
    QObject::disconnect(connection);
    widget->removeEventFilter(this);
    containerLayout->removeWidget(widget);
    if (widget->parentWidget() != previousParent)
        widget->setParent(previousParent);
    deleteGap(gap);
    relayout();
    result.status = InvalidArgument;
    return result;
}

OperationResult TarsilonTitleBarRightArea::updateItem(const TitleBarRightItemUpdate& u)
{
    OperationResult result(u.stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!isValidStableId(u.stableId)) {
        result.status = InvalidStableId;
        return result;
    }
    if (!isValidOrder(u.order)) {
        result.status = InvalidOrder;
        return result;
    }
    const QString key = TitleBarRightKeyPrefix + u.stableId;
    auto it = entries.find(key);
    // An entry whose widget is already destroyed counts as missing. Only the order can change
    // here.
    if (it == entries.end() || !it->widget) {
        result.status = NotFound;
        return result;
    }
    const int oldOrder = it->order;
    it->order = u.order;
    result.status = Updated;
    // On failure the old order is restored, relayout runs again and the caller gets
    // InvalidArgument.
    if (!relayout()) {
        auto again = entries.find(key);
        if (again != entries.end())
            again->order = oldOrder;
        relayout();
        result.status = InvalidArgument;
    }
    return result;
}

OperationResult TarsilonTitleBarRightArea::unregisterItem(const QString& stableId)
{
    OperationResult result(stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!isValidStableId(stableId)) {
        result.status = InvalidStableId;
        return result;
    }
    const QString key = TitleBarRightKeyPrefix + stableId;
    auto it = entries.find(key);
    if (it == entries.end()) {
        result.status = NotFound;
        return result;
    }
    const TitleBarRightEntry entry = *it;
    entries.erase(it);
    result.status = Unregistered;
    // The layout is rebuilt without the entry before anything is torn down; if that fails, the
    // entry is put back and stays registered.
    if (!relayout()) {
        entries.insert(key, entry);
        relayout();
        result.status = InvalidArgument;
        return result;
    }
    QObject::disconnect(entry.destroyedConnection);
    deleteGap(entry.leadingGap);
    if (QWidget* widget = entry.widget.data()) {
        containerLayout->removeWidget(widget);
        widget->removeEventFilter(this);
        // The widget is handed back without parent.
        widget->setParent(nullptr);
    }
    return result;
}

bool TarsilonTitleBarRightArea::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends these when a widget is shown or hidden relative to its parent; only registered
    // widgets cause a relayout.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        for (const TitleBarRightEntry& entry : qAsConst(entries)) {
            if (entry.widget == watched) {
                relayout();
                break;
            }
        }
    }
    // The event is passed on, never consumed.
    return QWidget::eventFilter(watched, event);
}

void TarsilonTitleBarRightArea::removeDestroyed(const QString& key)
{
    auto it = entries.find(key);
    if (it == entries.end())
        return;
    // The gap pointer is kept before erase, and the entry leaves before relayout so the dying
    // widget is not placed again.
    QPointer<QWidget> gap = it->leadingGap;
    entries.erase(it);
    deleteGap(gap);
    relayout();
}

#include "moc_TarsilonTitleBarAreas.cpp"
