// The streaming command queues and their pump over a recording seam of the five executions: the split
// by kind, the payload budget with its pause, the destroy-last order inside a batch, skipped types, the
// pump's answer, and producers on several threads while the render thread pumps.
#include "lod/LodFixtures.h"
#include "support/LogCapture.h"

#include "Register/LodRuntimeRegistry.h"
#include "Register/StreamingCommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace mervik::SceneBridge {
namespace {

using CommandType = StreamingCommandType;

// Records (type, lodMeshId) of every execution in order; answers `answer` for all but DestroyObject.
class RecordingExecutions final : public StreamingCommandExecutions
{
public:
    // CreateObject, UpdateObject, SetMaterial and SetPointCloudConfig all report `answer`, so one
    // field makes a test's executions all accepted or all refused.
    bool executeStreamingCreateObject(const StreamingCommand& c) override { return record(c); }
    // DestroyObject reports true whatever `answer` holds; the "destroy of an unknown object" case
    // in PumpAnswersWhetherAnythingChanged expects a change with `answer` false because of this.
    bool executeStreamingDestroyObject(const StreamingCommand& c) override
    {
        record(c);
        return true;
    }
    bool executeStreamingUpdateObject(const StreamingCommand& c) override { return record(c); }
    bool executeStreamingSetMaterial(const StreamingCommand& c) override { return record(c); }
    bool executeStreamingSetPointCloudConfig(const StreamingCommand& c) override { return record(c); }

    // "C1" = CreateObject of id 1, and so on (D destroy, U update, M material, P point config).
    std::vector<std::string> calls() const
    {
        // Returns a copy taken under the lock, so the caller never walks the vector while record()
        // appends to it from the pumping thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    // Default false: every execution except DestroyObject is refused unless a test sets it.
    bool answer = false;

private:
    bool record(const StreamingCommand& c)
    {
        // The letter is picked by the command type's numeric value, so this string has to follow
        // the order of StreamingCommandType's enumerators.
        static const char letters[] = "CDUMP";
        std::lock_guard<std::mutex> lock(m_mutex);
        // For example an UpdateObject command for id 5 is recorded as "U5".
        m_calls.push_back(std::string(1, letters[std::size_t(c.type)]) + std::to_string(c.lodMeshId));
        return answer;
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// With payloadBytes nonzero, the command gets one voxel whose single POSITION attribute holds that
// many zero bytes, which is what the queue's payload budget counts; with 0 there is no voxel and
// the command is payload-free.
StreamingCommand command(CommandType type, std::uint64_t id, std::size_t payloadBytes = 0)
{
    StreamingCommand c;
    c.type = type;
    c.lodMeshId = id;
    if (payloadBytes) {
        LodVoxel voxel = test::makeVoxel(id);
        voxel.payload = LodVoxelPayload{};
        voxel.payload->attributes.push_back(test::attribute(
            test::layout("POSITION", 1, 1), std::make_shared<std::vector<std::uint8_t>>(payloadBytes)));
        c.voxels.push_back(std::move(voxel));
    }
    return c;
}

StreamingCommandBatch batch(std::uint64_t sequence, std::vector<StreamingCommand> commands)
{
    return StreamingCommandBatch{sequence, std::move(commands)};
}

std::vector<std::uint64_t> sequences(const std::vector<StreamingCommandBatch>& batches)
{
    std::vector<std::uint64_t> out;
    for (const auto& b : batches)
        out.push_back(b.sequence);
    return out;
}

// SetMaterial and SetPointCloudConfig go to the immediate part; CreateObject, DestroyObject and an
// unknown type value go to the budgeted part, as the "mixed" and "unknown type" cases show.
TEST(StreamingCommandQueue, SplitsBatchesByKindKeepingSequenceAndOrder)
{
    struct Case
    {
        const char* label;
        std::vector<CommandType> types;
        std::size_t immediate, budgeted; // commands in each part; 0 = no batch queued
    };
    const std::vector<Case> cases = {
        {"only SetMaterial", {CommandType::SetMaterial, CommandType::SetMaterial}, 2, 0},
        {"only CreateObject", {CommandType::CreateObject, CommandType::CreateObject}, 0, 2},
        {"mixed",
         {CommandType::CreateObject, CommandType::SetPointCloudConfig, CommandType::DestroyObject,
          CommandType::SetMaterial},
         2, 2},
        {"unknown type goes with the objects", {StreamingCommandType(7)}, 0, 1},
        {"empty batch", {}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // A fresh queue per case, so batches left by an earlier case cannot change the counts.
        StreamingCommandQueue queue;
        std::vector<StreamingCommand> commands;
        // Ids 1, 2, 3 and so on follow the incoming order, so the ascending check below catches
        // any reordering inside a part.
        for (std::size_t i = 0; i < k.types.size(); ++i)
            commands.push_back(command(k.types[i], i + 1));
        queue.enqueue(batch(77, std::move(commands)));
        // These count batches, not commands: a split batch adds one batch to each queue that
        // receives at least one of its commands.
        EXPECT_EQ(queue.immediateCount(), k.immediate ? 1u : 0u);
        EXPECT_EQ(queue.budgetedCount(), k.budgeted ? 1u : 0u);

        std::vector<StreamingCommandBatch> immediate;
        queue.takeImmediate(immediate);
        // Budget 0 still returns these payload-free batches, just as payload-free batches before
        // the pause are taken in the budget cases.
        const std::vector<StreamingCommandBatch> budgeted = queue.takeReady(0);
        using Part = std::pair<const std::vector<StreamingCommandBatch>*, std::size_t>;
        // One loop checks both parts: a part expected empty must come back empty, otherwise it
        // must be a single batch that keeps sequence 77.
        for (const Part& part : {Part(&immediate, k.immediate), Part(&budgeted, k.budgeted)}) {
            if (part.second == 0) {
                EXPECT_TRUE(part.first->empty());
                continue;
            }
            ASSERT_EQ(part.first->size(), 1u);
            const StreamingCommandBatch& b = part.first->front();
            EXPECT_EQ(b.sequence, 77u);
            ASSERT_EQ(b.commands.size(), part.second);
            for (std::size_t i = 1; i < b.commands.size(); ++i)
                EXPECT_LT(b.commands[i - 1].lodMeshId, b.commands[i].lodMeshId) << "incoming order kept";
        }
    }
}

TEST(StreamingCommandQueue, PayloadBudgetTakesTheFirstPayloadAndPausesTheRest)
{
    // payloadBytes sums the attribute bytes of a batch's voxels: one command carrying 10 bytes
    // gives 10.
    ASSERT_EQ(StreamingCommandQueue::payloadBytes(batch(0, {command(CommandType::CreateObject, 1, 10)})), 10u);
    struct Case
    {
        const char* label;
        std::vector<std::size_t> payloads; // bytes per queued batch (sequence = index + 1)
        std::uint64_t budget;
        std::vector<std::uint64_t> taken;
        std::string pauseLine; // empty: no pause
    };
    // First case traced: batch 1 takes 10 of 15, leaving 5; batch 2 carries 0 and passes; batch 3
    // needs 10 > 5, so it pauses with remainingPayloadBytes=5. With budget 0 the first payload
    // batch (2) still passes. A first payload batch of 100 passes a budget of 15, and the 0-byte
    // batch after it follows without any pause line.
    const std::vector<Case> cases = {
        {"10, 0, 10 with budget 15", {10, 0, 10}, 15, {1, 2},
         "stream batches paused: payload budget reached sequence=3 commands=1 payloadBytes=10 remainingPayloadBytes=5"},
        {"budget 0: first payload taken, payload-free ones before the pause too", {0, 10, 0, 10, 0}, 0, {1, 2, 3},
         "sequence=4 commands=1 payloadBytes=10 remainingPayloadBytes=0"},
        {"first batch larger than the budget", {100, 0}, 15, {1, 2}, ""},
        {"everything fits", {5, 5, 5}, 15, {1, 2, 3}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        test::LogCapture log;
        StreamingCommandQueue queue;
        for (std::size_t i = 0; i < k.payloads.size(); ++i)
            queue.enqueue(batch(i + 1, {command(CommandType::CreateObject, i + 1, k.payloads[i])}));
        EXPECT_EQ(sequences(queue.takeReady(k.budget)), k.taken);
        if (k.pauseLine.empty()) {
            EXPECT_FALSE(log.contains("paused"));
            // With no pause every batch was taken, so nothing budgeted remains.
            EXPECT_EQ(queue.budgetedCount(), 0u);
        } else {
            EXPECT_TRUE(log.contains(k.pauseLine));
            // The paused batch is first in the next take.
            const auto next = queue.takeReady(k.budget);
            ASSERT_FALSE(next.empty());
            // Sequences are index + 1, so the paused batch is taken.size() + 1: 3 in the first
            // case, 4 in the second.
            EXPECT_EQ(next.front().sequence, k.taken.size() + 1);
        }
    }
}

TEST(StreamingCommandQueue, PumpRunsImmediateFirstDestroysLastSkipsUnknownTypes)
{
    StreamingCommandQueue queue;
    RecordingExecutions exec;
    queue.enqueue(batch(1, {command(CommandType::DestroyObject, 1), command(CommandType::CreateObject, 2),
                            command(CommandType::DestroyObject, 3), command(StreamingCommandType(7), 4),
                            command(CommandType::UpdateObject, 5)}));
    queue.enqueue(batch(2, {command(CommandType::CreateObject, 6), command(CommandType::SetMaterial, 7)}));
    queue.enqueue(batch(3, {command(CommandType::SetPointCloudConfig, 8)}));
    // The 1 MiB budget is far above these payload-free commands, so nothing pauses; with `answer`
    // false every create, update and material is refused, and only the destroys make the pump
    // report a change.
    EXPECT_TRUE(queue.pump(1u << 20, exec)) << "a DestroyObject counts as a change";
    // Immediate commands of every batch run first (M7 from batch 2, P8 from batch 3), then
    // budgeted batches in sequence; inside batch 1 creates and updates run before its destroys,
    // type 7 runs nothing, and C6 of batch 2 still follows D3, so destroy-last holds per batch.
    EXPECT_EQ(exec.calls(), (std::vector<std::string>{"M7", "P8", "C2", "U5", "D1", "D3", "C6"}));
    EXPECT_EQ(queue.immediateCount() + queue.budgetedCount(), 0u);
}

TEST(StreamingCommandQueue, PumpAnswersWhetherAnythingChanged)
{
    struct Case
    {
        const char* label;
        std::vector<StreamingCommand> commands;
        bool answer;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"nothing queued", {}, true, false},
        {"only refused commands", {command(CommandType::CreateObject, 1), command(CommandType::SetMaterial, 2)}, false,
         false},
        {"one accepted command", {command(CommandType::UpdateObject, 1), command(CommandType::CreateObject, 2)}, true,
         true},
        {"a destroy of an unknown object", {command(CommandType::DestroyObject, 9)}, false, true},
        {"only an unknown type", {command(StreamingCommandType(7), 1)}, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        StreamingCommandQueue queue;
        RecordingExecutions exec;
        exec.answer = k.answer;
        queue.enqueue(batch(1, k.commands));
        // The pump reports a change only when some execution returned true; an empty queue or a
        // queue holding only type 7 reports none.
        EXPECT_EQ(queue.pump(1u << 20, exec), k.changed);
    }
}

TEST(StreamingCommandQueue, ProducersOnSeveralThreadsWhileTheRenderThreadPumps)
{
    constexpr int kProducers = 4, kBatches = 300;
    StreamingCommandQueue queue;
    RecordingExecutions exec;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kBatches; ++i) {
                // Producer p's batch i gets id p * 100000 + i + 1 (producer 2's first batch is
                // 200001); dividing by 100000 below recovers the producer because kBatches stays
                // under 100000.
                const std::uint64_t id = std::uint64_t(p) * 100000 + std::uint64_t(i) + 1;
                // Each batch carries a 16-byte create, so a 64-byte budget takes four of them per
                // pump (an exact fill is taken, as in the "everything fits" case) and pauses the
                // fifth.
                queue.enqueue(batch(id, {command(CommandType::CreateObject, id, 16),
                                         command(CommandType::SetMaterial, id),
                                         command(CommandType::DestroyObject, id)}));
            }
            ++done;
        });
    // Pumping while producers still append makes enqueue and pump race over the queues.
    while (done.load() < kProducers)
        queue.pump(64, exec); // a small budget: pauses happen while producers append
    for (auto& t : producers)
        t.join();
    // Drains batches that were paused or enqueued after the last pump of the loop above.
    while (queue.immediateCount() + queue.budgetedCount() > 0)
        queue.pump(64, exec);

    // Every command ran once; per producer, batches kept their order.
    const auto calls = exec.calls();
    // 4 producers × 300 batches × 3 commands gives 3600 executions, so each command ran exactly
    // once.
    EXPECT_EQ(calls.size(), std::size_t(kProducers * kBatches * 3));
    std::vector<std::uint64_t> lastCreate(kProducers, 0);
    for (const std::string& call : calls) {
        // Only creates are checked: one producer's ids rise with its batch index, so rising create
        // ids show that its batches kept their order.
        if (call[0] != 'C')
            continue;
        const std::uint64_t id = std::stoull(call.substr(1));
        const std::size_t producer = std::size_t(id / 100000);
        EXPECT_GT(id, lastCreate[producer]);
        lastCreate[producer] = id;
    }
}

TEST(StreamingCommandQueue, TheExportQueuesIntoTheRuntime)
{
    auto& runtime = LodRuntimeRegistry::instance();
    // pushStreamingCommands fills the process-wide runtime's queues, which split the batch the
    // same way as a local queue.
    pushStreamingCommands(
        batch(5, {command(CommandType::DestroyObject, 0xDE57), command(CommandType::SetMaterial, 0)}));
    std::vector<StreamingCommandBatch> immediate;
    runtime.takeImmediateStreamBatches(immediate);
    ASSERT_EQ(immediate.size(), 1u);
    EXPECT_EQ(immediate.front().sequence, 5u);
    const auto budgeted = runtime.takeReadyStreamBatches(0);
    ASSERT_EQ(budgeted.size(), 1u);
    EXPECT_EQ(budgeted.front().commands.front().lodMeshId, 0xDE57u);
    // Both takes already emptied the queues, so the pump finds nothing and reports no change.
    EXPECT_FALSE(runtime.pumpStreamingCommands(1u << 20)) << "both queues were emptied";
}

} // namespace
} // namespace mervik::SceneBridge
