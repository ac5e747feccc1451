/*
 * Captures related log files into a snapshot folder with a JSON manifest of SHA-256 digests and
 * per-file status, and exports verified copies of that snapshot as a package. collectSources
 * merges search folders and marks earlier entries as retained only, then adds sources modified
 * since a given time. captureSnapshot copies the published snapshot into a sibling transaction
 * folder and runs writeSnapshot there, which copies, hashes and checks each file against the
 * previous manifest. It then swaps the transaction in by rename. exportPackage re-copies and
 * re-hashes every listed file into a ".partial" folder before renaming it, and the shared
 * beforeRename hook runs just before each such publishing rename.
 */
#include <TarsilonSetup/InstallerDiagnostics.h>

#include "SetupJson.h"

#include <os/FileDeletionLock.h>
#include <os/FileMove.h>
#include <os/TreeRemoval.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallerDiagnostics {

namespace {

// Buffer size for copying and hashing, so memory use per file stays fixed whatever the file's
// size.
constexpr qint64 kChunkBytes = 65536;
// 64 MiB; a larger manifest is reported as invalid before any of it is read.
constexpr qint64 kManifestLimitBytes = 64LL << 20;
// isBareName rejects this name in any letter case, so no source entry can overwrite the manifest.
const QString kManifestName = QStringLiteral("diagnostics.json");

// Function-local static, built on first use and shared by setBeforeRenameForTesting and
// callBeforeRename.
BeforeRename& beforeRename()
{
    static BeforeRename hook;
    return hook;
}

// Does nothing while no hook is set; otherwise passes the rename's source and target paths.
void callBeforeRename(const QString& from, const QString& to)
{
    if (beforeRename())
        beforeRename()(from, to);
}

// UTC with milliseconds, used for sourceCheckedAt and exportedAt; capturedAt uses whole seconds
// instead.
QString nowUtcMs()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Uses lstat, so a link is described as itself, not as its target; on failure errorNumber holds
// errno and the returned struct stays zeroed.
struct stat lstatOf(const QString& path, int* errorNumber)
{
    struct stat st {};
    *errorNumber = ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
    return st;
}

// A link to a regular file is false here, and so is any path lstat cannot read.
bool isPlainFile(const QString& path)
{
    int failure = 0;
    const struct stat st = lstatOf(path, &failure);
    return failure == 0 && S_ISREG(st.st_mode);
}

bool isLink(const QString& path)
{
    int failure = 0;
    const struct stat st = lstatOf(path, &failure);
    return failure == 0 && S_ISLNK(st.st_mode);
}

// A bare file name that stays inside the snapshot folder and is not its manifest.
bool isBareName(const QString& name)
{
    // Rejecting ".", "..", both slash kinds and ':' keeps filePath(name) directly inside the
    // folder; e.g. "Diagnostics.JSON" is rejected as the manifest.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'))
           && name.compare(kManifestName, Qt::CaseInsensitive) != 0;
}

// Opens a regular file for reading without following a link and without blocking on special files.
bool openRegularForReading(const QString& path, QFile* file)
{
    // O_NOFOLLOW makes the open fail when the final component is a link, and O_NONBLOCK keeps a
    // FIFO from stalling the open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The QFile only gets a name and stays closed, so callers test isOpen() and fall back to
        // the errno text.
        file->setFileName(path);
        return false;
    }
    struct stat st {};
    // fstat checks the object actually opened rather than the path, so a directory or device is
    // refused even if the path changed after lstat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set so callers' errnoText(errno) gives a message for the non-regular case.
        errno = EINVAL;
        return false;
    }
    // The QFile takes ownership of the descriptor and closes it when it closes.
    return file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

// Hands the file's bytes to `consume` in 64 KiB chunks until the end; false on a read error or when
// `consume` returns false.
bool readChunks(QFile& file, const std::function<bool(const char*, qint64)>& consume)
{
    // Allocated once and left uninitialised, because each read overwrites the part that is
    // consumed.
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        // Example: a 150000-byte file reads 65536, 65536 and 18928 bytes, then 0 ends the loop
        // with true; a negative read returns false.
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read <= 0)
            return read == 0;
        if (!consume(chunk.constData(), read))
            return false;
    }
}

// stage names the failing step; writeSnapshot treats stages starting "source_" as unreadable
// sources and all others as capture errors.
struct CopyFailure
{
    QString stage;
    int fileError = 0;
    QString text;
};

// Copies `from` to `to` through a save file in 64 KiB chunks; false with the first failing step.
bool copyChunked(const QString& from, const QString& to, CopyFailure* failure)
{
    QFile source;
    if (!openRegularForReading(from, &source)) {
        *failure = {QStringLiteral("source_open"), QFileDevice::OpenError,
                    source.isOpen() ? source.errorString() : errnoText(errno)};
        return false;
    }
    // QSaveFile only replaces `to` on commit, so any earlier failure leaves an existing target
    // file untouched.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        *failure = {QStringLiteral("target_open"), target.error(), target.errorString()};
        return false;
    }
    bool written = true;
    // The lambda records each write's outcome and returns it, so the first short write stops the
    // read loop.
    const bool read = readChunks(source, [&target, &written](const char* data, qint64 size) {
        return written = target.write(data, size) == size;
    });
    // A stopped loop with a good write means the source read failed; a bad write is reported as
    // target_write below instead.
    if (!read && written) {
        *failure = {QStringLiteral("source_read"), source.error(), source.errorString()};
        return false;
    }
    if (!written) {
        *failure = {QStringLiteral("target_write"), target.error(), target.errorString()};
        return false;
    }
    if (!target.commit()) {
        *failure = {QStringLiteral("target_commit"), target.error(), target.errorString()};
        return false;
    }
    return true;
}

// SHA-256 of a regular file in 64 KiB chunks, lower-case hexadecimal; false with the file error text.
bool sha256Of(const QString& path, QString* hex, QString* error)
{
    QFile file;
    if (!openRegularForReading(path, &file)) {
        *error = file.isOpen() ? file.errorString() : errnoText(errno);
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!readChunks(file, [&hash](const char* data, qint64 size) {
            // The cast cannot overflow because no chunk exceeds 65536 bytes.
            hash.addData(data, static_cast<int>(size));
            return true;
        })) {
        *error = file.errorString();
        return false;
    }
    *hex = QString::fromLatin1(hash.result().toHex());
    return true;
}

// Reads a JSON object file of bounded size; false with the file error text or `invalid`.
bool readManifest(const QString& path, QJsonObject* out, QString* error, const QString& invalid)
{
    QFile file;
    if (!openRegularForReading(path, &file)) {
        *error = file.isOpen() ? file.errorString() : errnoText(errno);
        return false;
    }
    // Size is checked before readAll, so an oversized file costs no memory and is reported with
    // `invalid`.
    if (file.size() > kManifestLimitBytes) {
        *error = invalid;
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    QString description;
    // Besides parsing, the object must hold a "files" array, which every reader here iterates; the
    // parser's description is discarded.
    if (!parseSetupJsonObject(bytes, out, &description) || !out->value(QStringLiteral("files")).isArray()) {
        *error = invalid;
        return false;
    }
    return true;
}

bool writeJson(const QString& path, const QJsonObject& object, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // Indented output goes through QSaveFile, so an existing manifest is only replaced when every
    // step succeeds.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void removeFolder(const QString& path)
{
    (void)tarsilon::os::TreeRemoval::removeTree(path);
}

void addProblem(QStringList* problems, const QString& name)
{
    // Keeps each name once, in the order problems were first seen.
    if (!problems->contains(name))
        problems->append(name);
}

// Copies the published snapshot's entries into the transaction folder; false with the message.
bool carryOver(const QString& folder, const QString& transaction, QString* error)
{
    // The transaction starts as a copy of the published snapshot, including its manifest, which
    // writeSnapshot then reads for expected digests.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : names) {
        const QString from = QDir(folder).filePath(name);
        const QString to = QDir(transaction).filePath(name);
        int failure = 0;
        const struct stat st = lstatOf(from, &failure);
        // An empty subdirectory is recreated as an empty directory rather than copied.
        if (failure == 0 && S_ISDIR(st.st_mode)
            && QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty()) {
            if (!QDir().mkdir(to)) {
                *error = QStringLiteral("Cannot retain diagnostic target conflict: %1").arg(name);
                return false;
            }
            continue;
        }
        CopyFailure copyFailure;
        // Anything else that is not a regular file, such as a link or non-empty directory, aborts
        // the whole carry-over.
        if (failure != 0 || !S_ISREG(st.st_mode) || !copyChunked(from, to, &copyFailure)) {
            *error = QStringLiteral("Cannot retain diagnostic manifest evidence: %1").arg(name);
            return false;
        }
    }
    return true;
}

} // namespace

void setBeforeRenameForTesting(BeforeRename hook)
{
    // Passing an empty function disables the hook.
    beforeRename() = std::move(hook);
}

QJsonObject inspectSource(const QString& path)
{
    // Every result carries sourceCheckedAt and sourceState; sourceError is added only with a
    // message.
    QJsonObject result{{QStringLiteral("sourceCheckedAt"), nowUtcMs()}};
    int failure = 0;
    const struct stat st = lstatOf(path, &failure);
    auto set = [&result](const char* state, const QString& error) {
        result.insert(QStringLiteral("sourceState"), QLatin1String(state));
        if (!error.isEmpty())
            result.insert(QStringLiteral("sourceError"), error);
    };
    if (failure != 0) {
        // The raw errno is stored under this key whatever the platform.
        result.insert(QStringLiteral("sourceWin32Error"), failure);
        if (failure == ENOENT || failure == ENOTDIR)
            set("not_found", QStringLiteral("Source was not found at check time; this does not establish whether it "
                                            "was never created or later removed."));
        else
            set(failure == EACCES || failure == EPERM ? "access_denied" : "inspect_failed",
                QStringLiteral("Cannot inspect source attributes (error %1).").arg(failure));
        return result;
    }
    struct stat parent {};
    // A source whose device differs from its parent directory's is treated as a mount point; a
    // failed lstat of the parent leaves this false.
    const bool mountPoint = ::lstat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &parent) == 0
                            && parent.st_dev != st.st_dev;
    // "available" only rules out links, mount points and directories; a FIFO or device passes here
    // and fails later when copyChunked opens it.
    if (S_ISLNK(st.st_mode) || mountPoint)
        set("excluded_link", QStringLiteral("Symbolic-link and mount-point sources are excluded."));
    else if (S_ISDIR(st.st_mode))
        set("not_file", QStringLiteral("Source is a directory, not a log file."));
    else
        set("available", QString());
    return result;
}

QList<SourceEntry> findRelatedSources(const QStringList& folders, const QStringList& names, const QDateTime& since,
                                      QJsonArray* report)
{
    *report = QJsonArray();
    QList<SourceEntry> found;
    QStringList walked;
    for (const QString& raw : folders) {
        // Folders are compared after cleaning, so "/var/log/" and "/var/log" count as one folder
        // and are walked once.
        const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(raw));
        if (folder.isEmpty() || QDir::isRelativePath(folder) || walked.contains(folder))
            continue;
        walked.append(folder);
        // One-based position among accepted folders, read after the append; e.g. app.log in the
        // second folder becomes "related_2_app.log".
        const int index = walked.size();
        for (const QString& name : names) {
            // A name containing a slash has a different fileName(), so only plain file names are
            // probed.
            if (name.isEmpty() || QFileInfo(name).fileName() != name || name == QLatin1String(".")
                || name == QLatin1String(".."))
                continue;
            const QString path = QDir(folder).absoluteFilePath(name);
            QJsonObject probe = inspectSource(path);
            const QString state = probe.value(QStringLiteral("sourceState")).toString();
            // An invalid `since` makes nothing current, so every probe is reported but none is
            // returned.
            const bool current = since.isValid() && state == QLatin1String("available")
                                 && QFileInfo(path).lastModified().toUTC() >= since.toUTC();
            probe.insert(QStringLiteral("source"), path);
            // Every probe is reported; only current ones become returned entries, with
            // retainedOnly false.
            probe.insert(QStringLiteral("status"),
                         current ? QStringLiteral("current")
                         : state == QLatin1String("available") || state == QLatin1String("excluded_link")
                             ? QStringLiteral("stale_or_excluded")
                             : QStringLiteral("missing_or_unreadable"));
            report->append(probe);
            if (current)
                found.append({QStringLiteral("related_%1_%2").arg(index).arg(name), path, false});
        }
    }
    return found;
}

QList<SourceEntry> collectSources(SourceCollection& collection, const QStringList& candidates,
                                  const QStringList& names, const QDateTime& since, QJsonArray* report)
{
    for (const QString& raw : candidates) {
        const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(raw));
        // Folders are only appended, never reordered, so earlier folders keep their index and
        // their generated entry names stay stable across calls.
        if (!folder.isEmpty() && QDir::isAbsolutePath(folder) && !collection.searchDirectories.contains(folder))
            collection.searchDirectories.append(folder);
    }
    // Entries not found again this time stay retained only, so their previously captured copy is
    // kept but not refreshed.
    for (SourceEntry& entry : collection.entries)
        entry.retainedOnly = true;
    const QList<SourceEntry> found = findRelatedSources(collection.searchDirectories, names, since, report);
    for (const SourceEntry& entry : found) {
        // A current source replaces the entry with the same name, which clears its retainedOnly
        // flag.
        auto it = std::find_if(collection.entries.begin(), collection.entries.end(),
                               [&entry](const SourceEntry& e) { return e.name == entry.name; });
        if (it != collection.entries.end())
            *it = entry;
        else
            collection.entries.append(entry);
    }
    // Returns the whole collection, retained entries included, not just this call's finds.
    return collection.entries;
}

bool writeSnapshot(const QString& transactionFolder, const QList<SourceEntry>& sources, const QJsonObject& summary,
                   QStringList* problems, QString* error, bool* publish)
{
    *publish = false;
    problems->clear();
    error->clear();
    bool collectionOk = true;
    // A relative or linked transaction folder is refused before anything is written.
    if (QDir::isRelativePath(transactionFolder) || isLink(transactionFolder) || !QDir().mkpath(transactionFolder)) {
        *error = QStringLiteral("Cannot create diagnostic directory: %1").arg(transactionFolder);
        return false;
    }
    const QDir dir(transactionFolder);

    // The digests the previous snapshot recorded, by name.
    QHash<QString, QString> expected;
    const QString manifestPath = dir.filePath(kManifestName);
    // exists() follows links, so the isLink test also catches a dangling link, which readManifest
    // then refuses to open.
    if (QFileInfo::exists(manifestPath) || isLink(manifestPath)) {
        QJsonObject previous;
        QString readError;
        // The invalid text is compared so it is not prefixed a second time.
        if (!readManifest(manifestPath, &previous, &readError, QStringLiteral("Previous diagnostic manifest is invalid."))) {
            *error = readError == QLatin1String("Previous diagnostic manifest is invalid.")
                         ? readError
                         : QStringLiteral("Cannot read previous diagnostic manifest: %1").arg(readError);
            return false;
        }
        for (const QJsonValue& value : previous.value(QStringLiteral("files")).toArray()) {
            const QJsonObject member = value.toObject();
            QString digest = member.value(QStringLiteral("expectedSha256")).toString();
            const QString status = member.value(QStringLiteral("status")).toString();
            // An expectedSha256 already recorded wins, so an integrity_failed entry keeps its
            // original expectation even if the file now hashes differently.
            if (digest.isEmpty() && (status == QLatin1String("copied") || status == QLatin1String("retained"))) {
                digest = member.value(QStringLiteral("sha256")).toString();
                if (digest.size() != 64) {
                    *error = QStringLiteral("Previous diagnostic manifest has an invalid evidence hash.");
                    return false;
                }
            }
            // Entries with neither digest, such as missing ones, set no expectation.
            if (!digest.isEmpty())
                expected.insert(member.value(QStringLiteral("name")).toString(), digest);
        }
    }

    QJsonArray files;
    QStringList errorLines;
    for (const SourceEntry& source : sources) {
        // One bad name aborts the whole snapshot without publishing.
        if (!isBareName(source.name)) {
            *error = QStringLiteral("Invalid diagnostic file name.");
            return false;
        }
        const QString target = dir.filePath(source.name);
        QJsonObject entry;
        if (source.retainedOnly) {
            // Retained entries are not inspected, so they are never "available", never copied and
            // never a problem unless missing or mismatched below.
            entry = QJsonObject{{QStringLiteral("sourceCheckedAt"), nowUtcMs()},
                                {QStringLiteral("sourceState"), QStringLiteral("retained_only")},
                                {QStringLiteral("sourceNote"),
                                 QStringLiteral("Source is no longer confirmed as current; only the previous snapshot "
                                                "may be retained.")}};
        } else {
            entry = inspectSource(source.sourcePath);
        }
        entry.insert(QStringLiteral("name"), source.name);
        entry.insert(QStringLiteral("source"), source.sourcePath);
        // Recorded before any copy, showing whether a snapshot copy already existed.
        entry.insert(QStringLiteral("hadSnapshot"), isPlainFile(target));
        const bool available = entry.value(QStringLiteral("sourceState")).toString() == QLatin1String("available");
        // An unavailable fresh source is a problem even when an older copy is retained below.
        if (!source.retainedOnly && !available)
            addProblem(problems, source.name);

        bool copied = false;
        if (available) {
            CopyFailure failure;
            // The copy goes through QSaveFile, so a failed copy leaves the previous file in place
            // and its status becomes "retained".
            copied = copyChunked(source.sourcePath, target, &failure);
            if (!copied) {
                entry.insert(QStringLiteral("failureStage"), failure.stage);
                entry.insert(QStringLiteral("fileErrorCode"), failure.fileError);
                addProblem(problems, source.name);
                // Source failures only mark the source unreadable; target failures make the
                // capture incomplete and are listed in the error.
                if (failure.stage.startsWith(QLatin1String("source_"))) {
                    entry.insert(QStringLiteral("sourceError"), failure.text);
                    entry.insert(QStringLiteral("sourceState"), QStringLiteral("read_failed"));
                } else {
                    entry.insert(QStringLiteral("captureError"), failure.text);
                    collectionOk = false;
                    errorLines.append(source.name + QLatin1String(": ") + failure.text);
                }
            }
        }
        QString status = copied ? QStringLiteral("copied")
                         : isPlainFile(target) ? QStringLiteral("retained")
                                               : QStringLiteral("missing");
        if (status == QLatin1String("missing"))
            addProblem(problems, source.name);
        QString digest;
        if (status != QLatin1String("missing")) {
            QString hashError;
            // A hash failure aborts the snapshot and nothing is published.
            if (!sha256Of(target, &digest, &hashError)) {
                *error = hashError;
                return false;
            }
            entry.insert(QStringLiteral("sha256"), digest);
        }
        const QString want = expected.value(source.name);
        // A fresh copy is never checked against the old digest; a retained file with a different
        // hash, or a missing file that had a digest, becomes integrity_failed.
        if (status != QLatin1String("copied") && !want.isEmpty()
            && (status == QLatin1String("missing") || digest.compare(want, Qt::CaseInsensitive) != 0)) {
            const QString snapshotError =
                status == QLatin1String("missing")
                    ? QStringLiteral("Previously saved evidence is missing and its source could not restore it.")
                    : QStringLiteral("Saved evidence hash no longer matches the previous manifest.");
            status = QStringLiteral("integrity_failed");
            entry.insert(QStringLiteral("expectedSha256"), want);
            entry.insert(QStringLiteral("snapshotError"), snapshotError);
            collectionOk = false;
            addProblem(problems, source.name);
            errorLines.append(source.name + QLatin1String(": ") + snapshotError);
        }
        entry.insert(QStringLiteral("status"), status);
        files.append(entry);
    }

    // Summary keys come first, so files, capturedAt and collectionComplete overwrite any that
    // share their names.
    QJsonObject manifest = summary;
    manifest.insert(QStringLiteral("files"), files);
    manifest.insert(QStringLiteral("capturedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    manifest.insert(QStringLiteral("collectionComplete"), problems->isEmpty() && collectionOk);
    *error = errorLines.join(QLatin1Char('\n'));
    if (!error->isEmpty())
        manifest.insert(QStringLiteral("collectionError"), *error);
    QString writeError;
    if (!writeJson(manifestPath, manifest, &writeError)) {
        *error = QStringLiteral("Cannot save diagnostic manifest: %1").arg(writeError);
        return false;
    }
    *publish = true;
    return collectionOk;
}

bool captureSnapshot(const QString& folder, const QList<SourceEntry>& sources, const QJsonObject& summary,
                     QStringList* problems, QString* error)
{
    problems->clear();
    error->clear();
    const QString clean = QDir::cleanPath(folder);
    // Only the parent is created; the snapshot folder itself comes into being by renaming the
    // transaction.
    if (clean.isEmpty() || QDir::isRelativePath(clean) || isLink(clean)
        || !QDir().mkpath(QFileInfo(clean).absolutePath())) {
        *error = QStringLiteral("Cannot prepare diagnostic manifest directory: %1").arg(folder);
        return false;
    }
    const QString manifestPath = QDir(clean).filePath(kManifestName);
    int held = 0;
    // When the existing manifest cannot be taken exclusively, nothing is touched and the number
    // from `held` is reported.
    if ((QFileInfo::exists(manifestPath) || isLink(manifestPath))
        && !tarsilon::os::FileDeletionLock::canTakeExclusive(manifestPath, &held)) {
        *error = QStringLiteral("Cannot replace diagnostic manifest: %1 (error %2)").arg(manifestPath, QString::number(held));
        return false;
    }
    // The transaction is a sibling named after the target, e.g. "<folder>.capture-ab12CD".
    QTemporaryDir transactionDir(clean + QStringLiteral(".capture-XXXXXX"));
    if (!transactionDir.isValid()) {
        *error = QStringLiteral("Cannot prepare diagnostic manifest transaction.");
        return false;
    }
    // Kept on destruction so it can be renamed into place; every failure path below removes it
    // explicitly.
    transactionDir.setAutoRemove(false);
    const QString transaction = transactionDir.path();
    const bool existed = QFileInfo(clean).isDir();
    if (existed && !carryOver(clean, transaction, error)) {
        removeFolder(transaction);
        return false;
    }

    bool publish = false;
    const bool result = writeSnapshot(transaction, sources, summary, problems, error, &publish);
    // Without a written manifest the published folder stays untouched and the transaction is
    // discarded.
    if (!publish) {
        removeFolder(transaction);
        return false;
    }

    // A UUID suffix gives the old snapshot a fresh name to be moved to.
    const QString previous =
        clean + QStringLiteral(".previous-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The old snapshot is moved aside first so the transaction can take its name.
    if (existed && !tarsilon::os::FileMove::moveNoReplace(clean, previous)) {
        *error = QStringLiteral("Cannot replace diagnostic manifest directory: %1").arg(clean);
        removeFolder(transaction);
        return false;
    }
    callBeforeRename(transaction, clean);
    if (!tarsilon::os::FileMove::moveNoReplace(transaction, clean)) {
        // On failure the old snapshot is moved back; the message says whether it was restored or
        // where it now remains.
        const bool restored = !existed || tarsilon::os::FileMove::moveNoReplace(previous, clean);
        *error = QStringLiteral("Cannot publish diagnostic manifest; previous snapshot %1: %2")
                     .arg(restored ? QStringLiteral("restored") : QStringLiteral("retained at"),
                          restored ? clean : previous);
        removeFolder(transaction);
        return false;
    }
    // The old snapshot is deleted only once the new one is in place.
    if (existed)
        removeFolder(previous);
    // May be false although the new snapshot was published.
    return result;
}

QString extendedLengthPath(const QString& path)
{
    // Only makes the path absolute and clean; no prefix is added.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString exportPackage(const QString& folder, const QString& destination, QString* error, const QJsonObject& refresh,
                      QString* partialPath)
{
    error->clear();
    if (partialPath)
        partialPath->clear();
    // Local time plus eight UUID characters keep two exports in the same second apart.
    const QString name = QStringLiteral("Tarsilon-Diagnostics-%1-%2")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
                                  QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    const QString destinationDir = QDir::cleanPath(destination);
    const QString finalPath = destinationDir + QLatin1Char('/') + name;
    const QString partial = finalPath + QStringLiteral(".partial");

    int failure = 0;
    const struct stat snapshot = lstatOf(folder, &failure);
    // The snapshot must be a real directory with a plain-file manifest, and the new ".partial"
    // folder must not exist yet.
    if (destination.isEmpty() || QDir::isRelativePath(destinationDir) || failure != 0 || !S_ISDIR(snapshot.st_mode)
        || !isPlainFile(QDir(folder).filePath(kManifestName)) || !QDir().mkpath(destinationDir)
        || !QDir().mkdir(partial)) {
        *error = QStringLiteral("Cannot prepare diagnostic export.");
        return {};
    }
    if (partialPath)
        *partialPath = partial;

    QJsonObject manifest;
    if (!readManifest(QDir(folder).filePath(kManifestName), &manifest, error,
                      QStringLiteral("Diagnostic manifest is invalid.")))
        return {};

    QSet<QString> seen;
    for (const QJsonValue& value : manifest.value(QStringLiteral("files")).toArray()) {
        const QJsonObject member = value.toObject();
        const QString entryName = member.value(QStringLiteral("name")).toString();
        // Names are compared case-folded, so "App.log" and "app.log" together are rejected as
        // duplicates.
        if (!isBareName(entryName) || seen.contains(entryName.toCaseFolded())) {
            *error = QStringLiteral("Invalid or duplicate diagnostic file name.");
            return {};
        }
        seen.insert(entryName.toCaseFolded());
        const QString status = member.value(QStringLiteral("status")).toString();
        // Missing files are left out of the package but stay listed in its manifest.
        if (status == QLatin1String("missing"))
            continue;
        if (status == QLatin1String("integrity_failed")) {
            *error = QStringLiteral("Diagnostic snapshot integrity failure: %1").arg(entryName);
            return {};
        }
        const QString source = QDir(folder).filePath(entryName);
        // Only copied or retained entries whose snapshot file is still a plain, unlinked file may
        // be exported.
        if ((status != QLatin1String("copied") && status != QLatin1String("retained"))
            || inspectSource(source).value(QStringLiteral("sourceState")).toString() != QLatin1String("available")) {
            *error = QStringLiteral("Diagnostic snapshot file is unavailable: %1").arg(entryName);
            return {};
        }
        const QString copy = QDir(partial).filePath(entryName);
        CopyFailure copyFailure;
        if (!copyChunked(source, copy, &copyFailure)) {
            *error = copyFailure.text;
            return {};
        }
        QString digest;
        QString hashError;
        // The copy is hashed, not the snapshot file, so a change made after the snapshot was
        // captured or during copying shows up as a mismatch.
        if (!sha256Of(copy, &digest, &hashError)
            || digest.compare(member.value(QStringLiteral("sha256")).toString(), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("Diagnostic snapshot hash mismatch: %1").arg(entryName);
            return {};
        }
    }

    manifest.insert(QStringLiteral("exportedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    if (!refresh.isEmpty())
        manifest.insert(QStringLiteral("exportRefresh"), refresh);
    // The manifest is written last, after every file was copied and verified.
    if (!writeJson(QDir(partial).filePath(kManifestName), manifest, error))
        return {};

    int moveError = 0;
    callBeforeRename(partial, finalPath);
    if (!tarsilon::os::FileMove::moveNoReplace(extendedLengthPath(partial), extendedLengthPath(finalPath), nullptr,
                                               &moveError)) {
        *error = QStringLiteral("Cannot finalize diagnostic package: source=%1 target=%2 win32Error=%3")
                     .arg(partial, finalPath, QString::number(moveError));
        // On a failed rename the details are saved inside the partial folder, and that folder
        // stays reported through partialPath.
        QString ignored;
        (void)writeJson(QDir(partial).filePath(QStringLiteral("export-finalization.json")),
                        QJsonObject{{QStringLiteral("stage"), QStringLiteral("rename")},
                                    {QStringLiteral("source"), partial},
                                    {QStringLiteral("target"), finalPath},
                                    {QStringLiteral("win32Error"), moveError}},
                        &ignored);
        return {};
    }
    if (partialPath)
        partialPath->clear();
    return finalPath;
}

} // namespace InstallerDiagnostics
