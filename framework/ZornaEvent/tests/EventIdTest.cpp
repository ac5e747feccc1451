/*
 * Checks each ZornaEventType enumerator against its value in the ZORNA_EVENT_IDS table from
 * EventIdTable.inc. It also requires all 115 values to be distinct and to span 1 to 115, so none
 * is missing or reused.
 */
#include <ZornaEvent/ZornaEventType.h>

#include <gtest/gtest.h>

#include <set>

#include "EventIdTable.inc"

TEST(EventIds, EveryIdHasItsFixedValueAndTheyRunFrom1To115WithoutGaps)
{
    struct Entry {
        const char* name;
        int actual;
        int expected;
    };
#define ZORNA_ENTRY(name, value) Entry{#name, int(ZornaEventType::name), value},
    const Entry entries[] = {ZORNA_EVENT_IDS(ZORNA_ENTRY)};
#undef ZORNA_ENTRY
    std::set<int> values;
    for (const Entry& e : entries) {
        EXPECT_EQ(e.actual, e.expected) << e.name;
        values.insert(e.actual);
    }
    EXPECT_EQ(std::size(entries), 115u);
    EXPECT_EQ(values.size(), 115u) << "duplicate values";
    EXPECT_EQ(*values.begin(), 1);
    EXPECT_EQ(*values.rbegin(), 115);
}
