#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The setup backend's "operation_result.json" (schema 1) as the wizard reads it after a run.
struct BackendOperationSummary
{
    int completed = 0;
    int failed = 0;
    int skipped = 0;
    int cancelled = 0;
};

struct BackendOperationAction
{
    QString stage;
    QString kind;
    QString status;
    QString detail;
    QString errorCode;
    int exitCode = -1; // -1 when the file holds no number
};

struct BackendOperationResult
{
    bool valid = false;   // set only by a successful read
    QString readError;    // why the last read failed
    int schemaVersion = 0;
    QString operation;
    QString status;
    QString detail;
    QString logPath;
    BackendOperationSummary summary;
    QList<BackendOperationAction> actions; // in file order
};

// Reads `path` into `out` (reset first). An empty path gives false without an error text; otherwise a
// false result carries the translated error text in `error` and `out->readError`.
[[nodiscard]] bool readBackendOperationResult(const QString& path, BackendOperationResult* out, QString* error);

// One path a cleanup step could not remove, from the detail text of a cleanup action.
struct CleanupFailure
{
    QString path;
    int errorNumber = 0;
    bool operator==(const CleanupFailure& o) const { return path == o.path && errorNumber == o.errorNumber; }
};

// The failures named in a cleanup detail: plain text, or a JSON object whose "cleanupFailures" array
// holds objects with a "detail" text. Lines read "<absolute path> (error N)", optionally after "Cannot
// delete ", "Cannot remove shortcut: " or "Cannot inspect ", at a line start, after ";" or after ": ".
QList<CleanupFailure> parseCleanupFailures(const QString& detail);

// Follows "progress_events.jsonl" while the backend appends to it: each call returns the lines completed
// since the last one. A trailing line without its "\n" waits for the next call; a file that became
// shorter than the offset was replaced and is read again from its start. A file that cannot be opened
// keeps the offset. Caller's thread; no locking.
class BackendProgressReader
{
public:
    void start(const QString& path)
    {
        m_path = path;
        m_offset = 0;
    }
    void stop()
    {
        m_path.clear();
        m_offset = 0;
    }
    QString path() const { return m_path; }
    qint64 offset() const { return m_offset; }
    // The new complete lines, decoded as UTF-8 and trimmed; empty ones included. `includePartial` also
    // takes a trailing line without its line end (the writer has ended).
    QStringList readNewLines(bool includePartial = false);

private:
    QString m_path;
    qint64 m_offset = 0;
};
