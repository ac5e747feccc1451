#pragma once

#include <QString>

class QWidget;

// Themed tool tips.
class UxToolTipManager
{
public:
    // Mode 0: tool tips take the theme's colours and font and follow theme changes.
    static void install(int mode = 0);
    static bool isInstalled();

    // Tool tips of `widget` wrap their plain text at `width` px (0 or less: back to the default look). The
    // text stays plain: it is escaped before it is shown.
    static void setWidgetPreferredTextWidth(QWidget* widget, int width);
    static int getWidgetPreferredTextWidth(const QWidget* widget);
    // The rich text shown for `text` at `width` px: escaped, line breaks kept, wrapped by the tool tip.
    static QString wrappedToolTipText(const QString& text, int width);
};
