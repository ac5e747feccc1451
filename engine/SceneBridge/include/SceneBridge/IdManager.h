// The process-wide source of object ids.
#pragma once

#include <cstdint>

namespace mervik::SceneBridge {

// Hands out ids 1, 2, 3, ... from one process-wide 64-bit atomic counter; no id is ever given twice or
// released for reuse. Stateless itself: every instance draws from the same counter. Any thread.
class IdManager
{
public:
    IdManager() = default;
    IdManager& operator=(const IdManager&) = default;
    ~IdManager() = default;

    // The one instance, created on first use; safe from several threads at once.
    static IdManager& getInstance();

    // A new id, never 0.
    std::uint64_t getId();
};

} // namespace mervik::SceneBridge
