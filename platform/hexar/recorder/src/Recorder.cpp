/*
 * Stands in for the engine behind the hxr C interface. Each entry point formats its arguments into
 * a Call, and any entry point that makes, hands out or releases a handle updates one shared State:
 * fake handle values, their names and their reference counts. A Rec object holds the State lock
 * for the whole call and appends the finished line when it goes out of scope, so a line shows
 * whatever result the body set before it returned. Getters answer from maps filled by earlier
 * setter calls (business ids, model nodes, roots) or from answers a test has scripted. failNext
 * turns the next creations or queries of a function into null or false. The 2D pick and camera
 * answers live in a second store, Script2d, which reset clears together with State.
 */
#include <hexar/HexarRecorder.h>
#include <hexar/hexar.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>
#include <new>

namespace hexar::recorder {

namespace {

// Bookkeeping for one fake handle. The entry stays in the map after its count reaches zero, so a
// destroyed handle still prints by its name instead of "?".
struct HandleInfo {
    // The printed form, a kind prefix and the sequence number, such as "N3#4".
    std::string name;
    // Outstanding references: 1 on creation, plus 1 for each getter or clone that hands the handle
    // out again, minus 1 for each destroy call.
    int64_t refs = 0;
};

// All recorder data. Every entry point and every public helper touches it, and the matching
// Script2d data, only while holding mutex.
struct State {
    // Recursive, so a thread that already holds it may lock it again without deadlocking.
    std::recursive_mutex mutex;
    std::vector<Call> calls;
    // Sequence counter shared by all handle kinds and pre-incremented, so the first handle after a
    // reset is #1. Numbers are never reused until reset.
    uint64_t next = 0;
    // Keyed by the fake handle value that create hands out.
    std::map<uintptr_t, HandleInfo> handles;
    // Function name mapped to the number of scripted failures still pending. Entries are removed
    // when they reach zero.
    std::map<std::string, int> failures;
    // Written only by set-business-id calls that pass a non-null writer, and read by the matching
    // getters. A handle with no entry reads as 0.
    std::map<uintptr_t, uint64_t> ids;        // business ids set on nodes
    // Filled by model creation and hxr3dAttachModel, erased by hxr3dDetachModel. hxr3dGetModelNode
    // answers from it.
    std::map<uintptr_t, uintptr_t> modelNode; // model -> node
    // A value of zero means no root has been made yet for that owner.
    std::map<uintptr_t, uintptr_t> roots;     // scene -> root node, LoD mesh -> root voxel
    // Arrays given to hxr3dWrapIntoShared. They are owned here and deleted when the shared handle
    // is destroyed or when reset runs.
    std::map<uintptr_t, float*> sharedArrays; // shared bytes -> array
    // Scripted answer copied into every successful nearest-screen pick. It is zero-initialised, so
    // before any script a pick hits nothing.
    Hxr3dPickResult pick{};
    // When false, hxr3dSceneViewCastRay fills its output with zeros, whatever ray holds.
    bool rayOk = false;
    float ray[6] = {};
    // When false, hxr3dGetNodeWorldBounding fills its output with zeros, whatever box holds.
    bool boundsOk = false;
    float box[6] = {};
    // Each string is passed to the caller's callback as one line. reset restores this single
    // default line.
    std::vector<std::string> gpuInfo{"Renderer: Hexar recorder"};
    int32_t sortTasks = 0;
    // Default figures reported by hxr3dGetLruCacheUsage. reset restores them.
    uint32_t cacheUsed = 0, cacheCapacity = 2048;
    // Installed by the hxr3dSetStreaming... calls and run only by fireStreamingRequest and
    // fireStreamingProgress. Null means no callback is installed, and the fire calls then return
    // false.
    Hxr3dStreamingRequestCallback requestCallback = nullptr;
    Hxr3dStreamingProgressCallback progressCallback = nullptr;
};

// A function-local static, so the State is built on first use, whatever order static initialisers
// run in.
State& state()
{
    static State* s = new State; // outlives static destructors of callers
    return *s;
}

// The primary template has no definition, so only the handle types listed below get a prefix and
// count as handles. Using any other type with create fails to compile.
template <class H>
struct Prefix;
// Each use adds one specialisation that maps a handle type to its log prefix. Because the counter
// is shared, a node made as the third handle overall prints as "N3#3".
#define HXR_PREFIX(Type, Text)                                                                                         \
    template <>                                                                                                        \
    struct Prefix<Type> {                                                                                              \
        static constexpr const char* value = Text;                                                                     \
    };
HXR_PREFIX(HxrSurfaceHandle, "SF")
HXR_PREFIX(Hxr3dViewerHandle, "V3")
HXR_PREFIX(Hxr3dSceneHandle, "S3")
HXR_PREFIX(Hxr3dSceneViewHandle, "SV3")
HXR_PREFIX(Hxr3dNodeHandle, "N3")
HXR_PREFIX(Hxr3dCameraHandle, "C3")
HXR_PREFIX(Hxr3dClippingHandle, "CL3")
HXR_PREFIX(Hxr3dEquirectangularHandle, "EQ")
HXR_PREFIX(Hxr3dMeshHandle, "ME")
HXR_PREFIX(Hxr3dModelHandle, "MO")
HXR_PREFIX(Hxr3dMaterialHandle, "MA")
HXR_PREFIX(Hxr3dLightHandle, "LI")
HXR_PREFIX(Hxr3dTextureSamplerHandle, "TS")
HXR_PREFIX(Hxr3dLodMeshHandle, "LM")
HXR_PREFIX(Hxr3dVoxelHandle, "VX")
HXR_PREFIX(Hxr3dSharedBytesHandle, "SB")
HXR_PREFIX(Hxr3dSceneWriterHandle, "W3")
HXR_PREFIX(Hxr3dMeshWriterHandle, "MW")
HXR_PREFIX(Hxr3dMaterialWriterHandle, "AW")
HXR_PREFIX(Hxr3dTextureSamplerWriterHandle, "XW")
HXR_PREFIX(Hxr3dSceneReaderHandle, "R3")
HXR_PREFIX(Hxr2dTextureHandle, "T2")
HXR_PREFIX(Hxr2dTextureWriterHandle, "TW2")
HXR_PREFIX(Hxr2dSceneHandle, "S2")
HXR_PREFIX(Hxr2dNodeHandle, "N2")
HXR_PREFIX(Hxr2dSceneWriterHandle, "W2")
HXR_PREFIX(Hxr2dPathWriterHandle, "PW")
HXR_PREFIX(Hxr2dGraphicHandle, "GR")
HXR_PREFIX(Hxr2dClippingHandle, "CL2")
HXR_PREFIX(Hxr2dPathHandle, "PA")
HXR_PREFIX(Hxr2dViewerHandle, "V2")
HXR_PREFIX(Hxr2dSceneViewHandle, "SV2")
HXR_PREFIX(Hxr2dCameraHandle, "C2")
HXR_PREFIX(Hxr2dSceneReaderHandle, "R2")
HXR_PREFIX(Hxr2dPickListResultHandle, "PL")
HXR_PREFIX(Hxr2dPickAreaResultHandle, "PR")
HXR_PREFIX(Hxr2dStyleWriterHandle, "YW")
HXR_PREFIX(Hxr2dLineTypeHandle, "LT")
HXR_PREFIX(Hxr2dHatchHandle, "HA")
#undef HXR_PREFIX

template <class H, class = void>
struct IsHandle : std::false_type {
};
// Picks the specialisation when Prefix<H>::value exists, which makes IsHandle true exactly for the
// listed handle types. fmt uses it to choose name printing for handles and handle arrays.
template <class H>
struct IsHandle<H, std::void_t<decltype(Prefix<H>::value)>> : std::true_type {
};

// Every caller holds the lock. Null prints as "null". A value the map does not know, such as one
// handed out before a reset, prints as "?".
std::string handleName(uintptr_t v)
{
    if (!v)
        return "null";
    auto it = state().handles.find(v);
    return it == state().handles.end() ? "?" : it->second.name;
}

// to_chars with no format or precision writes the shortest text that reads back to the same float,
// so 0.5f prints "0.5" and 2.0f prints "2".
std::string fmtFloat(float f)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, r.ptr);
}

// Same shortest round-trip form for doubles. 64 characters are more than the longest such text.
std::string fmtDouble(double d)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// 64-bit FNV-1a over the raw bytes. Arrays with equal bytes give equal hashes, so long arrays can
// be compared in the log by count and hash alone.
uint64_t fnv(const void* data, size_t bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    return h;
}

// A null pointer prints "null" whatever n is, and n of 0 prints "[]". The element type only
// affects how each element is printed.
template <class T>
std::string fmtArray(const T* p, uint64_t n)
{
    if (!p)
        return "null";
    std::string s = "[";
    // The cutoff is strict: 48 elements are still printed in full, while 64 elements print as "[64
    // #" followed by 16 hex digits and "]".
    if (n > 48) {
        char hash[32];
        // The hash covers n * sizeof(T) bytes, so float and double arrays holding the same values
        // hash differently.
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv(p, n * sizeof(T))));
        return s + std::to_string(n) + " #" + hash + "]";
    }
    for (uint64_t i = 0; i < n; ++i) {
        if (i)
            s += ", ";
        // The double test must come first, because is_floating_point is also true for double.
        // Integer types go through to_string and print as numbers.
        if constexpr (std::is_same_v<T, double>)
            s += fmtDouble(p[i]);
        else if constexpr (std::is_floating_point_v<T>)
            s += fmtFloat(p[i]);
        else
            s += std::to_string(p[i]);
    }
    return s + "]";
}

// Argument wrappers for pointers whose pointee is logged.
template <class T>
struct Arr {
    // Borrowed for the formatting only. Nothing keeps the pointer after the call's line is built.
    const T* p;
    // Element count, not byte count.
    uint64_t n;
};
template <class T>
Arr<T> arr(const T* p, uint64_t n)
{
    return {p, n};
}
// Wraps a pointer whose contents are not logged, such as output buffers and reserved arguments.
// Only "ptr" or "null" is printed.
struct Ptr {
    const void* p;
};
// Wraps a callback argument. Only whether one was given is logged, as "fn" or "null".
struct Fn {
    bool set;
};

std::string fmt(bool v)
{
    return v ? "true" : "false";
}
std::string fmt(float v)
{
    return fmtFloat(v);
}
// Cast to unsigned so that a byte prints as a number, for example 3, and not as a character.
std::string fmt(uint8_t v)
{
    return std::to_string(unsigned(v));
}
std::string fmt(uint16_t v)
{
    return std::to_string(v);
}
std::string fmt(uint32_t v)
{
    return std::to_string(v);
}
std::string fmt(uint64_t v)
{
    return std::to_string(v);
}
// Strings pass through unchanged. This carries pre-formatted values, such as points and the "ptr"
// or "null" results of the allocator.
std::string fmt(const std::string& s)
{
    return s;
}
std::string fmt(int32_t v)
{
    return std::to_string(v);
}
// Declared here, before the array formatter, so that name lookup from that template finds it for
// handle elements. It is defined further down.
template <class H, std::enable_if_t<IsHandle<H>::value, int> = 0>
std::string fmt(H h);
// Handle arrays print each element's name, for example "[SV3#5, null]", and are never shortened.
// All other element types go through fmtArray.
template <class T>
std::string fmt(const Arr<T>& a)
{
    if constexpr (IsHandle<T>::value) {
        if (!a.p)
            return "null";
        std::string s = "[";
        for (uint64_t i = 0; i < a.n; ++i)
            s += (i ? ", " : "") + fmt(a.p[i]);
        return s + "]";
    } else {
        return fmtArray(a.p, a.n);
    }
}
std::string fmt(const Ptr& p)
{
    return p.p ? "ptr" : "null";
}
std::string fmt(const Fn& f)
{
    return f.set ? "fn" : "null";
}
// The enable_if keeps this overload from matching pointers that are not handles, such as the
// record pointers formatted below.
template <class H, std::enable_if_t<IsHandle<H>::value, int>>
std::string fmt(H h)
{
    return handleName(reinterpret_cast<uintptr_t>(h));
}
// Prints only the three fields shown. nativeWindow is printed as an integer.
std::string fmt(const HxrSurfaceDesc* d)
{
    if (!d)
        return "null";
    return "{nativeWindow=" + std::to_string(d->nativeWindow) + ", width=" + std::to_string(d->width)
           + ", height=" + std::to_string(d->height) + "}";
}
// Each array is printed with its own count field, so a null array or a zero count appears as
// "null" or "[]" within the record.
std::string fmt(const Hxr3dMeshData* d)
{
    if (!d)
        return "null";
    return "{topology=" + fmt(d->topology) + ", positions=" + fmtArray(d->positions, d->positionCount)
           + ", normals=" + fmtArray(d->normals, d->normalCount) + ", uvs=" + fmtArray(d->uvs, d->uvCount)
           + ", colors=" + fmtArray(d->colors, d->colorCount) + ", indices16=" + fmtArray(d->indices16, d->index16Count)
           + ", indices32=" + fmtArray(d->indices32, d->index32Count) + "}";
}
std::string fmt(const Hxr3dFatlineData* d)
{
    if (!d)
        return "null";
    return "{positions=" + fmtArray(d->positions, d->positionCount) + ", indices=" + fmtArray(d->indices, d->indexCount)
           + ", extra=" + fmtArray(d->extra, d->extraCount) + ", flag=" + fmt(d->flag) + ", value0=" + fmt(d->value0)
           + ", value1=" + fmt(d->value1) + ", width=" + fmt(d->width) + "}";
}
std::string fmt(const Hxr3dLineConfig* c)
{
    if (!c)
        return "null";
    return "{flag=" + fmt(c->flag) + ", value0=" + fmt(c->value0) + ", value1=" + fmt(c->value1) + "}";
}
// diffuse and specular are always read as three elements each.
std::string fmt(const Hxr3dPhongConfig* c)
{
    if (!c)
        return "null";
    return "{diffuse=" + fmtArray(c->diffuse, 3) + ", specular=" + fmtArray(c->specular, 3)
           + ", strength=" + fmt(c->strength) + ", shininess=" + fmt(c->shininess) + "}";
}
std::string fmt(const Hxr3dPointCloudVisualMode* m)
{
    if (!m)
        return "null";
    return "{selector=" + fmt(m->selector) + ", selectorArgument=" + fmt(m->selectorArgument)
           + ", subSelector=" + fmt(m->subSelector) + ", reserved=" + fmt(m->reserved) + ", index=" + fmt(m->index)
           + ", size=" + fmt(m->size) + ", flag=" + fmt(m->flag) + "}";
}
std::string fmt(const Hxr3dPickConfig* c)
{
    if (!c)
        return "null";
    return "{layerMask=" + fmt(c->layerMask) + ", tolerance=" + fmt(c->tolerance)
           + ", secondaryTolerance=" + fmt(c->secondaryTolerance) + "}";
}
// Passed by value, so it has no null case.
std::string fmt(const Hxr3dVoxelSemantic& s)
{
    return "{kind=" + fmt(s.kind) + ", setIndex=" + fmt(s.setIndex) + ", customParam=" + fmt(s.customParam)
           + ", componentCount=" + fmt(s.componentCount) + ", customSemanticId=" + fmt(s.customSemanticId) + "}";
}
// value is always four elements and flag always two.
std::string fmt(const Hxr3dStreamConfig& c)
{
    return "{value=" + fmtArray(c.value, 4) + ", flag=[" + fmt(c.flag[0]) + ", " + fmt(c.flag[1]) + "]}";
}
// A non-template overload for clip planes, chosen over the generic Arr<T> template. Each plane
// prints as {normalX, normalY, normalZ, constant}, for example "[{0, 0, 1, -5}]".
std::string fmt(const Arr<Hxr3dClip>& a)
{
    if (!a.p)
        return "null";
    std::string s = "[";
    for (uint64_t i = 0; i < a.n; ++i) {
        const Hxr3dClip& c = a.p[i];
        s += (i ? ", {" : "{") + fmt(c.normalX) + ", " + fmt(c.normalY) + ", " + fmt(c.normalZ) + ", " + fmt(c.constant)
             + "}";
    }
    return s + "]";
}

std::string fmt(double v)
{
    return fmtDouble(v);
}
// The coordinates are doubles, printed in shortest form, so a point with x 1.5 and y -2 prints
// "(1.5, -2)".
std::string fmt(const Hxr2dPoint* p)
{
    return p ? "(" + fmtDouble(p->x) + ", " + fmtDouble(p->y) + ")" : "null";
}
// 2D point arrays are never shortened, however many points they hold.
std::string fmt(const Arr<Hxr2dPoint>& a)
{
    if (!a.p)
        return "null";
    std::string s = "[";
    for (uint64_t i = 0; i < a.n; ++i)
        s += (i ? ", " : "") + fmt(&a.p[i]);
    return s + "]";
}
std::string fmt(const Hxr2dLineTypePathParams* p)
{
    if (!p)
        return "null";
    return "{elementType=" + std::to_string(p->elementType) + ", rotation=" + fmtFloat(p->rotation)
           + ", rotationMode=" + std::to_string(p->rotationMode) + ", scale=" + fmtFloat(p->scale)
           + ", offsetX=" + fmtFloat(p->offsetX) + ", offsetY=" + fmtFloat(p->offsetY) + "}";
}
// dashes is printed with dashCount elements, so more than 48 dashes print as a count and a hash.
std::string fmt(const Hxr2dHatchPatternLine* l)
{
    if (!l)
        return "null";
    return "{angle=" + fmtFloat(l->angle) + ", offsetX=" + fmtFloat(l->offsetX) + ", offsetY=" + fmtFloat(l->offsetY)
           + ", baseX=" + fmtFloat(l->baseX) + ", baseY=" + fmtFloat(l->baseY) + ", unused="
           + std::to_string(l->unused) + ", dashes=" + fmtArray(l->dashes, l->dashCount) + "}";
}

// The map key for any handle.
uintptr_t raw(const void* p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// One recorded call; holds the recorder's lock while it runs.
class Rec {
public:
    // Taking the lock in the initialiser list means the arguments are formatted under the lock and
    // before the body runs. A handle passed to a destroy call therefore still prints by its name.
    template <class... A>
    explicit Rec(const char* name, const A&... a) : lock_(state().mutex)
    {
        call_.name = name;
        args(a...);
    }
    // Appended when the object dies, after the body has set the result. Log order is the order in
    // which calls finish.
    ~Rec() { state().calls.push_back(std::move(call_)); }

    // The comma fold pushes one string per argument, left to right, in parameter order.
    template <class... A>
    void args(const A&... a)
    {
        (call_.args.push_back(fmt(a)), ...);
    }

    // Consumes one scripted failure of this call.
    bool failing()
    {
        // The key is call_.name, which comes from __func__ in the entry points. failNext must
        // therefore be given the exact C function name.
        auto it = state().failures.find(call_.name);
        // A count of zero or below never fails, so failNext(name, 0) has no effect.
        if (it == state().failures.end() || it->second <= 0)
            return false;
        // Erasing at zero keeps only pending failures in the map.
        if (--it->second == 0)
            state().failures.erase(it);
        return true;
    }

    // A new handle, or null when a required argument is null or a failure is scripted.
    template <class H>
    H create(std::initializer_list<const void*> required = {})
    {
        // The null checks come before failing(). A call refused for a null argument therefore does
        // not use up a scripted failure.
        for (const void* p : required)
            if (!p)
                return result<H>(nullptr);
        if (failing())
            return result<H>(nullptr);
        State& s = state();
        // Values start at 0x10000 and step by 16, so no handle is null and each value maps to
        // exactly one sequence number: #1 is 0x10010 and #2 is 0x10020.
        const uintptr_t v = 0x10000 + 16 * ++s.next;
        // A new handle starts with one reference, owned by the caller.
        s.handles[v] = {std::string(Prefix<H>::value) + "#" + std::to_string(s.next), 1};
        return result(reinterpret_cast<H>(v));
    }

    // Another reference to an existing handle (getters, clones).
    template <class H>
    H reference(uintptr_t v)
    {
        // The null test comes first, so a null input does not use up a scripted failure.
        if (!v || failing())
            return result<H>(nullptr);
        auto it = state().handles.find(v);
        // A value the recorder never made is still returned, but it gains no count and prints as
        // "?".
        if (it != state().handles.end())
            ++it->second.refs;
        return result(reinterpret_cast<H>(v));
    }

    template <class H>
    H result(H h)
    {
        // Sets the text after "->". A call that never reaches result or value gets no arrow in its
        // line.
        call_.result = fmt(h);
        return h;
    }
    template <class T>
    T value(T v)
    {
        // The text comes from the fmt overload for T, so a bool result prints "true" or "false"
        // and a uint8_t result prints as a number.
        call_.result = fmt(v);
        return v;
    }

    // The count is lowered, but the entry is kept, so later log lines still name the handle.
    void destroy(const void* h)
    {
        auto it = state().handles.find(raw(h));
        if (it != state().handles.end())
            --it->second.refs;
    }

private:
    // Declared before call_, so the lock is taken before any argument is formatted. Member
    // destruction runs after the destructor body, so the line is pushed while the lock is still
    // held.
    std::lock_guard<std::recursive_mutex> lock_;
    Call call_;
};

// A call that only logs its arguments.
template <class... A>
void record(const char* name, const A&... a)
{
    // The Rec dies at once, so the line is logged with no result.
    Rec r(name, a...);
}

// A handle release: logged, and one reference fewer.
template <class H>
void recordDestroy(const char* name, H h)
{
    // The argument is formatted before the count drops, so the line names the handle being
    // released.
    Rec r(name, h);
    r.destroy(h);
}

// A call that makes a new handle, null when one of the required arguments is null or a failure is scripted.
template <class H, class... A>
H recordCreate(const char* name, std::initializer_list<const void*> required, const A&... a)
{
    // required lists the arguments that must be non-null. Other logged arguments, such as the path
    // of hxr2dCreateGraphic, may be null.
    Rec r(name, a...);
    return r.create<H>(required);
}

// The root of a scene or LoD mesh: made on the first request, another reference after.
template <class H, class Owner>
H recordRoot(const char* name, Owner owner)
{
    // A null owner returns null without adding a map entry and without using up a scripted
    // failure.
    Rec r(name, owner);
    if (!owner)
        return r.result<H>(nullptr);
    // operator[] inserts a zero slot for a new owner. The reference stays valid because std::map
    // nodes do not move when other keys are inserted.
    uintptr_t& root = state().roots[raw(owner)];
    // If creation fails through failNext, the slot stays zero, so the next request tries to make
    // the root again.
    if (!root) {
        H made = r.create<H>();
        root = raw(made);
        return made;
    }
    // Later requests hand out the same handle with one more reference. For example, if the first
    // request makes N3#2 with 1 reference, a second request raises it to 2, and each caller
    // destroys its own copy.
    return r.reference<H>(root);
}

// A null handle is ignored. Setting an id again on the same handle replaces the old one.
void writeId(const void* h, uint64_t id)
{
    if (h)
        state().ids[raw(h)] = id;
}

// Handles with no id, including null, read as 0.
uint64_t readId(const void* h)
{
    auto it = state().ids.find(raw(h));
    return it == state().ids.end() ? 0 : it->second;
}

// Fixed values, returned as a fresh copy on each call. hxr3dSetupStreamingScheduler does not
// change them.
Hxr3dStreamConfig defaultStreamConfig()
{
    Hxr3dStreamConfig c{};
    c.value[0] = 5;
    c.value[1] = 1048576;
    c.value[2] = 10;
    c.value[3] = 2147483648ull;
    c.flag[0] = true;
    return c;
}

// Kinds 0 to 3 take their count from the table. Kind 4 uses the semantic's own componentCount. Any
// other kind gives 0, so its values are logged as "[]".
uint32_t floatsPerElement(const Hxr3dVoxelSemantic& s)
{
    static const uint32_t per[] = {3, 4, 16, 7};
    // For example, kind 1 with 5 elements gives 4 floats each, so 20 floats are logged.
    return s.kind < 4 ? per[s.kind] : s.kind == 4 ? s.componentCount : 0;
}

// The scripted answers of the 2D view calls (defined with them).
void resetScript2d();

} // namespace

// Joins the name and the arguments with ", ". For example, name "hxr3dResizeViewer" with args
// V3#2, 800 and 600 gives "hxr3dResizeViewer(V3#2, 800, 600)". " -> result" is added only when the
// result is non-empty.
std::string Call::line() const
{
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i)
        s += (i ? ", " : "") + args[i];
    s += ")";
    if (!result.empty())
        s += " -> " + result;
    return s;
}

// Returns a copy taken under the lock, so the caller can iterate over it while other threads keep
// recording.
std::vector<Call> calls()
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return state().calls;
}

// Built from one snapshot, so the lines form a consistent prefix of the log.
std::vector<std::string> lines()
{
    std::vector<std::string> out;
    for (const Call& c : calls())
        out.push_back(c.line());
    return out;
}

// Matches the name exactly. Hand-out lines named "<pick call>:graphic" are therefore not included
// in the pick call's own lines.
std::vector<std::string> lines(const std::string& function)
{
    std::vector<std::string> out;
    for (const Call& c : calls())
        if (c.name == function)
            out.push_back(c.line());
    return out;
}

// Counts matching lines, using the same exact-name filter as lines(function).
size_t count(const std::string& function)
{
    return lines(function).size();
}

// After a reset, handle values from before print as "?", are no longer counted, and may be handed
// out again, because numbering restarts at 1. Installed callbacks are removed as well.
void reset()
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    State& s = state();
    // The arrays are deleted before the map is cleared, because the map holds the only pointers to
    // them.
    for (auto& [h, array] : s.sharedArrays)
        delete[] array;
    s.sharedArrays.clear();
    s.calls.clear();
    s.next = 0;
    s.handles.clear();
    s.failures.clear();
    s.ids.clear();
    s.modelNode.clear();
    s.roots.clear();
    s.pick = {};
    s.rayOk = false;
    s.boundsOk = false;
    s.gpuInfo = {"Renderer: Hexar recorder"};
    s.sortTasks = 0;
    s.cacheUsed = 0;
    s.cacheCapacity = 2048;
    s.requestCallback = nullptr;
    s.progressCallback = nullptr;
    // The 2D scripted store is cleared under the same lock.
    resetScript2d();
}

// Handle names, counts and numbering carry on. If four handles were made before the clear, the
// next one is still #5.
void clearCalls()
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().calls.clear();
}

// Adds to any failures already pending, so two calls of failNext(name, 1) make the next two calls
// fail.
void failNext(const std::string& function, int times)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().failures[function] += times;
}

// The whole record is copied. The model handle it names is handed out as a new reference on each
// successful pick, not just once.
void setPickResult(const Hxr3dPickResult& result)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().pick = result;
}

// ray must point at six floats. They are copied even when ok is false, but are used only while ok
// is true.
void setCastRayResult(bool ok, const float ray[6])
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().rayOk = ok;
    std::memcpy(state().ray, ray, sizeof state().ray);
}

void setNodeWorldBounding(bool ok, const float box[6])
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().boundsOk = ok;
    std::memcpy(state().box, box, sizeof state().box);
}

// Each string is delivered as one callback call on every hxr3dReportViewerGpuInfo that does not
// fail.
void setGpuInfo(const std::vector<std::string>& lines)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().gpuInfo = lines;
}

void setAsyncSortTaskCount(int32_t count)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().sortTasks = count;
}

// Both values are returned unchanged until they are set again or reset runs.
void setLruCacheUsage(uint32_t used, uint32_t capacity)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    state().cacheUsed = used;
    state().cacheCapacity = capacity;
}

// The callback is copied under the lock and run after the lock is released. The callback can then
// call hxr functions, or be fired from another thread, without waiting on this thread. The firing
// itself adds no log line.
bool fireStreamingRequest(const std::vector<uint64_t>& loads, const std::vector<uint64_t>& unloads,
                          const std::vector<uint64_t>& expands)
{
    Hxr3dStreamingRequestCallback cb;
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        cb = state().requestCallback;
    }
    if (!cb)
        return false;
    // Empty vectors are passed with a count of 0.
    cb(loads.data(), loads.size(), unloads.data(), unloads.size(), expands.data(), expands.size());
    return true;
}

// Same pattern: read the callback under the lock, then run it unlocked. No line is logged for the
// firing.
bool fireStreamingProgress(uint32_t progress)
{
    Hxr3dStreamingProgressCallback cb;
    {
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        cb = state().progressCallback;
    }
    if (!cb)
        return false;
    cb(progress);
    return true;
}

// Sums the counts of every handle ever made since the last reset. For example, creating a scene
// gives 1, two root requests give 2 more, and destroying one root leaves 2.
int64_t liveReferences()
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    int64_t n = 0;
    for (const auto& [v, info] : state().handles)
        n += info.refs;
    return n;
}

// Takes the lock, so a test can build the expected lines while other threads record.
std::string name(const void* handle)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    return handleName(raw(handle));
}

} // namespace hexar::recorder

using namespace hexar::recorder;

extern "C" {

// ---- Process-wide, surfaces, viewers ---------------------------------------------------------------

void hxrSetPanicHandler(HxrPanicHandler handler)
{
    // Only whether a handler was given is logged. The recorder never calls the handler.
    record(__func__, Fn{handler != nullptr});
}

bool hxrSetPreferRenderMode(bool prefer)
{
    // Always answers false, whatever prefer is.
    Rec r(__func__, prefer);
    return r.value(false);
}

HxrSurfaceHandle hxrCreateSurface(const HxrSurfaceDesc* desc)
{
    // desc must be non-null. It is logged as a record of its three fields.
    return recordCreate<HxrSurfaceHandle>(__func__, {desc}, desc);
}

void hxrSurfaceHandleDestroy(HxrSurfaceHandle surface)
{
    recordDestroy(__func__, surface);
}

// Not logged. It reports the outstanding references of all recorder handles.
uint64_t hxrLiveObjectCount(void)
{
    return uint64_t(liveReferences());
}

Hxr3dViewerHandle hxr3dCreateViewer(HxrSurfaceHandle surface)
{
    // The surface must be non-null. Whether the surface was made by the recorder is not checked.
    return recordCreate<Hxr3dViewerHandle>(__func__, {surface}, surface);
}

void hxr3dViewerHandleDestroy(Hxr3dViewerHandle viewer)
{
    recordDestroy(__func__, viewer);
}

void hxr3dSetPipelineLayerConfig(Hxr3dViewerHandle viewer, uint16_t mainLayers, uint16_t flag, uint16_t overlayLayers)
{
    record(__func__, viewer, mainLayers, flag, overlayLayers);
}

void hxr3dSetViewerSceneViews(Hxr3dViewerHandle viewer, const Hxr3dSceneViewHandle* views, uint32_t count)
{
    // The views are logged both as an array of names and as the count.
    record(__func__, viewer, arr(views, count), count);
}

void hxr3dResizeViewer(Hxr3dViewerHandle viewer, uint32_t width, uint32_t height)
{
    record(__func__, viewer, width, height);
}

void hxr3dRenderViewer(Hxr3dViewerHandle viewer)
{
    record(__func__, viewer);
}

// Not logged, so polling it every frame leaves the log unchanged.
bool hxr3dViewerFramePending(Hxr3dViewerHandle)
{
    return false; // recorded frames are never drawn
}

// Not logged, and always false.
bool hxr3dViewerFrameDropped(Hxr3dViewerHandle)
{
    return false;
}

void hxr3dViewerDropFrame(Hxr3dViewerHandle viewer)
{
    record(__func__, viewer);
}

void hxr3dSetViewerFramesShown(Hxr3dViewerHandle viewer, bool shown)
{
    record(__func__, viewer, shown);
}

void hxr3dUpdateViewerStreaming(Hxr3dViewerHandle viewer)
{
    record(__func__, viewer);
}

// The Rec sits in an inner scope. Its line is appended and the lock released before any callback
// runs, so the report line comes before anything the callback calls.
void hxr3dReportViewerGpuInfo(Hxr3dViewerHandle viewer, Hxr3dGpuInfoCallback callback)
{
    std::vector<std::string> info;
    {
        Rec r(__func__, viewer, Fn{callback != nullptr});
        // A scripted failure is used up only when viewer and callback are both non-null. A failed
        // call delivers no lines.
        if (viewer && callback && !r.failing())
            info = state().gpuInfo;
    }
    for (const auto& line : info)
        callback(line.c_str());
}

// rgba is never written to, and the answer is always false.
bool hxr3dReadViewerFrame(Hxr3dViewerHandle viewer, uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride)
{
    Rec r(__func__, viewer, Ptr{rgba}, width, height, stride);
    return r.value(false);
}

// ---- Scenes, scene views, backgrounds --------------------------------------------------------------

Hxr3dSceneHandle hxr3dCreateScene(void)
{
    // Has no required arguments, so only failNext can make it return null.
    return recordCreate<Hxr3dSceneHandle>(__func__, {});
}

void hxr3dSceneHandleDestroy(Hxr3dSceneHandle scene)
{
    recordDestroy(__func__, scene);
}

// The id is only logged. Unlike node ids, it is not stored.
void hxr3dSetSceneBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, uint64_t id)
{
    record(__func__, writer, scene, id);
}

Hxr3dSceneWriterHandle hxr3dCreateSceneWriter(Hxr3dSceneHandle scene)
{
    return recordCreate<Hxr3dSceneWriterHandle>(__func__, {scene}, scene);
}

void hxr3dSceneWriterHandleDestroy(Hxr3dSceneWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

// Each scene gets one root node, made on the first request and referenced on later ones.
Hxr3dNodeHandle hxr3dGetSceneRoot(Hxr3dSceneHandle scene)
{
    return recordRoot<Hxr3dNodeHandle>(__func__, scene);
}

Hxr3dSceneViewHandle hxr3dCreateSceneView(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera)
{
    // Both the writer and the camera must be non-null.
    return recordCreate<Hxr3dSceneViewHandle>(__func__, {writer, camera}, writer, camera);
}

void hxr3dSetSceneViewBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dSceneViewHandle view, uint64_t id)
{
    record(__func__, writer, view, id);
}

void hxr3dSceneViewHandleDestroy(Hxr3dSceneViewHandle view)
{
    recordDestroy(__func__, view);
}

Hxr3dSceneReaderHandle hxr3dCreateSceneReader(Hxr3dSceneViewHandle view)
{
    return recordCreate<Hxr3dSceneReaderHandle>(__func__, {view}, view);
}

void hxr3dSceneReaderHandleDestroy(Hxr3dSceneReaderHandle reader)
{
    recordDestroy(__func__, reader);
}

void hxr3dSetSceneBackgroundColor(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene, float red, float green,
                                  float blue, float alpha)
{
    record(__func__, writer, scene, red, green, blue, alpha);
}

Hxr3dEquirectangularHandle hxr3dCreateEquirectangularBackground(Hxr3dSceneWriterHandle writer)
{
    return recordCreate<Hxr3dEquirectangularHandle>(__func__, {writer}, writer);
}

void hxr3dSetEquirectangularTextureSampler(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                           Hxr3dTextureSamplerHandle sampler)
{
    record(__func__, writer, panorama, sampler);
}

void hxr3dSetEquirectangularPanoramaSpaceTransform(Hxr3dSceneWriterHandle writer,
                                                   Hxr3dEquirectangularHandle panorama, const float m[9])
{
    // The matrix is logged as nine floats.
    record(__func__, writer, panorama, arr(m, 9));
}

void hxr3dSetEquirectangularSamplingFlipU(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                          bool flip)
{
    record(__func__, writer, panorama, flip);
}

void hxr3dSetEquirectangularSamplingFlipV(Hxr3dSceneWriterHandle writer, Hxr3dEquirectangularHandle panorama,
                                          bool flip)
{
    record(__func__, writer, panorama, flip);
}

void hxr3dSetSceneEquirectangularBackground(Hxr3dSceneWriterHandle writer, Hxr3dSceneHandle scene,
                                            Hxr3dEquirectangularHandle panorama)
{
    record(__func__, writer, scene, panorama);
}

void hxr3dEquirectangularHandleDestroy(Hxr3dEquirectangularHandle panorama)
{
    recordDestroy(__func__, panorama);
}

// ---- Nodes -----------------------------------------------------------------------------------------

Hxr3dNodeHandle hxr3dCreateChildNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle parent)
{
    // Both the writer and the parent must be non-null. The parent link itself is not stored.
    return recordCreate<Hxr3dNodeHandle>(__func__, {writer, parent}, writer, parent);
}

// The id is stored only when the writer is non-null, and writeId ignores a null node. The call is
// logged in every case.
void hxr3dSetNodeBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, uint64_t id)
{
    Rec r(__func__, writer, node, id);
    if (writer)
        writeId(node, id);
}

// Answers the last id stored for the node, or 0 when none has been stored.
uint64_t hxr3dGetNodeBusinessId(Hxr3dNodeHandle node)
{
    Rec r(__func__, node);
    return r.value(readId(node));
}

void hxr3dSetNodeVisible(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, bool visible)
{
    record(__func__, writer, node, visible);
}

void hxr3dSetNodeLayer(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, uint16_t mask)
{
    record(__func__, writer, node, mask);
}

void hxr3dSetNodeMatrix(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float m[16])
{
    // The matrix is logged as sixteen floats.
    record(__func__, writer, node, arr(m, 16));
}

void hxr3dAttachNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle parent, Hxr3dNodeHandle child)
{
    record(__func__, writer, parent, child);
}

void hxr3dDetachNode(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node)
{
    record(__func__, writer, node);
}

void hxr3dSetNodeClipping(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dClippingHandle clipping)
{
    record(__func__, writer, node, clipping);
}

// A null out returns false without using up a scripted failure. Otherwise out is always filled:
// with the scripted box when the answer is true, with zeros when it is false.
bool hxr3dGetNodeWorldBounding(Hxr3dSceneReaderHandle reader, Hxr3dNodeHandle node, float out[6])
{
    Rec r(__func__, reader, node, Ptr{out});
    if (!out)
        return r.value(false);
    // The short-circuit order means a failure is used up only when reader and node are both
    // non-null.
    const bool ok = reader && node && !r.failing() && state().boundsOk;
    for (int i = 0; i < 6; ++i)
        out[i] = ok ? state().box[i] : 0.0f;
    return r.value(ok);
}

void hxr3dNodeHandleDestroy(Hxr3dNodeHandle node)
{
    recordDestroy(__func__, node);
}

// ---- Cameras ---------------------------------------------------------------------------------------

Hxr3dCameraHandle hxr3dCreatePerspectiveCamera(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float p[3])
{
    // p is required as well, and is logged as three floats.
    return recordCreate<Hxr3dCameraHandle>(__func__, {writer, node, p}, writer, node, arr(p, 3));
}

Hxr3dCameraHandle hxr3dCreateOrthogonalCamera(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float p[6])
{
    // Same as the perspective case, but with six parameters.
    return recordCreate<Hxr3dCameraHandle>(__func__, {writer, node, p}, writer, node, arr(p, 6));
}

void hxr3dSetPerspectiveCameraConfig(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float p[3])
{
    record(__func__, writer, camera, arr(p, 3));
}

void hxr3dSetOrthogonalCameraConfig(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float p[6])
{
    record(__func__, writer, camera, arr(p, 6));
}

void hxr3dSetCameraCullingFovScale(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, float scale)
{
    record(__func__, writer, camera, scale);
}

void hxr3dSetCameraViewBound(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, const float b[4])
{
    record(__func__, writer, camera, arr(b, 4));
}

void hxr3dSetCameraBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dCameraHandle camera, uint64_t id)
{
    record(__func__, writer, camera, id);
}

void hxr3dCameraHandleDestroy(Hxr3dCameraHandle camera)
{
    recordDestroy(__func__, camera);
}

// ---- Meshes ----------------------------------------------------------------------------------------

Hxr3dMeshWriterHandle hxr3dMeshWriter(void)
{
    // Has no arguments, so only failNext can make it return null.
    return recordCreate<Hxr3dMeshWriterHandle>(__func__, {});
}

void hxr3dMeshWriterHandleDestroy(Hxr3dMeshWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

Hxr3dMeshHandle hxr3dCreateMesh(Hxr3dMeshWriterHandle writer, const Hxr3dMeshData* data)
{
    return recordCreate<Hxr3dMeshHandle>(__func__, {writer, data}, writer, data);
}

void hxr3dSetMeshConfig(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const Hxr3dMeshData* data)
{
    record(__func__, writer, mesh, data);
}

void hxr3dMeshSetAttributeBuffer(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const uint8_t desc[20],
                                 const float* data, uint32_t count)
{
    // desc is logged as 20 bytes and data as count floats, or "null".
    record(__func__, writer, mesh, arr(desc, 20), arr(data, count), count);
}

Hxr3dMeshHandle hxr3dCreateFatlineMesh(Hxr3dMeshWriterHandle writer, const Hxr3dFatlineData* data)
{
    return recordCreate<Hxr3dMeshHandle>(__func__, {writer, data}, writer, data);
}

void hxr3dSetFatlineMeshLineConfig(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, const Hxr3dLineConfig* config)
{
    record(__func__, writer, mesh, config);
}

void hxr3dSetFatlineMeshWidth(Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh, float width)
{
    record(__func__, writer, mesh, width);
}

void hxr3dMeshHandleDestroy(Hxr3dMeshHandle mesh)
{
    recordDestroy(__func__, mesh);
}

// ---- Models ----------------------------------------------------------------------------------------

Hxr3dModelHandle hxr3dCreateModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dMeshHandle mesh,
                                  Hxr3dMaterialHandle material)
{
    // Remembers the model's node so that hxr3dGetModelNode can hand it back. Nothing is remembered
    // when creation fails.
    Rec r(__func__, writer, node, mesh, material);
    Hxr3dModelHandle m = r.create<Hxr3dModelHandle>({writer, node, mesh, material});
    if (m)
        state().modelNode[raw(m)] = raw(node);
    return m;
}

Hxr3dModelHandle hxr3dCreateLodModel(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, Hxr3dLodMeshHandle mesh,
                                     Hxr3dMaterialHandle material)
{
    Rec r(__func__, writer, node, mesh, material);
    // Same as hxr3dCreateModel. The LoD mesh is one of the required arguments.
    Hxr3dModelHandle m = r.create<Hxr3dModelHandle>({writer, node, mesh, material});
    if (m)
        state().modelNode[raw(m)] = raw(node);
    return m;
}

void hxr3dSetModelBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, uint64_t id)
{
    record(__func__, writer, model, id);
}

void hxr3dAttachModel(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dNodeHandle node)
{
    Rec r(__func__, writer, model, node);
    // Stored only when all three handles are non-null. It replaces any node the model had before.
    if (writer && model && node)
        state().modelNode[raw(model)] = raw(node);
}

void hxr3dDetachModel(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model)
{
    Rec r(__func__, writer, model);
    // After a detach, hxr3dGetModelNode answers null for this model.
    if (writer)
        state().modelNode.erase(raw(model));
}

void hxr3dSetModelMesh(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dMeshHandle mesh)
{
    record(__func__, writer, model, mesh);
}

void hxr3dSetModelMaterial(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, Hxr3dMaterialHandle material)
{
    record(__func__, writer, model, material);
}

void hxr3dPointLodModelSetViewSpaceFixedSize(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, uint32_t size)
{
    record(__func__, writer, model, size);
}

void hxr3dPointLodModelSetPointShape(Hxr3dSceneWriterHandle writer, Hxr3dModelHandle model, bool round)
{
    record(__func__, writer, model, round);
}

Hxr3dNodeHandle hxr3dGetModelNode(Hxr3dModelHandle model)
{
    Rec r(__func__, model);
    // A model that is unknown or detached gives 0, so reference returns null without using up a
    // scripted failure. Otherwise the caller gets one more reference to the node and must destroy
    // it.
    auto it = state().modelNode.find(raw(model));
    return r.reference<Hxr3dNodeHandle>(it == state().modelNode.end() ? 0 : it->second);
}

void hxr3dModelHandleDestroy(Hxr3dModelHandle model)
{
    recordDestroy(__func__, model);
}

// ---- Materials -------------------------------------------------------------------------------------

Hxr3dMaterialWriterHandle hxr3dCreateMaterialWriter(void)
{
    return recordCreate<Hxr3dMaterialWriterHandle>(__func__, {});
}

void hxr3dMaterialWriterHandleDestroy(Hxr3dMaterialWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

Hxr3dMaterialHandle hxr3dMaterialHandleClone(Hxr3dMaterialHandle material)
{
    Rec r(__func__, material);
    // Returns the same handle value with one more reference. A null material gives null.
    return r.reference<Hxr3dMaterialHandle>(raw(material));
}

void hxr3dMaterialHandleDestroy(Hxr3dMaterialHandle material)
{
    recordDestroy(__func__, material);
}

void hxr3dSetMaterialBusinessId(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint64_t id)
{
    record(__func__, writer, material, id);
}

void hxr3dSetMaterialAlpha(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, float alpha)
{
    record(__func__, writer, material, alpha);
}

void hxr3dSetMaterialAlphaMode(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t mode)
{
    record(__func__, writer, material, mode);
}

void hxr3dSetMaterialAlphaCutoff(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, float cutoff)
{
    record(__func__, writer, material, cutoff);
}

void hxr3dSetMaterialDepthWriteEnabled(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, bool enabled)
{
    record(__func__, writer, material, enabled);
}

void hxr3dSetMaterialFrontFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, bool clockwise)
{
    record(__func__, writer, material, clockwise);
}

void hxr3dSetMaterialCullFace(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const uint32_t* face)
{
    // face is logged as a one-element array, or "null".
    record(__func__, writer, material, arr(face, 1));
}

Hxr3dMaterialHandle hxr3dCreateUnlitMaterial(Hxr3dMaterialWriterHandle writer, const float rgb[3])
{
    // rgb is required and is logged as three floats.
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer, rgb}, writer, arr(rgb, 3));
}

void hxr3dSetUnlitMaterialColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const float rgb[3])
{
    record(__func__, writer, material, arr(rgb, 3));
}

void hxr3dSetUnlitMaterialTextureSampler(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                         Hxr3dTextureSamplerHandle sampler)
{
    record(__func__, writer, material, sampler);
}

Hxr3dMaterialHandle hxr3dCreatePhongMaterial(Hxr3dMaterialWriterHandle writer, const Hxr3dPhongConfig* config)
{
    // config is required and is logged as a record.
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer, config}, writer, config);
}

void hxr3dSetPhongMaterialDiffuseColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                       const float rgb[3])
{
    record(__func__, writer, material, arr(rgb, 3));
}

void hxr3dSetPhongMaterialSpecularColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                        const float rgb[3])
{
    record(__func__, writer, material, arr(rgb, 3));
}

void hxr3dSetPhongMaterialSpecularStrength(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                           float strength)
{
    record(__func__, writer, material, strength);
}

void hxr3dSetPhongMaterialSpecularShininess(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                            float shininess)
{
    record(__func__, writer, material, shininess);
}

void hxr3dSetPhongMaterialTextureSampler(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                         Hxr3dTextureSamplerHandle sampler)
{
    record(__func__, writer, material, sampler);
}

Hxr3dMaterialHandle hxr3dCreateFatlineMaterial(Hxr3dMaterialWriterHandle writer, const float rgb[3], uint8_t style)
{
    // style is logged as a number.
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer, rgb}, writer, arr(rgb, 3), style);
}

void hxr3dSetFatlineMaterialColor(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, const float rgb[3])
{
    record(__func__, writer, material, arr(rgb, 3));
}

void hxr3dSetFatlineMaterialStyle(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t style)
{
    record(__func__, writer, material, style);
}

Hxr3dMaterialHandle hxr3dCreateGaussianMaterial(Hxr3dMaterialWriterHandle writer)
{
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer}, writer);
}

void hxr3dSetGaussianMaterialShBands(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material, uint8_t degree)
{
    record(__func__, writer, material, degree);
}

Hxr3dMaterialHandle hxr3dCreateTileUnlitVisual(Hxr3dMaterialWriterHandle writer)
{
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer}, writer);
}

Hxr3dMaterialHandle hxr3dCreatePointCloudMaterial(Hxr3dMaterialWriterHandle writer,
                                                  const Hxr3dPointCloudVisualMode* mode, const float min[3],
                                                  const float max[3])
{
    // All four arguments are required. min and max are logged as three floats each.
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer, mode, min, max}, writer, mode, arr(min, 3),
                                             arr(max, 3));
}

void hxr3dSetPointCloudVisualMode(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                  const Hxr3dPointCloudVisualMode* mode)
{
    record(__func__, writer, material, mode);
}

void hxr3dSetPointCloudVisualClampRange(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                        const float min[3], const float max[3])
{
    record(__func__, writer, material, arr(min, 3), arr(max, 3));
}

void hxr3dSetPointCloudVisualTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                     Hxr3dTextureSamplerHandle ramp)
{
    record(__func__, writer, material, ramp);
}

Hxr3dMaterialHandle hxr3dCreateHierarchyVisual(Hxr3dMaterialWriterHandle writer, bool perVoxelBoxes)
{
    // Only the writer is required. The bool is logged as it was given.
    return recordCreate<Hxr3dMaterialHandle>(__func__, {writer}, writer, perVoxelBoxes);
}

void hxr3dSetHierarchyVisualGradientTexture(Hxr3dMaterialWriterHandle writer, Hxr3dMaterialHandle material,
                                            float min, float max, Hxr3dTextureSamplerHandle gradient)
{
    record(__func__, writer, material, min, max, gradient);
}

// ---- Lights ----------------------------------------------------------------------------------------

Hxr3dLightHandle hxr3dCreateAmbientLight(Hxr3dSceneWriterHandle writer, const float rgb[3], float intensity)
{
    // rgb is required. The intensity is logged in shortest float form.
    return recordCreate<Hxr3dLightHandle>(__func__, {writer, rgb}, writer, arr(rgb, 3), intensity);
}

Hxr3dLightHandle hxr3dCreateDirectionalLight(Hxr3dSceneWriterHandle writer, Hxr3dNodeHandle node, const float rgb[3],
                                             float intensity)
{
    // Also requires a node.
    return recordCreate<Hxr3dLightHandle>(__func__, {writer, node, rgb}, writer, node, arr(rgb, 3), intensity);
}

void hxr3dSetLightBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, uint64_t id)
{
    record(__func__, writer, light, id);
}

void hxr3dSetLightColor(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, const float rgb[3])
{
    record(__func__, writer, light, arr(rgb, 3));
}

void hxr3dSetLightIntensity(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light, float intensity)
{
    record(__func__, writer, light, intensity);
}

void hxr3dDetachLight(Hxr3dSceneWriterHandle writer, Hxr3dLightHandle light)
{
    record(__func__, writer, light);
}

Hxr3dLightHandle hxr3dLightHandleClone(Hxr3dLightHandle light)
{
    Rec r(__func__, light);
    // Same handle value with one more reference. A null light gives null.
    return r.reference<Hxr3dLightHandle>(raw(light));
}

void hxr3dLightHandleDestroy(Hxr3dLightHandle light)
{
    recordDestroy(__func__, light);
}

// ---- Textures --------------------------------------------------------------------------------------

Hxr3dTextureSamplerWriterHandle hxr3dCreateTextureSamplerWriter(void)
{
    return recordCreate<Hxr3dTextureSamplerWriterHandle>(__func__, {});
}

void hxr3dTextureSamplerWriterHandleDestroy(Hxr3dTextureSamplerWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

Hxr3dTextureSamplerHandle hxr3dCreateTextureFromImage(Hxr3dTextureSamplerWriterHandle writer, const uint8_t* data,
                                                      uint64_t size, uint16_t flags, const void* reserved)
{
    // The image bytes are logged as a byte array, so an image of more than 48 bytes prints as its
    // size and a hash. reserved is logged only as "ptr" or "null".
    return recordCreate<Hxr3dTextureSamplerHandle>(__func__, {writer, data}, writer, arr(data, size), size, flags,
                                                   Ptr{reserved});
}

Hxr3dTextureSamplerHandle hxr3dCreateTextureFromRawPixels(Hxr3dTextureSamplerWriterHandle writer, const uint8_t* rgba,
                                                          uint64_t size, uint32_t width, uint32_t height,
                                                          uint16_t flags, const void* reserved)
{
    // Same as the image case. The pixel bytes are logged with size as their count.
    return recordCreate<Hxr3dTextureSamplerHandle>(__func__, {writer, rgba}, writer, arr(rgba, size), size, width,
                                                   height, flags, Ptr{reserved});
}

void hxr3dMarkTextureNotAlwaysResident(Hxr3dTextureSamplerHandle sampler)
{
    record(__func__, sampler);
}

void hxr3dTextureSamplerHandleDestroy(Hxr3dTextureSamplerHandle sampler)
{
    recordDestroy(__func__, sampler);
}

// ---- 2D textures -----------------------------------------------------------------------------------

Hxr2dTextureWriterHandle hxr2dCreateTextureWriter(void)
{
    return recordCreate<Hxr2dTextureWriterHandle>(__func__, {});
}

void hxr2dTextureWriterHandleDestroy(Hxr2dTextureWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

Hxr2dTextureHandle hxr2dCreateTexture2D(Hxr2dTextureWriterHandle writer, const uint8_t* bytes, uint64_t count)
{
    // bytes is required and is logged with count elements.
    return recordCreate<Hxr2dTextureHandle>(__func__, {writer, bytes}, writer, arr(bytes, count), count);
}

void hxr2dSetTextureBusinessId(Hxr2dTextureWriterHandle writer, Hxr2dTextureHandle texture, uint64_t id)
{
    record(__func__, writer, texture, id);
}

void hxr2dTextureHandleDestroy(Hxr2dTextureHandle texture)
{
    recordDestroy(__func__, texture);
}

// ---- 2D scenes, writers and nodes ------------------------------------------------------------------

Hxr2dSceneHandle hxr2dCreateScene(void)
{
    // Has no arguments, so only failNext can make it return null.
    return recordCreate<Hxr2dSceneHandle>(__func__, {});
}

void hxr2dSceneHandleDestroy(Hxr2dSceneHandle scene)
{
    recordDestroy(__func__, scene);
}

Hxr2dSceneWriterHandle hxr2dCreateSceneWriter(Hxr2dSceneHandle scene)
{
    return recordCreate<Hxr2dSceneWriterHandle>(__func__, {scene}, scene);
}

void hxr2dSceneWriterHandleDestroy(Hxr2dSceneWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

void hxr2dSetSceneBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dSceneHandle scene, uint64_t id)
{
    record(__func__, writer, scene, id);
}

void hxr2dSetSceneBackgroundColor(Hxr2dSceneWriterHandle writer, Hxr2dSceneHandle scene, float red, float green,
                                  float blue, float alpha)
{
    record(__func__, writer, scene, red, green, blue, alpha);
}

Hxr2dPathWriterHandle hxr2dCreatePathWriter(void)
{
    return recordCreate<Hxr2dPathWriterHandle>(__func__, {});
}

void hxr2dPathWriterHandleDestroy(Hxr2dPathWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

// 2D roots share the roots map with 3D roots. Owner handle values are unique across all kinds, so
// the keys cannot collide.
Hxr2dNodeHandle hxr2dGetSceneRoot(Hxr2dSceneHandle scene)
{
    return recordRoot<Hxr2dNodeHandle>(__func__, scene);
}

Hxr2dPathHandle hxr2dCreatePath(Hxr2dPathWriterHandle writer)
{
    return recordCreate<Hxr2dPathHandle>(__func__, {writer}, writer);
}

void hxr2dSetPathBusinessId(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, uint64_t id)
{
    record(__func__, writer, path, id);
}

void hxr2dClearPath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path)
{
    record(__func__, writer, path);
}

void hxr2dPathHandleDestroy(Hxr2dPathHandle path)
{
    recordDestroy(__func__, path);
}

// ---- 2D path commands, graphics, line types and hatch styles ----------------------------------------

void hxr2dPathPoint(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point)
{
    // The point is logged as "(x, y)", or "null".
    record(__func__, writer, path, point);
}

void hxr2dPathText(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* boxMin,
                   const Hxr2dPoint* boxSize, double fontSize)
{
    // fontSize is logged in shortest double form.
    record(__func__, writer, path, boxMin, boxSize, fontSize);
}

void hxr2dPathMoveTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point)
{
    record(__func__, writer, path, point);
}

void hxr2dPathLineTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point)
{
    record(__func__, writer, path, point);
}

void hxr2dPathQuadTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* control,
                     const Hxr2dPoint* end)
{
    record(__func__, writer, path, control, end);
}

void hxr2dPathCubicTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* control1,
                      const Hxr2dPoint* control2, const Hxr2dPoint* end)
{
    record(__func__, writer, path, control1, control2, end);
}

void hxr2dCloseSubPath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path)
{
    record(__func__, writer, path);
}

void hxr2dPathArcTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* mid, const Hxr2dPoint* end)
{
    record(__func__, writer, path, mid, end);
}

void hxr2dPathCircle(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre, double radius,
                     int32_t reserved)
{
    record(__func__, writer, path, centre, radius, reserved);
}

void hxr2dPathEllipse(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                      double majorRadius, double minorRadius, double rotation, int32_t reserved)
{
    record(__func__, writer, path, centre, majorRadius, minorRadius, rotation, reserved);
}

void hxr2dPathEllipticArc(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                          double majorRadius, double minorRadius, double startAngle, double endAngle,
                          double rotation, int32_t counterClockwise)
{
    record(__func__, writer, path, centre, majorRadius, minorRadius, startAngle, endAngle, rotation, counterClockwise);
}

void hxr2dPathEllipticArcTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                            double majorRadius, double minorRadius, double startAngle, double endAngle,
                            double rotation, int32_t counterClockwise)
{
    record(__func__, writer, path, centre, majorRadius, minorRadius, startAngle, endAngle, rotation, counterClockwise);
}

void hxr2dPathSpline(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, int32_t degree, const double* knots,
                     uint32_t knotCount, const Hxr2dPoint* points, uint32_t pointCount, const double* weights,
                     uint32_t weightCount)
{
    // knots, points and weights are each logged with their own count, followed by that count.
    // Points are never shortened.
    record(__func__, writer, path, degree, arr(knots, knotCount), knotCount, arr(points, pointCount), pointCount,
           arr(weights, weightCount), weightCount);
}

Hxr2dGraphicHandle hxr2dCreateGraphic(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, Hxr2dPathHandle path)
{
    // The path is not required, so a graphic can be made with a null path.
    return recordCreate<Hxr2dGraphicHandle>(__func__, {writer, node}, writer, node, path);
}

void hxr2dSetGraphicPath(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, Hxr2dPathHandle path)
{
    record(__func__, writer, graphic, path);
}

void hxr2dSetGraphicBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, uint64_t id)
{
    record(__func__, writer, graphic, id);
}

void hxr2dAttachGraphic(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, Hxr2dNodeHandle node)
{
    record(__func__, writer, graphic, node);
}

void hxr2dDetachGraphic(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic)
{
    record(__func__, writer, graphic);
}

Hxr2dStyleWriterHandle hxr2dCreateStyleWriter(void)
{
    return recordCreate<Hxr2dStyleWriterHandle>(__func__, {});
}

void hxr2dStyleWriterHandleDestroy(Hxr2dStyleWriterHandle writer)
{
    recordDestroy(__func__, writer);
}

Hxr2dLineTypeHandle hxr2dCreateLineType(Hxr2dStyleWriterHandle writer)
{
    return recordCreate<Hxr2dLineTypeHandle>(__func__, {writer}, writer);
}

void hxr2dSetLineTypeBusinessId(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, uint64_t id)
{
    record(__func__, writer, lineType, id);
}

void hxr2dPushLineTypePen(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, float length)
{
    record(__func__, writer, lineType, length);
}

void hxr2dPushLineTypePath(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, Hxr2dPathHandle path,
                           const Hxr2dLineTypePathParams* params)
{
    // params is logged as a record, or "null".
    record(__func__, writer, lineType, path, params);
}

// The arguments are logged in parameter order, line type first.
void hxr2dClearLineTypePattern(Hxr2dLineTypeHandle lineType, Hxr2dStyleWriterHandle writer)
{
    record(__func__, lineType, writer);
}

void hxr2dLineTypeHandleDestroy(Hxr2dLineTypeHandle lineType)
{
    recordDestroy(__func__, lineType);
}

Hxr2dHatchHandle hxr2dCreateHatch(Hxr2dStyleWriterHandle writer)
{
    return recordCreate<Hxr2dHatchHandle>(__func__, {writer}, writer);
}

void hxr2dPushHatchPattern(Hxr2dStyleWriterHandle writer, Hxr2dHatchHandle hatch, const Hxr2dHatchPatternLine* line)
{
    record(__func__, writer, hatch, line);
}

void hxr2dClearHatchPattern(Hxr2dStyleWriterHandle writer, Hxr2dHatchHandle hatch)
{
    record(__func__, writer, hatch);
}

void hxr2dHatchHandleDestroy(Hxr2dHatchHandle hatch)
{
    recordDestroy(__func__, hatch);
}

// The recorder keeps no styles: the inspection extension answers empty.
uint32_t hxr2dGetLineTypeElementCount(Hxr2dLineTypeHandle lineType)
{
    Rec r(__func__, lineType);
    // The count is always 0.
    return r.value(uint32_t(0));
}

bool hxr2dGetLineTypeElement(Hxr2dLineTypeHandle lineType, uint32_t index, Hxr2dLineTypeElement* element)
{
    // element is zeroed when given, and the answer is false for any index.
    Rec r(__func__, lineType, index);
    if (element)
        *element = Hxr2dLineTypeElement{};
    return r.value(false);
}

uint32_t hxr2dGetHatchPatternCount(Hxr2dHatchHandle hatch)
{
    // The count is always 0.
    Rec r(__func__, hatch);
    return r.value(uint32_t(0));
}

bool hxr2dGetHatchPattern(Hxr2dHatchHandle hatch, uint32_t index, Hxr2dHatchPatternLine* line)
{
    // line is zeroed when given, and the answer is false for any index.
    Rec r(__func__, hatch, index);
    if (line)
        *line = Hxr2dHatchPatternLine{};
    return r.value(false);
}

Hxr2dClippingHandle hxr2dCreateClipping(Hxr2dSceneWriterHandle writer)
{
    return recordCreate<Hxr2dClippingHandle>(__func__, {writer}, writer);
}

void hxr2dSetClippingPath(Hxr2dSceneWriterHandle writer, Hxr2dClippingHandle clipping, Hxr2dPathHandle path)
{
    record(__func__, writer, clipping, path);
}

void hxr2dSetClippingBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dClippingHandle clipping, uint64_t id)
{
    record(__func__, writer, clipping, id);
}

void hxr2dClippingHandleDestroy(Hxr2dClippingHandle clipping)
{
    recordDestroy(__func__, clipping);
}

Hxr2dNodeHandle hxr2dCreateChildNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle parent)
{
    // Both the writer and the parent must be non-null.
    return recordCreate<Hxr2dNodeHandle>(__func__, {writer, parent}, writer, parent);
}

void hxr2dSetNodeBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, uint64_t id)
{
    // The id is stored only when the writer is non-null, and can then be read back with
    // hxr2dGetNodeBusinessId.
    Rec r(__func__, writer, node, id);
    if (writer)
        writeId(node, id);
}

uint64_t hxr2dGetNodeBusinessId(Hxr2dNodeHandle node)
{
    Rec r(__func__, node);
    // Also answers the nodeId given to nodes made by hxr2dGetGraphicNode, because those ids go
    // into the same map.
    return r.value(readId(node));
}

void hxr2dSetNodeVisible(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, bool visible)
{
    record(__func__, writer, node, visible);
}

void hxr2dSetNodeLayer(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, uint16_t mask)
{
    record(__func__, writer, node, mask);
}

void hxr2dAttachNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle parent, Hxr2dNodeHandle child)
{
    record(__func__, writer, parent, child);
}

void hxr2dDetachNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node)
{
    record(__func__, writer, node);
}

void hxr2dSetNodeMatrix(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, const float m[9])
{
    // The matrix is logged as nine floats.
    record(__func__, writer, node, arr(m, 9));
}

void hxr2dSetNodeClipping(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, Hxr2dClippingHandle clipping)
{
    record(__func__, writer, node, clipping);
}

void hxr2dNodeHandleDestroy(Hxr2dNodeHandle node)
{
    recordDestroy(__func__, node);
}

// ---- Clipping --------------------------------------------------------------------------------------

Hxr3dClippingHandle hxr3dCreateClipping(Hxr3dSceneWriterHandle writer, const uint8_t desc[32])
{
    // desc is not required. A null desc is logged as "null", and a non-null one as 32 bytes.
    return recordCreate<Hxr3dClippingHandle>(__func__, {writer}, writer, arr(desc, 32));
}

void hxr3dSetClippingPlanes(Hxr3dSceneWriterHandle writer, Hxr3dClippingHandle clipping, const Hxr3dClip* planes,
                            uint32_t count)
{
    // Logged through the clip-plane overload, one record per plane.
    record(__func__, writer, clipping, arr(planes, count), count);
}

void hxr3dSetClippingBusinessId(Hxr3dSceneWriterHandle writer, Hxr3dClippingHandle clipping, uint64_t id)
{
    record(__func__, writer, clipping, id);
}

void hxr3dClippingHandleDestroy(Hxr3dClippingHandle clipping)
{
    recordDestroy(__func__, clipping);
}

// ---- Picking and rays ------------------------------------------------------------------------------

void hxr3dSceneViewPickNearestScreen(Hxr3dSceneReaderHandle reader, float x, float y, const Hxr3dPickConfig* config,
                                     Hxr3dPickResult* result)
{
    // A null result is not written and the line gets no result text.
    Rec r(__func__, reader, x, y, config);
    if (!result)
        return;
    *result = Hxr3dPickResult{};
    // The output was zeroed just before, so a failed or refused pick leaves an empty result. A
    // failure is used up only when reader and config are both non-null.
    if (!reader || !config || r.failing())
        return;
    *result = state().pick;
    // The scripted model is handed out as a new reference on each pick, and the caller destroys
    // it. A model the recorder did not make is passed through without being counted.
    if (result->model)
        r.reference<Hxr3dModelHandle>(raw(result->model));
    // The hit field is logged as a number. Early returns leave the line with no result.
    r.value(uint8_t(result->hit));
}

bool hxr3dSceneViewCastRay(Hxr3dSceneReaderHandle reader, float x, float y, float out[6])
{
    Rec r(__func__, reader, x, y, Ptr{out});
    if (!out)
        return r.value(false);
    // Same rules as the bounding query. out is always filled, with zeros unless a ray is scripted
    // and the call does not fail.
    const bool ok = reader && !r.failing() && state().rayOk;
    for (int i = 0; i < 6; ++i)
        out[i] = ok ? state().ray[i] : 0.0f;
    return r.value(ok);
}

// ---- LoD meshes, voxels, shared bytes --------------------------------------------------------------

Hxr3dLodMeshHandle hxr3dCreateLodMesh(Hxr3dMeshWriterHandle writer, uint64_t rootId, uint8_t topology)
{
    // rootId is only logged. The root voxel is made on the first call of hxr3dLodMeshGetRoot.
    return recordCreate<Hxr3dLodMeshHandle>(__func__, {writer}, writer, rootId, topology);
}

Hxr3dVoxelHandle hxr3dLodMeshGetRoot(Hxr3dLodMeshHandle mesh)
{
    // One root voxel per LoD mesh, shared through the roots map.
    return recordRoot<Hxr3dVoxelHandle>(__func__, mesh);
}

void hxr3dLodMeshSetLodLayout(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t layout)
{
    record(__func__, writer, mesh, layout);
}

void hxr3dLodMeshSetRefineMode(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, bool replace)
{
    record(__func__, writer, mesh, replace);
}

void hxr3dLodMeshSetVisibleThreshold(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float threshold)
{
    record(__func__, writer, mesh, threshold);
}

void hxr3dLodMeshSetMaxDrawingVertexCount(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, uint32_t count)
{
    record(__func__, writer, mesh, count);
}

void hxr3dLodMeshSetRootSpacing(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float spacing)
{
    record(__func__, writer, mesh, spacing);
}

void hxr3dLodMeshSetParentTileOverlayDiscardEnabled(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh,
                                                    bool discard, bool fragmentDiscard)
{
    record(__func__, writer, mesh, discard, fragmentDiscard);
}

void hxr3dLodMeshSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dLodMeshHandle mesh, float density)
{
    record(__func__, writer, mesh, density);
}

void hxr3dLodMeshHandleDestroy(Hxr3dLodMeshHandle mesh)
{
    recordDestroy(__func__, mesh);
}

Hxr3dVoxelHandle hxr3dVoxelCreateChild(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle parent, uint64_t id)
{
    // The id is only logged, not stored.
    return recordCreate<Hxr3dVoxelHandle>(__func__, {writer, parent}, writer, parent, id);
}

void hxr3dVoxelSetBoundingBox(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const float box[6])
{
    record(__func__, writer, voxel, arr(box, 6));
}

void hxr3dVoxelSetGeometryError(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float error)
{
    record(__func__, writer, voxel, error);
}

void hxr3dVoxelSetHasContent(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, bool hasContent)
{
    record(__func__, writer, voxel, hasContent);
}

void hxr3dVoxelMarkAsProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    record(__func__, writer, voxel);
}

void hxr3dVoxelClearProxy(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    record(__func__, writer, voxel);
}

void hxr3dVoxelSetSpatialDensity(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, float density)
{
    record(__func__, writer, voxel, density);
}

void hxr3dVoxelSetIndexBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, const uint32_t* indices,
                              uint32_t count)
{
    record(__func__, writer, voxel, arr(indices, count), count);
}

void hxr3dVoxelSetIndexSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                    Hxr3dSharedBytesHandle bytes, uint32_t offset, uint32_t byteLength)
{
    record(__func__, writer, voxel, bytes, offset, byteLength);
}

void hxr3dVoxelSetSemanticBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel, Hxr3dVoxelSemantic semantic,
                                 const float* values, uint32_t elementCount)
{
    // The float count is the semantic's per-element count times elementCount, computed in 64 bits.
    // For example, kind 4 with a componentCount of 2 and 30 elements gives 60 floats, which print
    // as "[60 #…]".
    record(__func__, writer, voxel, semantic, arr(values, uint64_t(floatsPerElement(semantic)) * elementCount),
           elementCount);
}

void hxr3dVoxelSetSemanticSharedBuffer(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                       Hxr3dVoxelSemantic semantic, Hxr3dSharedBytesHandle bytes, uint32_t offset,
                                       uint32_t byteLength)
{
    // The shared bytes are logged by handle name together with the offset and length. Their
    // contents are not shown.
    record(__func__, writer, voxel, semantic, bytes, offset, byteLength);
}

void hxr3dVoxelSetBaseColorTexture(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel,
                                   Hxr3dTextureSamplerHandle texture)
{
    record(__func__, writer, voxel, texture);
}

void hxr3dVoxelClearAttributes(Hxr3dMeshWriterHandle writer, Hxr3dVoxelHandle voxel)
{
    record(__func__, writer, voxel);
}

void hxr3dVoxelHandleDestroy(Hxr3dVoxelHandle voxel)
{
    recordDestroy(__func__, voxel);
}

// A count of 0, or of 2^30 or more, is refused with null. The result is logged as the string
// "null" or "ptr".
float* hxr3dAllocAndLeakFloat(uint32_t floatCount)
{
    Rec r(__func__, floatCount);
    if (floatCount == 0 || floatCount >= (1u << 30) || r.failing()) {
        r.value(std::string("null"));
        return nullptr;
    }
    // The "ptr" text is set before the allocation.
    r.value(std::string("ptr"));
    // Value-initialised with (), so every float starts at zero. The recorder does not track the
    // array until it is wrapped.
    return new (std::nothrow) float[floatCount]();
}

Hxr3dSharedBytesHandle hxr3dWrapIntoShared(float* array, uint32_t byteLength)
{
    Rec r(__func__, Ptr{array}, byteLength);
    // The array must be non-null. byteLength is only logged.
    Hxr3dSharedBytesHandle h = r.create<Hxr3dSharedBytesHandle>({array});
    // Ownership passes to the recorder in both cases. On success the array is kept until the
    // handle is destroyed or reset runs. On a null array or a scripted failure it is deleted at
    // once (delete[] of null does nothing).
    if (h)
        state().sharedArrays[raw(h)] = array;
    else
        delete[] array;
    return h;
}

void hxr3dSharedBytesArrayHandleDestroy(Hxr3dSharedBytesHandle bytes)
{
    Rec r(__func__, bytes);
    // Lowers the count like any other destroy. The array is freed and its entry removed on the
    // first destroy, so a later destroy of the same handle frees nothing.
    r.destroy(bytes);
    auto it = state().sharedArrays.find(raw(bytes));
    if (it != state().sharedArrays.end()) {
        delete[] it->second;
        state().sharedArrays.erase(it);
    }
}

// ---- Streaming scheduler ---------------------------------------------------------------------------

void hxr3dGetDefaultStreamConfig(Hxr3dStreamConfig* config)
{
    Rec r(__func__, Ptr{config});
    // Fills in the fixed defaults. A null config gets nothing, and the line shows "null".
    if (config)
        *config = defaultStreamConfig();
}

void hxr3dSetupStreamingScheduler(Hxr3dStreamConfig config)
{
    // The config is logged as a record but not stored.
    record(__func__, config);
}

void hxr3dSetStreamingRequestCallback(Hxr3dStreamingRequestCallback callback)
{
    Rec r(__func__, Fn{callback != nullptr});
    // Stored even when failNext is pending for this function. A null callback removes the
    // installed one.
    state().requestCallback = callback;
}

void hxr3dSetStreamingProgressCallback(Hxr3dStreamingProgressCallback callback)
{
    Rec r(__func__, Fn{callback != nullptr});
    // Same pattern as the request callback.
    state().progressCallback = callback;
}

void hxr3dGetLruCacheUsage(uint32_t* used, uint32_t* capacity)
{
    Rec r(__func__, Ptr{used}, Ptr{capacity});
    // Each pointer is optional. The answers are the scripted or default figures.
    if (used)
        *used = state().cacheUsed;
    if (capacity)
        *capacity = state().cacheCapacity;
}

// Not logged. The answer is always 0.
uint64_t hxr3dLodLiveVoxelCount(void)
{
    return 0; // the recorder keeps no trees
}

int32_t hxr3dQueryAsyncSortTaskOnFlightCount(void)
{
    Rec r(__func__);
    // Answers the scripted count, 0 after a reset.
    return r.value(state().sortTasks);
}

} // extern "C"

// ---- 2D viewers, scene views, cameras, picks -------------------------------------------------------

namespace hexar::recorder {

namespace {

// Scripted 2D answers and the per-result data that the info and graphic getters read back. It is
// guarded by the State mutex, and reset replaces it as a whole.
struct Script2d {
    // Each entry becomes one caller-owned graphic on every point pick.
    std::vector<Graphic2dScript> pickGraphics;
    // Flat x, y pairs, copied into every point-pick result.
    std::vector<float> pickPoints;
    // Each id becomes one borrowed graphic on every area pick.
    std::vector<uint64_t> areaGraphics;
    Hxr2dPoint project{0, 0};
    Hxr2dPoint unproject{0, 0};
    // Lets hxr2dGetGraphicBusinessId and hxr2dGetGraphicNode answer for graphics made by picks.
    // Entries stay until reset.
    std::map<uintptr_t, Graphic2dScript> graphics;                // graphic handle -> its script
    // The info calls hand out data() pointers into these vectors. Entries are not removed when a
    // result is destroyed, so those pointers stay valid until reset.
    std::map<uintptr_t, std::vector<Hxr2dGraphicHandle>> results; // pick result -> its graphics
    std::map<uintptr_t, std::vector<float>> points;               // point-pick result -> its points
};

// Built on first use and kept alive, like state().
Script2d& script2d()
{
    static Script2d* s = new Script2d;
    return *s;
}

std::string fmtPoint(Hxr2dPoint p)
{
    char x[64], y[64];
    auto rx = std::to_chars(x, x + sizeof x, p.x);
    auto ry = std::to_chars(y, y + sizeof y, p.y);
    return "(" + std::string(x, rx.ptr) + ", " + std::string(y, ry.ptr) + ")";
}

// A graphic handle made for a pick answer. A caller-owned one is logged as a hand-out line of the
// pick call so that reference counts can be checked; a borrowed one holds no reference.
Hxr2dGraphicHandle makeGraphic(const Graphic2dScript& g, const char* pickCall, const void* result, bool callerOwned)
{
    // The caller holds the lock. The shared counter gives pick graphics numbers between other
    // handles, so result PL#7 is followed by GR#8 and GR#9.
    State& s = state();
    const uintptr_t v = 0x10000 + 16 * ++s.next;
    // A caller-owned graphic starts with one reference and a borrowed one with none.
    // liveReferences therefore counts only graphics the caller must destroy.
    s.handles[v] = {"GR#" + std::to_string(s.next), callerOwned ? 1 : 0};
    script2d().graphics[v] = g;
    if (callerOwned) {
        // Logged as "<pick call>:graphic(<result name>) -> <graphic name>", for example
        // "hxr2dSceneViewPickList:graphic(PL#7) -> GR#8".
        Call c{std::string(pickCall) + ":graphic", {handleName(raw(result))}, s.handles[v].name};
        s.calls.push_back(std::move(c));
    }
    return reinterpret_cast<Hxr2dGraphicHandle>(v);
}

void resetScript2d()
{
    // Replacing the store drops all scripts, graphic records, and result vectors.
    script2d() = Script2d{};
}

} // namespace

void setPickList2dResult(const std::vector<Graphic2dScript>& graphics, const std::vector<float>& points)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Both are copied as given. The number of graphics need not match the number of points.
    script2d().pickGraphics = graphics;
    script2d().pickPoints = points;
}

void setPickArea2dResult(const std::vector<uint64_t>& graphicIds)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // Copied. Later picks each make new graphics with these ids.
    script2d().areaGraphics = graphicIds;
}

void setCamera2dProjectResult(Hxr2dPoint project, Hxr2dPoint unproject)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    // These are answered until the next call or reset, which brings both back to (0, 0).
    script2d().project = project;
    script2d().unproject = unproject;
}

} // namespace hexar::recorder

extern "C" {

Hxr2dViewerHandle hxr2dCreateViewer(HxrSurfaceHandle surface)
{
    // The surface must be non-null.
    return recordCreate<Hxr2dViewerHandle>(__func__, {surface}, surface);
}

void hxr2dViewerHandleDestroy(Hxr2dViewerHandle viewer)
{
    recordDestroy(__func__, viewer);
}

void hxr2dSetViewerSceneViews(Hxr2dViewerHandle viewer, const Hxr2dSceneViewHandle* views, uint32_t count)
{
    record(__func__, viewer, arr(views, count), count);
}

void hxr2dResizeViewer(Hxr2dViewerHandle viewer, uint32_t width, uint32_t height)
{
    record(__func__, viewer, width, height);
}

void hxr2dRenderViewer(Hxr2dViewerHandle viewer)
{
    record(__func__, viewer);
}

bool hxr2dReadViewerFrame(Hxr2dViewerHandle viewer, uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride)
{
    Rec r(__func__, viewer, Ptr{rgba}, width, height, stride);
    // rgba is never written to, and the answer is always false.
    return r.value(false);
}

Hxr2dSceneViewHandle hxr2dCreateSceneView(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera)
{
    // Both the writer and the camera must be non-null.
    return recordCreate<Hxr2dSceneViewHandle>(__func__, {writer, camera}, writer, camera);
}

void hxr2dSetSceneViewBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dSceneViewHandle view, uint64_t id)
{
    Rec r(__func__, writer, view, id);
    // The id is stored only when the writer is non-null, in the same map that the node id getter
    // reads.
    if (writer)
        writeId(view, id);
}

void hxr2dSceneViewHandleDestroy(Hxr2dSceneViewHandle view)
{
    recordDestroy(__func__, view);
}

Hxr2dSceneReaderHandle hxr2dCreateSceneReader(Hxr2dSceneViewHandle view)
{
    return recordCreate<Hxr2dSceneReaderHandle>(__func__, {view}, view);
}

void hxr2dSceneReaderHandleDestroy(Hxr2dSceneReaderHandle reader)
{
    recordDestroy(__func__, reader);
}

Hxr2dCameraHandle hxr2dCreateCamera(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, const float f[4])
{
    // f is required and is logged as four floats.
    return recordCreate<Hxr2dCameraHandle>(__func__, {writer, node, f}, writer, node, arr(f, 4));
}

void hxr2dSetCameraFrustumBound(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, const float f[4])
{
    record(__func__, writer, camera, arr(f, 4));
}

void hxr2dSetCameraViewBound(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, const float r[4])
{
    record(__func__, writer, camera, arr(r, 4));
}

void hxr2dSetCameraBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, uint64_t id)
{
    Rec r(__func__, writer, camera, id);
    // The id is stored only when the writer is non-null, in the shared id map.
    if (writer)
        writeId(camera, id);
}

void hxr2dCameraHandleDestroy(Hxr2dCameraHandle camera)
{
    recordDestroy(__func__, camera);
}

Hxr2dPoint hxr2dCameraProject(Hxr2dSceneReaderHandle reader, Hxr2dCameraHandle camera, Hxr2dPoint point)
{
    // The point is logged as a pre-formatted string, because it is passed by value.
    Rec r(__func__, reader, camera, fmtPoint(point));
    // The scripted point is answered only when reader and camera are non-null and no failure is
    // pending. Otherwise the answer is (0, 0). The result is logged as text.
    const Hxr2dPoint p = reader && camera && !r.failing() ? script2d().project : Hxr2dPoint{0, 0};
    r.value(fmtPoint(p));
    return p;
}

Hxr2dPoint hxr2dCameraUnproject(Hxr2dSceneReaderHandle reader, Hxr2dCameraHandle camera, Hxr2dPoint point)
{
    Rec r(__func__, reader, camera, fmtPoint(point));
    // Same rules as project, using the scripted unproject point.
    const Hxr2dPoint p = reader && camera && !r.failing() ? script2d().unproject : Hxr2dPoint{0, 0};
    r.value(fmtPoint(p));
    return p;
}

uint64_t hxr2dGetGraphicBusinessId(Hxr2dGraphicHandle graphic)
{
    Rec r(__func__, graphic);
    // Graphics made by picks answer their scripted id. Graphics from hxr2dCreateGraphic, and
    // unknown handles, answer 0. failNext has no effect on this call.
    auto it = script2d().graphics.find(raw(graphic));
    return r.value(it == script2d().graphics.end() ? uint64_t(0) : it->second.id);
}

Hxr2dNodeHandle hxr2dGetGraphicNode(Hxr2dGraphicHandle graphic)
{
    Rec r(__func__, graphic);
    auto it = script2d().graphics.find(raw(graphic));
    // An unknown graphic, or one scripted without a node, answers null without using up a failure.
    if (it == script2d().graphics.end() || !it->second.hasNode)
        return r.result<Hxr2dNodeHandle>(nullptr);
    // Each call makes a fresh node handle that the caller owns. writeId tags it with nodeId, so
    // hxr2dGetNodeBusinessId answers that id. After a scripted failure the node is null and
    // nothing is stored.
    const Hxr2dNodeHandle node = r.create<Hxr2dNodeHandle>();
    writeId(node, it->second.nodeId);
    return node;
}

void hxr2dGraphicHandleDestroy(Hxr2dGraphicHandle graphic)
{
    recordDestroy(__func__, graphic);
}

Hxr2dPickListResultHandle hxr2dSceneViewPickList(Hxr2dSceneReaderHandle reader, float x, float y, uint64_t packed)
{
    Hxr2dPickListResultHandle result;
    {
        // Kept in its own scope so the pick's line is appended, and the lock released, before the
        // graphic hand-out lines are added.
        Rec r(__func__, reader, x, y, packed);
        // The reader is required. A null or failed pick makes no graphics.
        result = r.create<Hxr2dPickListResultHandle>({reader});
    }
    if (result) {
        // The lock is taken again because makeGraphic and the Script2d maps need it.
        std::lock_guard<std::recursive_mutex> lock(state().mutex);
        auto& graphics = script2d().results[raw(result)];
        for (const Graphic2dScript& g : script2d().pickGraphics)
            graphics.push_back(makeGraphic(g, __func__, result, true));
        // The points are copied per result, so a later setPickList2dResult does not change earlier
        // results.
        script2d().points[raw(result)] = script2d().pickPoints;
    }
    return result;
}

void hxr2dGetPickListResultInfo(Hxr2dPickListResultHandle result, Hxr2dPickListInfo* info)
{
    // info is zeroed first, so an unknown or null result reads as empty.
    Rec r(__func__, result, Ptr{info});
    if (!info)
        return;
    *info = Hxr2dPickListInfo{};
    auto g = script2d().results.find(raw(result));
    auto p = script2d().points.find(raw(result));
    if (g == script2d().results.end() || p == script2d().points.end())
        return;
    info->graphicCount = uint32_t(g->second.size());
    info->graphics = g->second.data();
    // Counts pairs, so 5 floats give 2 points and the trailing float is not reported.
    info->pointCount = uint32_t(p->second.size() / 2);
    // These pointers point into Script2d and stay valid until reset.
    info->points = p->second.data();
}

void hxr2dPickListResultHandleDestroy(Hxr2dPickListResultHandle result)
{
    // Releases only the result handle. Its graphics are separate references that the caller
    // destroys one by one.
    recordDestroy(__func__, result);
}

Hxr2dPickAreaResultHandle hxr2dSceneViewPickArea(Hxr2dSceneReaderHandle reader, float x1, float y1, float x2,
                                                 float y2, uint64_t packed)
{
    // The Rec is held for the whole call, so the lock covers makeGraphic.
    Rec r(__func__, reader, x1, y1, x2, y2, packed);
    const Hxr2dPickAreaResultHandle result = r.create<Hxr2dPickAreaResultHandle>({reader});
    if (result) {
        auto& graphics = script2d().results[raw(result)];
        for (uint64_t id : script2d().areaGraphics)
            graphics.push_back(makeGraphic({id, false, 0}, __func__, result, false));
    }
    return result;
}

void hxr2dGetPickAreaResultInfo(Hxr2dPickAreaResultHandle result, Hxr2dPickAreaInfo* info)
{
    // info is zeroed first, and the graphics pointer stays valid until reset.
    Rec r(__func__, result, Ptr{info});
    if (!info)
        return;
    *info = Hxr2dPickAreaInfo{};
    auto g = script2d().results.find(raw(result));
    if (g == script2d().results.end())
        return;
    info->count = uint32_t(g->second.size());
    info->graphics = g->second.data();
}

void hxr2dPickAreaResultHandleDestroy(Hxr2dPickAreaResultHandle result)
{
    // Only the result's count drops. Its borrowed graphics are not released.
    recordDestroy(__func__, result);
}

} // extern "C"
