/*
 * Gives large buffers a huge-page hint through madvise on Linux and hands glibc's freed memory
 * back with malloc_trim; elsewhere both calls do nothing.
 */
#include "HugePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace radiance::detail {

void adviseHugePages(void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    // Only whole 2 MiB pages are advised: start rounds up and the end rounds down, so 2 MiB at
    // address 1 MiB gives begin 2 MiB and end 2 MiB, and nothing is advised.
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
    if (data && end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // failure leaves small pages
#else
    (void)data;
    (void)bytes;
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace radiance::detail
