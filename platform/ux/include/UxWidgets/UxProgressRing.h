#pragma once

#include <QRectF>
#include <QWidget>

// A circular progress indicator: a track circle and an accent arc clockwise from the top, with the
// percentage in the middle when the text is visible. A range of 0..0 spins a busy arc.
class UxProgressRing : public QWidget
{
    Q_OBJECT
public:
    // How paintRing draws one ring: an arc of `spanAngle` degrees clockwise from `startAngle` (0 = top),
    // over a faint track when `showTrack` is set. Angles in degrees.
    struct PaintOption
    {
        QRectF rect;
        qreal devicePixelRatio = 1.0;
        qreal startAngle = 0.0;
        qreal spanAngle = 210.0;
        bool enabled = true;
        qreal strokeWidth = 0.0;  // 0: a twelfth of the side, at least 2
        bool showTrack = false;
    };

    // One turn of a busy ring, in ms; callers loop an animation of 0..360 degrees over it.
    static int getBusyAnimationDuration();
    // The square of `ringSize` px centred in `widgetRect` (aligned to device pixels when a painter is given).
    static QRectF getWidgetPaintRect(QPainter* painter, const QRect& widgetRect, int ringSize);
    // Paints a ring in the accent colour (disabled: the disabled accent); keeps the painter's state.
    static void paintRing(QPainter* painter, const PaintOption& option);

    explicit UxProgressRing(QWidget* parent = nullptr);
    ~UxProgressRing() override;

    void setRange(int minimum, int maximum);
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    int minimum() const;
    int maximum() const;
    void setValue(int value);
    int value() const;
    void setTextVisible(bool visible);
    bool isTextVisible() const;
    // Width of the ring's stroke in px (default: a twelfth of the side, at least 3).
    void setStrokeWidth(int width);

    QSize sizeHint() const override;

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void updateBusy();
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    bool m_textVisible = true;
    int m_strokeWidth = 0;
    int m_busyTimer = 0;
    qreal m_busyPhase = 0.0;
};
