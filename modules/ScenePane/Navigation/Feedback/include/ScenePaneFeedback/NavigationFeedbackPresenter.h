#pragma once
// Turns the manipulators' feedback events into at most six icons, one per slot. The canvas hands it
// every queued event once per frame and then calls update; icons appear and disappear at once,
// except that the focus icon stays 300 ms after its gesture ended. Every failure stays local to one
// icon (a warning, the slot marked failed until the visuals are released). GUI thread only.

#include "ScenePaneFeedback/NavigationFeedbackVisual.h"

#include <ShapeKernel/Point2d.h>

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct NavigationFeedbackConfig
{
    struct Slot
    {
        QString resourcePath; // empty: the built-in icon
        bool enabled = true;
    };
    bool enabled = true;
    double iconSize = 24.0; // logical pixels, the icon's diameter
    std::array<Slot, kNavigationFeedbackSlotCount> iconSlots{};
    bool avoidOverlap = true;
};

class NavigationFeedbackPresenter
{
public:
    // How long the focus icon stays after its End.
    static constexpr std::int64_t kFocusHoldNs = 300'000'000;

    using ScreenProjector = std::function<bool(const mervik::geometry::Point3d&, mervik::geometry::Point2d&)>;
    using VisualFactory = std::function<std::unique_ptr<NavigationFeedbackVisual>(
        std::uint8_t slot, std::shared_ptr<mervik::SceneBridge::Mesh> mesh, double size,
        std::shared_ptr<mervik::SceneBridge::Texture> texture, const std::optional<NavigationFeedbackColor>& accent)>;
    // Monotonic nanoseconds.
    using Clock = std::function<std::int64_t()>;

    explicit NavigationFeedbackPresenter(NavigationFeedbackConfig config = {});
    ~NavigationFeedbackPresenter();
    NavigationFeedbackPresenter(const NavigationFeedbackPresenter&) = delete;
    NavigationFeedbackPresenter& operator=(const NavigationFeedbackPresenter&) = delete;

    // Releases any previous context first. False for a missing or invalid viewer or scene, or when
    // the disc mesh or the operator cannot be made; the presenter then draws nothing.
    bool initializeRenderContext(std::shared_ptr<mervik::SceneBridge::Viewer> viewer,
                                 std::shared_ptr<mervik::SceneBridge::Scene> scene);
    void releaseRenderContext();
    // True after initializeRenderContext while viewer, scene, operator and disc mesh are valid.
    bool hasUsableRenderContext() const;

    void handleEvent(const NavigationFeedbackEvent& event);
    void update();
    // Hides every item, closes every kind and ends the focus hold.
    void resetItems();
    void setEnabled(bool enabled);
    // Re-creates the icons at the new size (a non-finite or non-positive ratio counts as 1).
    void setDevicePixelRatio(double ratio);
    // Highlight colour of the icons created from now on.
    void setAccentColor(float red, float green, float blue, float alpha);
    void setScreenProjector(ScreenProjector projector);

    // The slot's visual, created on first use; null for a failed slot or a visual that cannot be made.
    NavigationFeedbackVisual* findOrCreateVisual(std::uint64_t slot, const NavigationFeedbackItem& item);
    // Cached per path; a failure is not cached, so a later call tries again.
    std::shared_ptr<mervik::SceneBridge::Texture> loadTexture(const QString& path);
    void preloadConfiguredTextures();
    // Destroys the visuals and forgets failures and preloaded textures (the texture cache stays).
    void releaseVisuals();

    bool isInitialized() const { return m_initialized; }
    bool isEnabled() const { return m_config.enabled; }
    const std::optional<NavigationFeedbackColor>& accentColor() const { return m_accent; }
    double devicePixelRatio() const { return m_devicePixelRatio; }
    const NavigationFeedbackConfig& config() const { return m_config; }
    const NavigationFeedbackItem& item(NavigationFeedbackIconSlot slot) const { return m_items[std::size_t(slot)]; }
    NavigationFeedbackVisual* visual(NavigationFeedbackIconSlot slot) const { return m_visuals[std::size_t(slot)].get(); }
    bool isKindActive(NavigationFeedbackKind kind) const;
    bool isFocusHoldActive() const { return m_focusHoldActive; }

    void setVisualFactoryForTesting(VisualFactory factory);
    void setClockForTesting(Clock clock);

private:
    std::int64_t now() const;
    QString pathForSlot(std::size_t slot) const;
    void storeItem(NavigationFeedbackIconSlot slot, const NavigationFeedbackPayload& payload);
    void endFocusHold();
    void hideAllVisuals();
    std::array<bool, kNavigationFeedbackSlotCount>
    selectVisibleItems(const std::array<NavigationFeedbackItem, kNavigationFeedbackSlotCount>& items) const;

    std::shared_ptr<mervik::SceneBridge::Viewer> m_viewer;
    std::shared_ptr<mervik::SceneBridge::Scene> m_scene;
    std::shared_ptr<mervik::SceneBridge::AutoTransformOperator> m_operator;
    std::shared_ptr<mervik::SceneBridge::Mesh> m_mesh;
    QHash<QString, std::shared_ptr<mervik::SceneBridge::Texture>> m_textureCache;
    std::array<std::shared_ptr<mervik::SceneBridge::Texture>, kNavigationFeedbackSlotCount> m_slotTextures;
    std::array<std::unique_ptr<NavigationFeedbackVisual>, kNavigationFeedbackSlotCount> m_visuals;
    std::array<bool, kNavigationFeedbackSlotCount> m_failed{};
    std::optional<NavigationFeedbackColor> m_accent;
    NavigationFeedbackConfig m_config;
    double m_devicePixelRatio = 1.0;
    std::array<NavigationFeedbackItem, kNavigationFeedbackSlotCount> m_items;
    std::array<bool, kNavigationFeedbackKindCount> m_kindActive{};
    NavigationFeedbackItem m_focusHoldItem;
    bool m_focusHoldActive = false;
    std::int64_t m_focusHoldDeadline = 0;
    ScreenProjector m_projector;
    bool m_initialized = false;
    VisualFactory m_visualFactory;
    Clock m_clock;
};
