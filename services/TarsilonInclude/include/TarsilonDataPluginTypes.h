#pragma once

#include "TarsilonSettingValue.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mervik::SceneBridge {
class Scene;
} // namespace mervik::SceneBridge

// The value records of the data-plug-in contract (ABI 1.0), standard library only: host and plug-in
// compile this one header, so the records cross the library boundary unchanged. All text is UTF-8.
// The rules at the end say what a valid answer of each plug-in call is; the host enforces them.

// A user-visible text: the English text and translations by locale name ("zh_CN"). Empty when the
// text is empty and there is no translation.
struct TarsilonLocalizedText
{
    std::string text;
    std::unordered_map<std::string, std::string> translations;

    bool isEmpty() const { return text.empty() && translations.empty(); }
    bool operator==(const TarsilonLocalizedText& o) const { return text == o.text && translations == o.translations; }
    bool operator!=(const TarsilonLocalizedText& o) const { return !(*this == o); }
};

enum class TarsilonFeedbackSeverity : std::int32_t { Information = 0, Warning = 1 };

// What a plug-in says about a failure or a condition: a kebab-case code, a text for the user and an
// English diagnostic. Empty when code, message and diagnostic are all empty (severity does not count).
struct TarsilonDataFeedback
{
    std::string code;
    TarsilonFeedbackSeverity severity = TarsilonFeedbackSeverity::Warning;
    TarsilonLocalizedText message;
    std::string diagnostic;

    bool isEmpty() const { return code.empty() && message.isEmpty() && diagnostic.empty(); }
    bool operator==(const TarsilonDataFeedback& o) const
    {
        return code == o.code && severity == o.severity && message == o.message && diagnostic == o.diagnostic;
    }
    bool operator!=(const TarsilonDataFeedback& o) const { return !(*this == o); }
};

// The plug-in's identity; `resultTypeId` is matched against the data file policy.
struct TarsilonDataPluginDescriptor
{
    std::string displayName;
    std::string version;
    std::string resultTypeId;
    std::uint32_t abiMajor = 1;
    std::uint32_t abiMinor = 0;
};

// The file or folder to open: an absolute path with forward slashes.
struct TarsilonDataSource
{
    std::string path;
    bool isDirectory = false;
};

// How sure the plug-in is (0..100) that it can load a source; `feedback` says why not.
struct TarsilonDataProbeResult
{
    bool supported = false;
    std::uint32_t confidence = 0;
    TarsilonDataFeedback feedback;
};

struct TarsilonSettingOption
{
    TarsilonLocalizedText label;
    TarsilonSettingValue value;

    bool operator==(const TarsilonSettingOption& o) const { return label == o.label && value == o.value; }
    bool operator!=(const TarsilonSettingOption& o) const { return !(*this == o); }
};

// One setting a plug-in exposes for its data. Only `applyScope` 1 with `applyTiming` 0 reaches
// applyRuntimeSettings of a loaded session.
struct TarsilonPluginSettingDescriptor
{
    std::string key;
    std::string groupId;
    TarsilonLocalizedText groupTitle;
    TarsilonLocalizedText label;
    TarsilonSettingValueKind valueKind = TarsilonSettingValueKind::String;
    TarsilonSettingValue defaultValue;
    TarsilonSettingValue minimum;
    TarsilonSettingValue maximum;
    TarsilonSettingValue step;
    std::vector<TarsilonSettingOption> options;
    std::int32_t applyScope = 1;
    std::int32_t applyTiming = 0;
    bool userAdjustable = true;

    bool operator==(const TarsilonPluginSettingDescriptor& o) const
    {
        return key == o.key && groupId == o.groupId && groupTitle == o.groupTitle && label == o.label
            && valueKind == o.valueKind && defaultValue == o.defaultValue && minimum == o.minimum
            && maximum == o.maximum && step == o.step && options == o.options && applyScope == o.applyScope
            && applyTiming == o.applyTiming && userAdjustable == o.userAdjustable;
    }
    bool operator!=(const TarsilonPluginSettingDescriptor& o) const { return !(*this == o); }
};

// A display-mode selector: the setting `settingKey` picks one of `modes`.
struct TarsilonRenderModeCapability
{
    bool supported = false;
    std::string settingKey;
    TarsilonSettingValue currentValue;
    std::vector<TarsilonSettingOption> modes;

    bool operator==(const TarsilonRenderModeCapability& o) const
    {
        return supported == o.supported && settingKey == o.settingKey && currentValue == o.currentValue
            && modes == o.modes;
    }
    bool operator!=(const TarsilonRenderModeCapability& o) const { return !(*this == o); }
};

// A read-only fact about the loaded data, its value already formatted.
struct TarsilonDataInfoEntry
{
    std::string key;
    std::string groupId;
    TarsilonLocalizedText groupTitle;
    TarsilonLocalizedText label;
    TarsilonLocalizedText value;

    bool operator==(const TarsilonDataInfoEntry& o) const
    {
        return key == o.key && groupId == o.groupId && groupTitle == o.groupTitle && label == o.label
            && value == o.value;
    }
    bool operator!=(const TarsilonDataInfoEntry& o) const { return !(*this == o); }
};

// A notice for the user about the loaded data.
struct TarsilonDataNotice
{
    std::string key;
    TarsilonFeedbackSeverity severity = TarsilonFeedbackSeverity::Warning;
    TarsilonLocalizedText title;
    TarsilonLocalizedText message;

    bool operator==(const TarsilonDataNotice& o) const
    {
        return key == o.key && severity == o.severity && title == o.title && message == o.message;
    }
    bool operator!=(const TarsilonDataNotice& o) const { return !(*this == o); }
};

// What the plug-in knows about a source before and after loading it. A non-empty feedback code
// reports that the profile could not be built. `preferredDriverMode` counts like
// RenderControlDriverMode (0 none, 1 and 2 the viewer's two modes).
struct TarsilonDataProfile
{
    bool hasPreferredDriverMode = false;
    std::int32_t preferredDriverMode = 0;
    TarsilonRenderModeCapability renderModeCapability;
    TarsilonLocalizedText settingsTitle;
    std::vector<TarsilonDataInfoEntry> infoEntries;
    std::vector<TarsilonPluginSettingDescriptor> settingDescriptors;
    std::vector<TarsilonDataNotice> notices;
    TarsilonDataFeedback feedback;
};

// An axis-aligned box in scene units. The default is the empty box (minima at the largest finite
// double, maxima at its negation); a box is valid when all six values are finite and max >= min.
struct TarsilonDataBounds
{
    double minX = DBL_MAX;
    double minY = DBL_MAX;
    double minZ = DBL_MAX;
    double maxX = -DBL_MAX;
    double maxY = -DBL_MAX;
    double maxZ = -DBL_MAX;

    bool isValid() const
    {
        return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(minZ) && std::isfinite(maxX)
            && std::isfinite(maxY) && std::isfinite(maxZ) && maxX >= minX && maxY >= minY && maxZ >= minZ;
    }
    bool operator==(const TarsilonDataBounds& o) const
    {
        return minX == o.minX && minY == o.minY && minZ == o.minZ && maxX == o.maxX && maxY == o.maxY
            && maxZ == o.maxZ;
    }
    bool operator!=(const TarsilonDataBounds& o) const { return !(*this == o); }
};

// A viewpoint the data suggests: eye position, viewing direction and up vector (any lengths).
struct TarsilonDataSpawnPoint
{
    double eye[3] = {0.0, 0.0, 0.0};
    double forward[3] = {0.0, 0.0, 0.0};
    double up[3] = {0.0, 0.0, 0.0};

    bool operator==(const TarsilonDataSpawnPoint& o) const
    {
        for (int i = 0; i < 3; ++i)
            if (eye[i] != o.eye[i] || forward[i] != o.forward[i] || up[i] != o.up[i])
                return false;
        return true;
    }
    bool operator!=(const TarsilonDataSpawnPoint& o) const { return !(*this == o); }
};

enum class TarsilonDataSessionState : std::int32_t { Loading = 1, Ready = 2, Failed = 3 };

// 3 is reserved and never valid.
enum class TarsilonDataLoadStage : std::int32_t {
    Initializing = 0,
    Streaming = 1,
    Completed = 2,
    Failed = 4,
    CompletedAfterStall = 5,
};

// Argument of load: the source, the canvas scene (null while the canvas is not ready) and the
// effective values of the plug-in's settings (a key may be missing).
struct TarsilonDataLoadRequest
{
    TarsilonDataSource source;
    std::shared_ptr<mervik::SceneBridge::Scene> scene;
    TarsilonSettingValueMap settings;
};

// Answer of load. On success `sessionId` is the plug-in's handle for every later call.
struct TarsilonDataLoadResult
{
    bool success = false;
    std::uint64_t sessionId = 0;
    TarsilonDataSessionState sessionState = TarsilonDataSessionState::Loading;
    TarsilonDataLoadStage loadStage = TarsilonDataLoadStage::Initializing;
    std::uint64_t sceneNodeId = 0;
    TarsilonDataBounds bounds;
    std::string dataFormatName;
    TarsilonDataProfile profile;
    TarsilonDataFeedback feedback;
    bool hasSpawnPoint = false;
    TarsilonDataSpawnPoint spawnPoint;
};

// Filled by queryProgress.
struct TarsilonDataLoadProgress
{
    TarsilonDataSessionState sessionState = TarsilonDataSessionState::Loading;
    TarsilonDataLoadStage loadStage = TarsilonDataLoadStage::Initializing;
    std::int32_t progressPercent = 0;
    TarsilonDataBounds bounds;
    TarsilonDataFeedback feedback;
    // On a Completed or CompletedAfterStall snapshot: what the user should know of a load that succeeded
    // only in part (parts that could not be read). Empty otherwise; the host reads it only then.
    TarsilonDataFeedback warning;
};

// Answer of resolveDataSizePaths: the files or folders whose sizes make up the data on disk.
struct TarsilonDataSizePathsResult
{
    bool success = false;
    std::vector<std::string> paths;
    TarsilonDataFeedback feedback;
};

// Answer of ITarsilonDataSizeFiles::resolveDataSizeFiles: the files of resolveDataSizePaths as their
// folder once and names below it, so that many files in a deep folder do not repeat its path.
struct TarsilonDataSizeFilesResult
{
    bool success = false;
    std::string folder; // absolute, ending in '/'
    std::string names;  // paths relative to folder ("sub/a.glb"), each ended by '\0'
    TarsilonDataFeedback feedback;
};

// Answer of applyRuntimeSettings.
struct TarsilonRuntimeSettingsResult
{
    bool applied = false;
    TarsilonDataFeedback feedback;
};

// What a valid answer is. Pure functions of their arguments; any thread.
namespace TarsilonDataContract {

constexpr std::uint32_t kHostAbiMajor = 1;
constexpr std::uint32_t kHostAbiMinor = 0;
constexpr const char* kReservedHostKeyPrefix = "tarsilon.host.";

// True when the text holds nothing but ASCII white space.
inline bool isBlank(const std::string& text)
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v')
            return false;
    return true;
}

// Major 1 and minor not above 0, compared unsigned.
inline bool isAbiCompatible(std::uint32_t abiMajor, std::uint32_t abiMinor)
{
    return abiMajor == kHostAbiMajor && abiMinor <= kHostAbiMinor;
}

// A name, a result type and a compatible ABI; the version text is free.
inline bool isValidDescriptor(const TarsilonDataPluginDescriptor& descriptor)
{
    return !descriptor.displayName.empty() && !descriptor.resultTypeId.empty()
        && isAbiCompatible(descriptor.abiMajor, descriptor.abiMinor);
}

// A confidence of at most 100; a supported answer competes with it, 0 included.
inline bool isValidProbeResult(const TarsilonDataProbeResult& probe) { return probe.confidence <= 100; }

inline bool isKnownKind(TarsilonSettingValueKind kind)
{
    return std::int32_t(kind) >= std::int32_t(TarsilonSettingValueKind::Bool)
        && std::int32_t(kind) <= std::int32_t(TarsilonSettingValueKind::String);
}

// The value has the descriptor's kind and lies in its range (a Double must also be finite).
inline bool valueFits(const TarsilonSettingValue& value, const TarsilonPluginSettingDescriptor& descriptor)
{
    if (value.kind != descriptor.valueKind)
        return false;
    switch (value.kind) {
    case TarsilonSettingValueKind::Bool:
    case TarsilonSettingValueKind::String: return true;
    case TarsilonSettingValueKind::Int64:
        return descriptor.minimum.intValue <= value.intValue && value.intValue <= descriptor.maximum.intValue;
    case TarsilonSettingValueKind::UInt64:
        return descriptor.minimum.uintValue <= value.uintValue && value.uintValue <= descriptor.maximum.uintValue;
    case TarsilonSettingValueKind::Double:
        return std::isfinite(value.doubleValue) && descriptor.minimum.doubleValue <= value.doubleValue
            && value.doubleValue <= descriptor.maximum.doubleValue;
    }
    return false;
}

// A known kind matched by the default, a usable range for the numeric kinds, a default and options
// that fit, no two equal options, and a default among the options when there are any.
inline bool isValidSettingDescriptor(const TarsilonPluginSettingDescriptor& d)
{
    if (!isKnownKind(d.valueKind) || d.defaultValue.kind != d.valueKind)
        return false;
    const auto rangeHasKind = [&d](TarsilonSettingValueKind kind) {
        return d.minimum.kind == kind && d.maximum.kind == kind && d.step.kind == kind;
    };
    switch (d.valueKind) {
    case TarsilonSettingValueKind::Int64:
        if (!rangeHasKind(d.valueKind) || d.maximum.intValue < d.minimum.intValue || d.step.intValue <= 0)
            return false;
        break;
    case TarsilonSettingValueKind::UInt64:
        if (!rangeHasKind(d.valueKind) || d.maximum.uintValue < d.minimum.uintValue || d.step.uintValue == 0)
            return false;
        break;
    case TarsilonSettingValueKind::Double:
        if (!rangeHasKind(d.valueKind) || !std::isfinite(d.minimum.doubleValue)
            || !std::isfinite(d.maximum.doubleValue) || !std::isfinite(d.step.doubleValue)
            || d.minimum.doubleValue > d.maximum.doubleValue || !(d.step.doubleValue > 0.0))
            return false;
        break;
    default: break;
    }
    if (!valueFits(d.defaultValue, d))
        return false;
    bool defaultIsAnOption = d.options.empty();
    for (std::size_t i = 0; i < d.options.size(); ++i) {
        const TarsilonSettingValue& value = d.options[i].value;
        if (!valueFits(value, d))
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (d.options[j].value == value)
                return false;
        defaultIsAnOption = defaultIsAnOption || value == d.defaultValue;
    }
    return defaultIsAnOption;
}

// Non-empty keys outside the host's prefix, each once, scope and timing 0..2, every descriptor valid.
// One bad descriptor refuses the whole list; an empty list is valid.
inline bool isValidSettingDescriptorList(const std::vector<TarsilonPluginSettingDescriptor>& descriptors)
{
    std::unordered_set<std::string> keys;
    for (const TarsilonPluginSettingDescriptor& d : descriptors) {
        if (d.key.empty() || d.key.compare(0, std::char_traits<char>::length(kReservedHostKeyPrefix),
                                           kReservedHostKeyPrefix) == 0)
            return false;
        if (d.applyScope < 0 || d.applyScope > 2 || d.applyTiming < 0 || d.applyTiming > 2)
            return false;
        if (!isValidSettingDescriptor(d) || !keys.insert(d.key).second)
            return false;
    }
    return true;
}

// Unsupported: no key and no modes. Supported: the key names a user-adjustable String runtime
// setting with options among `descriptors`, the current value is its default and one of its options,
// and the modes are non-empty options of it that include the current value.
inline bool isValidRenderModeCapability(const TarsilonRenderModeCapability& capability,
                                        const std::vector<TarsilonPluginSettingDescriptor>& descriptors)
{
    if (!capability.supported)
        return capability.settingKey.empty() && capability.modes.empty();
    const TarsilonPluginSettingDescriptor* selector = nullptr;
    for (const TarsilonPluginSettingDescriptor& d : descriptors)
        if (d.key == capability.settingKey) {
            selector = &d;
            break;
        }
    if (!selector || selector->valueKind != TarsilonSettingValueKind::String || selector->applyScope != 1
        || selector->applyTiming != 0 || !selector->userAdjustable || selector->options.empty())
        return false;
    const auto isOption = [selector](const TarsilonSettingValue& value) {
        for (const TarsilonSettingOption& option : selector->options)
            if (option.value == value)
                return true;
        return false;
    };
    if (capability.currentValue != selector->defaultValue || !isOption(capability.currentValue)
        || capability.modes.empty())
        return false;
    bool currentIsAMode = false;
    for (const TarsilonSettingOption& mode : capability.modes) {
        if (!isOption(mode.value))
            return false;
        currentIsAMode = currentIsAMode || mode.value == capability.currentValue;
    }
    return currentIsAMode;
}

// The session state that goes with a stage; 0 (never valid) for an unknown stage.
inline std::int32_t sessionStateForStage(TarsilonDataLoadStage stage)
{
    switch (stage) {
    case TarsilonDataLoadStage::Initializing:
    case TarsilonDataLoadStage::Streaming: return std::int32_t(TarsilonDataSessionState::Loading);
    case TarsilonDataLoadStage::Completed:
    case TarsilonDataLoadStage::CompletedAfterStall: return std::int32_t(TarsilonDataSessionState::Ready);
    case TarsilonDataLoadStage::Failed: return std::int32_t(TarsilonDataSessionState::Failed);
    }
    return 0;
}

// Streaming, Completed and CompletedAfterStall need valid bounds.
inline bool stageNeedsBounds(TarsilonDataLoadStage stage)
{
    return stage == TarsilonDataLoadStage::Streaming || stage == TarsilonDataLoadStage::Completed
        || stage == TarsilonDataLoadStage::CompletedAfterStall;
}

// A known stage with its state, a percent of 0..100, feedback exactly when Failed, and valid bounds
// where the stage needs them.
inline bool isValidProgressSnapshot(const TarsilonDataLoadProgress& progress)
{
    const std::int32_t state = sessionStateForStage(progress.loadStage);
    if (state == 0 || std::int32_t(progress.sessionState) != state)
        return false;
    if (progress.progressPercent < 0 || progress.progressPercent > 100)
        return false;
    if (progress.feedback.isEmpty() == (progress.loadStage == TarsilonDataLoadStage::Failed))
        return false;
    return !stageNeedsBounds(progress.loadStage) || progress.bounds.isValid();
}

// An empty feedback, a descriptor list that passes, and a driver mode of 0..2 when one is preferred.
// (A profile with a feedback code is a failure report, not an invalid answer.)
inline bool isValidProfile(const TarsilonDataProfile& profile)
{
    return profile.feedback.isEmpty() && isValidSettingDescriptorList(profile.settingDescriptors)
        && (!profile.hasPreferredDriverMode
            || (profile.preferredDriverMode >= 0 && profile.preferredDriverMode <= 2));
}

// A successful load as the first answer must be: a session and a node (the caller checks that the
// scene holds it), Loading/Initializing, no feedback, a format name and a valid profile.
inline bool isValidSuccessfulLoadResult(const TarsilonDataLoadResult& result)
{
    return result.success && result.sessionId != 0 && result.sceneNodeId != 0
        && result.sessionState == TarsilonDataSessionState::Loading
        && result.loadStage == TarsilonDataLoadStage::Initializing && result.feedback.isEmpty()
        && !isBlank(result.dataFormatName) && isValidProfile(result.profile);
}

// Success: paths, none empty, no feedback. Failure: no paths and a code or diagnostic that is not blank.
inline bool isValidSizePathsResult(const TarsilonDataSizePathsResult& result)
{
    if (result.success) {
        if (result.paths.empty() || !result.feedback.isEmpty())
            return false;
        for (const std::string& path : result.paths)
            if (path.empty())
                return false;
        return true;
    }
    return result.paths.empty() && (!isBlank(result.feedback.diagnostic) || !isBlank(result.feedback.code));
}

// The name list of a TarsilonDataSizeFilesResult: at least one name, each ended by '\0', none empty,
// absolute or with a ".." step (every name lies below the folder).
inline bool isValidSizeFileNames(const std::string& names)
{
    if (names.empty() || names.back() != '\0')
        return false;
    std::size_t start = 0;
    while (start < names.size()) {
        const std::size_t end = names.find('\0', start);
        if (end == start || names[start] == '/')
            return false;
        for (std::size_t step = start; step < end;) {
            const std::size_t slash = std::min(names.find('/', step), end);
            if (slash - step == 2 && names[step] == '.' && names[step + 1] == '.')
                return false;
            step = slash + 1;
        }
        start = end + 1;
    }
    return true;
}

// Success: an absolute folder ending in '/', valid names, no feedback. Failure: no folder, no names and a
// code or diagnostic that is not blank.
inline bool isValidSizeFilesResult(const TarsilonDataSizeFilesResult& result)
{
    if (result.success)
        return result.folder.size() > 0 && result.folder.front() == '/' && result.folder.back() == '/'
               && isValidSizeFileNames(result.names) && result.feedback.isEmpty();
    return result.folder.empty() && result.names.empty()
           && (!isBlank(result.feedback.diagnostic) || !isBlank(result.feedback.code));
}

} // namespace TarsilonDataContract
