#pragma once

#include <QWidget>

class QBoxLayout;
class UxSeparator;

// A bar of controls in a row (Qt::Horizontal) or a column (Qt::Vertical). Every item is a direct item of the
// bar's own QBoxLayout and a child of the bar, so an item can be moved to the end with
// `static_cast<QBoxLayout*>(bar->layout())->addWidget(item)`; the index functions read the layout's order.
class UxCommandBar : public QWidget
{
    Q_OBJECT
public:
    explicit UxCommandBar(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    Qt::Orientation getOrientation() const;
    // Subtle: no surface of its own; otherwise a rounded layer with a border.
    void setSubtle(bool subtle);
    bool getSubtle() const;
    // Surface the bar sits on: 0 the window, 1 a raised layer (the bar's fill is then drawn one step lighter).
    void setSurfaceRole(int role);
    int getSurfaceRole() const;

    void addButton(QWidget* button);
    void addWidget(QWidget* widget);
    UxSeparator* addSeparator();
    void insertWidget(int index, QWidget* widget);
    // Takes the widget out of the bar without hiding or deleting it (it stays a child of the bar).
    void takeWidget(QWidget* widget);
    int getWidgetIndex(QWidget* widget) const;   // < 0 when absent
    int getWidgetCount() const;
    QWidget* getWidget(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBoxLayout* m_layout;
    Qt::Orientation m_orientation;
    bool m_subtle = false;
    int m_surfaceRole = 0;
};
