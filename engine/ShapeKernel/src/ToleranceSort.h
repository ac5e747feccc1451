#pragma once
// A bottom-up merge sort that stays within bounds whatever the comparator does. The tolerance
// comparisons of the hatching code are not strict weak orders near their tolerances, which the
// standard sorts require.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mervik::geometry {

template <typename T, typename Less>
void toleranceSort(std::vector<T>& values, Less less)
{
    const std::size_t n = values.size();
    if (n < 2)
        return;
    // Short runs by insertion, guarded on both ends.
    constexpr std::size_t kRun = 16;
    for (std::size_t lo = 0; lo < n; lo += kRun) {
        const std::size_t hi = std::min(n, lo + kRun);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            for (std::size_t j = i; j > lo && less(values[j], values[j - 1]); --j)
                std::swap(values[j], values[j - 1]);
        }
    }
    if (n <= kRun)
        return;
    std::vector<T> buffer(n);
    std::vector<T>* from = &values;
    std::vector<T>* to = &buffer;
    for (std::size_t width = kRun; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(n, lo + width);
            const std::size_t hi = std::min(n, lo + 2 * width);
            std::size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                (*to)[k++] = less((*from)[j], (*from)[i]) ? std::move((*from)[j++]) : std::move((*from)[i++]);
            while (i < mid)
                (*to)[k++] = std::move((*from)[i++]);
            while (j < hi)
                (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &values)
        values = std::move(*from);
}

} // namespace mervik::geometry
