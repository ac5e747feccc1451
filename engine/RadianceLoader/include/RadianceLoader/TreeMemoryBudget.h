// The memory the tile trees of the open models may take: their parsed documents and their listed tiles
// (a listed tile also costs its place in the executor's registry, the scene bridge's tables and the
// engine's tree). Charges are estimates per tile against one budget for the process, so that a model
// whose tree would outgrow the machine is refused with its reason before the machine runs short. Any
// thread; the account is one atomic.
#pragma once

#include <cstdint>
#include <string>

namespace radiance {

// Bytes a parsed tile takes (its node, with its place among its siblings).
constexpr std::uint64_t kParsedTileBytes = 160;
// Bytes a listed tile takes besides its parsed node, from the plug-in's registry to the engine's voxel.
constexpr std::uint64_t kListedTileBytes = 768;
// The start of every failure the budget gives; the rest names it.
constexpr const char kTreeBudgetExceeded[] = "tile tree memory budget exceeded";

// The budget in bytes: TARSILON_TEST_TREE_BUDGET_MIB when set (a test switch, read here only), else
// what setTreeMemoryBudget set, else half of the machine's physical memory.
std::uint64_t treeMemoryBudget();
// 0 puts the machine's share back. For tests.
void setTreeMemoryBudget(std::uint64_t bytes);
// Bytes charged now, by every open model and kept document.
std::uint64_t treeMemoryHeld();

// "tile tree memory budget exceeded: …", naming the budget.
std::string treeBudgetFailure();
// Whether text holds a failure of the budget (also inside a longer message).
bool isTreeBudgetFailure(const std::string& text);
// What the user reads, in English and in simplified Chinese.
std::string treeBudgetUserText();
std::string treeBudgetUserTextChinese();

// Bytes charged to the budget until released or destroyed. Not thread-safe itself: one owner.
class TreeMemoryCharge
{
public:
    TreeMemoryCharge() = default;
    ~TreeMemoryCharge() { release(); }
    TreeMemoryCharge(const TreeMemoryCharge&) = delete;
    TreeMemoryCharge& operator=(const TreeMemoryCharge&) = delete;

    // Adds bytes when the account stays within the budget; false, charging nothing, otherwise.
    [[nodiscard]] bool add(std::uint64_t bytes);
    void release();
    std::uint64_t bytes() const { return m_bytes; }

private:
    std::uint64_t m_bytes = 0;
};

} // namespace radiance
