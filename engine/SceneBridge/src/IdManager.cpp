/*
 * Hands out process-wide ids from one atomic counter: the first call returns 1 and each later call
 * the next integer.
 */
#include <SceneBridge/IdManager.h>

#include <atomic>

namespace mervik::SceneBridge {

namespace {
std::atomic<std::uint64_t> g_lastId{0};
} // namespace

IdManager& IdManager::getInstance()
{
    static IdManager instance;
    return instance;
}

std::uint64_t IdManager::getId()
{
    return g_lastId.fetch_add(1, std::memory_order_seq_cst) + 1;
}

} // namespace mervik::SceneBridge
