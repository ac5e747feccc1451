#pragma once

#include <TarsilonVespiraDownloadFolderHealth.h>

#include <QString>

#include <functional>

class QObject;

// The download-folder check the cloud page runs before a download starts. GUI thread.
namespace ResourceCenterVespira {

// Headroom asked of the folder beyond the file itself.
constexpr qint64 DownloadHeadroomBytes = qint64(1) << 29; // 512 MiB

// Free space a download of `fileSize` bytes asks for: -1 (no demand) for a size of 0 or below, else
// size + 512 MiB, saturating at the largest qint64.
qint64 requiredDownloadBytes(qint64 fileSize);

// The health check of a folder for a demand of bytes (TarsilonVespiraDownloadFolderHealth::checkFolder by
// default; tests inject results).
using DownloadFolderCheck =
    std::function<TarsilonVespiraDownloadFolderHealth::Result(const QString& folder, qint64 requiredBytes)>;
DownloadFolderCheck defaultDownloadFolderCheck();

// Checks the current download root (resolveDownloadRoot) for a file of `fileSize` bytes. A failing folder
// answers false and, with `notify`, shows the folder notice on `receiver`'s window; a healthy one answers
// true and closes a notice still shown.
bool ensureDownloadFolderUsable(qint64 fileSize, bool notify, QObject* receiver,
                                const DownloadFolderCheck& check = DownloadFolderCheck());

} // namespace ResourceCenterVespira
