/*
 * Writes a gzip-compressed, restricted-pax tar of the listed members with libarchive. A first pass
 * refuses the whole list if a member path is unsafe, if a symlink's target would climb above the
 * archive root, or if a source is missing, and only then is the output opened. The second pass
 * lstat()s each source and writes a folder, link or regular-file entry with owner 0:0 and no
 * setuid, setgid or sticky bits. Any failure from then on removes the partial archive.
 */
#include "TarsilonSetupPack/PackageBuilder.h"

#include "ErrorOut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tarsilon::setuppack {

namespace {

// archive_write_free also closes a writer that is still open, and abandon relies on this.
struct ArchiveDeleter
{
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter
{
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

} // namespace

bool isSafeMemberPath(const QString& path)
{
    // "/x" is refused here. "a/" passes through the trailing-empty rule below, while "a//b", "./a"
    // and "a/../b" are refused.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    const QStringList parts = path.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        // A trailing "/" marks a folder; every other empty, "." or ".." component is refused.
        if (part.isEmpty() && i == parts.size() - 1 && i > 0)
            continue;
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isSafeLinkTarget(const QString& memberPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || !isSafeMemberPath(memberPath))
        return false;
    // Each "/" in the member path is a folder that holds the link. Along the target, ".." lowers
    // the depth, names raise it, and dropping below zero leaves the root. For member "lib/x/link"
    // the depth starts at 2: "../../y" reaches 0 and passes, while "../../../y" reaches -1 and
    // fails.
    int depth = memberPath.count(QLatin1Char('/')); // folders above the link inside the root
    for (const QString& part : target.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (--depth < 0)
                return false;
        } else {
            ++depth;
        }
    }
    return true;
}

bool writePayloadArchive(const QString& archivePath, const QList<ArchiveMember>& members, QString* error)
{
    // Every member is checked before the first byte is written.
    for (const ArchiveMember& member : members) {
        if (!isSafeMemberPath(member.path))
            return fail(error, QStringLiteral("Unsafe member path: ") + member.path);
        const QFileInfo info(member.source);
        if (info.isSymLink()) {
            char buffer[PATH_MAX];
            const ssize_t length = ::readlink(QFile::encodeName(member.source).constData(), buffer, sizeof buffer);
            // A result that fills the whole buffer may be truncated, so it is refused rather than
            // checked.
            if (length < 0 || length == ssize_t(sizeof buffer))
                return fail(error, QStringLiteral("Cannot read the link ") + member.source);
            if (!isSafeLinkTarget(member.path, QFile::decodeName(QByteArray(buffer, int(length)))))
                return fail(error, QStringLiteral("Link points out of the package: ") + member.path);
        } else if (!info.exists()) {
            return fail(error, QStringLiteral("Missing member source: ") + member.source);
        }
    }

    std::unique_ptr<archive, ArchiveDeleter> writer(archive_write_new());
    if (!writer || archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK
        || archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK
        || archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK)
        return fail(error, QStringLiteral("Cannot create the archive %1: %2")
                               .arg(archivePath, QString::fromUtf8(writer ? archive_error_string(writer.get()) : "")));
    // Freeing the writer first closes the output file before it is removed.
    const auto abandon = [&](const QString& text) {
        writer.reset();
        QFile::remove(archivePath);
        return fail(error, text);
    };

    std::unique_ptr<char[]> block(new char[1 << 20]);
    for (const ArchiveMember& member : members) {
        const QByteArray source = QFile::encodeName(member.source);
        struct stat st{};
        // lstat does not follow links, so a symlink member is archived as a link, matching the
        // first pass's isSymLink check.
        if (::lstat(source.constData(), &st) != 0)
            return abandon(QStringLiteral("Cannot read %1 (error %2)").arg(member.source, QString::number(errno)));
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), member.path.toUtf8().constData());
        // Only permission bits are kept, minus setuid, setgid and sticky. With uid and gid set to
        // 0 below, the entries do not depend on the account that built the archive.
        archive_entry_set_perm(entry.get(), st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID | S_ISVTX));
        archive_entry_set_mtime(entry.get(), st.st_mtime, 0);
        archive_entry_set_uid(entry.get(), 0);
        archive_entry_set_gid(entry.get(), 0);
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            // One byte is kept free for the terminating NUL, which readlink does not write.
            const ssize_t length = ::readlink(source.constData(), target, sizeof target - 1);
            if (length < 0)
                return abandon(QStringLiteral("Cannot read the link ") + member.source);
            target[length] = '\0';
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), target);
        } else if (S_ISDIR(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
        } else if (S_ISREG(st.st_mode)) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The header declares st_size bytes, and the copy below writes exactly that many.
            archive_entry_set_size(entry.get(), st.st_size);
        } else {
            return abandon(QStringLiteral("Not a file, folder or link: ") + member.source);
        }
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return abandon(QStringLiteral("Cannot add %1: %2").arg(member.path, QString::fromUtf8(archive_error_string(writer.get()))));
        if (!S_ISREG(st.st_mode))
            continue;
        // O_NOFOLLOW makes the open fail if the path has turned into a symlink since the lstat.
        const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return abandon(QStringLiteral("Cannot open %1 (error %2)").arg(member.source, QString::number(errno)));
        qint64 remaining = st.st_size;
        while (remaining > 0) {
            const ssize_t got = ::read(fd, block.get(), size_t(std::min<qint64>(remaining, 1 << 20)));
            // A zero-byte read means the file shrank after lstat. That, a read error or a short
            // write abandons the archive rather than leave an entry shorter than its header.
            if (got <= 0 || archive_write_data(writer.get(), block.get(), size_t(got)) != got) {
                ::close(fd);
                return abandon(QStringLiteral("Cannot archive %1").arg(member.source));
            }
            remaining -= got;
        }
        ::close(fd);
    }
    // Closing flushes the compressor and the archive's end. The unique_ptr then frees the writer
    // on return.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return abandon(QStringLiteral("Cannot finish the archive: ") + QString::fromUtf8(archive_error_string(writer.get())));
    return true;
}

} // namespace tarsilon::setuppack
