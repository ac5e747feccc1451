/*
 * Push button that opens a menu of actions below itself when clicked and reports a chosen action
 * by its index in that menu. Drawing reserves a strip on the right for a chevron and leaves the
 * rest of the rectangle to the base button.
 */
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxMenu.h>

#include <QAction>
#include <QPainter>
#include <QPainterPath>

namespace {
// Width in pixels kept free at the right edge for the chevron.
constexpr int kChevronRoom = 20;
}

UxDropDownButton::UxDropDownButton(QWidget* parent)
    : UxDropDownButton(QString(), parent)
{
}

UxDropDownButton::UxDropDownButton(const QString& text, QWidget* parent)
    : UxPushButton(text, parent)
    , m_menu(new UxMenu(this))
{
    connect(this, &QPushButton::clicked, this, &UxDropDownButton::showMenu);
    connect(m_menu, &QMenu::triggered, this, [this](QAction* action) {
        // indexOf gives -1 for an action that is not in the menu's own list, and then nothing is
        // emitted.
        const int index = m_menu->actions().indexOf(action);
        if (index >= 0)
            emit actionTriggered(index);
    });
}

UxDropDownButton::~UxDropDownButton() = default;

QAction* UxDropDownButton::addMenuAction(const QString& text)
{
    return m_menu->addAction(text);
}

QAction* UxDropDownButton::addMenuAction(const QIcon& icon, const QString& text)
{
    return m_menu->addUxIconAction(icon, text);
}

void UxDropDownButton::clearMenuActions()
{
    // The menu deletes the actions it owns (all that addMenuAction made).
    m_menu->clear();
}

QList<QAction*> UxDropDownButton::getMenuActions() const
{
    return m_menu->actions();
}

void UxDropDownButton::setActionStyle(int style)
{
    m_actionStyle = style;
}

int UxDropDownButton::getActionStyle() const
{
    return m_actionStyle;
}

UxMenu* UxDropDownButton::getMenu() const
{
    return m_menu;
}

void UxDropDownButton::showMenu()
{
    // An empty menu is not opened.
    if (m_menu->actions().isEmpty())
        return;
    // Pops up at the button's bottom-left corner, 2 px lower.
    m_menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

int UxDropDownButton::decorationWidth() const
{
    return kChevronRoom;
}

void UxDropDownButton::drawIconAndText(QPainter& painter, const QRect& rect)
{
    const QRect content = rect.adjusted(0, 0, -kChevronRoom, 0);
    UxPushButton::drawIconAndText(painter, content);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(getCurrentTextColor(), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The chevron centre sits at rect.right() - 6, so its 8 px width spans right - 10 to right - 2
    // inside the reserved strip.
    const QPointF c(rect.right() - kChevronRoom / 2.0 + 4, rect.center().y() + 0.5);
    QPainterPath chevron;
    chevron.moveTo(c + QPointF(-4, -2));
    chevron.lineTo(c + QPointF(0, 2));
    chevron.lineTo(c + QPointF(4, -2));
    painter.drawPath(chevron);
    painter.restore();
}

#include "UxWidgets/moc_UxDropDownButton.cpp"
