/*
 * Loads libarchive at run time by trying a list of file names in order, and keeps the one that
 * loads. Its entry points are resolved into function-pointer members. The default names are
 * process-wide and can be replaced under a mutex. load separates four optional symbols, which may
 * stay null, from required ones whose absence fails the load.
 */
#include "ArchiveLibrary.h"

#include <QMutex>

using ResourceCenterVespira::Error;

ArchiveLibrary::ArchiveLibrary(QStringList fileNames) : m_fileNames(std::move(fileNames)) {}

namespace {

// Guards replacedNames, since default names may be read and replaced from different threads.
QMutex namesMutex;
QStringList replacedNames;

} // namespace

QStringList ArchiveLibrary::defaultFileNames()
{
    QMutexLocker lock(&namesMutex);
    // An empty replacement list means the built-in names; setting an empty list restores them.
    if (!replacedNames.isEmpty())
        return replacedNames;
    return {QStringLiteral("libarchive.so.13"), QStringLiteral("archive")};
}

void ArchiveLibrary::setDefaultFileNames(const QStringList& fileNames)
{
    QMutexLocker lock(&namesMutex);
    replacedNames = fileNames;
}

namespace {

template <typename F>
bool resolveInto(QLibrary& library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(library.resolve(name));
    return slot != nullptr;
}

} // namespace

bool ArchiveLibrary::load(Error* error)
{
    QString loaderError = QStringLiteral("no library name");
    // The first name that loads wins. loaderError keeps the last failure and stays "no library
    // name" for an empty list.
    for (const QString& name : m_fileNames) {
        auto library = std::make_unique<QLibrary>(name);
        if (library->load()) {
            m_library = std::move(library);
            break;
        }
        loaderError = library->errorString();
    }
    if (!m_library) {
        setError(error, QStringLiteral("VESPIRA_ARCHIVE_LIBRARY_MISSING"),
                 QStringLiteral("Failed to load libarchive: %1").arg(loaderError));
        return false;
    }
    QLibrary& lib = *m_library;
    // Optional symbols: a null result only turns off the feature that needs it, such as
    // hole-ending files or the consumed-bytes ratio.
    resolveInto(lib, "archive_entry_size", entrySize);
    resolveInto(lib, "archive_entry_size_is_set", entrySizeIsSet);
    resolveInto(lib, "archive_read_support_format_zip_seekable", supportFormatZipSeekable);
    resolveInto(lib, "archive_filter_bytes", filterBytes);

    const char* missing = nullptr;
    // Only the first missing name is recorded. Once one is missing, later slots are not resolved
    // and the load fails.
    auto need = [&](const char* name, auto& slot) {
        if (!missing && !resolveInto(lib, name, slot))
            missing = name;
    };
    need("archive_read_new", readNew);
    need("archive_read_support_filter_all", supportFilterAll);
    need("archive_read_support_format_all", supportFormatAll);
    need("archive_read_open_filename", openFilename);
    need("archive_read_next_header", nextHeader);
    need("archive_read_data_block", dataBlock);
    need("archive_read_data_skip", dataSkip);
    need("archive_read_free", readFree);
    need("archive_error_string", errorString);
    need("archive_entry_pathname", entryPathname);
    need("archive_entry_pathname_utf8", entryPathnameUtf8);
    need("archive_entry_hardlink", entryHardlink);
    need("archive_entry_filetype", entryFiletype);
    if (missing) {
        setError(error, QStringLiteral("VESPIRA_ARCHIVE_LIBRARY_INVALID"),
                 QStringLiteral("libarchive does not export %1.").arg(QLatin1String(missing)));
        return false;
    }
    return true;
}
