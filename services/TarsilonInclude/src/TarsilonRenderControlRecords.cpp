#include "TarsilonRenderControlRecords.h"

namespace TarsilonRenderControlRecords {

void registerMetaTypes()
{
    qRegisterMetaType<RenderControlDriverMode>("RenderControlDriverMode");
    qRegisterMetaType<TarsilonSettingValue>("TarsilonSettingValue");
    qRegisterMetaType<TarsilonSettingValueMap>("TarsilonSettingValueMap");
    qRegisterMetaType<RenderControlCanvasSettings>("RenderControlCanvasSettings");
    qRegisterMetaType<RenderControlEffectiveSettings>("RenderControlEffectiveSettings");
    qRegisterMetaType<RenderControlDomainApplyResult>("RenderControlDomainApplyResult");
}

} // namespace TarsilonRenderControlRecords
