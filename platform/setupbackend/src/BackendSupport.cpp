/*
 * Holds the shared parts of the install and uninstall runs. A CommandLine parsed from slash
 * switches gives a Report its paths. The Report appends timestamped lines to the log and JSON
 * lines to the progress file, then writes one result file that counts every recorded action.
 * Package::load reads the two manifests beside the executable or one folder up and refuses unsafe
 * relative names, and InstallRecord reads and writes the installation record, with ownership
 * checks when elevated. Faults, read from an environment variable, can change statuses, progress
 * writes and the result file for tests.
 */
#include "BackendSupport.h"

#include <os/Elevation.h>
#include <os/KnownFolders.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setupbackend {

CommandLine::CommandLine(const QStringList& arguments)
{
    // Only arguments starting with "/" count, each stored under its upper-cased key, so a later
    // duplicate overwrites an earlier one.
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1Char('/')))
            continue;
        // The split is at the first "=", so "/dir=/opt/x" gives DIR = "/opt/x" and a value may
        // hold more "=" signs, while a bare "/Silent" gives SILENT = "1".
        const int equals = argument.indexOf(QLatin1Char('='));
        if (equals < 0)
            m_values.insert(argument.toUpper(), QStringLiteral("1"));
        else
            m_values.insert(argument.left(equals).toUpper(), argument.mid(equals + 1));
    }
}

QStringList CommandLine::list(const QString& key) const
{
    // An absent key yields an empty value and so an empty list; "/TASKS=a,,b" gives ["a", "b"].
    return value(key).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

Faults Faults::fromEnvironment()
{
    Faults faults;
    const QString text = qEnvironmentVariable("TARSILON_TEST_BACKEND_FAULT");
    // Each comma-separated item is trimmed and split at its first "=" into name and value; unknown
    // items are ignored, later items overwrite earlier ones, and a non-numeric number reads as 0.
    for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed();
        const QString name = item.section(QLatin1Char('='), 0, 0);
        const QString value = item.section(QLatin1Char('='), 1);
        if (name == QLatin1String("exit"))
            faults.exitCode = value.toInt();
        else if (name == QLatin1String("launcher-exit"))
            faults.launcherExitCode = value.toInt();
        else if (name == QLatin1String("stage"))
            faults.stageStatus.insert(value.section(QLatin1Char(':'), 0, 0), value.section(QLatin1Char(':'), 1));
        else if (name == QLatin1String("result"))
            faults.result = value;
        else if (item == QLatin1String("progress=fragments"))
            faults.fragmentedProgress = true;
        else if (item == QLatin1String("file-in-use"))
            faults.fileInUse = true;
        else if (item == QLatin1String("hang"))
            faults.hang = true;
        else if (name == QLatin1String("slow-copy"))
            faults.slowCopyMs = value.toInt();
    }
    return faults;
}

// A switch that is absent leaves its path empty, which turns off that output: no log, no progress
// events, no result file, or no cancel check.
Report::Report(const CommandLine& commandLine, const QString& operation, const Faults& faults)
    : m_operation(operation),
      m_logPath(commandLine.value(QStringLiteral("/LOG"))),
      m_progressPath(commandLine.value(QStringLiteral("/TARSILON_PROGRESS_EVENT_PATH"))),
      m_resultPath(commandLine.value(QStringLiteral("/TARSILON_OPERATION_RESULT_PATH"))),
      m_cancelPath(commandLine.value(QStringLiteral("/TARSILON_CANCEL_REQUEST_PATH"))),
      m_faults(faults)
{
}

void Report::log(const QString& line)
{
    if (m_logPath.isEmpty())
        return;
    // The log is reopened in append mode for each line and closed when the function returns; if it
    // cannot be opened the line is dropped without an error.
    QFile file(m_logPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // Lines end in CRLF, after a local timestamp and three spaces.
    file.write((stamp + QLatin1String("   ") + line + QLatin1String("\r\n")).toUtf8());
}

void Report::logCloseSwitches(const CommandLine& commandLine)
{
    for (const char* name : {"/CLOSEAPPLICATIONS", "/FORCECLOSEAPPLICATIONS", "/LOGCLOSEAPPLICATIONS"}) {
        if (commandLine.has(QLatin1String(name)))
            log(QStringLiteral("%1 accepted; running programs are closed by the setup program").arg(QLatin1String(name)));
    }
}

void Report::progress(const QString& stage, const QString& status, int percent, const QString& detail)
{
    // Each event is one compact JSON object ended by a newline, so a reader splits the file on
    // newlines.
    if (m_progressPath.isEmpty())
        return;
    QJsonObject event{{QStringLiteral("operation"), m_operation},
                      {QStringLiteral("stage"), stage},
                      {QStringLiteral("status"), status}};
    // A negative percent leaves the key out; callers pass -1 when a stage has no percentage.
    if (percent >= 0)
        event.insert(QStringLiteral("percent"), percent);
    if (!detail.isEmpty())
        event.insert(QStringLiteral("detail"), detail);
    // Only a failed event carries the log path, so whoever shows the failure can point at the log.
    if (status == QLatin1String("failed"))
        event.insert(QStringLiteral("logPath"), m_logPath);
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    QFile file(m_progressPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    if (m_faults.fragmentedProgress) {
        // A reader must take only whole lines: half a line, a pause, the rest.
        const int half = line.size() / 2;
        file.write(line.left(half));
        file.flush();
        QThread::msleep(300);
        file.write(line.mid(half));
    } else {
        file.write(line);
    }
}

QString Report::action(const QString& stage, const QString& status, const QString& detail, int percent)
{
    // The fault table, keyed by stage, can replace the requested status; what is recorded, logged
    // and sent is the replacement, so callers must act on the returned value.
    const QString given = m_faults.stageStatus.value(stage, status);
    m_actions.append({stage, QStringLiteral("step"), given, detail});
    // For example "Stage copy: completed (12 files)"; with no detail nothing is added after the
    // status.
    log(QStringLiteral("Stage %1: %2%3").arg(stage, given, detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
    progress(stage, given, percent, detail);
    return given;
}

bool Report::hasStatus(const QString& status) const
{
    // A linear scan over every recorded action, true on the first exact status match.
    for (const Action& action : m_actions) {
        if (action.status == status)
            return true;
    }
    return false;
}

bool Report::cancelRequested() const
{
    // Cancellation is only the presence of a file at the cancel path, checked afresh on each call.
    return !m_cancelPath.isEmpty() && QFileInfo::exists(m_cancelPath);
}

QJsonArray Report::actionsJson() const
{
    QJsonArray actions;
    for (const Action& action : m_actions)
        actions.append(QJsonObject{{QStringLiteral("stage"), action.stage},
                                   {QStringLiteral("kind"), action.kind},
                                   {QStringLiteral("status"), action.status},
                                   {QStringLiteral("detail"), action.detail}});
    return actions;
}

void Report::writeResult(const QString& status, const QString& detail)
{
    // The log line is written even when a fault or a missing path suppresses the result file.
    log(QStringLiteral("Operation %1 finished: %2").arg(m_operation, status));
    if (m_resultPath.isEmpty() || m_faults.result == QLatin1String("none"))
        return;
    // Writes a cut-off JSON prefix so a reader's handling of a broken result can be tested.
    if (m_faults.result == QLatin1String("malformed")) {
        writeAtomically(m_resultPath, QByteArrayLiteral("{\"schemaVersion\": 1, \"status\": "), nullptr);
        return;
    }
    int completed = 0, failed = 0, skipped = 0, cancelled = 0;
    // Only the four statuses named here are counted; any other status still appears in the actions
    // list.
    for (const Action& action : m_actions) {
        if (action.status == QLatin1String("completed"))
            ++completed;
        else if (action.status == QLatin1String("failed"))
            ++failed;
        else if (action.status == QLatin1String("skipped"))
            ++skipped;
        else if (action.status == QLatin1String("cancelled"))
            ++cancelled;
    }
    const QJsonObject result{
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("operation"), m_operation},
        {QStringLiteral("status"), status},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("logPath"), m_logPath},
        {QStringLiteral("summary"), QJsonObject{{QStringLiteral("completed"), completed},
                                                {QStringLiteral("failed"), failed},
                                                {QStringLiteral("skipped"), skipped},
                                                {QStringLiteral("cancelled"), cancelled}}},
        {QStringLiteral("actions"), actionsJson()},
        {QStringLiteral("diagnosticTempRoots"), QJsonArray()}};
    // Written through writeAtomically, so a reader sees either no file or the whole document; a
    // write failure is not reported.
    writeAtomically(m_resultPath, QJsonDocument(result).toJson(), nullptr);
}

namespace {

bool readJsonObject(const QString& path, QJsonObject* out)
{
    QFile file(path);
    // Files over 64 << 20 = 67,108,864 bytes are refused before reading; any parse error or a
    // non-object top level also returns false and leaves out untouched.
    if (!file.open(QIODevice::ReadOnly) || file.size() > (64 << 20))
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *out = document.object();
    return true;
}

} // namespace

bool Package::load(const QString& executableDirectory, QString* error)
{
    const QString name = QStringLiteral("installer_manifest.json");
    // The executable's own folder is tried first, then its parent; the first that holds the
    // manifest becomes manifestDirectory.
    for (const QString& candidate : {executableDirectory, QFileInfo(executableDirectory).path()}) {
        if (QFileInfo(QDir(candidate).filePath(name)).isFile()) {
            manifestDirectory = candidate;
            break;
        }
    }
    QJsonObject root;
    if (manifestDirectory.isEmpty() || !readJsonObject(QDir(manifestDirectory).filePath(name), &root)) {
        *error = QStringLiteral("Cannot read %1 beside %2").arg(name, executableDirectory);
        return false;
    }
    const QJsonObject product = root.value(QStringLiteral("product")).toObject();
    const QJsonObject backend = root.value(QStringLiteral("backend")).toObject();
    productKey = product.value(QStringLiteral("productKey")).toString();
    displayName = product.value(QStringLiteral("displayName")).toString();
    version = product.value(QStringLiteral("version")).toString();
    publisher = product.value(QStringLiteral("publisher")).toString();
    exeName = product.value(QStringLiteral("exeName")).toString();
    maintenanceExeName = product.value(QStringLiteral("maintenanceExeName")).toString();
    uninstallRegKeyName = product.value(QStringLiteral("uninstallRegKeyName")).toString();
    userDataFolderName = product.value(QStringLiteral("userDataFolderName")).toString();
    engine = backend.value(QStringLiteral("engine")).toString();
    const QString payloadRoot = backend.value(QStringLiteral("payloadRoot")).toString();
    const QJsonObject featureModel = root.value(QStringLiteral("featureModel")).toObject();
    edition = featureModel.value(QStringLiteral("edition")).toString();
    // Only features marked included are kept; one without an id adds an empty string.
    for (const QJsonValue& feature : featureModel.value(QStringLiteral("features")).toArray()) {
        if (feature.toObject().value(QStringLiteral("included")).toBool())
            features.append(feature.toObject().value(QStringLiteral("id")).toString());
    }
    // Missing fields read as empty strings and fail this check, as do absolute paths or names with
    // "." or "..", so payloadDirectory can only lie below the manifest folder.
    for (const QString& text : {productKey, exeName, maintenanceExeName, payloadRoot}) {
        if (!isSafeRelative(text)) {
            *error = QStringLiteral("The installer manifest lacks a product or payload name");
            return false;
        }
    }
    payloadDirectory = QDir(manifestDirectory).filePath(payloadRoot);

    QJsonObject list;
    if (!readJsonObject(QDir(manifestDirectory).filePath(QStringLiteral("install_file_manifest.json")), &list)) {
        *error = QStringLiteral("Cannot read install_file_manifest.json in %1").arg(manifestDirectory);
        return false;
    }
    for (const QJsonValue& value : list.value(QStringLiteral("files")).toArray()) {
        const QJsonObject object = value.toObject();
        PackageFile file;
        file.path = object.value(QStringLiteral("path")).toString().trimmed();
        for (const QJsonValue& component : object.value(QStringLiteral("components")).toArray())
            file.components.append(component.toString().trimmed());
        // A missing or non-numeric size reads as -1 through the default and so fails the size
        // check below.
        file.size = qint64(object.value(QStringLiteral("size")).toDouble(-1));
        file.sha256 = object.value(QStringLiteral("sha256")).toString().trimmed().toLower();
        // The hash must have 64 characters, the length of a SHA-256 digest in hex; the first bad
        // entry stops the whole load.
        if (!isSafeRelative(file.path) || file.size < 0 || file.sha256.size() != 64) {
            *error = QStringLiteral("install_file_manifest.json has an invalid entry: %1").arg(file.path);
            return false;
        }
        files.append(file);
    }
    return true;
}

bool InstallRecord::read(const QString& path, InstallRecord* record, QString* error)
{
    auto refuse = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Opened without following a link; elevated, only a record nobody but root could have written counts.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(QStringLiteral("Cannot read the uninstall record %1 (error %2)").arg(path, QString::number(errno)));
    QFile file;
    // Once QFile owns the descriptor it closes it on every later return, so only this failure path
    // closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(QStringLiteral("Cannot read the uninstall record %1").arg(path));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(QStringLiteral("The uninstall record %1 is not a regular file").arg(path));
    if (tarsilon::os::Elevation::isElevated()) {
        if (st.st_uid != 0)
            return refuse(QStringLiteral("The uninstall record %1 is not trusted: it is owned by uid %2, not by root")
                              .arg(path, QString::number(st.st_uid)));
        // The mode is shown as four octal digits, for example 0664.
        if (st.st_mode & (S_IWGRP | S_IWOTH))
            return refuse(QStringLiteral("The uninstall record %1 is not trusted: group or others may write it (mode %2)")
                              .arg(path, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))));
    }
    QJsonParseError parse{};
    // A file over 64 MiB is never parsed: the empty document leaves parse.error at NoError but is
    // not an object, so it is refused as malformed.
    const QJsonDocument document = st.st_size > (64 << 20) ? QJsonDocument() : QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject())
        return refuse(QStringLiteral("The uninstall record %1 is malformed").arg(path));
    record->json = document.object();
    return true;
}

bool InstallRecord::write(const QString& path, QString* error) const
{
    // Writable by its owner only, whatever the umask: an elevated uninstall trusts no other record.
    const QByteArray bytes = QJsonDocument(json).toJson();
    // QSaveFile writes a temporary file and renames it over the path on commit; if any step fails,
    // commit is never reached and the old record stays.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther)
        && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1 (%2)").arg(path, file.errorString());
    return false;
}

QString sha256Of(const QString& path)
{
    QFile file(path);
    // An empty string means the file could not be opened or read; otherwise 64 lowercase hex
    // characters, the same form Package::load gives manifest hashes.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) ? QString::fromLatin1(hash.result().toHex()) : QString();
}

bool writeAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    // Parent folders are created first; if that fails, the failure surfaces at open.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1 (%2)").arg(path, file.errorString());
    return false;
}

bool isSafeRelative(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // "a/b" passes; "a//b", "./a", "a/..", "/a" and "a/" fail, the last because its final part is
    // empty.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool hasNoLinks(const QString& path)
{
    QString current;
    // Walks the cleaned path one prefix at a time, so "/opt/app/bin" checks /opt, /opt/app, then
    // /opt/app/bin; lstat is used so that a link is seen as itself.
    for (const QString& part : QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Each prefix starts with "/", so even a relative argument is checked from the root.
        current += QLatin1Char('/') + part;
        struct stat st{};
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return true; // the rest does not exist yet
        if (S_ISLNK(st.st_mode))
            return false;
    }
    return true;
}

QString parentOf(const QString& relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    // "a/b/c" gives "a/b"; "c" gives an empty string.
    return slash < 0 ? QString() : relative.left(slash);
}

QString refusal(const tarsilon::os::ConfinedPath::Failure& failure)
{
    // The offending path is added only when the walk met a link, another mount or a non-folder;
    // other failures give just the reason.
    return failure.errorNumber == ELOOP || failure.errorNumber == EXDEV || failure.errorNumber == ENOTDIR
               ? failure.reason + QStringLiteral(": ") + failure.path
               : failure.reason;
}

QString stateDirectory(const QString& productKey)
{
    // cleanPath removes the doubled slash that a root ending in "/" would leave.
    return QDir::cleanPath(tarsilon::os::KnownFolders::machineDataRoot() + QLatin1Char('/') + productKey
                           + QStringLiteral("/Installer"));
}

QString uninstallKey(const QString& name)
{
    // The name is joined with no check, so it must already be a single key name.
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + name;
}

QString updaterKey(const QString& publisher, const QString& product)
{
    // Gives "Software\<publisher>\<product>", with backslashes as key separators.
    return QStringLiteral("Software\\%1\\%2").arg(publisher, product);
}

} // namespace setupbackend
