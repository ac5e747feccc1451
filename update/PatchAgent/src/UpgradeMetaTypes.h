#pragma once

namespace mervik::updater {

// Registers UpgradeStatus, UpgradeError and RemotePackageInfo for queued connections, under their
// short and qualified names; once per process, any number of calls.
void registerUpgradeMetaTypes();

} // namespace mervik::updater
