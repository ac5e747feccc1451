/*
 * Holds the updater's file and version rules. Dotted-version comparison feeds the release-note
 * filter, which cuts notes into blank-line blocks and keeps the ones in a version range as HTML.
 * Packages are pruned by modification time, and the install record is stored as JSON in a private
 * folder. Writing and reading the record both open the folder first and then work relative to that
 * descriptor, so the folder that passed the checks is the one used. The writer insists the folder
 * is this user's own, while the reader also accepts the invoking user when elevated.
 */
#include "UpgradeRules.h"

#include "PatchAgentLog.h"
#include "os/Elevation.h"

#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeRecords.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervik::updater {

namespace {

// Cap on the record's size: a larger file is rejected before reading, and a read never takes more
// than this.
constexpr qint64 kMaxStatusFileBytes = 64 * 1024;
constexpr char kStatusFileName[] = "UpgradeStatus.json";

// Owners whose install record is trusted: this user; when elevated, also the user who asked for root.
bool trustedOwner(uid_t uid)
{
    if (uid == ::geteuid())
        return true;
    // Not elevated, only an exact match counts; elevated, the user who started the elevation is
    // also accepted, so a root process can read a record that user wrote.
    if (!tarsilon::os::Elevation::isElevated())
        return false;
    const std::optional<tarsilon::os::Elevation::User> user = tarsilon::os::Elevation::invokingUser();
    return user && user->uid == uid;
}

// The folder opened without following a link, or -1 unless nobody but its owner may enter it and the
// owner is this user (`ownOnly`) or a trusted one.
int openPrivateFolder(const QString& folder, bool ownOnly)
{
    // O_NOFOLLOW fails when the last component is a symbolic link, and O_DIRECTORY fails for
    // anything but a folder; the returned descriptor anchors the later openat and renameat calls.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    // No group or other bits may be set: 0700 passes, while 0750 or 0711 fail. The checks use
    // fstat on the open descriptor, not the path.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0
                    && (ownOnly ? st.st_uid == ::geteuid() : trustedOwner(st.st_uid));
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A write may take fewer bytes than asked, so this loops. EINTR retries; any other error returns
// false, possibly after part of the data was written.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// A missing index or a part that is not a base-10 integer (such as "3a" or an empty part) yields
// 0, so "1.2" and "1.2.0" compare equal.
qint64 versionPart(const QStringList& parts, int i)
{
    if (i >= parts.size())
        return 0;
    bool ok = false;
    const qint64 value = parts.at(i).toLongLong(&ok, 10);
    return ok ? value : 0;
}

// The product-name match wins; otherwise the first whitespace-separated word made only of digits
// and dots is used. Empty when neither exists, and the caller then skips the block.
QString blockVersion(const QString& block, const QRegularExpression& versionPattern,
                     const QRegularExpression& separator, const QRegularExpression& number)
{
    const QRegularExpressionMatch match = versionPattern.match(block);
    if (match.hasMatch())
        return match.captured(1);
    const QStringList words = block.split(separator, Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (number.match(word).hasMatch())
            return word;
    }
    return QString();
}

QString blockHtml(const QString& block)
{
    QStringList lines = block.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString escaped = lines.at(i).toHtmlEscaped();
        lines[i] = i == 0 ? QStringLiteral("<h4 style='line-height: 0.5; font-weight: bold;'>%1</h4>").arg(escaped)
                          : QStringLiteral("<p style='line-height: 0.5; font-weight: normal;'>%1</p>").arg(escaped);
    }
    return lines.join(QLatin1Char('\n'));
}

bool sameService(const QUrl& url, const QString& configured)
{
    const QUrl base(configured);
    return base.isValid() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
           && url.port(443) == base.port(443);
}

} // namespace

// Runs to the longer list's length with zeros for the shorter one: "1.10" against "1.9" compares
// 10 with 9 and returns 1; "2" against "2.0.0" returns 0.
int compareDottedVersions(const QString& left, const QString& right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    const int count = std::max(a.size(), b.size());
    for (int i = 0; i < count; ++i) {
        const qint64 x = versionPart(a, i);
        const qint64 y = versionPart(b, i);
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    return 0;
}

QString releaseNotesBetween(const QString& notes, const QString& fromVersion, const QString& toVersion,
                            const QString& productName)
{
    if (notes.isEmpty() || fromVersion.isEmpty() || toVersion.isEmpty())
        return notes;
    QString normalized = notes;
    // CRLF line ends are folded first so that blank lines written as \r\n\r\n still split blocks.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList blocks = normalized.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    // The escape makes characters such as "." or "+" in the product name match literally; dashes,
    // underscores or spaces may sit before the version.
    const QRegularExpression versionPattern(QRegularExpression::escape(productName)
                                            + QStringLiteral("[-_ ]*([0-9]+(?:\\.[0-9]+)*)"));
    const QRegularExpression separator(QStringLiteral("\\s+"));
    const QRegularExpression number(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*$"));
    QStringList taken;
    for (const QString& block : blocks) {
        const QString version = blockVersion(block, versionPattern, separator, number);
        if (version.isEmpty())
            continue;
        // A half-open range: from 1.0.0 to 1.2.0 keeps blocks 1.0.1 and 1.2.0, but not 1.0.0 or
        // 1.3.0.
        if (compareDottedVersions(version, fromVersion) > 0 && compareDottedVersions(version, toVersion) <= 0)
            taken.append(blockHtml(block));
    }
    if (taken.isEmpty())
        return notes;
    return taken.join(QStringLiteral("<br style='line-height: 0.2;'>"));
}

void removeOlderPackages(const QString& dir, const QString& productName)
{
    const QDir folder(dir);
    // An empty string would make QDir mean the current directory, so it is refused first.
    if (dir.isEmpty() || !folder.exists())
        return;
    const QFileInfoList files =
        folder.entryInfoList({QStringLiteral("*.run")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    bool keptNewest = false;
    for (const QFileInfo& file : files) {
        // The prefix match is case-sensitive; other products' packages in the folder are left
        // alone.
        if (!file.fileName().startsWith(productName))
            continue;
        if (!keptNewest) {
            keptNewest = true;
            continue;
        }
        QFile::remove(file.absoluteFilePath());
    }
}

QString upgradeStatusFileIn(const QString& folder)
{
    if (folder.isEmpty())
        return QString();
    return QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/') + QLatin1String(kStatusFileName);
}

bool writeUpgradeStatusFile(const QString& path, const UpgradeStatusRecord& r)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    // true: the folder must belong to this effective user, not merely to a trusted one.
    const int dir = openPrivateFolder(info.absolutePath(), true);
    if (dir < 0) {
        qCWarning(lcPatchAgent) << "install record not written: not a private folder of this user:"
                                << info.absolutePath();
        return false;
    }
    struct stat st {};
    // A missing file passes (fstatat fails). An existing entry must be a regular file of this
    // user, since the rename will replace it; AT_SYMLINK_NOFOLLOW reports a link as a link.
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        qCWarning(lcPatchAgent) << "install record not written: a link or another user's file is in its place:" << path;
        ::close(dir);
        return false;
    }
    const QJsonObject object{
        {QStringLiteral("serverUrl"), r.serverUrl},
        {QStringLiteral("version"), r.version},
        {QStringLiteral("filePath"), r.filePath},
        {QStringLiteral("uuid"), r.uuid},
        {QStringLiteral("status"), int(UpgradeStatus::UpdaterStarting)},
        {QStringLiteral("timestamp"), QDateTime::currentDateTime().toString(Qt::ISODate)},
    };
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);

    // A new file of this user in the private folder, renamed over the record: nothing is followed.
    QByteArray temp;
    int fd = -1;
    // Up to eight random hidden names are tried. O_EXCL refuses a name that already exists, and
    // any error other than EEXIST stops at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        fd = ::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        ::close(dir);
        return false;
    }
    // fsync comes before the rename so the contents are on disk when the name appears; close is
    // checked as well.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // The rename within one folder replaces the old record in one step, so a reader sees either
    // the old record or the new one.
    ok = ok && ::renameat(dir, temp.constData(), dir, name.constData()) == 0;
    if (!ok)
        ::unlinkat(dir, temp.constData(), 0);
    ::close(dir);
    return ok;
}

std::optional<UpgradeStatusRecord> readUpgradeStatusFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    const int dir = openPrivateFolder(info.absolutePath(), false);
    if (dir < 0)
        return std::nullopt;
    const int fd = ::openat(dir, QFile::encodeName(info.fileName()).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // errno is saved before close(dir) can change it; ELOOP is what O_NOFOLLOW gives for a link.
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        if (openError == ELOOP)
            qCWarning(lcPatchAgent) << "install record refused: it is a link:" << path;
        return std::nullopt;
    }
    QFile file;
    // Once opened, QFile owns the descriptor and closes it on each later return.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    // The 022 mask rejects group- or world-writable files.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !trustedOwner(st.st_uid) || (st.st_mode & 022) != 0) {
        qCWarning(lcPatchAgent) << "install record refused: not a file of this user:" << path;
        return std::nullopt;
    }
    if (st.st_size > kMaxStatusFileBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(kMaxStatusFileBytes);
    if (bytes.isEmpty())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    const QJsonObject o = doc.object();
    // A parse error, an array or {} yields nothing. Missing keys become empty strings and status
    // 0.
    if (!doc.isObject() || o.isEmpty())
        return std::nullopt;
    UpgradeStatusRecord r;
    r.serverUrl = o.value(QLatin1String("serverUrl")).toString();
    r.version = o.value(QLatin1String("version")).toString();
    r.filePath = o.value(QLatin1String("filePath")).toString();
    r.uuid = o.value(QLatin1String("uuid")).toString();
    r.status = o.value(QLatin1String("status")).toInt(0);
    return r;
}

bool isConfiguredServiceUrl(const QString& text)
{
    // StrictMode rejects malformed text instead of repairing it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    return sameService(url, CloudServiceConfig::productionServiceUrl())
           || sameService(url, CloudServiceConfig::testServiceUrl());
}

} // namespace mervik::updater
