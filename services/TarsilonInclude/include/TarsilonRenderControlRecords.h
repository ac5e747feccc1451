#pragma once

#include "TarsilonSettingValue.h"

#include <QMetaType>

#include <cstdint>
#include <string>

// The render-control records the canvas reads and answers over the event bus. Plain values; floating
// fields compare with ordinary equality (NaN never equal).

// 0: keep the viewer's rendering mode; 1 and 2: the viewer's first and second rendering mode.
enum RenderControlDriverMode : std::int32_t { RenderControlDriverModeNone = 0, RenderControlDriverModeFirst = 1,
                                              RenderControlDriverModeSecond = 2 };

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

// The canvas's answer to an apply request: `message` is its English reason when it refuses.
struct RenderControlDomainApplyResult
{
    bool applied = false;
    std::string message;
};

namespace TarsilonRenderControlRecords {
// Registers the records above (and the setting values they carry) under their own names.
void registerMetaTypes();
} // namespace TarsilonRenderControlRecords

Q_DECLARE_METATYPE(RenderControlDriverMode)
Q_DECLARE_TYPEINFO(RenderControlCanvasSettings, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(RenderControlCanvasSettings)
Q_DECLARE_METATYPE(TarsilonSettingValue)
Q_DECLARE_METATYPE(TarsilonSettingValueMap)
Q_DECLARE_METATYPE(RenderControlEffectiveSettings)
Q_DECLARE_METATYPE(RenderControlDomainApplyResult)
