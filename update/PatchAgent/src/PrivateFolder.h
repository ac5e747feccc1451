#pragma once

#include <QString>

namespace mervik::updater {

// Makes `path` (and its missing parents) a folder that only this user may enter: the folder itself is
// created with mode 0700, must be a real folder (not a symbolic link) owned by the effective user, and
// gets mode 0700 when it had more. False, with a log line, when any of that fails.
bool ensurePrivateFolder(const QString& path);

} // namespace mervik::updater
