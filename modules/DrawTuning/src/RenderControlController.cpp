/*
 * The render-control resolver is connected to the event bus here. The constructor registers the
 * record metatypes and binds seven synchronous events to private handlers. Each handler forwards
 * to m_resolver and returns that resolver's current settings or runtime state. Handlers that
 * change state also broadcast. A new data context or an apply report sends the runtime state. An
 * override change sends the change record when the resolver produces one, and otherwise sends the
 * runtime state.
 */
#include "RenderControlController.h"

#include <ZornaEvent/ZornaEventManager.h>

RenderControlController::RenderControlController(QObject* parent)
    : QObject(parent)
{
    TarsilonRenderControlRecords::registerMetaTypes();

    ZornaEventManager::registerSyncEvent(ZornaEventType::EvaluateRenderSettings, this,
                                         &RenderControlController::evaluateSettings);
    ZornaEventManager::registerSyncEvent(ZornaEventType::SetRenderDataContext, this,
                                         &RenderControlController::setDataContext);
    ZornaEventManager::registerSyncEvent(ZornaEventType::ApplyRenderUserOverrides, this,
                                         &RenderControlController::applyUserOverrides);
    ZornaEventManager::registerSyncEvent(ZornaEventType::ResetRenderUserOverrides, this,
                                         &RenderControlController::resetUserOverrides);
    ZornaEventManager::registerSyncEvent(ZornaEventType::GetEffectiveRenderSettings, this,
                                         &RenderControlController::effectiveSettings);
    ZornaEventManager::registerSyncEvent(ZornaEventType::GetRenderRuntimeState, this,
                                         &RenderControlController::runtimeState);
    ZornaEventManager::registerSyncEvent(ZornaEventType::ReportRenderSettingsApplyResolution, this,
                                         &RenderControlController::reportApplyResolution);
}

RenderControlEffectiveSettings RenderControlController::evaluateSettings(const RenderControlDataContext& context) const
{
    // Evaluation is const: it computes settings for the given context without storing the context
    // in the resolver.
    return m_resolver.evaluateSettings(context);
}

RenderControlEffectiveSettings RenderControlController::setDataContext(const RenderControlDataContext& context)
{
    // The context is stored first, so the runtime state published next and the settings returned
    // both reflect it.
    m_resolver.setDataContext(context);
    publishRuntimeState();
    return m_resolver.effectiveSettings();
}

RenderControlEffectiveSettings RenderControlController::applyUserOverrides(const RenderControlUserOverrides& overrides)
{
    // The settings before the change are captured first, so changeRecord can compare old and new.
    const RenderControlEffectiveSettings previous = m_resolver.effectiveSettings();
    const bool changed = m_resolver.applyUserOverrides(overrides);
    publishSettingsChange(changed, previous);
    return m_resolver.effectiveSettings();
}

RenderControlEffectiveSettings RenderControlController::resetUserOverrides()
{
    const RenderControlEffectiveSettings previous = m_resolver.effectiveSettings();
    const bool changed = m_resolver.resetUserOverrides();
    publishSettingsChange(changed, previous);
    return m_resolver.effectiveSettings();
}

RenderControlEffectiveSettings RenderControlController::effectiveSettings() const
{
    return m_resolver.effectiveSettings();
}

RenderControlRuntimeState RenderControlController::runtimeState() const
{
    return m_resolver.runtimeState();
}

RenderControlRuntimeState
RenderControlController::reportApplyResolution(const RenderControlSettingsApplyResolution& resolution)
{
    // The resolution only feeds the runtime state. The effective settings are left alone, and the
    // state is both broadcast and returned.
    m_resolver.applyResolution(resolution);
    publishRuntimeState();
    return m_resolver.runtimeState();
}

void RenderControlController::publishSettingsChange(bool changed, const RenderControlEffectiveSettings& previous)
{
    // Exactly one event goes out per override call: the change record when changeRecord yields
    // one, otherwise the runtime state.
    if (const auto change = m_resolver.changeRecord(changed, previous))
        ZornaEventManager::sendEvent(ZornaEventType::EffectiveRenderSettingsChanged, *change);
    else
        publishRuntimeState();
}

void RenderControlController::publishRuntimeState()
{
    ZornaEventManager::sendEvent(ZornaEventType::RenderRuntimeStateChanged, m_resolver.runtimeState());
}

#include "moc_RenderControlController.cpp"
