#pragma once

#include <QSet>
#include <QTableView>

class UxDelegateBase;

// A table in the library's look: a header row of its own colours, rows of a fixed height with a hover and
// selection fill, no grid, on a transparent background (subtle) or the layer colour.
//
// Item roles the table reads:
//   ElideModeRole (2057): 1 elide at the right, 2 elide in the middle (paths), other values Qt's default.
//   CellKindRole (2058): 2 marks a cell drawn entirely by its delegate (buttons): no text, no focus frame.
class UxTableView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int ElideModeRole = 2057;
    static constexpr int CellKindRole = 2058;

    explicit UxTableView(QWidget* parent = nullptr);
    ~UxTableView() override;

    void setSubtle(bool subtle);
    bool getSubtle() const;
    void setDefaultRowHeight(int height);
    int getDefaultRowHeight() const;
    void setHeaderHeight(int height);
    int getHeaderHeight() const;
    // A column whose sorting is off ignores clicks on its header section.
    void setColumnSortingEnabled(int column, bool enabled);
    bool isColumnSortingEnabled(int column) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void applyTheme();

    bool m_subtle = true;
    int m_rowHeight = 36;
    int m_headerHeight = 32;
    QSet<int> m_unsortableColumns;
    UxDelegateBase* m_defaultDelegate = nullptr;
};
