#pragma once

#include "VespiraHttp.h"

#include <os/WriteThroughMove.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

// Exclusion on one result folder R and the publication of ".extracting" into R by no-replace,
// write-through renames, with the record that lets a later run finish or undo an interrupted
// publication. Everything runs on the materialisation pool thread; nothing here deletes or overwrites.
// Paths compare case-sensitively.
namespace VespiraMaterialization {

constexpr int MaterializationLockTimeoutMsec = 30000;

// Waits until no other job of this process holds the cleaned absolute R, then holds it until destroyed.
class MaterializationPathGate
{
public:
    explicit MaterializationPathGate(const QString& resultFolder);
    ~MaterializationPathGate();
    MaterializationPathGate(const MaterializationPathGate&) = delete;
    MaterializationPathGate& operator=(const MaterializationPathGate&) = delete;

private:
    QString m_key;
};

// "<parent of R>/.locks/materialization-<sha256 hex of R>.lock".
QString materializationLockPath(const QString& resultFolder);
// Takes the cross-process lock of R (stale time 0: only a dead owner's lock is taken over) within
// `timeoutMs`. False with "DIRECTORY_CREATE_FAILED" (".locks" cannot be made, or is a link) or
// "VESPIRA_MATERIALIZATION_BUSY"; the slot is then empty.
bool acquireMaterializationLock(const QString& resultFolder, std::unique_ptr<QLockFile>& slot,
                                ResourceCenterVespira::Error* error, int timeoutMs);
// Unlocks (deleting the lock file) and removes ".locks" when empty.
void releaseMaterializationLock(const QString& resultFolder, std::unique_ptr<QLockFile>& slot);
QString describeLockOwner(const QLockFile& lock);

// Stores `manifest` as R's record (`path` is R/"download-manifest.json"); a Ready manifest with
// "materializedAtUtc" is stored with "committedAtUtc" of the same value. "DOWNLOAD_STORAGE_FAILED".
bool writeDownloadManifest(const QString& path, const QJsonObject& manifest, ResourceCenterVespira::Error* error);

// One no-replace write-through rename; "FILE_COMMIT_FAILED" with the errno in *osError.
bool movePublicationEntry(const QString& source, const QString& target, ResourceCenterVespira::Error* error,
                          int* osError = nullptr, tarsilon::os::MoveOutcome::Failure* failure = nullptr);
// "<st_mode>(error=<errno>)", 4294967295 when the path cannot be read.
QString describeFileAttributes(const QString& path);

bool preparePublicationRecord(const QString& resultFolder, const QString& relativeOpenablePath, QJsonObject& manifest,
                              ResourceCenterVespira::Error* error);
bool validatePublicationRecord(const QString& resultFolder, const QJsonObject& record, QJsonArray* entries,
                               ResourceCenterVespira::Error* error);
// Moves every recorded entry from R/.extracting into R, retrying access-denied and busy failures after
// 500, 1000 and 2000 ms. Entries already moved stay in R on failure.
bool moveExtractedContentsIntoVersionDir(const QString& resultFolder, const QJsonObject& record,
                                         ResourceCenterVespira::Error* error);
// Moves every recorded entry found in R back into R/.extracting, last first.
bool rollbackPublication(const QString& resultFolder, const QJsonObject& record, ResourceCenterVespira::Error* error);

// Tests only: answers a move attempt instead of the file system when it returns a value.
using PublicationMoveHook = std::function<std::optional<tarsilon::os::MoveOutcome>(const QString&, const QString&)>;
void setPublicationMoveHook(const PublicationMoveHook& hook);
// Tests only: replaces the sleep between move retries (it receives the delay in ms).
void setPublicationRetrySleep(const std::function<void(int)>& sleep);

} // namespace VespiraMaterialization
