#pragma once

#include <QtGlobal>

// The step every settings setter ends with, once its value is normalised.
namespace prefstore {

// Whether a normalised value leaves a setting as it is; floats compare fuzzily.
template <typename T>
bool sameSetting(const T& stored, const T& value)
{
    return stored == value;
}

inline bool sameSetting(float stored, float value)
{
    return qFuzzyCompare(stored, value);
}

// Unless `value` is the same as `member`: stores it, calls `save`, then emits `signal` of `owner`
// with the stored value. True when the setting changed.
template <typename Owner, typename T, typename Signal, typename Save>
bool changeSetting(Owner& owner, T& member, const T& value, Signal signal, Save&& save)
{
    if (sameSetting(member, value))
        return false;
    member = value;
    save();
    emit(owner.*signal)(member);
    return true;
}

} // namespace prefstore
