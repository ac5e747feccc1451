#pragma once
// Tolerances, error reporting, memory callbacks and the array views and sinks that every
// kernel call uses.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervik::geometry {

class Vector3d;

// Two tolerances: equalVector bounds vector tests, equalPoint bounds distances.
class Tol
{
public:
    constexpr Tol(double tol = 1e-10) : m_equalVector(tol), m_equalPoint(tol) {}
    // Note the argument order: point tolerance first, vector tolerance second.
    constexpr Tol(double equalPoint, double equalVector) : m_equalVector(equalVector), m_equalPoint(equalPoint) {}

    constexpr double equalPoint() const { return m_equalPoint; }
    constexpr double equalVector() const { return m_equalVector; }
    void setEqualPoint(double value) { m_equalPoint = value; }
    void setEqualVector(double value) { m_equalVector = value; }

private:
    double m_equalVector;
    double m_equalPoint;
};

enum Result : std::int32_t {
    kOk = 0,
    kUnboundedInterval = 1,
    kInvalidInput = 2,
    kSingular = 5,
    kNotImplemented = 7,
    kPointIndexOutOfRange = 9,
    kIndexOutOfRange = 14,
};

namespace GeometryDefs {
enum ErrorCondition {
    kSuccess = 0,
    kZeroLength = 1,
    kCollinearPoints = 8,
    kPointOutside = 9,
    kPointOnCircle = 10,
    kPointInside = 11,
};
} // namespace GeometryDefs

// Non-owning view of const elements.
template <typename T>
class ArrayView
{
public:
    const T* data = nullptr;
    std::size_t count = 0;

    constexpr ArrayView() = default;
    constexpr ArrayView(const T* d, std::size_t n) : data(d), count(n) {}
    ArrayView(const std::vector<T>& v) : data(v.data()), count(v.size()) {}

    const T& operator[](std::size_t i) const { return data[i]; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0 || data == nullptr; }
};

// Caller-owned output buffer: producers reset count and append up to capacity.
template <typename T>
class ArraySink
{
public:
    T* data = nullptr;
    std::size_t capacity = 0;
    std::size_t count = 0;

    constexpr ArraySink() = default;
    constexpr ArraySink(T* d, std::size_t cap) : data(d), capacity(cap) {}
    // A sink over the whole current size of a vector.
    ArraySink(std::vector<T>& v) : data(v.data()), capacity(v.size()) {}

    bool canTake(std::size_t n) const { return data != nullptr ? n <= capacity : n == 0; }
    bool append(const T& value)
    {
        if (data == nullptr || count >= capacity)
            return false;
        data[count++] = value;
        return true;
    }
    // Resets count and writes all of `values`; false with count 0 when they do not fit.
    bool assign(const T* values, std::size_t n)
    {
        count = 0;
        if (!canTake(n))
            return false;
        for (std::size_t i = 0; i < n; ++i)
            data[i] = values[i];
        count = n;
        return true;
    }
    T& operator[](std::size_t i) { return data[i]; }
    const T& operator[](std::size_t i) const { return data[i]; }
};

// Process-wide tolerances, handlers and memory callbacks. The last error is kept per thread.
struct Context
{
    using ErrorFunc = void (*)(Result);
    using OrthoVectorFunc = void (*)(const Vector3d&, Vector3d&);

    struct MemoryCallbacks
    {
        void* (*allocFn)(std::size_t size, void* userData) = nullptr;
        void (*freeFn)(void* block, void* userData) = nullptr;
        void* userData = nullptr;
    };
    struct MemoryHandle
    {
        void* ptr = nullptr;
    };

    static Tol gTol;
    static Tol gZeroTol;
    static ErrorFunc gErrorFunc;
    static OrthoVectorFunc gOrthoVector;

    static Tol tolerance();
    static void setTolerance(const Tol& tol);
    static Tol zeroTolerance();
    static void setZeroTolerance(const Tol& tol);

    static MemoryCallbacks memoryCallbacks();
    static void setMemoryCallbacks(MemoryCallbacks callbacks);
    static MemoryHandle allocateMemory(std::size_t size);
    static void freeMemory(MemoryHandle handle);

    static void setErrorHandler(ErrorFunc handler);
    static void reportError(Result code);
    // The calling thread's last reported code; reading clears it.
    static Result lastError();
    static void clearLastError();

    static void defaultErrorHandler(Result code);
    static void defaultOrthoVector(const Vector3d& v, Vector3d& out);
};

} // namespace mervik::geometry
