/*
 * Table view with a flat, themed look: no grid or frame, fixed row and header heights, per-pixel
 * scrolling, hover-driven repainting, and a header whose sort arrows point the way the rows run. A
 * private delegate paints each cell against the theme. applyTheme rebuilds the palette and style
 * sheets at construction and on every theme change. Columns can be made unsortable: an event
 * filter on the header viewport swallows clicks on them but leaves their edges free for resizing.
 */
#include <UxWidgets/UxTableView.h>

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxTheme.h>

#include "UxScrollBarStyle.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionHeader>

namespace {
// The table's own cell painting: theme background, the elide mode of ElideModeRole, and empty cells for
// CellKindRole 2.
class UxTableItemDelegate : public UxDelegateBase
{
public:
    using UxDelegateBase::UxDelegateBase;

    // Paints the theme background first, then hands the text to QStyledItemDelegate with
    // selection, hover and focus cleared and no background brush. The base paint therefore draws
    // no second highlight over that background, and the text keeps the theme colour in every
    // state.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!painter)
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        UxDelegateHelper::drawItemBackground(painter, opt);
        if (index.data(UxTableView::CellKindRole).toInt() == 2)
            return;
        // A value of 1 elides on the right and 2 in the middle; any other value keeps the elide
        // mode the option already has.
        const int elide = index.data(UxTableView::ElideModeRole).toInt();
        if (elide == 2)
            opt.textElideMode = Qt::ElideMiddle;
        else if (elide == 1)
            opt.textElideMode = Qt::ElideRight;
        opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
        opt.backgroundBrush = Qt::NoBrush;
        const UxTheme* theme = UxTheme::getInstance();
        const QColor text = theme->getCurrentModeSystemColor(
            (opt.state & QStyle::State_Enabled) ? UxTheme::TextNormalRestColor : UxTheme::TextNormalDisabledColor);
        opt.palette.setColor(QPalette::Text, text);
        opt.palette.setColor(QPalette::HighlightedText, text);
        // The 8 px inset on each side matches the header sections' padding in applyTheme, so cell
        // text lines up under the header text.
        opt.rect.adjust(8, 0, -8, 0);
        QStyledItemDelegate::paint(painter, opt, index);
    }
};
// Qt's styles draw the arrow of a descending sort pointing up. The table's arrow points the way the list
// runs: down for descending (newest, largest or Z first), up for ascending.
class UxHeaderArrowStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorHeaderArrow) {
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
                QStyleOptionHeader flipped = *header;
                if (header->sortIndicator == QStyleOptionHeader::SortUp)
                    flipped.sortIndicator = QStyleOptionHeader::SortDown;
                else if (header->sortIndicator == QStyleOptionHeader::SortDown)
                    flipped.sortIndicator = QStyleOptionHeader::SortUp;
                QProxyStyle::drawPrimitive(element, &flipped, painter, widget);
                return;
            }
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};
} // namespace

UxTableView::UxTableView(QWidget* parent)
    : QTableView(parent)
{
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    // Mouse tracking and WA_Hover on both the view and its viewport make pointer moves arrive as
    // hover events, which viewportEvent turns into repaints.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAttribute(Qt::WA_Hover);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_defaultDelegate = new UxTableItemDelegate(this);
    setItemDelegate(m_defaultDelegate);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    horizontalHeader()->setFixedHeight(m_headerHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->viewport()->installEventFilter(this);
    auto* arrowStyle = new UxHeaderArrowStyle;
    arrowStyle->setParent(this);   // outlives the header, made before it
    horizontalHeader()->setStyle(arrowStyle);
    applyTheme();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxTableView::applyTheme);
}

UxTableView::~UxTableView() = default;

void UxTableView::applyTheme()
{
    const UxTheme* theme = UxTheme::getInstance();
    const bool dark = theme->isDarkMode();
    const QColor text = theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    const QColor secondary = theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    QPalette pal = palette();
    // Subtle mode makes base and window transparent and, further down, turns off viewport
    // auto-fill, so whatever lies behind the table shows through.
    pal.setColor(QPalette::Base, m_subtle ? QColor(Qt::transparent) : (dark ? QColor(39, 39, 39) : QColor(251, 251, 251)));
    pal.setColor(QPalette::Window, m_subtle ? QColor(Qt::transparent) : pal.color(QPalette::Base));
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, secondary);
    pal.setColor(QPalette::Button, dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 8));
    // The row highlight is the accent at 20% opacity: an opaque accent ends up with alpha 0.2.
    pal.setColor(QPalette::Highlight, UxTheme::adjustTransparency(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor), 20));
    pal.setColor(QPalette::HighlightedText, text);
    setPalette(pal);
    viewport()->setAutoFillBackground(!m_subtle);
    const QString scrollBars = uxScrollBarStyleSheet(m_subtle);
    verticalScrollBar()->setStyleSheet(scrollBars);
    horizontalScrollBar()->setStyleSheet(scrollBars);
    horizontalHeader()->setPalette(pal);
    // Colours go into the style sheet as #AARRGGBB so their alpha survives. The section background
    // reuses the palette's Button colour set above.
    horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView { background: transparent; border: none; }"
        "QHeaderView::section { background: %1; color: %2; border: none; border-bottom: 1px solid %3; padding-left: 8px; padding-right: 8px; }")
        .arg(pal.color(QPalette::Button).name(QColor::HexArgb), secondary.name(QColor::HexArgb),
             (dark ? QColor(255, 255, 255, 24) : QColor(0, 0, 0, 24)).name(QColor::HexArgb)));
    viewport()->update();
}

void UxTableView::setSubtle(bool subtle)
{
    m_subtle = subtle;
    applyTheme();
}

bool UxTableView::getSubtle() const { return m_subtle; }

void UxTableView::setDefaultRowHeight(int height)
{
    // Heights below 16 are raised to 16, so setDefaultRowHeight(10) gives 16-pixel rows. The
    // minimum section size is lowered when needed so the header accepts the new default; it is
    // never raised.
    m_rowHeight = qMax(16, height);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    verticalHeader()->setMinimumSectionSize(qMin(m_rowHeight, verticalHeader()->minimumSectionSize()));
}

int UxTableView::getDefaultRowHeight() const { return m_rowHeight; }

void UxTableView::setHeaderHeight(int height)
{
    // Clamped the same way, so 12 becomes 16, and the header is fixed to exactly this height.
    m_headerHeight = qMax(16, height);
    horizontalHeader()->setFixedHeight(m_headerHeight);
}

int UxTableView::getHeaderHeight() const { return m_headerHeight; }

void UxTableView::setColumnSortingEnabled(int column, bool enabled)
{
    // Enabling removes the column from the set. Disabling ignores negative columns, so
    // isColumnSortingEnabled stays true for them.
    if (enabled)
        m_unsortableColumns.remove(column);
    else if (column >= 0)
        m_unsortableColumns.insert(column);
}

bool UxTableView::isColumnSortingEnabled(int column) const { return !m_unsortableColumns.contains(column); }

bool UxTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == horizontalHeader()->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int section = horizontalHeader()->logicalIndexAt(mouse->pos());
        // Near a section edge the press resizes: let it through.
        const int edge = horizontalHeader()->sectionViewportPosition(section) + horizontalHeader()->sectionSize(section);
        // The event is swallowed only on an unsortable section and only more than 4 px from both
        // its left and right edges. Example: a section starting at 100 and 80 wide ends at 180, so
        // a press at x = 140 is dropped while one at x = 178 passes through to start a resize.
        if (section >= 0 && m_unsortableColumns.contains(section) && qAbs(mouse->pos().x() - edge) > 4
            && qAbs(mouse->pos().x() - horizontalHeader()->sectionViewportPosition(section)) > 4)
            return true;
    }
    return QTableView::eventFilter(watched, event);
}

bool UxTableView::viewportEvent(QEvent* event)
{
    // Repainting on each hover move and on leave keeps hover-dependent cell painting in step with
    // the pointer.
    if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverLeave)
        viewport()->update();
    return QTableView::viewportEvent(event);
}

void UxTableView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
}

#include "UxWidgets/moc_UxTableView.cpp"
