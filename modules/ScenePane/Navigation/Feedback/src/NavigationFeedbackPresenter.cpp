/*
 * Keeps one NavigationFeedbackItem per icon slot and turns them into icons. handleEvent opens and
 * closes feedback kinds, updates the slots' items and can start the focus hold. update then picks
 * which items to draw and creates each slot's visual on first use. The render context must be set
 * up first: without it, or while disabled, update hides every visual. m_items, m_kindActive and
 * the focus-hold fields are shared by handleEvent, update and resetItems. Textures are cached per
 * path. Each slot's visual is created once and keeps the size and accent it was made with until
 * releaseVisuals, which setDevicePixelRatio calls.
 */
#include "ScenePaneFeedback/NavigationFeedbackPresenter.h"

#include "FeedbackGeometry.h"

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/Mesh.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Texture.h>
#include <SceneBridge/UpdateOperation.h>
#include <SceneBridge/Viewer.h>

#include <QDebug>

#include <chrono>
#include <cmath>
#include <exception>

using mervik::geometry::Point2d;
using mervik::geometry::Point3d;
using namespace mervik::SceneBridge;

namespace {

// The order in which overlapping icons win.
constexpr NavigationFeedbackIconSlot kPriority[kNavigationFeedbackSlotCount] = {
    NavigationFeedbackIconSlot::Rotate, NavigationFeedbackIconSlot::Zoom,
    NavigationFeedbackIconSlot::DollyTarget, NavigationFeedbackIconSlot::Pan,
    NavigationFeedbackIconSlot::ObservationLock, NavigationFeedbackIconSlot::FocusTarget,
};

// Applies the same frame rule as storeItem and the visual's update, so an item the visual would
// hide is never selected and never takes overlap space.
bool frameShowable(const NavigationFeedbackItem& item)
{
    return !item.hasFrame
        || (item.kind == std::uint8_t(NavigationFeedbackIconSlot::Rotate)
            && isOrthonormalFrame(item.axisX, item.axisY, item.axisZ));
}

// The shown item of a slot at the payload's place.
NavigationFeedbackItem visibleItem(NavigationFeedbackIconSlot slot, const NavigationFeedbackPayload& payload)
{
    // The item's highlight comes from anchorPickDegraded, so the accent colour marks a degraded
    // anchor pick.
    NavigationFeedbackItem item;
    item.kind = std::uint8_t(slot);
    item.position = payload.position;
    item.axisX = payload.axisX;
    item.axisY = payload.axisY;
    item.axisZ = payload.axisZ;
    item.hasFrame = payload.hasFrame;
    item.highlighted = payload.anchorPickDegraded;
    item.visible = true;
    return item;
}

} // namespace

// Registers the icons of this static library (outside any namespace, as the macro requires).
static void loadIconResources()
{
    Q_INIT_RESOURCE(NavigationFeedback);
}

// The default factory is createNavigationFeedbackVisual; the built-in icon resources are
// registered before any texture is loaded.
NavigationFeedbackPresenter::NavigationFeedbackPresenter(NavigationFeedbackConfig config)
    : m_config(std::move(config)), m_visualFactory(createNavigationFeedbackVisual)
{
    loadIconResources();
}

NavigationFeedbackPresenter::~NavigationFeedbackPresenter()
{
    releaseRenderContext();
}

// Uses the test clock if one is set, otherwise steady_clock, so hold deadlines do not jump with
// wall-clock changes.
std::int64_t NavigationFeedbackPresenter::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void NavigationFeedbackPresenter::setVisualFactoryForTesting(VisualFactory factory)
{
    // Passing an empty factory restores the default one.
    m_visualFactory = factory ? std::move(factory) : VisualFactory(createNavigationFeedbackVisual);
}

void NavigationFeedbackPresenter::setClockForTesting(Clock clock)
{
    m_clock = std::move(clock);
}

// ---- Render context -----------------------------------------------------------------------------------------

bool NavigationFeedbackPresenter::initializeRenderContext(std::shared_ptr<Viewer> viewer, std::shared_ptr<Scene> scene)
{
    // Members are only assigned after every step has succeeded, so a false return leaves the
    // presenter uninitialised with everything released.
    releaseRenderContext();
    if (!viewer || !viewer->isValid() || !scene || !scene->isValid())
        return false;
    const std::shared_ptr<UpdateOperation> updateOperation = viewer->getUpdateOperation();
    std::shared_ptr<Mesh> mesh = createNavigationFeedbackDiscMesh();
    auto autoTransform = std::make_shared<AutoTransformOperator>();
    // On failure, the mesh and operator made above are simply dropped.
    if (!updateOperation || !mesh)
        return false;
    try {
        // Re-scales and turns the icon nodes in every frame.
        updateOperation->pushContinueOperation(autoTransform);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Navigation feedback operator registration failed:" << e.what();
        return false;
    }
    m_viewer = std::move(viewer);
    m_scene = std::move(scene);
    m_operator = std::move(autoTransform);
    m_mesh = std::move(mesh);
    m_initialized = true;
    // Loads textures up front, so later failures show as preload warnings before any icon is
    // needed.
    preloadConfiguredTextures();
    return true;
}

void NavigationFeedbackPresenter::releaseRenderContext()
{
    // The visuals are released before the operator is removed from the viewer, because each visual
    // unregisters its node from that operator.
    endFocusHold();
    m_items = {};
    m_kindActive = {};
    for (auto& visual : m_visuals) {
        if (visual)
            visual->release();
        visual.reset();
    }
    m_mesh.reset();
    // Unlike releaseVisuals, this also empties the texture cache.
    m_textureCache.clear();
    m_slotTextures = {};
    m_failed = {};
    // The operator is only taken out of the update operation if initializeRenderContext added it.
    if (m_initialized && m_viewer) {
        if (const auto updateOperation = m_viewer->getUpdateOperation())
            updateOperation->removeContinueOperation(m_operator);
    }
    m_initialized = false;
    m_viewer.reset();
    m_scene.reset();
    m_operator.reset();
}

bool NavigationFeedbackPresenter::hasUsableRenderContext() const
{
    return m_initialized && m_viewer && m_viewer->isValid() && m_scene && m_scene->isValid() && m_operator && m_mesh
        && m_mesh->isValid();
}

// ---- Events and items ---------------------------------------------------------------------------------------

bool NavigationFeedbackPresenter::isKindActive(NavigationFeedbackKind kind) const
{
    // Kinds outside the array count as inactive.
    const auto k = std::size_t(kind);
    return k < m_kindActive.size() && m_kindActive[k];
}

void NavigationFeedbackPresenter::endFocusHold()
{
    m_focusHoldActive = false;
    m_focusHoldItem = {};
    m_focusHoldDeadline = 0;
}

void NavigationFeedbackPresenter::storeItem(NavigationFeedbackIconSlot slot, const NavigationFeedbackPayload& payload)
{
    // A rejected payload leaves the slot's earlier item untouched; after a Begin that item is
    // already hidden.
    if (!isFinitePoint(payload.position))
        return;
    if (payload.hasFrame
        && (slot != NavigationFeedbackIconSlot::Rotate
            || !isOrthonormalFrame(payload.axisX, payload.axisY, payload.axisZ)))
        return;
    m_items[std::size_t(slot)] = visibleItem(slot, payload);
}

void NavigationFeedbackPresenter::handleEvent(const NavigationFeedbackEvent& event)
{
    const auto k = std::size_t(event.kind);
    // Out-of-range kinds are ignored completely and open or close nothing.
    if (k >= std::size_t(kNavigationFeedbackKindCount))
        return;
    const std::optional<NavigationFeedbackIconSlot> slot = navigationFeedbackSlotFor(event.kind);
    const NavigationFeedbackPayload& payload = event.payload;
    switch (event.phase) {
    case NavigationFeedbackPhase::Begin:
        // Any new gesture, even one without a slot, cuts the focus hold short.
        endFocusHold();
        m_kindActive[k] = true;
        if (!slot)
            return;
        // The slot is hidden first, so a Begin without a usable position shows nothing until an
        // Update brings one.
        m_items[std::size_t(*slot)].visible = false;
        if (payload.hasPosition)
            storeItem(*slot, payload);
        return;
    case NavigationFeedbackPhase::Update:
        // Updates for a kind that is not open are dropped, so stray Updates after an End do not
        // bring an icon back.
        if (m_kindActive[k] && slot && payload.hasPosition)
            storeItem(*slot, payload);
        return;
    default:
        break;
    }
    // End, Cancel and unknown phases close an open kind.
    if (!m_kindActive[k])
        return;
    // Only a FocusTarget End starts the hold. The payload's position wins if it is finite and
    // unframed; otherwise the last stored focus item is used.
    if (event.phase == NavigationFeedbackPhase::End && event.kind == NavigationFeedbackKind::FocusTarget) {
        NavigationFeedbackItem candidate = m_items[std::size_t(NavigationFeedbackIconSlot::FocusTarget)];
        if (payload.hasPosition && isFinitePoint(payload.position) && !payload.hasFrame)
            candidate = visibleItem(NavigationFeedbackIconSlot::FocusTarget, payload);
        // Nothing is held when neither source gives a visible, finite, unframed item.
        if (candidate.visible && isFinitePoint(candidate.position) && !candidate.hasFrame) {
            m_focusHoldItem = candidate;
            m_focusHoldActive = true;
            m_focusHoldDeadline = now() + kFocusHoldNs;
        }
    }
    // The live item is hidden even while the hold keeps a copy of it; update draws the copy from
    // m_focusHoldItem.
    if (slot)
        m_items[std::size_t(*slot)].visible = false;
    m_kindActive[k] = false;
    // Cancel drops the hold, while End keeps it, so a cancelled focus leaves no icon behind.
    if (event.phase == NavigationFeedbackPhase::Cancel)
        endFocusHold();
}

void NavigationFeedbackPresenter::resetItems()
{
    for (auto& item : m_items)
        item.visible = false;
    m_kindActive = {};
    endFocusHold();
}

// ---- Drawing ------------------------------------------------------------------------------------------------

void NavigationFeedbackPresenter::hideAllVisuals()
{
    for (const auto& visual : m_visuals) {
        if (visual)
            visual->setVisible(false);
    }
}

void NavigationFeedbackPresenter::update()
{
    // Visuals are hidden rather than released, so they can reappear without being rebuilt.
    if (!m_config.enabled || !hasUsableRenderContext()) {
        hideAllVisuals();
        return;
    }
    // The copy lets the held focus item be drawn without writing it back into m_items.
    auto items = m_items;
    if (m_focusHoldActive) {
        auto& focus = items[std::size_t(NavigationFeedbackIconSlot::FocusTarget)];
        // Example: an End at 1,000,000,000 ns sets the deadline to 1,300,000,000. The item is
        // still drawn at 1,299,999,999 and the hold ends at 1,300,000,000. A live focus item takes
        // precedence over the held one.
        if (now() >= m_focusHoldDeadline)
            endFocusHold();
        else if (m_focusHoldItem.visible && !focus.visible)
            focus = m_focusHoldItem;
    }
    const auto selected = selectVisibleItems(items);
    // Slots that are not selected hide any visual they already have; no visual is created for
    // them.
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        if (selected[slot] && items[slot].visible) {
            if (NavigationFeedbackVisual* visual = findOrCreateVisual(slot, items[slot]))
                visual->update(items[slot]);
        } else if (m_visuals[slot]) {
            m_visuals[slot]->setVisible(false);
        }
    }
}

std::array<bool, kNavigationFeedbackSlotCount> NavigationFeedbackPresenter::selectVisibleItems(
    const std::array<NavigationFeedbackItem, kNavigationFeedbackSlotCount>& items) const
{
    std::array<bool, kNavigationFeedbackSlotCount> selected{};
    // An item qualifies if its slot is enabled in the configuration, it is visible, its kind is in
    // range, its position is finite and its frame is showable.
    const auto qualifies = [&](std::size_t slot) {
        const NavigationFeedbackItem& item = items[slot];
        return m_config.iconSlots[slot].enabled && item.visible && item.kind < kNavigationFeedbackSlotCount
            && isFinitePoint(item.position) && frameShowable(item);
    };
    if (!m_config.avoidOverlap) {
        for (std::size_t slot = 0; slot < items.size(); ++slot)
            selected[slot] = qualifies(slot);
        return selected;
    }
    // Icon centres closer than one icon diameter overlap; e.g. iconSize 24 at ratio 2 gives 48
    // device pixels.
    const double threshold = m_config.iconSize * m_devicePixelRatio;
    std::array<Point2d, kNavigationFeedbackSlotCount> taken;
    std::size_t takenCount = 0;
    // Slots are tried in kPriority order, so Rotate always gets its place first and FocusTarget
    // yields to all the others.
    for (const NavigationFeedbackIconSlot s : kPriority) {
        const auto slot = std::size_t(s);
        if (!qualifies(slot))
            continue;
        Point2d screen;
        // An item that cannot be projected is shown anyway, but it takes no space, so it never
        // suppresses another icon.
        if (!m_projector || !m_projector(items[slot].position, screen) || !std::isfinite(screen.x)
            || !std::isfinite(screen.y)) {
            selected[slot] = true;
            continue;
        }
        bool overlaps = false;
        for (std::size_t i = 0; i < takenCount && !overlaps; ++i)
            overlaps = std::hypot(screen.x - taken[i].x, screen.y - taken[i].y) <= threshold;
        if (overlaps)
            continue;
        selected[slot] = true;
        taken[takenCount++] = screen;
    }
    return selected;
}

NavigationFeedbackVisual* NavigationFeedbackPresenter::findOrCreateVisual(std::uint64_t slot,
                                                                          const NavigationFeedbackItem& item)
{
    if (slot >= std::uint64_t(kNavigationFeedbackSlotCount))
        return nullptr;
    // An existing visual is reused as it is, even if the size or accent has changed since it was
    // made.
    if (m_visuals[slot])
        return m_visuals[slot].get();
    // A failure is sticky: the slot stays empty until releaseVisuals or releaseRenderContext
    // clears m_failed.
    if (m_failed[slot])
        return nullptr;
    // The texture is loaded here if preloading skipped this slot or failed for it; a second
    // failure marks the slot as failed.
    if (!m_slotTextures[slot]) {
        m_slotTextures[slot] = loadTexture(pathForSlot(slot));
        if (!m_slotTextures[slot]) {
            m_failed[slot] = true;
            return nullptr;
        }
    }
    // The factory receives item.kind, which visibleItem sets to the slot; the size in device
    // pixels is fixed into the visual when it is created.
    std::unique_ptr<NavigationFeedbackVisual> visual =
        m_visualFactory(item.kind, m_mesh, m_config.iconSize * m_devicePixelRatio, m_slotTextures[slot], m_accent);
    if (!visual || !visual->initialize({m_viewer, m_scene, m_operator})) {
        qWarning().noquote() << "Navigation feedback SVG visual initialization failed for kind" << int(item.kind);
        m_failed[slot] = true;
        return nullptr;
    }
    m_visuals[slot] = std::move(visual);
    return m_visuals[slot].get();
}

QString NavigationFeedbackPresenter::pathForSlot(std::size_t slot) const
{
    // A configured path replaces the built-in icon; an empty path falls back to the slot's
    // resource.
    if (slot < m_config.iconSlots.size() && !m_config.iconSlots[slot].resourcePath.isEmpty())
        return m_config.iconSlots[slot].resourcePath;
    return navigationFeedbackResourcePath(slot);
}

std::shared_ptr<Texture> NavigationFeedbackPresenter::loadTexture(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    // Only successful textures are stored, so a path that failed is read and rasterised again on
    // the next call.
    if (const auto cached = m_textureCache.constFind(path); cached != m_textureCache.constEnd())
        return cached.value();
    std::shared_ptr<Texture> texture = NavigationFeedbackIconVisual::createTextureFromSvg(path);
    if (texture)
        m_textureCache.insert(path, texture);
    return texture;
}

void NavigationFeedbackPresenter::preloadConfiguredTextures()
{
    // While disabled nothing is preloaded; findOrCreateVisual loads textures later if the
    // presenter is enabled again.
    if (!m_config.enabled)
        return;
    for (std::size_t slot = 0; slot < m_slotTextures.size(); ++slot) {
        // Disabled slots and slots that already have a texture are skipped.
        if (!m_config.iconSlots[slot].enabled || m_slotTextures[slot])
            continue;
        m_slotTextures[slot] = loadTexture(pathForSlot(slot));
        if (!m_slotTextures[slot])
            qWarning().noquote() << "Navigation feedback SVG preload failed for kind" << int(slot);
    }
}

void NavigationFeedbackPresenter::releaseVisuals()
{
    for (auto& visual : m_visuals) {
        if (visual)
            visual->release();
        visual.reset();
    }
    m_failed = {};
    // The per-slot textures are dropped but the cache stays, so rebuilt visuals get their textures
    // without rasterising the SVGs again.
    m_slotTextures = {};
}

// ---- Settings -----------------------------------------------------------------------------------------------

void NavigationFeedbackPresenter::setEnabled(bool enabled)
{
    m_config.enabled = enabled;
    // Enabling redraws at once from the current items instead of waiting for the next frame.
    if (enabled)
        update();
    else
        hideAllVisuals();
}

void NavigationFeedbackPresenter::setDevicePixelRatio(double ratio)
{
    // Example: a ratio of 0 or NaN becomes 1, and iconSize 24 at ratio 1.5 gives 36-pixel icons
    // after the rebuild.
    m_devicePixelRatio = std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
    releaseVisuals();
    if (m_config.enabled)
        update();
}

void NavigationFeedbackPresenter::setAccentColor(float red, float green, float blue, float alpha)
{
    // Channels are clamped only when a visual is created; visuals that already exist keep their
    // colour until releaseVisuals.
    m_accent = NavigationFeedbackColor{red, green, blue, alpha};
}

void NavigationFeedbackPresenter::setScreenProjector(ScreenProjector projector)
{
    m_projector = std::move(projector);
}
