#pragma once

#include "RenderControlResolver.h"

#include <QObject>

// Puts render control on the event bus: answers the synchronous routes 69 to 74 and 56 by calling its
// resolver, and broadcasts 75 (a change the data adapter must apply) or 76 (the runtime state).
// Created and used on the GUI thread; holds no lock and no reference to another module. Its routes
// end with it. A route another receiver already owns stays with that receiver.
class RenderControlController : public QObject
{
    Q_OBJECT
public:
    explicit RenderControlController(QObject* parent = nullptr);

    const RenderControlResolver& resolver() const { return m_resolver; }

private:
    RenderControlEffectiveSettings evaluateSettings(const RenderControlDataContext& context) const;
    RenderControlEffectiveSettings setDataContext(const RenderControlDataContext& context);
    RenderControlEffectiveSettings applyUserOverrides(const RenderControlUserOverrides& overrides);
    RenderControlEffectiveSettings resetUserOverrides();
    RenderControlEffectiveSettings effectiveSettings() const;
    RenderControlRuntimeState runtimeState() const;
    RenderControlRuntimeState reportApplyResolution(const RenderControlSettingsApplyResolution& resolution);

    // 75 with the change record when the resolver gives one, else 76 with the runtime state.
    void publishSettingsChange(bool changed, const RenderControlEffectiveSettings& previous);
    void publishRuntimeState();

    RenderControlResolver m_resolver;
};
