#pragma once

#include "ArchiveLibrary.h"
#include "MaterializationProgressTracker.h"
#include "VespiraHttp.h"

#include <QString>

#include <atomic>
#include <functional>

// Safe extraction of a downloaded archive into the empty staging folder of a materialisation run, on
// the run's pool thread. Only folders and regular files are created, each beneath the opened staging
// folder without following any link; links, devices and other entries are skipped. A failure leaves
// what was written in the staging folder for the run to delete.
namespace VespiraMaterialization {

constexpr qint64 MaxEntryExtent = 34359738368LL;     // 32 GiB: no block of one file may end beyond this
constexpr qint64 MaxExtractedBytes = 68719476736LL;  // 64 GiB: sum of the files' high-water marks
constexpr quint64 MaxArchiveEntries = 100000;
constexpr qint64 MaxExpansionRatio = 1000;           // written bytes per archive byte read …
constexpr qint64 ExpansionAllowanceBytes = 67108864; // … plus 64 MiB
constexpr qint64 ExtractionDiskMarginBytes = 536870912; // 512 MiB kept free

struct ExtractionOptions
{
    QStringList libraryFileNames = ArchiveLibrary::defaultFileNames();
    // Free bytes of the file system holding a path; statvfs when empty (tests inject figures).
    std::function<qint64(const QString&)> freeSpace;
    // Set at shutdown: the extraction stops at the next entry or block with "REQUEST_CANCELED".
    const std::atomic_bool* cancel = nullptr;
};

// Extracts `archivePath` into `stagingFolder` (existing, empty). False with the error of the first
// failure: "VESPIRA_EXTRACT_FAILED", "VESPIRA_EXTRACT_LIMIT_EXCEEDED", "DISK_SPACE_INSUFFICIENT",
// "DIRECTORY_CREATE_FAILED", "FILE_WRITE_FAILED" or a library code.
bool extractArchive(const QString& archivePath, const QString& stagingFolder,
                    ResourceCenterVespira::MaterializationProgressTracker& tracker, ResourceCenterVespira::Error* error,
                    const ExtractionOptions& options = ExtractionOptions());

// The total size listed by a zip's central directory, or -1 (not a zip, too many entries, too slow,
// sizes missing or beyond the limits).
qint64 estimateExtractedBytes(const ArchiveLibrary& library, const QString& archivePath,
                              ResourceCenterVespira::MaterializationProgressTracker& tracker);

// The reader's current error text, trimmed; empty when there is none.
QString archiveErrorText(const ArchiveLibrary& library, archive* reader);

} // namespace VespiraMaterialization
