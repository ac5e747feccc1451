#pragma once

#include <cstddef>

namespace tarsilon::test {

// While an object of this class lives, every block allocated through operator new (any thread) gets
// pages of its own in a range reserved for it, and the block's pages become unreadable when it is
// deleted and are never reused: a later read of a freed block faults at once with a line naming the
// address. A normal build's way to catch a read of freed memory that changes nothing one can observe.
// GuardedHeap.cpp replaces the global operator new and delete; compile it into the test program itself.
// Under AddressSanitizer or ThreadSanitizer it does nothing (available() is false): the sanitizer owns
// the allocator, and AddressSanitizer checks freed memory itself. One object at a time.
class GuardedHeap
{
public:
    GuardedHeap();
    ~GuardedHeap();
    GuardedHeap(const GuardedHeap&) = delete;
    GuardedHeap& operator=(const GuardedHeap&) = delete;

    static bool available();
    // Blocks given out from the guarded range since this object was made.
    std::size_t guardedBlocks() const;

private:
    [[maybe_unused]] std::size_t m_firstBlock = 0;
};

} // namespace tarsilon::test
