#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

class QTextStream;

namespace tarsilon::os {

// A value for a key line that Qt's INI reader gives back unchanged, whatever it holds: quoted when it
// has a comma, semicolon, equals sign or leading/trailing blank; backslash, quote and control
// characters escaped, and so is a lone surrogate (a byte of a file name that is not UTF-8, see
// FileNames), which UTF-8 text could not hold; a leading '@' doubled so it is not taken for a typed
// value. Plain values stay as they are, so files written before read the same.
QString iniEscapedValue(const QString& value);
// The value text of a key line read back the way Qt's INI reader reads it (quotes, escapes, "@@",
// unquoted commas kept as they stand). False for an unterminated quote.
bool iniUnescapedValue(const QString& text, QString& value);

// A key or section name in Qt's INI key form: letters, digits, '_', '-' and '.' as they are, every
// other character as %XX or %UXXXX. No character of the name is taken for a separator.
QString iniEscapedKey(const QString& key);
// The inverse of iniEscapedKey; false for a malformed % sequence.
bool iniUnescapedKey(const QString& text, QString& key);

// A value as read by QSettings as text. An unquoted value with commas (written by hand) arrives as
// a string list; it is joined back.
QString iniText(const QVariant& value);

// True when the text holds a character below U+0020 or U+007F..U+009F.
bool hasControlCharacters(const QString& text);

// True when the bytes are valid UTF-8 without NUL bytes: text an INI reader can take.
bool isIniText(const QByteArray& bytes);

// Writes sections: section headers, fixed comment lines and key lines. With a capture map it also
// records every key ("Section/Key") with its unescaped value text; without a stream it only captures.
class IniBlockWriter
{
public:
    IniBlockWriter(QTextStream* out, QMap<QString, QString>* capture = nullptr);

    void section(const QString& name);
    void comment(const QString& line);   // written as given, e.g. "; ..."
    void emptyLine();
    void text(const QString& key, const QString& value);
    void boolean(const QString& key, bool value);
    void real(const QString& key, float value);   // one decimal
    void integer(const QString& key, int value);

private:
    void line(const QString& text);

    QTextStream* m_out;
    QMap<QString, QString>* m_capture;
    QString m_section;
};

} // namespace tarsilon::os
