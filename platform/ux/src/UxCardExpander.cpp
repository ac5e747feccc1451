/*
 * A collapsible card. A fixed-height header row holds an icon, a title and a chevron, and a body
 * holding added widgets stays hidden until expanded. The header widget passes mouse events
 * through, so a left-button release anywhere in the header reaches this widget's
 * mouseReleaseEvent, which toggles setBodyExpand. setBodyExpand shows or hides the body, redraws
 * the chevron through applyTitleStyle and emits bodyExpandChanged only on a real change.
 * paintEvent draws the card frame, a hover fill over the header and, when expanded, a divider
 * under it.
 */
#include <UxWidgets/UxCardExpander.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The same height sizes the header widget and headerRect, so the clickable area and the hover fill
// match the header exactly.
constexpr int kHeaderHeight = 56;

QPixmap tinted(const QIcon& icon, const QColor& colour)
{
    QPixmap pm = icon.pixmap(QSize(16, 16));
    if (!pm.isNull()) {
        QPainter tint(&pm);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), colour);
    }
    return pm;
}
// A 12 px chevron pointing down (collapsed) or up (expanded).
QPixmap chevron(bool up, const QColor& colour, qreal dpr)
{
    // Built at the device pixel ratio so the 1.4 px stroke stays sharp on high-DPI screens, while
    // drawing uses logical 16×16 coordinates.
    QPixmap pm(QSize(16, 16) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // Pointing down, the points (3, 6), (8, 10), (13, 6) put the apex below the ends; pointing up
    // swaps 6 and 10.
    const qreal y0 = up ? 10.0 : 6.0;
    const qreal y1 = up ? 6.0 : 10.0;
    p.drawPolyline(QVector<QPointF>{{3.0, y0}, {8.0, y1}, {13.0, y0}});
    return pm;
}
} // namespace

UxCardExpander::UxCardExpander(const QIcon& icon, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_header = new QWidget(this);
    m_header->setFixedHeight(kHeaderHeight);
    m_header->setCursor(Qt::PointingHandCursor);
    // Mouse events pass through the header to this widget, where headerRect decides whether a
    // release toggles the body.
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(8);
    m_iconLabel = new QLabel(m_header);
    m_iconLabel->setFixedSize(16, 16);
    m_titleLabel = new UxLabel(title, m_header);
    m_titleLabel->setTextStyle(3);
    m_chevron = new QLabel(m_header);
    m_chevron->setFixedSize(16, 16);
    header->addWidget(m_iconLabel);
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_chevron);
    layout->addWidget(m_header);
    m_body = new QWidget(this);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(16, 12, 16, 16);
    m_bodyLayout->setSpacing(12);
    m_body->setVisible(false);
    layout->addWidget(m_body);
    // Hover attribute so entering and leaving trigger repaints, which the header hover fill needs.
    setAttribute(Qt::WA_Hover);
    applyTitleStyle();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        applyTitleStyle();
        update();
    });
}

UxCardExpander::~UxCardExpander() = default;

void UxCardExpander::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

QString UxCardExpander::getTitle() const
{
    return m_titleLabel->text();
}

void UxCardExpander::setIcon(const QIcon& icon)
{
    m_icon = icon;
    applyTitleStyle();
}

void UxCardExpander::setAllTitleDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    applyTitleStyle();
}

bool UxCardExpander::getAllTitleDimmed() const
{
    return m_dimmed;
}

void UxCardExpander::addBodyWidget(QWidget* widget)
{
    if (!widget)
        return;
    m_bodyLayout->addWidget(widget);
    // Kept as QPointers so getBodyWidgets skips widgets that have since been deleted.
    m_bodyWidgets.append(widget);
}

QList<QWidget*> UxCardExpander::getBodyWidgets() const
{
    QList<QWidget*> widgets;
    for (const QPointer<QWidget>& w : m_bodyWidgets)
        if (w)
            widgets.append(w.data());
    return widgets;
}

void UxCardExpander::setBodyExpand(bool expanded)
{
    // Returning early on an unchanged value keeps bodyExpandChanged from firing without a change.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_body->setVisible(expanded);
    // Redraws the chevron for the new direction.
    applyTitleStyle();
    updateGeometry();
    update();
    emit bodyExpandChanged(expanded);
}

bool UxCardExpander::isBodyExpanded() const
{
    return m_expanded;
}

QRect UxCardExpander::headerRect() const
{
    return QRect(0, 0, width(), kHeaderHeight);
}

void UxCardExpander::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the header toggles; where the press happened is not
    // checked.
    if (event->button() == Qt::LeftButton && headerRect().contains(event->pos())) {
        setBodyExpand(!m_expanded);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void UxCardExpander::applyTitleStyle()
{
    const UxTheme* t = UxTheme::getInstance();
    const QColor secondary = t->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    const QColor primary = t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    const QColor colour = m_dimmed ? secondary : primary;
    // An invalid colour is passed when not dimmed.
    m_titleLabel->setTextColor(m_dimmed ? colour : QColor());
    m_iconLabel->setPixmap(tinted(m_icon, colour));
    m_iconLabel->setVisible(!m_icon.isNull());
    // The chevron always uses the primary text colour, even when the card is dimmed.
    m_chevron->setPixmap(chevron(m_expanded, primary, devicePixelRatioF()));
}

void UxCardExpander::paintEvent(QPaintEvent*)
{
    const UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor));
    p.setBrush(t->getCurrentModeSystemColor(UxTheme::CardBackGroundRestColor));
    p.drawRoundedRect(frame, 8, 8);
    // underMouse alone covers the whole card, so the cursor is also tested against the header
    // rect.
    if (underMouse() && headerRect().contains(mapFromGlobal(QCursor::pos()))) {
        p.setPen(Qt::NoPen);
        p.setBrush(t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor));
        // When expanded the bottom is not inset, so the fill reaches the divider. The radius of 7
        // sits inside the frame's 8.
        p.drawRoundedRect(QRectF(headerRect()).adjusted(1, 1, -1, m_expanded ? 0 : -1), 7, 7);
    }
    if (m_expanded) {
        p.setPen(t->getCurrentModeSystemColor(UxTheme::DividerStrokeColor));
        // Drawn at y = 56.5 so the 1 px divider lands on a single pixel row.
        p.drawLine(QPointF(1, kHeaderHeight + 0.5), QPointF(width() - 1, kHeaderHeight + 0.5));
    }
}

#include "UxWidgets/moc_UxCardExpander.cpp"
