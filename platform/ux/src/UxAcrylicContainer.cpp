/*
 * A translucent panel that holds one content widget in a zero-margin vertical layout and paints
 * itself as a rounded, bordered fill. The fill colour is the theme's layer background, with an
 * opacity taken from the config's tint opacity and shifted by the level. An optional white rim can
 * be drawn just inside the border. The level, config and highlight setters each store their value
 * and schedule a repaint, and so does any theme change. setContentWidget swaps the single hosted
 * child.
 */
#include <UxWidgets/UxAcrylicContainer.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>
#include <QVBoxLayout>

UxAcrylicContainer::UxAcrylicContainer(QWidget* parent) : QWidget(parent)
{
    // Translucent so the corners outside the rounded shape, and the partly transparent fill, let
    // whatever lies behind the widget show.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Every colour is read from the theme while painting, so a theme change only needs a repaint.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

UxAcrylicContainer::~UxAcrylicContainer() = default;

void UxAcrylicContainer::setContentWidget(QWidget* widget)
{
    // Passing the current content again does nothing, so it is not removed and re-added.
    if (widget == m_content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        // The old content is unparented, not deleted, so whoever holds the pointer owns it from
        // here on.
        m_content->setParent(nullptr);
    }
    m_content = widget;
    if (widget) {
        widget->setParent(this);
        layout()->addWidget(widget);
        // Reparenting hides a widget in Qt, so it must be shown again.
        widget->show();
    }
    updateGeometry();
}

QWidget* UxAcrylicContainer::getContentWidget() const
{
    return m_content;
}

void UxAcrylicContainer::setLevel(int level)
{
    // Out-of-range levels are clamped into the Thin..Thick range instead of being rejected.
    m_level = qBound(int(UxAcrylicLevelThin), level, int(UxAcrylicLevelThick));
    update();
}

int UxAcrylicContainer::getLevel() const
{
    return m_level;
}

UxAcrylicConfig UxAcrylicContainer::getConfig() const
{
    return m_config;
}

void UxAcrylicContainer::setConfig(const UxAcrylicConfig& config)
{
    m_config = config;
    update();
}

void UxAcrylicContainer::setHighlightVisible(bool visible)
{
    m_highlight = visible;
    update();
}

bool UxAcrylicContainer::getHighlightVisible() const
{
    return m_highlight;
}

QColor UxAcrylicContainer::getPanelColor() const
{
    QColor c = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor);
    // Each level covers more of the backdrop.
    const double opacity = qBound(0.0, m_config.tintOpacity + 0.06 * (m_level - UxAcrylicLevelBase), 1.0);
    c.setAlphaF(opacity);
    return c;
}

void UxAcrylicContainer::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter painter(this);
    const qreal r = m_config.cornerRadius;
    UxFluentDraw::drawRoundedRectWithBorder(&painter, QRectF(rect()), getPanelColor(),
                                            t->getCurrentModeSystemColor(UxTheme::CardStrokeColor),
                                            m_config.borderWidth, r, r, r, r);
    // The rim is drawn only when the highlight is on and both its configured opacity and width are
    // positive.
    if (m_highlight && m_config.highlightOpacity > 0 && m_config.highlightWidth > 0) {
        QColor rim(255, 255, 255);
        rim.setAlphaF(qBound(0.0, m_config.highlightOpacity, 1.0));
        const qreal b = m_config.borderWidth;
        // Inset by the border width, with each corner radius reduced by the same amount so the
        // rim's curve stays concentric with the border. The transparent fill leaves only the rim
        // stroke.
        UxFluentDraw::drawRoundedRectWithBorder(&painter, QRectF(rect()).adjusted(b, b, -b, -b), Qt::transparent, rim,
                                                m_config.highlightWidth, r - b, r - b, r - b, r - b);
    }
}

#include "UxWidgets/moc_UxAcrylicContainer.cpp"
