// The adapter's profile checks, one table per function.
#include "DataProfileChecks.h"
#include "MessageCapture.h"
#include "SourceRouterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sourcerouter::test {
namespace {

using namespace DataProfileChecks;
using Descriptor = TarsilonPluginSettingDescriptor;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

template <class F>
Descriptor with(Descriptor d, F edit)
{
    edit(d);
    return d;
}

// Each row hands one descriptor list to the validator, which must accept or refuse the list as a
// whole.
TEST(DataProfileChecks, ValidateSettingDescriptors)
{
    // These two descriptors are sound bases. The rows copy them and change one field each, so each
    // refused row has exactly one cause.
    const Descriptor mode = stringDescriptor("p.mode", {"a", "b"});
    const Descriptor budget = intDescriptor("p.budget", 0, 10, 1);
    struct Row
    {
        const char* label;
        Descriptors descriptors;
        bool valid;
    };
    // A single bad entry refuses the whole list, including a key under "tarsilon.host.", an empty
    // key, or a step of 0. "a key twice" gives the repeated budget key a different default, so
    // duplicates are found by key and not by equal descriptors. applyScope and applyTiming of 3
    // are refused, and so is an applyScope of -1.
    const Row rows[] = {
        {"empty list", {}, true},
        {"two valid descriptors", {mode, budget}, true},
        {"a host key rejects the whole list", {mode, stringDescriptor("tarsilon.host.fov")}, false},
        {"a key twice", {mode, budget, with(budget, [](Descriptor& d) { d.defaultValue = intValue(3); })}, false},
        {"an empty key", {with(mode, [](Descriptor& d) { d.key.clear(); })}, false},
        {"applyScope 3", {with(mode, [](Descriptor& d) { d.applyScope = 3; })}, false},
        {"applyTiming 3", {with(mode, [](Descriptor& d) { d.applyTiming = 3; })}, false},
        {"applyScope -1", {with(mode, [](Descriptor& d) { d.applyScope = -1; })}, false},
        {"one unsound descriptor", {mode, intDescriptor("p.step", 0, 10, 0)}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The output list starts out holding budget so the test can see what the call does to it.
        // On success it must equal exactly the input, replaced rather than appended to. On failure
        // it must be empty, so a refused list never leaves stale or partial descriptors behind.
        // The empty input is accepted and also leaves it empty.
        Descriptors accepted{budget};
        EXPECT_EQ(validateSettingDescriptors(row.descriptors, accepted), row.valid);
        EXPECT_EQ(accepted, row.valid ? row.descriptors : Descriptors{});
    }
}

TEST(DataProfileChecks, IsDescriptorSound)
{
    struct Row
    {
        const char* label;
        Descriptor descriptor;
        bool sound;
    };
    // Min may equal max, as 5..5 shows, but min above max is refused, and so is a step of 0 of any
    // numeric kind. Range fields must have the descriptor's own kind, and a Double range must be
    // finite. Options must have distinct values that lie within the range. A String without
    // options takes any default, and a String with options takes only one of them.
    const Row rows[] = {
        {"Int64 in order", intDescriptor("k", -5, 5, 1), true},
        {"Int64 step 0", intDescriptor("k", 0, 5, 0), false},
        {"Int64 min above max", intDescriptor("k", 6, 5, 1), false},
        {"UInt64 5..5 step 1", uintDescriptor("k", 5, 5, 1), true},
        {"UInt64 min above max", uintDescriptor("k", 6, 5, 1), false},
        {"UInt64 step 0", uintDescriptor("k", 0, 5, 0), false},
        {"Double in order", doubleDescriptor("k", 0.0, 1.0, 0.1), true},
        {"Double NaN bound", doubleDescriptor("k", 0.0, kNaN, 0.1), false},
        {"Double infinite step", doubleDescriptor("k", 0.0, 1.0, kInf), false},
        {"Double step 0", doubleDescriptor("k", 0.0, 1.0, 0.0), false},
        {"Int64 range of another kind",
         with(intDescriptor("k", 0, 5, 1), [](Descriptor& d) { d.step = uintValue(1); }), false},
        {"String default outside its options",
         with(stringDescriptor("k", {"a", "b"}), [](Descriptor& d) { d.defaultValue = stringValue("c"); }), false},
        {"String without options", with(stringDescriptor("k"), [](Descriptor& d) { d.defaultValue = stringValue("c"); }),
         true},
        {"two options of one value",
         with(intDescriptor("k", 0, 5, 1),
              [](Descriptor& d) { d.options = {{{"x", {}}, intValue(0)}, {{"y", {}}, intValue(0)}}; }),
         false},
        {"an option out of range",
         with(intDescriptor("k", 0, 5, 1),
              [](Descriptor& d) { d.options = {{{"x", {}}, intValue(0)}, {{"y", {}}, intValue(9)}}; }),
         false},
        {"default of another kind", with(stringDescriptor("k"), [](Descriptor& d) { d.defaultValue = boolValue(true); }),
         false},
        {"default out of range", with(intDescriptor("k", 0, 5, 1), [](Descriptor& d) { d.defaultValue = intValue(6); }),
         false},
        {"unknown kind",
         with(stringDescriptor("k"),
              [](Descriptor& d) {
                  // The out-of-enum kind is set on both the descriptor and its default. The
                  // refusal therefore comes from the unknown kind itself and not from a mismatch
                  // between the two.
                  d.valueKind = TarsilonSettingValueKind(7);
                  d.defaultValue.kind = TarsilonSettingValueKind(7);
              }),
         false},
        {"Bool ignores its range fields",
         with(stringDescriptor("k"),
              [](Descriptor& d) {
                  // Kind and default are switched to Bool together, and a NaN minimum is added. A
                  // Double descriptor would be refused for that NaN, so the row shows that Bool
                  // skips range checks entirely.
                  d.valueKind = TarsilonSettingValueKind::Bool;
                  d.defaultValue = boolValue(false);
                  d.minimum = doubleValue(kNaN);
              }),
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(isDescriptorSound(row.descriptor), row.sound);
    }
}

TEST(DataProfileChecks, IsValueAcceptable)
{
    struct Row
    {
        const char* label;
        Descriptor descriptor;
        TarsilonSettingValue value;
        bool acceptable;
    };
    // Bounds are inclusive: -5 passes at an Int64 minimum of -5, and 3 passes at a UInt64 maximum
    // of 3. An infinite value is refused even when the maximum is infinite, and a value of another
    // kind is refused. A String value is accepted even when it is not one of the descriptor's
    // options, unlike a String default in the soundness table.
    const Row rows[] = {
        {"Int64 at the minimum", intDescriptor("k", -5, 5, 1), intValue(-5), true},
        {"Int64 below", intDescriptor("k", -5, 5, 1), intValue(-6), false},
        {"Int64 above", intDescriptor("k", -5, 5, 1), intValue(6), false},
        {"UInt64 at the maximum", uintDescriptor("k", 1, 3, 1), uintValue(3), true},
        {"UInt64 above", uintDescriptor("k", 1, 3, 1), uintValue(4), false},
        {"Double inside", doubleDescriptor("k", 0, 1, 0.1), doubleValue(0.5), true},
        {"Double NaN", doubleDescriptor("k", 0, 1, 0.1), doubleValue(kNaN), false},
        {"Double infinite", doubleDescriptor("k", 0, kInf, 0.1), doubleValue(kInf), false},
        {"another kind", doubleDescriptor("k", 0, 1, 0.1), intValue(0), false},
        {"any String", stringDescriptor("k", {"a"}), stringValue("zzz"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(isValueAcceptable(row.descriptor, row.value), row.acceptable);
    }
}

// The shared descriptor list for the capability, normalization and context tests. The rows below
// refuse a current value of "full" as off the default, which implies that p.mode defaults to
// "fast".
Descriptors modeDescriptors()
{
    return {stringDescriptor("p.mode", {"fast", "full"}), intDescriptor("p.budget", 0, 10, 1)};
}

// Builds a supported capability. Each mode's label text and value are the same mode string, so a
// mode matches a p.mode option exactly when its string is one of the option values.
TarsilonRenderModeCapability capability(const std::string& key, const std::string& current,
                                        const std::vector<std::string>& modes)
{
    TarsilonRenderModeCapability c;
    c.supported = true;
    c.settingKey = key;
    c.currentValue = stringValue(current);
    for (const std::string& mode : modes)
        c.modes.push_back({{mode, {}}, stringValue(mode)});
    return c;
}

TEST(DataProfileChecks, IsRenderModeCapabilityValid)
{
    // Returns a fresh copy of the fixture list with only the p.mode selector at index 0 edited.
    // The budget descriptor stays as it is.
    const auto edited = [](auto edit) {
        Descriptors d = modeDescriptors();
        edit(d[0]);
        return d;
    };
    // Apart from its key, this capability is default-constructed, which leaves it unsupported. Its
    // row shows that an unsupported capability must not name a key.
    TarsilonRenderModeCapability unsupportedWithKey;
    unsupportedWithKey.settingKey = "p.mode";
    struct Row
    {
        const char* label;
        TarsilonRenderModeCapability capability;
        Descriptors descriptors;
        bool valid;
    };
    // A supported capability is valid only under these conditions. Its key must name a declared
    // String descriptor that has options and that the user may adjust. That descriptor's
    // applyTiming must not be 1. The capability needs at least one mode, every mode must be one of
    // the descriptor's options, and the current value must equal the descriptor's default.
    const Row rows[] = {
        {"unsupported and empty", {}, modeDescriptors(), true},
        {"unsupported with a key", unsupportedWithKey, modeDescriptors(), false},
        {"supported", capability("p.mode", "fast", {"fast", "full"}), modeDescriptors(), true},
        {"current value is not the default", capability("p.mode", "full", {"fast", "full"}), modeDescriptors(), false},
        {"no modes", capability("p.mode", "fast", {}), modeDescriptors(), false},
        {"a mode that is no option", capability("p.mode", "fast", {"fast", "other"}), modeDescriptors(), false},
        {"unknown key", capability("p.none", "fast", {"fast"}), modeDescriptors(), false},
        {"an Int64 selector", capability("p.budget", "0", {"0"}), modeDescriptors(), false},
        {"a selector with applyTiming 1", capability("p.mode", "fast", {"fast"}),
         edited([](Descriptor& d) { d.applyTiming = 1; }), false},
        {"a selector the user may not adjust", capability("p.mode", "fast", {"fast"}),
         edited([](Descriptor& d) { d.userAdjustable = false; }), false},
        {"a selector without options", capability("p.mode", "fast", {"fast"}),
         edited([](Descriptor& d) { d.options.clear(); }), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(isRenderModeCapabilityValid(row.capability, row.descriptors), row.valid);
    }
}

TEST(DataProfileChecks, NormalizeDataProfile)
{
    TarsilonRenderModeCapability unsupportedWithKey;
    unsupportedWithKey.settingKey = "p.mode";
    struct Row
    {
        const char* label;
        TarsilonRenderModeCapability capability;
        bool kept;
        int warnings;
    };
    // A refused capability is replaced by a default-constructed one. Only a supported capability
    // that fails the checks logs a warning; an unsupported one that merely names a key is dropped
    // without a message.
    const Row rows[] = {
        {"a valid capability stays", capability("p.mode", "fast", {"fast"}), true, 0},
        {"a supported capability off its default is dropped with a warning",
         capability("p.mode", "full", {"fast", "full"}), false, 1},
        {"an unsupported capability naming a key is dropped silently", unsupportedWithKey, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TarsilonDataProfile profile;
        profile.settingsTitle.text = "Splats";
        profile.renderModeCapability = row.capability;
        // The capture is made per row, so the warning count reflects only this row's
        // normalization.
        MessageCapture capture;
        const TarsilonDataProfile normalized = normalizeDataProfile(profile, modeDescriptors());
        EXPECT_EQ(normalized.renderModeCapability, row.kept ? row.capability : TarsilonRenderModeCapability{});
        // Normalization must leave the rest of the profile untouched; the title stands in for
        // those other fields.
        EXPECT_EQ(normalized.settingsTitle, profile.settingsTitle);
        EXPECT_EQ(capture.count(QtWarningMsg,
                                "[DataAdapter] plugin returned invalid render mode capability; it will be ignored"),
                  row.warnings);
    }
}

TEST(DataProfileChecks, BuildDataContextAndPanelDescriptors)
{
    struct Row
    {
        const char* label;
        bool hasDriverMode;
        std::int32_t driverMode;
        TarsilonRenderModeCapability capability;
        std::vector<std::string> panelKeys;
    };
    TarsilonRenderModeCapability supportedWithoutKey;
    supportedWithoutKey.supported = true;
    // In the first row the driver mode 2 sits behind a false flag and must not surface. Mode 0
    // with the flag set is still a preference. A supported selector with a key removes that key
    // from the panel list. A supported selector without a key removes nothing.
    const Row rows[] = {
        {"no preference, no selector", false, 2, {}, {"p.mode", "p.budget"}},
        {"mode 1 and the selector hidden from the panel", true, 1, capability("p.mode", "fast", {"fast"}), {"p.budget"}},
        {"mode 0 is a value too; a selector without key hides nothing", true, 0, supportedWithoutKey,
         {"p.mode", "p.budget"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TarsilonDataProfile profile;
        profile.hasPreferredDriverMode = row.hasDriverMode;
        profile.preferredDriverMode = row.driverMode;
        profile.renderModeCapability = row.capability;
        profile.settingsTitle.text = "Splats";
        profile.infoEntries = {{"count", "summary", {}, {"Points", {}}, {"15", {}}}};
        const RenderControlDataContext context = buildDataContext(profile, modeDescriptors());
        EXPECT_EQ(context.preferredDriverMode.hasValue, row.hasDriverMode);
        if (row.hasDriverMode) {
            // The value is compared only when the flag is set. Without the flag, the row's mode
            // must not matter.
            EXPECT_EQ(int(context.preferredDriverMode.value), row.driverMode);
        }
        EXPECT_EQ(context.renderModeCapability, row.capability);
        EXPECT_EQ(context.settingsTitle, profile.settingsTitle);
        EXPECT_EQ(context.infoEntries, profile.infoEntries);
        // The full descriptor list keeps the selector; only the panel list is filtered.
        EXPECT_EQ(context.settingDescriptors, modeDescriptors());
        std::vector<std::string> keys;
        for (const Descriptor& d : context.panelSettingDescriptors)
            keys.push_back(d.key);
        EXPECT_EQ(keys, row.panelKeys);
        // The context's panel list must equal what the standalone filter returns for the same
        // capability, so the two paths cannot drift apart.
        EXPECT_EQ(context.panelSettingDescriptors, filterPanelSettingDescriptors(modeDescriptors(), row.capability));
    }
}

TEST(DataProfileChecks, FilterRuntimeSettings)
{
    struct Row
    {
        const char* label;
        Descriptor descriptor;
        TarsilonSettingValue value;
        bool kept;
    };
    // A value is kept when its key is declared and the value has the descriptor's kind. The
    // descriptor must also not have applyScope 0 or applyTiming 1. Range is not checked, so 7.0
    // survives a 0..1 Double.
    const Row rows[] = {
        {"a runtime setting of its kind", doubleDescriptor("k", 0, 1, 0.1), doubleValue(0.5), true},
        {"out of range is not checked", doubleDescriptor("k", 0, 1, 0.1), doubleValue(7.0), true},
        {"a Double sent as Int64", doubleDescriptor("k", 0, 1, 0.1), intValue(0), false},
        {"applyScope 0", with(doubleDescriptor("k", 0, 1, 0.1), [](Descriptor& d) { d.applyScope = 0; }),
         doubleValue(0.5), false},
        {"applyTiming 1", with(doubleDescriptor("k", 0, 1, 0.1), [](Descriptor& d) { d.applyTiming = 1; }),
         doubleValue(0.5), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // No descriptor ever declares "undeclared", so that entry must be dropped in every row.
        // The expected map therefore holds at most the "k" entry.
        const TarsilonSettingValueMap settings{{"k", row.value}, {"undeclared", row.value}};
        const TarsilonSettingValueMap kept = filterRuntimeSettings(settings, {row.descriptor});
        EXPECT_TRUE(settingValueMapsEqual(kept, row.kept ? TarsilonSettingValueMap{{"k", row.value}}
                                                         : TarsilonSettingValueMap{}));
    }
}

} // namespace
} // namespace sourcerouter::test
