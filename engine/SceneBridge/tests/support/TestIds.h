// Fresh object ids for the scene tests, from the process-wide id manager.
#pragma once

#include <SceneBridge/IdManager.h>

#include <cstdint>

namespace mervik::SceneBridge::test {

inline std::uint64_t freshId()
{
    return IdManager::getInstance().getId();
}

} // namespace mervik::SceneBridge::test
