/*
 * Thin wrappers over the TarsilonDataContract validators, plus the steps the adapter takes on a
 * plug-in's profile after validation. A capability that fails the check is replaced by the
 * default-constructed one. The normalized profile and accepted descriptors are then turned into
 * the render-control data context. The descriptor list is also narrowed two ways: for the settings
 * panel, and for the settings a loaded session may receive. Validation comes first, then
 * normalizeDataProfile, then buildDataContext, and only normalization writes to the log.
 */
#include "DataProfileChecks.h"

#include "SourceRouterLog.h"

namespace DataProfileChecks {

bool validateSettingDescriptors(const Descriptors& descriptors, Descriptors& accepted)
{
    // Cleared before the check so that a rejected list leaves `accepted` empty rather than holding
    // whatever the caller passed in.
    accepted.clear();
    if (!TarsilonDataContract::isValidSettingDescriptorList(descriptors))
        return false;
    accepted = descriptors;
    return true;
}

bool isDescriptorSound(const TarsilonPluginSettingDescriptor& descriptor)
{
    return TarsilonDataContract::isValidSettingDescriptor(descriptor);
}

bool isValueAcceptable(const TarsilonPluginSettingDescriptor& descriptor, const TarsilonSettingValue& value)
{
    return TarsilonDataContract::valueFits(value, descriptor);
}

bool isRenderModeCapabilityValid(const TarsilonRenderModeCapability& capability, const Descriptors& descriptors)
{
    return TarsilonDataContract::isValidRenderModeCapability(capability, descriptors);
}

TarsilonDataProfile normalizeDataProfile(TarsilonDataProfile profile, const Descriptors& descriptors)
{
    if (!isRenderModeCapabilityValid(profile.renderModeCapability, descriptors)) {
        // Only a capability that claimed support earns a warning; an unsupported one that still
        // carries a key or modes is reset silently.
        if (profile.renderModeCapability.supported)
            qCWarning(lcSourceRouter) << "[DataAdapter] plugin returned invalid render mode capability; it will be ignored";
        // The default-constructed capability is what the header calls unsupported: no key and no
        // modes, so filterPanelSettingDescriptors then keeps every descriptor.
        profile.renderModeCapability = TarsilonRenderModeCapability{};
    }
    return profile;
}

RenderControlDataContext buildDataContext(const TarsilonDataProfile& profile, const Descriptors& descriptors)
{
    RenderControlDataContext context;
    if (profile.hasPreferredDriverMode)
        context.preferredDriverMode = RenderControlOptionalDriverMode(RenderControlDriverMode(profile.preferredDriverMode));
    context.renderModeCapability = profile.renderModeCapability;
    context.settingsTitle = profile.settingsTitle;
    context.infoEntries = profile.infoEntries;
    context.settingDescriptors = descriptors;
    // Uses the capability exactly as given; the header expects a profile that has already passed
    // normalizeDataProfile.
    context.panelSettingDescriptors = filterPanelSettingDescriptors(descriptors, profile.renderModeCapability);
    return context;
}

Descriptors filterPanelSettingDescriptors(const Descriptors& descriptors, const TarsilonRenderModeCapability& capability)
{
    // An unsupported capability, or one without a key, removes nothing: the panel gets the whole
    // list.
    if (!capability.supported || capability.settingKey.empty())
        return descriptors;
    Descriptors panel;
    panel.reserve(descriptors.size());
    for (const TarsilonPluginSettingDescriptor& d : descriptors)
        if (d.key != capability.settingKey)
            panel.push_back(d);
    return panel;
}

TarsilonSettingValueMap filterRuntimeSettings(const TarsilonSettingValueMap& settings, const Descriptors& descriptors)
{
    TarsilonSettingValueMap kept;
    for (const TarsilonPluginSettingDescriptor& d : descriptors) {
        // Only applyScope 1 with applyTiming 0 counts as a runtime setting; a load-only descriptor
        // (scope 0) is skipped even when the map holds its key.
        if (d.applyScope != 1 || d.applyTiming != 0)
            continue;
        const auto it = settings.find(d.key);
        // The kind must match exactly and the range is not checked. Map entries whose keys no
        // descriptor names are never copied, e.g. {"p.mode", "p.other"} against one descriptor
        // "p.mode" keeps only "p.mode".
        if (it != settings.end() && it->second.kind == d.valueKind)
            kept.emplace(it->first, it->second);
    }
    return kept;
}

} // namespace DataProfileChecks
