/*
 * Keeps the update plug-in's records that last across runs in one JSON file and hands them back as
 * plain structs. Every public function re-reads the file through parseFile, and its four outcomes
 * decide the path. A missing file reads as empty records. An unparsable file is moved aside before
 * the next write. A read the system fails stops every save, so nothing unseen is overwritten. Each
 * save reads the records it keeps, then writeFile rebuilds the whole object and commits it through
 * QSaveFile with CRLF line ends; lastCheckError is carried over unchanged unless
 * saveLastCheckError supplies a new one.
 */
#include "UpdateStateStore.h"

#include <DirAtlas.h>
#include <os/FileMove.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace UpdateStateStore {

namespace {

// Damaged: read whole and not the expected JSON. Unreadable: the system failed to open or read it
// (no descriptors, an I/O error), which says nothing about the file.
enum class ParseResult { Missing, Damaged, Unreadable, Parsed };

ParseResult parseFile(const QString& path, QJsonObject* root, QString* errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // When the path is a dangling symbolic link, exists() follows the link and reports false.
        // The isSymLink test keeps that case out of Missing, so it becomes Unreadable and
        // writeFile leaves the link alone.
        if (!file.exists() && !QFileInfo(path).isSymLink())
            return ParseResult::Missing;
        *errorText = file.errorString();
        qWarning().noquote() << "[ReleaseWatch] Cannot read update_state.json, left as it is:" << path << *errorText;
        return ParseResult::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    // readAll() does not report failure by itself. The device's error state tells a failed read
    // apart from a file that is really empty; an empty file goes on to fromJson and ends as
    // Damaged.
    if (file.error() != QFileDevice::NoError) {
        *errorText = file.errorString();
        qWarning().noquote() << "[ReleaseWatch] Cannot read update_state.json, left as it is:" << path << *errorText;
        return ParseResult::Unreadable;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON whose top level is an array or a scalar also counts as Damaged, so writeFile
    // moves it aside like broken text.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *errorText = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("top level is not an object");
        return ParseResult::Damaged;
    }
    *root = doc.object();
    return ParseResult::Parsed;
}

QString stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A key that is absent, null or of another JSON type yields an empty string, so a number where
    // text is expected reads as no value.
    return value.isString() ? value.toString() : QString();
}

QByteArray withCrLf(const QByteArray& text)
{
    QByteArray out;
    // Each LF gains one CR, so the final size is known up front. For example, {\n}\n (4 bytes, 2
    // LFs) reserves 6 bytes and becomes {\r\n}\r\n.
    out.reserve(text.size() + text.count('\n'));
    for (char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

QJsonObject checkErrorObject(const UpdateErrorInfo& error)
{
    QJsonObject object;
    // An empty code yields an empty object, and writeFile then leaves that object out of the root.
    // This is how saveLastCheckError with an empty code clears the stored failure. The message
    // field is never written here.
    if (!error.code.isEmpty()) {
        object.insert(QStringLiteral("code"), error.code);
        object.insert(QStringLiteral("sourceText"), QString::fromUtf8(error.sourceText));
    }
    return object;
}

// Writes the file; `checkError` null keeps the stored check failure.
bool writeFile(const InstallPendingState& pending, const UpdateErrorInfo& error, const UpdateErrorInfo* checkError)
{
    const QString path = DirAtlas::getUpdateStateFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists, so this returns false only when the
    // folder cannot be made.
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "[ReleaseWatch] Failed to create update state directory:" << folder;
        return false;
    }

    // The current file is read only to learn its condition and, when checkError is null, the
    // lastCheckError to carry over. Its other two records always come from the caller.
    QJsonObject stored;
    QString parseError;
    const ParseResult parsed = parseFile(path, &stored, &parseError);
    // Writing now could replace records that were never seen, so a read the system failed ends the
    // save with the file untouched.
    if (parsed == ParseResult::Unreadable)
        return false;
    if (parsed == ParseResult::Damaged) {
        QString moveError;
        const QString aside = tarsilon::os::FileMove::keepDamagedAside(path, &moveError);
        // An empty returned path means the damaged file could not be moved. Writing would destroy
        // it, so the save is abandoned.
        if (aside.isEmpty()) {
            qWarning().noquote() << "[ReleaseWatch] Failed to keep damaged update_state.json aside:" << path
                                 << moveError;
            return false;
        }
        qWarning().noquote() << "[ReleaseWatch] Kept damaged update_state.json aside:" << aside;
    }

    QJsonObject installPending;
    installPending.insert(QStringLiteral("version"), pending.version);
    installPending.insert(QStringLiteral("packagePath"), pending.packagePath);
    // An invalid time is stored as an empty string. readState turns it back into an invalid
    // QDateTime, because ISO parsing of an empty string fails.
    installPending.insert(QStringLiteral("startedAt"), pending.startedAt.isValid()
                                                           ? pending.startedAt.toString(Qt::ISODate)
                                                           : QString());
    QJsonObject lastError;
    lastError.insert(QStringLiteral("code"), error.code);
    lastError.insert(QStringLiteral("message"), error.message);
    QJsonObject root;
    root.insert(QStringLiteral("installPending"), installPending);
    root.insert(QStringLiteral("lastError"), lastError);
    // An explicit checkError wins, and an empty code clears the record. Otherwise the stored value
    // is carried over only from a parsed file, so after a missing or damaged file the record is
    // dropped.
    const QJsonObject lastCheckError = checkError ? checkErrorObject(*checkError)
                                       : parsed == ParseResult::Parsed
                                           ? stored.value(QStringLiteral("lastCheckError")).toObject()
                                           : QJsonObject();
    if (!lastCheckError.isEmpty())
        root.insert(QStringLiteral("lastCheckError"), lastCheckError);

    // QJsonDocument indents by four spaces with sorted keys.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file beside the target, and only commit() puts it in place.
    // A failure at open or at commit leaves the previous file as it was.
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[ReleaseWatch] Failed to write update_state.json:" << path << file.errorString();
        return false;
    }
    // toJson ends its lines with LF only; withCrLf turns each one into CRLF before the bytes are
    // written.
    file.write(withCrLf(QJsonDocument(root).toJson(QJsonDocument::Indented)));
    if (!file.commit()) {
        qWarning().noquote() << "[ReleaseWatch] Failed to write update_state.json:" << path << file.errorString();
        return false;
    }
    return true;
}

} // namespace

bool writeState(const InstallPendingState& pending, const UpdateErrorInfo& error)
{
    // A null checkError makes writeFile keep whatever lastCheckError the parsed file already
    // holds.
    return writeFile(pending, error, nullptr);
}

bool readState(InstallPendingState* pending, UpdateErrorInfo* error)
{
    const QString path = DirAtlas::getUpdateStateFilePath();
    QJsonObject root;
    QString parseError;
    // Missing and Damaged both return true with the outputs untouched, so callers that seed
    // defaults go on to save fresh records. Only Unreadable returns false.
    switch (parseFile(path, &root, &parseError)) {
    case ParseResult::Missing:
        return true;
    case ParseResult::Unreadable:
        return false;
    case ParseResult::Damaged:
        qWarning().noquote() << "[ReleaseWatch] Failed to parse update_state.json:" << path << parseError;
        return true;
    case ParseResult::Parsed:
        break;
    }
    if (pending) {
        const QJsonObject object = root.value(QStringLiteral("installPending")).toObject();
        // version and code are trimmed, so whitespace-only text reads as empty, which counts as no
        // install pending.
        pending->version = stringMember(object, "version").trimmed();
        pending->packagePath = stringMember(object, "packagePath");
        const QJsonValue started = object.value(QStringLiteral("startedAt"));
        // A non-string value and unparsable text both give an invalid QDateTime.
        pending->startedAt = started.isString() ? QDateTime::fromString(started.toString(), Qt::ISODate)
                                                : QDateTime();
    }
    if (error) {
        const QJsonObject object = root.value(QStringLiteral("lastError")).toObject();
        error->code = stringMember(object, "code").trimmed();
        error->message = stringMember(object, "message");
    }
    return true;
}

InstallPendingState readInstallPendingState()
{
    InstallPendingState state;
    // The return value is ignored: after any failure the default state, with an empty version, is
    // returned.
    readState(&state, nullptr);
    return state;
}

void saveInstallPendingState(const QString& version, const QString& packagePath, const QDateTime& startedAt)
{
    UpdateErrorInfo error;
    // The stored lastError is read back only so it survives the rewrite. A false read skips the
    // write entirely.
    if (readState(nullptr, &error))
        writeState(InstallPendingState{version.trimmed(), packagePath, startedAt}, error);
}

void saveLastCheckError(const UpdateErrorInfo& error)
{
    InstallPendingState pending;
    UpdateErrorInfo lastError;
    if (!readState(&pending, &lastError))
        return;
    UpdateErrorInfo checkError;
    // Only code and sourceText are copied, which is what checkErrorObject stores; the caller's
    // message is dropped.
    checkError.code = error.code.trimmed();
    checkError.sourceText = error.sourceText;
    // A non-null checkError makes writeFile replace the stored failure instead of carrying it
    // over.
    writeFile(pending, lastError, &checkError);
}

UpdateErrorInfo readLastCheckError()
{
    UpdateErrorInfo error;
    QJsonObject root;
    QString parseError;
    // Any outcome other than Parsed returns an empty record, so a damaged file reads as no
    // failure.
    if (parseFile(DirAtlas::getUpdateStateFilePath(), &root, &parseError) != ParseResult::Parsed)
        return error;
    const QJsonObject object = root.value(QStringLiteral("lastCheckError")).toObject();
    error.code = stringMember(object, "code").trimmed();
    // sourceText is read only together with a non-empty code, so a record with no code yields a
    // fully empty result.
    if (!error.code.isEmpty())
        error.sourceText = stringMember(object, "sourceText").toUtf8();
    return error;
}

void saveLastError(const QString& code, const QString& message)
{
    InstallPendingState pending;
    if (!readState(&pending, nullptr))
        return;
    UpdateErrorInfo error;
    error.code = code.trimmed();
    error.message = message;
    // The pending record just read is written back unchanged; lastCheckError is carried over
    // because writeState passes no check error.
    writeState(pending, error);
}

} // namespace UpdateStateStore
