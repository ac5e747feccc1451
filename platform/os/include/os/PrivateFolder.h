#pragma once

#include <QString>

namespace tarsilon::os {

// A folder only this user can enter: created 0700 when missing; false when it is a link,
// belongs to someone else or cannot be made private (shared parents such as the temp folder).
bool makePrivateFolder(const QString& path);

} // namespace tarsilon::os
