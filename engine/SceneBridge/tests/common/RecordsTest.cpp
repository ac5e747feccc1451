// The defaults and enumeration values of the shared records that callers rely on.
#include <SceneBridge/Object.h>
#include <SceneBridge/Records.h>

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

namespace mervik::SceneBridge {
namespace {

// value turns an enumerator into its underlying integer, so enum values can be compared with plain
// numbers whatever the underlying type.
template <class T>
constexpr auto value(T e)
{
    return static_cast<std::underlying_type_t<T>>(e);
}

TEST(SceneBridgeRecords, DefaultsAndEnumerationValues)
{
    // Each case is a label and a predicate; the loop below reports a false predicate under its
    // label.
    const struct {
        const char* label;
        std::function<bool()> holds;
    } cases[] = {
        {"Rectd is (-1, 1, 2, 2)", [] { const Rectd r; return r.x == -1 && r.y == 1 && r.width == 2 && r.height == 2; }},
        {"Rectd == by value", [] { return Rectd() == Rectd{-1, 1, 2, 2} && Rectd() != Rectd{0, 1, 2, 2}; }},
        {"PickConfig2d mask 0xFFFF, tolerance 0", [] { const PickConfig2d c; return c.layerMask == 0xFFFF && c.tolerance == 0; }},
        {"PickArea2d mask 0xFFFF, option 0", [] { const PickArea2d c; return c.layerMask == 0xFFFF && c.areaOption == 0; }},
        {"PickConfig3d mask 0xFFFF, tolerances 0",
         [] { const PickConfig3d c; return c.layerMask == 0xFFFF && c.tolerance == 0 && c.secondaryTolerance == 0; }},
        {"PickResult2d empty", [] { const PickResult2d r; return r.nodeId == 0 && r.position.x == 0 && r.position.y == 0; }},
        {"PickResult3d no hit",
         [] {
             // A default PickResult3d reports no hit, and its ids, engine key and value, and
             // position are all zero.
             const PickResult3d r;
             return !r.hit && r.nodeId == 0 && r.engineKey == 0 && r.engineValue == 0 && r.position.x == 0
                    && r.position.y == 0 && r.position.z == 0;
         }},
        {"WorldRay3d invalid along +x",
         [] {
             // A default ray is marked invalid yet still carries a unit direction along +x.
             const WorldRay3d r;
             return !r.valid && r.origin.x == 0 && r.origin.y == 0 && r.origin.z == 0 && r.direction.x == 1
                    && r.direction.y == 0 && r.direction.z == 0;
         }},
        {"RenderViewerConfig no window, size 0, Default",
         [] {
             const RenderViewerConfig c;
             // RenderingMode::Default is the expected default mode alongside the zero window
             // handle and size.
             return c.nativeWindow == 0 && c.width == 0 && c.height == 0 && c.renderingMode == RenderingMode::Default;
         }},
        {"RenderFrameContext zero", [] { return RenderFrameContext() == RenderFrameContext{0, 0.0, false}; }},
        {"BoundingBox3D all zero", [] { return BoundingBox3D() == BoundingBox3D{0, 0, 0, 0, 0, 0}; }},
        {"BoundingBox2D all zero", [] { return BoundingBox2D() == BoundingBox2D{0, 0, 0, 0}; }},
        {"ExternalCameraDriveFinishDesc identity, no target",
         [] {
             const ExternalCameraDriveFinishDesc d;
             // The view matrix is compared with isEqualTo against the identity.
             return !d.hasTarget && d.viewMatrix.isEqualTo(geometry::Matrix3d::kIdentity);
         }},
        {"ResultCode 0..3",
         [] {
             // The numeric values are pinned, so a reorder of ResultCode fails here.
             return value(ResultCode::Success) == 0 && value(ResultCode::Failed) == 1
                    && value(ResultCode::InvalidArgument) == 2 && value(ResultCode::NotSupported) == 3;
         }},
        {"SceneResourceType values",
         [] {
             // SceneResourceType is not numbered contiguously; only the listed values are pinned,
             // and the numbers between them are not checked.
             return value(SceneResourceType::Texture) == 0 && value(SceneResourceType::Material) == 1
                    && value(SceneResourceType::Mesh) == 2 && value(SceneResourceType::Texture2d) == 8
                    && value(SceneResourceType::Clip) == 9 && value(SceneResourceType::Light) == 10
                    && value(SceneResourceType::LodMesh) == 11 && value(SceneResourceType::LodMaterial) == 12
                    && value(SceneResourceType::FatlineMesh) == 16 && value(SceneResourceType::FatlineMaterial) == 17;
         }},
        {"SceneDataType and SceneType",
         [] {
             // SceneDataType and SceneType both start at 0.
             return value(SceneDataType::Graphic) == 0 && value(SceneDataType::Model) == 1
                    && value(SceneDataType::Clip) == 2 && value(SceneType::Scene2d) == 0
                    && value(SceneType::Scene3d) == 1;
         }},
        {"PrimitiveTopology 1 and 2",
         [] { return value(PrimitiveTopology::TriangleList) == 1 && value(PrimitiveTopology::LineList) == 2; }},
        {"8-bit enumerations",
         [] {
             // sizeof equal to 1 pins these enumerations to an 8-bit underlying type.
             return sizeof(RenderingMode) == 1 && sizeof(MaterialAlphaMode) == 1
                    && sizeof(StageCubeHelperInterruptSource) == 1 && value(RenderingMode::Preferred) == 1
                    && value(MaterialAlphaMode::Blend) == 2 && value(StageCubeHelperInterruptSource::KeyPress) == 3;
         }},
        {"material faces",
         [] {
             // MaterialCullFace::Front is 0 and Back is 1, while MaterialFrontFace::Clockwise is
             // 1.
             return value(MaterialFrontFace::Clockwise) == 1 && value(MaterialCullFace::Front) == 0
                    && value(MaterialCullFace::Back) == 1;
         }},
    };
    // Every case runs, so one failure does not hide the others.
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds()) << c.label;

    // The interfaces hold no data: a dispatch table only.
    static_assert(sizeof(Object) == sizeof(void*));
    // A size of one pointer means SceneResource holds nothing but its dispatch table pointer.
    static_assert(sizeof(SceneResource) == sizeof(void*));
    // Node and SceneData are abstract and cannot be constructed directly.
    static_assert(std::is_abstract_v<Node> && std::is_abstract_v<SceneData>);
}

} // namespace
} // namespace mervik::SceneBridge
