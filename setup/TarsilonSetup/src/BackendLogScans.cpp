/*
 * Reads the end of the backend installer's log and scans it three ways: for a file that stayed
 * locked until the backend gave up, for a request to restart, and for a short excerpt of the lines
 * that matter. Each public scan reads the file again through readTailBytes and splitLines, so no
 * state is kept between calls. Lines are compared after case folding, which is why every keyword
 * list holds lower-case text only.
 */
#include <TarsilonSetup/BackendLogScans.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// The tail's bytes; false when the file cannot be opened.
bool readTailBytes(const QString& path, QByteArray* bytes)
{
    bytes->clear();
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // A larger file is read from its last kBackendLogTailBytes bytes, and everything up to the
    // first newline is dropped so that no partial line remains; a window without any newline gives
    // no bytes at all. A failed seek still counts as opened, with empty bytes.
    if (size > kBackendLogTailBytes) {
        if (!file.seek(size - kBackendLogTailBytes))
            return true;
        *bytes = file.read(kBackendLogTailBytes);
        const int end = bytes->indexOf('\n');
        *bytes = end < 0 ? QByteArray() : bytes->mid(end + 1);
    } else {
        *bytes = file.readAll();
    }
    return true;
}

QStringList splitLines(const QByteArray& bytes)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r?\n"));
    // Both CRLF and LF end a line, and SkipEmptyParts drops blank lines, so callers never see an
    // empty entry.
    return QString::fromUtf8(bytes).split(lineEnd, Qt::SkipEmptyParts);
}

bool containsAny(const QString& line, const QStringList& keywords)
{
    const QString folded = line.toCaseFolded();
    for (const QString& keyword : keywords) {
        if (folded.contains(keyword))
            return true;
    }
    return false;
}

} // namespace

QStringList readBackendLogTail(const QString& path)
{
    QByteArray bytes;
    // A file that cannot be opened gives an empty list here, not an error.
    readTailBytes(path, &bytes);
    return splitLines(bytes);
}

QString findLockedFileInBackendLog(const QString& path)
{
    // A leading date-time stamp with fractional seconds, and the white space after it, is removed
    // so that the marker lines below can be compared exactly.
    static const QRegularExpression timeStamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d+\\s+"));
    const QString destination = QStringLiteral("Dest filename: ");
    QString target;
    QString result;
    bool inUse = false;
    bool abortPending = false;
    // This is a small state machine. A file-entry or success line clears everything. "Dest
    // filename: X" sets the target. The in-use retry line counts only once a target is known. The
    // abort line then arms a check on the next line, which must equal the target. For example,
    // "Dest filename: a.dll", the in-use line, the abort line, then "a.dll" gives "a.dll". A later
    // entry clears it again, so only an unresolved last failure is reported.
    for (const QString& raw : readBackendLogTail(path)) {
        QString line = raw.trimmed();
        line.remove(timeStamp);
        if (line == QLatin1String("-- File entry --") || line == QLatin1String("Successfully installed the file.")) {
            target.clear();
            result.clear();
            inUse = abortPending = false;
        } else if (line.startsWith(destination)) {
            target = line.mid(destination.size());
            result.clear();
            inUse = abortPending = false;
        } else if (line == QLatin1String("DeleteFile: The existing file appears to be in use (32). Retrying.")) {
            inUse = !target.isEmpty();
        } else if (line == QLatin1String("Defaulting to Abort for suppressed message box (Abort/Retry/Ignore):")) {
            abortPending = inUse;
        } else if (abortPending) {
            if (line == target)
                result = target;
            abortPending = false;
        }
    }
    return result;
}

bool backendLogRequestsRestart(const QString& path, QString* logLine)
{
    // An empty path is simply false. An unreadable file is also false, but it leaves a diagnostic
    // line for the caller.
    if (path.isEmpty())
        return false;
    QByteArray bytes;
    if (!readTailBytes(path, &bytes)) {
        if (logLine)
            *logLine = QStringLiteral("Cannot inspect backend restart state. logPath=%1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    for (const QString& line : splitLines(bytes)) {
        const QString folded = line.trimmed().toCaseFolded();
        if (folded.contains(QLatin1String("need to restart windows? yes"))
            || folded.contains(QLatin1String("replace on restart")))
            return true;
    }
    return false;
}

QString normalizeLogLine(const QString& line)
{
    const QString simple = line.simplified();
    // A collapsed line longer than 260 characters keeps 257 of them plus "...", so it is exactly
    // 260 long.
    return simple.size() > 260 ? simple.left(257) + QStringLiteral("...") : simple;
}

bool isBackendLogNoiseLine(const QString& line)
{
    static const QStringList keywords{QStringLiteral("log closed"), QStringLiteral("deinitializing setup"),
                                      QStringLiteral("need to restart windows"),
                                      QStringLiteral("installation process succeeded")};
    return containsAny(line, keywords);
}

bool isBackendLogErrorLine(const QString& line)
{
    static const QStringList keywords{
        QStringLiteral("error"),        QStringLiteral("failed"),   QStringLiteral("failure"),
        QStringLiteral("exception"),    QStringLiteral("abort"),    QStringLiteral("cancel"),
        QStringLiteral("denied"),       QStringLiteral("cannot"),   QStringLiteral("unable"),
        QStringLiteral("not found"),    QStringLiteral("access"),   QStringLiteral("restartmanager found"),
        QStringLiteral("using one of our files"), QStringLiteral("could not be shut down"),
        QStringLiteral("错误"), QStringLiteral("失败"), QStringLiteral("异常"), QStringLiteral("拒绝"),
        QStringLiteral("无法"), QStringLiteral("不能"), QStringLiteral("缺少"), QStringLiteral("未找到"),
        QStringLiteral("占用"), QStringLiteral("关闭"), QStringLiteral("权限")};
    return containsAny(line, keywords);
}

QStringList backendLogExcerpt(const QString& path, int maximum)
{
    if (path.isEmpty() || maximum < 1)
        return {};
    QStringList errors;
    QStringList ordinary;
    for (const QString& raw : readBackendLogTail(path)) {
        const QString line = normalizeLogLine(raw);
        // Noise is filtered first, so a "need to restart windows" line never reaches the error
        // test, even though it would match nothing there.
        if (line.isEmpty() || isBackendLogNoiseLine(line))
            continue;
        // Each list keeps only its newest `maximum` lines, with the oldest dropped first. Error
        // lines win: ordinary lines are returned only when no error line was found.
        QStringList& list = isBackendLogErrorLine(line) ? errors : ordinary;
        list.append(line);
        if (list.size() > maximum)
            list.removeFirst();
    }
    return errors.isEmpty() ? ordinary : errors;
}
