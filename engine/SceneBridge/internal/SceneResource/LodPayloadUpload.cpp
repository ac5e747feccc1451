// Uploading voxel payloads: the buffer views of attributes, indices and textures checked against their
// bytes (overflow-safe), then sent to the engine voxel by reference (shared blocks) or converted to
// float32 (local bytes). A payload that cannot be sent whole is refused before anything is sent.
#include "SceneResource/LodMeshImpl.h"
#include "SceneResource/LodSharedGeometryBufferImpl.h"

#include "LoggerState.h"
#include "SceneResource/LodPayloadViews.h"

#include <SceneBridge/LodSharedGeometryBuffer.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace mervik::SceneBridge {

namespace {

// Offsets, lengths and counts sent to the engine are narrowed to 32 bits, so each candidate is
// checked against this bound first.
constexpr std::uint64_t kFourGiB = std::uint64_t(1) << 32;

using SamplerWriter = hxrcommon::UniqueHandle<Hxr3dTextureSamplerWriterHandle, &hxr3dTextureSamplerWriterHandleDestroy>;

// A span of local bytes; an empty range has null data and size 0.
struct ByteRange
{
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// The local bytes a view selects: the whole vector when a shared buffer is set (the fallback copy),
// else offset and length clipped to the vector.
ByteRange localRange(const LodBufferView& view)
{
    // A view with no local bytes selects nothing; callers then rely on its shared buffer.
    if (!view.bytes)
        return {};
    const std::vector<std::uint8_t>& bytes = *view.bytes;
    // With a shared buffer set, offset and length describe the shared block, so the local copy is
    // taken whole.
    if (view.sharedBuffer)
        return {bytes.data(), bytes.size()};
    if (view.offset >= bytes.size())
        return {};
    const std::uint64_t left = bytes.size() - view.offset;
    // A length of 0 means "to the end". Example: 100 bytes at offset 40 give 60 with length 0 or
    // 80, and 20 with length 20.
    return {bytes.data() + view.offset, view.length == 0 ? left : std::min(view.length, left)};
}

bool hasValidShared(const LodBufferView& view)
{
    return view.sharedBuffer && view.sharedBuffer->isValid();
}

// The byte length a view addresses in its shared buffer (offset clipped like local ranges).
std::uint64_t sharedLength(const LodBufferView& view)
{
    // Callers check the shared buffer through hasValidShared or usesBlock first, because it is
    // dereferenced here unchecked.
    const std::uint64_t total = view.sharedBuffer->getByteLength();
    if (view.offset >= total)
        return 0;
    const std::uint64_t left = total - view.offset;
    return view.length == 0 ? left : std::min(view.length, left);
}

// Floats per element the engine reads for a semantic kind.
std::uint32_t engineFloatsPerElement(const Hxr3dVoxelSemantic& semantic)
{
    // Position, colour, SH and scale-rotation have a fixed width in the engine; any other kind
    // reads as many floats as its layout declares.
    switch (semantic.kind) {
    case HXR3D_SEMANTIC_POSITION: return 3;
    case HXR3D_SEMANTIC_COLOR: return 4;
    case HXR3D_SEMANTIC_SH: return 16;
    case HXR3D_SEMANTIC_SCALE_ROTATION: return 7;
    default: return semantic.componentCount;
    }
}

// The engine semantic of a layout; false for layouts that are not uploaded.
bool engineSemantic(const AttributeLayout& layout, Hxr3dVoxelSemantic& out)
{
    // Starts from a zeroed semantic so fields a kind does not set carry nothing over from a
    // previous call.
    out = Hxr3dVoxelSemantic{};
    // A component count of 0 is taken as 1.
    const std::int32_t count = layout.componentCount == 0 ? 1 : layout.componentCount;
    out.componentCount = std::uint8_t(std::clamp(count, 0, 255));
    switch (layout.semantic) {
    case 1: out.kind = HXR3D_SEMANTIC_POSITION; return true;
    // Only colour and scale-rotation carry the layout's set index.
    case 2: out.kind = HXR3D_SEMANTIC_COLOR; out.setIndex = std::uint8_t(layout.setIndex); return true;
    case 3: out.kind = HXR3D_SEMANTIC_SH; return true;
    case 4: out.kind = HXR3D_SEMANTIC_SCALE_ROTATION; out.setIndex = std::uint8_t(layout.setIndex); return true;
    case 5:
        // A custom semantic needs a nonzero id and at most 255 components. Only the low byte of
        // semanticParam is kept.
        if (layout.customSemanticId == 0 || count > 255)
            return false;
        out.kind = HXR3D_SEMANTIC_CUSTOM;
        out.customParam = std::uint8_t(layout.semanticParam & 0xFF);
        out.customSemanticId = layout.customSemanticId;
        return true;
    default: return false;
    }
}

// memcpy reads the value even when p is not aligned for T, which strided buffer bytes need not be.
template <class T>
T loadAs(const std::uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T>
float componentAt(const std::uint8_t* p)
{
    return static_cast<float>(loadAs<T>(p));
}

// Converts count elements of compCount components (type 1 to 5) at stride into out (float32).
void convertToFloats(const std::uint8_t* data, std::int32_t type, std::uint32_t compCount, std::uint32_t stride,
                     std::uint32_t count, float* out)
{
    // Float components are copied as they are. When the stride equals the packed element size, one
    // memcpy covers all elements. Example: 3 floats at stride 12 give one copy of count×12 bytes,
    // while stride 16 copies 12 bytes per element.
    const std::uint32_t size = componentTypeSize(type);
    if (type == 4) {
        const std::size_t elementBytes = std::size_t(size) * compCount;
        if (stride == elementBytes) {
            std::memcpy(out, data, std::size_t(count) * stride);
            return;
        }
        for (std::uint32_t e = 0; e < count; ++e, out += compCount)
            std::memcpy(out, data + std::size_t(e) * stride, elementBytes);
        return;
    }
    // The other types are widened component by component. Any type other than 1 to 4 is read as
    // double.
    for (std::uint32_t e = 0; e < count; ++e) {
        const std::uint8_t* element = data + std::size_t(e) * stride;
        for (std::uint32_t c = 0; c < compCount; ++c) {
            const std::uint8_t* p = element + std::size_t(c) * size;
            switch (type) {
            case 1: *out++ = componentAt<std::uint8_t>(p); break;
            case 2: *out++ = componentAt<std::uint16_t>(p); break;
            case 3: *out++ = componentAt<std::uint32_t>(p); break;
            case 4: *out++ = componentAt<float>(p); break;
            default: *out++ = componentAt<double>(p); break;
            }
        }
    }
}

// The sending plan of one attribute. A shared plan is sent as an offset and length into the
// payload's block. A local plan keeps a pointer to its bytes and the layout needed to convert
// them.
struct AttributePlan
{
    Hxr3dVoxelSemantic semantic{};
    bool shared = false;
    std::uint32_t offset = 0; // shared
    std::uint32_t length = 0; // shared
    const std::uint8_t* data = nullptr; // local
    std::int32_t componentType = 0;
    std::uint32_t componentCount = 0;
    std::uint32_t stride = 0;
    std::uint32_t elementCount = 0;
};

} // namespace

// Used to size a payload. Local views add their clipped range. Example: two views of one block at
// 0+100 and 50+100 count 150, not 200.
std::uint64_t LodMeshImpl::payloadByteSize(const LodVoxelPayload& payload)
{
    // A shared block counts once: the span its views address, from the lowest offset to the highest end.
    struct Block
    {
        const LodSharedGeometryBuffer* buffer;
        std::uint64_t blockId, begin, end;
    };
    std::vector<Block> blocks;
    std::uint64_t total = 0;
    const auto add = [&](const LodBufferView& view) {
        if (!hasValidShared(view)) {
            total += localRange(view).size;
            return;
        }
        const std::uint64_t length = sharedLength(view);
        // A view that addresses nothing is recorded as the empty span 0..0.
        const std::uint64_t begin = length ? view.offset : 0;
        const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) {
            return b.buffer == view.sharedBuffer.get() && b.blockId == view.blockId;
        });
        // The first view of a block opens its span, which may be empty.
        if (it == blocks.end())
            blocks.push_back({view.sharedBuffer.get(), view.blockId, begin, begin + length});
        else if (length) {
            // An empty span is replaced by the view's range rather than merged, so its 0 does not
            // pull the begin down. Example: an empty first view followed by 40+10 gives 40..50,
            // not 0..50.
            it->begin = it->end == it->begin ? begin : std::min(it->begin, begin);
            it->end = std::max(it->end, begin + length);
        }
    };
    forEachBufferView(payload, add);
    for (const Block& b : blocks)
        total += b.end - b.begin;
    return total;
}

bool LodMeshImpl::uploadPayload(std::int32_t slot, const LodVoxelPayload& payload, hxr3d::HxrMeshWriteContext& writer)
{
    // An invalid slot returns before refuse, so nothing the voxel holds is cleared.
    if (slot < 0 || std::size_t(slot) >= m_runtimeVoxels.size() || !m_runtimeVoxels[std::size_t(slot)].voxel) {
        SCENEBRIDGE_LOG_WARN("LodMesh upload payload skipped: runtime voxel invalid meshId={} slot={}", m_id, slot);
        return false;
    }
    RuntimeEntry& entry = m_runtimeVoxels[std::size_t(slot)];
    const Hxr3dMeshWriterHandle w = writer.writer();
    const Hxr3dVoxelHandle voxel = entry.voxel.get();
    // Nothing of a refused payload is sent; what the voxel held before goes too.
    const auto refuse = [&] {
        hxr3dVoxelClearAttributes(w, voxel);
        dropTexture(slot);
        return false;
    };

    // The payload's shared block: the first attribute's valid shared buffer, else the index buffer's.
    const LodBufferView* block = nullptr;
    // Only one shared block can be referenced per payload. Views in another buffer or block id
    // must go through their local bytes or be refused.
    for (const LodVoxelAttribute& attribute : payload.attributes)
        if (hasValidShared(attribute)) {
            block = &attribute;
            break;
        }
    if (!block && payload.indices && hasValidShared(*payload.indices))
        block = &*payload.indices;
    const auto usesBlock = [&](const LodBufferView& view) {
        return block && view.sharedBuffer == block->sharedBuffer && view.blockId == block->blockId;
    };
    // One native handle serves every shared index and attribute send below.
    const Hxr3dSharedBytesHandle blockHandle = block ? block->sharedBuffer->impl()->nativeHandle() : nullptr;

    // Indices: decoded local bytes, or a 32-bit range of the shared block.
    enum class IndexSource { None, Local, Shared } indexSource = IndexSource::None;
    std::uint32_t indexCount = 0, indexOffset = 0, indexLength = 0;
    if (payload.indices) {
        const LodVoxelIndexBuffer& indices = *payload.indices;
        // Only component types 1 to 3 are index types; any other gives size 0, which makes the
        // local path fail.
        const std::uint32_t size = indices.componentType >= 1 && indices.componentType <= 3
                                       ? componentTypeSize(std::int32_t(indices.componentType))
                                       : 0;
        if (indices.bytes) {
            const ByteRange range = localRange(indices);
            const std::uint64_t available = size ? range.size / size : 0;
            // A count of 0 means every whole index in the range. Example: 12 bytes of 2-byte
            // indices make 6 available, so a count of 8 fails.
            const std::uint64_t count = indices.count ? indices.count : available;
            if (size && range.size % size == 0 && count <= available && count < kFourGiB) {
                indexSource = IndexSource::Local;
                indexCount = std::uint32_t(count);
                m_indexScratch.resize(indexCount);
                for (std::uint32_t i = 0; i < indexCount; ++i) {
                    const std::uint8_t* p = range.data + std::size_t(i) * size;
                    // Indices are widened into the reused 32-bit scratch. It is resized to the
                    // count, so values from an earlier payload do not remain within the range read
                    // below.
                    m_indexScratch[i] = size == 1   ? p[0]
                                        : size == 2 ? loadAs<std::uint16_t>(p)
                                                    : loadAs<std::uint32_t>(p);
                }
            }
        } else if (usesBlock(indices) && indices.offset < kFourGiB && indices.componentType == 3) {
            const std::uint64_t length = sharedLength(indices);
            // Example: a count of 100 uses 400 bytes, which must fit in what the view addresses.
            // Without a count, the whole addressed length is used and must be a multiple of 4.
            const std::uint64_t used = indices.count ? std::uint64_t(indices.count) * 4 : length;
            if (used <= length && used % 4 == 0 && used < kFourGiB) {
                indexSource = IndexSource::Shared;
                indexOffset = std::uint32_t(indices.offset);
                indexLength = std::uint32_t(used);
            }
        }
        // Indices that are present but cannot be sent refuse the whole payload.
        if (indexSource == IndexSource::None) {
            SCENEBRIDGE_LOG_ERROR("LodMesh upload payload failed: index upload failed meshId={} slot={}", m_id, slot);
            return refuse();
        }
    }

    // Attributes: each mapped to an engine semantic and sent by reference or converted.
    std::vector<AttributePlan> plans;
    plans.reserve(payload.attributes.size());
    for (const LodVoxelAttribute& attribute : payload.attributes) {
        const AttributeLayout* source = nullptr;
        // The layout the mesh declared for this attribute is found by name first, then by matching
        // semantic fields. It decides only the engine semantic; type, count and stride still come
        // from the attribute.
        if (const auto it = m_attributeIndex.find(attribute.name); !attribute.name.empty() && it != m_attributeIndex.end())
            source = &m_sourceAttributes[it->second];
        else if (attribute.semantic != 0)
            for (const AttributeLayout& s : m_sourceAttributes)
                if (s.semantic == attribute.semantic && s.setIndex == attribute.setIndex
                    && s.semanticParam == attribute.semanticParam && s.customSemanticId == attribute.customSemanticId) {
                    source = &s;
                    break;
                }
        AttributePlan plan;
        // Attributes with no engine semantic are skipped, not refused.
        if (!engineSemantic(source ? *source : static_cast<const AttributeLayout&>(attribute), plan.semantic))
            continue;
        const std::uint32_t componentSize = componentTypeSize(attribute.componentType);
        const std::uint64_t componentCount = attribute.componentCount <= 0 ? 1 : std::uint64_t(attribute.componentCount);
        const std::uint64_t packed = componentSize * componentCount;
        const std::uint64_t stride = attribute.stride ? attribute.stride : packed;
        // The engine reads a fixed number of floats per element: a different count cannot be sent.
        const bool countFits = componentCount == engineFloatsPerElement(plan.semantic);
        plan.componentType = attribute.componentType;
        plan.componentCount = std::uint32_t(componentCount);
        plan.stride = std::uint32_t(stride);

        bool ready = false;
        // By reference only when the attribute has no local bytes and is tightly packed float32 in
        // the payload's block. Example: positions with packed 12 and 120 addressed bytes give 10
        // elements and a length of 120.
        if (usesBlock(attribute) && !attribute.bytes && attribute.componentType == 4 && stride == packed && countFits
            && attribute.offset < kFourGiB) {
            const std::uint64_t length = sharedLength(attribute);
            const std::uint64_t count = attribute.elementCount ? attribute.elementCount
                                        : length % packed == 0 ? length / packed
                                                               : 0;
            // A given element count must fit in the addressed length, and the bytes sent must stay
            // below 4 GiB.
            if (count > 0 && count <= length / packed && count * packed < kFourGiB) {
                plan.shared = true;
                plan.offset = std::uint32_t(attribute.offset);
                plan.length = std::uint32_t(count * packed);
                plan.elementCount = std::uint32_t(count);
                ready = true;
            }
        }
        // Local bytes, including the fallback copy of a shared view, are converted. A stride may
        // leave gaps but not overlap components.
        if (!ready && attribute.bytes && componentSize && countFits && stride >= packed && stride < kFourGiB) {
            const ByteRange range = localRange(attribute);
            const std::uint64_t count = attribute.elementCount ? attribute.elementCount
                                        : range.size % stride == 0 ? range.size / stride
                                                                   : 0;
            // A given element count must fit in the range, or the conversion would read past it.
            if (count > 0 && count <= range.size / stride && count < kFourGiB) {
                plan.data = range.data;
                plan.elementCount = std::uint32_t(count);
                ready = true;
            }
        }
        if (!ready) {
            // A shared-only attribute that cannot be sent refuses the payload, while one with
            // local bytes is dropped on its own.
            if (attribute.sharedBuffer && !attribute.bytes) {
                SCENEBRIDGE_LOG_ERROR("LodMesh upload payload failed: shared attribute cannot be uploaded meshId={} "
                                      "slot={} blockId={} offset={} length={}",
                                      m_id, slot, attribute.blockId, attribute.offset, attribute.length);
                return refuse();
            }
            continue; // not sendable: skipped
        }
        plans.push_back(plan);
    }
    // Attributes were given but none could be sent, so the payload is refused rather than sent
    // empty.
    if (!payload.attributes.empty() && plans.empty()) {
        SCENEBRIDGE_LOG_ERROR("LodMesh upload payload failed: no semantic uploaded meshId={} slot={} attributeCount={}",
                              m_id, slot, payload.attributes.size());
        return refuse();
    }
    // Every plan must give the same element count as the first, which becomes the vertex count the
    // indices are checked against.
    const std::uint32_t vertexCount = plans.empty() ? 0 : plans.front().elementCount;
    for (const AttributePlan& plan : plans)
        if (plan.elementCount != vertexCount) {
            SCENEBRIDGE_LOG_ERROR("LodMesh upload payload refused: attribute element counts differ meshId={} slot={} "
                                  "first={} other={}",
                                  m_id, slot, vertexCount, plan.elementCount);
            return refuse();
        }
    // Shared indices are not checked here; only decoded local ones are.
    if (indexSource == IndexSource::Local && !plans.empty()) {
        const auto largest = std::max_element(m_indexScratch.begin(), m_indexScratch.begin() + indexCount);
        // Example: with 4 vertices, an index of 4 refuses the payload. An empty index list has no
        // largest value and passes.
        if (largest != m_indexScratch.begin() + indexCount && *largest >= vertexCount) {
            SCENEBRIDGE_LOG_ERROR("LodMesh upload payload refused: index out of range meshId={} slot={} index={} "
                                  "vertexCount={}",
                                  m_id, slot, *largest, vertexCount);
            return refuse();
        }
    }

    // Base colour: the first texture of kind 0, else the first texture.
    const LodVoxelTexture* texture = nullptr;
    for (const LodVoxelTexture& t : payload.textures)
        if (t.kind == 0) {
            texture = &t;
            break;
        }
    if (!texture && !payload.textures.empty())
        texture = &payload.textures.front();
    const ByteRange pixels = texture ? localRange(*texture) : ByteRange{};
    const bool uploadable = texture && pixels.size && texture->width && texture->height && texture->pixelFormat == 1;
    // Pixels are 4 bytes each. Example: a 2×3 texture needs 24 bytes, and 20 gives 20/4/2 = 2 < 3,
    // so the payload is refused.
    if (uploadable && pixels.size / 4 / texture->width < texture->height) {
        SCENEBRIDGE_LOG_ERROR("LodMesh upload payload refused: texture bytes short meshId={} slot={} bytes={} width={} "
                              "height={}",
                              m_id, slot, pixels.size, texture->width, texture->height);
        return refuse();
    }

    // Everything checked: send.
    if (indexSource == IndexSource::Local)
        hxr3dVoxelSetIndexBuffer(w, voxel, m_indexScratch.data(), indexCount);
    else if (indexSource == IndexSource::Shared)
        hxr3dVoxelSetIndexSharedBuffer(w, voxel, blockHandle, indexOffset, indexLength);

    // The key is the pixel source's identity: bytes pointer, offset, size, size in pixels and
    // option flag. The offset is 0 for a shared view because localRange then spans the whole
    // vector.
    if (texture && pixels.size) {
        const TextureKey key{texture->bytes.get(), texture->sharedBuffer ? 0 : texture->offset, pixels.size,
                             texture->width, texture->height, texture->optionFlag};
        const auto held = m_textures.find(slot);
        // The same key as the texture held for the slot reuses its sampler without creating a new
        // one.
        if (held != m_textures.end() && held->second.texture && held->second.key == key) {
            hxr3dVoxelSetBaseColorTexture(w, voxel, held->second.texture->handle());
        } else {
            std::shared_ptr<hxr3d::HxrTextureSampler> sampler;
            if (uploadable) {
                SamplerWriter samplerWriter(hxr3dCreateTextureSamplerWriter());
                // The option flag goes in the high byte of the 16-bit options.
                const auto options = static_cast<std::uint16_t>(std::uint16_t(texture->optionFlag) << 8);
                sampler = std::make_shared<hxr3d::HxrTextureSampler>(hxr3dCreateTextureFromRawPixels(
                    samplerWriter.get(), pixels.data, pixels.size, texture->width, texture->height, options, nullptr));
                if (!sampler->isNull())
                    hxr3dMarkTextureNotAlwaysResident(sampler->handle());
            }
            // A texture that is not uploadable, or whose creation failed, only logs. The payload
            // is still accepted, and the slot loses its held texture.
            if (sampler && !sampler->isNull()) {
                hxr3dVoxelSetBaseColorTexture(w, voxel, sampler->handle());
                m_textures[slot] = TextureState{std::move(sampler), key};
            } else {
                SCENEBRIDGE_LOG_WARN("LodMesh upload payload: texture upload failed meshId={} slot={}", m_id, slot);
                dropTexture(slot);
            }
        }
    } else {
        // A payload without texture bytes also drops the slot's held texture.
        dropTexture(slot);
    }

    for (const AttributePlan& plan : plans) {
        if (plan.shared) {
            hxr3dVoxelSetSemanticSharedBuffer(w, voxel, plan.semantic, blockHandle, plan.offset, plan.length);
            continue;
        }
        // The float scratch is reused across plans and payloads, and is resized to exactly this
        // plan's element and component counts.
        m_floatScratch.resize(std::size_t(plan.elementCount) * plan.componentCount);
        convertToFloats(plan.data, plan.componentType, plan.componentCount, plan.stride, plan.elementCount,
                        m_floatScratch.data());
        hxr3dVoxelSetSemanticBuffer(w, voxel, plan.semantic, m_floatScratch.data(), plan.elementCount);
    }
    // Content is marked only after indices, texture and attributes are sent.
    hxr3dVoxelSetHasContent(w, voxel, true);
    return true;
}

} // namespace mervik::SceneBridge
