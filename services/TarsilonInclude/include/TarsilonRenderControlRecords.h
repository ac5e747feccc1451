#pragma once

#include "TarsilonDataPluginTypes.h"
#include "TarsilonSettingValue.h"

#include <QMetaType>

#include <cstdint>
#include <string>
#include <vector>

// The render-control family: the settings that decide how loaded data is drawn, split into the canvas
// domain (field of view, culling scale, rendering mode) and the plug-in settings domain (a setting map
// for the data plug-in), with the user's overrides, the loaded data's declarations, the changes render
// control publishes and the appliers' reports. Plain values that travel over the event bus; floating
// fields compare with ordinary equality (NaN never equal).

// 0: keep the viewer's rendering mode; 1 and 2: the viewer's first and second rendering mode.
enum RenderControlDriverMode : std::int32_t { RenderControlDriverModeNone = 0, RenderControlDriverModeFirst = 1,
                                              RenderControlDriverModeSecond = 2 };

// One optional value: `value` is read only while `hasValue` is set. Two optionals are equal when both
// are absent or both present with equal values.
template <typename T>
struct RenderControlOptional
{
    T value{};
    bool hasValue = false;

    RenderControlOptional() = default;
    RenderControlOptional(T v) : value(v), hasValue(true) {}

    bool operator==(const RenderControlOptional& o) const
    {
        return hasValue == o.hasValue && (!hasValue || value == o.value);
    }
    bool operator!=(const RenderControlOptional& o) const { return !(*this == o); }
};

struct RenderControlOptionalDouble : RenderControlOptional<double>
{
    using RenderControlOptional::RenderControlOptional;
};
struct RenderControlOptionalFloat : RenderControlOptional<float>
{
    using RenderControlOptional::RenderControlOptional;
};
struct RenderControlOptionalUInt32 : RenderControlOptional<std::uint32_t>
{
    using RenderControlOptional::RenderControlOptional;
};
struct RenderControlOptionalDriverMode : RenderControlOptional<RenderControlDriverMode>
{
    using RenderControlOptional::RenderControlOptional;
};

struct RenderControlCanvasSettings
{
    double fieldOfView = 60.0;
    float cullingFovScale = 1.2f;
    RenderControlDriverMode renderingMode = RenderControlDriverModeNone;

    bool operator==(const RenderControlCanvasSettings& o) const
    {
        return fieldOfView == o.fieldOfView && cullingFovScale == o.cullingFovScale && renderingMode == o.renderingMode;
    }
    bool operator!=(const RenderControlCanvasSettings& o) const { return !(*this == o); }
};

struct RenderControlEffectiveSettings
{
    RenderControlCanvasSettings canvas;
    TarsilonSettingValueMap pluginSettings;

    bool operator==(const RenderControlEffectiveSettings& o) const
    {
        return canvas == o.canvas && settingValueMapsEqual(pluginSettings, o.pluginSettings);
    }
    bool operator!=(const RenderControlEffectiveSettings& o) const { return !(*this == o); }
};

// What the user asked for; an absent optional or a missing key overrides nothing. The first three
// fields are the canvas part, `pluginSettings` the plug-in settings part.
struct RenderControlUserOverrides
{
    RenderControlOptionalDouble fieldOfView;
    RenderControlOptionalFloat cullingFovScale;
    RenderControlOptionalDriverMode renderingMode;
    TarsilonSettingValueMap pluginSettings;

    bool operator==(const RenderControlUserOverrides& o) const
    {
        return fieldOfView == o.fieldOfView && cullingFovScale == o.cullingFovScale
            && renderingMode == o.renderingMode && settingValueMapsEqual(pluginSettings, o.pluginSettings);
    }
    bool operator!=(const RenderControlUserOverrides& o) const { return !(*this == o); }
};

// One published change: what revision `revision` asks the appliers to bring into force. Revision 0
// has nothing to apply; a default change asks for both domains.
struct RenderControlEffectiveSettingsChange
{
    std::uint64_t revision = 0;
    RenderControlEffectiveSettings settings;
    RenderControlUserOverrides userOverrides;
    bool canvasChanged = true;
    bool pluginSettingsChanged = true;

    bool operator==(const RenderControlEffectiveSettingsChange& o) const
    {
        return revision == o.revision && settings == o.settings && userOverrides == o.userOverrides
            && canvasChanged == o.canvasChanged && pluginSettingsChanged == o.pluginSettingsChanged;
    }
    bool operator!=(const RenderControlEffectiveSettingsChange& o) const { return !(*this == o); }
};

// The applier's report on a change: each flag says that the domain is in the state of that change
// (also when the change did not ask for it). Revision 0 is ignored.
struct RenderControlSettingsApplyResolution
{
    std::uint64_t revision = 0;
    RenderControlUserOverrides userOverrides;
    bool canvasApplied = false;
    bool pluginSettingsApplied = false;

    bool operator==(const RenderControlSettingsApplyResolution& o) const
    {
        return revision == o.revision && userOverrides == o.userOverrides && canvasApplied == o.canvasApplied
            && pluginSettingsApplied == o.pluginSettingsApplied;
    }
    bool operator!=(const RenderControlSettingsApplyResolution& o) const { return !(*this == o); }
};

// Render settings of a revision that failed to apply, by domain.
struct RenderControlSettingsApplyFailure
{
    std::uint64_t revision = 0;
    bool canvasFailed = false;
    bool pluginSettingsFailed = false;

    bool operator==(const RenderControlSettingsApplyFailure& o) const
    {
        return revision == o.revision && canvasFailed == o.canvasFailed && pluginSettingsFailed == o.pluginSettingsFailed;
    }
    bool operator!=(const RenderControlSettingsApplyFailure& o) const { return !(*this == o); }
};

// The canvas's answer to an apply request: `message` is its English reason when it refuses.
struct RenderControlDomainApplyResult
{
    bool applied = false;
    std::string message;

    bool operator==(const RenderControlDomainApplyResult& o) const { return applied == o.applied && message == o.message; }
    bool operator!=(const RenderControlDomainApplyResult& o) const { return !(*this == o); }
};

// What the loaded data declares, built from the data plug-in's profile. `panelSettingDescriptors` is
// `settingDescriptors` without the render-mode selector.
struct RenderControlDataContext
{
    RenderControlOptionalDriverMode preferredDriverMode;
    TarsilonRenderModeCapability renderModeCapability;
    TarsilonLocalizedText settingsTitle;
    std::vector<TarsilonDataInfoEntry> infoEntries;
    std::vector<TarsilonPluginSettingDescriptor> settingDescriptors;
    std::vector<TarsilonPluginSettingDescriptor> panelSettingDescriptors;

    bool operator==(const RenderControlDataContext& o) const
    {
        return preferredDriverMode == o.preferredDriverMode && renderModeCapability == o.renderModeCapability
            && settingsTitle == o.settingsTitle && infoEntries == o.infoEntries
            && settingDescriptors == o.settingDescriptors && panelSettingDescriptors == o.panelSettingDescriptors;
    }
    bool operator!=(const RenderControlDataContext& o) const { return !(*this == o); }
};

// Everything render control holds: the data context, the settings it gives, the user's overrides and
// the settings in force. `revision` counts override changes.
struct RenderControlRuntimeState
{
    bool hasDataContext = false;
    std::uint64_t revision = 0;
    RenderControlDataContext dataContext;
    RenderControlEffectiveSettings baselineSettings;
    RenderControlUserOverrides userOverrides;
    RenderControlEffectiveSettings effectiveSettings;

    bool operator==(const RenderControlRuntimeState& o) const
    {
        return hasDataContext == o.hasDataContext && revision == o.revision && dataContext == o.dataContext
            && baselineSettings == o.baselineSettings && userOverrides == o.userOverrides
            && effectiveSettings == o.effectiveSettings;
    }
    bool operator!=(const RenderControlRuntimeState& o) const { return !(*this == o); }
};

namespace TarsilonRenderControlRecords {
// Registers the sixteen names of the family (the setting values included) in their fixed order.
void registerMetaTypes();
} // namespace TarsilonRenderControlRecords

Q_DECLARE_METATYPE(RenderControlDriverMode)
Q_DECLARE_TYPEINFO(RenderControlOptionalDouble, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlOptionalDouble)
Q_DECLARE_TYPEINFO(RenderControlOptionalFloat, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlOptionalFloat)
Q_DECLARE_TYPEINFO(RenderControlOptionalUInt32, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlOptionalUInt32)
Q_DECLARE_TYPEINFO(RenderControlOptionalDriverMode, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlOptionalDriverMode)
Q_DECLARE_METATYPE(TarsilonSettingValue)
Q_DECLARE_METATYPE(TarsilonSettingValueMap)
Q_DECLARE_METATYPE(RenderControlDataContext)
Q_DECLARE_METATYPE(RenderControlUserOverrides)
Q_DECLARE_TYPEINFO(RenderControlCanvasSettings, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlCanvasSettings)
Q_DECLARE_METATYPE(RenderControlEffectiveSettings)
Q_DECLARE_METATYPE(RenderControlEffectiveSettingsChange)
Q_DECLARE_METATYPE(RenderControlDomainApplyResult)
Q_DECLARE_METATYPE(RenderControlSettingsApplyResolution)
Q_DECLARE_TYPEINFO(RenderControlSettingsApplyFailure, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlSettingsApplyFailure)
Q_DECLARE_METATYPE(RenderControlRuntimeState)
