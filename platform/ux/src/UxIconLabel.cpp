/*
 * Widget that paints one QIcon at a fixed size, aligned within its rect, and asks its layout for
 * exactly that size. It repaints on every theme change, so icon engines that look up theme colours
 * while rendering pick up the new colours.
 */
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>
#include <QStyle>

UxIconLabel::UxIconLabel(QWidget* parent)
    : UxIconLabel(QIcon(), parent)
{
}

UxIconLabel::UxIconLabel(const QIcon& icon, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
{
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

void UxIconLabel::setIcon(const QIcon& icon)
{
    m_icon = icon;
    update();
}

QIcon UxIconLabel::getIcon() const
{
    return m_icon;
}

void UxIconLabel::setIconSize(const QSize& size)
{
    m_iconSize = size;
    // The size hint follows the icon size, so the layout is told to query it again.
    updateGeometry();
    update();
}

QSize UxIconLabel::getIconSize() const
{
    return m_iconSize;
}

void UxIconLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

Qt::Alignment UxIconLabel::getAlignment() const
{
    return m_alignment;
}

QSize UxIconLabel::sizeHint() const
{
    return m_iconSize;
}

void UxIconLabel::paintEvent(QPaintEvent*)
{
    if (m_icon.isNull())
        return;
    QPainter p(this);
    // alignedRect mirrors horizontal alignment for right-to-left layouts.
    const QRect target = QStyle::alignedRect(layoutDirection(), m_alignment, m_iconSize, rect());
    // A disabled widget paints the icon's disabled mode.
    m_icon.paint(&p, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

#include "UxWidgets/moc_UxIconLabel.cpp"
