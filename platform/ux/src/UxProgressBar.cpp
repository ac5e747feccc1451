/*
 * Paints a themed progress bar as a rounded track with an accent fill, either as a live
 * QProgressBar subclass or through static paintBar helpers that draw onto any painter. Every path
 * ends in paintTrackAndBar, which receives the filled span as two fractions of the track. That
 * lets one routine draw both determinate progress (0 to value) and the moving busy stripe from
 * busyStripe. A range of 0..0 means busy mode. A 16 ms timer started in the constructor advances
 * m_busyPhase and repaints only while that mode is on and the widget is visible.
 */
#include <UxWidgets/UxProgressBar.h>

#include <cmath>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QPainter>
#include <QTimerEvent>

namespace {

constexpr int kTextGap = 8;

// Measures the widest possible label, "100%", so the track keeps one width while the number
// changes.
int textWidth(const QFontMetrics& fm)
{
    return fm.horizontalAdvance(QStringLiteral("100%"));
}

// Fills the whole track as a pill, then draws the span fromFraction..toFraction over it; an empty
// or inverted span leaves only the track. Right-to-left mirrors the span about the track: on a
// track 100 wide at x 0, the span 0..0.3 gives x 0..30, which becomes 70..100.
void paintTrackAndBar(QPainter* p, const QRectF& track, qreal fromFraction, qreal toFraction, bool enabled,
                      Qt::LayoutDirection direction)
{
    UxTheme* t = UxTheme::getInstance();
    const qreal radius = track.height() / 2.0;
    p->setPen(Qt::NoPen);
    p->setBrush(t->getCurrentModeSystemColor(UxTheme::ProgressTrackColor));
    p->drawRoundedRect(track, radius, radius);
    if (toFraction <= fromFraction)
        return;
    qreal x0 = track.left() + track.width() * fromFraction;
    qreal x1 = track.left() + track.width() * toFraction;
    if (direction == Qt::RightToLeft) {
        const qreal a = track.right() - (x1 - track.left());
        const qreal b = track.right() - (x0 - track.left());
        x0 = a;
        x1 = b;
    }
    // Width is at least the track height, so a tiny fraction still shows as a round dot;
    // intersecting with the track clips that minimum back inside at either end.
    QRectF bar(x0, track.top(), qMax(x1 - x0, track.height()), track.height());
    bar = bar.intersected(track);
    p->setBrush(t->getCurrentModeSystemColor(enabled ? UxTheme::AccentRestColor : UxTheme::AccentDisabledColor));
    p->drawRoundedRect(bar, radius, radius);
}

} // namespace

UxProgressBar::UxProgressBar(QWidget* parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    setFont(UxTypography::getFont(1));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    // The timer runs for the widget's whole lifetime; timerEvent ignores its ticks unless the
    // range is 0..0.
    m_busyTimer = startTimer(16);
}

UxProgressBar::~UxProgressBar() = default;

void UxProgressBar::setProgressBarSizePolicy(int policy)
{
    m_sizePolicy = policy;
    updateGeometry();
    update();
}

int UxProgressBar::getProgressBarSizePolicy() const
{
    return m_sizePolicy;
}

// Track thickness in pixels for each size policy; any unknown policy value gets the 6 px default.
int UxProgressBar::barHeight() const
{
    switch (m_sizePolicy) {
    case CompactSize: return 3;
    case LargeSize: return 10;
    default: return 6;
    }
}

QSize UxProgressBar::sizeHint() const
{
    const int h = qMax(barHeight(), isTextVisible() ? fontMetrics().height() : 0);
    return QSize(160, h);
}

QSize UxProgressBar::minimumSizeHint() const
{
    return QSize(24, sizeHint().height());
}

void UxProgressBar::paintBar(QPainter* painter, const QRect& rect, int minimum, int maximum, int value, bool showText,
                             qreal devicePixelRatio, Qt::LayoutDirection direction, bool enabled)
{
    if (!painter || !rect.isValid())
        return;
    Q_UNUSED(devicePixelRatio);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Span is at least 1, so an empty range such as 5..5 divides by 1 instead of zero; with 0..200
    // and value 50 the fraction is 0.25 and the label reads "25%".
    const qreal span = qMax(1, maximum - minimum);
    const qreal fraction = qBound<qreal>(0.0, (value - minimum) / span, 1.0);
    QRectF track = rect;
    const qreal h = qMin<qreal>(rect.height(), 6.0);
    if (showText) {
        const int tw = textWidth(painter->fontMetrics());
        track.setWidth(qMax<qreal>(0.0, rect.width() - tw - kTextGap));
        if (direction == Qt::RightToLeft)
            track.moveRight(rect.right());
        painter->setPen(UxTheme::getInstance()->getCurrentModeSystemColor(
            enabled ? UxTheme::TextNormalRestColor : UxTheme::TextNormalDisabledColor));
        // QRect::right() is left + width - 1, so the +1 puts the label's right edge on the rect's
        // last column.
        const QRect textRect = direction == Qt::RightToLeft ? QRect(rect.left(), rect.top(), tw, rect.height())
                                                             : QRect(rect.right() - tw + 1, rect.top(), tw, rect.height());
        painter->drawText(textRect, Qt::AlignVCenter | (direction == Qt::RightToLeft ? Qt::AlignLeft : Qt::AlignRight),
                          QStringLiteral("%1%").arg(qRound(fraction * 100)));
    }
    track = QRectF(track.left(), rect.top() + (rect.height() - h) / 2.0, track.width(), h);
    paintTrackAndBar(painter, track, 0.0, fraction, enabled, direction);
    painter->restore();
}

int UxProgressBar::getBusyAnimationDuration()
{
    return 1400;
}

QPair<qreal, qreal> UxProgressBar::busyStripe(qreal progress)
{
    // A stripe of 40 % of the length entering at the start and leaving at the end.
    const qreal start = progress * 1.4 - 0.4;
    // At progress 0 the window is 0..0, at 0.5 it is 0.3..0.7, and at 1 it is 1..1, so the stripe
    // is clipped while it slides in and out.
    return {qMax<qreal>(0.0, start), qMin<qreal>(1.0, start + 0.4)};
}

void UxProgressBar::applyBusyAnimationProgress(PaintOption& option, qreal progress)
{
    // Wraps any progress into [0, 1): 2.3 becomes 0.3, and -0.25 becomes 0.75, because fmod keeps
    // the sign of its argument.
    qreal wrapped = std::fmod(progress, 1.0);
    if (wrapped < 0)
        wrapped += 1.0;
    option.busy = true;
    option.busyProgress = wrapped;
}

void UxProgressBar::paintBar(QPainter* painter, const PaintOption& option)
{
    if (!painter || option.rect.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    qreal from = 0.0;
    qreal to = 0.0;
    if (option.busy) {
        const auto stripe = busyStripe(option.busyProgress);
        from = stripe.first;
        to = stripe.second;
    } else {
        const qreal span = qMax(1, option.maximum - option.minimum);
        to = qBound<qreal>(0.0, (option.value - option.minimum) / span, 1.0);
    }
    if (option.orientation == Qt::Vertical) {
        // Drawn as a horizontal bar rotated a quarter turn, filling from the bottom.
        const QRectF r = option.rect;
        // With the origin at the bottom-left and a -90 degree rotation, local x runs upward and
        // local y runs rightward. The horizontal fill therefore grows from the bottom, and the y
        // offset centres the track across the width.
        painter->translate(r.left(), r.bottom());
        painter->rotate(-90);
        const qreal w = qMin<qreal>(r.width(), 6.0);
        paintTrackAndBar(painter, QRectF(0, (r.width() - w) / 2.0, r.height(), w), from, to, option.enabled,
                         Qt::LeftToRight);
    } else {
        const qreal h = qMin<qreal>(option.rect.height(), 6.0);
        const QRectF track(option.rect.left(), option.rect.top() + (option.rect.height() - h) / 2.0,
                           option.rect.width(), h);
        paintTrackAndBar(painter, track, from, to, option.enabled, option.layoutDirection);
    }
    painter->restore();
}

void UxProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    const bool busy = minimum() == 0 && maximum() == 0;
    if (!busy) {
        const int h = barHeight();
        QRect r = rect();
        if (!isTextVisible())
            r = QRect(0, (height() - h) / 2, width(), h);
        p.setRenderHint(QPainter::Antialiasing);
        // With text shown, painting goes through the static paintBar, which reserves the label
        // column and caps the thickness at 6 px. Otherwise the track is barHeight tall and centred
        // vertically.
        if (isTextVisible()) {
            paintBar(&p, r, minimum(), maximum(), value(), true, devicePixelRatioF(), layoutDirection(), isEnabled());
        } else {
            const qreal span = qMax(1, maximum() - minimum());
            const qreal fraction = qBound<qreal>(0.0, (value() - minimum()) / span, 1.0);
            paintTrackAndBar(&p, QRectF(r), 0.0, fraction, isEnabled(), layoutDirection());
        }
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const int h = barHeight();
    const QRectF track(0, (height() - h) / 2.0, width(), h);
    const auto stripe = busyStripe(m_busyPhase);
    paintTrackAndBar(&p, track, stripe.first, stripe.second, isEnabled(), layoutDirection());
}

void UxProgressBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_busyTimer) {
        QProgressBar::timerEvent(event);
        return;
    }
    // At 0.012 per tick a sweep takes about 84 ticks, roughly 1.3 s at 16 ms. The phase then
    // restarts at 0 and stays frozen while the widget is hidden or out of busy mode.
    if (minimum() == 0 && maximum() == 0 && isVisible()) {
        m_busyPhase += 0.012;
        if (m_busyPhase > 1.0)
            m_busyPhase = 0.0;
        update();
    }
}

#include "UxWidgets/moc_UxProgressBar.cpp"
