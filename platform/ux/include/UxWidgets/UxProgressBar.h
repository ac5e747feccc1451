#pragma once

#include <QProgressBar>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int barHeight() const;
    int m_sizePolicy = RegularSize;
    int m_busyTimer = 0;
    qreal m_busyPhase = 0.0;
};
