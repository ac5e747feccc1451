#pragma once
// Engine-owned float arrays that data plug-ins fill on their worker threads and then hand over as
// reference-counted shared byte arrays. Everything here is safe to call from any thread.
//
// Life of a block: allocFloats() gives a writable array that nobody but the caller knows; wrap()
// takes it over and answers a SharedBytes with one reference (the handle); voxels that use a range
// of it take references of their own; the block is freed when the last reference goes.

#include <atomic>
#include <cstdint>
#include <utility>

namespace hexar::streaming {

class SharedBytes {
public:
    // An array of `floatCount` floats (64-byte aligned), or null when the count is 0, too large for a
    // 32-bit byte length, or the memory is not there. The array is owned by this module from now on.
    static float* allocFloats(uint32_t floatCount);

    // Takes over an array from allocFloats() and answers it with one reference, or null when the
    // pointer is not an array from allocFloats() still waiting to be wrapped, or when `byteLength` is
    // 0, not a multiple of 4 or larger than the array. A refused array of ours is freed.
    static SharedBytes* wrap(float* array, uint32_t byteLength);

    void retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one frees the block.
    void release();

    const float* floats() const { return data_; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(data_); }
    uint32_t byteLength() const { return byteLength_; }
    // True when [offset, offset + length) lies inside the array.
    bool containsRange(uint32_t offset, uint32_t length) const
    {
        return offset <= byteLength_ && length <= byteLength_ - offset;
    }

    // Diagnostics: blocks and bytes alive (allocated and not yet freed), process-wide.
    static uint64_t liveBlocks();
    static uint64_t liveBytes();

private:
    SharedBytes() = default;
    ~SharedBytes() = default;
    static void freeBlock(SharedBytes* block);

    std::atomic<uint32_t> refs_{0};
    uint32_t capacityBytes_ = 0;
    uint32_t byteLength_ = 0;
    float* data_ = nullptr;
};

// Owning reference to a SharedBytes block.
class SharedBytesRef {
public:
    SharedBytesRef() = default;
    // Takes a new reference to `block` (which stays referenced by its other holders).
    static SharedBytesRef share(SharedBytes* block)
    {
        if (block)
            block->retain();
        SharedBytesRef r;
        r.block_ = block;
        return r;
    }
    SharedBytesRef(const SharedBytesRef& o) : block_(o.block_)
    {
        if (block_)
            block_->retain();
    }
    SharedBytesRef(SharedBytesRef&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
    SharedBytesRef& operator=(SharedBytesRef o) noexcept
    {
        std::swap(block_, o.block_);
        return *this;
    }
    ~SharedBytesRef()
    {
        if (block_)
            block_->release();
    }

    SharedBytes* get() const { return block_; }
    SharedBytes* operator->() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    void reset() { SharedBytesRef().swap(*this); }
    void swap(SharedBytesRef& o) noexcept { std::swap(block_, o.block_); }

private:
    SharedBytes* block_ = nullptr;
};

} // namespace hexar::streaming
