// The two queues of streaming command batches and the per-frame pump that takes them out within a
// payload byte budget and hands each command to its execution.
//
// Threads: enqueue from any thread; takes and the pump on the render thread only. Each queue has its
// own mutex, held only to append, to move batches out or to put a paused batch back; never while a
// batch is weighed or executed, and never together with the other queue's mutex.
#pragma once

#include <SceneBridge/StreamingCommands.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace mervik::SceneBridge {

// What the pump calls for each command type; the LOD runtime implements it, tests record through it.
class StreamingCommandExecutions
{
public:
    virtual ~StreamingCommandExecutions() = default;
    virtual bool executeStreamingCreateObject(const StreamingCommand& command) = 0;
    virtual bool executeStreamingDestroyObject(const StreamingCommand& command) = 0;
    virtual bool executeStreamingUpdateObject(const StreamingCommand& command) = 0;
    virtual bool executeStreamingSetMaterial(const StreamingCommand& command) = 0;
    virtual bool executeStreamingSetPointCloudConfig(const StreamingCommand& command) = 0;
};

class StreamingCommandQueue
{
public:
    // Splits the batch by kind (SetMaterial and SetPointCloudConfig immediate, all else budgeted),
    // both parts keeping the sequence and the order; empty parts are not queued.
    void enqueue(StreamingCommandBatch batch);
    // Appends every immediate batch, oldest first, emptying that queue.
    void takeImmediate(std::vector<StreamingCommandBatch>& out);
    // Budgeted batches from the front while the payload budget lasts. The first batch carrying payload
    // is always taken; a later one that does not fit is put back at the front (logged at trace level)
    // and blocks everything behind it until the next call. Batches without payload cost nothing.
    std::vector<StreamingCommandBatch> takeReady(std::uint64_t payloadBudgetBytes);
    // Immediate batches first, then the ready budgeted ones; in each budgeted batch every command but
    // DestroyObject in order, then the DestroyObjects in order. Unknown types are skipped. True when a
    // DestroyObject ran or any other execution answered true.
    bool pump(std::uint64_t payloadBudgetBytes, StreamingCommandExecutions& executions);

    // Sizes of the two queues, for tests.
    std::size_t immediateCount() const;
    std::size_t budgetedCount() const;

    // Payload bytes of a batch: the sum over its records that carry a payload.
    static std::uint64_t payloadBytes(const StreamingCommandBatch& batch);

private:
    mutable std::mutex m_immediateMutex;
    std::vector<StreamingCommandBatch> m_immediate; // guarded by m_immediateMutex
    mutable std::mutex m_budgetedMutex;
    std::deque<StreamingCommandBatch> m_budgeted; // guarded by m_budgetedMutex
};

} // namespace mervik::SceneBridge
