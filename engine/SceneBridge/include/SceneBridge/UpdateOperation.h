// The per-frame work of a viewer: one-shot frame operations and continue operations that run every
// frame until they finish or are removed. A viewer runs its queue once per render, before it draws.
// Render thread only; no locks.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>

namespace mervik::SceneBridge {

class Viewer;

// A piece of work on a viewer plus a finished flag that derived operations set.
class Operation
{
public:
    explicit Operation(std::function<void(Viewer*)> function = {});
    Operation(const Operation&) = default;
    Operation& operator=(const Operation&) = default;
    virtual ~Operation();

    // Calls the function with the viewer when there is one.
    virtual void operator()(Viewer* viewer);
    bool isFinished() const { return m_finished; }

protected:
    void setFinished(bool finished) { m_finished = finished; }

private:
    std::function<void(Viewer*)> m_function;
    bool m_finished = false;
};

// Copies share the operation objects (the queues are copied).
class UpdateOperation
{
public:
    // Frame operations one run carries out at most; the rest wait for the next frame (with a warning),
    // so an operation that keeps queueing itself cannot stall the render thread.
    static constexpr std::size_t kMaxFrameOperationsPerRun = 4096;

    // Appends to the frame queue; null is ignored.
    void pushFrameOperation(std::shared_ptr<Operation> operation);
    // The oldest frame operation, removed from the queue; null when empty.
    std::shared_ptr<Operation> popFrameOperation();
    // Appends to the continue list; null is ignored. Throws std::length_error ("list too long") when
    // the list cannot grow.
    void pushContinueOperation(std::shared_ptr<Operation> operation);
    // Removes every entry pointing to that object; safe while run walks the list (also from an
    // operation): the entries are then skipped and unlinked by the walk.
    void removeContinueOperation(const std::shared_ptr<Operation>& operation);
    // Runs the frame queue (also what is queued meanwhile, up to the bound), then every continue
    // operation once, unlinking the finished ones. A null viewer does nothing.
    void run(Viewer* viewer);

    std::size_t frameOperationCount() const { return m_frame.size(); }
    // Entries of the continue list, removed ones not yet unlinked excluded.
    std::size_t continueOperationCount() const;

private:
    std::deque<std::shared_ptr<Operation>> m_frame;
    std::list<std::shared_ptr<Operation>> m_continue;
    bool m_walking = false;
};

} // namespace mervik::SceneBridge
