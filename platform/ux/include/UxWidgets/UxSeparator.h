#pragma once

#include <QWidget>

// A one-pixel divider in the theme's divider colour (system colour 61). The orientation is that of the row or
// column it divides: Qt::Horizontal gives a vertical line between items of a horizontal row, Qt::Vertical a
// horizontal line between items of a column. The line runs along the widget's longer side, so a widget of
// fixed width 1 always shows a vertical line. `margin` is the empty space kept at both ends of the line.
class UxSeparator : public QWidget
{
    Q_OBJECT
public:
    explicit UxSeparator(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void setOrientation(Qt::Orientation orientation);
    Qt::Orientation getOrientation() const;
    void setMargin(int margin);
    int getMargin() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
    int m_margin = 4;
};
