#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Typed setting values of the data-plug-in contract, Qt-free: only the field of `kind` is meaningful.
enum class TarsilonSettingValueKind : std::int32_t { Bool = 0, Int64 = 1, UInt64 = 2, Double = 3, String = 4 };

struct TarsilonSettingValue
{
    TarsilonSettingValueKind kind = TarsilonSettingValueKind::String;
    bool boolValue = false;
    std::int64_t intValue = 0;
    std::uint64_t uintValue = 0;
    double doubleValue = 0.0;
    std::string stringValue;

    // Equal kinds and equal field of that kind; NaN and kinds outside 0..4 never compare equal.
    bool operator==(const TarsilonSettingValue& o) const
    {
        if (kind != o.kind)
            return false;
        switch (kind) {
        case TarsilonSettingValueKind::Bool: return boolValue == o.boolValue;
        case TarsilonSettingValueKind::Int64: return intValue == o.intValue;
        case TarsilonSettingValueKind::UInt64: return uintValue == o.uintValue;
        case TarsilonSettingValueKind::Double: return doubleValue == o.doubleValue;
        case TarsilonSettingValueKind::String: return stringValue == o.stringValue;
        }
        return false;
    }
    bool operator!=(const TarsilonSettingValue& o) const { return !(*this == o); }
};

using TarsilonSettingValueMap = std::unordered_map<std::string, TarsilonSettingValue>;

// Same size, and every key of a present in b with an equal value.
inline bool settingValueMapsEqual(const TarsilonSettingValueMap& a, const TarsilonSettingValueMap& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [key, value] : a) {
        const auto it = b.find(key);
        if (it == b.end() || it->second != value)
            return false;
    }
    return true;
}
