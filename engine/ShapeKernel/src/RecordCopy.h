#pragma once
// Copy assignment of a value handle's owned record, also into a handle whose record was moved away.
// Library-internal.

#include <memory>

namespace mervik::geometry::detail {

template <typename Record>
void assignRecord(std::unique_ptr<Record>& to, const std::unique_ptr<Record>& from)
{
    if (to)
        *to = *from;
    else
        to = std::make_unique<Record>(*from);
}

} // namespace mervik::geometry::detail
