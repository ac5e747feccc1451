#pragma once

#include <QString>

namespace tarsilon::os {

// Renames within one file system without ever replacing an existing target.
class FileMove
{
public:
    // Returns false (and leaves both paths as they were) when the target exists or the rename fails;
    // `error` receives the system's reason.
    static bool moveNoReplace(const QString& from, const QString& to, QString* error = nullptr);
};

} // namespace tarsilon::os
