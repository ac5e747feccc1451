/*
 * Tests the global Context. It covers the default tolerances, the per-thread last-error slot that
 * empties when read, replaceable error handlers, memory callbacks and Vector3d::perpVector. The
 * error handler and memory callbacks are process-wide, so the tests that change them put the
 * defaults back before they end.
 */
#include "TestHelpers.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

using namespace mervik::geometry;
using namespace mervik::geometry::test;

namespace {

// Holds the last code passed to recordingHandler; tests reset it before installing the handler.
Result g_seen = kOk;
void recordingHandler(Result code)
{
    g_seen = code;
}
void throwingHandler(Result)
{
    throw std::runtime_error("client handler failed");
}

// Restores the default handler on scope exit, including when a failing ASSERT returns early from
// the test.
struct HandlerReset
{
    ~HandlerReset() { Context::setErrorHandler(nullptr); }
};

} // namespace

TEST(Context, StartsWithDefaultTolerancesAndEmptySlot)
{
    EXPECT_DOUBLE_EQ(Context::tolerance().equalVector(), 1e-10);
    EXPECT_DOUBLE_EQ(Context::tolerance().equalPoint(), 1e-10);
    EXPECT_EQ(Context::zeroTolerance().equalPoint(), 0.0);
    EXPECT_EQ(Context::zeroTolerance().equalVector(), 0.0);
    // The slot is per thread: a new thread's is empty whatever earlier tests left in this one.
    Result fresh = kInvalidInput;
    // fresh starts as a non-OK code so that reading kOk proves the new thread's slot was actually
    // read.
    std::thread([&fresh] { fresh = Context::lastError(); }).join();
    EXPECT_EQ(fresh, kOk);
}

TEST(Context, TolConstructorsTakePointToleranceFirst)
{
    struct Case
    {
        Tol tol;
        double point, vector;
    } cases[] = {{Tol(), 1e-10, 1e-10}, {Tol(1e-6), 1e-6, 1e-6}, {Tol(1e-3, 1e-6), 1e-3, 1e-6}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.tol.equalPoint(), c.point);
        EXPECT_DOUBLE_EQ(c.tol.equalVector(), c.vector);
    }
}

TEST(Context, LastErrorIsReadOnceAndKeepsTheLatestCode)
{
    Context::clearLastError();
    // Normalizing a zero vector reports kInvalidInput.
    Vector3d().normal();
    EXPECT_EQ(Context::lastError(), kInvalidInput);
    // The first read emptied the slot, so a second read gives kOk.
    EXPECT_EQ(Context::lastError(), kOk);

    Matrix3d singular;
    singular.entry[0][0] = 0;
    // Two errors in a row: the slot keeps the later kSingular.
    Vector3d().normal();
    singular.inverse();
    EXPECT_EQ(Context::lastError(), kSingular);
    EXPECT_EQ(Context::lastError(), kOk);
}

TEST(Context, ClientHandlersReplaceTheSlotUnlessTheyThrow)
{
    HandlerReset reset;
    Context::clearLastError();

    g_seen = kOk;
    Context::setErrorHandler(&recordingHandler);
    const Vector2d zero;
    // The zero vector's normal falls back to the zero vector itself.
    EXPECT_EQ(zero.normal(), zero);
    EXPECT_EQ(g_seen, kInvalidInput);
    // With a client handler installed, the code goes to the handler and the slot stays empty.
    EXPECT_EQ(Context::lastError(), kOk);

    // A throwing handler is contained: the operation still returns its fallback and the code lands
    // in the slot.
    Context::setErrorHandler(&throwingHandler);
    Matrix3d singular;
    singular.entry[1][1] = 0;
    Matrix3d inv;
    EXPECT_NO_THROW(inv = singular.inverse());
    // A failed inverse falls back to the identity matrix.
    EXPECT_EQ(inv, Matrix3d::kIdentity);
    EXPECT_EQ(Context::lastError(), kSingular);

    Context::setErrorHandler(nullptr);
    // Passing nullptr reinstalls the default handler, which writes to the slot again.
    EXPECT_EQ(Context::gErrorFunc, &Context::defaultErrorHandler);
    zero.normal();
    EXPECT_EQ(Context::lastError(), kInvalidInput);
}

TEST(Context, ThreadsNeverSeeEachOthersErrors)
{
    Context::clearLastError();
    Result seenByWorker = kOk;
    Result workerAfterOwnError = kOk;
    std::thread worker([&] {
        // The main thread has not reported anything yet, but even if it had, this slot is empty.
        seenByWorker = Context::lastError();
        Matrix3d m;
        m.entry[2][2] = 0;
        // The worker's only error comes from this inverse; the main thread reports its own code at
        // the same time.
        m.inverse(Tol());
        workerAfterOwnError = Context::lastError();
    });
    Vector3d().normal();
    worker.join();
    EXPECT_EQ(seenByWorker, kOk);
    EXPECT_EQ(workerAfterOwnError, kInvalidInput);
    // The main thread reads only its own normal() error.
    EXPECT_EQ(Context::lastError(), kInvalidInput);

    // Many threads reporting different codes each read back only their own.
    std::vector<std::thread> threads;
    std::vector<Result> got(8, kOk);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &got] {
            // Odd threads report kSingular and even ones kIndexOutOfRange, so neighbouring threads
            // write different codes.
            const Result mine = (i % 2) ? kSingular : kIndexOutOfRange;
            for (int k = 0; k < 1000; ++k) {
                Context::reportError(mine);
                if (Context::lastError() != mine) {
                    // kNotImplemented marks a mismatch, since no thread reports that code.
                    got[i] = kNotImplemented;
                    return;
                }
            }
            got[i] = mine;
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(got[i], (i % 2) ? kSingular : kIndexOutOfRange);
}

namespace {
int g_allocCalls = 0;
void* countingAlloc(std::size_t size, void* user)
{
    ++g_allocCalls;
    // The userData set in the callbacks reaches the allocator unchanged.
    EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
    return std::malloc(size);
}
} // namespace

TEST(Context, MemoryCallbacksFallBackSeparately)
{
    // With no callbacks set, allocation uses the built-in allocator.
    auto h = Context::allocateMemory(64);
    ASSERT_NE(h.ptr, nullptr);
    Context::freeMemory(h);

    Context::MemoryCallbacks cb;
    cb.allocFn = &countingAlloc;
    cb.userData = reinterpret_cast<void*>(0x1234);
    // Only allocFn is set; freeFn stays empty.
    Context::setMemoryCallbacks(cb);
    h = Context::allocateMemory(32);
    EXPECT_EQ(g_allocCalls, 1);
    ASSERT_NE(h.ptr, nullptr);
    Context::freeMemory(h); // no freeFn: plain free, which ASan would flag if it were wrong
    EXPECT_EQ(Context::memoryCallbacks().allocFn, &countingAlloc);
    // Resetting to an empty callback set makes later tests use the built-in functions.
    Context::setMemoryCallbacks({});
}

TEST(Context, DefaultPerpendicularIsUnitAndUsesTheYAxisNearZ)
{
    // The cases include vectors on and just off the Z axis, a negative Z, the X axis and a general
    // direction.
    const Vector3d cases[] = {{0, 0, 1}, {0, 0, -5}, {1, 0, 0}, {0.01, 0.01, 1}, {3, -4, 12}, {1e-3, 0, 1}};
    for (const Vector3d& v : cases) {
        const Vector3d p = v.perpVector();
        EXPECT_NEAR(p.length(), 1.0, 1e-12);
        EXPECT_NEAR(p.dotProduct(v), 0.0, 1e-12);
    }
    // The Z axis maps to the X axis and the X axis to the Y axis.
    EXPECT_TRUE(near(Vector3d(0, 0, 1).perpVector(), Vector3d(1, 0, 0)));
    EXPECT_TRUE(near(Vector3d(1, 0, 0).perpVector(), Vector3d(0, 1, 0)));
    // A zero vector has no perpendicular and reports kInvalidInput.
    EXPECT_EQ(errorOf([] { Vector3d().perpVector(); }), kInvalidInput);
}
