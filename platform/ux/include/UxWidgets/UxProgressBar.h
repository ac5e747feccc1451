#pragma once

#include <QPair>
#include <QProgressBar>
#include <QRectF>

class QPainter;

// A thin rounded progress bar: a track with the accent-coloured bar; a range of 0..0 shows a running busy
// stripe. The percentage text, when visible, is drawn right of the bar.
class UxProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    // Height of the bar: 0 compact (3 px), 1 regular (6 px), 2 large (10 px).
    enum UxProgressBarSizePolicy {
        CompactSize = 0,
        RegularSize = 1,
        LargeSize = 2,
    };
    Q_ENUM(UxProgressBarSizePolicy)

    // What paintBar(painter, option) draws: a determinate bar, or, once applyBusyAnimationProgress set it
    // busy, a stripe sweeping across the track at busyProgress.
    struct PaintOption
    {
        QRectF rect;
        qreal devicePixelRatio = 1.0;
        int minimum = 0;
        int maximum = 100;
        int value = 0;
        Qt::Orientation orientation = Qt::Horizontal;
        Qt::LayoutDirection layoutDirection = Qt::LeftToRight;
        bool enabled = true;
        bool busy = false;
        qreal busyProgress = 0.0; // 0..1 of one sweep
    };

    explicit UxProgressBar(QWidget* parent = nullptr);
    ~UxProgressBar() override;

    void setProgressBarSizePolicy(int policy);
    int getProgressBarSizePolicy() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Paints a determinate bar into `rect` (track, bar and, with showText, the percentage at the right).
    static void paintBar(QPainter* painter, const QRect& rect, int minimum, int maximum, int value, bool showText,
                         qreal devicePixelRatio = 1.0, Qt::LayoutDirection direction = Qt::LeftToRight,
                         bool enabled = true);

    // Paints the track and bar (no text) into option.rect; a vertical bar fills from the bottom.
    static void paintBar(QPainter* painter, const PaintOption& option);
    // One sweep of the busy stripe; callers loop an animation from 0 to 1 over this many milliseconds.
    static int getBusyAnimationDuration();
    // Marks the option busy at `progress` (wrapped into 0..1).
    static void applyBusyAnimationProgress(PaintOption& option, qreal progress);
    // The part of the track [start, end] (fractions 0..1) the busy stripe covers at `progress`.
    static QPair<qreal, qreal> busyStripe(qreal progress);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int barHeight() const;
    int m_sizePolicy = RegularSize;
    int m_busyTimer = 0;
    qreal m_busyPhase = 0.0;
};
