// The records of a data load, its presentation in the canvas and its render settings, as they travel
// between modules.
#include "TarsilonCanvasOpenRecords.h"
#include "TarsilonDataLoadRecords.h"
#include "TarsilonDataPluginTypes.h"
#include "TarsilonRenderControlRecords.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

namespace {

// Wraps the record under its registered name and takes it out again.
template <typename T>
T roundTrip(const T& value, const char* name)
{
    // Registering inside the helper keeps each call independent of test order; registering a name
    // that is already known returns the same id.
    const int id = qRegisterMetaType<T>(name);
    // Builds the variant from the type id and a pointer, so the value is copied through the
    // registered meta type rather than through a template overload.
    const QVariant variant(id, &value);
    EXPECT_EQ(variant.userType(), id) << name;
    // Checks the name too, which shows that the record travels under the string the tests expect.
    EXPECT_STREQ(variant.typeName(), name);
    // Equality of the extracted value is left to the caller, so each record type's operator== is
    // exercised as well.
    return variant.value<T>();
}

} // namespace

TEST(DataBounds, EmptyBoxIsTheDefaultAndValidityNeedsFiniteOrderedValues)
{
    const TarsilonDataBounds empty;
    // The default box is inverted, with min at DBL_MAX and max at -DBL_MAX, which isValid rejects.
    EXPECT_EQ(empty.minX, DBL_MAX);
    EXPECT_EQ(empty.maxZ, -DBL_MAX);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* label;
        TarsilonDataBounds box;
        bool valid;
    } cases[] = {
        {"empty box", empty, false},
        {"point", {1, 2, 3, 1, 2, 3}, true},
        {"box", {-1, -2, -3, 1, 2, 3}, true},
        {"max below min on z", {0, 0, 1, 1, 1, 0}, false},
        {"NaN", {0, 0, 0, nan, 1, 1}, false},
        {"infinite", {-std::numeric_limits<double>::infinity(), 0, 0, 1, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.box.isValid(), c.valid) << c.label;
    // A box holding NaN is unequal even to an identical box, since the doubles are compared
    // directly.
    EXPECT_NE((TarsilonDataBounds{0, 0, 0, nan, 1, 1}), (TarsilonDataBounds{0, 0, 0, nan, 1, 1}));
}

TEST(CanvasOpenRecords, TravelInVariantsUnderTheirNames)
{
    ViewerCanvasOpenPresentationRequest request;
    // A fresh request has no spawn point and an invalid, inverted bounds box.
    EXPECT_FALSE(request.hasSpawnPoint);
    EXPECT_FALSE(request.bounds.isValid());
    // The surrounding spaces must survive the round trip; transport does not trim ids.
    request.requestId = " open-1 ";
    request.sceneNodeId = 42;
    request.bounds = {-1, -1, -1, 1, 1, 1};
    request.hasSpawnPoint = true;
    // The spawn point's eye, forward and up are three-element arrays indexed 0 to 2; one component
    // each is enough to make them differ from the defaults.
    request.spawnPoint.eye[2] = 5;
    request.spawnPoint.forward[2] = -1;
    request.spawnPoint.up[1] = 1;
    EXPECT_EQ(roundTrip(request, "ViewerCanvasOpenPresentationRequest"), request);

    const ViewerCanvasOpenPresentationResult presented{"open-1", 42};
    EXPECT_EQ(roundTrip(presented, "ViewerCanvasOpenPresentationResult"), presented);

    const ViewerCanvasStableFrameCaptureRequest capture{"open-1", 42};
    EXPECT_EQ(roundTrip(capture, "ViewerCanvasStableFrameCaptureRequest"), capture);

    ViewerCanvasStableFrameCaptureResult captured;
    // A default capture result reports failure and carries a null image.
    EXPECT_EQ(captured.status, ViewerCanvasStableFrameCaptureStatus::Failed);
    EXPECT_TRUE(captured.frame.isNull());
    captured.requestId = "open-1";
    captured.status = ViewerCanvasStableFrameCaptureStatus::Succeeded;
    // A small filled image shows that the frame survives the round trip with its pixels intact,
    // since QImage equality compares content.
    captured.frame = QImage(4, 3, QImage::Format_RGB32);
    captured.frame.fill(Qt::gray);
    EXPECT_EQ(roundTrip(captured, "ViewerCanvasStableFrameCaptureResult"), captured);
    // The status enum is also registered and round-tripped on its own, apart from the result that
    // holds it.
    EXPECT_EQ(roundTrip(ViewerCanvasStableFrameCaptureStatus::Succeeded, "ViewerCanvasStableFrameCaptureStatus"),
              ViewerCanvasStableFrameCaptureStatus::Succeeded);
}

namespace {

// Gives each localized text one Chinese translation, enough for equality to cover the translations
// map.
TarsilonLocalizedText textOf(const char* text, const char* chinese)
{
    TarsilonLocalizedText t;
    t.text = text;
    t.translations = {{"zh_CN", chinese}};
    return t;
}

// Every field is set, so comparing against this record covers the whole reason, details included.
DataOpenFailureReason fullReason()
{
    DataOpenFailureReason reason;
    reason.reason = 12;
    reason.path = "/data/m.ply";
    reason.displayName = "m.ply";
    reason.hasCustomText = true;
    reason.detailCode = "truncated-header";
    reason.details = {{"default", "header is truncated"}, {"zh_CN", "文件头不完整"}};
    reason.customText = "header is truncated";
    return reason;
}

TarsilonPluginSettingDescriptor modeDescriptor()
{
    TarsilonPluginSettingDescriptor d;
    d.key = "tarsilon.plugin.test.mode";
    d.label = textOf("Mode", "模式");
    d.defaultValue.stringValue = "color";
    // The single option's value is the default value itself.
    d.options = {{textOf("Colour", "颜色"), d.defaultValue}};
    return d;
}

} // namespace

TEST(DataLoadRecords, DefaultsAndMessageCopies)
{
    const DataLoadTransactionResult result;
    // A default transaction result reports Failed at stage 0 with 0 percent and no user message.
    EXPECT_EQ(result.state, DataLoadTransactionState::Failed);
    EXPECT_EQ(result.loadStage, 0);
    EXPECT_EQ(result.progressPercent, 0);
    EXPECT_TRUE(result.userMessage.isEmpty());

    const DataLoadResult loaded;
    // A loaded result starts with the same inverted box as a default TarsilonDataBounds.
    EXPECT_EQ(loaded.bounds, TarsilonDataBounds());
    EXPECT_EQ(loaded.bounds.minY, DBL_MAX);
    EXPECT_EQ(loaded.bounds.maxY, -DBL_MAX);
    EXPECT_EQ(loaded.sceneNodeId, 0u);
    EXPECT_FALSE(loaded.hasSpawnPoint);
    EXPECT_EQ(loaded.spawnPoint, TarsilonDataSpawnPoint());
    EXPECT_EQ(loaded.spawnPoint.up[2], 0.0);
    // Progress is cancellable unless a sender says otherwise.
    EXPECT_TRUE(DataLoadProgress().cancellable);
    // A default message is a load failure and carries no reason.
    EXPECT_EQ(TarsilonUserMessage().kind, TarsilonUserMessage::kLoadFailure);
    EXPECT_FALSE(TarsilonUserMessage().reason.has_value());

    TarsilonUserMessage withoutReason;
    withoutReason.text = "Preview could not be prepared";
    const TarsilonUserMessage copyWithout = withoutReason;
    // Copying a message whose optional reason is empty keeps it empty.
    EXPECT_FALSE(copyWithout.reason.has_value());

    TarsilonUserMessage withReason;
    withReason.text = "Data loading failed, %1: %2";
    withReason.arguments = QStringList{"m.ply"};
    withReason.reason = fullReason();
    withReason.kind = TarsilonUserMessage::kStartRejection;
    const TarsilonUserMessage copyWith = withReason;
    ASSERT_TRUE(copyWith.reason.has_value());
    EXPECT_EQ(*copyWith.reason, fullReason());
    // The copied reason keeps its details map, looked up here by language key.
    EXPECT_EQ(copyWith.reason->details.at("zh_CN"), "文件头不完整");
    EXPECT_EQ(copyWith, withReason);
    // Built from a temporary copy; the source stays intact and equal to the result.
    TarsilonUserMessage moved = TarsilonUserMessage(withReason);
    EXPECT_EQ(moved, withReason);
}

TEST(DataLoadRecords, TravelInVariantsUnderTheirNames)
{
    TarsilonDataLoadRecords::registerMetaTypes();
    // Aggregate order is request id, then path.
    const DataLoadTransactionRequest request{"resource-open-1", "/data/m.ply"};
    EXPECT_EQ(roundTrip(request, "DataLoadTransactionRequest"), request);
    EXPECT_EQ(roundTrip(DataLoadTransactionState::Canceled, "DataLoadTransactionState"), DataLoadTransactionState::Canceled);

    TarsilonUserMessage warning;
    warning.text = "Preview of %1 could not be prepared";
    warning.arguments = QStringList{"m.ply"};
    DataLoadResult loaded;
    loaded.requestId = "resource-open-1";
    loaded.formatId = "3DGS";
    loaded.dataFormatName = "PLY";
    loaded.path = "/data/m.ply";
    loaded.sceneNodeId = 17;
    loaded.bounds = {-1, -2, -3, 1, 2, 3};
    loaded.coordinateSystem = "EPSG:4978";
    // A notice carries an id, a severity, a localized title and a localized body.
    loaded.notices = {{"tarsilon.plugin.test.notice", TarsilonFeedbackSeverity::Warning, textOf("Reduced", "降低"),
                       textOf("Fewer harmonics", "球谐较少")}};
    loaded.warnings = {warning};
    loaded.hasSpawnPoint = true;
    loaded.spawnPoint.eye[0] = 4;
    loaded.spawnPoint.forward[0] = -1;
    loaded.spawnPoint.up[2] = 1;
    EXPECT_EQ(roundTrip(loaded, "DataLoadResult"), loaded);

    DataLoadTransactionResult answer;
    answer.requestId = "resource-open-1";
    answer.state = DataLoadTransactionState::Succeeded;
    answer.loadStage = 5;
    answer.progressPercent = 100;
    answer.progressText = "Data loading completed.";
    answer.result = loaded;
    EXPECT_EQ(roundTrip(answer, "DataLoadTransactionResult"), answer);

    // The last field is cancellable, set to false here so the round trip shows it is kept.
    const DataLoadProgress progress{"resource-open-1", 40, "Loading data...", false};
    EXPECT_EQ(roundTrip(progress, "DataLoadProgress"), progress);

    DataLoadFailure failure;
    failure.requestId = "resource-open-1";
    failure.message.text = "Data loading failed, %1: %2";
    failure.message.arguments = QStringList{"m.ply"};
    failure.message.reason = fullReason();
    EXPECT_EQ(roundTrip(failure, "DataLoadFailure"), failure);
    // The message also round-trips under its own name, apart from the failure that holds it.
    EXPECT_EQ(roundTrip(failure.message, "TarsilonUserMessage"), failure.message);

    // A NaN in the bounds never compares equal, not even to the record itself.
    DataLoadResult withNaN;
    withNaN.bounds.minX = std::numeric_limits<double>::quiet_NaN();
    // A record holding NaN is not equal even to itself, which is why every other round trip here
    // uses finite values.
    EXPECT_NE(withNaN, withNaN);
}

TEST(RenderControlRecords, DefaultsAndEquality)
{
    const RenderControlEffectiveSettingsChange change;
    EXPECT_EQ(change.revision, 0u);
    // A default change marks both canvas and plugin settings as changed.
    EXPECT_TRUE(change.canvasChanged);
    EXPECT_TRUE(change.pluginSettingsChanged);

    const RenderControlRuntimeState state;
    EXPECT_FALSE(state.hasDataContext);
    EXPECT_EQ(state.revision, 0u);
    // Baseline and effective settings start from the same canvas defaults: 60 field of view, a 1.2
    // culling scale, driver mode None and no plugin settings.
    for (const RenderControlEffectiveSettings& settings : {state.baselineSettings, state.effectiveSettings}) {
        EXPECT_EQ(settings.canvas.fieldOfView, 60.0);
        EXPECT_EQ(settings.canvas.cullingFovScale, 1.2f);
        EXPECT_EQ(settings.canvas.renderingMode, RenderControlDriverModeNone);
        EXPECT_TRUE(settings.pluginSettings.empty());
    }
    // A default data context has no preferred driver mode and no supported render-mode capability.
    EXPECT_FALSE(state.dataContext.preferredDriverMode.hasValue);
    EXPECT_FALSE(state.dataContext.renderModeCapability.supported);
    EXPECT_EQ(RenderControlSettingsApplyResolution().revision, 0u);
    EXPECT_FALSE(RenderControlSettingsApplyResolution().canvasApplied);
    // A default failure equals revision 0 with both flags false.
    EXPECT_EQ(RenderControlSettingsApplyFailure(), (RenderControlSettingsApplyFailure{0, false, false}));

    // A present optional at the default value still differs from an absent one; NaN never equals.
    EXPECT_NE(RenderControlOptionalDouble(60.0), RenderControlOptionalDouble());
    EXPECT_EQ(RenderControlOptionalDouble(60.0), RenderControlOptionalDouble(60.0));
    EXPECT_EQ(RenderControlOptionalFloat(), RenderControlOptionalFloat());
    const RenderControlOptionalDouble nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
    RenderControlCanvasSettings nanCanvas;
    // A NaN field of view makes the canvas settings unequal to themselves.
    nanCanvas.fieldOfView = nan.value;
    EXPECT_NE(nanCanvas, nanCanvas);

    TarsilonSettingValue unknown;
    // Kind 9 is outside the kinds this test names; a value of that kind makes a map unequal even
    // to its own copy, both in effective settings and in user overrides.
    unknown.kind = TarsilonSettingValueKind(9);
    RenderControlEffectiveSettings withUnknown;
    withUnknown.pluginSettings["k"] = unknown;
    EXPECT_NE(withUnknown, RenderControlEffectiveSettings(withUnknown));
    RenderControlUserOverrides overrides;
    overrides.pluginSettings["k"] = unknown;
    EXPECT_NE(overrides, RenderControlUserOverrides(overrides));
}

TEST(RenderControlRecords, TravelInVariantsUnderTheirNames)
{
    TarsilonRenderControlRecords::registerMetaTypes();
    EXPECT_EQ(roundTrip(RenderControlDriverModeSecond, "RenderControlDriverMode"), RenderControlDriverModeSecond);
    EXPECT_EQ(roundTrip(RenderControlOptionalDouble(30.0), "RenderControlOptionalDouble"), RenderControlOptionalDouble(30.0));
    EXPECT_EQ(roundTrip(RenderControlOptionalFloat(0.5f), "RenderControlOptionalFloat"), RenderControlOptionalFloat(0.5f));
    EXPECT_EQ(roundTrip(RenderControlOptionalUInt32(7u), "RenderControlOptionalUInt32"), RenderControlOptionalUInt32(7u));
    const RenderControlOptionalDriverMode mode(RenderControlDriverModeFirst);
    EXPECT_EQ(roundTrip(mode, "RenderControlOptionalDriverMode"), mode);

    TarsilonSettingValue threshold;
    threshold.kind = TarsilonSettingValueKind::Double;
    threshold.doubleValue = 0.25;
    EXPECT_EQ(roundTrip(threshold, "TarsilonSettingValue"), threshold);
    const TarsilonSettingValueMap map{{"tarsilon.plugin.test.threshold", threshold}};
    // The map is compared through settingValueMapsEqual rather than operator==.
    EXPECT_TRUE(settingValueMapsEqual(roundTrip(map, "TarsilonSettingValueMap"), map));

    RenderControlDataContext context;
    // Every field of the context is filled, so the round trip covers nested descriptors, options
    // and info entries.
    context.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverModeSecond);
    context.renderModeCapability.supported = true;
    context.renderModeCapability.settingKey = modeDescriptor().key;
    context.renderModeCapability.currentValue = modeDescriptor().defaultValue;
    context.renderModeCapability.modes = modeDescriptor().options;
    context.settingsTitle = textOf("Splats", "高斯");
    context.infoEntries = {{"tarsilon.plugin.test.info.count", "summary", textOf("Summary", "摘要"),
                            textOf("Splats", "数量"), textOf("1,024", "1,024")}};
    context.settingDescriptors = {modeDescriptor()};
    EXPECT_EQ(roundTrip(context, "RenderControlDataContext"), context);

    RenderControlUserOverrides overrides;
    // The overrides set present optionals and a plugin map, unlike the empty defaults used
    // elsewhere.
    overrides.fieldOfView = RenderControlOptionalDouble(45.0);
    overrides.renderingMode = mode;
    overrides.pluginSettings = map;
    EXPECT_EQ(roundTrip(overrides, "RenderControlUserOverrides"), overrides);

    RenderControlCanvasSettings canvas;
    canvas.fieldOfView = 45.0;
    canvas.renderingMode = RenderControlDriverModeFirst;
    EXPECT_EQ(roundTrip(canvas, "RenderControlCanvasSettings"), canvas);
    const RenderControlEffectiveSettings effective{canvas, map};
    EXPECT_EQ(roundTrip(effective, "RenderControlEffectiveSettings"), effective);

    RenderControlEffectiveSettingsChange change;
    change.revision = 3;
    change.settings = effective;
    change.userOverrides = overrides;
    // The change flag is set to false, away from its default of true, so the round trip has to
    // keep it.
    change.pluginSettingsChanged = false;
    EXPECT_EQ(roundTrip(change, "RenderControlEffectiveSettingsChange"), change);

    // A refused apply result carries a false flag and its reason text.
    const RenderControlDomainApplyResult refused{false, "camera refused the field of view"};
    EXPECT_EQ(roundTrip(refused, "RenderControlDomainApplyResult"), refused);
    const RenderControlSettingsApplyResolution resolution{3, overrides, true, false};
    EXPECT_EQ(roundTrip(resolution, "RenderControlSettingsApplyResolution"), resolution);
    const RenderControlSettingsApplyFailure failure{3, false, true};
    EXPECT_EQ(roundTrip(failure, "RenderControlSettingsApplyFailure"), failure);

    // The runtime state nests every other record, so this round trip covers them all at once.
    RenderControlRuntimeState state;
    state.hasDataContext = true;
    state.revision = 3;
    state.dataContext = context;
    state.baselineSettings = effective;
    state.userOverrides = overrides;
    state.effectiveSettings = effective;
    EXPECT_EQ(roundTrip(state, "RenderControlRuntimeState"), state);

    // The sixteen names resolve to the types registered under them.
    for (const char* name : {"RenderControlDriverMode", "RenderControlOptionalDouble", "RenderControlOptionalFloat",
                             "RenderControlOptionalUInt32", "RenderControlOptionalDriverMode", "TarsilonSettingValue",
                             "TarsilonSettingValueMap", "RenderControlDataContext", "RenderControlUserOverrides",
                             "RenderControlCanvasSettings", "RenderControlEffectiveSettings",
                             "RenderControlEffectiveSettingsChange", "RenderControlDomainApplyResult",
                             "RenderControlSettingsApplyResolution", "RenderControlSettingsApplyFailure",
                             "RenderControlRuntimeState"})
        EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}
