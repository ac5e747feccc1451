#pragma once

#include <QAbstractButton>
#include <QPainter>
#include <QtMath>

#include <UxWidgets/UxTheme.h>

// Shared by the buttons drawn as an 18 px indicator followed by their text (check box, radio button).
namespace uxindicator {

constexpr int Indicator = 18;
constexpr int Gap = 8;

inline QSize sizeHint(const QAbstractButton& button)
{
    const QFontMetrics fm(button.font());
    // Two pixels of slack: eliding measures in fractions and would cut a text that fits exactly.
    const int textWidth = button.text().isEmpty() ? 0 : Gap + qCeil(fm.horizontalAdvance(button.text())) + 2;
    return QSize(Indicator + textWidth, qMax(28, fm.height()));
}

// The text right of the indicator, in the theme's (disabled) text colour, elided to the button's width.
inline void drawText(QPainter& p, const QAbstractButton& button)
{
    if (button.text().isEmpty())
        return;
    const UxTheme* t = UxTheme::getInstance();
    p.setPen(t->getCurrentModeSystemColor(button.isEnabled() ? UxTheme::TextNormalRestColor
                                                              : UxTheme::TextNormalDisabledColor));
    p.setFont(button.font());
    const QRect textRect(Indicator + Gap, 0, button.width() - Indicator - Gap, button.height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               button.fontMetrics().elidedText(button.text(), Qt::ElideRight, textRect.width()));
}

} // namespace uxindicator
