#pragma once

#include <UxWidgets/UxPushButton.h>

#include <QRectF>
#include <array>

// The frame-rate capsule of the canvas status bar: "FPS %1" and a three-bar level glyph whose lit bars
// and colour show whether the rate is good (level 0), fair (1) or poor (2). GUI thread only.
class TarsilonPerformanceStatusButton : public UxPushButton
{
    Q_OBJECT
public:
    TarsilonPerformanceStatusButton();

    // Sets the text unless fps equals the current rate (fuzzy).
    void setFrameRate(double fps);
    double frameRate() const { return m_frameRate; }
    // Written by the monitor controller, followed by a repaint.
    void setLevel(int level);
    int level() const { return m_level; }

    QSize sizeHint() const override;

    // The three bars in logical pixels for a glyph box at (left, top) of icon size `s` at device ratio `r`.
    static std::array<QRectF, 3> barRects(int glyphLeft, int glyphTop, int s, qreal r);
    // Lit bars for a level: 3, 2, 1 for 0, 1, 2; none otherwise.
    static int litCount(int level);

protected:
    void drawIconAndText(QPainter& painter, const QRect& rect) override;
    // The level glyph and the space before it.
    int decorationWidth() const override;

private:
    double m_frameRate = -1.0;
    int m_level = 0;
};
