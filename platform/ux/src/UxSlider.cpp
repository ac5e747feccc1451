/*
 * A QSlider with its own drawing and mouse handling: a groove inset by half a thumb at each end,
 * an accent fill up to the thumb, and a round thumb. Pixel positions and values convert through
 * grooveStart, grooveSpan and QStyle's slider helpers. These honour inverted appearance and the
 * default of vertical sliders having their minimum at the bottom. A press on the thumb starts a
 * drag that keeps the grab offset; a groove press either jumps and drags or steps a page. An
 * optional tool tip shows the formatted value while dragging or hovering the thumb, and wheel
 * changes can be switched off.
 */
#include <UxWidgets/UxSlider.h>

#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxTheme.h>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

namespace {
constexpr int kThumb = 20;      // thumb diameter
constexpr int kGroove = 4;      // groove thickness
constexpr int kLength = 160;    // preferred length
}

UxSlider::UxSlider(QWidget* parent)
    : UxSlider(Qt::Horizontal, parent)
{
}

UxSlider::UxSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    // sliderMoved comes from position changes while the slider is down, so the value tip only
    // updates during a drag.
    connect(this, &QAbstractSlider::sliderMoved, this, [this] {
        if (isSliderDown())
            showValueToolTip();
    });
}

UxSlider::~UxSlider() = default;

void UxSlider::setWheelValueChangeEnabled(bool enabled)
{
    m_wheelEnabled = enabled;
}

bool UxSlider::getWheelValueChangeEnabled() const
{
    return m_wheelEnabled;
}

void UxSlider::setValueToolTipEnabled(bool enabled)
{
    m_valueToolTip = enabled;
    if (!enabled)
        QToolTip::hideText();
}

bool UxSlider::getValueToolTipEnabled() const
{
    return m_valueToolTip;
}

void UxSlider::setToolTipTextFormatter(std::function<QString(int)> formatter)
{
    m_formatter = std::move(formatter);
}

QString UxSlider::getValueToolTipText(int value) const
{
    // Without a formatter the value is shown as a plain decimal number.
    return m_formatter ? m_formatter(value) : QString::number(value);
}

void UxSlider::setGrooveClickBehavior(int behavior)
{
    // Any value other than GrooveClickJumpToPosition falls back to page stepping.
    m_grooveClick = behavior == GrooveClickJumpToPosition ? GrooveClickJumpToPosition : GrooveClickPageStep;
}

int UxSlider::getGrooveClickBehavior() const
{
    return m_grooveClick;
}

int UxSlider::grooveStart() const
{
    // Half a thumb, so the thumb's centre can reach both ends of the widget.
    return kThumb / 2;
}

int UxSlider::grooveSpan() const
{
    const int length = orientation() == Qt::Horizontal ? width() : height();
    // The thumb travels over the length minus one thumb. For example, a width of 200 gives a span
    // of 180, so the thumb's left edge ranges over 0..180. Never negative for tiny widgets.
    return qMax(0, length - kThumb);
}

int UxSlider::pixelOf(const QPoint& pos) const
{
    // Measured from the groove start along the slider's axis; it can be negative or beyond the
    // span.
    return (orientation() == Qt::Horizontal ? pos.x() : pos.y()) - grooveStart();
}

int UxSlider::valueAtPosition(const QPoint& pos) const
{
    // Vertical sliders have their minimum at the bottom unless inverted, as in QSlider.
    const bool upsideDown = orientation() == Qt::Horizontal ? invertedAppearance() : !invertedAppearance();
    const int span = grooveSpan();
    // Clamped so presses beyond the ends map to the minimum or maximum; with span 180, a pixel of
    // -5 becomes 0 and 200 becomes 180.
    const int pixel = qBound(0, pixelOf(pos), span);
    return QStyle::sliderValueFromPosition(minimum(), maximum(), pixel, span, upsideDown);
}

QRect UxSlider::thumbRect() const
{
    const bool upsideDown = orientation() == Qt::Horizontal ? invertedAppearance() : !invertedAppearance();
    // The offset is the thumb's left or top edge, so its centre lands at grooveStart() + offset,
    // the same pixel scale that pixelOf uses.
    const int offset = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), grooveSpan(), upsideDown);
    if (orientation() == Qt::Horizontal)
        return QRect(offset, (height() - kThumb) / 2, kThumb, kThumb);
    return QRect((width() - kThumb) / 2, offset, kThumb, kThumb);
}

QSize UxSlider::sizeHint() const
{
    // 160 along the axis and 32 across; vertical sliders swap the two.
    const QSize size(kLength, kThumb + 12);
    return orientation() == Qt::Horizontal ? size : size.transposed();
}

QSize UxSlider::minimumSizeHint() const
{
    const QSize size(kThumb * 2, kThumb + 12);
    return orientation() == Qt::Horizontal ? size : size.transposed();
}

void UxSlider::showValueToolTip()
{
    if (!m_valueToolTip)
        return;
    const QRect thumb = thumbRect();
    const QPoint at = mapToGlobal(orientation() == Qt::Horizontal ? QPoint(thumb.center().x(), thumb.top() - 36)
                                                                  : QPoint(thumb.right() + 8, thumb.center().y()));
    QToolTip::showText(at, getValueToolTipText(sliderPosition()), this, thumb);
}

void UxSlider::mousePressEvent(QMouseEvent* event)
{
    // With an empty range there is nothing to move. The press is ignored so it can reach the
    // parent.
    if (event->button() != Qt::LeftButton || maximum() == minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    const QRect thumb = thumbRect();
    if (thumb.contains(event->pos())) {
        // Records how far from the thumb centre the press landed. With the centre at groove pixel
        // 50 and a press at 53, the offset is 3, and later moves subtract it so the thumb does not
        // jump.
        m_dragOffset = pixelOf(event->pos()) - (pixelOf(thumb.topLeft()) + kThumb / 2);
    } else if (m_grooveClick == GrooveClickJumpToPosition) {
        m_dragOffset = 0;
        // The slider is set down before the position changes, so QAbstractSlider emits sliderMoved
        // and the value tip shows at once.
        setSliderDown(true);
        setSliderPosition(valueAtPosition(event->pos()));
    } else {
        // Compares the press with the thumb centre. On a default vertical slider upsideDown is
        // true, so a press above the thumb (before) steps toward larger values.
        const bool before = pixelOf(event->pos()) < (pixelOf(thumb.topLeft()) + kThumb / 2);
        const bool upsideDown = orientation() == Qt::Horizontal ? invertedAppearance() : !invertedAppearance();
        triggerAction(before != upsideDown ? SliderPageStepSub : SliderPageStepAdd);
        // A page step starts no drag, so release and move handling treat the slider as idle.
        return;
    }
    m_dragging = true;
    setSliderDown(true);
    showValueToolTip();
    update();
}

void UxSlider::mouseMoveEvent(QMouseEvent* event)
{
    // Without a drag the base handler runs, and a repaint follows so the hover size of the thumb
    // core tracks the pointer.
    if (!m_dragging) {
        QSlider::mouseMoveEvent(event);
        update();
        return;
    }
    event->accept();
    // The thumb's centre follows the pointer, keeping the offset of the press inside the thumb.
    const QPoint centre = event->pos() - (orientation() == Qt::Horizontal ? QPoint(m_dragOffset, 0) : QPoint(0, m_dragOffset));
    setSliderPosition(valueAtPosition(centre));
}

void UxSlider::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases of other buttons, or with no drag in progress, are ignored.
    if (!m_dragging || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_dragging = false;
    setSliderDown(false);
    if (m_valueToolTip)
        QToolTip::hideText();
    update();
}

void UxSlider::wheelEvent(QWheelEvent* event)
{
    // Ignored wheel events propagate to the parent, so an enclosing scroll area can still scroll.
    if (!m_wheelEnabled) {
        event->ignore();
        return;
    }
    QSlider::wheelEvent(event);
}

bool UxSlider::event(QEvent* event)
{
    // Over the thumb the value tip is shown. Elsewhere any tip is hidden unless the widget has its
    // own tool tip, which the base class then shows.
    if (event->type() == QEvent::ToolTip && m_valueToolTip) {
        if (thumbRect().contains(static_cast<QHelpEvent*>(event)->pos()))
            showValueToolTip();
        else if (toolTip().isEmpty())
            QToolTip::hideText();
        else
            return QSlider::event(event);
        return true;
    }
    // Enter and leave repaint the widget so the hover state of the thumb core updates.
    if (event->type() == QEvent::Leave || event->type() == QEvent::Enter)
        update();
    return QSlider::event(event);
}

void UxSlider::paintEvent(QPaintEvent*)
{
    const UxTheme* theme = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool horizontal = orientation() == Qt::Horizontal;
    const QRect thumb = thumbRect();
    const QPointF centre = QRectF(thumb).center();
    const int span = grooveSpan();

    QRectF groove;
    if (horizontal)
        groove = QRectF(grooveStart(), (height() - kGroove) / 2.0, span, kGroove);
    else
        groove = QRectF((width() - kGroove) / 2.0, grooveStart(), kGroove, span);
    p.setPen(Qt::NoPen);
    p.setBrush(theme->getCurrentModeSystemColor(isEnabled() ? UxTheme::ControlStrongFillBackGroundColor
                                                            : UxTheme::ControlFillDisabledColor));
    p.drawRoundedRect(groove, kGroove / 2.0, kGroove / 2.0);

    // The filled part runs from the minimum's end to the thumb.
    const bool upsideDown = horizontal ? invertedAppearance() : !invertedAppearance();
    QRectF fill = groove;
    if (horizontal) {
        if (upsideDown)
            fill.setLeft(centre.x());
        else
            fill.setRight(centre.x());
    } else {
        if (upsideDown)
            fill.setTop(centre.y());
        else
            fill.setBottom(centre.y());
    }
    const QColor accent = theme->getCurrentModeSystemColor(isEnabled() ? UxTheme::AccentRestColor
                                                                       : UxTheme::AccentDisabledColor);
    p.setBrush(accent);
    // At the minimum the fill has zero length and is not drawn.
    if (fill.width() > 0 && fill.height() > 0)
        p.drawRoundedRect(fill, kGroove / 2.0, kGroove / 2.0);

    // Thumb: a solid disc with a hairline ring and an accent core that grows on hover and shrinks on press.
    const bool hover = isEnabled() && underMouse() && thumb.contains(mapFromGlobal(QCursor::pos()));
    p.setPen(QPen(theme->getCurrentModeSystemColor(UxTheme::ControlStrokeRestColor), 1));
    p.setBrush(theme->getCurrentModeSystemColor(UxTheme::ControlSolidFillColor));
    p.drawEllipse(centre, kThumb / 2.0 - 0.5, kThumb / 2.0 - 0.5);
    // Core radius is 4.5 while the slider is down, 7 on hover and 6 at rest.
    const qreal core = isSliderDown() ? 4.5 : hover ? 7.0 : 6.0;
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(centre, core, core);

    // The focus ring is drawn only when the focus helper reports indicators as visible. It sits
    // 2px outside the thumb.
    if (hasFocus() && UxFocusIndicatorHelper::getFocusIndicatorVisible()) {
        p.setPen(QPen(theme->getCurrentModeSystemColor(UxTheme::FocusRingColor), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, kThumb / 2.0 + 2, kThumb / 2.0 + 2);
    }
}

#include "UxWidgets/moc_UxSlider.cpp"
