#pragma once
// Lets other modules' manipulation targets be dragged in the canvas: owns their registrations, reads
// each target's snapshot once per frame, keeps its gizmo in the scene, follows the hovered handle, runs
// at most one drag and turns mouse motion into candidate poses that the target accepts or refuses.
//
// GUI thread only: every public operation but hasActiveSession refuses, with a warning, to run on
// another thread. It never renders and never requests a frame: the canvas asks takeRenderUpdateRequested.
// Targets are not owned; one is called only while its lifetime context lives, and anything it throws
// is caught and logged.

#include "ScenePaneInteraction/CanvasManipulationVisual.h"

#include <ScenePane/CanvasManipulationTarget.h>
#include <ScenePaneCanvas/CanvasInputEvent.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class CameraManipulator;

class CanvasManipulationCoordinator : public QObject
{
    Q_OBJECT
public:
    CanvasManipulationCoordinator();
    ~CanvasManipulationCoordinator() override; // runs shutdown

    // The registration id, never reused; 0 (with a warning) for a missing target or context, a context
    // of another thread, a differing second binding of the same target, flags other than 1 or exhausted
    // ids. The same binding again answers its id.
    quint64 registerTarget(const CanvasManipulationBinding& binding);
    // False for 0 or an unknown id. A removed target is not notified, also when it was dragged.
    bool unregisterTarget(quint64 id);

    // Builds the gizmos in the canvas's scene; cancels a drag and re-reads every target.
    bool initializeRenderContext(const std::shared_ptr<mervik::SceneBridge::Viewer>& viewer,
                                 const std::shared_ptr<mervik::SceneBridge::Scene>& scene,
                                 const std::shared_ptr<mervik::SceneBridge::Stage>& stage);
    void releaseRenderContext();
    void setDevicePixelRatio(double ratio);
    // Once per frame before rendering: reads every target and places its gizmo.
    void synchronizeVisuals();
    // Press, double click, move, release, wheel and cancel; true when the event was taken (the camera
    // manipulator must not see it). projector maps world points to device pixels.
    bool handleInputEvent(const CanvasInputEvent& event, CameraManipulator* projector);
    // Ends hover and drag; the target keeps the pose it applied last.
    void cancelSession();
    // Whether something visible changed since the last call; clears the flag.
    bool takeRenderUpdateRequested();
    bool hasActiveSession() const { return m_session.registrationId != 0; }
    // Slot of the theme's change signal: re-colours the gizmos.
    void refreshThemeColors();
    // Final: drops every registration and the gizmos without notifying anybody.
    void shutdown();

    bool isShutDown() const { return m_shutDown; }
    bool isRenderContextReady() const { return m_renderContextReady; }
    std::size_t registrationCount() const { return m_registrations.size(); }
    quint64 hoveredId() const { return m_hoveredId; }
    quint64 draggedId() const { return m_session.registrationId; }
    // Screen displacement (device pixels) of one world step along the drag axis, and that step.
    double dragScreenAxisX() const { return m_session.screenAxisX; }
    double dragScreenAxisY() const { return m_session.screenAxisY; }
    double dragWorldStep() const { return m_session.worldStep; }
    CanvasManipulationVisualRegistry* visualRegistry() const { return m_visualRegistry.get(); }
    void setNextRegistrationIdForTesting(quint64 next) { m_nextRegistrationId = next; }

private:
    struct Registration
    {
        quint64 id = 0;
        ICanvasManipulationTarget* target = nullptr;
        QPointer<QObject> lifetimeContext;
        QMetaObject::Connection lifetimeConnection;
        std::uint32_t primitiveFlags = 0;
        std::uint64_t snapshotRevision = 0;
        bool hasSnapshot = false;
        bool interactive = false;
    };
    struct DragSession
    {
        quint64 registrationId = 0;
        int pressX = 0;
        int pressY = 0;
        CanvasManipulationSnapshot startSnapshot;
        mervik::geometry::Vector3d axis{0.0, 0.0, 1.0};
        double screenAxisX = 0.0;
        double screenAxisY = 0.0;
        double worldStep = 0.0;
        std::uint64_t appliedRevision = 0;
    };

    bool isOnOwningThread(const char* operation) const;
    Registration* find(quint64 id);
    static bool reachable(const Registration& r);
    bool readSnapshot(Registration& r, CanvasManipulationSnapshot& snapshot);
    bool applySnapshot(Registration& r, const CanvasManipulationSnapshot& snapshot, bool force);
    void invalidateRegistration(Registration& r);
    void refreshRegistration(quint64 id);
    void updateHover(int x, int y);
    bool beginDrag(quint64 id, int x, int y, CameraManipulator* projector);
    static bool computeDragProjection(const CanvasManipulationSnapshot& snapshot, CameraManipulator& projector,
                                      DragSession& session);
    void updateDrag(int x, int y);
    void clearInteraction(quint64 id);
    void updateInteractionStates();
    void notifyTargetInteractionState(quint64 id, CanvasManipulationInteractionState state);
    bool removeRegistration(quint64 id);
    void resetSnapshotStates();
    void markDirty() { m_renderUpdateRequested = true; }

    std::unique_ptr<CanvasManipulationVisualRegistry> m_visualRegistry;
    std::vector<Registration> m_registrations;
    quint64 m_nextRegistrationId = 1;
    quint64 m_hoveredId = 0;
    quint64 m_notifiedId = 0;
    CanvasManipulationInteractionState m_notifiedState = CanvasManipulationInteractionState::Idle;
    DragSession m_session;
    bool m_renderContextReady = false;
    bool m_renderUpdateRequested = false;
    bool m_shutDown = false;
};
