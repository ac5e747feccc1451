/*
 * Keeps the widgets other modules contribute to the canvas status bar, and draws that bar. The
 * registry holds entries keyed by stable id, each with an order, a zone and a guarded widget
 * pointer. All three public calls check the calling thread and their arguments first. Register and
 * update then change the table and call relayout, which rebuilds both zone layouts in sorted
 * order; if placing fails, the change is rolled back. The bar builds the left and right zone
 * layouts the registry writes into, shows the coordinate-system label at the far right, and
 * repaints its top divider when the theme changes.
 */
#include "TarsilonCanvasStatusBar.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

using namespace TarsilonUiContribution;

CanvasBottomItemRegistry::CanvasBottomItemRegistry(QWidget* hostWidget, QBoxLayout* left, QBoxLayout* right)
    : host(hostWidget)
    , leftLayout(left)
    , rightLayout(right)
{
}

CanvasBottomItemRegistry::~CanvasBottomItemRegistry()
{
    // Walks a sorted copy, so removing from entries inside the loop is harmless. Each widget's
    // destroyed connection is cut first so removeDestroyed does not run for it; then the widget is
    // taken out of both layouts and left without parent.
    for (const CanvasBottomItemEntry& entry : sortedEntries()) {
        QObject::disconnect(entry.destroyedConnection);
        if (QWidget* widget = entry.widget.data()) {
            takeOutOfLayouts(widget);
            widget->setParent(nullptr);
        }
        entries.remove(entry.stableId);
    }
}

bool CanvasBottomItemRegistry::isReady() const
{
    // All three are needed before any public registry call does work; while this is false, those
    // calls return NotHandled.
    return host && leftLayout && rightLayout;
}

QBoxLayout* CanvasBottomItemRegistry::layoutForZone(int zone) const
{
    // Only the two status zones map to a layout; any other value gives null, which registerItem
    // and updateItem report as InvalidZone.
    if (zone == CanvasStatusLeft)
        return leftLayout;
    if (zone == CanvasStatusRight)
        return rightLayout;
    return nullptr;
}

void CanvasBottomItemRegistry::takeOutOfLayouts(QWidget* widget)
{
    if (leftLayout)
        leftLayout->removeWidget(widget);
    if (rightLayout)
        rightLayout->removeWidget(widget);
}

void CanvasBottomItemRegistry::removeDestroyed(const QString& stableId)
{
    entries.remove(stableId);
}

QList<CanvasBottomItemEntry> CanvasBottomItemRegistry::sortedEntries() const
{
    QList<CanvasBottomItemEntry> list = entries.values();
    // Example: entries (order 10, "b"), (10, "a") and (5, "z") sort to z, a, b; the id breaks
    // ties, so the result does not depend on hash order.
    std::sort(list.begin(), list.end(), [](const CanvasBottomItemEntry& a, const CanvasBottomItemEntry& b) {
        if (a.order != b.order)
            return a.order < b.order;
        return QString::compare(a.stableId, b.stableId, Qt::CaseSensitive) < 0;
    });
    return list;
}

bool CanvasBottomItemRegistry::relayout()
{
    if (!isReady())
        return false;
    const QList<CanvasBottomItemEntry> sorted = sortedEntries();
    // Every placed widget leaves both layouts first, so addWidget, which appends, rebuilds each
    // zone in sorted order and a widget that changed zone is not left in its old one.
    for (const CanvasBottomItemEntry& entry : sorted) {
        if (entry.widget)
            takeOutOfLayouts(entry.widget);
    }
    for (const CanvasBottomItemEntry& entry : sorted) {
        QBoxLayout* layout = layoutForZone(entry.zone);
        // Stops at the first entry whose widget is gone or whose zone has no layout; entries after
        // it stay out of the layouts and the caller rolls back.
        if (!entry.widget || !layout)
            return false;
        layout->addWidget(entry.widget, 0);
        if (layout->indexOf(entry.widget) < 0)
            return false;
    }
    return true;
}

OperationResult CanvasBottomItemRegistry::registerItem(const CanvasBottomItemRegistration& r)
{
    OperationResult result(r.stableId, NotHandled);
    // Checks run in this order: thread, readiness, zone, widget, widget already registered under
    // any id, then id, order and id already taken.
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!isReady())
        return result;
    if (!layoutForZone(r.zone)) {
        result.status = InvalidZone;
        return result;
    }
    QWidget* widget = r.widget;
    if (!widget) {
        result.status = InvalidArgument;
        return result;
    }
    for (const CanvasBottomItemEntry& entry : entries) {
        if (entry.widget == widget) {
            result.status = DuplicateWidget;
            return result;
        }
    }
    QWidget* previousParent = widget->parentWidget();
    const QString id = r.stableId;
    // Connected before the id and order checks, so each rejection below must disconnect again; the
    // host is the context object, so the connection also ends with the bar.
    QMetaObject::Connection connection =
        QObject::connect(widget, &QObject::destroyed, host.data(), [this, id] { removeDestroyed(id); });
    if (!isValidStableId(r.stableId)) {
        QObject::disconnect(connection);
        result.status = InvalidStableId;
        return result;
    }
    if (!isValidOrder(r.order)) {
        QObject::disconnect(connection);
        result.status = InvalidOrder;
        return result;
    }
    if (entries.contains(r.stableId)) {
        QObject::disconnect(connection);
        result.status = DuplicateStableId;
        return result;
    }
    entries.insert(r.stableId, CanvasBottomItemEntry{r.stableId, r.order, widget, int(r.zone), connection});
    result.status = Registered;
    // addWidget reparents the widget into the bar; show() makes it visible even if it was hidden
    // explicitly before registration.
    if (relayout() && layoutForZone(r.zone)->indexOf(widget) >= 0) {
        widget->show();
        return result;
    }
    // Rollback: the entry and its connection go, the widget leaves the layouts and gets back the
    // parent it had before, and the remaining entries are placed again; the caller sees
    // InvalidArgument.
    entries.remove(r.stableId);
    QObject::disconnect(connection);
    takeOutOfLayouts(widget);
    if (widget->parentWidget() != previousParent)
        widget->setParent(previousParent);
    relayout();
    result.status = InvalidArgument;
    return result;
}

OperationResult CanvasBottomItemRegistry::updateItem(const CanvasBottomItemUpdate& u)
{
    OperationResult result(u.stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!isReady())
        return result;
    if (!layoutForZone(u.zone)) {
        result.status = InvalidZone;
        return result;
    }
    // For an unknown id the status says why: an invalid id gives InvalidStableId, else an invalid
    // order gives InvalidOrder, else NotFound.
    auto it = entries.find(u.stableId);
    if (it == entries.end()) {
        result.status = !isValidStableId(u.stableId) ? InvalidStableId : !isValidOrder(u.order) ? InvalidOrder : NotFound;
        return result;
    }
    // An entry whose widget has been destroyed but not yet removed counts as missing.
    if (!it->widget) {
        result.status = NotFound;
        return result;
    }
    // Order and zone are saved so a failed relayout can restore them; the new zone was already
    // checked above, so it has a layout.
    const int oldOrder = it->order;
    const int oldZone = it->zone;
    if (!isValidStableId(u.stableId) || !isValidOrder(u.order)) {
        result.status = !isValidStableId(u.stableId) ? InvalidStableId : InvalidOrder;
        return result;
    }
    it->order = u.order;
    it->zone = u.zone;
    result.status = Updated;
    // On failure the old order and zone are put back and relayout runs again; the caller gets
    // InvalidArgument.
    if (!relayout()) {
        auto again = entries.find(u.stableId);
        if (again != entries.end()) {
            again->order = oldOrder;
            again->zone = oldZone;
        }
        relayout();
        result.status = InvalidArgument;
    }
    return result;
}

OperationResult CanvasBottomItemRegistry::unregisterItem(const QString& stableId)
{
    OperationResult result(stableId, NotHandled);
    if (!onApplicationThread()) {
        result.status = WrongThread;
        return result;
    }
    if (!isReady())
        return result;
    if (!isValidStableId(stableId)) {
        result.status = InvalidStableId;
        return result;
    }
    auto it = entries.find(stableId);
    if (it == entries.end()) {
        result.status = NotFound;
        return result;
    }
    // Copied before erase, which invalidates the iterator. No relayout follows: taking one widget
    // out keeps the others in their sorted order.
    const CanvasBottomItemEntry entry = *it;
    entries.erase(it);
    result.status = Unregistered;
    QObject::disconnect(entry.destroyedConnection);
    if (QWidget* widget = entry.widget.data()) {
        takeOutOfLayouts(widget);
        // Handed back without parent, so from here the caller decides the widget's lifetime.
        widget->setParent(nullptr);
    }
    return result;
}

TarsilonCanvasStatusBar::TarsilonCanvasStatusBar(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(0);
    setMaximumHeight(BarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoFillBackground(false);

    // Row: left zone, a stretch that pushes everything after it to the right edge, right zone,
    // then the coordinate-system label as the last item.
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(8, 0, 8, 0);
    root->setSpacing(8);
    leftLayout = new QHBoxLayout;
    rightLayout = new QHBoxLayout;
    for (QHBoxLayout* area : {leftLayout, rightLayout}) {
        area->setContentsMargins(0, 0, 0, 0);
        area->setSpacing(8);
        area->setAlignment(Qt::AlignVCenter);
    }
    root->addLayout(leftLayout, 0);
    root->addStretch(0);
    root->addLayout(rightLayout, 0);
    coordinateSystemLabel = new QLabel(this);
    coordinateSystemLabel->setObjectName(QStringLiteral("CoordinateSystemLabel"));
    root->addWidget(coordinateSystemLabel, 0, Qt::AlignVCenter);
    updateCoordinateSystemText();

    // The registry gets raw pointers to the zone layouts, which live in this bar's own layout
    // tree.
    itemRegistry = std::make_unique<CanvasBottomItemRegistry>(this, leftLayout, rightLayout);
    // Repaints so the top divider picks up the new theme colour; qOverload<> selects the
    // no-argument update().
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

TarsilonCanvasStatusBar::~TarsilonCanvasStatusBar()
{
    // Contributed widgets must leave before Qt deletes the bar's children.
    itemRegistry.reset();
}

void TarsilonCanvasStatusBar::setCoordinateSystem(const QString& name)
{
    coordinateSystem = name.trimmed();
    updateCoordinateSystemText();
}

QString TarsilonCanvasStatusBar::coordinateSystemText() const
{
    return coordinateSystemLabel->text();
}

void TarsilonCanvasStatusBar::updateCoordinateSystemText()
{
    // Both strings go through translate under the MainChrome context, so changeEvent calls this
    // again on a language change.
    coordinateSystemLabel->setText(
        coordinateSystem.isEmpty()
            ? QCoreApplication::translate("MainChrome", "Coordinate System: Not Loaded")
            : QCoreApplication::translate("MainChrome", "Coordinate System: %1").arg(coordinateSystem));
}

void TarsilonCanvasStatusBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        updateCoordinateSystemText();
    QWidget::changeEvent(event);
}

QSize TarsilonCanvasStatusBar::sizeHint() const
{
    // Width 0 leaves the width to the page layout; the height is the fixed bar height.
    return QSize(0, BarHeight);
}

void TarsilonCanvasStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF r = rect();
    // Only the top edge is drawn, from the left corner to the right corner; the background is not
    // filled because autoFillBackground is off.
    UxFluentDraw::drawPhysicalLine(&painter, r.topLeft(), QPointF(r.x() + r.width(), r.y()),
                                   UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::DividerStrokeColor), 1.0,
                                   this);
}

#include "moc_TarsilonCanvasStatusBar.cpp"
