// The data-plug-in contract's own behaviour: options, defaults of the crossing records, the executor's
// default unload.
#include <SceneBridge/Plugin.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

TEST(SceneBridgePluginContract, OptionTablesKeepLoadAndStructEntriesApart)
{
    // The test checks that a load option and a raw struct pointer stored under the same name
    // replace one another in Option, while string options live in a table of their own.
    Option option;
    // Storing a LoadOption also makes it reachable through getOptionStruct, as the next assertions
    // show.
    option.setLoadOption("a", LoadOption{"x"});
    ASSERT_TRUE(option.hasLoadOption("a"));
    // The struct entry points at the stored copy, not at the argument.
    EXPECT_EQ(option.getOptionStruct("a"), &option.loadOptions.at("a"));
    // The untyped struct pointer is cast back to LoadOption to read the value held in the stored
    // copy.
    EXPECT_EQ(static_cast<const LoadOption*>(option.getOptionStruct("a"))->value, "x");
    EXPECT_EQ(option.getLoadOption("a").value, "x");

    int p = 0;
    // A raw pointer set under "a" displaces the load option: hasLoadOption turns false and
    // getLoadOption answers a LoadOption with an empty value rather than failing.
    option.setOptionStruct("a", &p);
    EXPECT_FALSE(option.hasLoadOption("a"));
    EXPECT_EQ(option.getOptionStruct("a"), &p);
    EXPECT_EQ(option.getLoadOption("a").value, "");

    // String options are read back only under the exact name they were set with.
    option.setOptionString("FilePath", "/data/model.ply");
    EXPECT_EQ(option.getOptionString("FilePath"), "/data/model.ply");
    EXPECT_EQ(option.getOptionString("filepath"), ""); // names are case-sensitive
    // An unknown name answers an empty string, a null struct pointer and false, never an error.
    EXPECT_EQ(option.getOptionString("unknown"), "");
    EXPECT_EQ(option.getOptionStruct("unknown"), nullptr);
    EXPECT_FALSE(option.hasLoadOption("unknown"));
}

// Copying must rebind each struct entry that refers to a load option to the copy's own map, or the
// copy would point into the original.
TEST(SceneBridgePluginContract, ACopyPointsAtItsOwnStoredOptions)
{
    int borrowed = 0;
    Option original;
    original.setLoadOption("a", LoadOption{"one"});
    original.setLoadOption("b", LoadOption{"two"});
    original.setOptionStruct("raw", &borrowed);
    original.setOptionString("s", "text");

    // Each load-option struct entry must be the copy's own address, while a pointer given through
    // setOptionStruct keeps its address unchanged.
    const auto check = [&](Option& copy) {
        EXPECT_EQ(copy.getOptionStruct("a"), &copy.loadOptions.at("a"));
        EXPECT_EQ(copy.getOptionStruct("b"), &copy.loadOptions.at("b"));
        EXPECT_EQ(copy.getOptionStruct("raw"), &borrowed); // borrowed pointers are copied as they are
        EXPECT_EQ(copy.getOptionString("s"), "text");
        EXPECT_EQ(copy.getLoadOption("b").value, "two");
    };
    Option copied(original);
    check(copied);
    Option assigned;
    // The "stale" entry shows that assignment replaces the whole target instead of merging into
    // it.
    assigned.setLoadOption("stale", LoadOption{"z"});
    assigned = original;
    check(assigned);
    EXPECT_FALSE(assigned.hasLoadOption("stale"));
    // The original still points at its own.
    EXPECT_EQ(original.getOptionStruct("a"), &original.loadOptions.at("a"));
    // After a move, the new object's entries must also point into its own map; copied is not used
    // after this.
    Option moved(std::move(copied));
    EXPECT_EQ(moved.getOptionStruct("a"), &moved.loadOptions.at("a"));
}

// Each field is compared with its default-constructed value, so a changed default fails here.
TEST(SceneBridgePluginContract, RecordsStartAtTheirDefaults)
{
    const StreamConfig config;
    EXPECT_EQ(config.param1, 5u);
    EXPECT_EQ(config.param2, 1u);
    EXPECT_EQ(config.param3, 1048576u);
    EXPECT_EQ(config.param4, 10u);
    EXPECT_EQ(config.param5, 2147483648ull);
    EXPECT_TRUE(config.flag1);
    EXPECT_FALSE(config.flag2);

    const LodMeshInfo info;
    EXPECT_EQ(info.rootId, 0u);
    EXPECT_EQ(info.visibleThreshold, 100.0);
    EXPECT_TRUE(info.parentTileOverlayDiscard);
    EXPECT_TRUE(info.spatialDensityEnabled);
    EXPECT_EQ(info.rootSpacing, 0.0);

    const LodLruCacheUsage usage;
    EXPECT_EQ(usage.used, 0u);
    EXPECT_EQ(usage.capacity, 0u);
}

// IdleExecutor refuses every build and submit call it overrides and ignores releases, leaving
// submitUnload and getBackendId to the LodExecutor base.
class IdleExecutor final : public LodExecutor
{
public:
    // The id passed to the LodExecutor constructor is what getBackendId reports below.
    IdleExecutor() : LodExecutor(42) {}
    bool buildMeshInfo(LodMeshInfo&) override { return false; }
    bool submitInit(const LodTaskTicket&, LodInitResultSink&) override { return false; }
    bool submitExpand(const LodTaskTicket&, const LodNodeRequest*, std::uint64_t, LodExpandResultSink&) override
    {
        return false;
    }
    bool submitLoad(const LodTaskTicket&, const LodNodeRequest*, std::uint64_t, LodLoadResultSink&) override
    {
        return false;
    }
    void notifyLodMeshReleased(std::uint64_t) override {}
};

TEST(SceneBridgePluginContract, DefaultUnloadRefusesOnlyANullArrayWithACount)
{
    IdleExecutor executor;
    EXPECT_EQ(executor.getBackendId(), 42u);
    const LodNodeRequest request{1, 2};
    // Each case pairs a request array and count with the answer expected from the default
    // submitUnload: a zero count passes even with a null array, and only a null array with a
    // nonzero count is refused.
    const struct {
        const char* label;
        const LodNodeRequest* requests;
        std::uint64_t count;
        bool expected;
    } cases[] = {
        {"null, 0", nullptr, 0, true},
        {"null, 3", nullptr, 3, false},
        {"one request", &request, 1, true},
        {"array, 0", &request, 0, true},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the failing case in the test output.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(executor.submitUnload(LodTaskTicket{1, 2}, c.requests, c.count), c.expected);
    }
}

} // namespace
} // namespace mervik::SceneBridge
