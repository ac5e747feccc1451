/*
 * Paints the account button's content inside the rectangle the base button hands over: a filled
 * circle holding a person glyph, and to its right a column of one or two text lines, each elided
 * at the right to fit. The setters compare before storing, so passing the current values causes no
 * repaint. New texts also call updateGeometry, while attention only repaints. Attention 1 adds a
 * ring round the avatar and gives the detail line the error colour.
 */
#include "ResourceCenterAccountHeaderButton.h"

#include "VespiraLabelStyle.h"

#include <UxWidgets/UxButtonVisualResolver.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kPersonGlyph = 0xE77B;
constexpr int kAvatarColor = 44;
constexpr int kErrorColor = 69;
} // namespace

ResourceCenterAccountHeaderButton::ResourceCenterAccountHeaderButton(QWidget* parent)
    : UxPushButton(parent)
{
}

void ResourceCenterAccountHeaderButton::setAccountTexts(const QString& primaryText, const QString& secondaryText)
{
    // Both texts must match for the early return; changing either one stores both and re-lays out.
    if (primaryText == m_primaryText && secondaryText == m_secondaryText)
        return;
    m_primaryText = primaryText;
    m_secondaryText = secondaryText;
    updateGeometry();
    update();
}

void ResourceCenterAccountHeaderButton::setAttention(int attention)
{
    if (attention == m_attention)
        return;
    m_attention = attention;
    update();
}

QSize ResourceCenterAccountHeaderButton::calculateSizeHint() const
{
    // The hint is fixed whatever the texts are; text that does not fit is elided when painted
    // rather than widening the button.
    return QSize(244, 80);
}

void ResourceCenterAccountHeaderButton::drawIconAndText(QPainter& painter, const QRect& rect)
{
    UxTheme* theme = UxTheme::getInstance();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);

    const int l = rect.left();
    const int t = rect.top();
    const int w = rect.width();
    const int h = rect.height();
    // Centres the avatar vertically: with h = 80 and AvatarSize 48 its top is t + 16, and it
    // starts AvatarLeft (20) px from the left edge.
    const QRect avatar(l + AvatarLeft, t + (h - AvatarSize) / 2, AvatarSize, AvatarSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme->getCurrentModeSystemColor(kAvatarColor));
    // The half-pixel inset keeps the antialiased edge of the fill inside the 48 px square.
    painter.drawEllipse(QRectF(avatar).adjusted(0.5, 0.5, -0.5, -0.5));
    // Only the value 1 draws the ring; any other value paints as plain. The ring is inset 1 px so
    // its 2 px pen stays inside the filled circle.
    if (m_attention == 1) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme->getCurrentModeSystemColor(kErrorColor), 2.0));
        painter.drawEllipse(QRectF(avatar).adjusted(1, 1, -1, -1));
    }
    // A 24 px icon box offset 12 px from the avatar's corner is centred in the 48 px circle.
    UxButtonVisualResolver::paintIcon(&painter, QRect(avatar.left() + 12, avatar.top() + 12, 24, 24), kPersonGlyph,
                                      16, 16, 16, getCurrentVisualState());

    const QFont primaryFont = UxTypography::getFont(3);
    const QFont secondaryFont = UxTypography::getFont(2);
    const int p = QFontMetrics(primaryFont).height();
    const int s = QFontMetrics(secondaryFont).height();
    const int columnLeft = l + TextLeft;
    // Text runs from TextLeft to TextRightMargin before the right edge; for w = 244 that is 244 -
    // 80 - 22 + 1 = 143 px. qMax keeps the width at 0 or above on narrow rects.
    const int columnWidth = qMax(0, w - TextLeft - TextRightMargin + 1);
    // Centres both lines plus their 2 px gap as one block. Example: h = 80, p = 20, s = 16 gives
    // firstTop = t + (80 - 38) / 2 = t + 21. The block stays there even when there is no second
    // line.
    const int firstTop = t + (h - p - s - 2) / 2;

    painter.setFont(primaryFont);
    painter.setPen(getCurrentTextColor());
    UxFluentDraw::drawControlText(&painter, QRectF(columnLeft, firstTop, columnWidth, p),
                                  QFontMetrics(primaryFont).elidedText(m_primaryText, Qt::ElideRight, columnWidth),
                                  Qt::AlignLeft | Qt::AlignVCenter);
    // With an empty detail line only the primary line is drawn, still at the top computed for two
    // lines.
    if (!m_secondaryText.isEmpty()) {
        painter.setFont(secondaryFont);
        painter.setPen(
            theme->getCurrentModeSystemColor(m_attention == 1 ? kErrorColor : VespiraLabelStyle::CaptionColor));
        UxFluentDraw::drawControlText(
            &painter, QRectF(columnLeft, firstTop + p + 2, columnWidth, s),
            QFontMetrics(secondaryFont).elidedText(m_secondaryText, Qt::ElideRight, columnWidth),
            Qt::AlignLeft | Qt::AlignVCenter);
    }
    painter.restore();
}

#include "moc_ResourceCenterAccountHeaderButton.cpp"
