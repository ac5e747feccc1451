#pragma once

#include <QString>

#include <optional>

namespace mervik::updater {

// Dotted versions part by part as base-10 numbers (a missing or non-numeric part counts as 0):
// 1, 0 or -1.
int compareDottedVersions(const QString& left, const QString& right);

// The blocks of `notes` (separated by blank lines) whose version lies in (fromVersion, toVersion], as
// HTML; `notes` unchanged when an argument is empty or no block qualifies. A block's version follows
// the product name (matched literally) or is its first purely numeric dotted word.
QString releaseNotesBetween(const QString& notes, const QString& fromVersion, const QString& toVersion,
                            const QString& productName);

// Deletes every package file "<productName>*.run" of `dir` but the most recently modified one.
void removeOlderPackages(const QString& dir, const QString& productName);

// "UpgradeStatus.json" in `folder` (the user's private updater folder); empty for an empty folder.
QString upgradeStatusFileIn(const QString& folder);

struct UpgradeStatusRecord
{
    QString serverUrl;
    QString version;
    QString filePath;
    QString uuid;
    int status = 0;
};

// Writes the record with status 15 and the current local time: a new file (0600) in the record's folder,
// renamed over the record. False, with a log line, when the folder is not this user's private (0700)
// folder or a link or another user's file stands at the record path; nothing is ever followed.
bool writeUpgradeStatusFile(const QString& path, const UpgradeStatusRecord& record);
// Reads the record without following a link; nothing for a missing, empty, oversized or malformed file,
// an empty object, a link, a file not owned by this user or writable by others, or a folder that others
// may enter or that belongs to someone else. Elevated, the invoking user's private folder and files
// count as this user's.
std::optional<UpgradeStatusRecord> readUpgradeStatusFile(const QString& path);

// True when `url` is an https URL on the host and port of the configured production or test service.
bool isConfiguredServiceUrl(const QString& url);

} // namespace mervik::updater
