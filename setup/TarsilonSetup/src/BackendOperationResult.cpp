/*
 * Reads a backend's JSON operation result into a BackendOperationResult, pulls path and
 * error-number pairs out of cleanup failure text, and tails a progress file line by line.
 * readBackendOperationResult is a one-shot read: it resets its output and records any failure in
 * readError. BackendProgressReader keeps a byte offset between calls, so each readNewLines returns
 * only the lines appended since the previous call.
 */
#include <TarsilonSetup/BackendOperationResult.h>

#include "SetupJson.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Upper bound on the result file, 16 MiB (16 << 20 bytes). Larger files are rejected before
// readAll is called.
constexpr qint64 kResultLimitBytes = 16LL << 20;

QString tx(const char* source)
{
    // Uses the InstallerWizard translation context, so these texts are translated along with the
    // wizard's own.
    return QCoreApplication::translate("InstallerWizard", source);
}

int intOf(const QJsonValue& value, int fallback)
{
    int out = 0;
    // Absent, non-numeric or non-convertible values give the fallback, so each caller chooses what
    // missing means: 0 for counts, -1 for exit codes.
    return jsonNumberToInt(value, &out) ? out : fallback;
}

BackendOperationAction actionOf(const QJsonObject& object)
{
    BackendOperationAction action;
    action.stage = object.value(QStringLiteral("stage")).toString();
    action.kind = object.value(QStringLiteral("kind")).toString();
    action.status = object.value(QStringLiteral("status")).toString();
    action.detail = object.value(QStringLiteral("detail")).toString();
    action.errorCode = object.value(QStringLiteral("errorCode")).toString();
    action.exitCode = intOf(object.value(QStringLiteral("exitCode")), -1);
    return action;
}

} // namespace

bool readBackendOperationResult(const QString& path, BackendOperationResult* out, QString* error)
{
    *out = BackendOperationResult();
    if (error)
        error->clear();
    // An empty path fails without setting readError or error, unlike the failures below.
    if (path.isEmpty())
        return false;
    auto fail = [out, error](const QString& text) {
        out->readError = text;
        if (error)
            *error = text;
        return false;
    };
    if (!QFile::exists(path))
        return fail(tx("未能读取操作详情。"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(tx("无法打开操作详情。"));
    if (file.size() > kResultLimitBytes)
        return fail(tx("操作详情格式不正确：%1").arg(QStringLiteral("document too large")));
    QJsonObject root;
    QString description;
    if (!parseSetupJsonObject(file.readAll(), &root, &description))
        return fail(tx("操作详情格式不正确：%1").arg(description));
    // A missing or non-numeric schemaVersion reads as 0 and is rejected like any version other
    // than 1.
    const int version = intOf(root.value(QStringLiteral("schemaVersion")), 0);
    if (version != 1)
        return fail(tx("操作详情版本不受支持：%1").arg(version));

    out->valid = true;
    out->schemaVersion = version;
    out->operation = root.value(QStringLiteral("operation")).toString();
    out->status = root.value(QStringLiteral("status")).toString();
    out->detail = root.value(QStringLiteral("detail")).toString();
    out->logPath = root.value(QStringLiteral("logPath")).toString();
    const QJsonObject summary = root.value(QStringLiteral("summary")).toObject();
    out->summary.completed = intOf(summary.value(QStringLiteral("completed")), 0);
    out->summary.failed = intOf(summary.value(QStringLiteral("failed")), 0);
    out->summary.skipped = intOf(summary.value(QStringLiteral("skipped")), 0);
    out->summary.cancelled = intOf(summary.value(QStringLiteral("cancelled")), 0);
    // Non-object entries still append an action, with empty texts and exitCode -1.
    for (const QJsonValue& value : root.value(QStringLiteral("actions")).toArray())
        out->actions.append(actionOf(value.toObject()));
    return true;
}

QList<CleanupFailure> parseCleanupFailures(const QString& detail)
{
    QString text = detail;
    QJsonObject object;
    QString ignored;
    // Detail that is a JSON object with cleanupFailures is reduced to the entries' detail strings,
    // one per line. Any other detail is scanned as it is.
    if (parseSetupJsonObject(detail.toUtf8(), &object, &ignored) && object.contains(QStringLiteral("cleanupFailures"))) {
        QStringList lines;
        for (const QJsonValue& value : object.value(QStringLiteral("cleanupFailures")).toArray())
            lines.append(value.toObject().value(QStringLiteral("detail")).toString());
        text = lines.join(QLatin1Char('\n'));
    }
    // Matches a path starting with a slash and followed by " (error N)". The path may come after
    // one of three prefixes and must sit at the start, after a semicolon or line break, or after
    // ": ". Example: "Cannot delete /opt/app/a.dat (error 5)" gives path /opt/app/a.dat and number
    // 5.
    static const QRegularExpression pattern(QStringLiteral(
        "(?:^|[;\\r\\n]\\s*|: )(?:Cannot delete |Cannot remove shortcut: |Cannot inspect )?(/[^\\r\\n]*?) \\(error ([0-9]+)\\)"));
    QList<CleanupFailure> failures;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        bool ok = false;
        const int number = match.captured(2).toInt(&ok);
        if (ok && number >= 0)
            failures.append({match.captured(1), number});
    }
    return failures;
}

QStringList BackendProgressReader::readNewLines(bool includePartial)
{
    QStringList lines;
    if (m_path.isEmpty())
        return lines;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    // A file shorter than the saved offset has been replaced or truncated, so reading restarts at
    // its beginning.
    if (file.size() < m_offset)
        m_offset = 0;
    if (!file.seek(m_offset))
        return lines;
    const QByteArray bytes = file.read(file.size() - m_offset);
    // Without includePartial only complete lines are taken. For bytes "a\nb\nc", end is 3, "a" and
    // "b" are returned, the offset advances by 4 and "c" waits for its line end. With
    // includePartial and no trailing newline, end covers the whole read.
    const int end = includePartial && !bytes.isEmpty() && !bytes.endsWith('\n') ? bytes.size() : bytes.lastIndexOf('\n');
    if (end < 0)
        return lines;
    const QList<QByteArray> raw = bytes.left(end).split('\n');
    for (const QByteArray& line : raw)
        lines.append(QString::fromUtf8(line).trimmed());
    m_offset += end + 1;
    return lines;
}
