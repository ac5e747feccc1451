#pragma once

#include <TarsilonRenderControlRecords.h>

#include <cstdint>
#include <optional>

// Render-control resolution: the settings in force, computed from the canvas defaults, the loaded
// data's declarations (`RenderControlDataContext`) and the user's overrides, later sources winning.
// Nothing here reports an error: unusable values are clamped, fall back to defaults or are dropped.
// Plain functions and a plain class; no event bus, no event loop, no locks.

namespace RenderControlLimits {
constexpr double kDefaultFieldOfView = 60.0;
constexpr double kMinFieldOfView = 20.0;
constexpr double kMaxFieldOfView = 120.0;
constexpr float kDefaultCullingFovScale = 1.2f;
constexpr float kMinCullingFovScale = 0.1f;
constexpr float kMaxCullingFovScale = 3.0f;
} // namespace RenderControlLimits

// Checks `value` against `descriptor`. Returns the value, with the field of its kind clamped into the
// descriptor's bounds, and sets `accepted`; otherwise returns a copy of the descriptor's default and
// leaves `accepted` false (wrong kind, not among the options, NaN or infinite Double, inverted bounds,
// unknown kind). The default itself is not checked.
TarsilonSettingValue normalizeSettingValue(const TarsilonPluginSettingDescriptor& descriptor,
                                           const TarsilonSettingValue& value, bool& accepted);

// What a data context gives before resolution: the canvas defaults with the data's preferred
// rendering mode, and every named descriptor's default (a later duplicate key wins).
RenderControlEffectiveSettings baselineFromDataContext(const RenderControlDataContext& context);

// Clamps the canvas fields and rebuilds the plug-in settings from the context's descriptors: a value
// they do not accept falls back to the default, a key whose default is unusable is left out, and keys
// no descriptor names are dropped.
RenderControlEffectiveSettings resolveSettings(const RenderControlEffectiveSettings& settings,
                                               const RenderControlDataContext& context);

// `settings` with every present override laid over it, then resolved against `context`.
RenderControlEffectiveSettings overlayUserOverrides(const RenderControlEffectiveSettings& settings,
                                                    const RenderControlDataContext& context,
                                                    const RenderControlUserOverrides& overrides);

// The overrides `context` can use: canvas values clamped (they stay present), a rendering mode other
// than 1 or 2 made absent, plug-in entries kept only when a user-adjustable descriptor accepts them.
RenderControlUserOverrides sanitizeUserOverrides(const RenderControlUserOverrides& overrides,
                                                 const RenderControlDataContext& context);

// Holds the render-control runtime state and the per-domain apply protocol: every change of user
// overrides gets a revision; a domain whose new settings are not confirmed yet stays pending (its
// resolved revision is below its requested one) and is asked for again; a domain that failed to apply
// rolls back to the overrides the applier last confirmed. The canvas domain covers `canvas` and the
// first three override fields, the plug-in settings domain `pluginSettings`.
//
// The operations returning bool answer whether `effectiveSettings` changed. Not thread-safe: the
// owner calls it from one thread.
class RenderControlResolver
{
public:
    RenderControlResolver();

    // The settings `context` would give with the current overrides; changes nothing.
    RenderControlEffectiveSettings evaluateSettings(const RenderControlDataContext& context) const;
    // Replaces the data context and re-sanitises the overrides; the revision stays. Settled domains
    // settle at the current revision, pending ones stay pending.
    bool setDataContext(const RenderControlDataContext& context);
    // Raises the revision by one and makes the sanitised `overrides` current.
    bool applyUserOverrides(const RenderControlUserOverrides& overrides);
    bool resetUserOverrides();
    // The applier's report. Revision 0 or one not issued yet is ignored (false).
    bool applyResolution(const RenderControlSettingsApplyResolution& resolution);
    bool recomputeEffectiveSettings();

    // The record to broadcast after applyUserOverrides or resetUserOverrides, given that operation's
    // result and the effective settings before it; none when nothing changed and nothing is pending.
    std::optional<RenderControlEffectiveSettingsChange>
    changeRecord(bool changed, const RenderControlEffectiveSettings& previous) const;

    const RenderControlRuntimeState& runtimeState() const { return m_state; }
    const RenderControlEffectiveSettings& effectiveSettings() const { return m_state.effectiveSettings; }
    const RenderControlUserOverrides& appliedOverrides() const { return m_appliedOverrides; }

    std::uint64_t canvasAppliedRevision() const { return m_canvasAppliedRevision; }
    std::uint64_t pluginSettingsAppliedRevision() const { return m_pluginSettingsAppliedRevision; }
    std::uint64_t canvasRequestedRevision() const { return m_canvasRequestedRevision; }
    std::uint64_t pluginSettingsRequestedRevision() const { return m_pluginSettingsRequestedRevision; }
    std::uint64_t canvasResolvedRevision() const { return m_canvasResolvedRevision; }
    std::uint64_t pluginSettingsResolvedRevision() const { return m_pluginSettingsResolvedRevision; }

    bool canvasPending() const { return m_canvasResolvedRevision < m_canvasRequestedRevision; }
    bool pluginSettingsPending() const { return m_pluginSettingsResolvedRevision < m_pluginSettingsRequestedRevision; }

private:
    RenderControlRuntimeState m_state;
    RenderControlUserOverrides m_appliedOverrides;
    std::uint64_t m_canvasAppliedRevision = 0;
    std::uint64_t m_pluginSettingsAppliedRevision = 0;
    std::uint64_t m_canvasRequestedRevision = 0;
    std::uint64_t m_pluginSettingsRequestedRevision = 0;
    std::uint64_t m_canvasResolvedRevision = 0;
    std::uint64_t m_pluginSettingsResolvedRevision = 0;
};
