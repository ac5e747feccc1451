/*
 * Keeps one process-wide byte budget for tile-tree memory and a shared count of the bytes held
 * against it. The budget comes from a whole MiB value in a test environment variable, else from a
 * value set with setTreeMemoryBudget, else from half the machine's physical memory, computed once.
 * TreeMemoryCharge::add reserves bytes in the shared count with a compare-and-swap loop and
 * refuses any amount that would exceed the budget. release gives back everything that charge
 * reserved. The text helpers build the failure message around kTreeBudgetExceeded, and
 * isTreeBudgetFailure finds the failure again by looking for that marker.
 */
#include <RadianceLoader/TreeMemoryBudget.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <unistd.h>

namespace radiance {

namespace {

std::atomic<std::uint64_t> g_held{0};
std::atomic<std::uint64_t> g_setBudget{0};

std::uint64_t machineShare()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // When sysconf cannot report the memory size, the fallback is 4 GiB.
    if (pages <= 0 || pageSize <= 0)
        return std::uint64_t(4) << 30;
    // A machine with 8 GiB of pages gets a budget of 4 GiB.
    return std::uint64_t(pages) * std::uint64_t(pageSize) / 2;
}

// Rounds up to whole MiB: 1 byte gives "1", 1048576 gives "1", 1048577 gives "2".
std::string mib(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

} // namespace

std::uint64_t treeMemoryBudget()
{
    if (const char* test = std::getenv("TARSILON_TEST_TREE_BUDGET_MIB"); test && *test) {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(test, &end, 10);
        // Only a nonzero, purely decimal value is taken, so "12abc" or "0" falls through. The
        // value must be below 2^40 so that the shift by 20 stays within 64 bits.
        if (errno == 0 && end && *end == '\0' && value > 0 && value < (1ull << 40))
            return std::uint64_t(value) << 20;
    }
    const std::uint64_t set = g_setBudget.load(std::memory_order_relaxed);
    // Zero means nothing was set, so the machine share applies.
    if (set != 0)
        return set;
    static const std::uint64_t share = machineShare();
    return share;
}

void setTreeMemoryBudget(std::uint64_t bytes) { g_setBudget.store(bytes, std::memory_order_relaxed); }

std::uint64_t treeMemoryHeld() { return g_held.load(std::memory_order_relaxed); }

std::string treeBudgetFailure()
{
    return std::string(kTreeBudgetExceeded) + ": the model's tiles need more than the " + mib(treeMemoryBudget()) +
           " MiB its tile tree may take";
}

bool isTreeBudgetFailure(const std::string& text) { return text.find(kTreeBudgetExceeded) != std::string::npos; }

std::string treeBudgetUserText()
{
    return "too many tiles for the memory allowed (" + mib(treeMemoryBudget()) + " MiB)";
}

std::string treeBudgetUserTextChinese()
{
    return "瓦片过多，超出允许的内存（" + mib(treeMemoryBudget()) + " MiB）";
}

bool TreeMemoryCharge::add(std::uint64_t bytes)
{
    const std::uint64_t budget = treeMemoryBudget();
    std::uint64_t held = g_held.load(std::memory_order_relaxed);
    do {
        // Testing bytes > budget first keeps budget - bytes from wrapping. With a budget of 100,
        // 70 held and 40 asked, 70 > 60 refuses. When the exchange fails, held is reloaded with
        // the current count and the test runs again.
        if (bytes > budget || held > budget - bytes)
            return false;
    } while (!g_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    // One charge can add many times, and m_bytes sums them for release.
    m_bytes += bytes;
    return true;
}

void TreeMemoryCharge::release()
{
    // After release, m_bytes is zero, so a second release gives nothing back.
    if (m_bytes != 0)
        g_held.fetch_sub(m_bytes, std::memory_order_relaxed);
    m_bytes = 0;
}

} // namespace radiance
