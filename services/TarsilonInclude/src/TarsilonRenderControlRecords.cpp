/*
 * Registers sixteen render-control record types with Qt's meta-type system under their bare names,
 * without a namespace qualifier. The registration lets values of these types be wrapped in
 * QVariant, found by name and passed through queued connections. It has to run before any of these
 * happen.
 */
#include "TarsilonRenderControlRecords.h"

namespace TarsilonRenderControlRecords {

void registerMetaTypes()
{
    // These exact name strings are what QMetaType::type lookups must use; a renamed string would
    // register the type under a name nobody asks for.
    qRegisterMetaType<RenderControlDriverMode>("RenderControlDriverMode");
    qRegisterMetaType<RenderControlOptionalDouble>("RenderControlOptionalDouble");
    qRegisterMetaType<RenderControlOptionalFloat>("RenderControlOptionalFloat");
    qRegisterMetaType<RenderControlOptionalUInt32>("RenderControlOptionalUInt32");
    qRegisterMetaType<RenderControlOptionalDriverMode>("RenderControlOptionalDriverMode");
    qRegisterMetaType<TarsilonSettingValue>("TarsilonSettingValue");
    qRegisterMetaType<TarsilonSettingValueMap>("TarsilonSettingValueMap");
    qRegisterMetaType<RenderControlDataContext>("RenderControlDataContext");
    qRegisterMetaType<RenderControlUserOverrides>("RenderControlUserOverrides");
    qRegisterMetaType<RenderControlCanvasSettings>("RenderControlCanvasSettings");
    qRegisterMetaType<RenderControlEffectiveSettings>("RenderControlEffectiveSettings");
    qRegisterMetaType<RenderControlEffectiveSettingsChange>("RenderControlEffectiveSettingsChange");
    qRegisterMetaType<RenderControlDomainApplyResult>("RenderControlDomainApplyResult");
    qRegisterMetaType<RenderControlSettingsApplyResolution>("RenderControlSettingsApplyResolution");
    qRegisterMetaType<RenderControlSettingsApplyFailure>("RenderControlSettingsApplyFailure");
    qRegisterMetaType<RenderControlRuntimeState>("RenderControlRuntimeState");
}

} // namespace TarsilonRenderControlRecords
