#pragma once
// Copy assignment of a value handle's owned record, also into a handle whose record was moved away.
// Library-internal.

#include "ShapeKernel/Context.h"

#include <memory>
#include <vector>

namespace mervik::geometry::detail {

template <typename Record>
void assignRecord(std::unique_ptr<Record>& to, const std::unique_ptr<Record>& from)
{
    if (to)
        *to = *from;
    else
        to = std::make_unique<Record>(*from);
}

// A view of a list; an empty list gives a null data pointer.
template <class T>
ArrayView<T> viewOf(const std::vector<T>& v)
{
    return ArrayView<T>(v.empty() ? nullptr : v.data(), v.size());
}

} // namespace mervik::geometry::detail
