// Page-size hints for large buffers that are about to be written whole, and returning freed ones.
#pragma once

#include <cstddef>
#include <vector>

namespace radiance::detail {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages: a large
// fresh buffer then takes one page fault per 2 MiB instead of one per 4 KiB when it is first written.
// Only a hint (the memory stays as it is); does nothing where huge pages are not offered.
void adviseHugePages(void* data, std::size_t bytes);

// Gives memory the allocator keeps after large temporary blocks were freed back to the system (glibc
// keeps freed blocks of up to 32 MiB in its per-thread arenas). Costs a walk over the arenas.
void releaseFreedMemory();

// Resizes v to count elements that are about to be written whole; a block allocated for it here is
// advised to huge pages before its first write.
template <class T>
void resizeFresh(std::vector<T>& v, std::size_t count)
{
    if (v.capacity() < count) {
        v.reserve(count);
        adviseHugePages(v.data(), count * sizeof(T));
    }
    v.resize(count);
}

} // namespace radiance::detail
