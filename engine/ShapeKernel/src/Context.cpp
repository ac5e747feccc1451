/*
 * Holds the kernel's process-wide settings: the general and zero tolerances, the memory callbacks
 * and the error handler, each read and written under a mutex, plus an error code kept per thread.
 * Allocation, freeing and error reporting copy the current callback under the lock and call it
 * only after the lock is released. The default error handler only records the code, and lastError
 * then returns it and resets it.
 */
#include "ShapeKernel/Context.h"
#include "ShapeKernel/Vector3d.h"

#include <cstdlib>
#include <mutex>

namespace mervik::geometry {

namespace {
std::mutex& contextMutex()
{
    static std::mutex m;
    return m;
}
std::mutex& errorMutex()
{
    static std::mutex m;
    return m;
}
Context::MemoryCallbacks g_memoryCallbacks;
// Each thread sees only the codes reported on it.
thread_local Result t_lastError = kOk;
} // namespace

Tol Context::gTol(1e-10);
Tol Context::gZeroTol(0.0);
Context::ErrorFunc Context::gErrorFunc = &Context::defaultErrorHandler;
Context::OrthoVectorFunc Context::gOrthoVector = &Context::defaultOrthoVector;

Tol Context::tolerance()
{
    std::lock_guard<std::mutex> lock(contextMutex());
    return gTol;
}

void Context::setTolerance(const Tol& tol)
{
    std::lock_guard<std::mutex> lock(contextMutex());
    gTol = tol;
}

Tol Context::zeroTolerance()
{
    std::lock_guard<std::mutex> lock(contextMutex());
    return gZeroTol;
}

void Context::setZeroTolerance(const Tol& tol)
{
    std::lock_guard<std::mutex> lock(contextMutex());
    gZeroTol = tol;
}

Context::MemoryCallbacks Context::memoryCallbacks()
{
    std::lock_guard<std::mutex> lock(contextMutex());
    return g_memoryCallbacks;
}

void Context::setMemoryCallbacks(MemoryCallbacks callbacks)
{
    std::lock_guard<std::mutex> lock(contextMutex());
    g_memoryCallbacks = callbacks;
}

Context::MemoryHandle Context::allocateMemory(std::size_t size)
{
    MemoryCallbacks cb;
    {
        std::lock_guard<std::mutex> lock(contextMutex());
        cb = g_memoryCallbacks;
    }
    MemoryHandle handle;
    // The lock is already released here, so allocFn may call Context accessors itself without
    // deadlocking on the non-recursive mutex; a null allocFn falls back to malloc.
    handle.ptr = cb.allocFn ? cb.allocFn(size, cb.userData) : std::malloc(size);
    return handle;
}

void Context::freeMemory(MemoryHandle handle)
{
    MemoryCallbacks cb;
    {
        std::lock_guard<std::mutex> lock(contextMutex());
        cb = g_memoryCallbacks;
    }
    // The free function is taken from the callbacks installed at the time of freeing, so a block
    // must be freed while the callbacks that allocated it are still installed.
    if (cb.freeFn)
        cb.freeFn(handle.ptr, cb.userData);
    else
        std::free(handle.ptr);
}

void Context::setErrorHandler(ErrorFunc handler)
{
    std::lock_guard<std::mutex> lock(errorMutex());
    // Null restores the default handler, so this setter never leaves gErrorFunc null.
    gErrorFunc = handler ? handler : &Context::defaultErrorHandler;
}

void Context::reportError(Result code)
{
    ErrorFunc handler;
    {
        std::lock_guard<std::mutex> lock(errorMutex());
        handler = gErrorFunc;
    }
    if (!handler)
        return;
    try {
        handler(code);
    } catch (...) {
        // A client handler must not unwind through the kernel; keep the code for lastError.
        t_lastError = code;
    }
}

Result Context::lastError()
{
    // Reading also resets the code to kOk, so a second call with no new report in between yields
    // kOk.
    const Result code = t_lastError;
    t_lastError = kOk;
    return code;
}

void Context::clearLastError()
{
    t_lastError = kOk;
}

void Context::defaultErrorHandler(Result code)
{
    t_lastError = code;
}

void Context::defaultOrthoVector(const Vector3d& v, Vector3d& out)
{
    const Vector3d n = v.normal(gTol);
    constexpr double kArbitrary = 1.0 / 64.0;
    // n is unit length, and both branches are perpendicular to it: (z,0,-x)·(x,y,z)=0 and
    // (-y,x,0)·(x,y,z)=0. The first branch is used when n lies near the z axis, where (-y,x,0)
    // would be nearly zero. For v=(0,0,2), out=(1,0,0); for v=(3,0,0), out=(0,1,0).
    if (std::fabs(n.x) < kArbitrary && std::fabs(n.y) < kArbitrary)
        out.set(n.z, 0.0, -n.x);
    else
        out.set(-n.y, n.x, 0.0);
    out.normalize(gTol);
}

} // namespace mervik::geometry
