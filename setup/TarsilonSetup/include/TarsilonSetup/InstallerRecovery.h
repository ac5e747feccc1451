#pragma once

#include <QJsonObject>
#include <QString>

// Recovery records are small JSON objects. A record that is missing, not a regular file (a link is never
// followed), larger than kRecoveryRecordLimit bytes or not a JSON object reads as an empty object.
inline constexpr qint64 kRecoveryRecordLimit = 1048576;
QJsonObject readRecoveryRecord(const QString& path);
// Writes the indented JSON atomically; a failure keeps the previous file and is not reported.
void writeRecoveryRecord(const QString& path, const QJsonObject& record);
