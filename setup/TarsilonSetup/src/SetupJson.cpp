/*
 * Reads the setup program's JSON input and turns its numbers into integers. parseSetupJsonObject
 * scans the raw bytes for bracket depth before handing them to Qt's parser, then accepts only a
 * document whose root is an object, and names the reason for each refusal. jsonNumberWholePart
 * yields a 64-bit whole part, which jsonNumberToInt narrows to int and accepts only when nothing
 * was dropped.
 */
#include "SetupJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// True when arrays and objects nest deeper than `limit`, checked on the raw text before parsing so
// that no recursive step ever sees such a document.
bool nestsDeeperThan(const QByteArray& bytes, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Brackets inside string literals are skipped, and the escape flag keeps a `\"` from ending
    // the string; with limit 64, the 65th unclosed opener returns true.
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

bool parseSetupJsonObject(const QByteArray& bytes, QJsonObject* out, QString* description)
{
    if (nestsDeeperThan(bytes, kSetupJsonMaxDepth)) {
        *description = QStringLiteral("JSON nesting is deeper than %1 levels").arg(kSetupJsonMaxDepth);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *description = QStringLiteral("%1 at offset %2").arg(parseError.errorString(),
                                                             QString::number(parseError.offset));
        return false;
    }
    if (!document.isObject()) {
        *description = QStringLiteral("the root is not a JSON object");
        return false;
    }
    *out = document.object();
    return true;
}

#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <limits>

bool jsonNumberWholePart(const QJsonValue& value, qint64* out)
{
    if (!value.isDouble())
        return false;
    const QVariant variant = value.toVariant();
    // An integer literal comes back as LongLong and is taken exactly; only other numbers go
    // through the double path below.
    if (variant.userType() == QMetaType::LongLong) {
        *out = variant.toLongLong();
        return true;
    }
    const double d = value.toDouble();
    // [-2^63, 2^63): both bounds are exact doubles.
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    *out = static_cast<qint64>(std::trunc(d));
    return true;
}

bool jsonNumberToInt(const QJsonValue& value, int* out)
{
    *out = 0;
    qint64 whole = 0;
    if (!jsonNumberWholePart(value, &whole))
        return false;
    // 3e10 has a valid 64-bit whole part but fails here.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
        return false;
    *out = static_cast<int>(whole);
    const QVariant variant = value.toVariant();
    // A fraction fails only here: for 1.5 the whole part is 1, *out becomes 1, yet 1.5 differs
    // from 1.0, so the result is false.
    return variant.userType() == QMetaType::LongLong || value.toDouble() == static_cast<double>(whole);
}
