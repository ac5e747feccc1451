// Fork-join over the plug-in's worker pool, for work that one call splits into independent items.
#pragma once

#include <cstddef>
#include <functional>

namespace radiance {

class GaussianThreadPool;

// Runs task(0) … task(count − 1) and returns when all have finished. The calling thread takes items
// too, and the pool's workers help as they come free, so the call never waits for a busy pool: an
// item is only waited for while another thread runs it. Without a pool (null) the items run in order
// on the calling thread. The first exception of an item is rethrown once every item has ended.
void runParallel(GaussianThreadPool* pool, std::size_t count, const std::function<void(std::size_t)>& task);

// Splits [0, total) into ranges of at least `grain` items, at most about four per worker and the
// caller, and runs body(begin, end) for each through runParallel.
void runParallelRanges(GaussianThreadPool* pool, std::size_t total, std::size_t grain,
                       const std::function<void(std::size_t, std::size_t)>& body);

} // namespace radiance
