// A manipulation target driven by the test: it answers a snapshot it holds, applies candidates like a
// section plane (moving origin and handle, bumping the revision), and can refuse, stay put or throw.
#pragma once

#include <ScenePane/CanvasManipulationTarget.h>

#include <QObject>

#include <stdexcept>
#include <vector>

namespace interactiontest {

class ScriptedManipulationTarget : public QObject, public ICanvasManipulationTarget
{
public:
    // Selects what raise throws: nothing, a std::runtime_error, or a plain int that is not a
    // std::exception.
    enum class Throw { Nothing, StdException, OtherValue };

    // The defaults describe a visible, interactive 4 by 3 plane at the origin facing +z, at
    // revision 1.
    ScriptedManipulationTarget()
    {
        snapshot.revision = 1;
        snapshot.visible = true;
        snapshot.interactive = true;
        snapshot.origin = {0, 0, 0};
        snapshot.normal = {0, 0, 1};
        snapshot.width = 4;
        snapshot.height = 3;
        snapshot.handlePosition = {0, 0, 0};
    }

    bool getManipulationSnapshot(CanvasManipulationSnapshot& out) override
    {
        // The read is counted before any throw or refusal, so failed reads count too.
        ++snapshotReads;
        raise(throwOnSnapshot, "snapshot broke");
        if (!hasSnapshot)
            return false;
        out = snapshot;
        return true;
    }

    CanvasManipulationApplyResult applyCandidatePose(const CanvasManipulationPose& pose) override
    {
        // Every pose is recorded before any throw. Only an Applied result moves the plane, through
        // moveTo.
        candidates.push_back(pose);
        raise(throwOnApply, "apply broke");
        if (applyResult == CanvasManipulationApplyResult::Applied)
            moveTo(pose.origin);
        return applyResult;
    }

    void onInteractionStateChanged(CanvasManipulationInteractionState state) override
    {
        // The state is recorded before any throw, so states lists every notification.
        states.push_back(state);
        raise(throwOnNotify, "notify broke");
    }

    // A change of the plane the coordinator did not ask for.
    void moveTo(const mervik::geometry::Point3d& origin)
    {
        // The handle moves by the origin's offset. For example, moving the origin from (0, 0, 0)
        // to (2, 0, 0) takes the handle at (0, 0, 1) to (2, 0, 1).
        snapshot.handlePosition = snapshot.handlePosition + (origin - snapshot.origin);
        snapshot.origin = origin;
        ++snapshot.revision;
    }

    // This object appears twice, once for each base, with flags defaulting to 1.
    CanvasManipulationBinding binding(std::uint32_t flags = 1) { return {this, this, flags}; }

    CanvasManipulationSnapshot snapshot;
    bool hasSnapshot = true;
    CanvasManipulationApplyResult applyResult = CanvasManipulationApplyResult::Applied;
    Throw throwOnSnapshot = Throw::Nothing;
    Throw throwOnApply = Throw::Nothing;
    Throw throwOnNotify = Throw::Nothing;
    int snapshotReads = 0;
    std::vector<CanvasManipulationPose> candidates;
    std::vector<CanvasManipulationInteractionState> states;

private:
    static void raise(Throw what, const char* text)
    {
        if (what == Throw::StdException)
            throw std::runtime_error(text);
        if (what == Throw::OtherValue)
            throw 7;
    }
};

} // namespace interactiontest
