/*
 * Maps icon-font glyph numbers to SVG files under the application's resources, with one folder per
 * font. The requested font is tried first, then the other font, then a placeholder, and each
 * result is cached per font order and glyph.
 */
#include <UxWidgets/UxIconFont.h>

#include <QFile>
#include <QHash>

namespace {

QString resourcePath(const char* font, int glyph)
{
    return QStringLiteral(":/UxWidgets/icons/%1/%2.svg")
        .arg(QLatin1String(font))
        .arg(QString::number(glyph, 16).toLower().rightJustified(4, QLatin1Char('0')));
}

// The glyph of the asked font, else of the other one, else the placeholder.
QString lookup(bool fluentFirst, int glyph)
{
    static QHash<qint64, QString> cache;
    // The font order goes in the high 32 bits and the glyph, as unsigned, in the low bits, so the
    // two orders are cached separately.
    const qint64 key = (qint64(fluentFirst) << 32) | quint32(glyph);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return it.value();
    const char* order[2] = {fluentFirst ? "fluent" : "ux", fluentFirst ? "ux" : "fluent"};
    QString found = QStringLiteral(":/UxWidgets/icons/placeholder.svg");
    for (const char* font : order) {
        const QString path = resourcePath(font, glyph);
        if (QFile::exists(path)) {
            found = path;
            break;
        }
    }
    // The placeholder result is cached too, so the resources for a missing glyph are probed only
    // once.
    cache.insert(key, found);
    return found;
}

} // namespace

QString UxFluentIconFont::getGlyphPath(int glyph)
{
    return lookup(true, glyph);
}

QString UxIconFont::getGlyphPath(int glyph)
{
    return lookup(false, glyph);
}
