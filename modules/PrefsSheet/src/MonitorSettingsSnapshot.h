/*
 * Holds the monitor overlay switches as one plain value that can be copied, compared and reset to
 * defaults. The fields() table gives a member pointer for each switch, so defaults() and
 * operator== walk every switch in one loop instead of naming each one. A switch added to the
 * struct must also go into that table and into FieldCount, or comparison and defaults ignore it.
 */
#pragma once

#include <array>

// The fifteen switches of the system monitor overlay, in their declared order. Serves as the stored
// values, the controller's baseline, the page's draft and the defaults.
struct MonitorSettingsSnapshot
{
    bool processMetricsEnabled = false;
    bool frameRateVisible = false;
    bool cpuVisible = false;
    bool cpuSystemUsageVisible = false;
    bool cpuFrequencyVisible = false;
    bool cpuStaticDetailsVisible = false;
    bool cpuProcessUsageVisible = false;
    bool memoryVisible = false;
    bool memorySystemUsageVisible = false;
    bool memoryProcessUsageVisible = false;
    bool gpuVisible = false;
    bool gpuSystemUsageVisible = false;
    bool gpuMemoryVisible = false;
    bool gpuDedicatedSharedMemoryVisible = false;
    bool gpuProcessMemoryVisible = false;

    // Must equal the number of entries in fields(); an initializer with more entries than this
    // fails to compile.
    static constexpr int FieldCount = 15;
    using Field = bool MonitorSettingsSnapshot::*;
    // Member pointers in field order.
    static const std::array<Field, FieldCount>& fields()
    {
        // A function-local static, built once on the first call and shared by every later call;
        // C++11 makes that first initialization thread-safe.
        static const std::array<Field, FieldCount> f{
            &MonitorSettingsSnapshot::processMetricsEnabled, &MonitorSettingsSnapshot::frameRateVisible,
            &MonitorSettingsSnapshot::cpuVisible, &MonitorSettingsSnapshot::cpuSystemUsageVisible,
            &MonitorSettingsSnapshot::cpuFrequencyVisible, &MonitorSettingsSnapshot::cpuStaticDetailsVisible,
            &MonitorSettingsSnapshot::cpuProcessUsageVisible, &MonitorSettingsSnapshot::memoryVisible,
            &MonitorSettingsSnapshot::memorySystemUsageVisible, &MonitorSettingsSnapshot::memoryProcessUsageVisible,
            &MonitorSettingsSnapshot::gpuVisible, &MonitorSettingsSnapshot::gpuSystemUsageVisible,
            &MonitorSettingsSnapshot::gpuMemoryVisible, &MonitorSettingsSnapshot::gpuDedicatedSharedMemoryVisible,
            &MonitorSettingsSnapshot::gpuProcessMemoryVisible};
        return f;
    }

    // The page's restore-defaults values (process level and the three process items off, the rest on).
    static MonitorSettingsSnapshot defaults()
    {
        MonitorSettingsSnapshot s;
        // Turns every switch on first, and the four assignments below switch off the exceptions,
        // so a switch added to the table defaults to on.
        for (Field f : fields())
            s.*f = true;
        s.processMetricsEnabled = false;
        s.cpuProcessUsageVisible = false;
        s.memoryProcessUsageVisible = false;
        s.gpuProcessMemoryVisible = false;
        return s;
    }

    bool operator==(const MonitorSettingsSnapshot& o) const
    {
        // Compares switch by switch through the member-pointer table and stops at the first
        // difference.
        for (Field f : fields()) {
            if (this->*f != o.*f)
                return false;
        }
        return true;
    }
    bool operator!=(const MonitorSettingsSnapshot& o) const { return !(*this == o); }
};
