#pragma once

#include <ScenePane/CanvasManipulationTarget.h>

#include <QObject>
#include <QPointer>

class QWidget;
class SectionPlaneStateController;

// Lets the user drag the section plane up and down in the canvas: registers itself with the canvas's
// manipulation coordinator (event 79, again on every canvas-ready event until an id is held), describes
// the plane from the state controller's record and turns a proposed pose's height into an elevation
// change. A shut-down adapter refuses everything. Every operation refuses, with a warning, to run off
// the adapter's (GUI) thread.
class SectionPlaneManipulationAdapter : public QObject, public ICanvasManipulationTarget
{
    Q_OBJECT
public:
    SectionPlaneManipulationAdapter(QPointer<SectionPlaneStateController> stateController, quint64 revision = 1,
                                    QObject* parent = nullptr);
    ~SectionPlaneManipulationAdapter() override;   // runs shutdown

    // Connects the state signals and the canvas-ready route; false when shut down, without a state
    // controller or when the route is refused.
    bool initialize();
    // Registers once the canvas exists; a refusal (id 0) leaves it unregistered until the next try.
    void tryRegister();
    void unregisterManipulation();
    void shutdown();

    bool getManipulationSnapshot(CanvasManipulationSnapshot& snapshot) override;
    CanvasManipulationApplyResult applyCandidatePose(const CanvasManipulationPose& pose) override;
    void onInteractionStateChanged(CanvasManipulationInteractionState state) override;

    quint64 registrationId() const { return m_registrationId; }
    quint64 revision() const { return m_revision; }
    bool isInitialized() const { return m_initialized; }

private:
    bool onOwningThread(const char* operation) const;
    void bumpRevision();
    void onCanvasWidgetReady(QWidget* canvas);
    // The plane's current pose; false for a keep side that is neither side.
    bool currentPose(CanvasManipulationPose& pose, bool active) const;

    QPointer<SectionPlaneStateController> m_stateController;
    quint64 m_registrationId = 0;
    quint64 m_revision = 1;
    bool m_initialized = false;
    bool m_shutDown = false;
};
