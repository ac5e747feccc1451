/*
 * Builds engine LOD voxel payloads for Gaussian splats, plus the helpers around them. Each payload
 * is one shared float buffer that makePayload allocates and has a fill callback write in place,
 * either from converted arrays or straight from an SPZ block. Views for position, color,
 * scale-rotation and optional packed SH are then laid over that buffer at fixed byte offsets.
 * Child keys are composed and split around a separator, and reads can be retried on transient
 * errno values.
 */
#include <RadianceLoader/GaussianSplatLodDataSource.h>

#include <SceneBridge/LodSharedGeometryBuffer.h>

#include "HugePages.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace radiance {

namespace {

using mervik::SceneBridge::AttributeLayout;
using mervik::SceneBridge::LodSharedGeometryBuffer;
using mervik::SceneBridge::LodVoxelAttribute;
using mervik::SceneBridge::LodVoxelPayload;

constexpr std::int32_t kFloat32 = 4;
constexpr std::uint64_t kBlockId = 1;

// Every layout uses set index 0, the float component type and no custom semantic; semanticParam
// carries the SH degree only for the SH layout.
AttributeLayout layout(const char* name, std::int32_t semantic, std::int32_t components, std::int32_t shDegree = 0)
{
    AttributeLayout l;
    l.name = name;
    l.semantic = semantic;
    l.setIndex = 0;
    l.componentType = kFloat32;
    l.componentCount = components;
    l.semanticParam = shDegree;
    l.customSemanticId = 0;
    return l;
}

void addSharedAttribute(LodVoxelPayload& payload, const AttributeLayout& l,
                        const std::shared_ptr<LodSharedGeometryBuffer>& buffer, std::uint64_t offset,
                        std::uint64_t length)
{
    LodVoxelAttribute a;
    static_cast<AttributeLayout&>(a) = l;
    a.blockId = buffer->getBlockId();
    a.sharedBuffer = buffer;
    a.offset = offset;
    a.length = length;
    const std::uint32_t components = std::uint32_t(l.componentCount);
    // The element count is the byte length over the component size, e.g. 12·n bytes with 3
    // components gives n. A zero component count yields 0 instead of dividing by zero.
    a.elementCount = components == 0 ? 0 : std::uint32_t(length / 4 / components);
    a.stride = components * 4;
    payload.attributes.push_back(std::move(a));
}

} // namespace

bool isRetryableReadError(int error)
{
    switch (error) {
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
    case EAGAIN:
    case EINTR:
    case EBUSY: return true;
    default: return false;
    }
}

// retryable is read again before every retry, so the read callback can clear it to stop the loop.
// The loop makes at most kReadAttempts calls, waits kReadRetryDelaysMs[attempt − 1] before each
// retry, and stops early once a release is requested.
bool GaussianSplatLodDataSource::readRetrying(const std::function<bool()>& read, const bool& retryable) const
{
    bool done = read();
    for (std::uint32_t attempt = 1; !done && retryable && attempt < kReadAttempts && !releaseRequested.load();
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kReadRetryDelaysMs[attempt - 1]));
        done = read();
    }
    return done;
}

namespace {
constexpr std::string_view kChildSeparator = "/children/";
}

std::string makeChildKey(const std::string& parentKey, std::uint32_t index)
{
    return parentKey + std::string(kChildSeparator) + std::to_string(index);
}

bool splitChildKey(const std::string& key, std::size_t& parentLength, std::uint32_t& index)
{
    // rfind takes the last separator, so "a/children/3/children/12" gives parent length 12 and
    // index 12. A cut at 0 means an empty parent, which is rejected.
    const std::size_t cut = key.rfind(kChildSeparator);
    if (cut == std::string::npos || cut == 0)
        return false;
    const std::size_t first = cut + kChildSeparator.size();
    const std::size_t digits = key.size() - first;
    // The index may have at most 10 digits and no leading zero, though "0" alone is allowed. The
    // digit count bounds the value so the 64-bit accumulator cannot overflow before the UINT32_MAX
    // check.
    if (digits == 0 || digits > 10 || (key[first] == '0' && digits > 1))
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9')
            return false;
        value = value * 10 + std::uint64_t(key[i] - '0');
    }
    if (value > UINT32_MAX)
        return false;
    parentLength = cut;
    index = std::uint32_t(value);
    return true;
}

std::vector<AttributeLayout> splatAttributeLayouts(int shDegree)
{
    std::vector<AttributeLayout> layouts = {
        layout("POSITION", 1, 3),
        layout("COLOR_0", 2, 4),
        layout("GAUSSIAN_SCALE_ROTATION", 4, 7),
    };
    // The SH view is added only for a degree that keeps coefficients, with 16 packed words per
    // splat.
    if (keptShCoefficients(shDegree) > 0)
        layouts.push_back(layout("GAUSSIAN_SH", 3, std::int32_t(kPackedShWords), shDegree));
    return layouts;
}

void appendSplatAttributeLayouts(mervik::SceneBridge::LodMeshInfo& info, int shDegree)
{
    for (AttributeLayout& l : splatAttributeLayouts(shDegree)) {
        mervik::SceneBridge::LodAuxiliaryRecord record;
        // Each attribute gets one auxiliary record whose id is that attribute's semantic, in the
        // same order as the attributes.
        record.id = std::uint64_t(l.semantic);
        info.auxiliaryRecords.push_back(std::move(record));
        info.attributes.push_back(std::move(l));
    }
}

namespace {

// Makes the engine buffer of one payload, has fill write its floats (false: refused) and adds the
// attribute views. payload is reset first.
bool makePayload(std::uint64_t n, int shDegreeInUse, LodVoxelPayload& payload, const std::function<bool(float*)>& fill)
{
    const std::uint64_t floatCount = splatPayloadFloatCount(n, shDegreeInUse);
    payload = LodVoxelPayload{};
    // filled stays false unless the callback runs and fill succeeds, so a buffer that was never
    // written is treated as a failure.
    bool filled = false;
    // The engine array is written in place: no intermediate copy of the payload.
    const auto buffer = LodSharedGeometryBuffer::createFloatArray(
        unsigned(floatCount),
        [&](float* out) {
            // Huge pages are advised before fill makes the first write to the buffer.
            detail::adviseHugePages(out, floatCount * sizeof(float));
            filled = fill(out);
        },
        kBlockId);
    if (!buffer || !buffer->isValid() || !filled)
        return false;
    const std::vector<AttributeLayout> layouts = splatAttributeLayouts(shDegreeInUse);
    // The offsets and lengths are in bytes, with 3, 4, 7 and 16 four-byte values per splat. The SH
    // view therefore starts at 56·n, which is 14·n floats, the same place where the SPZ payload
    // writer puts its packed words.
    addSharedAttribute(payload, layouts[0], buffer, 0, 12 * n);
    addSharedAttribute(payload, layouts[1], buffer, 12 * n, 16 * n);
    addSharedAttribute(payload, layouts[2], buffer, 28 * n, 28 * n);
    if (layouts.size() > 3)
        addSharedAttribute(payload, layouts[3], buffer, 56 * n, 64 * n);
    return true;
}

bool fitsOnePayload(std::uint64_t n, int shDegreeInUse)
{
    // The payload's byte size must stay strictly below kMaxPayloadBytes.
    return splatPayloadFloatCount(n, shDegreeInUse) * 4 < kMaxPayloadBytes;
}

} // namespace

bool buildVoxelPayload(const GaussianSplatArrays& arrays, int shDegreeInUse, LodVoxelPayload& payload,
                       GaussianThreadPool* pool)
{
    if (!hasConsistentSizes(arrays))
        return false;
    const std::uint64_t n = std::uint64_t(arrays.splatCount);
    if (!fitsOnePayload(n, shDegreeInUse))
        return false;
    return makePayload(n, shDegreeInUse, payload, [&](float* out) {
        // Array input was already checked by hasConsistentSizes, so the writer is taken to
        // succeed.
        writeSplatPayload(arrays, shDegreeInUse, out, pool);
        return true;
    });
}

bool buildVoxelPayload(const GaussianSplatArrays& arrays, int shDegreeInUse, LodVoxelPayload& payload)
{
    return buildVoxelPayload(arrays, shDegreeInUse, payload, nullptr);
}

bool buildFilledVoxelPayload(std::uint64_t splatCount, int shDegreeInUse, LodVoxelPayload& payload,
                             const std::function<bool(float*)>& fill)
{
    if (splatCount == 0 || !fitsOnePayload(splatCount, shDegreeInUse))
        return false;
    if (makePayload(splatCount, shDegreeInUse, payload, fill))
        return true;
    payload = LodVoxelPayload{};
    return false;
}

bool buildSpzVoxelPayload(const std::uint8_t* bytes, std::size_t size, int shDegreeInUse, LodVoxelPayload& payload,
                          double bounds[6], GaussianThreadPool* pool, const SpzInputRelease& releaseInput)
{
    std::int32_t splatCount = 0, keptDegree = 0;
    if (!readSpzBlockHeader(bytes, size, splatCount, keptDegree) || !fitsOnePayload(std::uint64_t(splatCount), shDegreeInUse))
        return false;
    // This float count is recomputed from the in-use degree; writeSpzPayload checks it and refuses
    // the block if it does not match.
    const std::uint64_t floatCount = splatPayloadFloatCount(std::uint64_t(splatCount), shDegreeInUse);
    if (makePayload(std::uint64_t(splatCount), shDegreeInUse, payload, [&](float* out) {
            return writeSpzPayload(bytes, size, shDegreeInUse, out, floatCount, bounds, pool, releaseInput);
        }))
        return true;
    payload = LodVoxelPayload{};
    return false;
}

} // namespace radiance
