#pragma once

#include <QTreeView>

class UxDelegateBase;

// A tree in the library's look: no frame, a transparent background (the surface below shows through),
// rows of a fixed height with the hover and selection fill of UxDelegateBase, and chevrons in the text
// colour for expandable rows. Follows theme changes. The default item delegate is a UxDelegateBase;
// callers may set their own per column.
class UxTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit UxTreeView(QWidget* parent = nullptr);
    ~UxTreeView() override;

    void setDefaultRowHeight(int height);
    int getDefaultRowHeight() const;

protected:
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void applyTheme();

    UxDelegateBase* m_defaultDelegate = nullptr;
    int m_rowHeight = 32;
};
