/*
 * Draws a combo box itself instead of through the style: a rounded 4px frame whose fill and stroke
 * come from UxTheme for the current state, left-aligned elided text or placeholder, and a stroked
 * down chevron. In subtle mode there is no fill until hover and the border appears only with
 * focus. sizeHint reserves the same margins that paintEvent uses, and both size hints are at least
 * the height from getUxButtonMetrics(0).
 */
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionComboBox>

UxComboBox::UxComboBox(QWidget* parent) : QComboBox(parent)
{
    // WA_Hover makes Qt repaint on mouse enter and leave, so underMouse() in paintEvent switches
    // the hover fill.
    setAttribute(Qt::WA_Hover, true);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

UxComboBox::~UxComboBox() = default;

int UxComboBox::findDataIgnoringCase(const QString& value, int role) const
{
    // Returns the first matching row, or -1 when none matches, including on an empty combo.
    for (int i = 0; i < count(); ++i) {
        if (itemData(i, role).toString().compare(value, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void UxComboBox::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxComboBox::getSubtle() const
{
    return m_subtle;
}

QSize UxComboBox::sizeHint() const
{
    QSize s = QComboBox::sizeHint();
    // Room for the widest item beside the chevron, as paintEvent lays them out.
    int widest = fontMetrics().horizontalAdvance(placeholderText());
    for (int i = 0; i < count(); ++i)
        widest = qMax(widest, fontMetrics().horizontalAdvance(itemText(i)));
    // 12 left padding, 10 chevron, 8 gap and 12 right padding plus 2 more: 44px beyond the widest
    // text, so 100px of text needs at least 144px.
    s.setWidth(qMax(s.width(), widest + 12 + 10 + 8 + 12 + 2));
    s.setHeight(qMax(s.height(), getUxButtonMetrics(0).height));
    return s;
}

QSize UxComboBox::minimumSizeHint() const
{
    QSize s = QComboBox::minimumSizeHint();
    s.setHeight(qMax(s.height(), getUxButtonMetrics(0).height));
    return s;
}

void UxComboBox::paintEvent(QPaintEvent*)
{
    UxTheme* t = UxTheme::getInstance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool hover = underMouse() && isEnabled();
    QColor fill;
    QColor stroke;
    // Subtle leaves fill and stroke invalid unless hovered or focused, and invalid colours are
    // skipped below, so a subtle box at rest draws no frame.
    if (m_subtle) {
        if (hover)
            fill = t->getCurrentModeSystemColor(UxTheme::SubtleFillHoverColor);
        if (hasFocus())
            stroke = t->getCurrentModeSystemColor(UxTheme::AccentRestColor);
    } else {
        fill = t->getCurrentModeSystemColor(!isEnabled() ? UxTheme::ControlFillDisabledColor
                                            : hover      ? UxTheme::ControlFillHoverColor
                                                         : UxTheme::ControlFillRestColor);
        stroke = t->getCurrentModeSystemColor(hasFocus() ? UxTheme::AccentRestColor : UxTheme::ControlStrokeRestColor);
    }
    QPainterPath path;
    // The half-pixel inset puts the 1px stroke on pixel centres, so it is not blurred across two
    // pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (fill.isValid())
        painter.fillPath(path, fill);
    if (stroke.isValid()) {
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
    }

    const QColor text = t->getCurrentModeSystemColor(isEnabled() ? UxTheme::TextNormalRestColor
                                                                 : UxTheme::TextNormalDisabledColor);
    const int chevron = 10;
    const QRect textRect = rect().adjusted(12, 0, -(12 + chevron + 8), 0);
    // The placeholder shows only when no item is current (index -1) and placeholder text is set.
    const bool placeholder = currentIndex() < 0 && !placeholderText().isEmpty();
    painter.setPen(placeholder ? t->getCurrentModeSystemColor(UxTheme::TextPlaceholderColor) : text);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(placeholder ? placeholderText() : currentText(), Qt::ElideRight,
                                              textRect.width()));

    // Chevron pointing down at the right edge.
    const QPointF c(width() - 12 - chevron / 2.0, height() / 2.0);
    QPainterPath arrow;
    // Three points form a V: from 5px left and 2px above the centre, down to 3px below it, then up
    // to 5px right.
    arrow.moveTo(c.x() - chevron / 2.0, c.y() - 2);
    arrow.lineTo(c.x(), c.y() + 3);
    arrow.lineTo(c.x() + chevron / 2.0, c.y() - 2);
    painter.setPen(QPen(text, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

#include "UxWidgets/moc_UxComboBox.cpp"
