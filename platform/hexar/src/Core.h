// Reference-counted engine objects and the handle conversions of the C interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace hexar {

enum class Kind : uint8_t {
    Surface,
    Viewer,
    Scene,
    SceneView,
    Node,
    Camera,
    Clipping,
    Equirect,
    Mesh,
    FatlineMesh,
    Model,
    Material,
    Light,
    Sampler,
    LodMesh,
    Voxel,
    SharedBytes,
    SceneWriter,
    MeshWriter,
    MaterialWriter,
    SamplerWriter,
    SceneReader,
    Texture2d,
    TextureWriter2d,
    // 2D scene graph
    Scene2d,
    Node2d,
    SceneWriter2d,
    PathWriter2d,
    Clipping2d,
    // 2D viewers, cameras, scene views, readers, graphics and pick results
    Viewer2d,
    Camera2d,
    SceneView2d,
    SceneReader2d,
    Graphic2d,
    PickList2d,
    PickArea2d,
    // 2D paths, line types and hatch styles
    Path2d,
    StyleWriter2d,
    LineType2d,
    Hatch2d,
};

// Every engine object. A handle is one reference; links between objects hold references too.
class Object {
public:
    explicit Object(Kind kind) noexcept;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    Kind kind() const noexcept { return kind_; }
    bool alive() const noexcept { return magic_ == kMagic; }

    void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    static uint64_t liveCount() noexcept;

private:
    static constexpr uint32_t kMagic = 0x48585231u;
    std::atomic<uint32_t> refs_{1};
    uint32_t magic_ = kMagic;
    const Kind kind_;
};

// Owning pointer holding one reference.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes a new reference to p.
    explicit Ref(T* p) noexcept : p_(p)
    {
        if (p_)
            p_->retain();
    }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get()))
    {
    }
    ~Ref() { reset(); }
    Ref& operator=(Ref o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    // Adopts the reference p already holds (a freshly made object).
    static Ref adopt(T* p) noexcept
    {
        Ref r;
        r.p_ = p;
        return r;
    }
    void reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr))
            p->release();
    }
    // Gives up the reference without releasing it (becomes a handle).
    T* leak() noexcept { return std::exchange(p_, nullptr); }
    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }
    bool operator!=(const Ref& o) const noexcept { return p_ != o.p_; }

private:
    T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> make(A&&... a)
{
    return Ref<T>::adopt(new T(std::forward<A>(a)...));
}

// Handle -> object of the expected kind, or null (null handle, wrong kind, destroyed object).
template <class T, class H>
T* from(H handle) noexcept
{
    auto* o = reinterpret_cast<Object*>(handle);
    if (!o || !o->alive() || !T::accepts(o->kind()))
        return nullptr;
    return static_cast<T*>(o);
}

// A new reference to o as a handle.
template <class H, class T>
H toHandle(T* o) noexcept
{
    if (!o)
        return nullptr;
    o->retain();
    return reinterpret_cast<H>(static_cast<Object*>(o));
}

// Hands the reference held by r over to the caller.
template <class H, class T>
H toHandle(Ref<T>&& r) noexcept
{
    return reinterpret_cast<H>(static_cast<Object*>(r.leak()));
}

// Releases the reference a handle holds.
template <class T, class H>
void releaseHandle(H handle) noexcept
{
    if (T* o = from<T>(handle))
        o->release();
}

// Reports an engine failure through the panic handler (any thread).
void panic(const std::string& message) noexcept;

} // namespace hexar
