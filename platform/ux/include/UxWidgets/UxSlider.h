#pragma once

#include <QSlider>

#include <functional>

// A slider in the library's look: a thin rounded groove filled with the accent up to a round thumb.
// Behaviour and signals are QSlider's, with three additions:
// - groove clicks either step by a page (QSlider's way, behaviour 0) or jump to the clicked position
//   (behaviour 1), after which the press keeps dragging the thumb;
// - the mouse wheel can be switched off, so a slider inside a scrolled panel does not change by accident
//   (the wheel event then goes on to the parent);
// - an optional value tool tip beside the thumb while it is dragged or hovered, its text from a formatter.
// The two ends of the groove give exactly the minimum and the maximum.
class UxSlider : public QSlider
{
    Q_OBJECT
public:
    enum UxSliderGrooveClickBehavior {
        GrooveClickPageStep = 0,
        GrooveClickJumpToPosition = 1,
    };

    explicit UxSlider(QWidget* parent = nullptr);
    explicit UxSlider(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~UxSlider() override;

    // On by default.
    void setWheelValueChangeEnabled(bool enabled);
    bool getWheelValueChangeEnabled() const;

    // Off by default.
    void setValueToolTipEnabled(bool enabled);
    bool getValueToolTipEnabled() const;
    // Writes a slider value for the value tool tip; without one the value is written as an integer.
    void setToolTipTextFormatter(std::function<QString(int)> formatter);
    QString getValueToolTipText(int value) const;

    // 0 page step (default), 1 jump to the clicked position; other values count as 0.
    void setGrooveClickBehavior(int behavior);
    int getGrooveClickBehavior() const;

    // The slider value a press at `pos` (widget coordinates) on the groove stands for.
    int valueAtPosition(const QPoint& pos) const;
    // The thumb's rectangle for the current slider position.
    QRect thumbRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    int grooveStart() const;
    int grooveSpan() const;
    int pixelOf(const QPoint& pos) const;
    void showValueToolTip();

    std::function<QString(int)> m_formatter;
    bool m_wheelEnabled = true;
    bool m_valueToolTip = false;
    int m_grooveClick = GrooveClickPageStep;
    bool m_dragging = false;
    int m_dragOffset = 0;
};
