// Records of the data-plug-in contract: what crosses between SceneBridge and a data plug-in's LOD
// executor (tickets, requests, voxels with their payloads, mesh information, profiles, progress) and
// the streaming configuration. Plain values; fields stay in this order, since plug-ins are separate
// binaries built against this header.
#pragma once

#include <SceneBridge/Types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

class LodSharedGeometryBuffer;

// AttributeLayout::semantic.
enum class AttributeSemantic : std::int32_t {
    Position = 1,
    ColorSet = 2,
    SphericalHarmonics = 3, // semanticParam = degree
    ScaleRotationSet = 4,
    Custom = 5, // needs a non-zero customSemanticId; the low byte of semanticParam goes to the engine
};

// Component types of attributes (all five) and index buffers (1 to 3 only).
enum class ComponentType : std::int32_t { UInt8 = 1, UInt16 = 2, UInt32 = 3, Float32 = 4, Float64 = 5 };

// Byte size of a component type, 0 for a value outside 1 to 5.
constexpr std::uint32_t componentTypeSize(std::int32_t type)
{
    switch (type) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 4;
    case 5: return 8;
    default: return 0;
    }
}

// The description of one vertex attribute.
struct AttributeLayout
{
    std::string name;
    std::int32_t semantic = 0;      // AttributeSemantic; other values are not uploaded
    std::int32_t setIndex = 0;      // semantics 2 and 4
    std::int32_t componentType = 0; // ComponentType
    std::int32_t componentCount = 0; // 0 counts as 1
    std::int32_t semanticParam = 0;
    std::uint32_t customSemanticId = 0;

    bool operator==(const AttributeLayout& o) const
    {
        return name == o.name && semantic == o.semantic && setIndex == o.setIndex
               && componentType == o.componentType && componentCount == o.componentCount
               && semanticParam == o.semanticParam && customSemanticId == o.customSemanticId;
    }
    bool operator!=(const AttributeLayout& o) const { return !(*this == o); }
};

// Where an attribute, an index buffer or a texture finds its bytes. With sharedBuffer set, offset and
// length address the shared buffer and bytes (when present) is the whole fallback copy; otherwise they
// select a range of bytes: an offset at or past the end selects nothing, the length is clipped to what
// is left, and 0 means "to the end".
struct LodBufferView
{
    std::uint64_t blockId = 0;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    std::shared_ptr<LodSharedGeometryBuffer> sharedBuffer;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct LodVoxelAttribute : AttributeLayout, LodBufferView
{
    std::uint32_t elementCount = 0; // 0: derived from the byte range
    std::uint32_t stride = 0;       // bytes; 0: tightly packed
};

struct LodVoxelIndexBuffer : LodBufferView
{
    std::uint32_t componentType = 0; // ComponentType 1, 2 or 3
    std::uint32_t count = 0;         // 0: derived from the byte range
};

// The view fields come first here (they are a base), then the texture's own.
struct LodVoxelTexture : LodBufferView
{
    std::int32_t kind = 0; // 0 base colour
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t pixelFormat = 0; // only 1 (RGBA8) is uploaded
    std::uint8_t optionFlag = 0;  // second byte of the engine texture options
};

struct LodVoxelPayload
{
    std::vector<LodVoxelAttribute> attributes;
    std::optional<LodVoxelIndexBuffer> indices;
    std::vector<LodVoxelTexture> textures;
};

// One voxel of the tree an executor describes.
struct LodVoxel
{
    std::uint64_t id = 0; // unique within the LodMesh; 0 is not a valid id
    std::string key;      // the executor's own node key, not interpreted
    std::uint64_t parentId = 0;
    bool hasParent = false;
    double bounds[6] = {0, 0, 0, 0, 0, 0}; // min x, y, z, max x, y, z
    double geometricError = 0;             // not read by SceneBridge
    std::optional<float> voxelGeometricError;
    std::uint8_t contentState = 0; // 0 unknown, 1 empty, 2 has content
    std::uint8_t materialize = 0;  // in an expand result: create the engine voxel (and ancestors) at once
    std::uint8_t proxy = 0;
    std::optional<LodVoxelPayload> payload;
};

// Identifies one submitted task.
struct LodTaskTicket
{
    std::uint64_t job = 0;
    std::uint64_t lodMeshId = 0;

    bool operator==(const LodTaskTicket& o) const { return job == o.job && lodMeshId == o.lodMeshId; }
    bool operator!=(const LodTaskTicket& o) const { return !(*this == o); }
};

// One voxel asked for.
struct LodNodeRequest
{
    std::uint64_t lodMeshId = 0;
    std::uint64_t nodeId = 0;

    bool operator==(const LodNodeRequest& o) const { return lodMeshId == o.lodMeshId && nodeId == o.nodeId; }
    bool operator!=(const LodNodeRequest& o) const { return !(*this == o); }
};

// What an executor pushes; delivered also when success is false.
struct LodTaskResult
{
    LodTaskTicket ticket;
    std::vector<LodVoxel> voxels;
    bool success = false;
};

// Carried with the mesh information, not read by SceneBridge.
struct LodAuxiliaryRecord
{
    std::uint64_t id = 0;
    std::vector<double> values0;
    std::vector<double> values1;
    std::vector<double> values2;
    std::vector<double> values3;
};

// Filled by LodExecutor::buildMeshInfo; SceneBridge resets it to these defaults first.
struct LodMeshInfo
{
    std::uint64_t rootId = 0;
    std::int32_t topology = 0;     // carried
    std::int32_t refineMode = 0;   // 1: engine refine mode on
    std::int32_t reservedMode = 0; // carried
    double rootSpacing = 0.0;
    double visibleThreshold = 100.0; // used when the LodMesh has no threshold of its own
    std::uint8_t lodLayout = 0;
    std::uint8_t layoutFlag = 0;
    bool parentTileOverlayDiscard = true;
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    std::vector<AttributeLayout> attributes;
    std::vector<LodAuxiliaryRecord> auxiliaryRecords;
    double spatialDensity = 0.0;
    bool spatialDensityEnabled = true;
};

class LodExecutor;
using LodExecutorPtr = std::shared_ptr<LodExecutor>;

// The argument of LodMesh::Create.
struct LodMeshCreateInfo
{
    std::uint64_t id = 0;
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    std::string source;
    LodExecutorPtr executor; // may be null
    std::uint32_t maxDrawingVertexCount = 0;
};

// Filled by LodPlugin::queryModelProfile; all zero by default.
struct LodModelProfile
{
    bool withinPointBudget = false;
    std::uint64_t pointCount = 0;
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    std::int32_t topology = 0;
    bool profileFlagA = false;
    bool profileFlagB = false;
    bool profileFlagC = false;
    bool hasShDegree = false;
    std::int32_t shDegree = 0;
    std::int32_t shDegreeLimit = 0;
};

struct LodProcessProgress
{
    std::int32_t state = 0; // 1 running, 2 failed, 3 finished
    float progress = 0.0f;  // 0 to 1 while running, 1 finished, -1 failed
};

// The streaming scheduler's configuration, handed to the engine when the first 3D viewer attaches; the
// meaning of each field is the engine's.
struct StreamConfig
{
    std::uint64_t param1 = 5;
    std::uint64_t param2 = 1;
    std::uint64_t param3 = 1048576;
    std::uint64_t param4 = 10;
    std::uint64_t param5 = 2147483648ull;
    bool flag1 = true;
    bool flag2 = false;

    bool operator==(const StreamConfig& o) const
    {
        return param1 == o.param1 && param2 == o.param2 && param3 == o.param3 && param4 == o.param4
               && param5 == o.param5 && flag1 == o.flag1 && flag2 == o.flag2;
    }
    bool operator!=(const StreamConfig& o) const { return !(*this == o); }
};

struct LodLruCacheUsage
{
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
};

} // namespace mervik::SceneBridge
