#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Diagnostic snapshots of a setup session: copies of its logs and result files, each with its SHA-256,
// and "diagnostics.json" describing them, published as a whole folder; and their export as a package.
//
// Evidence an earlier snapshot saved is never silently lost: a file whose source is gone is carried over
// and checked against the digest recorded then. Symbolic links and mount points are never followed. Files
// are copied and hashed in 64 KiB chunks. All messages are fixed English texts; errno values stand where
// other systems report their own error numbers ("(error N)", the keys `sourceWin32Error`, `win32Error`).
// One capture or export at a time, on the caller's thread.
namespace InstallerDiagnostics {

struct SourceEntry
{
    QString name;        // bare file name inside the snapshot
    QString sourcePath;  // absolute path of the evidence
    bool retainedOnly = false; // not read; only an earlier snapshot copy may be carried over
};

// Related logs found so far in one session; kept by the caller across collectSources calls.
struct SourceCollection
{
    QStringList searchDirectories; // absolute, cleaned, unique, in order of first use
    QList<SourceEntry> entries;
};

// Writes a new snapshot into `folder` as one transaction: a sibling ".capture-XXXXXX" folder is filled
// (earlier files carried over, sources copied, manifest written) and renamed in place of the old one,
// which is deleted afterwards. False with `error` when nothing was published (the old snapshot stays as it
// was), and also when a published snapshot has a failed copy or integrity failure. `problems` lists the
// entries that are not complete evidence. A `diagnostics.json` a process holds (os::FileDeletionLock)
// fails the capture before anything changes.
[[nodiscard]] bool captureSnapshot(const QString& folder, const QList<SourceEntry>& sources, const QJsonObject& summary,
                                   QStringList* problems, QString* error);

// The inner step of captureSnapshot in its transaction folder; `publish` says whether the folder may
// replace the snapshot.
bool writeSnapshot(const QString& transactionFolder, const QList<SourceEntry>& sources, const QJsonObject& summary,
                   QStringList* problems, QString* error, bool* publish);

// `sourceCheckedAt`, `sourceState` ("available", "not_found", "access_denied", "inspect_failed",
// "excluded_link", "not_file") and, when applicable, `sourceWin32Error` (errno) and `sourceError`.
QJsonObject inspectSource(const QString& path);

// The named logs in the folders (relative and repeated folders skipped) modified at or after `since`
// (UTC), as entries "related_<folder index>_<name>"; `report` gets one object per probe.
QList<SourceEntry> findRelatedSources(const QStringList& folders, const QStringList& names, const QDateTime& since,
                                      QJsonArray* report);

// Adds the new absolute candidate folders to the collection, marks its entries retained-only, searches all
// its folders and merges what is current again by name; returns a copy of the entries.
QList<SourceEntry> collectSources(SourceCollection& collection, const QStringList& candidates,
                                  const QStringList& names, const QDateTime& since, QJsonArray* report);

// Copies the published snapshot in `folder` into "<destination>/Tarsilon-Diagnostics-<yyyyMMdd-HHmmss>-<8
// hex>.partial", checks every copy against its recorded digest, adds `exportedAt` (and `exportRefresh` when
// `refresh` is not empty) to the copied manifest and renames the folder to its final name without ever
// replacing one. Returns the final path, or empty with `error`; once the ".partial" folder exists
// `partialPath` names it and it is kept on failure (a failed rename leaves "export-finalization.json" in it).
QString exportPackage(const QString& folder, const QString& destination, QString* error, const QJsonObject& refresh,
                      QString* partialPath = nullptr);

// Paths need no long-path prefix here: the absolute, cleaned path.
QString extendedLengthPath(const QString& path);

// Tests: called right before the rename that publishes a capture and the one that finalises an export
// (for example to put something at the target); empty turns it off.
using BeforeRename = std::function<void(const QString& from, const QString& to)>;
void setBeforeRenameForTesting(BeforeRename hook);

} // namespace InstallerDiagnostics
