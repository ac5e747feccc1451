/*
 * Holds one central widget in a vertical layout with 12px margins and, unless subtle, paints a
 * rounded card behind it in theme colours, repainting on theme change.
 */
#include <UxWidgets/UxContainer.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>
#include <QVBoxLayout>

UxContainer::UxContainer(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxContainer::~UxContainer() = default;

void UxContainer::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxContainer::getSubtle() const
{
    return m_subtle;
}

void UxContainer::setCentralWidget(QWidget* widget)
{
    // Setting the same widget again does nothing; otherwise the previous central widget is
    // deleted, so callers must not keep using it.
    if (m_central == widget)
        return;
    delete m_central.data();
    m_central = widget;
    if (widget)
        layout()->addWidget(widget);
}

QWidget* UxContainer::getCentralWidget() const
{
    return m_central;
}

void UxContainer::paintEvent(QPaintEvent*)
{
    if (m_subtle)
        return;
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor));
    p.setBrush(t->getCurrentModeSystemColor(UxTheme::CardBackGroundRestColor));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

#include "UxWidgets/moc_UxContainer.cpp"
