// The visual slots of the manipulation targets, their render context and the handle picks.
#include "ScenePaneInteraction/CanvasManipulationVisual.h"

#include <SceneBridge/AutoTransform.h>
#include <SceneBridge/Records.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/UpdateOperation.h>
#include <SceneBridge/Viewer.h>

#include <QDebug>

#include <cmath>
#include <exception>
#include <unordered_map>
#include <vector>

using namespace mervik::SceneBridge;

// Private state behind the registry. Slots outlive the render context and keep their flags and
// colours, so a visual can be rebuilt from its slot whenever the context is initialized again.
struct CanvasManipulationVisualRegistry::Impl
{
    // One slot per registration id. `visual` is null until a valid render context exists, and it
    // is null again after the context is released or a creation attempt fails.
    struct VisualSlot
    {
        // Copied into every pick hit of this slot's handle models. `addSlot` refuses 0.
        std::uint32_t primitiveFlags = 0;
        QColor accentColor{0, 120, 212, 255};
        // Derived from `accentColor` through `makeManipulationColorPalette`. `palettesEqual` on it
        // decides whether a visual must be recoloured.
        ManipulationColorPalette palette;
        std::unique_ptr<CanvasManipulationVisual> visual;
    };

    std::shared_ptr<Viewer> viewer;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Stage> stage;
    // Pushed onto the viewer's update operation as a continue operation by
    // `initializeRenderContext` and removed again by `releaseRenderContext`. Each visual is
    // initialized with it.
    std::shared_ptr<AutoTransformOperator> autoTransform;
    // Keyed by registration id. The map owns the visuals, so erasing a slot destroys its visual.
    std::unordered_map<std::uint64_t, VisualSlot> visualSlots;
    // Keyed by the ids of the handle's model data (body, halo, ring): a pick reports the hit model's.
    std::unordered_map<std::uint64_t, ManipulationPickHit> pickEntries;
    // Always finite and positive: `setDevicePixelRatio` maps any other input to 1.0.
    double devicePixelRatio = 1.0;
    // 0 means no highlight. At most one registration is highlighted at a time; `stateOf` reports
    // Idle for every other id.
    std::uint64_t highlightedId = 0;
    CanvasManipulationInteractionState highlightedState = CanvasManipulationInteractionState::Idle;
    bool renderContextInitialized = false;
    bool shutDown = false;

    CanvasManipulationInteractionState stateOf(std::uint64_t id) const
    {
        return id == highlightedId ? highlightedState : CanvasManipulationInteractionState::Idle;
    }

    // All four context objects must still be valid, and the stage must still show the same scene.
    // After `shutdown` this is false for good.
    bool contextReady() const
    {
        return !shutDown && renderContextInitialized && viewer && viewer->isValid() && scene && scene->isValid()
               && stage && stage->isValid() && stage->getScene() == scene && autoTransform;
    }

    // Pick entries are erased before the visual is released, so `pickHandle` can never map a hit
    // to a released visual. A slot without a visual is left as it is.
    void destroyVisual(VisualSlot& slot)
    {
        if (!slot.visual)
            return;
        for (std::uint64_t modelId : slot.visual->handleModelIds())
            pickEntries.erase(modelId);
        slot.visual->release();
        slot.visual.reset();
    }

    // Builds the new visual completely before the old one is touched. On any failure the slot
    // keeps its previous visual, if any, and the call returns false.
    bool createVisual(std::uint64_t id, VisualSlot& slot)
    {
        try {
            if (!contextReady())
                return false;
            auto visual = std::make_unique<CanvasManipulationVisual>(id);
            if (!visual->initialize(scene, autoTransform, devicePixelRatio, slot.palette)) {
                qWarning() << "[CanvasManipulationVisualRegistry] visual resource initialization failed for registration"
                           << id;
                return false;
            }
            (void)visual->applyColorState(stateOf(id), slot.palette, true);
            // Records each inserted id so a partial registration can be rolled back. A zero id, or
            // one already owned by another entry, stops the loop.
            std::vector<std::uint64_t> added;
            for (std::uint64_t modelId : visual->handleModelIds()) {
                if (modelId == 0 || !pickEntries.emplace(modelId, ManipulationPickHit{id, slot.primitiveFlags}).second)
                    break;
                added.push_back(modelId);
            }
            // All three handle models must be pickable. Example: if the second id collides,
            // `added` holds one id, that one is erased, and the new visual is dropped.
            if (added.size() != 3) {
                for (std::uint64_t modelId : added)
                    pickEntries.erase(modelId);
                return false; // the visual releases itself
            }
            // Only now are the old visual and its pick entries destroyed, so a failed rebuild
            // never leaves the slot without its working visual.
            destroyVisual(slot);
            slot.visual = std::move(visual);
            return true;
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[CanvasManipulationVisualRegistry] visual slot %1 allocation failed: %2")
                                        .arg(id)
                                        .arg(QString::fromUtf8(e.what()));
        } catch (...) {
            qWarning() << "[CanvasManipulationVisualRegistry] visual slot allocation failed for registration" << id;
        }
        return false;
    }
};

CanvasManipulationVisualRegistry::CanvasManipulationVisualRegistry() : d(std::make_unique<Impl>()) {}

CanvasManipulationVisualRegistry::~CanvasManipulationVisualRegistry()
{
    if (!d->shutDown)
        shutdown();
}

// Any previous context is always released first, so a failed call leaves no context at all. Slots
// survive this and are rebuilt at the end.
bool CanvasManipulationVisualRegistry::initializeRenderContext(const std::shared_ptr<Viewer>& viewer,
                                                               const std::shared_ptr<Scene>& scene,
                                                               const std::shared_ptr<Stage>& stage)
{
    if (d->shutDown)
        return false;
    releaseRenderContext();
    if (!viewer || !viewer->isValid() || !scene || !scene->isValid() || !stage || !stage->isValid()
        || stage->getScene() != scene)
        return false;
    // The AutoTransform operator is pushed before any member is stored. If the push throws, the
    // registry stays without a context.
    const std::shared_ptr<UpdateOperation> operations = viewer->getUpdateOperation();
    if (!operations)
        return false;
    std::shared_ptr<AutoTransformOperator> autoTransform;
    try {
        autoTransform = std::make_shared<AutoTransformOperator>();
        operations->pushContinueOperation(autoTransform);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CanvasManipulationVisualRegistry] AutoTransform allocation failed: %1")
                                    .arg(QString::fromUtf8(e.what()));
        return false;
    }
    d->viewer = viewer;
    d->scene = scene;
    d->stage = stage;
    d->autoTransform = std::move(autoTransform);
    // Set before the loop because `createVisual` checks `contextReady`, which requires this flag.
    d->renderContextInitialized = true;
    // Rebuilds visuals for slots that were added while no context existed. Individual failures are
    // ignored and leave that slot without a visual.
    for (auto& [id, slot] : d->visualSlots)
        (void)d->createVisual(id, slot);
    return true;
}

// Destroys every visual but keeps the slots, so a later `initializeRenderContext` can recreate
// them. It may be called with no context at all.
void CanvasManipulationVisualRegistry::releaseRenderContext()
{
    for (auto& entry : d->visualSlots)
        d->destroyVisual(entry.second);
    // Clears all remaining pick entries, not only those of visuals that still existed.
    d->pickEntries.clear();
    // The operator is only removed if this registry pushed it. A viewer that no longer hands out
    // an update operation is skipped.
    if (d->renderContextInitialized && d->viewer && d->autoTransform)
        if (const auto operations = d->viewer->getUpdateOperation())
            operations->removeContinueOperation(d->autoTransform);
    d->renderContextInitialized = false;
    d->autoTransform.reset();
    d->stage.reset();
    d->scene.reset();
    d->viewer.reset();
}

bool CanvasManipulationVisualRegistry::isRenderContextReady() const
{
    return d->contextReady();
}

// Example: NaN, 0 or -2 all become 1.0. A visual already at the ratio and registered for screen
// size is skipped.
void CanvasManipulationVisualRegistry::setDevicePixelRatio(double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0.0)
        ratio = 1.0;
    if (ratio == d->devicePixelRatio)
        return;
    d->devicePixelRatio = ratio;
    for (auto& [id, slot] : d->visualSlots) {
        CanvasManipulationVisual* visual = slot.visual.get();
        if (!visual || (visual->devicePixelRatio() == ratio && visual->isScreenSizeRegistered()))
            continue;
        // A visual whose screen-size update fails stays in its slot but is hidden, so it is not
        // drawn at a wrong size.
        if (!visual->hasHandleNode() || !visual->hasOperator() || !visual->attachScreenSize(ratio)) {
            if (visual->isShown())
                visual->hide();
            qWarning() << "[CanvasManipulationVisualRegistry] failed to update handle DPR for registration" << id;
        }
    }
}

double CanvasManipulationVisualRegistry::devicePixelRatio() const
{
    return d->devicePixelRatio;
}

// Only records the slot; it creates no visual. Refused after shutdown, and for id 0, flags 0, or
// an id already present.
bool CanvasManipulationVisualRegistry::addSlot(std::uint64_t id, std::uint32_t primitiveFlags, const QColor& accent)
{
    if (d->shutDown || id == 0 || primitiveFlags == 0 || d->visualSlots.count(id) > 0)
        return false;
    Impl::VisualSlot& slot = d->visualSlots[id];
    slot.primitiveFlags = primitiveFlags;
    slot.accentColor = accent;
    slot.palette = makeManipulationColorPalette(accent);
    return true;
}

// Clears the highlight if it pointed here, so `highlightedId` never names a missing slot.
void CanvasManipulationVisualRegistry::removeSlot(std::uint64_t id)
{
    const auto it = d->visualSlots.find(id);
    if (it == d->visualSlots.end())
        return;
    d->destroyVisual(it->second);
    if (d->highlightedId == id) {
        d->highlightedId = 0;
        d->highlightedState = CanvasManipulationInteractionState::Idle;
    }
    d->visualSlots.erase(it);
}

bool CanvasManipulationVisualRegistry::createVisual(std::uint64_t id)
{
    const auto it = d->visualSlots.find(id);
    return it != d->visualSlots.end() && d->createVisual(id, it->second);
}

// Recolours only when the snapshot's accent yields a different palette, then updates the pose.
// Returns false for a slot without a visual.
bool CanvasManipulationVisualRegistry::updateVisual(std::uint64_t id, const CanvasManipulationSnapshot& snapshot)
{
    const auto it = d->visualSlots.find(id);
    if (it == d->visualSlots.end() || !it->second.visual)
        return false;
    Impl::VisualSlot& slot = it->second;
    const ManipulationColorPalette palette = makeManipulationColorPalette(snapshot.accentColor);
    if (!palettesEqual(palette, slot.palette)) {
        slot.accentColor = snapshot.accentColor;
        slot.palette = palette;
        (void)slot.visual->applyColorState(d->stateOf(id), slot.palette, true);
    }
    // The result is the pose update alone; a recolour does not change it.
    return slot.visual->updatePose(snapshot);
}

void CanvasManipulationVisualRegistry::hideVisual(std::uint64_t id)
{
    const auto it = d->visualSlots.find(id);
    if (it != d->visualSlots.end() && it->second.visual && it->second.visual->isShown())
        it->second.visual->hide();
}

// `hit` is reset first, so callers see an empty hit whenever this returns false. Negative
// coordinates are rejected before the unsigned cast against the stage size.
bool CanvasManipulationVisualRegistry::pickHandle(int x, int y, ManipulationPickHit& hit)
{
    hit = ManipulationPickHit{};
    if (!d->contextReady() || x < 0 || y < 0 || std::uint32_t(x) >= d->stage->getWidth()
        || std::uint32_t(y) >= d->stage->getHeight())
        return false;
    PickResult3d result;
    try {
        // Only nodes on the manipulation layer are considered. Any exception from the pick counts
        // as a miss.
        result = d->stage->pick(mervik::geometry::Point2d(double(x), double(y)),
                                PickConfig3d{kManipulationLayerMask, 0.0f, 0.0f});
    } catch (...) {
        return false;
    }
    if (!result.hit || !std::isfinite(result.engineValue))
        return false;
    // A node outside the pick table, or one belonging to a hidden or missing visual, is not a
    // handle hit.
    const auto entry = d->pickEntries.find(result.nodeId);
    if (entry == d->pickEntries.end())
        return false;
    const auto slot = d->visualSlots.find(entry->second.registrationId);
    if (slot == d->visualSlots.end() || !slot->second.visual || !slot->second.visual->isShown())
        return false;
    hit = entry->second;
    return true;
}

// Any invalid request is turned into a clear. Examples: id 0, Idle, an out-of-range state value,
// or an unknown slot. Returns whether any visual actually changed colour.
bool CanvasManipulationVisualRegistry::setHighlight(std::uint64_t id, CanvasManipulationInteractionState state)
{
    using State = CanvasManipulationInteractionState;
    if (id == 0 || state == State::Idle || int(state) > int(State::Active) || int(state) < 0 || d->visualSlots.count(id) == 0) {
        id = 0;
        state = State::Idle;
    }
    // Repeating the current highlight does nothing and reports no change.
    if (id == d->highlightedId && state == d->highlightedState)
        return false;
    auto recolor = [this](std::uint64_t slotId, State slotState) {
        const auto it = d->visualSlots.find(slotId);
        return it != d->visualSlots.end() && it->second.visual
               && it->second.visual->applyColorState(slotState, it->second.palette, false);
    };
    if (id == d->highlightedId) {
        d->highlightedState = state;
        return recolor(id, state);
    }
    // The state is stored before recolouring, so it holds even for a slot without a visual. The
    // previous id goes back to Idle first; `recolor` with id 0 finds nothing and returns false.
    const std::uint64_t previous = d->highlightedId;
    d->highlightedId = id;
    d->highlightedState = state;
    const bool previousChanged = recolor(previous, State::Idle);
    const bool currentChanged = recolor(id, state);
    return previousChanged || currentChanged;
}

// Recomputes each palette from the stored accent. `differs` is passed on, so unchanged palettes
// are not forced. A slot without a visual counts as changed whenever its palette differs.
bool CanvasManipulationVisualRegistry::refreshThemeColors()
{
    if (d->shutDown)
        return false;
    bool changed = false;
    for (auto& [id, slot] : d->visualSlots) {
        const ManipulationColorPalette palette = makeManipulationColorPalette(slot.accentColor);
        const bool differs = !palettesEqual(palette, slot.palette);
        slot.palette = palette;
        if (slot.visual)
            changed = slot.visual->applyColorState(d->stateOf(id), slot.palette, differs) || changed;
        else
            changed = differs || changed;
    }
    return changed;
}

// Final: after this, `addSlot` and `initializeRenderContext` refuse and `contextReady` stays
// false. The destructor calls it when it has not run yet.
void CanvasManipulationVisualRegistry::shutdown()
{
    if (d->shutDown)
        return;
    releaseRenderContext();
    d->visualSlots.clear();
    d->pickEntries.clear();
    d->highlightedId = 0;
    d->highlightedState = CanvasManipulationInteractionState::Idle;
    d->shutDown = true;
}

bool CanvasManipulationVisualRegistry::hasSlot(std::uint64_t id) const
{
    return d->visualSlots.count(id) > 0;
}

std::size_t CanvasManipulationVisualRegistry::slotCount() const
{
    return d->visualSlots.size();
}

// Three entries per live visual, as `createVisual` requires.
std::size_t CanvasManipulationVisualRegistry::pickEntryCount() const
{
    return d->pickEntries.size();
}

const CanvasManipulationVisual* CanvasManipulationVisualRegistry::visual(std::uint64_t id) const
{
    const auto it = d->visualSlots.find(id);
    return it == d->visualSlots.end() ? nullptr : it->second.visual.get();
}

std::uint64_t CanvasManipulationVisualRegistry::highlightedId() const
{
    return d->highlightedId;
}

CanvasManipulationInteractionState CanvasManipulationVisualRegistry::highlightedState() const
{
    return d->highlightedState;
}
