// What the resolver makes of canvas values, rendering modes and plug-in settings.
#include "RenderControlResolver.h"
#include "RenderControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rctest;

namespace {

// Infinities serve as bad inputs below; NaN serves as a bad input and also as the "absent" marker
// in the canvas row table.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RenderControlResolution, CanvasOverridesAreClampedAndStayPresent)
{
    // Each row runs a resolver with no data context. The rows show the canvas ranges: field of
    // view clamps into [20, 120] with default 60, and culling scale into [0.1, 3.0] with default
    // 1.2.
    struct Row {
        const char* label;
        double fov;          // NaN: no field-of-view override
        float culling;       // NaN: no culling override
        double expectedFov;
        float expectedCulling;
    };
    // A NaN row value means the override is left unset, so a NaN override itself cannot go through
    // the table and is tested after the loop.
    const float noCulling = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"fov 150", 150.0, noCulling, 120.0, 1.2f},
        {"fov 5", 5.0, noCulling, 20.0, 1.2f},
        {"fov 90 in range", 90.0, noCulling, 90.0, 1.2f},
        {"fov +inf falls back, not to the bound", kInf, noCulling, 60.0, 1.2f},
        {"fov -inf", -kInf, noCulling, 60.0, 1.2f},
        {"culling 10", kNaN, 10.0f, 60.0, 3.0f},
        {"culling 0", kNaN, 0.0f, 60.0, 0.1f},
        {"culling inf", kNaN, std::numeric_limits<float>::infinity(), 60.0, 1.2f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RenderControlUserOverrides overrides;
        if (!std::isnan(row.fov))
            overrides.fieldOfView = RenderControlOptionalDouble(row.fov);
        if (!std::isnan(row.culling))
            overrides.cullingFovScale = RenderControlOptionalFloat(row.culling);
        RenderControlResolver resolver;
        resolver.applyUserOverrides(overrides);
        // Without a data context the rendering mode resolves to None.
        const RenderControlCanvasSettings expected{row.expectedFov, row.expectedCulling, RenderControlDriverModeNone};
        EXPECT_EQ(resolver.effectiveSettings().canvas, expected);
        // A present override stays present but holds the clamped or fallback value: fov 150 is
        // stored as 120, and +inf as 60.
        const RenderControlUserOverrides& kept = resolver.runtimeState().userOverrides;
        EXPECT_EQ(kept.fieldOfView, overrides.fieldOfView.hasValue ? RenderControlOptionalDouble(row.expectedFov)
                                                                    : RenderControlOptionalDouble());
        EXPECT_EQ(kept.cullingFovScale, overrides.cullingFovScale.hasValue
                                            ? RenderControlOptionalFloat(row.expectedCulling)
                                            : RenderControlOptionalFloat());
    }

    // A NaN override is present too, and falls back to the default.
    RenderControlResolver resolver;
    // NaN is neither clamped nor dropped: the override stays set but holds the default 60.
    resolver.applyUserOverrides(fieldOfView(kNaN));
    EXPECT_EQ(resolver.effectiveSettings().canvas.fieldOfView, 60.0);
    EXPECT_EQ(resolver.runtimeState().userOverrides.fieldOfView, RenderControlOptionalDouble(60.0));
}

TEST(RenderControlResolution, RenderingModeOverridesOnlyTakeOneOrTwo)
{
    // Each row sets the context's preferred mode against the user override. Only overrides 1 and 2
    // are kept; every other value is dropped from the stored overrides.
    struct Row {
        const char* label;
        int preferred; // -1: the data states no preference
        int override;  // -1: no override
        int expectedMode;
        bool overrideKept;
    };
    // For example, preferred 2 with override 1 gives 1 and keeps the override. Override 0 is
    // dropped, so preferred 2 wins. A preferred 3 is out of range and falls back to 0.
    const Row rows[] = {
        {"override 0 leaves the preferred mode", 2, 0, 2, false},
        {"override 0 without preference", -1, 0, 0, false},
        {"override 3 is dropped", 1, 3, 1, false},
        {"override -2 is dropped", -1, -2, 0, false},
        {"override 1 beats the preferred 2", 2, 1, 1, true},
        {"preferred 2 beats the default", 2, -1, 2, false},
        {"a preferred 3 becomes 0", 3, -1, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        RenderControlDataContext context;
        if (row.preferred >= 0)
            context.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverMode(row.preferred));
        RenderControlUserOverrides overrides;
        // Only -1 means no override, so -2 still goes through as an override value.
        if (row.override != -1)
            overrides.renderingMode = RenderControlOptionalDriverMode(RenderControlDriverMode(row.override));
        RenderControlResolver resolver;
        resolver.setDataContext(context);
        resolver.applyUserOverrides(overrides);
        EXPECT_EQ(resolver.effectiveSettings().canvas.renderingMode, row.expectedMode);
        EXPECT_EQ(resolver.runtimeState().userOverrides.renderingMode.hasValue, row.overrideKept);
    }

    RenderControlEffectiveSettings settings;
    settings.canvas.renderingMode = RenderControlDriverMode(3);
    // resolveSettings applies the same range check to settings that are already built, turning
    // mode 3 into None.
    EXPECT_EQ(resolveSettings(settings, {}).canvas.renderingMode, RenderControlDriverModeNone);
}

TEST(RenderControlResolution, NormalizesOneValueAgainstItsDescriptor)
{
    const auto quality = descriptor("q", doubleValue(1000), doubleValue(0), doubleValue(5000));
    const auto budget = descriptor("b", uintValue(1000), uintValue(1), uintValue(100000000));
    const auto level = descriptor("l", intValue(0), intValue(-10), intValue(10));
    // With no lower bound, the smallest int64 passes through unchanged.
    const auto upperOnly = descriptor("u", intValue(0), {}, intValue(10));
    // NaN as the lower bound and infinity as the upper bound act as no bounds, so -1e300 passes
    // through unchanged.
    const auto nanBounds = descriptor("n", doubleValue(1), doubleValue(kNaN), doubleValue(kInf));
    const auto mode = withOptions(descriptor("m", stringValue("fast")), {stringValue("fast"), stringValue("fine")});
    // Kind 7 is forced onto both the descriptor and the value so that they agree; the row expects
    // the value rejected and the descriptor's default returned.
    auto unknownKind = descriptor("x", intValue(4));
    unknownKind.valueKind = TarsilonSettingValueKind(7);
    auto unknownValue = intValue(4);
    unknownValue.kind = TarsilonSettingValueKind(7);

    struct Row {
        const char* label;
        TarsilonPluginSettingDescriptor descriptor;
        TarsilonSettingValue value;
        TarsilonSettingValue expected;
        bool accepted;
    };
    // A row is accepted when the value is used as given or after clamping, and not accepted when
    // the descriptor's default replaces it.
    const Row rows[] = {
        {"Double 6000 clamps to 5000", quality, doubleValue(6000), doubleValue(5000), true},
        {"Double -1 clamps to 0", quality, doubleValue(-1), doubleValue(0), true},
        {"Double NaN gives the default", quality, doubleValue(kNaN), doubleValue(1000), false},
        {"Double inf gives the default", quality, doubleValue(kInf), doubleValue(1000), false},
        {"Double with NaN and inf bounds is unbounded", nanBounds, doubleValue(-1e300), doubleValue(-1e300), true},
        {"UInt64 0 clamps to 1", budget, uintValue(0), uintValue(1), true},
        {"UInt64 above the maximum", budget, uintValue(~0ull), uintValue(100000000), true},
        {"Int64 below the minimum", level, intValue(-50), intValue(-10), true},
        {"Int64 above the maximum", level, intValue(50), intValue(10), true},
        {"Int64 with only a maximum", upperOnly, intValue(std::numeric_limits<std::int64_t>::min()),
         intValue(std::numeric_limits<std::int64_t>::min()), true},
        {"kind differs from the descriptor", quality, intValue(3), doubleValue(1000), false},
        {"one of the options", mode, stringValue("fine"), stringValue("fine"), true},
        {"not one of the options", mode, stringValue("slow"), stringValue("fast"), false},
        {"Bool", descriptor("t", boolValue(true)), boolValue(false), boolValue(false), true},
        {"unknown kind", unknownKind, unknownValue, unknownKind.defaultValue, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Starting accepted at the opposite of the expected outcome proves that
        // normalizeSettingValue writes the flag in every row.
        bool accepted = !row.accepted;
        const TarsilonSettingValue result = normalizeSettingValue(row.descriptor, row.value, accepted);
        EXPECT_EQ(accepted, row.accepted);
        if (row.expected.kind == unknownValue.kind)
            EXPECT_EQ(int(result.kind), 7); // never equal to itself
        else
            EXPECT_EQ(result, row.expected);
    }
}

TEST(RenderControlResolution, InvertedBoundsRejectEveryValueAndTheDefault)
{
    // Each descriptor has a minimum of 10 above a maximum of 1, so no value, not even the default
    // 5, lies in range.
    const TarsilonPluginSettingDescriptor inverted[] = {
        descriptor("i", intValue(5), intValue(10), intValue(1)),
        descriptor("u", uintValue(5), uintValue(10), uintValue(1)),
        descriptor("d", doubleValue(5), doubleValue(10), doubleValue(1)),
    };
    for (const TarsilonPluginSettingDescriptor& d : inverted) {
        SCOPED_TRACE(d.key);
        bool accepted = true;
        // Even the descriptor's own default is rejected.
        normalizeSettingValue(d, d.defaultValue, accepted);
        EXPECT_FALSE(accepted);

        RenderControlResolver resolver;
        resolver.setDataContext(contextWith({d}));
        RenderControlUserOverrides overrides;
        overrides.pluginSettings[d.key] = d.defaultValue;
        resolver.applyUserOverrides(overrides);
        // An override for such a key is dropped, and the key is missing from both the effective
        // and the baseline settings instead of falling back to its default.
        EXPECT_TRUE(resolver.runtimeState().userOverrides.pluginSettings.empty());
        EXPECT_EQ(resolver.effectiveSettings().pluginSettings.count(d.key), 0u);
        EXPECT_EQ(resolver.runtimeState().baselineSettings.pluginSettings.count(d.key), 0u);
    }
}

// The descriptors of one plug-in: bounded values, a locked setting, options, and broken ones.
RenderControlDataContext pluginContext()
{
    auto locked = descriptor("locked", boolValue(true));
    // A descriptor that is not user adjustable keeps its default and ignores overrides.
    locked.userAdjustable = false;
    // offList has a default, z, that is not among its options, and one descriptor has an empty
    // key; neither of them appears in the baseline.
    return contextWith({
        descriptor("quality", doubleValue(1000), doubleValue(0), doubleValue(5000)),
        descriptor("budget", uintValue(1000000), uintValue(1), uintValue(100000000)),
        locked,
        withOptions(descriptor("mode", stringValue("fast")), {stringValue("fast"), stringValue("fine")}),
        withOptions(descriptor("offList", stringValue("z")), {stringValue("a")}),
        descriptor("", intValue(1)),
    });
}

TEST(RenderControlResolution, PluginOverridesAreCheckedAgainstTheDescriptors)
{
    RenderControlResolver resolver;
    resolver.setDataContext(pluginContext());
    const TarsilonSettingValueMap baseline = {{"quality", doubleValue(1000)},
                                              {"budget", uintValue(1000000)},
                                              {"locked", boolValue(true)},
                                              {"mode", stringValue("fast")}};
    // Four entries: offList and the empty-key descriptor are left out.
    EXPECT_EQ(resolver.runtimeState().baselineSettings.pluginSettings, baseline) << "a default off the options is left out";
    EXPECT_EQ(resolver.effectiveSettings().pluginSettings, baseline);

    RenderControlUserOverrides overrides;
    // quality 6000 clamps to 5000 and budget 0 clamps to 1, and both are kept. locked is not
    // adjustable, slow is not an option and unknown has no descriptor, so those three are dropped.
    // offList "a" is an option and is kept.
    overrides.pluginSettings = {{"quality", doubleValue(6000)}, {"budget", uintValue(0)},
                                {"locked", boolValue(false)},   {"mode", stringValue("slow")},
                                {"unknown", intValue(1)},       {"offList", stringValue("a")}};
    resolver.applyUserOverrides(overrides);
    const TarsilonSettingValueMap kept = {
        {"quality", doubleValue(5000)}, {"budget", uintValue(1)}, {"offList", stringValue("a")}};
    EXPECT_EQ(resolver.runtimeState().userOverrides.pluginSettings, kept);
    const TarsilonSettingValueMap effective = {{"quality", doubleValue(5000)},
                                               {"budget", uintValue(1)},
                                               {"locked", boolValue(true)},
                                               {"mode", stringValue("fast")},
                                               {"offList", stringValue("a")}};
    // Effective settings start from the baseline and lay the kept overrides on top, so offList
    // appears even though the baseline lacks it.
    EXPECT_EQ(resolver.effectiveSettings().pluginSettings, effective);

    RenderControlUserOverrides nan;
    nan.pluginSettings = {{"quality", doubleValue(kNaN)}};
    // A NaN quality is rejected rather than clamped, so the override is dropped and the effective
    // settings equal the baseline again.
    resolver.applyUserOverrides(nan);
    EXPECT_TRUE(resolver.runtimeState().userOverrides.pluginSettings.empty());
    EXPECT_EQ(resolver.effectiveSettings().pluginSettings, baseline);
}

TEST(RenderControlResolution, AnEmptyDataContextDropsEveryPluginOverride)
{
    // Without a data context there is no descriptor, so every plug-in override is dropped while
    // the canvas override survives.
    RenderControlResolver resolver;
    RenderControlUserOverrides overrides = fieldOfView(45.0);
    overrides.pluginSettings = {{"quality", doubleValue(10)}, {"mode", stringValue("fine")}};
    resolver.applyUserOverrides(overrides);
    EXPECT_TRUE(resolver.runtimeState().userOverrides.pluginSettings.empty());
    EXPECT_TRUE(resolver.effectiveSettings().pluginSettings.empty());
    EXPECT_EQ(resolver.effectiveSettings().canvas.fieldOfView, 45.0);
}

TEST(RenderControlResolution, EvaluatesAnotherContextWithoutChangingAnything)
{
    RenderControlResolver resolver;
    RenderControlUserOverrides overrides = fieldOfView(45.0);
    overrides.pluginSettings = {{"quality", doubleValue(7000)}};
    resolver.applyUserOverrides(overrides); // no descriptors yet: the plug-in part is dropped
    // After this call only the canvas override is stored.
    resolver.applyUserOverrides(fieldOfView(45.0));
    const RenderControlRuntimeState before = resolver.runtimeState();

    RenderControlDataContext context = pluginContext();
    context.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverModeSecond);
    // evaluateSettings resolves the stored overrides against a context that is not installed: the
    // canvas takes 45 and that context's preferred mode, and quality takes its default 1000
    // because no plug-in override is stored.
    const RenderControlEffectiveSettings evaluated = resolver.evaluateSettings(context);
    EXPECT_EQ(evaluated.canvas, (RenderControlCanvasSettings{45.0, 1.2f, RenderControlDriverModeSecond}));
    EXPECT_EQ(evaluated.pluginSettings.at("quality"), doubleValue(1000));
    // The whole runtime state is compared to show that evaluation changes nothing.
    EXPECT_EQ(resolver.runtimeState(), before);
}

} // namespace
