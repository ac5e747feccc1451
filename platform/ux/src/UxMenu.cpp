/*
 * Themed QMenu and QMenuBar built on style sheets whose colours are rebuilt from the theme at
 * construction and on each themeChanged. Menu item text colours come from the palette, so
 * paintEvent can redraw actions marked destructive (through a dynamic action property) in another
 * colour. It also paints the check mark for checked actions that have no icon. A menu flagged as a
 * popup container deletes itself once it is hidden.
 */
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QAction>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace {

QString rgba(const QColor& c)
{
    // Builds a style sheet colour from the colour's four channels, each an integer from 0 to 255.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor color(UxTheme::UxSystemColor id)
{
    return UxTheme::getInstance()->getCurrentModeSystemColor(id);
}

// A dynamic property on the QAction holds its semantic; an action that never had it set reads back
// as 0 through toInt of an invalid variant.
constexpr const char* kSemanticProperty = "uxActionSemantic";

// Item text follows the palette (the style sheet gives the item no colour of its own, except disabled),
// so that one item can be drawn in another colour.
void setTextColors(QPalette& palette, const QColor& text)
{
    // Only the Active and Inactive groups change; the Disabled group is left to the style sheet's
    // item:disabled colour.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text, QPalette::HighlightedText})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, role, text);
}

} // namespace

UxMenu::UxMenu(QWidget* parent)
    : UxMenu(QString(), parent)
{
}

UxMenu::UxMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
    setFont(UxTypography::getFont(2));
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxMenu::applyTheme);
    applyTheme();
}

void UxMenu::setActionSemantic(QAction* action, int semantic)
{
    // A null action is ignored.
    if (action)
        action->setProperty(kSemanticProperty, semantic);
}

int UxMenu::getActionSemantic(const QAction* action)
{
    return action ? action->property(kSemanticProperty).toInt() : NoActionSemantic;
}

QAction* UxMenu::addUxIconAction(const QIcon& icon, const QString& text)
{
    return addAction(icon, text);
}

void UxMenu::setIsPopupContainer(bool container)
{
    m_popupContainer = container;
}

bool UxMenu::getIsPopupContainer() const
{
    return m_popupContainer;
}

void UxMenu::applyTheme()
{
    // QString::arg with several arguments fills the lowest placeholder number first, so %5 is the
    // divider, %6 the secondary accent and %7 the accent, whatever order they appear in within the
    // sheet. The selected item's background is the selected fill blended over the flyout
    // background beforehand, so the sheet gets a single colour.
    setStyleSheet(QStringLiteral(
        "QMenu { background: %1; border: 1px solid %2; padding: 4px; }"
        "QMenu::item { padding: 7px 28px 7px 12px; margin: 1px 0px; border-radius: 4px; }"
        "QMenu::item:selected { background: %3; }"
        "QMenu::item:disabled { color: %4; }"
        "QMenu::icon { padding-left: 10px; }"
        "QMenu::icon:checked { background: %6; border: 1px solid %7; border-radius: 4px; }"
        // The check mark is painted by paintEvent; the style's own box stays invisible.
        "QMenu::indicator { width: 16px; height: 16px; background: transparent; border: none; }"
        "QMenu::separator { height: 1px; background: %5; margin: 4px 8px; }"
        "QMenu::right-arrow { width: 8px; height: 8px; }")
                      .arg(rgba(color(UxTheme::FlyoutBackGroundColor)), rgba(color(UxTheme::FlyoutStrokeColor)),
                           rgba(UxTheme::blendColors(color(UxTheme::FlyoutBackGroundColor),
                                                     color(UxTheme::SubtleFillSelectedColor))),
                           rgba(color(UxTheme::TextNormalDisabledColor)), rgba(color(UxTheme::DividerStrokeColor)),
                           rgba(color(UxTheme::AccentSecondaryColor)), rgba(color(UxTheme::AccentRestColor))));
    // Item text takes the theme's normal text colour through the palette rather than through the
    // sheet.
    QPalette itemPalette = palette();
    setTextColors(itemPalette, color(UxTheme::TextNormalRestColor));
    setPalette(itemPalette);
}

void UxMenu::hideEvent(QHideEvent* event)
{
    QMenu::hideEvent(event);
    // A popup container deletes itself on every hide, so it must be heap-allocated and no pointer
    // to it may be used after it closes.
    if (m_popupContainer)
        deleteLater();
}

QRect UxMenu::checkMarkRect(const QAction* action) const
{
    // The const_cast is needed only because actionGeometry takes a non-const pointer. The 16 px
    // box is centred vertically, e.g. a 30 px item places it 7 px below the item's top.
    const QRect item = actionGeometry(const_cast<QAction*>(action));
    // The item's highlight starts 4 px in (the menu's padding); the mark sits in its first 24 px.
    return QRect(item.left() + 6, item.top() + (item.height() - 16) / 2, 16, 16);
}

void UxMenu::paintEvent(QPaintEvent* event)
{
    // The base class paints every item first; the two passes below draw over it, limited to the
    // region being repainted.
    QMenu::paintEvent(event);
    QPainter painter(this);
    painter.setClipRegion(event->region());
    // First pass: each visible, enabled, non-separator destructive action is painted again. Its
    // rect is first filled with the flyout background to hide the base drawing, then drawn by the
    // style with the destructive colour in its palette.
    for (QAction* action : actions()) {
        if (!action->isVisible() || action->isSeparator() || !action->isEnabled()
            || getActionSemantic(action) != DestructiveActionSemantic)
            continue;
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        option.rect = actionGeometry(action);
        setTextColors(option.palette, color(UxTheme::DestructiveActionForegroundColor));
        painter.fillRect(option.rect, color(UxTheme::FlyoutBackGroundColor));
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Second pass: each checked, checkable action without an icon gets the mark in its check box,
    // in the accent colour or in the disabled text colour. Actions that have an icon are shown
    // checked by the sheet's icon:checked rule instead.
    for (const QAction* action : actions()) {
        if (!action->isVisible() || action->isSeparator() || !action->isCheckable() || !action->isChecked()
            || !action->icon().isNull())
            continue;
        painter.setPen(color(action->isEnabled() ? UxTheme::AccentRestColor : UxTheme::TextNormalDisabledColor));
        UxIcon::drawFluentIcon(&painter, checkMarkRect(action), 0xE73E, 14);
    }
}

UxMenuBar::UxMenuBar(QWidget* parent)
    : QMenuBar(parent)
{
    setFont(UxTypography::getFont(2));
    // This keeps the bar a widget inside the window, so the style sheet and the fixed height apply
    // to it.
    setNativeMenuBar(false);
    // A fixed height keeps the bar vertically centred in taller rows such as the title bar. Items get a
    // minimum height instead of vertical padding, so that taller fallback fonts (CJK) still fit: an
    // item taller than the bar would send every menu into the overflow button.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(32);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxMenuBar::applyTheme);
    applyTheme();
}

void UxMenuBar::setHorizontalMargin(int margin)
{
    // Negative margins become 0; the margin is the bar's left and right padding in the sheet.
    m_margin = qMax(0, margin);
    applyTheme();
}

int UxMenuBar::getHorizontalMargin() const
{
    return m_margin;
}

void UxMenuBar::applyTheme()
{
    setStyleSheet(QStringLiteral(
        "QMenuBar { background: transparent; padding: 0px %1px; spacing: 2px; }"
        "QMenuBar::item { color: %2; background: transparent; padding: 0px 10px; min-height: 30px; border-radius: 4px; }"
        "QMenuBar::item:selected { background: %3; }"
        "QMenuBar::item:pressed { background: %4; }"
        "QMenuBar::item:disabled { color: %5; }")
                      .arg(m_margin)
                      .arg(rgba(color(UxTheme::TextNormalRestColor)), rgba(color(UxTheme::SubtleFillHoverColor)),
                           rgba(color(UxTheme::SubtleFillSelectedColor)), rgba(color(UxTheme::TextNormalDisabledColor))));
    // The padding can change the size hint, so the layout is told before the repaint.
    updateGeometry();
    update();
}

#include "UxWidgets/moc_UxMenu.cpp"
