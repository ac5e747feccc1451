/*
 * Estimates whether the install and temporary folders have room for the chosen content, and
 * formats byte counts for display. computeDiskSpaceEstimate adds up the selected content, the
 * maintenance copy and a fixed reserve. The content comes from a supplied sizing callback or from
 * computeInstallContentSize. It then checks the path text and probes each folder's volume through
 * the supplied VolumeQuery, stopping at the first failing check. The numeric status maps to a
 * reason id through diskSpaceReasonId. InstallFileListCache keeps the parsed install file list and
 * its last size result, and parses again only when the list file's identity or timestamp changes.
 */
#include <TarsilonSetup/DiskSpace.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/InstallFileManifest.h>

#include <os/DesktopEntry.h>
#include <os/FileNames.h>

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>

#include <algorithm>
#include <limits>

// Rejects volumes that are not valid, not ready or that report a negative free size. Root and
// device later decide whether two paths share storage.
bool queryStorageVolume(const QString& existingPath, StorageVolume* volume)
{
    const QStorageInfo info(existingPath);
    if (!info.isValid() || !info.isReady() || info.bytesAvailable() < 0)
        return false;
    volume->root = info.rootPath();
    volume->device = QString::fromLocal8Bit(info.device());
    volume->availableBytes = info.bytesAvailable();
    return true;
}

// The folder being checked may not exist yet, so its nearest existing ancestor is queried: for
// "/opt/app/new" with only "/opt" present, the volume of "/opt" is used. Fails when nothing up to
// the root exists or when the query fails.
bool probeStorageForPath(const QString& path, StorageVolume* volume, const VolumeQuery& query)
{
    if (!volume || !query)
        return false;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        const QString parent = QDir::cleanPath(QFileInfo(current).absolutePath());
        // The cleaned parent of the root is the root itself, so the walk has reached the top
        // without finding anything.
        if (parent == current)
            return false;
        current = parent;
    }
    StorageVolume found;
    if (!query(current, &found) || found.availableBytes < 0)
        return false;
    *volume = found;
    return true;
}

// Counts the bytes copied for maintenance: both manifest files, the backend installer and each
// content entry with a positive size. When the backend installer sits in the backend folder, it is
// taken from there and every file in that folder is counted as well.
qint64 maintenanceCopyBytes(const QString& manifestDirectory, const QString& backendInstaller,
                            const QList<InstallContentEntry>& entries)
{
    const QDir dir(manifestDirectory);
    const auto sizeOf = [](const QString& path) {
        const QFileInfo info(path);
        return info.isFile() ? info.size() : qint64(0);
    };
    qint64 total = sizeOf(dir.filePath(QStringLiteral("installer_manifest.json")))
        + sizeOf(dir.filePath(QStringLiteral("install_file_manifest.json")));
    const QDir backendDir(dir.filePath(QStringLiteral("backend")));
    QString backend = dir.filePath(backendInstaller);
    if (QFileInfo(backendDir.filePath(backendInstaller)).isFile()) {
        backend = backendDir.filePath(backendInstaller);
        for (const QFileInfo& file : backendDir.entryInfoList(QDir::Files))
            total += file.size();
    }
    total += sizeOf(backend);
    for (const InstallContentEntry& entry : entries) {
        // An entry that would push the sum past the qint64 range is left out instead of wrapping.
        if (entry.size > 0 && entry.size <= std::numeric_limits<qint64>::max() - total)
            total += entry.size;
    }
    return total;
}

// Status codes as computeDiskSpaceEstimate sets them; 0 (success) and unknown codes map to an
// empty id.
QString diskSpaceReasonId(int status)
{
    switch (status) {
    case 1:
        return QStringLiteral("manifest_unavailable");
    case 2:
        return QStringLiteral("required_size_out_of_range");
    case 3:
        return QStringLiteral("install_path_invalid");
    case 4:
        return QStringLiteral("install_storage_unavailable");
    case 5:
        return QStringLiteral("install_space_insufficient");
    case 6:
        return QStringLiteral("temp_storage_unavailable");
    case 7:
        return QStringLiteral("temp_space_insufficient");
    case 8:
        return QStringLiteral("install_path_unlaunchable");
    case 9:
        return QStringLiteral("install_path_not_text");
    default:
        return QString();
    }
}

// Divides by 1024 per unit, up to EB, and prints one decimal in the locale's format; negative
// input shows as "0.0 B". The 128-bit remainder keeps rest * 20 from overflowing when the divisor
// reaches 1024^6.
QString formatByteSize(qint64 bytes, const QLocale& locale)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB"};
    const quint64 value = bytes < 0 ? 0 : quint64(bytes);
    int unit = 0;
    quint64 divisor = 1;
    while (unit < 6) {
        const quint64 whole = value / divisor;
        const unsigned __int128 rest = value % divisor;
        // 1023 and at least 0.95 of a unit would round to 1024.0: show it in the next unit.
        if (whole >= 1024 || (whole == 1023 && rest * 20 >= (unsigned __int128)divisor * 19)) {
            ++unit;
            divisor *= 1024;
        } else {
            break;
        }
    }
    const double shown = double(static_cast<long double>(value) / static_cast<long double>(divisor));
    return QStringLiteral("%1 %2").arg(locale.toString(shown, 'f', 1), QLatin1String(units[unit]));
}

// The list file is identified by path, inode, size and modification time in nanoseconds, and any
// change triggers a new parse. A missing file records inode 0 and -1 for size and time, so while
// it stays missing, calls reuse the cached error without parsing again.
bool InstallFileListCache::entries(const QString& manifestDirectory, const InstallerManifest& manifest,
                                   const QList<InstallContentEntry>** entries, QString* error)
{
    const QString path = QDir(manifestDirectory).filePath(QLatin1String(kInstallFileManifestName));
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    const bool exists = ::stat(native.constData(), &st) == 0;
    const quint64 inode = exists ? quint64(st.st_ino) : 0;
    const qint64 size = exists ? qint64(st.st_size) : -1;
    const qint64 mtime = exists ? qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
    // A new parse also drops the cached size result, because that result was computed from the old
    // entries.
    if (!m_valid || m_path != path || m_inode != inode || m_size != size || m_mtimeNs != mtime) {
        m_path = path;
        m_inode = inode;
        m_size = size;
        m_mtimeNs = mtime;
        m_valid = true;
        m_sizeValid = false;
        m_entries.clear();
        m_error.clear();
        // Counts actual parses, one for each change detected above.
        ++m_parseCount;
        QList<InstallFileManifestEntry> read;
        m_ok = loadInstallFileManifest(manifestDirectory, manifest, &read, &m_error);
        if (m_ok) {
            m_entries.reserve(read.size());
            for (InstallFileManifestEntry& entry : read)
                m_entries.append(InstallContentEntry{std::move(entry.path), std::move(entry.components), entry.size});
        }
    }
    if (entries)
        *entries = m_ok ? &m_entries : nullptr;
    if (error)
        *error = m_error;
    return m_ok;
}

// Needs a successful entries() call first. The result is reused while the model is the same object
// (compared by address) and selectedIds is equal, order included; otherwise it is computed again
// over the cached entries.
bool InstallFileListCache::contentSize(const DeliveryModel& model, const QStringList& selectedIds,
                                       InstallContentSize* result, QString* error)
{
    if (!m_valid || !m_ok) {
        if (error)
            *error = m_error;
        return false;
    }
    if (!m_sizeValid || m_sizeModel != &model || m_sizeIds != selectedIds) {
        m_sizeValid = true;
        m_sizeModel = &model;
        m_sizeIds = selectedIds;
        m_sizes = InstallContentSize();
        m_sizeError.clear();
        m_sizeOk = computeInstallContentSize(m_entries, model, selectedIds, &m_sizes, &m_sizeError);
    }
    if (result)
        *result = m_sizes;
    if (error)
        *error = m_sizeError;
    return m_sizeOk;
}

// Leaves m_ok as it was. With m_valid false, contentSize fails and the next entries() call parses
// again.
void InstallFileListCache::clear()
{
    m_valid = false;
    m_sizeValid = false;
    m_entries.clear();
    m_error.clear();
}

// The text must be non-empty and absolute, and must contain no control character and no Unicode
// line or paragraph separator.
bool isUsableInstallPath(const QString& trimmed)
{
    if (trimmed.isEmpty() || !QDir::isAbsolutePath(trimmed))
        return false;
    for (const QChar c : trimmed) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

// Each failing check returns at once with its status, so the fields after it keep their defaults.
// detail is filled only for a missing list (status 1) and for a sizing error.
DiskSpaceEstimate computeDiskSpaceEstimate(const DiskSpaceInputs& inputs)
{
    DiskSpaceEstimate e;
    e.status = 1;
    e.installPath = givenPath(inputs.installPathText);
    if (!inputs.entries) {
        e.detail = inputs.fileListError;
        return e;
    }
    QString error;
    // A supplied contentSize callback takes precedence. Without one, a deliveryModel is needed; if
    // neither is there, sizing fails with status 2.
    const bool sized = inputs.contentSize
                           ? inputs.contentSize(inputs.selectedIds, &e.contentSize, &error)
                           : inputs.deliveryModel
                                 && computeInstallContentSize(*inputs.entries, *inputs.deliveryModel,
                                                              inputs.selectedIds, &e.contentSize, &error);
    if (!sized) {
        e.status = 2;
        e.detail = error;
        e.contentSize = InstallContentSize();
        return e;
    }
    e.sizesKnown = true;
    e.maintenanceBytes = std::max<qint64>(0, inputs.maintenanceBytes);
    e.selectedFiles = e.contentSize.selectedFileCount;
    // This check and the next keep content + maintenance + reserve inside the qint64 range before
    // it is summed.
    if (e.contentSize.selectedBytes > std::numeric_limits<qint64>::max() - kDiskSpaceReserveBytes - e.maintenanceBytes) {
        e.status = 2;
        return e;
    }
    e.selectedBytes = e.contentSize.selectedBytes + e.maintenanceBytes;
    if (e.selectedBytes > std::numeric_limits<qint64>::max() - kDiskSpaceReserveBytes) {
        e.status = 2;
        return e;
    }
    // Example: 500 MB of content and 20 MB of maintenance require 520 MB plus the reserve.
    e.requiredInstallBytes = e.selectedBytes + kDiskSpaceReserveBytes;
    if (!isUsableInstallPath(e.installPath)) {
        e.status = 3;
        return e;
    }
    // The programs' paths start with the folder's; their names are the package's own. Desktop entries and
    // the install records hold them as text.
    if (inputs.chosenPath && tarsilon::os::FileNames::holdsKeptBytes(e.installPath)) {
        e.status = 9;
        return e;
    }
    if (inputs.chosenPath && !tarsilon::os::DesktopEntry::canNameProgram(e.installPath)) {
        e.status = 8;
        return e;
    }
    StorageVolume install;
    if (!probeStorageForPath(e.installPath, &install, inputs.query)) {
        e.status = 4;
        return e;
    }
    e.installRoot = install.root;
    e.installAvailableBytes = install.availableBytes;
    if (e.installAvailableBytes < e.requiredInstallBytes) {
        e.status = 5;
        // missingBytes is the shortfall: 1000 bytes available against 1300 required gives 300.
        e.missingBytes = e.requiredInstallBytes - e.installAvailableBytes;
        return e;
    }
    e.tempPath = inputs.tempPath;
    StorageVolume temp;
    if (e.tempPath.isEmpty() || !probeStorageForPath(e.tempPath, &temp, inputs.query)) {
        e.status = 6;
        return e;
    }
    e.tempRoot = temp.root;
    e.tempAvailableBytes = temp.availableBytes;
    // Temp shares the install volume when both roots are equal or both report the same non-empty
    // device; the install check has then already covered it. On a separate volume, temp needs only
    // the reserve itself.
    e.sharedStorage = temp.root == install.root || (!temp.device.isEmpty() && temp.device == install.device);
    if (!e.sharedStorage && e.tempAvailableBytes < kDiskSpaceReserveBytes) {
        e.status = 7;
        e.missingBytes = kDiskSpaceReserveBytes - e.tempAvailableBytes;
        return e;
    }
    e.status = 0;
    return e;
}
