/*
 * A one-pixel divider in the theme's divider colour, drawn through the middle of the widget with
 * the margin trimmed from both ends. It lets mouse events pass through. Whether the line runs
 * vertically or horizontally is decided in paintEvent by the widget's current shape, not by the
 * stored orientation. The orientation only sets the size policy and size hint.
 */
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxSeparator.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>

UxSeparator::UxSeparator(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setOrientation(orientation);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void UxSeparator::setOrientation(Qt::Orientation orientation)
{
    m_orientation = orientation;
    // With Qt::Horizontal the width is fixed and the hint is 1x24, so the widget is taller than
    // wide and paintEvent draws a vertical line. Qt::Vertical gives the transposed result.
    if (orientation == Qt::Horizontal)
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    else
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
    update();
}

Qt::Orientation UxSeparator::getOrientation() const
{
    return m_orientation;
}

void UxSeparator::setMargin(int margin)
{
    // Negative margins are clamped to 0.
    m_margin = qMax(0, margin);
    update();
}

int UxSeparator::getMargin() const
{
    return m_margin;
}

QSize UxSeparator::sizeHint() const
{
    return m_orientation == Qt::Horizontal ? QSize(1, 24) : QSize(24, 1);
}

void UxSeparator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::DividerStrokeColor);
    // A square widget counts as vertical.
    if (height() >= width()) {
        const qreal x = width() / 2.0 - 0.5;
        // The line is skipped when the two margins use up the whole length; for example, height 10
        // with margin 5 draws nothing.
        if (height() > 2 * m_margin)
            UxFluentDraw::drawPhysicalLine(&p, QPointF(x, m_margin), QPointF(x, height() - m_margin), c, 1.0, this);
    } else {
        const qreal y = height() / 2.0 - 0.5;
        if (width() > 2 * m_margin)
            UxFluentDraw::drawPhysicalLine(&p, QPointF(m_margin, y), QPointF(width() - m_margin, y), c, 1.0, this);
    }
}

#include "UxWidgets/moc_UxSeparator.cpp"
