// Streaming commands: a producer outside the render loop describes LOD objects for a registered 3D
// scene (create, update, destroy, re-material, point settings) and hands them over in batches from any
// thread. The render step executes them once per frame within a payload byte budget; nothing is checked
// on the way in, every check happens at execution and a refused command is logged, never retried.
#pragma once

#include <SceneBridge/LodTypes.h>
#include <SceneBridge/Object.h>
#include <SceneBridge/Plugin.h>
#include <SceneBridge/SceneModelData.h>
#include <ShapeKernel/Vector3d.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

// Any other value is queued with the object commands and skipped by the pump.
enum class StreamingCommandType : std::uint8_t {
    CreateObject = 0,
    DestroyObject = 1,
    UpdateObject = 2,
    SetMaterial = 3,         // runs before every object command of the same pump
    SetPointCloudConfig = 4, // likewise
};

// One command; which fields a type reads is noted on each. Fields stay in this order.
struct StreamingCommand
{
    StreamingCommandType type = StreamingCommandType::CreateObject;
    std::uint64_t sceneId = 0;           // Create (the scene registered by a 3D stage)
    std::uint64_t parentSceneNodeId = 0; // Create; group key of SetMaterial and SetPointCloudConfig
    std::uint64_t lodMeshId = 0;         // Create, Destroy, Update: the object and its LodMesh
    std::uint64_t sourceId = 0;          // Create; 0 = unspecified
    double spatialDensity = 0;           // Create, Update
    bool hasClampRange = false;          // Create, Destroy, Update: clampMin/Max are meaningful
    double clampMin = 0;
    double clampMax = 0;
    LodExecutorPtr executor;                 // Create
    std::shared_ptr<SceneResource> material; // Create, SetMaterial: a LOD material
    LodPointShape pointShape = LodPointShape::Square; // Create, SetPointCloudConfig
    std::uint32_t pointViewSpaceFixedSize = 0;        // likewise; SetPointCloudConfig refuses 0
    bool hasPointConfig = false;                      // likewise: the two above are meaningful
    geometry::Vector3d translation;                   // Create: the object's node
    std::vector<std::uint64_t> loadKeys; // Update: stream keys requested as loads when voxels is empty
    std::vector<LodVoxel> voxels;        // Create, Update: voxel records, optionally with payload
};

struct StreamingCommandBatch
{
    std::uint64_t sequence = 0; // the producer's own number; only reported in log lines
    std::vector<StreamingCommand> commands;
};

// Queues the batch for the render step (an empty batch is dropped). Any thread; never blocks on the
// render step longer than one queue append.
void pushStreamingCommands(StreamingCommandBatch batch);

} // namespace mervik::SceneBridge
