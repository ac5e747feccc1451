/*
 * Masks secrets in free text. Every URL is first replaced whole by [URL]. Then three kinds of
 * name/value pair have their value replaced by a redaction marker when isSecretFieldName accepts
 * the name: JSON members, Authorization headers and other "name: value" headers, and name=value
 * pairs. isSecretFieldName decides by suffix after dropping separators and lowercasing. Each pass
 * runs through replaceSecretValues, which copies the text between matches and swaps only the value
 * capture.
 */
#include "TarsilonRedaction.h"

#include <QRegularExpression>

namespace TarsilonRedaction {

namespace {

const QString Redacted = QStringLiteral("[REDACTED]");

// Replaces, for every match of `re`, the capture `valueGroup` with `replacement` when the capture
// `nameGroup` names a secret field.
QString replaceSecretValues(const QString& text, const QRegularExpression& re, int nameGroup, int valueGroup,
                            const QString& replacement)
{
    // The result is built only when needed: text is copied up to each replaced value, and the tail
    // after the last one is added at the end.
    QString out;
    int copied = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A match whose name is not secret is skipped but not copied yet, so it reaches out with
        // the next copy or with the tail.
        if (!isSecretFieldName(m.captured(nameGroup)))
            continue;
        const int start = m.capturedStart(valueGroup);
        out += text.midRef(copied, start - copied);
        out += replacement;
        copied = m.capturedEnd(valueGroup);
    }
    // copied is still 0 only when nothing was replaced, because every value capture lies after its
    // name, so the input is returned as it came.
    if (copied == 0)
        return text;
    out += text.midRef(copied);
    return out;
}

} // namespace

bool isSecretFieldName(const QString& name)
{
    QString key;
    key.reserve(name.size());
    // Separators are dropped and letters lowercased before the suffix test, e.g. X-Access_Token
    // becomes xaccesstoken, which ends in token and so counts as secret.
    for (const QChar c : name) {
        if (c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            key += c.toLower();
    }
    static const char* const suffixes[] = {"password", "passwd", "token", "secret", "signature", "authorization"};
    for (const char* suffix : suffixes) {
        if (key.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

QString redactSecrets(const QString& text)
{
    if (text.isEmpty())
        return text;
    // The patterns are function-local statics, so each is compiled once, on first use.
    static const QRegularExpression url(QStringLiteral(R"re((?i)\b[a-z][a-z0-9+.-]*://[^\s"'<>\]\)]+)re"));
    static const QRegularExpression json(QStringLiteral(R"re(("([A-Za-z0-9_.-]+)"\s*:\s*)("(?:[^"\\]|\\.)*"|[^\s,}\]]+))re"));
    static const QRegularExpression authorizationHeader(
        QStringLiteral(R"re((?i)\b((?:proxy-)?authorization)\s*:\s*([^\r\n"]+))re"));
    static const QRegularExpression header(QStringLiteral(R"re(\b([A-Za-z0-9_.-]+)\s*:\s+([^\s,;"]+))re"));
    static const QRegularExpression keyValue(QStringLiteral(R"re(\b([A-Za-z0-9_.-]+)=("(?:[^"\\]|\\.)*"|[^\s&,;"]*))re"));

    QString out = text;
    // Whole URLs go first, so anything in their query string never reaches the key=value pass.
    out.replace(url, QStringLiteral("[URL]"));
    // The JSON replacement carries its own quotes, so a bare value such as "password": 123 also
    // becomes the string "[REDACTED]".
    out = replaceSecretValues(out, json, 2, 3, QStringLiteral("\"[REDACTED]\""));
    // This must run before the generic header pass, whose value stops at whitespace. For
    // "Authorization: Bearer abc" that pass would mask only Bearer, while this one takes
    // everything up to the line end or a quote.
    out = replaceSecretValues(out, authorizationHeader, 1, 2, Redacted);
    out = replaceSecretValues(out, header, 1, 2, Redacted);
    // An empty value still gets the marker, e.g. token= becomes token=[REDACTED], because the
    // value capture may match zero characters.
    out = replaceSecretValues(out, keyValue, 1, 2, Redacted);
    return out;
}

} // namespace TarsilonRedaction
