/*
 * Turns setting values into INI text and writes sections, comments and key=value lines to an
 * optional stream, recording each value under "section/key" in an optional map. The boolean, real
 * and integer setters format their value and pass it to text(), which escapes it with
 * iniEscapedValue. Calling section() first sets the section name used in the capture keys of later
 * text() calls.
 */
#include "IniBlockWriter.h"

#include <QTextStream>

namespace prefstore {

namespace {

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

} // namespace

QString iniText(const QVariant& value)
{
    // A string list is joined with commas, so ["a","b"] becomes "a,b".
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Counts C0 controls, DEL and the C1 range 0x80–0x9f as control characters.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

QString iniEscapedValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 4);
    if (value.startsWith(QLatin1Char('@')))
        out += QLatin1Char('@'); // the reader turns "@@" back into "@"
    // A space at either end turns quoting on before the loop starts. Separators found in the loop
    // turn it on as well.
    bool needsQuotes = value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    bool afterHexEscape = false;
    for (const QChar c : value) {
        const ushort u = c.unicode();
        // A hex escape takes every hex digit that follows, so such a digit is escaped as well.
        if (afterHexEscape && isHexDigit(c)) {
            out += QStringLiteral("\\x%1").arg(u, 0, 16);
            continue;
        }
        afterHexEscape = false;
        switch (u) {
        // Commas, semicolons and equals signs are kept as they are, but they force the whole value
        // into quotes.
        case ',':
        case ';':
        case '=':
            needsQuotes = true;
            out += c;
            break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\a': out += QLatin1String("\\a"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\v': out += QLatin1String("\\v"); break;
        default:
            // Remaining C0 controls and DEL become unpadded lowercase hex. For example, 0x1b
            // becomes "\x1b" and 0x01 becomes "\x1".
            if (u < 0x20 || u == 0x7f) {
                out += QStringLiteral("\\x%1").arg(u, 0, 16);
                afterHexEscape = true;
            } else {
                out += c;
            }
        }
    }
    // The quotes wrap the finished escaped text, including any doubled leading '@'.
    if (needsQuotes) {
        out.prepend(QLatin1Char('"'));
        out += QLatin1Char('"');
    }
    return out;
}

IniBlockWriter::IniBlockWriter(QTextStream* out, QMap<QString, QString>* capture)
    : m_out(out), m_capture(capture)
{
}

void IniBlockWriter::line(const QString& text)
{
    // With no stream nothing is written, but text() still records into the capture map.
    if (m_out)
        *m_out << text << '\n';
}

void IniBlockWriter::section(const QString& name)
{
    m_section = name;
    line(QLatin1Char('[') + name + QLatin1Char(']'));
}

void IniBlockWriter::comment(const QString& text)
{
    line(text);
}

void IniBlockWriter::emptyLine()
{
    line(QString());
}

void IniBlockWriter::text(const QString& key, const QString& value)
{
    // The capture map holds the raw value, not the escaped one.
    if (m_capture)
        m_capture->insert(m_section + QLatin1Char('/') + key, value);
    line(key + QLatin1Char('=') + iniEscapedValue(value));
}

void IniBlockWriter::boolean(const QString& key, bool value)
{
    text(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void IniBlockWriter::real(const QString& key, float value)
{
    // Always one decimal place: 1.26f becomes "1.3".
    text(key, QString::number(static_cast<double>(value), 'f', 1));
}

void IniBlockWriter::integer(const QString& key, int value)
{
    text(key, QString::number(value));
}

} // namespace prefstore
