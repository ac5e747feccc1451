// The host-facing profile of a Gaussian-splat model: SH facts, the SH degree selection, the setting
// descriptors, info entries and the SH notice.
#include <RadianceLoader/GaussianSplatPlugin.h>

#include "GaussianSplatSettingKeys.h"

#include <algorithm>
#include <cmath>

namespace radiance {

namespace {

using detail::kMaxDrawingKey;
using detail::kShDegreeKey;
using detail::kThresholdKey;

// Builds a localized text; a zh_CN translation is added only when chinese is given, so a
// one-argument call is English only.
TarsilonLocalizedText text(const char* english, const char* chinese = nullptr)
{
    TarsilonLocalizedText t;
    t.text = english;
    if (chinese)
        t.translations.emplace("zh_CN", chinese);
    return t;
}

TarsilonSettingValue uintValue(std::uint64_t v)
{
    TarsilonSettingValue value;
    value.kind = TarsilonSettingValueKind::UInt64;
    value.uintValue = v;
    return value;
}

TarsilonSettingValue doubleValue(double v)
{
    TarsilonSettingValue value;
    value.kind = TarsilonSettingValueKind::Double;
    value.doubleValue = v;
    return value;
}

// Every descriptor built here is user adjustable and takes its value kind from the default; each
// caller passes bounds and a step of that same kind.
TarsilonPluginSettingDescriptor setting(const char* key, const char* groupId, TarsilonLocalizedText groupTitle,
                                        TarsilonLocalizedText label, TarsilonSettingValue defaultValue,
                                        TarsilonSettingValue minimum, TarsilonSettingValue maximum,
                                        TarsilonSettingValue step)
{
    TarsilonPluginSettingDescriptor d;
    d.key = key;
    d.groupId = groupId;
    d.groupTitle = std::move(groupTitle);
    d.label = std::move(label);
    d.valueKind = defaultValue.kind;
    d.defaultValue = std::move(defaultValue);
    d.minimum = std::move(minimum);
    d.maximum = std::move(maximum);
    d.step = std::move(step);
    d.applyScope = 1;
    d.applyTiming = 0;
    d.userAdjustable = true;
    return d;
}

// Every info entry lands in the one summary group, titled in English and Chinese.
TarsilonDataInfoEntry info(const char* key, TarsilonLocalizedText label, TarsilonLocalizedText value)
{
    TarsilonDataInfoEntry e;
    e.key = key;
    e.groupId = "summary";
    e.groupTitle = text("Summary", "概况");
    e.label = std::move(label);
    e.value = std::move(value);
    return e;
}

} // namespace

// Without an SH degree in the profile, the result keeps its defaults with hasSh false. Otherwise
// the render limit is the smallest of the profile's limit, the data degree and 3: data degree 3
// with limit 2 gives 2, which buildGaussianProfile reports as downgraded.
GaussianShInfo shInfoFromProfile(const mervik::SceneBridge::LodModelProfile& profile)
{
    GaussianShInfo sh;
    if (!profile.hasShDegree)
        return sh;
    sh.hasSh = true;
    sh.dataDegree = profile.shDegree;
    const std::uint32_t smallest =
        std::min({std::uint32_t(profile.shDegreeLimit), std::uint32_t(profile.shDegree), std::uint32_t(3)});
    sh.maxRenderDegree = std::int32_t(smallest);
    return sh;
}

// Data without SH accepts only an absent key and then gives degree 0. With SH, an absent key gives
// maxRenderDegree, and a given value must be UInt64, fit in 32 bits and not exceed
// maxRenderDegree; with a maximum of 2, a request of 3 is refused.
bool selectShDegree(const GaussianShInfo& sh, const TarsilonSettingValueMap& settings, std::uint32_t& degree,
                    std::string& failure)
{
    const auto it = settings.find(kShDegreeKey);
    if (!sh.hasSh) {
        degree = 0;
        if (it == settings.end())
            return true;
        failure = "gaussian SH render degree exceeds payload";
        return false;
    }
    degree = std::uint32_t(sh.maxRenderDegree);
    if (it == settings.end())
        return true;
    const TarsilonSettingValue& value = it->second;
    // The 32-bit test runs first so the cast below cannot truncate a large value into range:
    // 4294967298 would otherwise become 2.
    if (value.kind != TarsilonSettingValueKind::UInt64 || value.uintValue > 4294967295ull) {
        failure = "invalid gaussian SH render degree";
        return false;
    }
    if (std::uint32_t(value.uintValue) > std::uint32_t(sh.maxRenderDegree)) {
        failure = "gaussian SH render degree exceeds payload";
        return false;
    }
    degree = std::uint32_t(value.uintValue);
    return true;
}

TarsilonDataProfile buildGaussianProfile(const mervik::SceneBridge::LodModelProfile& lod, const GaussianShInfo& sh)
{
    TarsilonDataProfile profile;
    profile.hasPreferredDriverMode = true;
    // The preferred driver mode depends only on whether the model is within the point budget.
    profile.preferredDriverMode = lod.withinPointBudget ? 1 : 2;
    profile.settingsTitle = text("3DGS Render Settings", "高斯泼溅渲染设置");

    // Downgraded means the render limit fell below the data's own degree; it drives both the info
    // entry and the notice.
    const bool downgraded = sh.hasSh && sh.maxRenderDegree < sh.dataDegree;
    if (sh.hasSh) {
        profile.infoEntries.push_back(info("tarsilon.plugin.gaussianSplat.info.shDataDegree",
                                           text("Data SH degree", "数据 SH 阶数"),
                                           text(std::to_string(sh.dataDegree).c_str())));
        profile.infoEntries.push_back(info("tarsilon.plugin.gaussianSplat.info.shDowngraded",
                                           text("SH downgraded", "SH 已降级"),
                                           downgraded ? text("Yes", "是") : text("No", "否")));
    }
    // A zero point count leaves the entry out.
    if (lod.pointCount != 0)
        profile.infoEntries.push_back(info("tarsilon.plugin.gaussianSplat.info.pointCount", text("Points", "点数"),
                                           text(std::to_string(lod.pointCount).c_str())));

    // These two descriptors advertise the same ranges and defaults that readLodSettings enforces.
    profile.settingDescriptors.push_back(setting(kMaxDrawingKey, "lod", text("LOD"),
                                                 text("Max drawing points", "最大上屏点数"), uintValue(kDefaultSplatBudget),
                                                 uintValue(1), uintValue(100000000), uintValue(1000000)));
    profile.settingDescriptors.push_back(setting(kThresholdKey, "lod", text("LOD"), text("Visible threshold", "可见阈值"),
                                                 doubleValue(100.0), doubleValue(0.0), doubleValue(5000.0),
                                                 doubleValue(1.0)));
    // The SH setting exists only for data with SH. It defaults to the highest renderable degree
    // and lists each degree from 0 up as an option, so a top of 2 gives the options 0, 1 and 2.
    if (sh.hasSh) {
        const std::uint64_t top = std::uint64_t(std::uint32_t(sh.maxRenderDegree));
        auto d = setting(kShDegreeKey, "gaussian", text("Render Details", "渲染细节"),
                         text("SH render degree", "SH 渲染阶数"), uintValue(top), uintValue(0), uintValue(top),
                         uintValue(1));
        for (std::uint64_t degree = 0; degree <= top; ++degree)
            d.options.push_back({text(std::to_string(degree).c_str()), uintValue(degree)});
        profile.settingDescriptors.push_back(std::move(d));
    }
    if (downgraded) {
        TarsilonDataNotice notice;
        notice.key = "tarsilon.plugin.gaussianSplat.notice.shDowngraded";
        notice.severity = TarsilonFeedbackSeverity::Warning;
        notice.title = text("Model Loaded with Reduced SH Detail", "模型已加载，SH 细节已降低");
        notice.message = text("The model exceeded the available rendering resources and was loaded with reduced SH "
                              "detail. Some lighting detail may be reduced.",
                              "模型超出当前可用渲染资源，已使用较低 SH 细节加载，部分光照细节可能降低。");
        profile.notices.push_back(std::move(notice));
    }
    return profile;
}

} // namespace radiance
