#pragma once

#include <TarsilonSetup/InstallContentSize.h>
#include <TarsilonSetup/InstallerManifest.h>

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// The disk-space check before an install, upgrade, modify or repair: what the chosen content needs, where
// it goes and what the install and temporary volumes have free. Everything here runs on the caller's
// thread; nothing but the parsed install file list (InstallFileListCache) is kept between calls.

enum class DiskSpaceStatus : int {
    Passed = 0,
    ManifestUnavailable = 1,
    RequiredSizeOutOfRange = 2,
    InstallPathInvalid = 3,
    InstallStorageUnavailable = 4,
    InstallSpaceInsufficient = 5,
    TempStorageUnavailable = 6,
    TempSpaceInsufficient = 7,
    InstallPathUnlaunchable = 8, // a chosen folder whose programs the desktop entries cannot name
};

// Kept free on the install volume beyond the content, and the least a separate temporary volume must have.
inline constexpr qint64 kDiskSpaceReserveBytes = 67108864;

struct DiskSpaceEstimate
{
    int status = 1;
    QString detail;       // the failing reader's message (status 1 and 2)
    QString installPath;  // trimmed
    QString installRoot;  // mount point of the install volume
    QString tempPath;
    QString tempRoot;
    qint64 selectedBytes = 0;      // the selected content and the maintenance copy
    qint64 maintenanceBytes = 0;
    qint64 requiredInstallBytes = 0;
    qint64 installAvailableBytes = 0;
    qint64 tempAvailableBytes = 0;
    qint64 missingBytes = 0;
    int selectedFiles = 0;
    bool sharedStorage = false; // install and temporary folder on one device
    bool sizesKnown = false;
    InstallContentSize contentSize;
};

// One mounted volume as the probe sees it.
struct StorageVolume
{
    QString root;   // mount point
    QString device; // identifies the volume: equal devices are shared storage
    qint64 availableBytes = 0;
};

// Queries the volume of an existing path; false when it is not valid, not ready or reports no free space.
using VolumeQuery = std::function<bool(const QString& existingPath, StorageVolume* volume)>;

// QStorageInfo, queried afresh.
bool queryStorageVolume(const QString& existingPath, StorageVolume* volume);

// The volume of `path`: made absolute, then walked up to the nearest existing folder, which `query` answers.
// False when nothing on the way exists or the query fails.
[[nodiscard]] bool probeStorageForPath(const QString& path, StorageVolume* volume,
                                       const VolumeQuery& query = queryStorageVolume);

// The reason id of a status written to the frontend log; empty for 0 and unknown values.
QString diskSpaceReasonId(int status);

// "512.0 B", "1.5 KB", "1023.9 KB", "1.0 MB": steps of 1024 up to "EB", one decimal in `locale`, never
// 1024.0 of a unit; negative values count as 0.
QString formatByteSize(qint64 bytes, const QLocale& locale = QLocale::c());

// The parsed "install_file_manifest.json" beside an installer manifest, read again only when the file's
// identity, size or modification time changed; a failed read is kept the same way, with its message.
class InstallFileListCache
{
public:
    // The entries of the file list in `manifestDirectory`, checked against `manifest`; false with the reader's
    // message. The pointer stays valid until the next call.
    [[nodiscard]] bool entries(const QString& manifestDirectory, const InstallerManifest& manifest,
                               const QList<InstallContentEntry>** entries, QString* error);
    // The content sizes of the kept entries for `selectedIds`, computed again only when the ids, the model or
    // the entries changed since the last call. False with the computation's message (also kept).
    [[nodiscard]] bool contentSize(const DeliveryModel& model, const QStringList& selectedIds, InstallContentSize* result,
                                   QString* error);
    // Forgets the kept result.
    void clear();
    // How many times the file was parsed (for tests and benchmarks).
    int parseCount() const { return m_parseCount; }

private:
    QString m_path;
    quint64 m_inode = 0;
    qint64 m_size = -1;
    qint64 m_mtimeNs = -1;
    bool m_valid = false;
    bool m_ok = false;
    QString m_error;
    QList<InstallContentEntry> m_entries;
    int m_parseCount = 0;
    // The last content-size computation.
    bool m_sizeValid = false;
    const DeliveryModel* m_sizeModel = nullptr;
    QStringList m_sizeIds;
    bool m_sizeOk = false;
    QString m_sizeError;
    InstallContentSize m_sizes;
};

// What the backend keeps in the install folder beside the selected content, for the installed maintenance
// program to modify and repair without the package: both manifests, the files of the backend's folder
// ("backend/" beside the manifest), every listed payload file whatever the selection, and the
// uninstaller (a copy of the backend program). Missing files count as 0.
qint64 maintenanceCopyBytes(const QString& manifestDirectory, const QString& backendInstaller,
                            const QList<InstallContentEntry>& entries);

// Inputs of one evaluation.
struct DiskSpaceInputs
{
    QString installPathText;                       // as typed
    const QList<InstallContentEntry>* entries = nullptr; // null: the file list is unavailable
    QString fileListError;                         // the reader's message when entries is null
    const DeliveryModel* deliveryModel = nullptr;
    QStringList selectedIds;                       // delivery components, then checked installer tasks
    // Computes the content sizes instead of computeInstallContentSize on `entries` (a kept result).
    std::function<bool(const QStringList&, InstallContentSize*, QString*)> contentSize;
    QString tempPath;                              // the system temporary folder
    qint64 maintenanceBytes = 0;                   // see maintenanceCopyBytes
    VolumeQuery query = queryStorageVolume;
    // The path is the user's choice (a first install, a new location), not an installation's own folder: it
    // must be one whose programs the desktop entries can name (DesktopEntry::canNameProgram: no "%" in it,
    // nor a byte that is not UTF-8).
    bool chosenPath = false;
};

// True when the trimmed text can name an install folder: absolute, without control characters.
bool isUsableInstallPath(const QString& trimmed);

// One evaluation, without side effects. The first failing check decides the status.
DiskSpaceEstimate computeDiskSpaceEstimate(const DiskSpaceInputs& inputs);
