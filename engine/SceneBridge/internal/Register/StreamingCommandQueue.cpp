/*
 * Splits incoming streaming command batches into two queues, each behind its own mutex. Material
 * and point-cloud config changes go to an immediate queue, and everything else goes to a budgeted
 * queue. Once per pump, every immediate batch is taken, then budgeted batches are taken from the
 * front until a payload byte budget is spent. A batch's weight is the estimated size of its voxel
 * payloads, computed outside any lock. Commands are dispatched through the
 * StreamingCommandExecutions interface, and pump reports whether anything changed.
 * pushStreamingCommands forwards a batch to the LOD registry instead of to a local queue.
 */
#include "Register/StreamingCommandQueue.h"

#include "LoggerState.h"
#include "Register/LodRuntimeRegistry.h"

#include <utility>

namespace mervik::SceneBridge {

namespace {

// These command types bypass the payload budget whatever their size.
bool isImmediate(StreamingCommandType type)
{
    return type == StreamingCommandType::SetMaterial || type == StreamingCommandType::SetPointCloudConfig;
}

// Dispatches one command; unknown types are skipped. DestroyObject always counts as a change.
bool execute(const StreamingCommand& command, StreamingCommandExecutions& executions)
{
    switch (command.type) {
    case StreamingCommandType::CreateObject: return executions.executeStreamingCreateObject(command);
    // The destroy execution's answer is ignored, so a destroy always reports a change.
    case StreamingCommandType::DestroyObject: executions.executeStreamingDestroyObject(command); return true;
    case StreamingCommandType::UpdateObject: return executions.executeStreamingUpdateObject(command);
    case StreamingCommandType::SetMaterial: return executions.executeStreamingSetMaterial(command);
    case StreamingCommandType::SetPointCloudConfig: return executions.executeStreamingSetPointCloudConfig(command);
    }
    // Reached only for a type value outside the listed cases.
    return false;
}

} // namespace

void StreamingCommandQueue::enqueue(StreamingCommandBatch batch)
{
    if (batch.commands.empty())
        return;
    // Both halves carry the source batch's sequence, which the pause trace in takeReady logs.
    StreamingCommandBatch immediate, budgeted;
    immediate.sequence = budgeted.sequence = batch.sequence;
    for (StreamingCommand& command : batch.commands)
        (isImmediate(command.type) ? immediate : budgeted).commands.push_back(std::move(command));
    if (!immediate.commands.empty()) {
        std::lock_guard<std::mutex> lock(m_immediateMutex);
        m_immediate.push_back(std::move(immediate));
    }
    if (!budgeted.commands.empty()) {
        std::lock_guard<std::mutex> lock(m_budgetedMutex);
        m_budgeted.push_back(std::move(budgeted));
    }
}

void StreamingCommandQueue::takeImmediate(std::vector<StreamingCommandBatch>& out)
{
    std::vector<StreamingCommandBatch> taken;
    {
        std::lock_guard<std::mutex> lock(m_immediateMutex);
        // Swapping under the lock empties the queue in one step and keeps the lock short;
        // appending to out happens unlocked.
        taken.swap(m_immediate);
    }
    // An empty out takes the whole vector instead of moving batches one at a time.
    if (out.empty()) {
        out = std::move(taken);
        return;
    }
    out.reserve(out.size() + taken.size());
    for (StreamingCommandBatch& batch : taken)
        out.push_back(std::move(batch));
}

std::uint64_t StreamingCommandQueue::payloadBytes(const StreamingCommandBatch& batch)
{
    std::uint64_t bytes = 0;
    // Only voxels that carry a payload count, so a batch without voxels weighs 0.
    for (const StreamingCommand& command : batch.commands)
        for (const LodVoxel& voxel : command.voxels)
            if (voxel.payload)
                bytes += LodRuntimeRegistry::estimatePayloadBytes(*voxel.payload);
    return bytes;
}

std::vector<StreamingCommandBatch> StreamingCommandQueue::takeReady(std::uint64_t payloadBudgetBytes)
{
    std::vector<StreamingCommandBatch> ready;
    std::uint64_t remaining = payloadBudgetBytes;
    bool payloadTaken = false;
    // Each batch is popped under the lock and weighed outside it, so enqueue can keep appending
    // meanwhile.
    for (;;) {
        StreamingCommandBatch batch;
        {
            std::lock_guard<std::mutex> lock(m_budgetedMutex);
            if (m_budgeted.empty())
                break;
            batch = std::move(m_budgeted.front());
            m_budgeted.pop_front();
        }
        const std::uint64_t bytes = payloadBytes(batch);
        // The first payload batch is taken even when it alone exceeds the budget, so an oversized
        // batch cannot stall the queue. Example with a budget of 100 and batches of 150, 0 and 30
        // bytes: the 150-byte batch is taken (remaining 0), the 0-byte batch is taken, and the
        // 30-byte batch is put back.
        if (bytes > remaining && payloadTaken) {
            SCENEBRIDGE_LOG_TRACE("[LOD Registry] stream batches paused: payload budget reached sequence={} commands={} "
                                  "payloadBytes={} remainingPayloadBytes={}",
                                  batch.sequence, batch.commands.size(), bytes, remaining);
            std::lock_guard<std::mutex> lock(m_budgetedMutex);
            // It is put back at the front to keep order; batches enqueued meanwhile stay behind
            // it.
            m_budgeted.push_front(std::move(batch));
            break;
        }
        if (bytes > 0) {
            // Clamped at 0 instead of wrapping, because the first payload batch may exceed what
            // remains.
            remaining = bytes > remaining ? 0 : remaining - bytes;
            payloadTaken = true;
        }
        ready.push_back(std::move(batch));
    }
    return ready;
}

bool StreamingCommandQueue::pump(std::uint64_t payloadBudgetBytes, StreamingCommandExecutions& executions)
{
    std::vector<StreamingCommandBatch> immediate;
    // Immediate batches run before any budgeted batch of the same pump.
    takeImmediate(immediate);
    const std::vector<StreamingCommandBatch> budgeted = takeReady(payloadBudgetBytes);

    bool changed = false;
    // execute is evaluated before the ||, so every command runs even after changed became true.
    for (const StreamingCommandBatch& batch : immediate)
        for (const StreamingCommand& command : batch.commands)
            changed = execute(command, executions) || changed;
    for (const StreamingCommandBatch& batch : budgeted) {
        // The objects a batch destroys are still present while its other commands run.
        for (const StreamingCommand& command : batch.commands)
            if (command.type != StreamingCommandType::DestroyObject)
                changed = execute(command, executions) || changed;
        // Second pass: the destroys of the batch run after all its other commands.
        for (const StreamingCommand& command : batch.commands)
            if (command.type == StreamingCommandType::DestroyObject)
                changed = execute(command, executions) || changed;
    }
    return changed;
}

std::size_t StreamingCommandQueue::immediateCount() const
{
    std::lock_guard<std::mutex> lock(m_immediateMutex);
    return m_immediate.size();
}

std::size_t StreamingCommandQueue::budgetedCount() const
{
    std::lock_guard<std::mutex> lock(m_budgetedMutex);
    return m_budgeted.size();
}

void pushStreamingCommands(StreamingCommandBatch batch)
{
    LodRuntimeRegistry::instance().enqueueStreamingCommands(std::move(batch));
}

} // namespace mervik::SceneBridge
