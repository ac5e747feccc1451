/*
 * Maps text style numbers to fonts. One family is chosen once per process from the installed
 * fonts, each style sets a pixel size and weight, and a matching CSS weight string is given for
 * use in HTML text.
 */
#include <UxWidgets/UxTypography.h>

#include <QFontDatabase>
#include <QGuiApplication>

QString UxTypography::getFontFamily()
{
    // The static initialiser runs only once, so if the first call comes before a QGuiApplication
    // exists, "DejaVu Sans" stays cached for the rest of the process.
    static const QString family = [] {
        if (!QGuiApplication::instance())
            return QStringLiteral("DejaVu Sans");
        const QStringList families = QFontDatabase().families();
        // The first preferred family that is installed wins; otherwise the application font's
        // family is used.
        for (const QString& candidate : {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")}) {
            if (families.contains(candidate))
                return candidate;
        }
        return QGuiApplication::font().family();
    }();
    return family;
}

QFont UxTypography::getFont(int textStyle)
{
    QFont font(getFontFamily());
    // Body text and any unknown style get 14 px at normal weight.
    int px = 14;
    QFont::Weight weight = QFont::Normal;
    switch (textStyle) {
    case UxTextStyleCaption: px = 12; break;
    case UxTextStyleBodyStrong: weight = QFont::DemiBold; break;
    case UxTextStyleSubtitle: px = 20; weight = QFont::DemiBold; break;
    case UxTextStyleTitle: px = 28; weight = QFont::DemiBold; break;
    case UxTextStyleTitleLarge: px = 34; weight = QFont::DemiBold; break;
    default: break;
    }
    font.setPixelSize(px);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString UxTypography::getTextHtmlWeight(int textStyle)
{
    switch (textStyle) {
    case UxTextStyleBodyStrong:
    case UxTextStyleSubtitle:
    case UxTextStyleTitle:
    case UxTextStyleTitleLarge:
        // The CSS counterpart of the DemiBold weight that getFont gives these same styles.
        return QStringLiteral("600");
    default:
        return QStringLiteral("400");
    }
}
