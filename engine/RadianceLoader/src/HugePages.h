// A page-size hint for large buffers that are about to be written whole.
#pragma once

#include <cstddef>

namespace radiance::detail {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages: a large
// fresh buffer then takes one page fault per 2 MiB instead of one per 4 KiB when it is first written.
// Only a hint (the memory stays as it is); does nothing where huge pages are not offered.
void adviseHugePages(void* data, std::size_t bytes);

} // namespace radiance::detail
