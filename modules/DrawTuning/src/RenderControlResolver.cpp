/*
 * Resolves render-control settings from the canvas limits, a data context's setting descriptors
 * and user overrides. It also tracks, for the canvas domain and the plug-in settings domain, which
 * overrides an external applier has confirmed. The free functions form a pipeline:
 * baselineFromDataContext gives the defaults, resolveSettings clamps and filters them against the
 * descriptors, sanitizeUserOverrides filters overrides, and overlayUserOverrides lays overrides
 * over a baseline and resolves again. RenderControlResolver keeps the runtime state, the last
 * confirmed overrides and a requested, applied and resolved revision per domain.
 * applyUserOverrides and applyResolution move those revisions and then call
 * recomputeEffectiveSettings to rebuild the effective settings.
 */
#include "RenderControlResolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

using namespace RenderControlLimits;

namespace {

// A NaN or infinite value gives the default 60; a finite one is clamped into [20, 120], so 150
// becomes 120.
double sanitizeFieldOfView(double value)
{
    if (!std::isfinite(value))
        return kDefaultFieldOfView;
    return std::clamp(value, kMinFieldOfView, kMaxFieldOfView);
}

// The same rule with default 1.2 and range [0.1, 3.0], so 0.05 becomes 0.1 and NaN becomes 1.2.
float sanitizeCullingFovScale(float value)
{
    if (!std::isfinite(value))
        return kDefaultCullingFovScale;
    return std::clamp(value, kMinCullingFovScale, kMaxCullingFovScale);
}

// These three modes are kept by resolveSettings; any other mode becomes None there.
bool isDriverModeSetting(RenderControlDriverMode mode)
{
    return mode == RenderControlDriverModeNone || mode == RenderControlDriverModeFirst
        || mode == RenderControlDriverModeSecond;
}

// An override may carry only First or Second, so sanitizeUserOverrides drops a present None as
// well as any unknown mode.
bool isDriverModeOverride(RenderControlDriverMode mode)
{
    return mode == RenderControlDriverModeFirst || mode == RenderControlDriverModeSecond;
}

// Linear search that returns the first descriptor with the key, or nullptr when none matches. With
// duplicate keys, this differs from baselineFromDataContext and resolveSettings, whose
// insert_or_assign lets the later descriptor win.
const TarsilonPluginSettingDescriptor* firstDescriptor(const RenderControlDataContext& context, const std::string& key)
{
    for (const TarsilonPluginSettingDescriptor& descriptor : context.settingDescriptors) {
        if (descriptor.key == key)
            return &descriptor;
    }
    return nullptr;
}

// Copies only the three canvas-domain fields and leaves pluginSettings untouched, so each domain
// can be confirmed or rolled back on its own.
void copyCanvasPart(RenderControlUserOverrides& to, const RenderControlUserOverrides& from)
{
    to.fieldOfView = from.fieldOfView;
    to.cullingFovScale = from.cullingFovScale;
    to.renderingMode = from.renderingMode;
}

// Compares only the canvas-domain fields; the plug-in entries are ignored.
bool canvasPartsEqual(const RenderControlUserOverrides& a, const RenderControlUserOverrides& b)
{
    return a.fieldOfView == b.fieldOfView && a.cullingFovScale == b.cullingFovScale
        && a.renderingMode == b.renderingMode;
}

// Clamps the `field` of `value` into the descriptor's minimum and maximum, each taken only when it is of
// the descriptor's kind (and finite, for Double); otherwise the type's own range bounds that side.
// False, leaving `value` alone, when the bounds are inverted.
template <typename T>
bool clampToBounds(const TarsilonPluginSettingDescriptor& descriptor, T TarsilonSettingValue::*field,
                   TarsilonSettingValue& value)
{
    const auto bound = [&](const TarsilonSettingValue& limit, T fallback) {
        if (limit.kind != descriptor.valueKind)
            return fallback;
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(limit.*field))
                return fallback;
        }
        return limit.*field;
    };
    const T lower = bound(descriptor.minimum, std::numeric_limits<T>::lowest());
    const T upper = bound(descriptor.maximum, std::numeric_limits<T>::max());
    // Inverted bounds reject the value: a minimum of 10 with a maximum of 5 returns false.
    if (lower > upper)
        return false;
    // With both bounds ignored, clamping to [lowest, max] leaves the value as it is; with Double
    // bounds 0 and 5000, a value of 7000 becomes 5000.
    value.*field = std::clamp(value.*field, lower, upper);
    return true;
}

} // namespace

TarsilonSettingValue normalizeSettingValue(const TarsilonPluginSettingDescriptor& descriptor,
                                           const TarsilonSettingValue& value, bool& accepted)
{
    // Cleared first so that every early return reports a rejection.
    accepted = false;
    if (value.kind != descriptor.valueKind)
        return descriptor.defaultValue;
    // An enumerated descriptor accepts only an exact match with one of its options, and no bounds
    // are applied to it.
    if (!descriptor.options.empty()) {
        for (const TarsilonSettingOption& option : descriptor.options) {
            if (option.value == value) {
                accepted = true;
                return value;
            }
        }
        return descriptor.defaultValue;
    }

    TarsilonSettingValue result = value;
    // Bool and String take any value. A kind that no case names leaves accepted false, and the
    // default is returned.
    switch (value.kind) {
    case TarsilonSettingValueKind::Bool:
    case TarsilonSettingValueKind::String:
        accepted = true;
        break;
    case TarsilonSettingValueKind::Int64:
        accepted = clampToBounds(descriptor, &TarsilonSettingValue::intValue, result);
        break;
    case TarsilonSettingValueKind::UInt64:
        accepted = clampToBounds(descriptor, &TarsilonSettingValue::uintValue, result);
        break;
    case TarsilonSettingValueKind::Double:
        // The finiteness check must come first: std::clamp would pass a NaN through unchanged,
        // because every comparison with NaN is false.
        accepted = std::isfinite(value.doubleValue)
            && clampToBounds(descriptor, &TarsilonSettingValue::doubleValue, result);
        break;
    }
    if (accepted)
        return result;
    return descriptor.defaultValue;
}

RenderControlEffectiveSettings baselineFromDataContext(const RenderControlDataContext& context)
{
    RenderControlEffectiveSettings baseline;
    // The preferred mode is copied without checking here; resolveSettings turns an invalid one
    // into None later.
    if (context.preferredDriverMode.hasValue)
        baseline.canvas.renderingMode = context.preferredDriverMode.value;
    baseline.pluginSettings.reserve(context.settingDescriptors.size());
    for (const TarsilonPluginSettingDescriptor& descriptor : context.settingDescriptors) {
        // Descriptors with an empty key contribute nothing, and a later duplicate key overwrites
        // an earlier default.
        if (!descriptor.key.empty())
            baseline.pluginSettings.insert_or_assign(descriptor.key, descriptor.defaultValue);
    }
    return baseline;
}

RenderControlEffectiveSettings resolveSettings(const RenderControlEffectiveSettings& settings,
                                               const RenderControlDataContext& context)
{
    RenderControlEffectiveSettings resolved;
    resolved.canvas.fieldOfView = sanitizeFieldOfView(settings.canvas.fieldOfView);
    resolved.canvas.cullingFovScale = sanitizeCullingFovScale(settings.canvas.cullingFovScale);
    // An invalid mode becomes None, not the mode held before.
    resolved.canvas.renderingMode = isDriverModeSetting(settings.canvas.renderingMode) ? settings.canvas.renderingMode
                                                                                      : RenderControlDriverModeNone;

    resolved.pluginSettings.reserve(context.settingDescriptors.size());
    for (const TarsilonPluginSettingDescriptor& descriptor : context.settingDescriptors) {
        if (descriptor.key.empty())
            continue;
        // A key missing from the input falls back to the descriptor's default, and input keys
        // without a descriptor are never copied.
        const auto input = settings.pluginSettings.find(descriptor.key);
        const TarsilonSettingValue& candidate =
            input != settings.pluginSettings.end() ? input->second : descriptor.defaultValue;
        bool accepted = false;
        TarsilonSettingValue value = normalizeSettingValue(descriptor, candidate, accepted);
        // The second pass checks the default itself. With quality default 1000 and bounds 0 to
        // 5000, an input of 7000 gives 5000. An Int64 input is the wrong kind and is rejected, so
        // the default 1000 is then accepted. A key whose default is also rejected is left out
        // entirely.
        if (!accepted)
            value = normalizeSettingValue(descriptor, descriptor.defaultValue, accepted);
        if (accepted)
            resolved.pluginSettings.insert_or_assign(descriptor.key, std::move(value));
    }
    return resolved;
}

RenderControlEffectiveSettings overlayUserOverrides(const RenderControlEffectiveSettings& settings,
                                                    const RenderControlDataContext& context,
                                                    const RenderControlUserOverrides& overrides)
{
    // Only present canvas overrides replace baseline values, while every plug-in override entry
    // replaces or adds its key. resolveSettings then re-clamps the result, so even unsanitised
    // overrides end within the limits, and unknown keys are dropped.
    RenderControlEffectiveSettings laid = settings;
    if (overrides.fieldOfView.hasValue)
        laid.canvas.fieldOfView = overrides.fieldOfView.value;
    if (overrides.cullingFovScale.hasValue)
        laid.canvas.cullingFovScale = overrides.cullingFovScale.value;
    if (overrides.renderingMode.hasValue)
        laid.canvas.renderingMode = overrides.renderingMode.value;
    for (const auto& [key, value] : overrides.pluginSettings)
        laid.pluginSettings.insert_or_assign(key, value);
    return resolveSettings(laid, context);
}

RenderControlUserOverrides sanitizeUserOverrides(const RenderControlUserOverrides& overrides,
                                                 const RenderControlDataContext& context)
{
    RenderControlUserOverrides sanitized;
    if (overrides.fieldOfView.hasValue)
        sanitized.fieldOfView = RenderControlOptionalDouble(sanitizeFieldOfView(overrides.fieldOfView.value));
    if (overrides.cullingFovScale.hasValue)
        sanitized.cullingFovScale = RenderControlOptionalFloat(sanitizeCullingFovScale(overrides.cullingFovScale.value));
    if (overrides.renderingMode.hasValue && isDriverModeOverride(overrides.renderingMode.value))
        sanitized.renderingMode = overrides.renderingMode;

    for (const auto& [key, value] : overrides.pluginSettings) {
        const TarsilonPluginSettingDescriptor* descriptor = firstDescriptor(context, key);
        // Unknown keys and keys whose descriptor is not user-adjustable are dropped.
        if (!descriptor || !descriptor->userAdjustable)
            continue;
        bool accepted = false;
        TarsilonSettingValue normalized = normalizeSettingValue(*descriptor, value, accepted);
        // A rejected value is dropped rather than replaced by the default, so the baseline value
        // stays in force for that key.
        if (accepted)
            sanitized.pluginSettings.emplace(key, std::move(normalized));
    }
    return sanitized;
}

RenderControlResolver::RenderControlResolver()
{
    // Built from a default-constructed data context and empty overrides. Every revision starts at
    // 0, so neither domain is pending.
    m_state.baselineSettings = resolveSettings(baselineFromDataContext(m_state.dataContext), m_state.dataContext);
    m_state.effectiveSettings = overlayUserOverrides(m_state.baselineSettings, m_state.dataContext, m_state.userOverrides);
}

RenderControlEffectiveSettings RenderControlResolver::evaluateSettings(const RenderControlDataContext& context) const
{
    // Works only on copies, and sanitises the stored overrides against the given context, not the
    // stored one.
    const RenderControlUserOverrides overrides = sanitizeUserOverrides(m_state.userOverrides, context);
    const RenderControlEffectiveSettings baseline = resolveSettings(baselineFromDataContext(context), context);
    return overlayUserOverrides(baseline, context, overrides);
}

bool RenderControlResolver::setDataContext(const RenderControlDataContext& context)
{
    // Both override sets are sanitised against the new context before it replaces the old one.
    // Entries that the new context does not declare, or no longer lets users adjust, therefore
    // leave both the confirmed and the current overrides.
    RenderControlUserOverrides applied = sanitizeUserOverrides(m_appliedOverrides, context);
    RenderControlUserOverrides current = sanitizeUserOverrides(m_state.userOverrides, context);

    m_state.hasDataContext = true;
    m_state.dataContext = context;
    m_state.baselineSettings = resolveSettings(baselineFromDataContext(context), context);
    m_state.userOverrides = current;

    // No new revision is issued; a settled domain is stamped with the existing one.
    const std::uint64_t revision = m_state.revision;
    // A pending domain keeps only its confirmed overrides and waits for the answer to its
    // outstanding request. A settled domain takes the current overrides as confirmed, and all
    // three of its revisions move to the current revision.
    if (canvasPending()) {
        copyCanvasPart(m_appliedOverrides, applied);
    } else {
        copyCanvasPart(m_appliedOverrides, current);
        m_canvasAppliedRevision = m_canvasRequestedRevision = m_canvasResolvedRevision = revision;
    }
    if (pluginSettingsPending()) {
        m_appliedOverrides.pluginSettings = std::move(applied.pluginSettings);
    } else {
        m_appliedOverrides.pluginSettings = std::move(current.pluginSettings);
        m_pluginSettingsAppliedRevision = m_pluginSettingsRequestedRevision = m_pluginSettingsResolvedRevision =
            revision;
    }
    return recomputeEffectiveSettings();
}

bool RenderControlResolver::applyUserOverrides(const RenderControlUserOverrides& overrides)
{
    // Snapshots taken before the change, so that each domain can tell whether its effective
    // settings or its overrides moved.
    const RenderControlEffectiveSettings previousSettings = m_state.effectiveSettings;
    const RenderControlUserOverrides previousOverrides = m_state.userOverrides;

    m_state.userOverrides = sanitizeUserOverrides(overrides, m_state.dataContext);
    // Pre-increment means the first apply is revision 1; revision 0 is never issued, which lets
    // applyResolution reject it.
    const std::uint64_t revision = ++m_state.revision;
    const bool changed = recomputeEffectiveSettings();

    // A domain whose settings stay as they are and that nothing waits on needs no applying: it
    // settles at once at the new revision.
    if (m_state.effectiveSettings.canvas == previousSettings.canvas && !canvasPending()) {
        // The applier is given nothing to apply here, so the confirmed overrides take the current
        // ones directly. Without this, a later rollback would restore overrides older than the
        // ones in force.
        if (!canvasPartsEqual(m_state.userOverrides, previousOverrides))
            copyCanvasPart(m_appliedOverrides, m_state.userOverrides);
        m_canvasAppliedRevision = m_canvasRequestedRevision = m_canvasResolvedRevision = revision;
    } else {
        // Only the requested revision moves, so canvasPending() stays true until applyResolution
        // answers this revision. An answer to an earlier request no longer settles the domain.
        m_canvasRequestedRevision = revision;
    }
    if (settingValueMapsEqual(m_state.effectiveSettings.pluginSettings, previousSettings.pluginSettings)
        && !pluginSettingsPending()) {
        // The same shortcut for the plug-in domain, comparing whole maps with
        // settingValueMapsEqual.
        if (!settingValueMapsEqual(m_state.userOverrides.pluginSettings, previousOverrides.pluginSettings))
            m_appliedOverrides.pluginSettings = m_state.userOverrides.pluginSettings;
        m_pluginSettingsAppliedRevision = m_pluginSettingsRequestedRevision = m_pluginSettingsResolvedRevision =
            revision;
    } else {
        m_pluginSettingsRequestedRevision = revision;
    }
    return changed;
}

bool RenderControlResolver::resetUserOverrides()
{
    return applyUserOverrides(RenderControlUserOverrides());
}

bool RenderControlResolver::applyResolution(const RenderControlSettingsApplyResolution& resolution)
{
    const std::uint64_t revision = resolution.revision;
    // A revision above the current one has never been issued.
    if (revision == 0 || revision > m_state.revision)
        return false;

    // The reported overrides pass the same filter as the current ones, against the current
    // context.
    const RenderControlUserOverrides reported = sanitizeUserOverrides(resolution.userOverrides, m_state.dataContext);
    const std::uint64_t canvasRequested = m_canvasRequestedRevision;
    const std::uint64_t pluginSettingsRequested = m_pluginSettingsRequestedRevision;

    // The applied revision only moves forward: once revision 3 is confirmed, a late confirmation
    // of revision 2 is not recorded.
    if (resolution.canvasApplied && revision > m_canvasAppliedRevision) {
        copyCanvasPart(m_appliedOverrides, reported);
        m_canvasAppliedRevision = revision;
    }
    if (resolution.pluginSettingsApplied && revision > m_pluginSettingsAppliedRevision) {
        m_appliedOverrides.pluginSettings = reported.pluginSettings;
        m_pluginSettingsAppliedRevision = revision;
    }

    // Only the answer to a domain's latest request settles it; an older one just recorded the above.
    bool rolledBack = false;
    // With revision 3 requested, a report on revision 2 only records confirmed overrides, and the
    // domain stays pending.
    if (canvasRequested == revision) {
        m_canvasResolvedRevision = std::max(m_canvasResolvedRevision, revision);
        if (!resolution.canvasApplied) {
            // A failed apply replaces the current canvas overrides with the last confirmed ones.
            // For example, a rejected field of view of 90 at revision 3 returns to the value
            // confirmed earlier.
            copyCanvasPart(m_state.userOverrides, m_appliedOverrides);
            rolledBack = true;
        }
    }
    if (pluginSettingsRequested == revision) {
        m_pluginSettingsResolvedRevision = std::max(m_pluginSettingsResolvedRevision, revision);
        if (!resolution.pluginSettingsApplied) {
            m_state.userOverrides.pluginSettings = m_appliedOverrides.pluginSettings;
            rolledBack = true;
        }
    }
    // A confirmation alone never changes the effective settings, so recomputation runs only after
    // a rollback.
    return rolledBack && recomputeEffectiveSettings();
}

bool RenderControlResolver::recomputeEffectiveSettings()
{
    // Always rebuilt from the stored baseline, context and overrides, never from the previous
    // effective settings.
    RenderControlEffectiveSettings next =
        overlayUserOverrides(m_state.baselineSettings, m_state.dataContext, m_state.userOverrides);
    const bool changed = next != m_state.effectiveSettings;
    m_state.effectiveSettings = std::move(next);
    return changed;
}

std::optional<RenderControlEffectiveSettingsChange>
RenderControlResolver::changeRecord(bool changed, const RenderControlEffectiveSettings& previous) const
{
    const bool canvasWaiting = canvasPending();
    const bool pluginSettingsWaiting = pluginSettingsPending();
    // A pending domain forces a record even when nothing changed, so the applier is asked again.
    // When both domains are settled and nothing changed, no record is produced.
    if (!changed && !canvasWaiting && !pluginSettingsWaiting)
        return std::nullopt;
    RenderControlEffectiveSettingsChange change;
    change.revision = m_state.revision;
    change.settings = m_state.effectiveSettings;
    change.userOverrides = m_state.userOverrides;
    // A domain's flag is set when its effective settings differ from `previous` or when it is
    // still pending.
    change.canvasChanged = m_state.effectiveSettings.canvas != previous.canvas || canvasWaiting;
    change.pluginSettingsChanged =
        !settingValueMapsEqual(m_state.effectiveSettings.pluginSettings, previous.pluginSettings)
        || pluginSettingsWaiting;
    return change;
}
