#pragma once

#include <QString>

// The operation a setup run performs; the numbers are stored in records.
enum class InstallerOperation : int { Install = 0, Upgrade = 1, Modify = 2, Repair = 3, Uninstall = 4 };

// "install", "upgrade", "modify", "repair", "uninstall"; any other value gives "install".
QString installerOperationWord(InstallerOperation operation);
