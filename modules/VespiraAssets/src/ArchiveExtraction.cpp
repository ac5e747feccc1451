/*
 * Unpacks an archive into an already opened staging folder, entry by entry, through a libarchive
 * loaded at run time. extractArchive loads the library and asks estimateExtractedBytes for a total
 * taken from a zip's central directory. It then reads the archive a second time with every filter
 * and format enabled. Each entry name is checked and split into parts; openFolderBeneath opens or
 * creates folders and file parents relative to the staging descriptor, and writeEntryData copies a
 * file's blocks at their offsets. One Counters value, shared by all entries, feeds admitBlock's
 * size, expansion and disk checks and the progress tracker.
 */
#include "ArchiveExtraction.h"

#include "VespiraOpenableFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using ResourceCenterVespira::Error;
using ResourceCenterVespira::MaterializationProgressTracker;

namespace VespiraMaterialization {

namespace {

// These match the return codes of libarchive's read calls; any other result is a failure.
constexpr int ArchiveOk = 0;
constexpr int ArchiveEof = 1;
constexpr size_t ReaderBlockSize = 10240;
// File-type bits compared with what entryFiletype reports; an entry of any other type is skipped.
constexpr mode_t EntryFolder = 0040000;
constexpr mode_t EntryRegular = 0100000;

// An empty library text, as archiveErrorText gives when the reader has no error, falls back to the
// fixed message.
bool failExtract(Error* error, const QString& text, const char* fallback)
{
    return fail(error, QStringLiteral("VESPIRA_EXTRACT_FAILED"), text.isEmpty() ? QLatin1String(fallback) : text);
}

bool failLimit(Error* error, const QString& message)
{
    return fail(error, QStringLiteral("VESPIRA_EXTRACT_LIMIT_EXCEEDED"), message);
}

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Owns one descriptor and closes it on destruction or reset. A move leaves the source at -1, so
// only one owner ever closes it. release gives the descriptor up without closing it.
class Fd
{
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = o.m_fd;
            o.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Opens (creating when missing) the folder `parts` beneath `base`, one component at a time and never
// through a link: a link or a non-folder on the way fails with ELOOP or ENOTDIR.
Fd openFolderBeneath(int base, const QStringList& parts, int* errorNumber)
{
    // The base is duplicated so that replacing `current` with each opened component never closes
    // the caller's descriptor. With empty parts the duplicate itself is returned.
    Fd current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : parts) {
        // A failed duplicate stops the walk; the errno of that failure is stored below.
        if (current.get() < 0)
            break;
        const QByteArray name = QFile::encodeName(part);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), name.constData(), flags);
        // Only a missing component is created. EEXIST is tolerated because the reopen, still with
        // O_NOFOLLOW and O_DIRECTORY, rejects whatever now stands there if it is a link or a
        // non-folder. For parts {"a","b"} where "a" is a link, the first openat fails and the walk
        // stops.
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST) {
                *errorNumber = errno;
                return Fd();
            }
            next = ::openat(current.get(), name.constData(), flags);
        }
        if (next < 0) {
            *errorNumber = errno;
            return Fd();
        }
        current = Fd(next);
    }
    if (current.get() < 0)
        *errorNumber = errno;
    return current;
}

struct Counters
{
    // A file whose blocks are [0,100) and [200,300) adds 300 here but only 200 to writtenBytes.
    qint64 extractedBytes = 0; // sum of the files' high-water marks (holes counted)
    quint64 files = 0;
    qint64 writtenBytes = 0;   // data bytes really written
    // The archive file's size on disk; admitBlock uses it when the library cannot report the bytes
    // consumed so far.
    qint64 archiveBytes = 0;
    // Free space minus the 512 MiB margin; it can be negative, and then any write that adds bytes
    // is refused.
    qint64 diskBudget = 0;
};

bool cancelled(const ExtractionOptions& options, Error* error)
{
    // A null cancel flag means the extraction is never cancelled.
    if (!options.cancel || !options.cancel->load())
        return false;
    fail(error, QStringLiteral("REQUEST_CANCELED"),
         QStringLiteral("Vespira materialization was canceled because the application is shutting down."));
    return true;
}

// Checks a data block [offset, offset + size) against every limit before anything is written.
bool admitBlock(const ArchiveLibrary& lib, archive* reader, qint64 offset, size_t size, qint64 highWater,
                const Counters& c, Error* error)
{
    // size is unsigned, so it is checked against LLONG_MAX before it is turned into a signed
    // length.
    if (offset < 0 || size > size_t(LLONG_MAX))
        return failLimit(error, QStringLiteral("Vespira archive contains an invalid entry offset."));
    const qint64 length = qint64(size);
    // Written as a subtraction so that offset + length cannot overflow before it is compared.
    if (offset > MaxEntryExtent || length > MaxEntryExtent - offset)
        return failLimit(error, QStringLiteral("Vespira archive extracted size exceeds the supported limit."));
    const qint64 end = offset + length;
    // Only the growth past this file's high-water mark counts. For example, with offset 100, size
    // 50 and highWater 120, the end is 150 and 30 bytes are checked against what is left of
    // MaxExtractedBytes.
    if (end > highWater && end - highWater > MaxExtractedBytes - c.extractedBytes)
        return failLimit(error, QStringLiteral("Vespira archive extracted size exceeds the supported limit."));
    qint64 read = c.archiveBytes;
    // The bytes the library has consumed so far replace the file size when available and positive,
    // so the ratio follows how far reading has got.
    if (lib.filterBytes) {
        const qint64 consumed = lib.filterBytes(reader, -1);
        if (consumed > 0)
            read = consumed;
    }
    // With 1 MiB read, at most 1000 × 1048576 + 67108864 = 1115684864 bytes may have been written.
    if (c.writtenBytes + length > MaxExpansionRatio * read + ExpansionAllowanceBytes)
        return failLimit(error, QStringLiteral("Vespira archive expands beyond %1 times its compressed size plus 64 MiB.")
                                    .arg(MaxExpansionRatio));
    if (c.writtenBytes + length > c.diskBudget)
        return fail(error, QStringLiteral("DISK_SPACE_INSUFFICIENT"),
                    QStringLiteral("Not enough free disk space to extract the Vespira archive: %1 bytes may be "
                                   "written with 512 MiB kept free.")
                        .arg(qMax<qint64>(c.diskBudget, 0)));
    return true;
}

bool writeEntryData(const ArchiveLibrary& lib, archive* reader, archive_entry* entry, int parentFd,
                    const QString& fileName, const QString& target, Counters& c, MaterializationProgressTracker& tracker,
                    const ExtractionOptions& options, Error* error)
{
    // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps the open from waiting on a fifo.
    // The fstat check below then rejects anything that is not a regular file. O_TRUNC replaces the
    // contents when the same name comes again.
    Fd fd(::openat(parentFd, QFile::encodeName(fileName).constData(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = fd.get() < 0 ? errno : EINVAL;
        return fail(error, QStringLiteral("FILE_WRITE_FAILED"), QStringLiteral("path=%1: %2").arg(target, systemText(e)));
    }
    qint64 highWater = 0;
    for (;;) {
        if (cancelled(options, error))
            return false;
        const void* buffer = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        // Blocks may skip ranges. Each block is written at its own offset, so the skipped ranges
        // stay holes.
        const int r = lib.dataBlock(reader, &buffer, &size, &offset);
        if (r == ArchiveEof) {
            // A file ending in a hole: its length comes from the header.
            if (lib.entrySize && lib.entrySizeIsSet && lib.entrySizeIsSet(entry)) {
                const qint64 length = lib.entrySize(entry);
                if (length > highWater) {
                    // A zero-size block at the header length, so only the offset and
                    // extracted-size checks can grow. The ratio and disk checks compare
                    // writtenBytes as it already is.
                    if (!admitBlock(lib, reader, length, 0, highWater, c, error))
                        return false;
                    if (::ftruncate(fd.get(), length) != 0)
                        return fail(error, QStringLiteral("FILE_WRITE_FAILED"),
                                    QStringLiteral("path=%1 offset=%2: %3")
                                        .arg(target, QString::number(length), systemText(errno)));
                    // With highWater 300 and a header size of 500, the file is extended to 500 and
                    // 200 bytes are added.
                    c.extractedBytes += length - highWater;
                    highWater = length;
                }
            }
            // An explicit close reports a write error that is seen only at close. release then
            // keeps the destructor from closing the descriptor a second time.
            if (::close(fd.get()) != 0) {
                const int e = errno;
                return fail(error, QStringLiteral("FILE_WRITE_FAILED"),
                            QStringLiteral("Extraction flush failed path=%1 fileError=%2 reason=%3")
                                .arg(target, QString::number(e), systemText(e)));
            }
            (void)fd.release();
            ++c.files;
            tracker.update(c.extractedBytes, c.files, target);
            return true;
        }
        if (r != ArchiveOk)
            return failExtract(error, archiveErrorText(lib, reader), "Failed to read Vespira archive entry.");
        if (!admitBlock(lib, reader, offset, size, highWater, c, error))
            return false;
        const char* data = static_cast<const char*>(buffer);
        size_t done = 0;
        // pwrite may write fewer bytes than asked. The loop continues from `done`, retries on
        // EINTR, and treats a zero-byte write as EIO so it cannot spin.
        while (done < size) {
            const ssize_t n = ::pwrite(fd.get(), data + done, size - done, offset + qint64(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int e = n < 0 ? errno : EIO;
                return fail(error, QStringLiteral("FILE_WRITE_FAILED"),
                            QStringLiteral("path=%1 offset=%2: %3")
                                .arg(target, QString::number(offset), systemText(e)));
            }
            done += size_t(n);
        }
        // Every block counts in full here, even where it overlaps earlier data; extractedBytes
        // grows only past the high-water mark.
        c.writtenBytes += qint64(size);
        const qint64 end = offset + qint64(size);
        if (end > highWater) {
            c.extractedBytes += end - highWater;
            highWater = end;
        }
        tracker.update(c.extractedBytes, c.files, target);
    }
}

qint64 freeBytes(const QString& path)
{
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(path).constData(), &vfs) != 0)
        return LLONG_MAX; // unknown: the write itself reports a full disk
    // f_bavail × f_frsize can exceed 64 bits, so it is computed in 128 bits and clamped to
    // LLONG_MAX.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
    return bytes > static_cast<unsigned __int128>(LLONG_MAX) ? LLONG_MAX : qint64(bytes);
}

// The entry's name with "\\" as "/". False when the library has no UTF-8 form and the stored bytes are
// not valid UTF-8: such a name is never cleaned into another one; `name` then shows it for the message.
bool entryName(const ArchiveLibrary& lib, archive_entry* entry, QString* name)
{
    name->clear();
    bool valid = true;
    // The UTF-8 form is used when the library gives a non-empty one; otherwise the raw bytes are
    // decoded.
    if (const char* utf8 = lib.entryPathnameUtf8(entry))
        *name = QString::fromUtf8(utf8);
    if (name->isEmpty()) {
        if (const char* raw = lib.entryPathname(entry)) {
            const QByteArray bytes(raw);
            *name = QString::fromUtf8(bytes);
            // For example, a lone byte 0xE9 decodes to U+FFFD, which re-encodes as EF BF BD and so
            // fails the comparison.
            valid = name->toUtf8() == bytes; // invalid sequences came back as U+FFFD
        }
    }
    name->replace(QLatin1Char('\\'), QLatin1Char('/'));
    return valid;
}

} // namespace

QString archiveErrorText(const ArchiveLibrary& library, archive* reader)
{
    // A null reader gives an empty text without calling the library.
    const char* text = reader ? library.errorString(reader) : nullptr;
    return text ? QString::fromLocal8Bit(text).trimmed() : QString();
}

qint64 estimateExtractedBytes(const ArchiveLibrary& library, const QString& archivePath,
                              MaterializationProgressTracker& tracker)
{
    if (!library.canEstimate())
        return -1;
    ArchiveReaderGuard reader(library, library.readNew());
    // Only the seekable zip format is enabled, so the sizes come from the central directory. Any
    // other archive fails to open and gives -1.
    if (!reader.get() || library.supportFormatZipSeekable(reader.get()) != ArchiveOk
        || library.openFilename(reader.get(), QFile::encodeName(archivePath).constData(), ReaderBlockSize) != ArchiveOk)
        return -1;
    QElapsedTimer timer;
    timer.start();
    qint64 sum = 0;
    // Stops after MaxArchiveEntries entries or 2000 ms. Either way the loop falls through to -1,
    // so only a full listing yields a total.
    for (quint64 count = 0; count < MaxArchiveEntries && timer.elapsed() < 2000; ++count) {
        archive_entry* entry = nullptr;
        const int r = library.nextHeader(reader.get(), &entry);
        if (r == ArchiveEof)
            return sum < 1 ? -1 : sum;
        if (r != ArchiveOk)
            return -1;
        if (library.entryFiletype(entry) == EntryRegular) {
            if (!library.entrySizeIsSet(entry))
                return -1;
            const qint64 size = library.entrySize(entry);
            // The same limits as extraction apply; the subtraction keeps sum + size from
            // overflowing.
            if (size < 0 || size > MaxEntryExtent || size > MaxExtractedBytes - sum)
                return -1;
            sum += size;
        }
        if (library.dataSkip(reader.get()) != ArchiveOk)
            return -1;
        // Progress is reported once per listed entry with zero bytes and files, naming the
        // archive.
        tracker.update(0, 0, archivePath);
    }
    return -1;
}

bool extractArchive(const QString& archivePath, const QString& stagingFolder, MaterializationProgressTracker& tracker,
                    Error* error, const ExtractionOptions& options)
{
    ArchiveLibrary lib(options.libraryFileNames);
    if (!lib.load(error))
        return false;
    // The estimate may be -1, and it is passed on as it is.
    tracker.setTotalBytesToExtract(estimateExtractedBytes(lib, archivePath, tracker));
    tracker.setPhase(ResourceCenterVespira::PhaseExtract);

    ArchiveReaderGuard reader(lib, lib.readNew());
    archive* a = reader.get();
    if (!a)
        return failExtract(error, QString(), "Failed to create libarchive reader.");
    if (lib.supportFilterAll(a) != ArchiveOk || lib.supportFormatAll(a) != ArchiveOk)
        return failExtract(error, archiveErrorText(lib, a), "Failed to initialize libarchive.");
    if (lib.openFilename(a, QFile::encodeName(archivePath).constData(), ReaderBlockSize) != ArchiveOk)
        return failExtract(error, archiveErrorText(lib, a), "Failed to open Vespira archive.");

    // O_NOFOLLOW rejects a staging path whose last component is a link. Every later open or create
    // goes through this descriptor.
    const Fd staging(::open(QFile::encodeName(stagingFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (staging.get() < 0)
        return fail(error, QStringLiteral("DIRECTORY_CREATE_FAILED"),
                    QStringLiteral("Failed to create Vespira archive directory: %1").arg(stagingFolder));

    Counters c;
    c.archiveBytes = QFileInfo(archivePath).size();
    // The injected freeSpace function, when set, replaces statvfs.
    const qint64 free = options.freeSpace ? options.freeSpace(stagingFolder) : freeBytes(stagingFolder);
    c.diskBudget = free - ExtractionDiskMarginBytes;
    const QString archiveName = QFileInfo(archivePath).fileName();

    archive_entry* entry = nullptr;
    int r = lib.nextHeader(a, &entry);
    // An archive with no entries fails; the loop below accepts an EOF only after at least one
    // header.
    if (r == ArchiveEof)
        return failExtract(error, QString(), "Vespira archive is empty.");
    quint64 entries = 0;
    for (; r != ArchiveEof; r = lib.nextHeader(a, &entry)) {
        if (r != ArchiveOk)
            return failExtract(error, archiveErrorText(lib, a), "Failed to read Vespira archive.");
        if (cancelled(options, error))
            return false;
        // Counted before the entry is looked at, so entry 100001 fails whatever it is.
        if (++entries > MaxArchiveEntries)
            return failLimit(error, QStringLiteral("Vespira archive has more than %1 entries.").arg(MaxArchiveEntries));
        QString name;
        const bool validName = entryName(lib, entry, &name);
        QStringList parts;
        // An invalid name is refused outright rather than cleaned into a different path. The
        // message shows the decoded form.
        if (!validName || !isSafeRelativePath(name, &parts))
            return failExtract(error, QStringLiteral("Vespira archive contains an unsafe path: %1").arg(name), "");
        if (isReservedResultEntryName(parts.first(), archiveName))
            return failExtract(error, QStringLiteral("Vespira archive contains a reserved root entry: %1").arg(parts.first()), "");
        const QString target = stagingFolder + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        // A second check on the joined path, after the part-wise check of the name.
        if (!isInsideDirectory(stagingFolder, target))
            return failExtract(error, QStringLiteral("Vespira archive contains an unsafe path: %1").arg(name), "");

        const mode_t type = lib.entryFiletype(entry);
        // A hard link is skipped even when its type reads as a folder or a regular file, so it
        // never aliases a file written earlier.
        const bool hardLink = lib.entryHardlink(entry) != nullptr;
        if (type == EntryFolder && !hardLink) {
            int e = 0;
            // The whole chain is created, and the descriptor is closed again at once; only the
            // folders are needed.
            if (openFolderBeneath(staging.get(), parts, &e).get() < 0)
                return fail(error, QStringLiteral("DIRECTORY_CREATE_FAILED"),
                            QStringLiteral("Failed to create Vespira archive directory: %1").arg(target));
            lib.dataSkip(a);
        } else if (type == EntryRegular && !hardLink) {
            // The last part is the file name; the rest are the folders that are opened or created
            // as its parent.
            const QString fileName = parts.takeLast();
            int e = 0;
            const Fd parent = openFolderBeneath(staging.get(), parts, &e);
            if (parent.get() < 0)
                return fail(error, QStringLiteral("DIRECTORY_CREATE_FAILED"),
                            QStringLiteral("Failed to create Vespira archive directory: %1")
                                .arg(QFileInfo(target).absolutePath()));
            if (!writeEntryData(lib, a, entry, parent.get(), fileName, target, c, tracker, options, error))
                return false;
        } else {
            lib.dataSkip(a); // links, devices, fifos: nothing is created
        }
    }
    // A final update with an empty path reports the totals before the extraction is marked
    // complete.
    tracker.update(c.extractedBytes, c.files, QString());
    tracker.completeExtraction();
    return true;
}

} // namespace VespiraMaterialization
