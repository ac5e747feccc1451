/*
 * Decodes Gaussian-splat GLB files in two forms: glTF accessors under the KHR_gaussian_splatting
 * names (or earlier draft names), and a GSPK container in the binary chunk when extensionsUsed
 * lists the packed-compression extension. openGlb splits the GLB into its JSON document and binary
 * chunk and picks the form. Each decoder runs once with a null target to check structure, sizes
 * and ranges, and again with arrays to fill. The direct path writes positions, colours,
 * scale-rotations and packed SH words straight into one payload across worker ranges:
 * readGaussianGlbDirectLayout first, then writeGaussianGlbPayload with a float count equal to
 * splatPayloadFloatCount. File probes read only the header, the JSON chunk and the packed stream
 * table into a zero-filled anonymous mapping, and their verdicts are kept in a FileIdentityMemo.
 */
#include <RadianceLoader/GaussianGlbDecoder.h>

#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/TilesetDocument.h>

#include "FileIdentityMemo.h"
#include "HugePages.h"
#include "ParallelWork.h"
#include "ShPacking.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace radiance {
namespace {

// Every pass runs with or without a target: without one (the probe) it checks the structure, sizes
// and ranges exactly as the decode does, and converts nothing.

// A glTF rotation (x, y, z, w) as the payload's unit quaternion in its own axes; (1, 0, 0, 0) when it has
// no length. The components are taken by value, so `q` may be where they came from.
void toPayloadRotation(double x, double y, double z, double w, float* q)
{
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    // The negated test also catches NaN, so a zero or NaN length yields the identity instead of a
    // division by it.
    if (!(length > 0)) {
        q[0] = 1, q[1] = 0, q[2] = 0, q[3] = 0;
        return;
    }
    // Example: glTF (0, 0, 0, 2) has length 2 and becomes (−0, −0, 0, 1). The output order is −z,
    // −y, x, w, each divided in double before narrowing to float.
    q[0] = float(-z / length);
    q[1] = float(-y / length);
    q[2] = float(x / length);
    q[3] = float(w / length);
}

// Assembles the bytes least significant first, so the result depends neither on host byte order
// nor on p being aligned.
std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Low word from p, high word from p + 4: a little-endian 64-bit value.
std::uint64_t readU64(const std::uint8_t* p) { return std::uint64_t(readU32(p)) | std::uint64_t(readU32(p + 4)) << 32; }

// Moves the little-endian bit pattern into a float through memcpy, which needs no alignment and
// breaks no aliasing rule.
float readF32(const std::uint8_t* p)
{
    const std::uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

double readF64(const std::uint8_t* p)
{
    const std::uint64_t bits = readU64(p);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// a × b and a + b, false on overflow.
bool mulChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& result) { return !__builtin_mul_overflow(a, b, &result); }
// Both wrap the compiler builtins, which report overflow instead of wrapping silently. They are
// used where offsets and sizes from the file are combined before a bounds comparison.
bool addChecked(std::uint64_t a, std::uint64_t b, std::uint64_t& result) { return !__builtin_add_overflow(a, b, &result); }

// A byte range borrowed from a caller's buffer that owns nothing, so the buffer must outlive it.
struct Bytes
{
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

struct GltfAccessor
{
    // Defaults to all ones, an index no table can hold; parseGltfAccessor requires the member, so
    // a parsed accessor always replaces it.
    std::uint64_t bufferView = ~std::uint64_t(0);
    std::uint64_t byteOffset = 0;
    // A glTF component type code; componentSize judges it when the accessor is resolved.
    std::int32_t componentType = 0;
    bool normalized = false;
    std::uint64_t count = 0;
    std::string type;
};

// Only the offset and length of a buffer view are read.
struct GltfBufferView
{
    std::uint64_t byteOffset = 0;
    std::uint64_t byteLength = 0;
};

struct GltfTables
{
    std::vector<GltfAccessor> accessors;
    std::vector<GltfBufferView> bufferViews;
};

// Values per element for a glTF accessor type; MAT2 counts 4 like VEC4. Any other string gives 0,
// which accessorView refuses.
int gltfComponentCount(const std::string& type)
{
    if (type == "SCALAR")
        return 1;
    if (type == "VEC2")
        return 2;
    if (type == "VEC3")
        return 3;
    if (type == "VEC4" || type == "MAT2")
        return 4;
    if (type == "MAT3")
        return 9;
    if (type == "MAT4")
        return 16;
    return 0;
}

// Bytes per component for the glTF codes: 5120/5121 are 8-bit signed/unsigned, 5122/5123 16-bit,
// 5124/5125 32-bit integers and 5126 a 32-bit float. Unknown codes give 0 and are refused.
int componentSize(std::int32_t componentType)
{
    switch (componentType) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5124: case 5125: case 5126: return 4;
    default: return 0;
    }
}

// A finite, non-negative number no larger than limit, truncated toward zero.
bool readGltfCount(const JsonValue* value, double limit, std::uint64_t& out)
{
    // Null, non-number, infinite, NaN, negative and over-limit values are all refused; NaN fails
    // isfinite before the comparisons run. Example: 3.7 passes and becomes 3.
    if (!value || value->kind != JsonKind::Number || !std::isfinite(value->number) || value->number < 0 ||
        value->number > limit)
        return false;
    out = std::uint64_t(value->number);
    return true;
}

constexpr double kMaxIndex = 9007199254740992.0;  // 2^53: every such double converts exactly

// Fails on a non-object entry, on a missing or invalid componentType, count or bufferView, or on a
// non-string type. byteOffset is optional but refused when present and invalid.
bool parseGltfAccessor(const JsonValue& entry, GltfAccessor& accessor)
{
    if (entry.kind != JsonKind::Object)
        return false;
    std::uint64_t componentType = 0;
    const JsonValue* type = findJsonMember(entry, "type");
    // componentType is limited to the int32 range so the narrowing cast below cannot overflow.
    // Unknown codes pass here and fail later in accessorView.
    if (!readGltfCount(findJsonMember(entry, "componentType"), double(std::numeric_limits<std::int32_t>::max()),
                   componentType) ||
        !readGltfCount(findJsonMember(entry, "count"), kMaxIndex, accessor.count) ||
        !readGltfCount(findJsonMember(entry, "bufferView"), kMaxIndex, accessor.bufferView) || !type ||
        type->kind != JsonKind::String)
        return false;
    accessor.componentType = std::int32_t(componentType);
    accessor.type = std::string(type->text());
    if (const JsonValue* offset = findJsonMember(entry, "byteOffset"))
        if (!readGltfCount(offset, kMaxIndex, accessor.byteOffset))
            return false;
    // A normalized member that is not a boolean is ignored and leaves false.
    if (const JsonValue* normalized = findJsonMember(entry, "normalized"))
        if (normalized->kind == JsonKind::Bool)
            accessor.normalized = normalized->boolean;
    return true;
}

// byteLength is required; a missing byteOffset stays 0.
bool parseGltfBufferView(const JsonValue& entry, GltfBufferView& view)
{
    if (entry.kind != JsonKind::Object)
        return false;
    if (const JsonValue* offset = findJsonMember(entry, "byteOffset"))
        if (!readGltfCount(offset, kMaxIndex, view.byteOffset))
            return false;
    return readGltfCount(findJsonMember(entry, "byteLength"), kMaxIndex, view.byteLength);
}

// Both arrays must exist. Entries are parsed in order into same-indexed slots, and one malformed
// entry fails the whole document. Empty arrays are accepted; every later index check then fails.
bool readGltfTables(const JsonValue& document, GltfTables& tables)
{
    const JsonValue* accessors = findJsonMember(document, "accessors");
    const JsonValue* views = findJsonMember(document, "bufferViews");
    if (!accessors || accessors->kind != JsonKind::Array || !views || views->kind != JsonKind::Array)
        return false;
    tables.accessors.resize(accessors->items().size());
    std::size_t i = 0;
    for (const JsonValue& entry : accessors->items())
        if (!parseGltfAccessor(entry, tables.accessors[i++]))
            return false;
    tables.bufferViews.resize(views->items().size());
    i = 0;
    for (const JsonValue& entry : views->items())
        if (!parseGltfBufferView(entry, tables.bufferViews[i++]))
            return false;
    return true;
}

// Reads one T from an unaligned pointer and widens it to double, which is exact for each integer
// type used here.
template <typename T>
double integerAt(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));  // the payload is little-endian, like every supported host
    return double(value);
}

// Where an accessor's values lie, checked against the binary chunk.
struct AccessorView
{
    const std::uint8_t* data = nullptr;
    std::int32_t componentType = 0;
    bool normalized = false;
    int components = 0;
    std::uint64_t valueCount = 0;  // components × count
};

// Resolves an accessor to a pointer into the binary chunk. The span is count × components ×
// component size bytes, starting at the view's offset plus the accessor's, all overflow-checked
// and required to end inside the chunk. Example: a VEC3 float accessor of count 100 spans 1200
// bytes, so with offsets 64 and 16 it needs a chunk of at least 1280 bytes.
bool accessorView(const GltfTables& tables, const Bytes& binary, std::uint64_t index, AccessorView& view)
{
    if (index >= tables.accessors.size())
        return false;
    const GltfAccessor& accessor = tables.accessors[std::size_t(index)];
    if (accessor.bufferView >= tables.bufferViews.size())
        return false;
    const int components = gltfComponentCount(accessor.type);
    const int size = componentSize(accessor.componentType);
    if (components <= 0 || size <= 0)
        return false;
    std::uint64_t n = 0, bytes = 0, start = 0, end = 0;
    if (!mulChecked(accessor.count, std::uint64_t(components), n) || !mulChecked(n, std::uint64_t(size), bytes) ||
        !addChecked(tables.bufferViews[std::size_t(accessor.bufferView)].byteOffset, accessor.byteOffset, start) ||
        !addChecked(start, bytes, end) || end > binary.size)
        return false;
    // Only the pointer and metadata are stored and nothing is read from the chunk, which lets the
    // probe judge a file whose binary bytes were never loaded.
    view.data = binary.data + start;
    view.componentType = accessor.componentType;
    view.normalized = accessor.normalized;
    view.components = components;
    view.valueCount = n;
    return true;
}

// Values [first, first + n) of an accessor as floats into dst.
void convertValues(const AccessorView& view, std::uint64_t first, std::uint64_t n, float* dst)
{
    if (n == 0)
        return; // dst and the view's data may then be null
    // Normalised 8- and 16-bit values divide by their type's maximum: an int16 of 16384 becomes
    // about 0.50002 and a uint8 of 255 becomes 1. 32-bit integers are never normalised. first and
    // n count values, not elements, and are scaled by the component size for the byte pointer.
    const bool norm = view.normalized;
    switch (view.componentType) {
    case 5120: {
        const std::uint8_t* p = view.data + first;
        for (std::uint64_t i = 0; i < n; ++i)
            dst[i] = float(norm ? integerAt<std::int8_t>(p + i) / 127.0 : integerAt<std::int8_t>(p + i));
        break;
    }
    case 5121: {
        const std::uint8_t* p = view.data + first;
        for (std::uint64_t i = 0; i < n; ++i)
            dst[i] = float(norm ? integerAt<std::uint8_t>(p + i) / 255.0 : integerAt<std::uint8_t>(p + i));
        break;
    }
    case 5122: {
        const std::uint8_t* p = view.data + 2 * first;
        for (std::uint64_t i = 0; i < n; ++i)
            dst[i] = float(norm ? integerAt<std::int16_t>(p + 2 * i) / 32767.0 : integerAt<std::int16_t>(p + 2 * i));
        break;
    }
    case 5123: {
        const std::uint8_t* p = view.data + 2 * first;
        for (std::uint64_t i = 0; i < n; ++i)
            dst[i] = float(norm ? integerAt<std::uint16_t>(p + 2 * i) / 65535.0 : integerAt<std::uint16_t>(p + 2 * i));
        break;
    }
    case 5124: {
        const std::uint8_t* p = view.data + 4 * first;
        for (std::uint64_t i = 0; i < n; ++i)
            dst[i] = float(integerAt<std::int32_t>(p + 4 * i));
        break;
    }
    case 5125: {
        const std::uint8_t* p = view.data + 4 * first;
        for (std::uint64_t i = 0; i < n; ++i)
            dst[i] = float(integerAt<std::uint32_t>(p + 4 * i));
        break;
    }
    // Component type 5126 lands here, because accessorView has already refused any unknown code.
    default:
        std::memcpy(dst, view.data + 4 * first, std::size_t(n) * 4);  // little-endian floats, as stored
        break;
    }
}

// One accessor's values as floats. valueCount gets components × count; out (when given) the values.
bool readAccessorFloats(const GltfTables& tables, const Bytes& binary, std::uint64_t index,
                        std::uint64_t& valueCount, int& components, std::vector<float>* out)
{
    // With out null only the view is checked and its counts returned, so the probe reads nothing
    // from the chunk.
    AccessorView view;
    if (!accessorView(tables, binary, index, view))
        return false;
    valueCount = view.valueCount;
    components = view.components;
    if (!out)
        return true;
    // Sized to the value count before the conversion fills all of it.
    detail::resizeFresh(*out, std::size_t(view.valueCount));
    convertValues(view, 0, view.valueCount, out->data());
    return true;
}

// The attribute's value must be a number usable as an accessor index. A non-object attributes
// value counts as absent.
bool findAttributeAccessor(const JsonValue& attributes, const std::string& name, std::uint64_t& index)
{
    return attributes.kind == JsonKind::Object && readGltfCount(findJsonMember(attributes, name), kMaxIndex, index);
}

// An attribute read for count splats. Absent (or, when optional, unreadable): false with present =
// false. Present with fewer than count × perSplat values: refused. Longer lists are cut to count.
struct AttributeRead
{
    bool present = false;
    int components = 0;
};

// Two passes over the same accessor. The first, with no output, learns its value count and
// components, and the second converts only once count × needed values are known to exist. needed
// is perSplat, or for perSplat 0 the accessor's own components, so COLOR_0 may be RGB or RGBA.
bool readAttribute(const GltfTables& tables, const Bytes& binary, const JsonValue& attributes,
                   const std::string& name, std::uint64_t count, int perSplat, std::vector<float>* out,
                   AttributeRead& read)
{
    std::uint64_t index = 0, values = 0;
    // Reset first, so a call that finds nothing reports present false with 0 components.
    read = AttributeRead();
    if (!findAttributeAccessor(attributes, name, index) ||
        !readAccessorFloats(tables, binary, index, values, read.components, nullptr))
        return true;  // unreadable optional attributes fall back to their defaults
    const int needed = perSplat > 0 ? perSplat : read.components;
    // Example: count 10 with a VEC3 _SCALE of 12 elements gives 36 values. That is at least 30, so
    // the attribute is accepted and cut to 30 below.
    if (values < count * std::uint64_t(needed))
        return false;
    read.present = true;
    if (out) {
        // This second read's result is not tested, because the first already passed accessorView
        // on the same index.
        readAccessorFloats(tables, binary, index, values, read.components, out);
        detail::resizeFresh(*out, std::size_t(count) * std::size_t(needed));
    }
    return true;
}

// Only the first primitive of the first mesh is decoded. The result is null when any level is
// missing, empty or of the wrong kind.
const JsonValue* firstPrimitiveAttributes(const JsonValue& document)
{
    const JsonValue* meshes = findJsonMember(document, "meshes");
    if (!meshes || meshes->kind != JsonKind::Array || meshes->items().empty())
        return nullptr;
    const JsonValue* primitives = findJsonMember(*meshes->items().begin(), "primitives");
    if (!primitives || primitives->kind != JsonKind::Array || primitives->items().empty())
        return nullptr;
    const JsonValue* attributes = findJsonMember(*primitives->items().begin(), "attributes");
    return attributes && attributes->kind == JsonKind::Object ? attributes : nullptr;
}

constexpr char kRatifiedPrefix[] = "KHR_gaussian_splatting:";

// True when any attribute key starts with the ratified prefix; sizeof minus 1 leaves out the
// terminating NUL.
bool hasRatifiedNames(const JsonValue& attributes)
{
    for (const JsonMember member : attributes.members())
        if (member.key.compare(0, sizeof(kRatifiedPrefix) - 1, kRatifiedPrefix) == 0)
            return true;
    return false;
}

// Scale (3 per splat, or 1, 1, 1) and rotation (w, x, y, z per splat, or 1, 0, 0, 0) → 7 per splat.
void combineScaleRotation(std::size_t count, const std::vector<float>& scales, const std::vector<float>& rotations,
                          std::vector<float>& out)
{
    // An empty vector means the attribute was absent. A non-empty one holds count × 3 or count × 4
    // values, because readAttribute cut longer lists. Each splat takes seven floats: three scales,
    // then four rotation components.
    detail::resizeFresh(out, count * 7);
    for (std::size_t i = 0; i < count; ++i) {
        float* dst = out.data() + i * 7;
        for (int a = 0; a < 3; ++a)
            dst[a] = scales.empty() ? 1.0f : scales[i * 3 + std::size_t(a)];
        for (int a = 0; a < 4; ++a)
            dst[3 + a] = rotations.empty() ? (a == 0 ? 1.0f : 0.0f) : rotations[i * 4 + std::size_t(a)];
    }
}

// splatCount is an int32, so larger counts are refused rather than truncated. Passing this check
// also keeps later products such as count × 3 from overflowing.
bool splatCountFits(std::uint64_t count) { return count <= std::uint64_t(std::numeric_limits<std::int32_t>::max()); }

// The draft names: POSITION, COLOR_0 (as stored), _SCALE, _ROTATION (x, y, z, w → w, x, y, z); no SH.
bool decodeDraftPrimitive(const GltfTables& tables, const Bytes& binary, const JsonValue& attributes,
                          std::uint64_t count, GaussianSplatArrays* out)
{
    std::vector<float> scales, rotations;
    AttributeRead color, scale, rotation;
    // COLOR_0 goes straight into out->colors with whatever component count it has; scale and
    // rotation go into locals for combining. In the probe every target is null and only lengths
    // are checked.
    if (!readAttribute(tables, binary, attributes, "COLOR_0", count, 0, out ? &out->colors : nullptr, color) ||
        !readAttribute(tables, binary, attributes, "_SCALE", count, 3, out ? &scales : nullptr, scale) ||
        !readAttribute(tables, binary, attributes, "_ROTATION", count, 4, out ? &rotations : nullptr, rotation))
        return false;
    if (!out)
        return true;
    const std::size_t n = std::size_t(count);
    // Without COLOR_0 each splat gets opaque white, four floats.
    if (!color.present)
        out->colors.assign(n * 4, 1.0f);
    // Rotates each quaternion's components right by one in place, so (0.1, 0.2, 0.3, 0.9) becomes
    // (0.9, 0.1, 0.2, 0.3). An absent rotation leaves the vector empty and the loop does nothing.
    for (std::size_t i = 0; i < rotations.size() / 4; ++i) {
        float* q = rotations.data() + i * 4;
        const float w = q[3];
        q[3] = q[2];
        q[2] = q[1];
        q[1] = q[0];
        q[0] = w;
    }
    combineScaleRotation(n, scales, rotations, out->scaleRotations);
    return true;
}

// Example: ratifiedName("SCALE") gives "KHR_gaussian_splatting:SCALE".
std::string ratifiedName(const char* suffix) { return std::string(kRatifiedPrefix) + suffix; }

// Example: shName(2, 4) gives "KHR_gaussian_splatting:SH_DEGREE_2_COEF_4".
std::string shName(int degree, int coefficient)
{
    return ratifiedName(("SH_DEGREE_" + std::to_string(degree) + "_COEF_" + std::to_string(coefficient)).c_str());
}

// SH signs of the half-turn about z, per coefficient of degrees 1 to 3.
constexpr float kShSigns[15] = {-1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1};

// The ratified names, in glTF's frame: positions (x, y, z) → (−x, −y, z); quaternions normalised and
// turned half about z; colour from the DC term as the PLY reader computes it; SH signs per coefficient.
bool decodeRatifiedPrimitive(const GltfTables& tables, const Bytes& binary, const JsonValue& attributes,
                             std::uint64_t count, GaussianSplatArrays* out, int& shDegree)
{
    std::vector<float> color, rotations, scales, opacity, dc;
    AttributeRead colorRead, rotationRead, scaleRead, opacityRead, dcRead;
    // full is false for the probe, which then only checks that each present attribute covers count
    // splats.
    const bool full = out != nullptr;
    if (!readAttribute(tables, binary, attributes, "COLOR_0", count, 0, full ? &color : nullptr, colorRead) ||
        !readAttribute(tables, binary, attributes, ratifiedName("ROTATION"), count, 4, full ? &rotations : nullptr,
                       rotationRead) ||
        !readAttribute(tables, binary, attributes, ratifiedName("SCALE"), count, 3, full ? &scales : nullptr,
                       scaleRead) ||
        !readAttribute(tables, binary, attributes, ratifiedName("OPACITY"), count, 1, full ? &opacity : nullptr,
                       opacityRead) ||
        !readAttribute(tables, binary, attributes, shName(0, 0), count, 3, full ? &dc : nullptr, dcRead))
        return false;

    // The highest degree whose coefficients (and those of every lower degree) are all present.
    shDegree = 0;
    // Every coefficient of a degree is checked even after one is found absent, so a present but
    // short coefficient still refuses the file. Example: degree 1 complete and degree 2 missing
    // coefficient 4 leaves shDegree at 1, and degree 3 is never examined.
    for (int degree = 1; degree <= 3; ++degree) {
        bool complete = true;
        for (int c = 0; c < 2 * degree + 1; ++c) {
            AttributeRead read;
            if (!readAttribute(tables, binary, attributes, shName(degree, c), count, 3, nullptr, read))
                return false;
            complete = complete && read.present;
        }
        if (!complete)
            break;
        shDegree = degree;
    }
    if (!out)
        return true;

    const std::size_t n = std::size_t(count);
    // decodeGltfSplatPrimitive filled out->positions and cut it to count × 3 before this call; x
    // and y are negated in place.
    float* position = out->positions.data();
    for (std::size_t i = 0; i < n; ++i) {
        position[i * 3] = -position[i * 3];
        position[i * 3 + 1] = -position[i * 3 + 1];
    }
    // RGB comes from the DC coefficient when present, else from COLOR_0 with at least three
    // components, else 1. Alpha comes from OPACITY, else COLOR_0's fourth component, else 1.
    // Example: a DC value of 1.0 gives 1.0 × 0.2820948 + 0.5 ≈ 0.782.
    detail::resizeFresh(out->colors, n * 4);
    // COLOR_0 is indexed with its own component count as the stride, since readAttribute kept
    // count × components values.
    const int colorComponents = colorRead.present ? colorRead.components : 0;
    for (std::size_t i = 0; i < n; ++i) {
        float* dst = out->colors.data() + i * 4;
        for (int c = 0; c < 3; ++c) {
            if (dcRead.present)
                dst[c] = std::clamp(float(dc[i * 3 + std::size_t(c)] * 0.2820948 + 0.5), 0.0f, 1.0f);
            else
                dst[c] = colorComponents >= 3 ? color[i * std::size_t(colorComponents) + std::size_t(c)] : 1.0f;
        }
        dst[3] = opacityRead.present ? opacity[i]
                 : colorComponents >= 4 ? color[i * std::size_t(colorComponents) + 3]
                                        : 1.0f;
    }
    // Each rotation is rewritten in place, which works because toPayloadRotation takes its inputs
    // by value.
    for (std::size_t i = 0; i < rotations.size() / 4; ++i) {
        float* q = rotations.data() + i * 4;
        toPayloadRotation(q[0], q[1], q[2], q[3], q);
    }
    combineScaleRotation(n, scales, rotations, out->scaleRotations);

    // k is the per-splat coefficient count for the degree found. The output holds n × k × 3
    // floats, splat-major, with three channels per coefficient.
    const int k = keptShCoefficients(shDegree);
    out->shDegree = shDegree;
    detail::resizeFresh(out->shCoefficients, n * std::size_t(k) * 3);
    std::vector<float> coefficient;  // one coefficient at a time, interleaved into the output
    for (int degree = 1, j = 0; degree <= shDegree; ++degree) {
        for (int c = 0; c < 2 * degree + 1; ++c, ++j) {
            AttributeRead read;
            // The degree loop already checked this coefficient, so this read cannot fall short.
            // Its values go to slot j of every splat, multiplied by the sign for j.
            readAttribute(tables, binary, attributes, shName(degree, c), count, 3, &coefficient, read);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    out->shCoefficients[(i * std::size_t(k) + std::size_t(j)) * 3 + ch] =
                        kShSigns[j] * coefficient[i * 3 + ch];
        }
    }
    return true;
}

// Reads the tables and takes the first primitive's POSITION, converted into out->positions when
// decoding. It then derives the splat count and dispatches on whether any ratified name appears.
bool decodeGltfSplatPrimitive(const JsonValue& document, const Bytes& binary, GaussianSplatArrays* out, int& shDegree)
{
    shDegree = 0;
    GltfTables tables;
    if (!readGltfTables(document, tables))
        return false;
    const JsonValue* attributes = firstPrimitiveAttributes(document);
    std::uint64_t positionIndex = 0, positionValues = 0;
    int components = 0;
    if (!attributes || !findAttributeAccessor(*attributes, "POSITION", positionIndex) ||
        !readAccessorFloats(tables, binary, positionIndex, positionValues, components, out ? &out->positions : nullptr))
        return false;
    // Example: a VEC3 POSITION of count 1000 gives 3000 values and 1000 splats. Values that do not
    // make a full triple are dropped by the resize below.
    const std::uint64_t count = positionValues / 3;
    if (!splatCountFits(count))
        return false;
    if (out) {
        detail::resizeFresh(out->positions, std::size_t(count) * 3);
        out->splatCount = std::int32_t(count);
    }
    // Any ratified-prefixed key selects the ratified decoder; otherwise the draft names are used.
    if (hasRatifiedNames(*attributes))
        return decodeRatifiedPrimitive(tables, binary, *attributes, count, out, shDegree);
    return decodeDraftPrimitive(tables, binary, *attributes, count, out);
}

// ---- GSPK ----

struct GspkStream
{
    // The name is up to 32 bytes from the stream table. Offset and length are in bytes from the
    // container's start; for known names they are checked to end inside it.
    std::string name;
    std::uint32_t encoding = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool present = false;
};

// Indexes both GspkHeader::streams and kGspkStreams; kStreamCount is their length.
enum GspkStreamId { Positions, Rgba, Scales, ScalesRange, Rotations, ShCoeffs, ShRanges, kStreamCount };

struct GspkSpec
{
    const char* name;
    std::uint32_t encodingA;
    std::uint32_t encodingB;
};

// The name each slot matches and the two encodings it accepts. A known stream with any other
// encoding refuses the container.
constexpr GspkSpec kGspkStreams[kStreamCount] = {
    {"positions", 0, 6}, {"rgba", 3, 3},      {"scales", 2, 2}, {"scales_range", 0, 6},
    {"rotations", 3, 3}, {"sh_coeffs", 3, 3}, {"sh_ranges", 0, 6},
};

struct GspkHeader
{
    std::uint64_t splatCount = 0;
    // Slots never matched keep present false, so a stream missing from the table reads as zero
    // elements.
    GspkStream streams[kStreamCount];
};

bool readGspkHeader(const Bytes& container, GspkHeader& header)
{
    // The 24-byte container header holds the magic at 0, the splat count at 8, the entry count at
    // 16, and at 20 the table's distance from byte 24.
    if (container.size < 24 || std::memcmp(container.data, "GSPK", 4) != 0)
        return false;
    // Only the low 32 bits of the stored count are kept; zero means the count is derived from the
    // positions.
    header.splatCount = readU64(container.data + 8) & 0xFFFFFFFFu;
    const std::uint32_t entries = readU32(container.data + 16);
    const std::uint64_t tableStart = 24 + std::uint64_t(readU32(container.data + 20));
    if (tableStart > container.size)
        return false;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entryStart = tableStart + std::uint64_t(i) * 64;  // < 2^39: no overflow
        if (entryStart + 64 > container.size)
            return false;
        const std::uint8_t* entry = container.data + entryStart;
        GspkStream stream;
        // Names are NUL-padded in a 32-byte field; strnlen stops at 32, so a field with no NUL
        // gives all 32 bytes. In each 64-byte entry the encoding is at 32, the offset at 36 and
        // the length at 44.
        stream.name.assign(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 32));
        stream.encoding = readU32(entry + 32);
        stream.offset = readU64(entry + 36);
        stream.length = readU64(entry + 44);
        stream.present = true;
        // Entries with unknown names are skipped without checks. A name repeated later overwrites
        // the earlier slot.
        for (int id = 0; id < kStreamCount; ++id) {
            if (stream.name != kGspkStreams[id].name)
                continue;
            std::uint64_t end = 0;
            if ((stream.encoding != kGspkStreams[id].encodingA && stream.encoding != kGspkStreams[id].encodingB) ||
                !addChecked(stream.offset, stream.length, end) || end > container.size)
                return false;
            header.streams[id] = stream;
        }
    }
    return true;
}

// Bytes per element: 8 for encoding 6, 2 for encoding 2, 4 for any other.
std::uint64_t elementSize(std::uint32_t encoding) { return encoding == 6 ? 8 : encoding == 2 ? 2 : 4; }

// Counts whole elements only, so a 10-byte stream of 4-byte elements counts 2. Absent streams
// count 0.
std::uint64_t streamElements(const GspkStream& stream)
{
    return stream.present ? stream.length / elementSize(stream.encoding) : 0;
}

// Encoding 6 is read as doubles narrowed to float, every other encoding as 32-bit floats.
// readGspkHeader has already checked that the stream lies inside the container.
void readGspkFloatStream(const Bytes& container, const GspkStream& stream, std::vector<float>& out)
{
    const std::size_t n = std::size_t(streamElements(stream));
    detail::resizeFresh(out, n);
    const std::uint8_t* p = container.data + stream.offset;
    if (stream.encoding == 6)
        for (std::size_t i = 0; i < n; ++i)
            out[i] = float(readF64(p + i * 8));
    else
        for (std::size_t i = 0; i < n; ++i)
            out[i] = readF32(p + i * 4);
}

// Each 32-bit word holds one quaternion. The low two bits name the omitted component, and three
// 10-bit fields from bit 2 hold the others in ascending component order. A field maps to (v / 1023
// − 0.5) × √2, so 0 gives about −0.7071 and 1023 about +0.7071. The omitted component is rebuilt
// as the non-negative root of what unit length leaves, then all four are renormalised.
void decodePackedRotations(const std::uint8_t* words, std::size_t count, std::vector<float>& out)
{
    detail::resizeFresh(out, count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = readU32(words + i * 4);
        const int omitted = int(word & 3u);
        double q[4];
        double sum = 0;
        for (int c = 0, field = 0; c < 4; ++c) {
            if (c == omitted)
                continue;
            const std::uint32_t v = (word >> (2 + 10 * field)) & 0x3FFu;
            q[c] = (double(v) / 1023.0 - 0.5) * 1.4142135623730951;
            sum += q[c] * q[c];
            ++field;
        }
        // The clamp keeps a sum slightly over 1 from producing the root of a negative number.
        q[omitted] = std::sqrt(std::clamp(1.0 - sum, 0.0, 1.0));
        const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        float* dst = out.data() + i * 4;
        if (!(length > 0)) {
            dst[0] = 1, dst[1] = 0, dst[2] = 0, dst[3] = 0;
            continue;
        }
        for (int c = 0; c < 4; ++c)
            dst[c] = float(q[c] / length);
    }
}

// Checks the SH words against the count and ranges; gives k (0, 3, 8, 15). With out, decodes them.
bool decodePackedShCoefficients(const Bytes& container, const GspkStream& words, const GspkStream& ranges,
                                std::uint64_t count, int& k, GaussianSplatArrays* out)
{
    // Both streams count zero when absent. Words without ranges, or ranges without words, are
    // refused.
    const std::uint64_t wordCount = streamElements(words);
    const std::uint64_t rangeCount = streamElements(ranges);
    k = 0;
    if (wordCount == 0)
        return rangeCount == 0;
    // k is words per splat: 3, 8 or 15. Example: 100 splats with 800 words give k = 8, and the
    // ranges stream must then hold 48 floats.
    if (count == 0 || wordCount % count != 0)
        return false;
    const std::uint64_t perSplat = wordCount / count;
    if (perSplat != 3 && perSplat != 8 && perSplat != 15)
        return false;
    k = int(perSplat);
    if (rangeCount != 6 * perSplat)
        return false;
    if (!out)
        return true;
    // The first 3k range floats are per-channel minima and the next 3k maxima. Each scale is their
    // difference, floored at 1e-8.
    std::vector<float> range;
    readGspkFloatStream(container, ranges, range);
    const std::size_t values = std::size_t(wordCount) * 3;
    detail::resizeFresh(out->shCoefficients, values);
    const std::uint8_t* p = container.data + words.offset;
    float scale[45], minimum[45];
    for (int j = 0; j < k * 3; ++j) {
        minimum[j] = range[std::size_t(j)];
        scale[j] = std::max(1e-8f, range[std::size_t(k * 3 + j)] - minimum[j]);
    }
    // Words are splat-major, so w % k is the coefficient index. A word packs channel 0 in its low
    // 11 bits, channel 1 in the next 10 and channel 2 in the top 11. A field of all ones maps to
    // the maximum and zero maps to the minimum.
    for (std::size_t w = 0; w < std::size_t(wordCount); ++w) {
        const std::uint32_t word = readU32(p + w * 4);
        const int j = int(w % std::size_t(k)) * 3;
        float* dst = out->shCoefficients.data() + w * 3;
        dst[0] = float(word & 0x7FFu) / 2047.0f * scale[j] + minimum[j];
        dst[1] = float((word >> 11) & 0x3FFu) / 1023.0f * scale[j + 1] + minimum[j + 1];
        dst[2] = float(word >> 21) / 2047.0f * scale[j + 2] + minimum[j + 2];
    }
    return true;
}

// Every present stream is checked against the splat count before anything is decoded. With a null
// out it returns after the SH check without reading stream data, so it works on a probe buffer
// whose streams are zero.
bool decodeGspkPayload(const Bytes& container, GaussianSplatArrays* out, int& shDegree)
{
    shDegree = 0;
    GspkHeader header;
    if (!readGspkHeader(container, header))
        return false;
    const GspkStream* s = header.streams;
    const std::uint64_t positionFloats = streamElements(s[Positions]);
    if (positionFloats == 0)
        return false;
    // A header count of zero falls back to whole position triples, so 31 floats give 10 splats.
    const std::uint64_t count = header.splatCount ? header.splatCount : positionFloats / 3;
    // Every list present must cover the splat count.
    const bool useScales = s[Scales].present && streamElements(s[ScalesRange]) >= 2;
    // splatCountFits is tested first so the count × 3 products after it cannot overflow. The
    // colour and rotation streams count 4-byte elements, one per splat; scales count 2-byte
    // elements, three per splat.
    if (!splatCountFits(count) || positionFloats < count * 3 || (s[Rgba].present && streamElements(s[Rgba]) < count) ||
        (useScales && streamElements(s[Scales]) < count * 3) ||
        (s[Rotations].present && streamElements(s[Rotations]) < count))
        return false;
    int k = 0;
    if (!decodePackedShCoefficients(container, s[ShCoeffs], s[ShRanges], count, k, out))
        return false;
    // 3, 8 and 15 coefficients per splat mean degrees 1, 2 and 3.
    shDegree = k == 3 ? 1 : k == 8 ? 2 : k == 15 ? 3 : 0;
    if (!out)
        return true;

    const std::size_t n = std::size_t(count);
    out->splatCount = std::int32_t(count);
    out->shDegree = shDegree;
    readGspkFloatStream(container, s[Positions], out->positions);
    // The positions stream may hold more than count triples; the plain resize drops the excess.
    out->positions.resize(n * 3);
    if (s[Rgba].present) {
        detail::resizeFresh(out->colors, n * 4);
        const std::uint8_t* p = container.data + s[Rgba].offset;
        // Four bytes per splat, each divided by 255.
        for (std::size_t i = 0; i < n * 4; ++i)
            out->colors[i] = float(p[i]) / 255.0f;
    } else {
        out->colors.assign(n * 4, 1.0f);
    }
    std::vector<float> scales, rotations;
    if (useScales) {
        std::vector<float> range;
        readGspkFloatStream(container, s[ScalesRange], range);
        // The first two range floats are the low and high ends shared by all scales. Example: a
        // 16-bit little-endian value of 32768 with range −5 to 1 gives about −2.0.
        const double lo = range[0], hi = range[1];
        detail::resizeFresh(scales, n * 3);
        const std::uint8_t* p = container.data + s[Scales].offset;
        for (std::size_t i = 0; i < n * 3; ++i)
            scales[i] = float(double(std::uint16_t(p[2 * i] | p[2 * i + 1] << 8)) / 65535.0 * (hi - lo) + lo);
    }
    if (s[Rotations].present)
        decodePackedRotations(container.data + s[Rotations].offset, n, rotations);
    combineScaleRotation(n, scales, rotations, out->scaleRotations);
    return true;
}

// None covers both non-GLB input and refused files; the other two values name the splat form.
enum class GlbForm { None, Accessors, Packed };

// The JSON document and binary chunk of a GLB, and which splat form its extensions name. refusal (may be
// null) gets why, in words after the file's name, when a GLB is refused for its lengths or its JSON chunk.
GlbForm openGlb(const std::uint8_t* bytes, std::size_t size, JsonDocument& parsed, Bytes& binary,
                std::string* refusal = nullptr)
{
    // Needs the 12-byte GLB header and one 8-byte chunk header. The version word at byte 4 is not
    // read.
    if (!bytes || size < 20 || std::memcmp(bytes, "glTF", 4) != 0)
        return GlbForm::None;
    const auto refuse = [refusal](std::string why) {
        if (refusal)
            *refusal = std::move(why);
        return GlbForm::None;
    };
    // The header's total length, like every chunk length, must lie inside the bytes given.
    const std::uint64_t total = readU32(bytes + 8);
    // A stated length under 20 is refused with a reason. One beyond the bytes given is rejected
    // without a reason, leaving describeGlbTruncation to explain it.
    if (total < 20)
        return refuse("has a GLB header that gives a length of " + std::to_string(total) + " (the file is " +
                      std::to_string(size) + " bytes)");
    if (total > size)
        return GlbForm::None;
    Bytes json;
    std::uint64_t position = 12;
    // Walks chunks to the end of the bytes given, not to the stated total. Each chunk's length
    // must fit in what remains, and a later JSON or BIN chunk replaces an earlier one; other chunk
    // types are skipped. Only three type bytes are compared for BIN.
    while (size - position >= 8) {
        const std::uint64_t length = readU32(bytes + position);
        const std::uint8_t* type = bytes + position + 4;
        const std::uint64_t start = position + 8;
        if (length > size - start)
            return GlbForm::None;
        if (std::memcmp(type, "JSON", 4) == 0)
            json = {bytes + start, length};
        else if (std::memcmp(type, "BIN", 3) == 0)
            binary = {bytes + start, length};
        position = start + length;
    }
    // The same cap as a JSON document file.
    if (json.size > kMaxJsonDocumentBytes)
        return refuse("has a JSON chunk of " + std::to_string(json.size) + " bytes, more than the " +
                      std::to_string(kMaxJsonDocumentBytes >> 20) + " MiB a JSON document may have");
    // Both chunks must exist and be non-empty.
    if (json.size == 0 || binary.size == 0)
        return GlbForm::None;
    const std::string text(reinterpret_cast<const char*>(json.data), std::size_t(json.size));
    std::string problem;
    // The chunk is copied into a string for the parser; a parse failure carries the parser's
    // reason into the refusal.
    if (!parseJsonFileText(text, "its JSON chunk", parsed, problem))
        return refuse("does not parse (" + problem + ")");
    const JsonValue& document = parsed.root();
    if (document.kind != JsonKind::Object)
        return GlbForm::None;
    std::vector<std::string> extensions;
    if (const JsonValue* used = findJsonMember(document, "extensionsUsed"))
        readJsonStringArray(*used, extensions);
    const auto lists = [&extensions](const char* name) {
        return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
    };
    // The packed extension is checked first, so a file listing both is decoded as packed.
    if (lists("KHR_gsx_gaussian_splats_compression"))
        return GlbForm::Packed;
    if (lists("KHR_gaussian_splatting"))
        return GlbForm::Accessors;
    return GlbForm::None;
}

// Dispatches on the form. With out null this is the structural probe, and shDegree still reports
// the degree found.
bool decodeGlb(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays* out, int& shDegree,
               std::string* refusal = nullptr)
{
    shDegree = 0;
    JsonDocument document;
    Bytes binary;
    switch (openGlb(bytes, size, document, binary, refusal)) {
    case GlbForm::Packed: return decodeGspkPayload(binary, out, shDegree);
    case GlbForm::Accessors: return decodeGltfSplatPrimitive(document.root(), binary, out, shDegree);
    case GlbForm::None: break;
    }
    return false;
}

// ---- Ratified accessors straight into payload words ----

// The accessors of a checked ratified primitive, as decodeRatifiedPrimitive reads them.
struct RatifiedViews
{
    // Filled by ratifiedViews so that each worker converts straight from the chunk. sh[j] uses the
    // same flat j as kShSigns.
    std::uint64_t count = 0;
    AccessorView position, color, rotation, scale, opacity, dc;
    bool hasColor = false, hasRotation = false, hasScale = false, hasOpacity = false, hasDc = false;
    int shDegree = 0;
    AccessorView sh[15];
};

// True for a ratified primitive that decodes (the structure pass agreed), with its views.
bool ratifiedViews(const JsonValue& document, const Bytes& binary, RatifiedViews& views)
{
    GltfTables tables;
    if (!readGltfTables(document, tables))
        return false;
    const JsonValue* attributes = firstPrimitiveAttributes(document);
    std::uint64_t index = 0;
    if (!attributes || !hasRatifiedNames(*attributes) || !findAttributeAccessor(*attributes, "POSITION", index) ||
        !accessorView(tables, binary, index, views.position))
        return false;
    // The count is POSITION's values / 3, as in decodeGltfSplatPrimitive.
    views.count = views.position.valueCount / 3;
    if (!splatCountFits(views.count) ||
        !decodeRatifiedPrimitive(tables, binary, *attributes, views.count, nullptr, views.shDegree))
        return false;
    // Present as readAttribute decides: found and readable (lengths were checked by the pass above).
    const auto view = [&](const std::string& name, AccessorView& v) {
        std::uint64_t i = 0;
        return findAttributeAccessor(*attributes, name, i) && accessorView(tables, binary, i, v);
    };
    views.hasColor = view("COLOR_0", views.color);
    views.hasRotation = view(ratifiedName("ROTATION"), views.rotation);
    views.hasScale = view(ratifiedName("SCALE"), views.scale);
    views.hasOpacity = view(ratifiedName("OPACITY"), views.opacity);
    views.hasDc = view(shName(0, 0), views.dc);
    for (int degree = 1, j = 0; degree <= views.shDegree; ++degree)
        for (int c = 0; c < 2 * degree + 1; ++c, ++j)
            if (!view(shName(degree, c), views.sh[j]))
                return false;
    return true;
}

// Splats [begin, end) of n into the payload at out: the arithmetic of decodeRatifiedPrimitive and
// writeSplatPayload, in the same order, so the words are the same bit for bit.
void writeRatifiedRange(const RatifiedViews& v, int degree, float* out, std::size_t begin, std::size_t end)
{
    // Splats are converted in blocks of 256 through stack scratch, so no range needs heap buffers.
    // The SH scratch alone holds 15 × 768 floats.
    constexpr std::size_t kBlock = 256;
    const std::size_t n = std::size_t(v.count);
    // used is the number of coefficients the payload holds for the requested degree; available is
    // the number the file provides.
    const int used = keptShCoefficients(degree);
    const int available = keptShCoefficients(v.shDegree);
    const int colorComponents = v.hasColor ? v.color.components : 0;
    float scratch[kBlock * 4];
    float sh[15][kBlock * 3];
    for (std::size_t first = begin; first < end; first += kBlock) {
        const std::size_t m = std::min(kBlock, end - first);

        // The payload layout, in floats: n × 3 positions, then n × 4 colours from 3n, then n × 7
        // scale-rotations from 7n, then the packed SH words from 14n, kPackedShWords 32-bit words
        // per splat.
        float* xyz = out + 3 * first;
        convertValues(v.position, 3 * first, 3 * m, xyz);
        for (std::size_t i = 0; i < m; ++i) {
            xyz[3 * i] = -xyz[3 * i];
            xyz[3 * i + 1] = -xyz[3 * i + 1];
        }

        float* rgba = out + 3 * n + 4 * first;
        if (v.hasDc) {
            // The DC colours are computed and written before scratch is reused for COLOR_0, so one
            // buffer serves both.
            convertValues(v.dc, 3 * first, 3 * m, scratch);
            for (std::size_t i = 0; i < m; ++i)
                for (int c = 0; c < 3; ++c)
                    rgba[4 * i + std::size_t(c)] =
                        std::clamp(float(scratch[i * 3 + std::size_t(c)] * 0.2820948 + 0.5), 0.0f, 1.0f);
        }
        // COLOR_0 is read only when it supplies something missing: RGB without DC, or alpha
        // without opacity. With no COLOR_0, colorComponents is 0 and the defaults of 1 apply
        // without reading scratch.
        if (!v.hasDc || !v.hasOpacity) {
            if (colorComponents > 0)
                convertValues(v.color, std::uint64_t(colorComponents) * first, std::uint64_t(colorComponents) * m,
                              scratch);
            for (std::size_t i = 0; i < m; ++i) {
                const float* color = scratch + i * std::size_t(colorComponents);
                if (!v.hasDc)
                    for (int c = 0; c < 3; ++c)
                        rgba[4 * i + std::size_t(c)] = colorComponents >= 3 ? color[c] : 1.0f;
                if (!v.hasOpacity)
                    rgba[4 * i + 3] = colorComponents >= 4 ? color[3] : 1.0f;
            }
        }
        // Opacity sets alpha last, the same precedence as the array decoder.
        if (v.hasOpacity) {
            convertValues(v.opacity, first, m, scratch);
            for (std::size_t i = 0; i < m; ++i)
                rgba[4 * i + 3] = scratch[i];
        }

        float* sr = out + 7 * n + 7 * first;
        if (v.hasScale)
            convertValues(v.scale, 3 * first, 3 * m, scratch);
        for (std::size_t i = 0; i < m; ++i)
            for (int a = 0; a < 3; ++a)
                sr[7 * i + std::size_t(a)] = v.hasScale ? scratch[i * 3 + std::size_t(a)] : 1.0f;
        // Without a rotation attribute each splat gets (1, 0, 0, 0). Otherwise the converted x, y,
        // z, w go through toPayloadRotation.
        if (v.hasRotation)
            convertValues(v.rotation, 4 * first, 4 * m, scratch);
        for (std::size_t i = 0; i < m; ++i) {
            float* q = sr + 7 * i + 3;
            if (!v.hasRotation) {
                q[0] = 1, q[1] = 0, q[2] = 0, q[3] = 0;
                continue;
            }
            const float* r = scratch + 4 * i;
            toPayloadRotation(r[0], r[1], r[2], r[3], q);
        }

        // With degree 0 the payload has no SH words and the block is done.
        if (used == 0)
            continue;
        unsigned char* words = reinterpret_cast<unsigned char*>(out + 14 * n) + first * kPackedShWords * 4;
        std::uint32_t packed[kPackedShWords] = {};
        // A file with no SH still fills its words for a requested degree, all with zeros.
        if (available == 0) {
            for (std::size_t i = 0; i < m; ++i)
                std::memcpy(words + i * kPackedShWords * 4, packed, sizeof packed);
            continue;
        }
        // Each available coefficient is converted for the whole block. Then, for each splat, the
        // coefficients are gathered with their signs into 3 × available values for packShSplat.
        for (int j = 0; j < available; ++j)
            convertValues(v.sh[j], 3 * first, 3 * m, sh[j]);
        float values[45];
        for (std::size_t i = 0; i < m; ++i) {
            for (int j = 0; j < available; ++j)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    values[std::size_t(j) * 3 + ch] = kShSigns[j] * sh[j][i * 3 + ch];
            detail::packShSplat(values, available, used, packed);
            std::memcpy(words + i * kPackedShWords * 4, packed, sizeof packed);
        }
    }
}

// ---- GSPK streams straight into payload words ----

// A checked packed payload: its header, splat count and SH words per splat (decodeGspkPayload agreed).
struct PackedLayout
{
    // Holds what workers need, read once: the scale range and the SH minima and scales, so no
    // range reads a float stream itself.
    GspkHeader header;
    std::uint64_t count = 0;
    int k = 0;
    int shDegree = 0;
    bool useScales = false;
    float scaleLo = 0, scaleHi = 0;
    float shMinimum[45] = {}, shScale[45] = {};
};

bool packedLayout(const Bytes& container, PackedLayout& layout)
{
    // The probe decode runs every check. The header is then read again because the probe keeps
    // none of its state.
    if (!decodeGspkPayload(container, nullptr, layout.shDegree) || !readGspkHeader(container, layout.header))
        return false;
    const GspkStream* s = layout.header.streams;
    layout.count = layout.header.splatCount ? layout.header.splatCount : streamElements(s[Positions]) / 3;
    layout.k = keptShCoefficients(layout.shDegree);
    layout.useScales = s[Scales].present && streamElements(s[ScalesRange]) >= 2;
    std::vector<float> range;
    if (layout.useScales) {
        readGspkFloatStream(container, s[ScalesRange], range);
        layout.scaleLo = range[0];
        layout.scaleHi = range[1];
    }
    if (layout.k > 0) {
        readGspkFloatStream(container, s[ShRanges], range);
        for (int j = 0; j < layout.k * 3; ++j) {
            layout.shMinimum[j] = range[std::size_t(j)];
            layout.shScale[j] = std::max(1e-8f, range[std::size_t(layout.k * 3 + j)] - layout.shMinimum[j]);
        }
    }
    // Zero splats are refused: a header count of 0 with fewer than three position floats gives
    // count 0.
    return layout.count > 0;
}

// Splats [begin, end) into the payload: the arithmetic of decodeGspkPayload and writeSplatPayload.
void writePackedRange(const Bytes& container, const PackedLayout& layout, int degree, float* out, std::size_t begin,
                      std::size_t end)
{
    // Writes the same layout as writeRatifiedRange. Every write is indexed by splat, so separate
    // ranges touch disjoint parts of out.
    const GspkStream* s = layout.header.streams;
    const std::size_t n = std::size_t(layout.count);
    const std::uint8_t* positions = container.data + s[Positions].offset;
    for (std::size_t v = 3 * begin; v < 3 * end; ++v)
        out[v] = s[Positions].encoding == 6 ? float(readF64(positions + v * 8)) : readF32(positions + v * 4);
    float* rgba = out + 3 * n;
    const std::uint8_t* colors = s[Rgba].present ? container.data + s[Rgba].offset : nullptr;
    for (std::size_t v = 4 * begin; v < 4 * end; ++v)
        rgba[v] = colors ? float(colors[v]) / 255.0f : 1.0f;
    float* sr = out + 7 * n;
    const std::uint8_t* scales = layout.useScales ? container.data + s[Scales].offset : nullptr;
    const double lo = layout.scaleLo, hi = layout.scaleHi;
    std::vector<float> rotation;
    for (std::size_t i = begin; i < end; ++i) {
        float* dst = sr + 7 * i;
        for (std::size_t a = 0; a < 3; ++a) {
            const std::size_t v = 3 * i + a;
            dst[a] = scales ? float(double(std::uint16_t(scales[2 * v] | scales[2 * v + 1] << 8)) / 65535.0 * (hi - lo) + lo)
                            : 1.0f;
        }
        if (s[Rotations].present) {
            // Each splat's rotation is decoded on its own from its 4-byte word, and the vector is
            // reused across splats.
            decodePackedRotations(container.data + s[Rotations].offset + 4 * i, 1, rotation);
            std::copy(rotation.begin(), rotation.end(), dst + 3);
        } else {
            dst[3] = 1, dst[4] = 0, dst[5] = 0, dst[6] = 0;
        }
    }
    const int used = keptShCoefficients(degree);
    if (used == 0)
        return;
    unsigned char* words = reinterpret_cast<unsigned char*>(out + 14 * n);
    std::uint32_t packed[kPackedShWords] = {};
    float values[45];
    // Words are splat-major, k per splat. When the file has none, packed stays zero and each
    // splat's words are written as zeros.
    const std::uint8_t* sh = layout.k > 0 ? container.data + s[ShCoeffs].offset : nullptr;
    for (std::size_t i = begin; i < end; ++i) {
        if (sh) {
            for (int c = 0; c < layout.k; ++c) {
                const std::uint32_t word = readU32(sh + (i * std::size_t(layout.k) + std::size_t(c)) * 4);
                const int j = c * 3;
                float* dst = values + j;
                dst[0] = float(word & 0x7FFu) / 2047.0f * layout.shScale[j] + layout.shMinimum[j];
                dst[1] = float((word >> 11) & 0x3FFu) / 1023.0f * layout.shScale[j + 1] + layout.shMinimum[j + 1];
                dst[2] = float(word >> 21) / 2047.0f * layout.shScale[j + 2] + layout.shMinimum[j + 2];
            }
            detail::packShSplat(values, layout.k, used, packed);
        }
        std::memcpy(words + i * kPackedShWords * 4, packed, sizeof packed);
    }
}

} // namespace

bool decodeGaussianGlb(const std::uint8_t* bytes, std::size_t size, GaussianSplatArrays& out)
{
    // out is reset to empty arrays before the full decode runs.
    out = GaussianSplatArrays();
    int shDegree = 0;
    return decodeGlb(bytes, size, &out, shDegree);
}

// Structure-only pass: nothing is converted, and shDegree reports the degree the file would decode
// with.
bool probeGaussianGlb(const std::uint8_t* bytes, std::size_t size, int& shDegree)
{
    return decodeGlb(bytes, size, nullptr, shDegree);
}

// Sizes the direct payload. A caller reads count and degree here, allocates splatPayloadFloatCount
// floats and passes that count to writeGaussianGlbPayload, which repeats the same checks. Draft
// attribute names are refused here, because ratifiedViews needs a ratified name.
bool readGaussianGlbDirectLayout(const std::uint8_t* bytes, std::size_t size, std::int32_t& splatCount, int& shDegree)
{
    JsonDocument document;
    Bytes binary;
    switch (openGlb(bytes, size, document, binary)) {
    case GlbForm::Accessors: {
        RatifiedViews views;
        if (!ratifiedViews(document.root(), binary, views) || views.count == 0)
            return false;
        splatCount = std::int32_t(views.count);
        shDegree = views.shDegree;
        return true;
    }
    case GlbForm::Packed: {
        PackedLayout layout;
        if (!packedLayout(binary, layout))
            return false;
        splatCount = std::int32_t(layout.count);
        shDegree = layout.shDegree;
        return true;
    }
    case GlbForm::None: break;
    }
    return false;
}

// Refuses unless floatCount exactly matches splatPayloadFloatCount for the count and the requested
// degree. The file is reopened and checked again on every call.
bool writeGaussianGlbPayload(const std::uint8_t* bytes, std::size_t size, int degree, float* out,
                             std::uint64_t floatCount, GaussianThreadPool* pool)
{
    JsonDocument document;
    Bytes binary;
    if (!out)
        return false;
    switch (openGlb(bytes, size, document, binary)) {
    case GlbForm::Accessors: {
        RatifiedViews views;
        if (!ratifiedViews(document.root(), binary, views) || views.count == 0 ||
            floatCount != splatPayloadFloatCount(views.count, degree))
            return false;
        // The splats are split into ranges, with 16384 passed to runParallelRanges. Each range
        // writes only its own splats' slots in out, and the views are only read.
        runParallelRanges(pool, std::size_t(views.count), 16384, [&](std::size_t begin, std::size_t end) {
            writeRatifiedRange(views, degree, out, begin, end);
        });
        return true;
    }
    case GlbForm::Packed: {
        PackedLayout layout;
        if (!packedLayout(binary, layout) || floatCount != splatPayloadFloatCount(layout.count, degree))
            return false;
        runParallelRanges(pool, std::size_t(layout.count), 16384, [&](std::size_t begin, std::size_t end) {
            writePackedRange(binary, layout, degree, out, begin, end);
        });
        return true;
    }
    case GlbForm::None: break;
    }
    return false;
}

// Explains a GLB that ends before its header, its stated total or a chunk within that total. The
// result is empty for non-GLB bytes and when every length fits. Example: 1000 bytes with a stated
// total of 2000 give "the file ends after 1000 bytes; its GLB header gives 2000".
std::string describeGlbTruncation(const std::uint8_t* bytes, std::size_t size)
{
    const auto ends = [size](const std::string& what, std::uint64_t expected) {
        return "the file ends after " + std::to_string(size) + " bytes; " + what + " " + std::to_string(expected);
    };
    if (!bytes || size < 4 || std::memcmp(bytes, "glTF", 4) != 0)
        return {};
    if (size < 12)
        return ends("a GLB header needs", 12);
    const std::uint64_t total = readU32(bytes + 8);
    if (total > size)
        return ends("its GLB header gives", total);
    std::uint64_t position = 12;
    // Walks chunk headers up to the stated total. Fewer than 8 bytes left before the total ends
    // the walk with no finding.
    for (int chunk = 0; position < total; ++chunk) {
        if (total - position < 8)
            return {};
        const std::uint64_t end = position + 8 + readU32(bytes + position);
        if (end > size)
            return ends("chunk " + std::to_string(chunk) + " ends at", end);
        position = end;
    }
    return {};
}

namespace {

// The bytes of a GLB payload as the structure pass needs them. An accessor payload is judged by its
// header, JSON chunk and chunk lengths, so only those are read and the rest of the buffer stays zero
// pages that are never fetched from disk (a tile of a million splats is tens of MiB); a packed payload
// ("KHR_gsx_gaussian_splats_compression") adds its container header and stream table from the binary
// chunk (the whole file when that chunk does not follow the JSON chunk).
// The buffer is an anonymous mapping, zero by construction: a heap block of that size (calloc once
// malloc's mapping threshold has grown past it) would be cleared byte by byte, every page touched.
class ProbeBytes
{
public:
    // Empty is a zero-byte regular file, kept apart from failures.
    enum class Read { Ok, Empty, Failed };

    // With Failed, error() is the errno that failed the read (0 for a file cut while it was read, or
    // not a regular file).
    Read read(const std::string& path)
    {
        struct stat info;
        // errno is cleared so that a failure which sets none reports 0.
        errno = 0;
        const int fd = openRegularFile(path, info);
        if (fd < 0) {
            m_error = errno;
            return Read::Failed;
        }
        const Read result = readOpen(fd);
        // errno is captured before close, which could change it.
        m_error = result == Read::Failed ? errno : 0;
        ::close(fd);
        return result;
    }
    int error() const { return m_error; }
    ProbeBytes() = default;
    ProbeBytes(const ProbeBytes&) = delete;
    ProbeBytes& operator=(const ProbeBytes&) = delete;
    ~ProbeBytes()
    {
        // Unmaps the whole file-sized mapping made by readOpen.
        if (m_data)
            ::munmap(m_data, m_size);
    }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    // Loops over short reads. A read returning 0 (the file shrank) or an error fails; the first
    // case leaves errno unchanged.
    static bool readAt(int fd, std::uint8_t* into, std::size_t size, off_t offset)
    {
        while (size > 0) {
            const ssize_t n = ::pread(fd, into, size, offset);
            if (n <= 0)
                return false;
            into += n;
            size -= std::size_t(n);
            offset += n;
        }
        return true;
    }

    Read readOpen(int fd)
    {
        struct stat info;
        // Only regular files are mapped, and their size comes from this fstat.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return Read::Failed;
        if (info.st_size == 0)
            return Read::Empty;
        if (std::uint64_t(info.st_size) > std::uint64_t(std::numeric_limits<std::size_t>::max()))
            return Read::Failed;
        // PROT_WRITE lets the reads land in the mapping. MAP_NORESERVE asks that no swap be
        // reserved for pages that stay untouched.
        void* mapped = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            return Read::Failed;
        m_data = static_cast<std::uint8_t*>(mapped);
        m_size = std::size_t(info.st_size);
        // 20 bytes: the 12-byte GLB header and the first chunk's length and type.
        std::size_t prefix = std::min<std::size_t>(m_size, 20);
        if (!readAt(fd, m_data, prefix, 0))
            return Read::Failed;
        if (prefix == 20 && std::memcmp(m_data, "glTF", 4) == 0 && std::memcmp(m_data + 16, "JSON", 4) == 0) {
            std::uint32_t jsonLength = 0;
            // The JSON chunk length at byte 12, copied as a host-order integer.
            std::memcpy(&jsonLength, m_data + 12, 4);
            // A JSON chunk above the document cap is refused from its length alone.
            if (jsonLength > kMaxJsonDocumentBytes)
                return Read::Ok;
            // Header, JSON chunk and the next chunk's header.
            const std::uint64_t wanted = std::min<std::uint64_t>(m_size, 20ull + jsonLength + 8);
            // Example: a 5000-byte JSON chunk reads bytes 20 to 5028, which includes the header of
            // the chunk after it.
            if (!readAt(fd, m_data + prefix, std::size_t(wanted - prefix), off_t(prefix)))
                return Read::Failed;
            prefix = std::size_t(wanted);
            const char* json = reinterpret_cast<const char*>(m_data + 20);
            const std::string_view text(json, std::min<std::size_t>(jsonLength, m_size - 20));
            // A plain substring search decides. If the packed extension name appears nowhere in
            // the JSON text, the header and JSON are all the probe needs.
            if (text.find("KHR_gsx_gaussian_splats_compression") == std::string_view::npos)
                return Read::Ok;
            if (readGspkTable(fd, prefix))
                return Read::Ok;
        }
        // Otherwise, or when the stream table cannot be read on its own, the rest of the file is
        // read.
        return readAt(fd, m_data + prefix, m_size - prefix, off_t(prefix)) ? Read::Ok : Read::Failed;
    }

    // A packed payload's structure is its container header and stream table: when the binary chunk
    // follows the JSON chunk, only those are read (and the chunk length already read before them).
    // False to read the whole file instead.
    bool readGspkTable(int fd, std::size_t headerEnd)
    {
        // The last 8 bytes read are the next chunk's length and type, and that chunk must be BIN.
        if (headerEnd < 8 || std::memcmp(m_data + headerEnd - 4, "BIN", 3) != 0)
            return false;
        const std::uint64_t binary = headerEnd;
        // The chunk end is capped at the file size, and the 24-byte container header must fit
        // before it.
        const std::uint64_t end = std::min<std::uint64_t>(m_size, binary + readU32(m_data + headerEnd - 8));
        if (end < binary + 24 || !readAt(fd, m_data + binary, 24, off_t(binary))
            || std::memcmp(m_data + binary, "GSPK", 4) != 0)
            return false;
        const std::uint64_t tableStart = binary + 24 + std::uint64_t(readU32(m_data + binary + 20));
        // Table entries are 64 bytes each, and reading stops at the chunk end. An empty or
        // inverted span reads nothing and still returns true, leaving the header check to
        // decodeGlb.
        const std::uint64_t tableEnd = std::min<std::uint64_t>(end, tableStart + 64 * std::uint64_t(readU32(m_data + binary + 16)));
        return tableStart >= tableEnd
            || readAt(fd, m_data + tableStart, std::size_t(tableEnd - tableStart), off_t(tableStart));
    }

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    int m_error = 0;
};

} // namespace

namespace {

// The verdicts of recent file probes: the support check, the profile and the source's description of
// one model each probe its payloads, and the file is judged (its JSON chunk parsed) once.
struct GlbProbeVerdict
{
    // Stays Unreadable until a probe sets a result.
    GlbFileProbe result = GlbFileProbe::Unreadable;
    int shDegree = 0;
    std::string problem;
    int readError = 0; // the errno of an Unreadable file
};

FileIdentityMemo<GlbProbeVerdict>& glbProbeMemo()
{
    // A function-local static, constructed once on first use, with 64 passed to its constructor.
    static FileIdentityMemo<GlbProbeVerdict> memo(64);
    return memo;
}

// Declared here so that probeGaussianGlbFile's memo callback can call it.
GlbFileProbe probeGlbFileOnce(const std::string& path, GlbProbeVerdict& verdict);

} // namespace

GlbFileProbe probeGaussianGlbFile(const std::string& path, int& shDegree, std::string* problem)
{
    // obtain gives a verdict for the path and runs the callback with a fresh verdict when it needs
    // one. The callback returns false for an Unreadable result and true otherwise.
    GlbProbeVerdict verdict = glbProbeMemo().obtain(path, [&path](GlbProbeVerdict& fresh) {
        fresh.result = probeGlbFileOnce(path, fresh);
        return fresh.result != GlbFileProbe::Unreadable;
    });
    shDegree = verdict.shDegree;
    // problem is moved out of the local copy, not out of the memo.
    if (problem)
        *problem = std::move(verdict.problem);
    // errno is set from the verdict, so a caller sees the read's errno even when the verdict came
    // from the memo; it is 0 unless the read failed.
    errno = verdict.readError;
    return verdict.result;
}

namespace {

GlbFileProbe probeGlbFileOnce(const std::string& path, GlbProbeVerdict& verdict)
{
    int& shDegree = verdict.shDegree;
    std::string& problem = verdict.problem;
    shDegree = 0;
    problem.clear();
    ProbeBytes bytes;
    // Reads only what the structure pass needs; the rest of the buffer stays zero.
    const ProbeBytes::Read read = bytes.read(path);
    verdict.readError = bytes.error();
    switch (read) {
    case ProbeBytes::Read::Failed: return GlbFileProbe::Unreadable;
    case ProbeBytes::Read::Empty: return GlbFileProbe::Empty;
    case ProbeBytes::Read::Ok: break;
    }
    std::string refusal;
    // The structural decode runs on the partly read buffer. Its accessor and packed checks need
    // only the header, the JSON and the stream table, and they compare offsets against chunk sizes
    // from the header.
    if (decodeGlb(bytes.data(), bytes.size(), nullptr, shDegree, &refusal))
        return GlbFileProbe::Supported;
    // The lengths read are the header's and those of the chunks up to the binary one.
    const std::string cut = describeGlbTruncation(bytes.data(), bytes.size());
    // A truncation found by describeGlbTruncation takes precedence. Otherwise the refusal from
    // openGlb is used, which is empty when the file failed without a stated reason.
    problem = cut.empty() ? refusal : "is cut short (" + cut + ")";
    return GlbFileProbe::Unsupported;
}

} // namespace

} // namespace radiance
