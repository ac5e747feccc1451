#pragma once

#include <QWidget>

// A circular progress indicator: a track circle and an accent arc clockwise from the top, with the
// percentage in the middle when the text is visible. A range of 0..0 spins a busy arc.
class UxProgressRing : public QWidget
{
    Q_OBJECT
public:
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
