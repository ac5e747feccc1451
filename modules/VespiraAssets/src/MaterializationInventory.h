#pragma once

#include "VespiraHttp.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>

// Inventories of published content (identities, sizes, modification times) and the repair plan that
// moves entries blocking a publication, unchanged, into a fresh backup folder next to the result
// folder once the user approved it. Nothing here deletes anything. Pool thread of the job.
namespace VespiraMaterialization {

// The cancellation flag that inventory walks of this thread check (the job sets it for its run).
class ScopedCancellation
{
public:
    explicit ScopedCancellation(const std::atomic_bool* flag);
    ~ScopedCancellation();
    ScopedCancellation(const ScopedCancellation&) = delete;
    ScopedCancellation& operator=(const ScopedCancellation&) = delete;

private:
    const std::atomic_bool* m_previous;
};
// True (with "REQUEST_CANCELED") when the current job was told to stop.
bool jobCancelled(ResourceCenterVespira::Error* error);

// Root first, then each folder's entries by name (case-sensitive), the last name first. Links and
// anything but readable folders and files fail.
bool collectPublicationInventory(const QString& root, QJsonArray* inventory, ResourceCenterVespira::Error* error);
// "Publication content changed path=%1; files preserved." when the inventory differs from `recorded`'s.
bool verifyPublicationInventory(const QString& path, const QJsonObject& recorded, ResourceCenterVespira::Error* error);
QJsonObject repairCopyIdentity(const QJsonObject& manifest);
// Whether `plan` still belongs to this copy: version 1, the folder and archive paths, the copy
// identity, the folder's identity, and no publication record in the manifest. `check` receives the
// error of a failed identity read (nothing when a field simply differs).
bool repairPlanFitsCopy(const QString& resultFolder, const QString& archivePath, const QJsonObject& manifest,
                        const QJsonObject& plan, ResourceCenterVespira::Error* check);
QJsonObject buildRepairPlan(const QString& resultFolder, const QString& archivePath, const QJsonObject& manifest,
                            ResourceCenterVespira::Error* error);
bool applyRepairBackup(const QString& resultFolder, const QString& archivePath, QJsonObject& manifest,
                       const QJsonObject& plan, ResourceCenterVespira::Error* error);

// True when `path` exists or is a (possibly dangling) symbolic link.
bool isPresent(const QString& path);
// The names in `folder` (hidden included, "." and ".." excluded), sorted case-sensitively or in
// listing order.
QStringList folderEntries(const QString& folder, bool sorted);

} // namespace VespiraMaterialization
