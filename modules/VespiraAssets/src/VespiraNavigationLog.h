#pragma once

#include <QString>

// The cloud plug-in's diagnostic log "vespira-navigation.log" in the "ResourceCenter" folder of the
// diagnostic log folder: one line per event ("<local time with ms> <message>", LF), each message passed
// through the redaction helper. Callable from any thread and any process: appends and the rotation at
// 5 MiB (to "<name>.previous.log") are serialised by a process-wide mutex and a lock file beside the
// log, so no line is lost to a concurrent rotation. Failures drop the line silently.
namespace VespiraNavigationLog {

inline const QString FileName = QStringLiteral("vespira-navigation.log");
constexpr qint64 RotationBytes = 5242880;

void append(const QString& fileName, const QString& message);
// The log's path (its folder created), or empty when the folder cannot be created.
QString filePath(const QString& fileName);
// Moves a log of RotationBytes or more to "<complete base name>.previous.log", replacing an older one.
// False when the move was needed and failed. Callers hold the log's lock (appendLine does).
bool rotateIfLarge(const QString& path);
// A value between double quotes with \\, \", \r, \n and \t escaped, other control characters as \uXXXX.
QString quote(const QString& value);

// Appends one line to the log at `path` (rotating it first when large). Used by append.
void appendLine(const QString& path, const QString& message);

} // namespace VespiraNavigationLog

// The plug-in's lines in the navigation log.
inline void navLog(const QString& message)
{
    VespiraNavigationLog::append(VespiraNavigationLog::FileName, message);
}
