/*
 * A rounded card with a header row (a 16 px icon and a title) above an optional content widget, in
 * one vertical layout. applyTitleStyle derives the whole header look from the icon, the subtle
 * flag and the dimmed flag. A subtle title uses text style 2 instead of 3, and dimming switches
 * both the title and the icon tint to the disabled text colour. Each setter that affects the
 * header calls it again, and so does any theme change.
 */
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

UxCard::UxCard(const QIcon& icon, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(16, 14, 16, 16);
    m_layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setFixedSize(16, 16);
    m_titleLabel = new UxLabel(title, this);
    header->addWidget(m_iconLabel);
    header->addWidget(m_titleLabel, 1);
    m_layout->addLayout(header);
    applyTitleStyle();
    // The icon tint is baked into a pixmap, so a theme change has to restyle the header, not just
    // repaint.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        applyTitleStyle();
        update();
    });
}

UxCard::~UxCard() = default;

void UxCard::setTitle(const QString& title)
{
    m_titleLabel->setText(title);
}

QString UxCard::getTitle() const
{
    return m_titleLabel->text();
}

void UxCard::setIcon(const QIcon& icon)
{
    m_icon = icon;
    applyTitleStyle();
}

void UxCard::setSubtleTitleStyle(bool subtle)
{
    m_subtleTitle = subtle;
    applyTitleStyle();
}

bool UxCard::getSubtleTitleStyle() const
{
    return m_subtleTitle;
}

void UxCard::setAllTitleDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    applyTitleStyle();
}

bool UxCard::getAllTitleDimmed() const
{
    return m_dimmed;
}

void UxCard::setContentWidget(QWidget* widget)
{
    if (m_content == widget)
        return;
    // The previous content is deleted. If it was already deleted elsewhere, the QPointer reads
    // null and the delete does nothing.
    delete m_content.data();
    m_content = widget;
    if (widget)
        m_layout->addWidget(widget);
}

QWidget* UxCard::getContentWidget() const
{
    return m_content;
}

void UxCard::applyTitleStyle()
{
    UxTheme* t = UxTheme::getInstance();
    const QColor colour = t->getCurrentModeSystemColor(m_dimmed ? UxTheme::TextNormalDisabledColor
                                                                : UxTheme::TextNormalRestColor);
    m_titleLabel->setTextStyle(m_subtleTitle ? 2 : 3);
    m_titleLabel->setTextColor(m_dimmed ? colour : QColor());
    QPixmap pm = m_icon.pixmap(QSize(16, 16));
    if (!pm.isNull()) {
        QPainter tint(&pm);
        // SourceIn keeps the pixmap's alpha and replaces its colour, so the icon takes the title's
        // colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pm.rect(), colour);
    }
    m_iconLabel->setPixmap(pm);
    // Hidden when there is no icon; the layout then skips it and its spacing.
    m_iconLabel->setVisible(!m_icon.isNull());
}

void UxCard::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(t->getCurrentModeSystemColor(UxTheme::CardStrokeColor));
    p.setBrush(t->getCurrentModeSystemColor(UxTheme::CardBackGroundRestColor));
    // The half-pixel inset puts the 1 px stroke on whole pixels inside the widget's bounds.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

#include "UxWidgets/moc_UxCard.cpp"
