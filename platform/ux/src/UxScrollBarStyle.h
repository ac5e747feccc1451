#pragma once

#include <UxWidgets/UxTheme.h>

#include <QString>

// The library's thin scroll bars as a style sheet for a QScrollBar: a rounded thumb of the theme's thumb
// colour on a transparent (subtle) or theme-coloured track, without step buttons.
inline QString uxScrollBarStyleSheet(bool subtle)
{
    UxTheme* t = UxTheme::getInstance();
    const QString thumb = t->getCurrentModeSystemColor(UxTheme::ScrollBarThumbColor).name(QColor::HexArgb);
    const QString track = subtle ? QStringLiteral("transparent")
                                 : t->getCurrentModeSystemColor(UxTheme::ScrollBarTrackColor).name(QColor::HexArgb);
    const int width = subtle ? 6 : 10;
    return QStringLiteral(
               "QScrollBar:vertical{background:%1;width:%3px;margin:0;border:none;}"
               "QScrollBar::handle:vertical{background:%2;border-radius:%4px;min-height:24px;}"
               "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
               "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
               "QScrollBar:horizontal{background:%1;height:%3px;margin:0;border:none;}"
               "QScrollBar::handle:horizontal{background:%2;border-radius:%4px;min-width:24px;}"
               "QScrollBar::add-line:horizontal,QScrollBar::sub-line:horizontal{width:0;}"
               "QScrollBar::add-page:horizontal,QScrollBar::sub-page:horizontal{background:transparent;}")
        .arg(track, thumb)
        .arg(width)
        .arg(width / 2);
}
