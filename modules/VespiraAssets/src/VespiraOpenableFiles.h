#pragma once

#include "VespiraHttp.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Path and file rules of a materialised result: which files are openable splat files, whether a
// result folder is ready, where its downloaded data file lies, which relative paths are safe, and the
// identity of a file-system object. Re-entrant, no state; no function here changes files. Errors fill
// only the code and message of an Error (when one is passed). Paths compare case-sensitively.
namespace VespiraMaterialization {

bool isOpenableSplatFile(const QFileInfo& file);
// The chosen openable file below `root` (absolute), or empty: the largest single-file model, or for a
// KSX result ("0301") the shallowest KSX entry file, then the first by relative path. Hidden entries
// and links are skipped.
QString findOpenableSplatFile(const QString& root, const QString& dataFileType);
bool findReadyOpenableFile(const QString& resultFolder, const QJsonObject& manifest, QString* openablePath = nullptr);
bool verifyMaterializedFiles(const QString& resultFolder, const QJsonObject& manifest);
bool readDownloadedManifest(const QString& resultFolder, QJsonObject* manifest, ResourceCenterVespira::Error* error);
QString resolveDownloadedDataFile(const QString& resultFolder, const QJsonObject& manifest,
                                  ResourceCenterVespira::Error* error);
// Not blank, not starting with "/", no ":", no "." or ".." part (backslashes read as "/"), no control
// character (U+0000 to U+001F, U+007F); *parts receives the parts, white space at their ends kept.
bool isSafeRelativePath(const QString& text, QStringList* parts = nullptr);
// True when `candidate` is `root` or lies below it (canonical forms where they exist).
bool isInsideDirectory(const QString& root, const QString& candidate, QFileInfo* candidateInfo = nullptr);
bool resolveContainedPath(const QString& root, const QString& relative, QFileInfo* resolved = nullptr);
// "download-manifest.json", ".extracting", ".staging", ".locks" or the data file's name, ignoring case.
bool isReservedResultEntryName(const QString& name, const QString& dataFileName);
// Below PATH_MAX bytes as a whole and NAME_MAX bytes per component.
bool checkLocalPathLength(const QString& path, ResourceCenterVespira::Error* error);
// Linux paths need no long form: the absolute path.
QString toExtendedLengthPath(const QString& path);
// The identity string of `path`, or empty with "VESPIRA_PUBLICATION_IDENTITY_FAILED".
QString publicationEntryIdentity(const QString& path, ResourceCenterVespira::Error* error);

} // namespace VespiraMaterialization
