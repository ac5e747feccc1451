// The data adapter's checks of what a data plug-in declares about its data: setting descriptors,
// the render-mode capability, the data context render control receives and the runtime settings a
// loaded session may be given. Pure functions, any thread; only normalizeDataProfile logs.
#pragma once

#include <TarsilonDataPluginTypes.h>
#include <TarsilonRenderControlRecords.h>

#include <vector>

namespace DataProfileChecks {

using Descriptors = std::vector<TarsilonPluginSettingDescriptor>;

// True when the list is valid as a whole (keys non-empty, outside "tarsilon.host.", unique; scope and
// timing 0..2; every descriptor sound); `accepted` then holds a copy of it, otherwise it is empty.
bool validateSettingDescriptors(const Descriptors& descriptors, Descriptors& accepted);

// A known kind matched by the default, a usable range for the numeric kinds, and a default and
// options that are acceptable, distinct and agree.
bool isDescriptorSound(const TarsilonPluginSettingDescriptor& descriptor);

// The value has the descriptor's kind and lies in its range (a Double must be finite).
bool isValueAcceptable(const TarsilonPluginSettingDescriptor& descriptor, const TarsilonSettingValue& value);

// Unsupported: no key and no modes. Supported: the key names a user-adjustable String runtime setting
// with options, and the current value and the modes are among its options.
bool isRenderModeCapabilityValid(const TarsilonRenderModeCapability& capability, const Descriptors& descriptors);

// The profile with an invalid capability replaced by the empty one; a capability that claimed to be
// supported is logged as a warning.
TarsilonDataProfile normalizeDataProfile(TarsilonDataProfile profile, const Descriptors& descriptors);

// What render control receives for a normalized profile and its validated descriptors.
RenderControlDataContext buildDataContext(const TarsilonDataProfile& profile, const Descriptors& descriptors);

// The descriptors the settings panel lists: all but the render-mode selector of a supported capability.
Descriptors filterPanelSettingDescriptors(const Descriptors& descriptors, const TarsilonRenderModeCapability& capability);

// The settings a loaded session may be given: those of runtime descriptors (scope 1, timing 0) whose
// value has the declared kind. Values are not range-checked.
TarsilonSettingValueMap filterRuntimeSettings(const TarsilonSettingValueMap& settings, const Descriptors& descriptors);

} // namespace DataProfileChecks
