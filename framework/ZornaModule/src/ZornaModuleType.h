#pragma once

#include <QString>

// The manifest's moduleType as the log lines name it.
namespace ZornaModuleType {

inline QString text(int type)
{
    return type == 0 ? QStringLiteral("Core") : QStringLiteral("Plugin");
}

} // namespace ZornaModuleType
