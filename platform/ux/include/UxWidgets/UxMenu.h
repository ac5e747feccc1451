#pragma once

#include <QMenu>
#include <QMenuBar>

// A themed popup menu: rounded item highlight, icons, shortcuts, check marks and separators. A checkable
// action shows an accent check mark when checked and nothing when not, in a 16 px column left of its text.
// An enabled action marked destructive (setActionSemantic) has its text drawn in the theme's destructive
// colour; disabled, it looks like any disabled action.
class UxMenu : public QMenu
{
    Q_OBJECT
public:
    // Look of the actions of menus that other widgets build (0 standard).
    enum UxMenuActionStyle {
        StandardActionStyle = 0,
    };
    Q_ENUM(UxMenuActionStyle)
    // What an action does, as the menu shows it; kept in the action's "uxActionSemantic" property.
    enum UxMenuActionSemantic {
        NoActionSemantic = 0,
        DestructiveActionSemantic = 1,
    };
    Q_ENUM(UxMenuActionSemantic)
    static void setActionSemantic(QAction* action, int semantic);
    static int getActionSemantic(const QAction* action);

    explicit UxMenu(QWidget* parent = nullptr);
    explicit UxMenu(const QString& title, QWidget* parent = nullptr);

    QAction* addUxIconAction(const QIcon& icon, const QString& text);
    // A container menu popped up once: it deletes itself when it closes.
    void setIsPopupContainer(bool container);
    bool getIsPopupContainer() const;
    // Where the check mark of a checkable action is painted, in menu coordinates.
    QRect checkMarkRect(const QAction* action) const;

protected:
    void hideEvent(QHideEvent* event) override;
    // Checked checkable actions carry an accent check mark in the indicator column instead of the style's box;
    // enabled destructive actions are drawn again in the destructive colour.
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();
    bool m_popupContainer = false;
};

// A themed menu bar for the title bar: subtle items with a rounded hover fill.
class UxMenuBar : public QMenuBar
{
    Q_OBJECT
public:
    explicit UxMenuBar(QWidget* parent = nullptr);

    // Space left and right of the items, in px (default 4).
    void setHorizontalMargin(int margin);
    int getHorizontalMargin() const;

private:
    void applyTheme();
    int m_margin = 4;
};
