/*
 * Routes the process's Qt warnings, critical and fatal messages into numbered log parts as one
 * key=value line each, and sends them to standard error when no part is usable. Every handler call
 * takes the single mutex in LoggerState, stamps the next sequence number, redacts, truncates and
 * escapes the text, and appends it to the open part. When a record would push the part past the
 * limit, openNextPart prunes the folder, opens the next part and writes a continue record. The
 * state object is heap-allocated and never deleted, so it outlives static destructors that may
 * still log.
 */
#include "ApplicationLogger.h"

#include "DirAtlas.h"
#include "TarsilonRedaction.h"
#include "RuntimeLogRetention.h"
#include "os/FileDeletionLock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <cstdio>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr qint64 kPartLimitBytes = 5242880;
// Counts UTF-16 units (QString size), not bytes: a 70000-unit message keeps its first 65536 units
// and records the original length.
constexpr int kMaxMessageUnits = 65536;

// Once available drops to false the handler never reopens a part, so every later record goes to
// standard error until shutdown and a new install.
struct LoggerState
{
    std::mutex mutex;
    QFile file;
    QString folder;
    QString baseName;
    QString currentPath;
    QtMessageHandler previous = nullptr;
    // Counts every warning and above that the handler formats after install, including records
    // sent to standard error, and it keeps counting across parts.
    qint64 sequence = 0;
    // Number of the last part opened, 0 before the first; file names pad it to three digits, as in
    // part001.
    int part = 0;
    bool installed = false;
    bool available = false;
};

LoggerState& state()
{
    static LoggerState* s = new LoggerState; // lives until the process ends
    return *s;
}

// Per thread, so a warning raised on this same thread by file, prune or redaction code while the
// non-recursive mutex is held is skipped; other threads still wait on the lock.
thread_local bool t_insideHandler = false;

QString now()
{
    // The C locale keeps the digits and field format the same whatever the user's locale; the time
    // is local and carries no offset.
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

QString escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        const ushort u = c.unicode();
        switch (u) {
        case '\t': out += QLatin1String("\\t"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        default:
            if (u < 32 || u == 127)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString quoted(const QString& value)
{
    return QStringLiteral("\"%1\"").arg(escape(value));
}

// The part field names the part the record is written into, so an end record that rolls over is
// built again with the new number.
QByteArray sessionRecord(const char* event, int part)
{
    return QStringLiteral("%1 level=INFO record=SESSION event=%2 app=%3 version=%4 build=%5 qt=%6 pid=%7 part=%8\n")
        .arg(now(), QLatin1String(event), quoted(DirAtlas::getProductDisplayName()),
             quoted(DirAtlas::getProductVersion()), QLatin1String(TARSILON_BUILD_TYPE), QLatin1String(qVersion()))
        .arg(QCoreApplication::applicationPid())
        .arg(part)
        .toUtf8();
}

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg: return "WARNING";
    case QtCriticalMsg: return "CRITICAL";
    // Covers QtFatalMsg; debug and info messages never get here because the handler drops them
    // first.
    default: return "FATAL";
    }
}

QByteArray messageRecord(QtMsgType type, qint64 sequence, const QMessageLogContext& context, const QString& message)
{
    QString record = QStringLiteral("%1 level=%2 seq=%3 pid=%4 tid=0x%5 category=%6")
                         .arg(now(), QLatin1String(levelName(type)))
                         .arg(sequence)
                         .arg(QCoreApplication::applicationPid())
                         .arg(static_cast<qulonglong>(::syscall(SYS_gettid)), 0, 16)
                         .arg(quoted(context.category ? QString::fromUtf8(context.category) : QStringLiteral("default")));
    if (context.file && *context.file) {
        QString file = QString::fromUtf8(context.file);
        // Keeps only the text after the last '/' or '\\'; with neither, both searches give -1 and
        // mid(0) keeps the whole name, e.g. "C:\src\Win.cpp" becomes "Win.cpp".
        file = file.mid(qMax(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1);
        if (context.line >= 1)
            file += QLatin1Char(':') + QString::number(context.line);
        record += QStringLiteral(" source=") + quoted(file);
    }
    // Addresses, tokens and passwords never reach the log file.
    QString text = TarsilonRedaction::redactSecrets(message);
    // Redaction runs first, so both the limit and the reported original length apply to the
    // redacted text.
    if (text.size() > kMaxMessageUnits) {
        record += QStringLiteral(" message_truncated=true original_message_characters=%1").arg(text.size());
        text.truncate(kMaxMessageUnits);
    }
    record += QStringLiteral(" message=") + quoted(text) + QLatin1Char('\n');
    return record.toUtf8();
}

void writeToStderr(const QByteArray& record)
{
    std::fwrite(record.constData(), 1, static_cast<size_t>(record.size()), stderr);
    std::fflush(stderr);
}

void closeFile(LoggerState& s)
{
    s.file.close();
    s.currentPath.clear();
    s.available = false;
}

bool writeRecord(LoggerState& s, const QByteArray& record)
{
    // A short write or failed flush closes the part and clears availability; the caller then
    // writes this same record to standard error.
    if (s.file.write(record) != record.size() || !s.file.flush()) {
        closeFile(s);
        return false;
    }
    return true;
}

// The total size cap is ten times the part limit, and the reserved bytes equal one part.
RuntimeLogRetentionPolicy retentionPolicy()
{
    RuntimeLogRetentionPolicy policy;
    policy.lockFileName = QStringLiteral(".application-log-retention.lock");
    policy.nameFilters = QStringList{QStringLiteral("tarsilon-application-*.log")};
    policy.maxTotalBytes = 52428800;
    policy.reservedBytes = kPartLimitBytes;
    policy.maxFileCount = 20;
    policy.reservedFileCount = 1;
    policy.maxAgeDays = 30;
    return policy;
}

// Opens the next part; the state's mutex is held.
bool openNextPart(LoggerState& s)
{
    if (s.file.isOpen()) {
        s.file.flush();
        s.file.close();
    }
    // Runs before every new part, including the first, so files left by earlier runs are counted
    // against the policy before this part exists.
    RuntimeLogRetention::prune(s.folder, retentionPolicy());

    ++s.part;
    const QString name = QStringLiteral("%1-part%2.log").arg(s.baseName).arg(s.part, 3, 10, QLatin1Char('0'));
    s.currentPath = QDir(s.folder).filePath(name);
    s.file.setFileName(s.currentPath);
    // Hold the file against deletion by other processes' pruning; a pruner that removed it between
    // the open and the hold makes us create it again.
    bool held = false;
    // A failed open ends the attempts at once; only a failed hold closes the file and tries again.
    for (int attempt = 0; attempt < 3 && !held; ++attempt) {
        if (!s.file.open(QIODevice::WriteOnly | QIODevice::Append))
            break;
        held = tarsilon::os::FileDeletionLock::holdShared(s.file.handle(), s.currentPath);
        if (!held)
            s.file.close();
    }
    if (!held) {
        closeFile(s);
        return false;
    }
    // Part 1 begins with a start record and each later part with continue; a failed write has
    // already closed the file.
    if (!writeRecord(s, sessionRecord(s.part == 1 ? "start" : "continue", s.part)))
        return false;
    s.available = true;
    return true;
}

} // namespace

// The handler is installed only after the first part is open, so anything the prune or open logs
// during install goes to the previous handler.
bool installApplicationLogger()
{
    LoggerState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.installed)
            return s.available;
        s.folder = DirAtlas::getApplicationLogDirPath();
        s.sequence = 0;
        s.part = 0;
        s.currentPath.clear();
        s.installed = true;
        s.available = false;
        // When the folder cannot be made, installed is still set with available false, so the
        // handler runs and writes to standard error.
        if (QDir().mkpath(s.folder)) {
            // Millisecond start time plus pid keep names of restarts and concurrent processes
            // apart.
            s.baseName = QStringLiteral("tarsilon-application-%1-pid%2")
                             .arg(QLocale::c().toString(QDateTime::currentDateTime(),
                                                        QStringLiteral("yyyyMMdd-HHmmss-zzz")))
                             .arg(QCoreApplication::applicationPid());
            openNextPart(s);
        }
    }
    QtMessageHandler previous = qInstallMessageHandler(applicationLogMessageHandler);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.previous = previous;
    return s.available;
}

void shutdownApplicationLogger()
{
    LoggerState& s = state();
    QtMessageHandler previous;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.installed)
            return;
        // Cleared before the previous handler is restored, so messages arriving in between return
        // early in the handler.
        s.installed = false;
        previous = s.previous;
    }
    qInstallMessageHandler(previous);

    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.available && s.file.isOpen()) {
        QByteArray record = sessionRecord("end", s.part);
        // The end record itself can roll to a new part when it does not fit; if that open fails,
        // availability is cleared and no end record is written.
        if (s.file.size() > 0 && s.file.size() + record.size() > kPartLimitBytes && openNextPart(s))
            record = sessionRecord("end", s.part);
        if (s.available && s.file.isOpen()) {
            s.file.write(record);
            s.file.flush();
        }
    }
    // Part number and base name are reset by the next install, which then starts again from
    // part001 under a new name.
    s.file.close();
    s.currentPath.clear();
    s.available = false;
    s.previous = nullptr;
}

void applicationLogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (t_insideHandler)
        return; // raised by our own file code: dropping it avoids re-entering the mutex
    t_insideHandler = true;
    struct Reset
    {
        ~Reset() { t_insideHandler = false; }
    } reset;

    LoggerState& s = state();
    // The lock makes sequence order match line order in the file across threads.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.installed)
        return;
    const QByteArray record = messageRecord(type, ++s.sequence, context, message);
    if (s.available && s.file.isOpen()) {
        // A failed roll leaves the logger unavailable, so this and all later records go to
        // standard error.
        if (s.file.size() > 0 && s.file.size() + record.size() > kPartLimitBytes && !openNextPart(s)) {
            writeToStderr(record);
            return;
        }
        if (writeRecord(s, record))
            return;
    }
    // No usable log file (folder, permission, disk full): the message must not vanish.
    writeToStderr(record);
}
