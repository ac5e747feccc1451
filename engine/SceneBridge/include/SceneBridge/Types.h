// Result code and the enumerations that several parts of the scene bridge share.
#pragma once

#include <cstdint>

namespace mervik::SceneBridge {

// Answer of fallible operations.
enum class ResultCode : std::int32_t {
    Success = 0,         // carried out
    Failed = 1,          // a needed object, implementation or engine counterpart is missing, or the engine refused
    InvalidArgument = 2, // an argument or the current state rules the operation out
    NotSupported = 3,    // the operation does not apply to this kind of object
};

// What SceneResource::getType answers.
enum class SceneResourceType : std::int32_t {
    Texture = 0,
    Material = 1,
    Mesh = 2,
    ShapePath = 3,
    TextPath = 4,
    PointPath = 5,
    LineType = 6,
    Hatch = 7,
    Texture2d = 8,
    Clip = 9, // answered by no resource; the only type clip data accepts
    Light = 10,
    LodMesh = 11,
    LodMaterial = 12,
    ShapePath3d = 13,
    LineType3d = 14,
    Hatch3d = 15,
    FatlineMesh = 16,
    FatlineMaterial = 17,
};

// What SceneData::getType answers.
enum class SceneDataType : std::int32_t { Graphic = 0, Model = 1, Clip = 2 };

// Kind of a scene, recorded per scene id in its render context.
enum class SceneType : std::int32_t { Scene2d = 0, Scene3d = 1 };

// Preferred engine render mode of 3D viewers: only Preferred (1) turns the engine's flag on; any other
// value behaves like Default.
enum class RenderingMode : std::uint8_t { Default = 0, Preferred = 1 };

// Input that may cut short a camera flight started by a stage's orientation cube; values of 4 and above
// are ignored where it is taken.
enum class StageCubeHelperInterruptSource : std::uint8_t { MousePress = 0, MouseWheel = 1, Touch = 2, KeyPress = 3 };

// How a mesh's indices are read.
enum class PrimitiveTopology : std::uint32_t { TriangleList = 1, LineList = 2 };

enum class MaterialAlphaMode : std::uint8_t { Opaque = 0, Mask = 1, Blend = 2 };

enum class MaterialFrontFace : std::int32_t { CounterClockwise = 0, Clockwise = 1 };

// Faces a material culls; materials take it through a pointer, null meaning no culling.
enum class MaterialCullFace : std::int32_t { Front = 0, Back = 1 };

} // namespace mervik::SceneBridge
