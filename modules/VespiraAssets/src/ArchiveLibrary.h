#pragma once

#include "VespiraHttp.h"

#include <QLibrary>
#include <QStringList>

#include <sys/types.h>

#include <cstdint>
#include <memory>

struct archive;
struct archive_entry;

// The archive library bound at run time: one binding per extraction, on the materialisation pool
// thread. The library is loaded by name ("libarchive.so.13", then the unversioned "archive") and never
// linked, so a system without it still runs; only archive materialisations fail. Destruction drops the
// QLibrary object but leaves the library loaded for the next binding.
class ArchiveLibrary
{
public:
    // Tests pass other names (a missing library).
    explicit ArchiveLibrary(QStringList fileNames = defaultFileNames());

    // The names a binding tries: "libarchive.so.13", then "archive", unless tests replaced them.
    static QStringList defaultFileNames();
    // Tests only: the names every later binding tries (an empty list restores the defaults).
    static void setDefaultFileNames(const QStringList& fileNames);

    // True when the library is loaded and every required function resolved; else
    // "VESPIRA_ARCHIVE_LIBRARY_MISSING" or "VESPIRA_ARCHIVE_LIBRARY_INVALID" (the first missing name).
    bool load(ResourceCenterVespira::Error* error);
    // The three functions of the zip size estimate were found.
    bool canEstimate() const { return entrySize && entrySizeIsSet && supportFormatZipSeekable; }

    // Optional.
    int64_t (*entrySize)(archive_entry*) = nullptr;
    int (*entrySizeIsSet)(archive_entry*) = nullptr;
    int (*supportFormatZipSeekable)(archive*) = nullptr;
    int64_t (*filterBytes)(archive*, int) = nullptr; // compressed bytes read so far (ratio bound)

    // Required, resolved in this order.
    archive* (*readNew)() = nullptr;
    int (*supportFilterAll)(archive*) = nullptr;
    int (*supportFormatAll)(archive*) = nullptr;
    int (*openFilename)(archive*, const char*, size_t) = nullptr;
    int (*nextHeader)(archive*, archive_entry**) = nullptr;
    int (*dataBlock)(archive*, const void**, size_t*, int64_t*) = nullptr;
    int (*dataSkip)(archive*) = nullptr;
    int (*readFree)(archive*) = nullptr;
    const char* (*errorString)(archive*) = nullptr;
    const char* (*entryPathname)(archive_entry*) = nullptr;
    const char* (*entryPathnameUtf8)(archive_entry*) = nullptr;
    const char* (*entryHardlink)(archive_entry*) = nullptr;
    mode_t (*entryFiletype)(archive_entry*) = nullptr;

private:
    QStringList m_fileNames;
    std::unique_ptr<QLibrary> m_library;
};

// Frees one reader of a binding when it goes out of scope.
class ArchiveReaderGuard
{
public:
    ArchiveReaderGuard(const ArchiveLibrary& library, archive* reader) : m_library(library), m_reader(reader) {}
    ~ArchiveReaderGuard()
    {
        if (m_reader)
            m_library.readFree(m_reader);
    }
    ArchiveReaderGuard(const ArchiveReaderGuard&) = delete;
    ArchiveReaderGuard& operator=(const ArchiveReaderGuard&) = delete;
    archive* get() const { return m_reader; }

private:
    const ArchiveLibrary& m_library;
    archive* m_reader;
};
