/*
 * Queues work to run against a Viewer. Frame operations wait in a FIFO queue and each runs once,
 * at most kMaxFrameOperationsPerRun per run. Continue operations run on every run until they
 * report finished or are removed. m_walking marks a walk over the continue list, so removals
 * during the walk only null their entries and the walk itself does the erasing.
 */
#include <SceneBridge/UpdateOperation.h>

#include "LoggerState.h"

#include <stdexcept>

namespace mervik::SceneBridge {

Operation::Operation(std::function<void(Viewer*)> function) : m_function(std::move(function)) {}

Operation::~Operation() = default;

void Operation::operator()(Viewer* viewer)
{
    // An empty function makes the call a no-op.
    if (m_function)
        m_function(viewer);
}

void UpdateOperation::pushFrameOperation(std::shared_ptr<Operation> operation)
{
    if (operation)
        m_frame.push_back(std::move(operation));
}

std::shared_ptr<Operation> UpdateOperation::popFrameOperation()
{
    if (m_frame.empty())
        return nullptr;
    std::shared_ptr<Operation> first = std::move(m_frame.front());
    m_frame.pop_front();
    return first;
}

void UpdateOperation::pushContinueOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        return;
    if (m_continue.size() >= m_continue.max_size())
        throw std::length_error("list too long");
    m_continue.push_back(std::move(operation));
}

void UpdateOperation::removeContinueOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        return;
    // Every matching entry goes, so an operation pushed twice is removed from both places.
    for (auto it = m_continue.begin(); it != m_continue.end();) {
        if (*it != operation) {
            ++it;
        } else if (m_walking) {
            it->reset(); // the walk unlinks it; erasing here could pull the ground from under it
            ++it;
        } else {
            it = m_continue.erase(it);
        }
    }
}

std::size_t UpdateOperation::continueOperationCount() const
{
    std::size_t n = 0;
    // Only non-null entries count, so entries already removed but not yet erased by a walk are
    // left out.
    for (const auto& op : m_continue)
        n += op ? 1 : 0;
    return n;
}

void UpdateOperation::run(Viewer* viewer)
{
    if (!viewer)
        return;
    // When the cap is reached, the remaining operations stay queued for the next run.
    for (std::size_t done = 0; !m_frame.empty(); ++done) {
        if (done == kMaxFrameOperationsPerRun) {
            SCENEBRIDGE_LOG_WARN("[UpdateOperation] frame operations left for the next frame count={}",
                                 m_frame.size());
            break;
        }
        // The pop never yields null here, since the queue is non-empty and pushes reject null.
        const std::shared_ptr<Operation> op = popFrameOperation();
        (*op)(viewer);
    }

    if (m_walking)
        return; // a run from inside an operation leaves the list to the walk under way
    m_walking = true;
    for (auto it = m_continue.begin(); it != m_continue.end();) {
        const std::shared_ptr<Operation> op = *it; // kept alive while it runs
        bool drop = !op;
        if (op) {
            (*op)(viewer);
            // Checking *it catches an operation removed during its own call, which reset the
            // entry.
            drop = !*it || op->isFinished();
        }
        it = drop ? m_continue.erase(it) : std::next(it);
    }
    m_walking = false;
}

} // namespace mervik::SceneBridge
