// Holders of engine handles. A wrapper is made around whatever a creator answered, null included,
// and releases a non-null handle exactly once, when the last shared reference goes; the engine's
// handles are references, so wrappers may be released in any order.
#pragma once

#include <hexar/hxr.h>

#include <utility>

namespace mervik::SceneBridge::hxrcommon {

// The common base of the long-lived wrappers, held through std::shared_ptr. Not copyable: a copy would
// release the handle twice.
class HxrObject
{
public:
    HxrObject(const HxrObject&) = delete;
    HxrObject& operator=(const HxrObject&) = delete;
    virtual ~HxrObject() = default;

    // The handle as an untyped pointer, null when the engine made nothing.
    const void* rawHandle() const noexcept { return m_raw; }
    bool isNull() const noexcept { return m_raw == nullptr; }

protected:
    explicit HxrObject(const void* raw) noexcept : m_raw(raw) {}

private:
    const void* m_raw;
};

// A wrapper around one handle of type H, released with Destroy.
template <class H, void (*Destroy)(H)>
class HxrHandle : public HxrObject
{
public:
    using Handle = H;

    // Takes over the reference the handle holds; a null handle is held as well and never destroyed.
    explicit HxrHandle(H handle) noexcept : HxrObject(handle), m_handle(handle) {}
    ~HxrHandle() override
    {
        if (m_handle)
            Destroy(m_handle);
    }

    H handle() const noexcept { return m_handle; }

private:
    H m_handle;
};

// A short-lived handle owned by one scope (a writer for one change, a reader for one query, a handle
// answered by a getter): released when the scope ends unless null. Movable, not copyable.
template <class H, void (*Destroy)(H)>
class UniqueHandle
{
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(H handle) noexcept : m_handle(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    H get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    void reset() noexcept
    {
        if (H h = std::exchange(m_handle, nullptr))
            Destroy(h);
    }

private:
    H m_handle = nullptr;
};

class HxrSurface final : public HxrHandle<HxrSurfaceHandle, &hxrSurfaceHandleDestroy>
{
public:
    using HxrHandle::HxrHandle;
};

} // namespace mervik::SceneBridge::hxrcommon
