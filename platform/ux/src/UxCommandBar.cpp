/*
 * Lays widgets out in a row or a column with 4px margins and spacing, and paints a rounded card
 * behind them unless subtle. Indices in insertWidget, getWidgetIndex, getWidget and getWidgetCount
 * count only layout items that hold a widget, so spacers and stretches are skipped while
 * separators, being widgets, count.
 */
#include <UxWidgets/UxCommandBar.h>
#include <UxWidgets/UxSeparator.h>
#include <UxWidgets/UxTheme.h>

#include <QBoxLayout>
#include <QPainter>

UxCommandBar::UxCommandBar(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
    , m_orientation(orientation)
{
    m_layout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setSpacing(4);
    // paintEvent reads its colours from UxTheme each time, so a repaint on theme change is enough
    // to follow it.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

Qt::Orientation UxCommandBar::getOrientation() const
{
    return m_orientation;
}

void UxCommandBar::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxCommandBar::getSubtle() const
{
    return m_subtle;
}

void UxCommandBar::setSurfaceRole(int role)
{
    m_surfaceRole = role;
    update();
}

int UxCommandBar::getSurfaceRole() const
{
    return m_surfaceRole;
}

void UxCommandBar::addButton(QWidget* button)
{
    addWidget(button);
}

void UxCommandBar::addWidget(QWidget* widget)
{
    if (!widget)
        return;
    m_layout->addWidget(widget);
}

UxSeparator* UxCommandBar::addSeparator()
{
    auto* separator = new UxSeparator(m_orientation, this);
    // In a horizontal bar the separator is 1px wide and stands between buttons; in a vertical bar
    // it is 1px tall.
    if (m_orientation == Qt::Horizontal)
        separator->setFixedWidth(1);
    else
        separator->setFixedHeight(1);
    m_layout->addWidget(separator);
    return separator;
}

void UxCommandBar::insertWidget(int index, QWidget* widget)
{
    if (!widget)
        return;
    // Defaults to the end, so an index at or past the widget count, or a negative one, appends.
    int layoutIndex = m_layout->count();
    int seen = 0;
    // Maps a widget index to a layout index: with items [A, spacer, B], index 1 resolves to layout
    // position 2, just before B.
    for (int i = 0; i < m_layout->count(); ++i) {
        if (!m_layout->itemAt(i)->widget())
            continue;
        if (seen == index) {
            layoutIndex = i;
            break;
        }
        ++seen;
    }
    m_layout->insertWidget(layoutIndex, widget);
}

void UxCommandBar::takeWidget(QWidget* widget)
{
    // Only widgets in this layout are removed; removeWidget neither deletes nor reparents the
    // widget.
    if (widget && getWidgetIndex(widget) >= 0)
        m_layout->removeWidget(widget);
}

int UxCommandBar::getWidgetIndex(QWidget* widget) const
{
    if (!widget)
        return -1;
    int seen = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* w = m_layout->itemAt(i)->widget();
        if (!w)
            continue;
        if (w == widget)
            return seen;
        ++seen;
    }
    return -1;
}

int UxCommandBar::getWidgetCount() const
{
    int count = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (m_layout->itemAt(i)->widget())
            ++count;
    }
    return count;
}

QWidget* UxCommandBar::getWidget(int index) const
{
    int seen = 0;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* w = m_layout->itemAt(i)->widget();
        if (!w)
            continue;
        if (seen == index)
            return w;
        ++seen;
    }
    return nullptr;
}

void UxCommandBar::paintEvent(QPaintEvent*)
{
    // Subtle bars paint nothing, so the parent's background shows through.
    if (m_subtle)
        return;
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor);
    // Role 1 selects the flyout background; any other value keeps the layer background.
    if (m_surfaceRole == 1)
        fill = t->getCurrentModeSystemColor(UxTheme::FlyoutBackGroundColor);
    p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor), 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

#include "UxWidgets/moc_UxCommandBar.cpp"
