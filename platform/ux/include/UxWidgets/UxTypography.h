#pragma once

#include <QFont>
#include <QString>

// Text styles passed by number to UxLabel::setTextStyle and UxTypography::getFont.
enum UxTextStyle {
    UxTextStyleCaption = 1,     // 12 px: captions, row texts, notes
    UxTextStyleBody = 2,        // 14 px: body text
    UxTextStyleBodyStrong = 3,  // 14 px semibold: titles of rows, values
    UxTextStyleSubtitle = 4,    // 20 px semibold: section titles
    UxTextStyleTitle = 5,       // 28 px semibold: page titles, hero lines
    UxTextStyleTitleLarge = 6,  // 34 px semibold: product name, large page titles
};

class UxTypography
{
public:
    // The font of a text style; unknown styles answer the body font.
    static QFont getFont(int textStyle);
    // The CSS font weight of a text style ("400", "600").
    static QString getTextHtmlWeight(int textStyle);
    // The UI font family: Noto Sans when installed, else DejaVu Sans, else the system default.
    static QString getFontFamily();
};
