#pragma once

#include <UxWidgets/UxPushButton.h>

class QAction;
class UxMenu;

// A push button with a chevron that opens a menu of actions below itself. Each triggered action is also
// reported by its index in the menu (actionTriggered).
class UxDropDownButton : public UxPushButton
{
    Q_OBJECT
public:
    explicit UxDropDownButton(QWidget* parent = nullptr);
    explicit UxDropDownButton(const QString& text, QWidget* parent = nullptr);
    ~UxDropDownButton() override;

    // Appends an action; it belongs to the button's menu.
    QAction* addMenuAction(const QString& text);
    QAction* addMenuAction(const QIcon& icon, const QString& text);
    // Removes and deletes every action.
    void clearMenuActions();
    QList<QAction*> getMenuActions() const;
    // UxMenu::UxMenuActionStyle of the menu's actions.
    void setActionStyle(int style);
    int getActionStyle() const;
    UxMenu* getMenu() const;
    // Opens the menu below the button (what a click does).
    void showMenu();

signals:
    void actionTriggered(int index);

protected:
    void drawIconAndText(QPainter& painter, const QRect& rect) override;
    int decorationWidth() const override;

private:
    UxMenu* m_menu = nullptr;
    int m_actionStyle = 0;
};
