#pragma once

#include <QString>
#include <QStringList>

// Scans of the setup backend's log. None reads more than the last kBackendLogTailBytes of a file; a
// missing or unreadable log reads as empty. Any thread; no state.
inline constexpr qint64 kBackendLogTailBytes = 131072;

// The lines of the log's tail: a larger file is cut at its first line end after the start of the tail;
// decoded as UTF-8, split at "\r?\n", empty lines dropped.
QStringList readBackendLogTail(const QString& path);

// The file the backend failed to replace because it was in use (an in-use retry that ended in an abort
// with no later file entry); empty when there is none.
QString findLockedFileInBackendLog(const QString& path);

// True at the first tail line that asks for a restart ("need to restart windows? yes", "replace on
// restart", any case). An unopenable file gives false and, with `logLine`, the frontend log line for it.
bool backendLogRequestsRestart(const QString& path, QString* logLine = nullptr);

// Up to `maximum` of the last error lines of the tail, or of the last ordinary lines when it has none;
// lines normalised, noise skipped.
QStringList backendLogExcerpt(const QString& path, int maximum);

// White space runs collapsed and trimmed; longer than 260 characters: the first 257 and "...".
QString normalizeLogLine(const QString& line);
bool isBackendLogNoiseLine(const QString& line);
bool isBackendLogErrorLine(const QString& line);
