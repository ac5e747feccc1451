// How a scene node turns towards the screen or the camera and keeps its size on screen.
#pragma once

#include <SceneBridge/Types.h>
#include <SceneBridge/UpdateOperation.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

class SceneNode;

enum class AutoRotateMode : std::uint8_t { None = 0, FaceScreen = 1, FaceCamera = 2 };

struct AutoTransformConfig
{
    AutoRotateMode rotateMode = AutoRotateMode::None;
    // Scale the node so that its bounding-box diagonal keeps `size` screen pixels.
    bool keepScreenSize = false;
    // With keepScreenSize: the on-screen size in pixels; without it: a constant scale factor.
    double size = 1.0;
    // Bounds of the computed scale, each used when positive.
    double minScale = 0;
    double maxScale = 0;

    bool operator==(const AutoTransformConfig& o) const
    {
        return rotateMode == o.rotateMode && keepScreenSize == o.keepScreenSize && size == o.size
               && minScale == o.minScale && maxScale == o.maxScale;
    }
    bool operator!=(const AutoTransformConfig& o) const { return !(*this == o); }
};

// A continue operation that, every frame, turns its target nodes towards the screen or the camera and
// keeps them at a size on screen, through the camera of the first stage of the viewer showing each
// node's scene. It never finishes; remove it from the viewer's continue list to stop. Holds its nodes
// weakly: a node that dies is dropped on the next pass. Render thread only.
class AutoTransformOperator : public Operation
{
public:
    // InvalidArgument for a null node; for a node already present only its config changes. Otherwise
    // sets the config and enables the node's auto transform (the first failure is answered, nothing
    // added).
    ResultCode addTarget(const std::shared_ptr<SceneNode>& node, const AutoTransformConfig& config);
    // A screen-size-only target; InvalidArgument for size <= 0 or a null node.
    ResultCode addScreenSizeOnlyTarget(const std::shared_ptr<SceneNode>& node, double size, double minScale,
                                       double maxScale);
    // Disables the node's auto transform and drops it; InvalidArgument when it is not a target.
    ResultCode removeTarget(const std::shared_ptr<SceneNode>& node);
    bool hasTarget(const std::shared_ptr<SceneNode>& node) const;
    // Disables every live target's auto transform and drops all.
    void clearTargets();
    std::size_t targetCount() const { return m_targets.size(); }

    void operator()(Viewer* viewer) override;

private:
    struct Target
    {
        std::weak_ptr<SceneNode> node;
        std::uint64_t nodeId = 0;
        std::uint64_t sceneId = 0;
    };
    std::vector<Target> m_targets;
};

} // namespace mervik::SceneBridge
