#pragma once

#include <QListView>

// How a pointer press changes the selection of a UxListView.
enum UxPointerSelectionMode {
    UxPointerSelectionDefault = 0,   // Qt's behaviour for the selection mode
    UxPointerSelectionSingle = 1,    // a press selects exactly the pressed row and makes it current
};

// A list view in the library's look: rows of a fixed height with a rounded hover and selection fill and an
// accent mark at the left of the selected row, on a transparent background.
class UxListView : public QListView
{
    Q_OBJECT
public:
    explicit UxListView(QWidget* parent = nullptr);
    ~UxListView() override;

    // Subtle: no background or frame of its own (on by default).
    void setSubtle(bool subtle);
    bool getSubtle() const;
    void setPointerSelectionMode(int mode);
    int getPointerSelectionMode() const;
    // Row height in px (default 36).
    void setItemHeight(int height);
    int getItemHeight() const;
    // Item width: policy 0 the item's own width, 1 the uniform width for every item (card grids).
    void setItemWidthPolicy(int policy);
    int getItemWidthPolicy() const;
    void setUniformItemWidth(int width);
    int getUniformItemWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_subtle = true;
    int m_pointerMode = UxPointerSelectionDefault;
    int m_itemHeight = 36;
    int m_itemWidthPolicy = 0;
    int m_uniformItemWidth = 0;
};
