// What a valid answer of a data plug-in is, and the interface reached from a scene-bridge plug-in.
#include <TarsilonDataPlugin/ITarsilonDataPlugin.h>
#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>

#include <SceneBridge/PluginManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace TarsilonDataContract;
using Kind = TarsilonSettingValueKind;

namespace {

// A value with only its kind set. The helpers below then fill the one field that kind uses.
TarsilonSettingValue value(Kind kind)
{
    TarsilonSettingValue v;
    v.kind = kind;
    return v;
}
TarsilonSettingValue intValue(std::int64_t i)
{
    auto v = value(Kind::Int64);
    v.intValue = i;
    return v;
}
TarsilonSettingValue uintValue(std::uint64_t u)
{
    auto v = value(Kind::UInt64);
    v.uintValue = u;
    return v;
}
TarsilonSettingValue doubleValue(double d)
{
    auto v = value(Kind::Double);
    v.doubleValue = d;
    return v;
}
TarsilonSettingValue stringValue(const char* s)
{
    auto v = value(Kind::String);
    v.stringValue = s;
    return v;
}

// The declared kind follows the default, so the descriptor is consistent unless a case changes one
// of the two.
TarsilonPluginSettingDescriptor descriptor(const char* key, TarsilonSettingValue defaultValue)
{
    TarsilonPluginSettingDescriptor d;
    d.key = key;
    d.valueKind = defaultValue.kind;
    d.defaultValue = defaultValue;
    return d;
}
// Every ranged descriptor shares one key. The list tests set their own keys.
TarsilonPluginSettingDescriptor ranged(TarsilonSettingValue def, TarsilonSettingValue min, TarsilonSettingValue max,
                                       TarsilonSettingValue step)
{
    auto d = descriptor("tarsilon.plugin.test.value", def);
    d.minimum = min;
    d.maximum = max;
    d.step = step;
    return d;
}
// Appends each value as an option whose other field is left empty.
TarsilonPluginSettingDescriptor withOptions(TarsilonPluginSettingDescriptor d, std::vector<TarsilonSettingValue> values)
{
    for (auto& v : values)
        d.options.push_back({{}, v});
    return d;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// Only ABI 1.0 is accepted; minor 1 fails, as do majors 0 and 2. The three-field descriptors leave
// the ABI at its default, and they pass, so that default must be 1.0. The first and third fields
// must be non-empty, while the version text is free and may be empty.
TEST(DataPluginContract, DescriptorAbiAndProbeConfidence)
{
    const struct {
        std::uint32_t major, minor;
        bool accepted;
    } abis[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}, {2, 0, false}, {1, 0xFFFFFFFFu, false}};
    for (const auto& c : abis) {
        TarsilonDataPluginDescriptor d{"Splats", "free text", "3DGS", c.major, c.minor};
        EXPECT_EQ(isValidDescriptor(d), c.accepted) << c.major << "." << c.minor;
    }
    EXPECT_TRUE(isValidDescriptor(TarsilonDataPluginDescriptor{"Splats", "", "3DGS"}));
    EXPECT_FALSE(isValidDescriptor(TarsilonDataPluginDescriptor{"", "1.0", "3DGS"}));
    EXPECT_FALSE(isValidDescriptor(TarsilonDataPluginDescriptor{"Splats", "1.0", ""}));

    // Confidence must lie within 0..100 whether or not the source is supported, so 101 and the
    // largest uint32 both fail.
    const struct {
        bool supported;
        std::uint32_t confidence;
        bool valid;
    } probes[] = {{true, 0, true}, {true, 100, true}, {false, 0, true}, {true, 101, false},
                  {true, 0xFFFFFFFFu, false}, {false, 101, false}};
    for (const auto& c : probes)
        EXPECT_EQ(isValidProbeResult(TarsilonDataProbeResult{c.supported, c.confidence, {}}), c.valid)
            << c.supported << " " << c.confidence;
}

// Equality is strict: NaN differs from itself, a value of an unknown kind differs from itself, and
// 1 as int64 differs from 1 as uint64. A map holding NaN therefore differs from its own copy.
TEST(DataPluginContract, SettingValueEqualityAndFit)
{
    const auto nan = doubleValue(kNaN);
    EXPECT_NE(nan, nan);
    auto unknown = value(TarsilonSettingValueKind(7));
    EXPECT_NE(unknown, unknown);
    EXPECT_NE(intValue(1), uintValue(1));
    EXPECT_EQ(stringValue("a"), stringValue("a"));
    const TarsilonSettingValueMap withNaN{{"k", nan}};
    EXPECT_FALSE(settingValueMapsEqual(withNaN, TarsilonSettingValueMap(withNaN)));

    // A value fits when it has the descriptor's kind, is finite and lies within min..max
    // inclusive. So 2 fits 0..2, -5 fits -5..5, and 5 fits 5..5, but an int64 5 does not fit a
    // uint64 range.
    const auto doubles = ranged(doubleValue(1), doubleValue(0), doubleValue(2), doubleValue(0.5));
    const auto signedRange = ranged(intValue(0), intValue(-5), intValue(5), intValue(1));
    const auto unsignedRange = ranged(uintValue(5), uintValue(5), uintValue(5), uintValue(1));
    const struct {
        const char* label;
        TarsilonSettingValue value;
        const TarsilonPluginSettingDescriptor& descriptor;
        bool fits;
    } cases[] = {
        {"double inside", doubleValue(2), doubles, true},
        {"double NaN", nan, doubles, false},
        {"double infinite", doubleValue(kInf), doubles, false},
        {"double above", doubleValue(2.5), doubles, false},
        {"signed below zero", intValue(-5), signedRange, true},
        {"signed below the minimum", intValue(-6), signedRange, false},
        {"unsigned at 5..5", uintValue(5), unsignedRange, true},
        {"unsigned above", uintValue(6), unsignedRange, false},
        {"other kind", intValue(5), unsignedRange, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueFits(c.value, c.descriptor), c.fits) << c.label;
}

// A descriptor is valid when its declared kind is known and matches its default's kind. Any range
// must have that same kind, a positive step, max not below min, and the default inside it; for
// doubles, every bound, the step and the default must be finite.
TEST(DataPluginContract, SettingDescriptorRules)
{
    auto kindMismatch = descriptor("k", intValue(0));
    kindMismatch.valueKind = Kind::Bool;
    auto unknownKind = descriptor("k", value(Kind(5)));
    // Options, when listed, must include the default, be distinct and each fit the range. A NaN
    // option equals nothing, itself included.
    const struct {
        const char* label;
        TarsilonPluginSettingDescriptor d;
        bool valid;
    } cases[] = {
        {"bool without range", descriptor("k", value(Kind::Bool)), true},
        {"default of another kind", kindMismatch, false},
        {"unknown kind", unknownKind, false},
        {"int64 step 0", ranged(intValue(0), intValue(0), intValue(1), intValue(0)), false},
        {"int64 negative step", ranged(intValue(0), intValue(0), intValue(1), intValue(-1)), false},
        {"int64 max below min", ranged(intValue(0), intValue(1), intValue(0), intValue(1)), false},
        {"int64 range of another kind", ranged(intValue(0), uintValue(0), intValue(1), intValue(1)), false},
        {"int64 default outside", ranged(intValue(3), intValue(0), intValue(1), intValue(1)), false},
        {"uint64 step 0", ranged(uintValue(5), uintValue(5), uintValue(5), uintValue(0)), false},
        {"uint64 5..5 step 1", ranged(uintValue(5), uintValue(5), uintValue(5), uintValue(1)), true},
        {"double", ranged(doubleValue(0.5), doubleValue(0), doubleValue(1), doubleValue(0.1)), true},
        {"double infinite maximum", ranged(doubleValue(0.5), doubleValue(0), doubleValue(kInf), doubleValue(0.1)), false},
        {"double NaN step", ranged(doubleValue(0.5), doubleValue(0), doubleValue(1), doubleValue(kNaN)), false},
        {"double NaN default", ranged(doubleValue(kNaN), doubleValue(0), doubleValue(1), doubleValue(0.1)), false},
        {"string options without the default",
         withOptions(descriptor("k", stringValue("c")), {stringValue("a"), stringValue("b")}), false},
        {"string without options", descriptor("k", stringValue("c")), true},
        {"string default among the options",
         withOptions(descriptor("k", stringValue("b")), {stringValue("a"), stringValue("b")}), true},
        {"two equal options", withOptions(descriptor("k", stringValue("a")), {stringValue("a"), stringValue("a")}),
         false},
        {"option outside the range",
         withOptions(ranged(intValue(0), intValue(0), intValue(1), intValue(1)), {intValue(0), intValue(2)}), false},
        {"NaN option never matches",
         withOptions(ranged(doubleValue(0.5), doubleValue(0), doubleValue(1), doubleValue(0.1)),
                     {doubleValue(0.5), doubleValue(kNaN)}),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidSettingDescriptor(c.d), c.valid) << c.label;
}

// A list is refused whole when any entry fails. Keys must be non-empty, unique and outside
// tarsilon.host., scope and timing must be in range, and each descriptor must be valid on its own.
// An empty list is valid.
TEST(DataPluginContract, DescriptorListIsRefusedWhole)
{
    const auto good = descriptor("tarsilon.plugin.test.a", value(Kind::Bool));
    auto other = good;
    other.key = "tarsilon.plugin.test.b";
    auto reserved = good;
    reserved.key = "tarsilon.host.fieldOfView";
    auto emptyKey = good;
    emptyKey.key.clear();
    auto badScope = other;
    badScope.applyScope = 3;
    auto badTiming = other;
    badTiming.applyTiming = -1;
    auto invalid = other;
    // A Bool descriptor with an int64 default: its key is fine, but the descriptor itself is
    // invalid.
    invalid.defaultValue = intValue(1);
    const struct {
        const char* label;
        std::vector<TarsilonPluginSettingDescriptor> list;
        bool valid;
    } cases[] = {
        {"empty", {}, true},
        {"two keys", {good, other}, true},
        {"one reserved key", {good, reserved}, false},
        {"empty key", {emptyKey}, false},
        {"duplicate key", {good, good}, false},
        {"scope 3", {good, badScope}, false},
        {"timing -1", {good, badTiming}, false},
        {"one invalid descriptor", {good, invalid}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidSettingDescriptorList(c.list), c.valid) << c.label;
}

// A render-mode capability is either fully off (unsupported, with no key and no modes) or names a
// string setting in the list. That setting must be runtime-scoped, immediate, user-adjustable and
// have options. The current value must be the setting's default and appear among the modes, and
// every mode must be one of the options.
TEST(DataPluginContract, RenderModeCapabilityRules)
{
    const auto selector =
        withOptions(descriptor("tarsilon.plugin.test.mode", stringValue("color")), {stringValue("color"), stringValue("depth")});
    const std::vector<TarsilonPluginSettingDescriptor> descriptors{selector};
    TarsilonRenderModeCapability good;
    good.supported = true;
    good.settingKey = selector.key;
    good.currentValue = stringValue("color");
    good.modes = {{{}, stringValue("color")}, {{}, stringValue("depth")}};

    // withSelector edits a copy of the selector setting and changed edits a copy of the good
    // capability, so each row differs from a valid pair in one respect.
    auto withSelector = [&](auto change) {
        auto d = selector;
        change(d);
        return std::vector<TarsilonPluginSettingDescriptor>{d};
    };
    auto changed = [&](auto change) {
        auto c = good;
        change(c);
        return c;
    };
    // Each unsupported row clears only one of key and modes, which shows that both must be empty.
    const struct {
        const char* label;
        TarsilonRenderModeCapability capability;
        std::vector<TarsilonPluginSettingDescriptor> descriptors;
        bool valid;
    } cases[] = {
        {"unsupported default", {}, descriptors, true},
        {"unsupported with a key", changed([](auto& c) { c.supported = false; c.modes.clear(); }), descriptors, false},
        {"unsupported with modes", changed([](auto& c) { c.supported = false; c.settingKey.clear(); }), descriptors, false},
        {"supported", good, descriptors, true},
        {"unknown key", changed([](auto& c) { c.settingKey = "tarsilon.plugin.test.other"; }), descriptors, false},
        {"not a string setting", good, withSelector([](auto& d) { d.valueKind = Kind::Bool; }), false},
        {"not a runtime setting", good, withSelector([](auto& d) { d.applyScope = 0; }), false},
        {"not immediate", good, withSelector([](auto& d) { d.applyTiming = 1; }), false},
        {"not user adjustable", good, withSelector([](auto& d) { d.userAdjustable = false; }), false},
        {"no options", good, withSelector([](auto& d) { d.options.clear(); }), false},
        {"current is not the default", changed([](auto& c) { c.currentValue = stringValue("depth"); }), descriptors,
         false},
        {"no modes", changed([](auto& c) { c.modes.clear(); }), descriptors, false},
        {"modes without the current", changed([](auto& c) { c.modes.erase(c.modes.begin()); }), descriptors, false},
        {"mode that is no option", changed([](auto& c) { c.modes.push_back({{}, stringValue("normals")}); }),
         descriptors, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidRenderModeCapability(c.capability, c.descriptors), c.valid) << c.label;
}

// State and stage must agree: Loading goes with Initializing or Streaming, Ready with Completed or
// CompletedAfterStall, and Failed with Failed. Bounds are required for Streaming and both
// completed stages. Feedback is required on failure and refused otherwise. The percent lies within
// 0..100, and stage 3 and state 0 are refused.
TEST(DataPluginContract, ProgressSnapshots)
{
    using State = TarsilonDataSessionState;
    using Stage = TarsilonDataLoadStage;
    const TarsilonDataBounds box{0, 0, 0, 1, 1, 1};
    TarsilonDataFeedback failure;
    failure.code = "invalid-gaussian-source";
    const struct {
        const char* label;
        State state;
        Stage stage;
        int percent;
        bool bounds;
        bool feedback;
        bool valid;
    } cases[] = {
        {"initializing without bounds", State::Loading, Stage::Initializing, 0, false, false, true},
        {"streaming", State::Loading, Stage::Streaming, 40, true, false, true},
        {"streaming without bounds", State::Loading, Stage::Streaming, 40, false, false, false},
        {"completed", State::Ready, Stage::Completed, 100, true, false, true},
        {"completed while loading", State::Loading, Stage::Completed, 100, true, false, false},
        {"completed without bounds", State::Ready, Stage::Completed, 100, false, false, false},
        {"after stall", State::Ready, Stage::CompletedAfterStall, 90, true, false, true},
        {"after stall without bounds", State::Ready, Stage::CompletedAfterStall, 90, false, false, false},
        {"failed with feedback", State::Failed, Stage::Failed, 0, false, true, true},
        {"failed without feedback", State::Failed, Stage::Failed, 0, false, false, false},
        {"feedback while streaming", State::Loading, Stage::Streaming, 40, true, true, false},
        {"reserved stage 3", State::Ready, Stage(3), 0, true, false, false},
        {"state 0", State(0), Stage::Initializing, 0, false, false, false},
        {"percent 101", State::Loading, Stage::Initializing, 101, false, false, false},
        {"percent -1", State::Loading, Stage::Initializing, -1, false, false, false},
    };
    // Bounds and feedback are set only where the row asks for them, so otherwise they keep their
    // defaults.
    for (const auto& c : cases) {
        TarsilonDataLoadProgress progress;
        progress.sessionState = c.state;
        progress.loadStage = c.stage;
        progress.progressPercent = c.percent;
        if (c.bounds)
            progress.bounds = box;
        if (c.feedback)
            progress.feedback = failure;
        EXPECT_EQ(isValidProgressSnapshot(progress), c.valid) << c.label;
    }
}

// A successful load needs a non-zero session id, a non-blank format name and a valid preferred
// driver mode when one is given, and its stage must not be Streaming. The starting result passes,
// so its default stage is acceptable.
TEST(DataPluginContract, LoadAndSizePathAnswers)
{
    TarsilonDataLoadResult loaded;
    loaded.success = true;
    loaded.sessionId = 3;
    loaded.sceneNodeId = 9;
    loaded.dataFormatName = "PLY";
    EXPECT_TRUE(isValidSuccessfulLoadResult(loaded));
    auto streaming = loaded;
    streaming.loadStage = TarsilonDataLoadStage::Streaming;
    EXPECT_FALSE(isValidSuccessfulLoadResult(streaming));
    auto blankName = loaded;
    // Whitespace alone counts as a blank name.
    blankName.dataFormatName = " \t";
    EXPECT_FALSE(isValidSuccessfulLoadResult(blankName));
    auto badMode = loaded;
    badMode.profile.hasPreferredDriverMode = true;
    // Driver mode 3 is refused once hasPreferredDriverMode is set.
    badMode.profile.preferredDriverMode = 3;
    EXPECT_FALSE(isValidSuccessfulLoadResult(badMode));
    auto noSession = loaded;
    noSession.sessionId = 0;
    EXPECT_FALSE(isValidSuccessfulLoadResult(noSession));

    // A size-paths answer either fails with a reason or succeeds with paths and no feedback. A
    // blank diagnostic with the io-error code is still a reason.
    TarsilonDataSizePathsResult sizes;
    EXPECT_FALSE(isValidSizePathsResult(sizes)) << "failure without a reason";
    sizes.feedback.diagnostic = "  ";
    sizes.feedback.code = "io-error";
    EXPECT_TRUE(isValidSizePathsResult(sizes));
    sizes.success = true;
    sizes.paths = {"/data/model.ply"};
    EXPECT_FALSE(isValidSizePathsResult(sizes)) << "success with feedback";
    sizes.feedback = {};
    EXPECT_TRUE(isValidSizePathsResult(sizes));
    // A single empty path spoils the whole list.
    sizes.paths.push_back("");
    EXPECT_FALSE(isValidSizePathsResult(sizes));
}

// Names are one string of '\0'-terminated entries below an absolute folder that ends in '/'. Each
// entry must be non-empty, relative and stay inside the folder, though './' and '..' inside a
// longer component such as 'a..b' are allowed. Success carries no feedback, and a failure needs a
// code and names no files.
TEST(DataPluginContract, SizeFileAnswers)
{
    using namespace std::string_literals;
    TarsilonDataFeedback reason;
    reason.code = "io-error";
    TarsilonDataFeedback blank;
    blank.diagnostic = " ";
    const struct
    {
        const char* label;
        TarsilonDataSizeFilesResult result;
        bool valid;
    } cases[] = {
        {"names below an absolute folder", {true, "/data/", "model.json\0sub/a.glb\0./b.glb\0"s, {}}, true},
        {"a name with a '..' inside it", {true, "/data/", "a..b/..c\0"s, {}}, true},
        {"no names", {true, "/data/", "", {}}, false},
        {"an empty name", {true, "/data/", "a\0\0"s, {}}, false},
        {"a name not ended", {true, "/data/", "a", {}}, false},
        {"an absolute name", {true, "/data/", "/etc/passwd\0"s, {}}, false},
        {"a name that leaves the folder", {true, "/data/", "sub/../../x\0"s, {}}, false},
        {"a name that is '..'", {true, "/data/", "a\0..\0"s, {}}, false},
        {"a relative folder", {true, "data/", "a\0"s, {}}, false},
        {"a folder without its last '/'", {true, "/data", "a\0"s, {}}, false},
        {"success with feedback", {true, "/data/", "a\0"s, reason}, false},
        {"a failure with a code", {false, {}, {}, reason}, true},
        {"a failure without a reason", {false, {}, {}, blank}, false},
        {"a failure that names files", {false, "/data/", "a\0"s, reason}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidSizeFilesResult(c.result), c.valid) << c.label;
}

namespace {

// A minimal in-process plug-in whose probe supports any path longer than four characters.
struct FakeDataPlugin final : ITarsilonDataPlugin
{
    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option*, mervik::SceneBridge::Viewer*) override
    {
        return nullptr;
    }
    TarsilonDataPluginDescriptor descriptor() override { return {"Fake", "1.0", "3DGS"}; }
    TarsilonDataProbeResult probe(const TarsilonDataSource& source) override
    {
        return {source.path.size() > 4, 50, {}};
    }
    TarsilonDataProfile queryProfile(const TarsilonDataSource&) override { return {}; }
    TarsilonDataSizePathsResult resolveDataSizePaths(const TarsilonDataSource& source) override
    {
        return {true, {source.path}, {}};
    }
    TarsilonDataLoadResult load(const TarsilonDataLoadRequest&) override { return {}; }
    bool queryProgress(std::uint64_t, TarsilonDataLoadProgress&) override { return false; }
    TarsilonRuntimeSettingsResult applyRuntimeSettings(std::uint64_t, const TarsilonSettingValueMap&) override
    {
        return {true, {}};
    }
    void unload(std::uint64_t) override {}
};

} // namespace

// The upcast to the scene-bridge base and the dynamic_cast back must give the same address.
TEST(DataPluginContract, TheInterfaceIsReachedFromASceneBridgePlugin)
{
    ITarsilonDataPlugin* created = new FakeDataPlugin;
    mervik::SceneBridge::Plugin* plugin = created;
    auto* data = dynamic_cast<ITarsilonDataPlugin*>(plugin);
    ASSERT_EQ(data, created);
    EXPECT_TRUE(isValidDescriptor(data->descriptor()));
    EXPECT_TRUE(data->probe({"/data/model.ply", false}).supported);
    EXPECT_TRUE(isValidSizePathsResult(data->resolveDataSizePaths({"/data/model.ply", false})));
    // Deleted through the data interface, whose destructor is virtual.
    delete data;
}

// Loads the fixture library by name through the plug-in manager, so every cast here reaches into a
// library built with hidden symbols.
TEST(DataPluginContract, APluginLibraryWithHiddenSymbolsCastsToTheInterface)
{
    auto& manager = mervik::SceneBridge::PluginManager::getInstance();
    mervik::SceneBridge::Plugin* plugin = manager.loadPlugin("ContractFixturePlugin");
    ASSERT_NE(plugin, nullptr);
    auto* data = dynamic_cast<ITarsilonDataPlugin*>(plugin);
    ASSERT_NE(data, nullptr);
    const TarsilonDataPluginDescriptor descriptor = data->descriptor();
    EXPECT_TRUE(isValidDescriptor(descriptor));
    EXPECT_EQ(descriptor.displayName, "Contract fixture");
    const TarsilonDataProbeResult probe = data->probe({"/data/model.ply", false});
    EXPECT_TRUE(probe.supported && isValidProbeResult(probe));
    // 60 because nothing has been read ahead yet.
    EXPECT_EQ(probe.confidence, 60u);
    // Its second face, reached sideways as the host reaches it.
    auto* ahead = dynamic_cast<ITarsilonDataReadAhead*>(data);
    ASSERT_NE(ahead, nullptr);
    ahead->readSourceAhead({"/data/model.ply", false});
    // Both faces belong to one object, so reading ahead raises the same object's probe to 90.
    EXPECT_EQ(data->probe({"/data/model.ply", false}).confidence, 90u);
    auto* files = dynamic_cast<ITarsilonDataSizeFiles*>(data);
    ASSERT_NE(files, nullptr);
    const TarsilonDataSizeFilesResult sizes = files->resolveDataSizeFiles({"/data/model.ply", false});
    EXPECT_TRUE(isValidSizeFilesResult(sizes));
    // Folder and names joined give the 15-character path plus its terminating '\0', 16 in all.
    EXPECT_EQ(sizes.folder + sizes.names, std::string("/data/model.ply", 16));
    // A default request has no scene, so the fixture answers scene-unavailable.
    EXPECT_EQ(data->load(TarsilonDataLoadRequest{}).feedback.code, "scene-unavailable");
    EXPECT_TRUE(data->applyRuntimeSettings(1, {{"tarsilon.plugin.fixture.ok", {}}}).applied);
    // Unloading by name reports success.
    EXPECT_TRUE(manager.unloadPlugin("ContractFixturePlugin"));
}
