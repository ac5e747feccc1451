/*
 * Builds setting values, descriptors, data contexts, override sets and apply reports for
 * render-control tests. Each builder fills only the fields its arguments name and leaves the rest
 * default-constructed. The GoogleTest PrintTo overloads make failed comparisons of these records
 * print readable values: setting values by kind, maps as key=value pairs, and absent override
 * fields as a dash.
 */
#pragma once

#include <TarsilonRenderControlRecords.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Builders and printers for render-control tests.
namespace rctest {

inline TarsilonSettingValue boolValue(bool v)
{
    // Only the field matching the chosen kind is set; the other value fields keep their
    // default-constructed contents.
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::Bool;
    s.boolValue = v;
    return s;
}
inline TarsilonSettingValue intValue(std::int64_t v)
{
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::Int64;
    s.intValue = v;
    return s;
}
inline TarsilonSettingValue uintValue(std::uint64_t v)
{
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::UInt64;
    s.uintValue = v;
    return s;
}
inline TarsilonSettingValue doubleValue(double v)
{
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::Double;
    s.doubleValue = v;
    return s;
}
inline TarsilonSettingValue stringValue(std::string v)
{
    TarsilonSettingValue s;
    s.kind = TarsilonSettingValueKind::String;
    s.stringValue = std::move(v);
    return s;
}

// A descriptor of the default's kind; a minimum or maximum left default (a String) sets no bound.
inline TarsilonPluginSettingDescriptor descriptor(std::string key, TarsilonSettingValue defaultValue,
                                                  TarsilonSettingValue minimum = {},
                                                  TarsilonSettingValue maximum = {})
{
    TarsilonPluginSettingDescriptor d;
    d.key = std::move(key);
    // Read before the default is moved from, so the descriptor accepts exactly the default's kind.
    d.valueKind = defaultValue.kind;
    d.defaultValue = std::move(defaultValue);
    d.minimum = std::move(minimum);
    d.maximum = std::move(maximum);
    return d;
}

inline TarsilonPluginSettingDescriptor withOptions(TarsilonPluginSettingDescriptor d,
                                                   const std::vector<TarsilonSettingValue>& values)
{
    // Each value becomes one option. Once any option exists, normalizeSettingValue accepts only
    // these exact values and ignores the bounds.
    for (const TarsilonSettingValue& v : values) {
        TarsilonSettingOption option;
        option.value = v;
        d.options.push_back(option);
    }
    return d;
}

inline RenderControlDataContext contextWith(std::vector<TarsilonPluginSettingDescriptor> descriptors)
{
    // All other context fields keep their defaults, including the absent preferred mode, so the
    // baseline rendering mode is not changed.
    RenderControlDataContext context;
    context.settingDescriptors = std::move(descriptors);
    return context;
}

inline RenderControlUserOverrides fieldOfView(double fov)
{
    RenderControlUserOverrides o;
    // Only the field of view is present. The other fields stay absent, so overlayUserOverrides
    // leaves their baseline values in force.
    o.fieldOfView = RenderControlOptionalDouble(fov);
    return o;
}

// The applier's report on `revision`, echoing `overrides`.
inline RenderControlSettingsApplyResolution report(std::uint64_t revision, const RenderControlUserOverrides& overrides,
                                                   bool canvasApplied, bool pluginSettingsApplied)
{
    RenderControlSettingsApplyResolution r;
    r.revision = revision;
    // The echoed overrides are what applyResolution records as confirmed for each domain that
    // reports success.
    r.userOverrides = overrides;
    r.canvasApplied = canvasApplied;
    r.pluginSettingsApplied = pluginSettingsApplied;
    return r;
}

} // namespace rctest

inline void PrintTo(const TarsilonSettingValue& v, std::ostream* os)
{
    // Each known kind returns from its case, so the trailing line prints only an unknown kind,
    // shown as its number.
    switch (v.kind) {
    case TarsilonSettingValueKind::Bool: *os << "Bool " << v.boolValue; return;
    case TarsilonSettingValueKind::Int64: *os << "Int64 " << v.intValue; return;
    case TarsilonSettingValueKind::UInt64: *os << "UInt64 " << v.uintValue; return;
    case TarsilonSettingValueKind::Double: *os << "Double " << v.doubleValue; return;
    case TarsilonSettingValueKind::String: *os << "String \"" << v.stringValue << '"'; return;
    }
    *os << "kind " << int(v.kind);
}

inline void PrintTo(const TarsilonSettingValueMap& map, std::ostream* os)
{
    *os << '{';
    for (const auto& [key, value] : map) {
        *os << ' ' << key << '=';
        PrintTo(value, os);
    }
    *os << " }";
}

inline void PrintTo(const RenderControlCanvasSettings& c, std::ostream* os)
{
    *os << "fov " << c.fieldOfView << ", culling " << c.cullingFovScale << ", mode " << int(c.renderingMode);
}

inline void PrintTo(const RenderControlEffectiveSettings& s, std::ostream* os)
{
    PrintTo(s.canvas, os);
    *os << ", plug-in ";
    PrintTo(s.pluginSettings, os);
}

inline void PrintTo(const RenderControlUserOverrides& o, std::ostream* os)
{
    *os << "fov ";
    // An absent optional prints as '-', which keeps an absent override distinct from a present one
    // holding any value.
    if (o.fieldOfView.hasValue)
        *os << o.fieldOfView.value;
    else
        *os << '-';
    *os << ", culling ";
    if (o.cullingFovScale.hasValue)
        *os << o.cullingFovScale.value;
    else
        *os << '-';
    *os << ", mode ";
    if (o.renderingMode.hasValue)
        *os << int(o.renderingMode.value);
    else
        *os << '-';
    *os << ", plug-in ";
    PrintTo(o.pluginSettings, os);
}
