/*
 * Writes and reads values and keys in the escaping of Qt's INI format, so files can be written
 * line by line and read back to the same text. iniEscapedValue and iniUnescapedValue form a pair
 * that covers quoting, the '@' prefix and hex escapes for lone surrogates holding non-UTF-8 file
 * name bytes. iniEscapedKey and iniUnescapedKey pair up on percent escapes. IniBlockWriter writes
 * sections and key=value lines to a stream and can also record each value under "section/key" in a
 * map.
 */
#include "os/IniFormat.h"

#include <QTextCodec>
#include <QTextStream>

namespace tarsilon::os {

namespace {

bool isHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

bool isLoneSurrogate(const QString& text, int i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    // A high surrogate is lone without a low one after it, and a low surrogate is lone without a
    // high one before it.
    return c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate());
}

} // namespace

QString iniText(const QVariant& value)
{
    // A string list is joined with commas, so {"a","b"} becomes "a,b"; other types use
    // QVariant::toString.
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // C0 controls, DEL and the C1 range 0x80..0x9F all count.
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return true;
    }
    return false;
}

QString iniEscapedValue(const QString& value)
{
    QString out;
    out.reserve(value.size() + 4);
    // Example: "@x" is written as "@@x".
    if (value.startsWith(QLatin1Char('@')))
        out += QLatin1Char('@'); // the reader turns "@@" back into "@"
    // Blanks at either end survive only inside quotes, because the reader drops unquoted ones.
    bool needsQuotes = value.startsWith(QLatin1Char(' ')) || value.endsWith(QLatin1Char(' '));
    bool afterHexEscape = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        const ushort u = c.unicode();
        // A hex escape takes every hex digit that follows, so such a digit is escaped as well.
        if (afterHexEscape && isHexDigit(c)) {
            // Example: U+0001 followed by 'a' becomes \x1\x61, since \x1a would read back as one
            // character. The flag stays set, so a whole run of hex digits is escaped digit by
            // digit.
            out += QStringLiteral("\\x%1").arg(u, 0, 16);
            continue;
        }
        afterHexEscape = false;
        switch (u) {
        case ',':
        case ';':
        case '=':
            // Quotes keep a ',' from splitting the value into list parts on reading; ';' and '='
            // are quoted as well.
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
            // A lone surrogate (a file name's byte that is not UTF-8) has no UTF-8 form: the reader's hex
            // escape gives it back.
            if (u < 0x20 || u == 0x7f || isLoneSurrogate(value, i)) {
                out += QStringLiteral("\\x%1").arg(u, 0, 16);
                afterHexEscape = true;
            } else {
                out += c;
            }
        }
    }
    if (needsQuotes) {
        // Quotes wrap the whole result, including any doubled '@'.
        out.prepend(QLatin1Char('"'));
        out += QLatin1Char('"');
    }
    return out;
}

bool isIniText(const QByteArray& bytes)
{
    // A NUL byte rules the data out even when it is valid UTF-8.
    if (bytes.contains('\0'))
        return false;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // remainingChars catches a sequence cut off at the end, such as a lone trailing 0xC3.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString iniEscapedKey(const QString& key)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        const ushort u = c.unicode();
        // Letters, digits, '_', '-' and '.' stay as they are. Other Latin-1 units become %XX and
        // the rest become %UXXXX. For example, '/' becomes %2F, U+00E9 becomes %E9 and U+4E2D
        // becomes %U4E2D.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-'
            || u == '.') {
            out += c;
        } else if (u <= 0xff) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xf]);
        } else {
            out += QLatin1String("%U");
            for (int shift = 12; shift >= 0; shift -= 4)
                out += QLatin1Char(hex[(u >> shift) & 0xf]);
        }
    }
    return out;
}

bool iniUnescapedKey(const QString& text, QString& key)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('%')) {
            out += text.at(i);
            continue;
        }
        // A 'U' after '%' selects four hex digits; otherwise two are read.
        const bool wide = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('U');
        const int digits = wide ? 4 : 2;
        const int start = i + (wide ? 2 : 1);
        if (start + digits > text.size())
            return false;
        bool ok = false;
        // A digit that is not hex fails the whole key, as does a '%' with too few characters after
        // it.
        const uint code = text.mid(start, digits).toUInt(&ok, 16);
        if (!ok)
            return false;
        // Four digits at most, so each escape decodes to exactly one UTF-16 unit.
        out += QChar(ushort(code));
        i = start + digits - 1;
    }
    key = out;
    return true;
}

bool iniUnescapedValue(const QString& text, QString& value)
{
    // Qt's INI value grammar: blanks around unquoted parts are dropped, quotes group, backslash
    // escapes (named, \x hex, octal) anywhere.
    QString out;
    out.reserve(text.size());
    bool inQuotes = false;
    bool quoted = false;    // the current list part had quotes: its trailing blanks stay
    int chopLimit = 0;      // trailing blanks before this index are part of the value
    int i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
            ++i;
    };
    auto chopTrailing = [&] {
        int end = out.size();
        while (end > chopLimit && (out.at(end - 1) == QLatin1Char(' ') || out.at(end - 1) == QLatin1Char('\t')))
            --end;
        out.truncate(end);
    };
    // Blanks before the first part are dropped.
    skipBlanks();
    chopLimit = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\')) {
            if (++i >= text.size())
                break;
            const QChar e = text.at(i++);
            switch (e.unicode()) {
            case 'a': out += QLatin1Char('\a'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'v': out += QLatin1Char('\v'); break;
            case '"': case '?': case '\'': case '\\': out += e; break;
            case 'x': {
                uint code = 0;
                int digits = 0;
                while (i < text.size() && isHexDigit(text.at(i))) {
                    // Hex digits are taken until a character that is not hex, with no limit; only
                    // the low 16 bits of the code are kept.
                    code = (code << 4) + uint(QString(text.at(i)).toUInt(nullptr, 16));
                    ++i;
                    ++digits;
                }
                // A \x with no digits adds nothing.
                if (digits > 0)
                    out += QChar(ushort(code));
                break;
            }
            default:
                // Octal also takes every digit that follows, so \101 gives 'A'.
                if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                    uint code = uint(e.unicode() - '0');
                    while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('7'))
                        code = (code << 3) + uint(text.at(i++).unicode() - '0');
                    out += QChar(ushort(code));
                }
                break; // any other escaped character is dropped
            }
            // Escaped characters, blanks included, are never chopped.
            chopLimit = out.size();
        } else if (c == QLatin1Char('"')) {
            ++i;
            quoted = true;
            // The quote marks themselves are dropped, and after a closing quote the blanks up to
            // the next character are skipped.
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
            chopLimit = out.size();
        } else if (c == QLatin1Char(',') && !inQuotes) {
            // Example: "a , b" gives "a,b", while the text "a " , b with "a " quoted keeps the
            // quoted blank and gives "a ,b".
            if (!quoted)
                chopTrailing();
            out += c; // list parts are joined back with ','
            ++i;
            quoted = false;
            skipBlanks();
            chopLimit = out.size();
        } else {
            out += c;
            ++i;
        }
    }
    // An unclosed quote fails the parse and leaves value unchanged.
    if (inQuotes)
        return false;
    if (!quoted)
        chopTrailing();
    // Undoes the doubled '@' that iniEscapedValue writes, so "@@x" reads back as "@x".
    if (out.startsWith(QLatin1String("@@")))
        out.remove(0, 1);
    value = out;
    return true;
}

// Either pointer may be null: without m_out lines are dropped, and without m_capture values are
// not recorded.
IniBlockWriter::IniBlockWriter(QTextStream* out, QMap<QString, QString>* capture)
    : m_out(out), m_capture(capture)
{
}

void IniBlockWriter::line(const QString& text)
{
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
    // Exactly one decimal: 3.0f gives "3.0" and 1.04f gives "1.0".
    text(key, QString::number(static_cast<double>(value), 'f', 1));
}

void IniBlockWriter::integer(const QString& key, int value)
{
    text(key, QString::number(value));
}

} // namespace tarsilon::os
