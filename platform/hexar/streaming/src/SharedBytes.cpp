#include <hexar/streaming/SharedBytes.h>

#include <mutex>
#include <new>
#include <unordered_map>

namespace hexar::streaming {

namespace {

constexpr std::size_t kAlign = 64;
// The block header sits in front of the floats, padded to keep them aligned.
constexpr std::size_t kHeader = (sizeof(SharedBytes) + kAlign - 1) / kAlign * kAlign;

std::atomic<uint64_t> gLiveBlocks{0};
std::atomic<uint64_t> gLiveBytes{0};

// Arrays handed out by allocFloats() and not wrapped yet. wrap() checks pointers here before it
// trusts the header in front of them, so a foreign or twice-wrapped pointer is refused safely.
struct Pending {
    std::mutex mutex;
    std::unordered_map<float*, SharedBytes*> arrays;
};

Pending& pending()
{
    static Pending* p = new Pending;  // never destroyed: worker threads may outlive static teardown
    return *p;
}

} // namespace

float* SharedBytes::allocFloats(uint32_t floatCount)
{
    if (floatCount == 0 || floatCount >= (1u << 30))
        return nullptr;
    const std::size_t bytes = std::size_t(floatCount) * sizeof(float);
    void* raw = ::operator new(kHeader + bytes, std::align_val_t(kAlign), std::nothrow);
    if (!raw)
        return nullptr;
    auto* block = new (raw) SharedBytes;
    block->capacityBytes_ = static_cast<uint32_t>(bytes);
    block->data_ = reinterpret_cast<float*>(static_cast<uint8_t*>(raw) + kHeader);
    try {
        Pending& p = pending();
        std::lock_guard<std::mutex> lock(p.mutex);
        p.arrays.emplace(block->data_, block);
    } catch (...) {
        block->~SharedBytes();
        ::operator delete(raw, std::align_val_t(kAlign));
        return nullptr;
    }
    gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
    gLiveBytes.fetch_add(bytes, std::memory_order_relaxed);
    return block->data_;
}

SharedBytes* SharedBytes::wrap(float* array, uint32_t byteLength)
{
    if (!array)
        return nullptr;
    SharedBytes* block = nullptr;
    {
        Pending& p = pending();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto it = p.arrays.find(array);
        if (it == p.arrays.end())
            return nullptr;
        block = it->second;
        p.arrays.erase(it);
    }
    if (byteLength == 0 || byteLength % 4 != 0 || byteLength > block->capacityBytes_) {
        freeBlock(block);
        return nullptr;
    }
    block->byteLength_ = byteLength;
    block->refs_.store(1, std::memory_order_release);
    return block;
}

void SharedBytes::release()
{
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        freeBlock(this);
}

void SharedBytes::freeBlock(SharedBytes* block)
{
    gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
    gLiveBytes.fetch_sub(block->capacityBytes_, std::memory_order_relaxed);
    block->~SharedBytes();
    ::operator delete(static_cast<void*>(block), std::align_val_t(kAlign));
}

uint64_t SharedBytes::liveBlocks() { return gLiveBlocks.load(std::memory_order_relaxed); }
uint64_t SharedBytes::liveBytes() { return gLiveBytes.load(std::memory_order_relaxed); }

} // namespace hexar::streaming
