#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Deepest nesting of arrays and objects the setup readers accept.
inline constexpr int kSetupJsonMaxDepth = 64;

// Parses `bytes` as a JSON document whose root is an object. False with a description (the parser's
// message, a nesting deeper than kSetupJsonMaxDepth, or a root of another type) otherwise.
bool parseSetupJsonObject(const QByteArray& bytes, QJsonObject* out, QString* description);

class QJsonValue;

// A JSON number's value with its fractional part dropped; false for a value that is not a number or
// lies outside the signed 64-bit range. Large integers keep every digit.
bool jsonNumberWholePart(const QJsonValue& value, qint64* out);

// A JSON number that is a whole number in 32-bit range (1.0 passes; 1.5 and 3e10 do not). *out holds
// the whole part when it is in range and 0 otherwise, also when the test fails.
bool jsonNumberToInt(const QJsonValue& value, int* out);
