#pragma once

#include <QFileDevice>

namespace setupbackend {

// Modes of what an install run creates. A machine installation (elevated) is for every account:
// folders it creates are 0755, programs 0755 and data 0644, whatever umask the caller had. A per-user
// installation follows the caller's umask. Folders that already exist keep their modes.

// Sets the umask of this process for the run: 022 for a machine installation, else the caller's is kept.
// Call once, before anything is created.
void applyInstallUmask(bool machineInstall);

// The permissions of an installed file copied from a payload file with `source` permissions: a program
// (executable by its owner) 0777, other files 0666, both less the run's umask.
QFileDevice::Permissions installedFilePermissions(QFileDevice::Permissions source);

} // namespace setupbackend
