/*
 * Draws a circular progress indicator: a full track ring plus an accent arc swept clockwise from
 * twelve o'clock. A range of 0..0 is busy mode, in which updateBusy runs a 16 ms timer that spins
 * a fixed 100-degree arc. Any other range shows the value as a fraction of the circle, with an
 * optional percentage label. The static getWidgetPaintRect and paintRing let other code draw the
 * same ring onto its own painter with explicit angles.
 */
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

UxProgressRing::UxProgressRing(QWidget* parent)
    : QWidget(parent)
{
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxProgressRing::~UxProgressRing() = default;

// Maximum is raised to at least minimum and the value is clamped into the new range; this clamping
// does not emit valueChanged. Busy mode is re-checked here, so any range change can start or stop
// the timer.
void UxProgressRing::setRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = qMax(minimum, maximum);
    m_value = qBound(m_min, m_value, m_max);
    updateBusy();
    update();
}

void UxProgressRing::setMinimum(int minimum)
{
    // Keeps the range valid by moving the other bound: minimum 10 with maximum 5 gives 10..10.
    setRange(minimum, qMax(minimum, m_max));
}

void UxProgressRing::setMaximum(int maximum)
{
    setRange(qMin(m_min, maximum), maximum);
}

int UxProgressRing::minimum() const
{
    return m_min;
}

int UxProgressRing::maximum() const
{
    return m_max;
}

void UxProgressRing::setValue(int value)
{
    const int v = qBound(m_min, value, m_max);
    if (v == m_value)
        return;
    m_value = v;
    update();
    emit valueChanged(v);
}

int UxProgressRing::value() const
{
    return m_value;
}

void UxProgressRing::setTextVisible(bool visible)
{
    m_textVisible = visible;
    update();
}

bool UxProgressRing::isTextVisible() const
{
    return m_textVisible;
}

void UxProgressRing::setStrokeWidth(int width)
{
    m_strokeWidth = width;
    update();
}

QSize UxProgressRing::sizeHint() const
{
    return QSize(64, 64);
}

void UxProgressRing::updateBusy()
{
    const bool busy = m_min == 0 && m_max == 0;
    // A timer id of 0 means no timer, so it is started only once and killed only when leaving busy
    // mode.
    if (busy && !m_busyTimer)
        m_busyTimer = startTimer(16);
    else if (!busy && m_busyTimer) {
        killTimer(m_busyTimer);
        m_busyTimer = 0;
    }
}

void UxProgressRing::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_busyTimer) {
        // 0.01 per tick gives one turn per 100 ticks, about 1.6 s at 16 ms; the phase keeps
        // advancing while hidden, but repaints are skipped.
        m_busyPhase = std::fmod(m_busyPhase + 0.01, 1.0);
        if (isVisible())
            update();
        return;
    }
    QWidget::timerEvent(event);
}

void UxProgressRing::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // Unless set, the stroke is a twelfth of the shorter side and at least 3 px. The ring is inset
    // by half the stroke so the pen stays inside the square: side 64 gives a stroke of about 5.33
    // and a ring about 58.67 across.
    const qreal stroke = m_strokeWidth > 0 ? m_strokeWidth : qMax(3.0, side / 12.0);
    const QRectF ring(QPointF((width() - side) / 2.0 + stroke / 2.0, (height() - side) / 2.0 + stroke / 2.0),
                      QSizeF(side - stroke, side - stroke));
    QPen track(t->getCurrentModeSystemColor(UxTheme::ProgressTrackColor), stroke);
    p.setPen(track);
    p.drawEllipse(ring);
    QPen arc(t->getCurrentModeSystemColor(isEnabled() ? UxTheme::AccentRestColor : UxTheme::AccentDisabledColor),
             stroke);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    const bool busy = m_min == 0 && m_max == 0;
    if (busy) {
        // Qt angles are sixteenths of a degree counter-clockwise from three o'clock, so 90*16 is
        // twelve o'clock and subtracting the phase moves the start clockwise. The -100*16 span
        // draws 100 degrees clockwise.
        const int start = int(90 * 16 - m_busyPhase * 360 * 16);
        p.drawArc(ring, start, -100 * 16);
        return;
    }
    // With range 0..120 and value 30 the fraction is 0.25, a clockwise quarter arc of -1440
    // sixteenths from the top.
    const qreal fraction = qreal(m_value - m_min) / qMax(1, m_max - m_min);
    if (fraction > 0.0)
        p.drawArc(ring, 90 * 16, -int(fraction * 360 * 16));
    if (m_textVisible) {
        QFont f = UxTypography::getFont(3);
        f.setPixelSize(qMax(12, side / 5));
        p.setFont(f);
        p.setPen(t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(qRound(fraction * 100)));
    }
}

int UxProgressRing::getBusyAnimationDuration()
{
    return 1000;
}

QRectF UxProgressRing::getWidgetPaintRect(QPainter* painter, const QRect& widgetRect, int ringSize)
{
    // Side is the requested ring size, limited by the smaller widget dimension and never negative.
    // The origin is snapped to device pixels: at ratio 1.5, an x of 10.5 becomes 16/1.5, about
    // 10.67.
    const qreal side = qMax(0, qMin(ringSize, qMin(widgetRect.width(), widgetRect.height())));
    qreal x = widgetRect.left() + (widgetRect.width() - side) / 2.0;
    qreal y = widgetRect.top() + (widgetRect.height() - side) / 2.0;
    const qreal dpr = painter && painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    if (dpr > 0) {
        x = std::round(x * dpr) / dpr;
        y = std::round(y * dpr) / dpr;
    }
    return QRectF(x, y, side, side);
}

void UxProgressRing::paintRing(QPainter* painter, const PaintOption& option)
{
    if (!painter || option.rect.isEmpty())
        return;
    UxTheme* t = UxTheme::getInstance();
    const qreal side = qMin(option.rect.width(), option.rect.height());
    const qreal stroke = option.strokeWidth > 0 ? option.strokeWidth : qMax(2.0, side / 12.0);
    const QRectF ring(option.rect.center().x() - (side - stroke) / 2.0,
                      option.rect.center().y() - (side - stroke) / 2.0, side - stroke, side - stroke);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    if (option.showTrack) {
        painter->setPen(QPen(t->getCurrentModeSystemColor(UxTheme::ProgressTrackColor), stroke));
        painter->drawEllipse(ring);
    }
    QPen arc(t->getCurrentModeSystemColor(option.enabled ? UxTheme::AccentRestColor : UxTheme::AccentDisabledColor),
             stroke);
    arc.setCapStyle(Qt::RoundCap);
    painter->setPen(arc);
    // Qt counts from three o'clock counter-clockwise in 1/16 degrees; ours from the top clockwise.
    const int start = qRound((90.0 - option.startAngle) * 16);
    // startAngle 0 with spanAngle 90 gives Qt start 1440 and span -1440, a quarter arc from twelve
    // to three o'clock.
    painter->drawArc(ring, start, -qRound(option.spanAngle * 16));
    painter->restore();
}

#include "UxWidgets/moc_UxProgressRing.cpp"
