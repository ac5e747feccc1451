#pragma once
// One navigation feedback icon in the 3D scene: a textured unit disc on a hidden-by-default scene
// node, kept at a constant diameter on screen by an AutoTransformOperator and turned to face the
// screen (the rotation icon keeps the frame it is given instead). GUI thread only.

#include <ScenePaneNavigation/NavigationFeedback.h>

#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector3d.h>

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace mervik::SceneBridge {
class AutoTransformOperator;
class Mesh;
class Scene;
class SceneModelData;
class SceneNode;
class Texture;
class UnlitMaterial;
class Viewer;
} // namespace mervik::SceneBridge

// The icon slots, one icon each.
enum class NavigationFeedbackIconSlot : std::uint8_t {
    Pan = 0,
    Rotate = 1,
    Zoom = 2,
    DollyTarget = 3,
    ObservationLock = 4,
    FocusTarget = 5,
};
inline constexpr int kNavigationFeedbackSlotCount = 6;

using NavigationFeedbackColor = std::array<float, 4>;

// The slot that shows a feedback kind; none for DefaultView, ViewTransition and unknown kinds.
std::optional<NavigationFeedbackIconSlot> navigationFeedbackSlotFor(NavigationFeedbackKind kind);
// The built-in SVG resource of a slot; empty for slots of 6 and above.
QString navigationFeedbackResourcePath(std::uint64_t slot);

// The presenter's current state of one slot's icon.
struct NavigationFeedbackItem
{
    std::uint8_t kind = 0; // the slot
    mervik::geometry::Point3d position;
    mervik::geometry::Vector3d axisX;
    mervik::geometry::Vector3d axisY;
    mervik::geometry::Vector3d axisZ;
    bool hasFrame = false;
    bool highlighted = false; // drawn in the accent colour
    bool visible = false;
};

struct NavigationFeedbackRenderContext
{
    std::shared_ptr<mervik::SceneBridge::Viewer> viewer;
    std::shared_ptr<mervik::SceneBridge::Scene> scene;
    std::shared_ptr<mervik::SceneBridge::AutoTransformOperator> autoTransformOperator;
};

class NavigationFeedbackVisual
{
public:
    virtual ~NavigationFeedbackVisual() = default;
    // Builds the visual's render objects in the context; false (and nothing kept) on any failure.
    virtual bool initialize(const NavigationFeedbackRenderContext& context) = 0;
    virtual void release() = 0;
    // Places and shows the icon for the item, or hides it when the item cannot be shown.
    virtual void update(const NavigationFeedbackItem& item) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isReady() const = 0;
};

class NavigationFeedbackIconVisual : public NavigationFeedbackVisual
{
public:
    // Layer of the icon nodes.
    static constexpr std::uint16_t kLayerMask = 8192;
    static constexpr NavigationFeedbackColor kDefaultHighlight{1.0f, 0.54f, 0.0f, 1.0f};

    // size: the icon's diameter in device pixels.
    NavigationFeedbackIconVisual(std::uint8_t slot, std::shared_ptr<mervik::SceneBridge::Mesh> mesh, double size,
                                 std::shared_ptr<mervik::SceneBridge::Texture> texture,
                                 NavigationFeedbackColor highlightColor);
    ~NavigationFeedbackIconVisual() override;
    NavigationFeedbackIconVisual(const NavigationFeedbackIconVisual&) = delete;
    NavigationFeedbackIconVisual& operator=(const NavigationFeedbackIconVisual&) = delete;

    bool initialize(const NavigationFeedbackRenderContext& context) override;
    void release() override;
    void update(const NavigationFeedbackItem& item) override;
    void setVisible(bool visible) override;
    bool isReady() const override;

    std::uint8_t slot() const { return m_slot; }
    double size() const { return m_size; }
    NavigationFeedbackColor highlightColor() const { return m_highlightColor; }
    std::shared_ptr<mervik::SceneBridge::SceneNode> sceneNode() const { return m_node; }

    // The SVG rasterised white over a dark translucent disc (512 x 512); null, with a warning, when
    // the file cannot be read or rendered or the engine refuses the texture. Empty path: null, silent.
    static std::shared_ptr<mervik::SceneBridge::Texture> createTextureFromSvg(const QString& path);

private:
    bool createNode();

    std::uint8_t m_slot;
    std::shared_ptr<mervik::SceneBridge::Mesh> m_mesh;
    std::shared_ptr<mervik::SceneBridge::Texture> m_texture;
    std::shared_ptr<mervik::SceneBridge::Scene> m_scene;
    std::shared_ptr<mervik::SceneBridge::SceneNode> m_node;
    std::shared_ptr<mervik::SceneBridge::SceneModelData> m_modelData;
    std::shared_ptr<mervik::SceneBridge::UnlitMaterial> m_material;
    std::shared_ptr<mervik::SceneBridge::AutoTransformOperator> m_operator;
    double m_size;
    bool m_registered = false;
    NavigationFeedbackColor m_highlightColor;
    bool m_highlightApplied = false;
    bool m_visible = false;
};

// The unit disc in the XY plane shared by every icon (48 segments, texture mapped with +Y at the
// image's top); null when the engine refuses the mesh.
std::shared_ptr<mervik::SceneBridge::Mesh> createNavigationFeedbackDiscMesh();

// An icon visual for slots 0 to 5, else null. The highlight colour is the accent (channels clamped
// to [0, 1], a non-finite channel keeping the default's) or the default orange.
std::unique_ptr<NavigationFeedbackVisual>
createNavigationFeedbackVisual(std::uint8_t slot, std::shared_ptr<mervik::SceneBridge::Mesh> mesh, double size,
                               std::shared_ptr<mervik::SceneBridge::Texture> texture,
                               const std::optional<NavigationFeedbackColor>& accent);
