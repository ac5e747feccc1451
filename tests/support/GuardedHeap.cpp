// The guarded heap (GuardedHeap.h): the global operator new and delete of the program that compiles this
// file. Outside a GuardedHeap's life they are the C library's malloc and free.
#include "GuardedHeap.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Under a clang sanitizer build the guarded heap is compiled out, and the stubs at the end report
// available() as false and zero blocks.
#define TARSILON_GUARDED_HEAP_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC marks AddressSanitizer and ThreadSanitizer builds with these macros, so those builds get the
// same stubs.
#define TARSILON_GUARDED_HEAP_OFF 1
#endif

#ifndef TARSILON_GUARDED_HEAP_OFF

namespace {

// Blocks start at range + first * kPage, and mmap returns a page-aligned range, so every block
// starts on a multiple of this size.
constexpr std::size_t kPage = 4096;
// This reserves 1 GiB of address space, which is 262144 pages of 4096 bytes, and g_blockPages has
// one entry for each page.
constexpr std::size_t kRangeBytes = std::size_t(1) << 30;
constexpr std::size_t kRangePages = kRangeBytes / kPage;

std::atomic<char*> g_range{nullptr}; // reserved by the first GuardedHeap, kept until the process ends
// This is true only between a GuardedHeap's constructor and its destructor. While it is false,
// guardedBlock returns null and allocations go to malloc.
std::atomic<bool> g_active{false};
// This is the index of the next page not yet given out. It only grows, so no page is handed out
// twice, and a freed block's pages stay unreadable.
std::atomic<std::size_t> g_nextPage{0};
// This counts the guarded blocks given out in the whole process. guardedBlocks() subtracts the
// count taken at construction.
std::atomic<std::size_t> g_blocks{0};
// Only the entry at each block's first page is written, and release reads it to learn how many
// pages to drop.
std::uint32_t g_blockPages[kRangePages]; // the page count of the block that starts at each page
// The constructor saves this action, and onFault and the destructor put it back.
struct sigaction g_previousFaultAction;

bool inRange(const void* address)
{
    // The range is null until the first GuardedHeap exists, so before then every pointer counts as
    // outside and is freed with free. The acquire load pairs with the constructor's release store.
    const char* range = g_range.load(std::memory_order_acquire);
    const char* p = static_cast<const char*>(address);
    return range && p >= range && p < range + kRangeBytes;
}

void writeAddress(const char* text, const void* address)
{
    // The line is built by hand in a stack buffer and written with write(2), because this runs
    // inside a signal handler. The fault message is 40 characters, plus 19 for "0x", 16 digits and
    // the newline, which makes 59 of the 96 bytes.
    char line[96];
    std::size_t n = 0;
    for (const char* c = text; *c; ++c)
        line[n++] = *c;
    auto value = reinterpret_cast<std::uintptr_t>(address);
    line[n++] = '0';
    line[n++] = 'x';
    // This writes sixteen nibbles from bit 60 down to bit 0 and keeps leading zeros, so 0x1234
    // prints as 0x0000000000001234.
    for (int shift = 60; shift >= 0; shift -= 4)
        line[n++] = "0123456789abcdef"[(value >> shift) & 0xf];
    line[n++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(2, line, n);
}

// Names a fault in the guarded range, then lets the fault happen again under the handler that was there.
void onFault(int, siginfo_t* info, void*)
{
    // A fault outside the range gets no line, but the previous handler is put back all the same,
    // so this handler runs for one fault only.
    if (inRange(info->si_addr))
        writeAddress("GuardedHeap: access to a freed block at ", info->si_addr);
    ::sigaction(SIGSEGV, &g_previousFaultAction, nullptr);
}

// A fresh block of whole pages with an unmapped page after it; null when the heap is not guarding, the
// alignment is above a page or the range is used up.
void* guardedBlock(std::size_t size, std::size_t alignment)
{
    // A plain new passes alignment 0. Blocks are only page-aligned, so a larger alignment cannot
    // be met here.
    if (!g_active.load(std::memory_order_acquire) || alignment > kPage)
        return nullptr;
    // A size of 5000 takes 2 pages. A size of 0 still takes one page, so each call gets its own
    // address.
    const std::size_t pages = size == 0 ? 1 : (size + kPage - 1) / kPage;
    // One page more than the block is reserved and stays PROT_NONE as the guard page. For example,
    // with first = 0 and pages = 2, pages 0 and 1 are the block, page 2 is the guard, and the next
    // block starts at 3.
    const std::size_t first = g_nextPage.fetch_add(pages + 1);
    // The counter has already moved past the end, so this call and every later one fall back to
    // the C library.
    if (first + pages + 1 > kRangePages)
        return nullptr;
    char* block = g_range.load(std::memory_order_acquire) + first * kPage;
    // The range was mapped PROT_NONE with MAP_NORESERVE, and only the block's own pages become
    // accessible.
    if (::mprotect(block, pages * kPage, PROT_READ | PROT_WRITE) != 0)
        return nullptr;
    // The page count is stored before the pointer is returned, so a later release of this block
    // finds it.
    g_blockPages[first] = static_cast<std::uint32_t>(pages);
    g_blocks.fetch_add(1);
    return block;
}

void release(void* p)
{
    if (!p)
        return;
    // Pointers outside the range came from malloc or aligned_alloc, whether made before, during or
    // after a GuardedHeap, and go to free. The test is by address, so a guarded block deleted
    // after its GuardedHeap ended is still protected.
    if (!inRange(p)) {
        std::free(p);
        return;
    }
    char* block = static_cast<char*>(p);
    // For example, a block at range + 12288 has its first page at index 3.
    const std::size_t first = std::size_t(block - g_range.load(std::memory_order_acquire)) / kPage;
    const std::size_t bytes = std::size_t(g_blockPages[first]) * kPage;
    ::madvise(block, bytes, MADV_DONTNEED);
    ::mprotect(block, bytes, PROT_NONE);
}

void* allocate(std::size_t size, std::size_t alignment, bool mayThrow)
{
    void* p = guardedBlock(size, alignment);
    if (!p) {
        // For an alignment above max_align_t, the size is rounded up to a multiple of the
        // alignment, so size 100 with alignment 64 asks for 128.
        if (alignment > alignof(std::max_align_t))
            p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        else
            p = std::malloc(size == 0 ? 1 : size);
    }
    // The nothrow forms return null here instead of throwing.
    if (!p && mayThrow)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace tarsilon::test {

GuardedHeap::GuardedHeap()
{
    // The range is reserved once and kept across GuardedHeap objects, so blocks from an earlier
    // object stay protected and inRange still knows them.
    if (!g_range.load()) {
        void* range = ::mmap(nullptr, kRangeBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED)
            std::abort();
        g_range.store(static_cast<char*>(range), std::memory_order_release);
    }
    struct sigaction action {};
    action.sa_sigaction = onFault;
    // SA_SIGINFO is what lets onFault receive si_addr.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &g_previousFaultAction);
    m_firstBlock = g_blocks.load();
    // The flag is set only after the range is stored and the handler installed, so a thread that
    // sees it true also sees the range.
    g_active.store(true, std::memory_order_release);
}

GuardedHeap::~GuardedHeap()
{
    g_active.store(false, std::memory_order_release);
    ::sigaction(SIGSEGV, &g_previousFaultAction, nullptr);
}

bool GuardedHeap::available() { return true; }

std::size_t GuardedHeap::guardedBlocks() const { return g_blocks.load() - m_firstBlock; }

} // namespace tarsilon::test

// Every form of new goes through allocate. The plain forms pass alignment 0, which allocate serves
// from malloc when the heap is not guarding.
void* operator new(std::size_t size) { return allocate(size, 0, true); }
void* operator new[](std::size_t size) { return allocate(size, 0, true); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, false); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a), true); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a), true); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, std::size_t(a), false);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, std::size_t(a), false);
}
// Every form of delete ignores the size and alignment it is given. release decides by the address
// alone whether the block is guarded or came from the C library.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#else

namespace tarsilon::test {

GuardedHeap::GuardedHeap() = default;
GuardedHeap::~GuardedHeap() = default;
bool GuardedHeap::available() { return false; }
std::size_t GuardedHeap::guardedBlocks() const { return 0; }

} // namespace tarsilon::test

#endif
