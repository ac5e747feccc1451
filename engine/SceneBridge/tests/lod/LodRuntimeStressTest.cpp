// The LOD runtime under concurrent use: registrations and removals, engine callbacks, executor pushes
// from the executor's own threads and render-thread pumps at once. Meant for ThreadSanitizer builds
// (TARSILON_SANITIZE=thread); in other builds it checks that nothing is lost or numbered twice.
#include "lod/LodFixtures.h"
#include "lod/WorkerQueue.h"

#include "Register/LodRuntimeRegistry.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using Clock = std::chrono::steady_clock;

// Answers every job from two worker threads: expands with eight children, loads with a small payload
// (every fifth load reports a failure). Notes every job number it sees.
class ThreadedExecutor final : public LodExecutor
{
public:
    ThreadedExecutor() : LodExecutor(11) {}

    // Halts the two worker threads. The test calls this only after the binder and engine threads
    // have joined, so no queued push can race the final drain.
    void stop() { m_workers.stop(); }

    bool buildMeshInfo(LodMeshInfo& info) override
    {
        // Every registration gets the same info from splatInfo(0), so registering never fails at
        // the mesh-info step.
        info = test::splatInfo(0);
        return true;
    }
    bool submitInit(const LodTaskTicket& ticket, LodInitResultSink& sink) override
    {
        // The task holds the sink by reference, so the sink has to stay alive until the worker
        // runs it. The test stops the workers before its last pumps and before detaching.
        return post(ticket, [ticket, &sink] {
            LodTaskResult r{ticket, {test::makeVoxel(1, test::kNoParent, 0)}, true};
            sink.pushInit(r);
        });
    }
    bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                      LodExpandResultSink& sink) override
    {
        // The request ids are copied into the task, so the worker never reads the caller's request
        // array after submitExpand returns.
        return post(ticket, [ticket, ids = test::requestIds(requests, count), &sink] {
            LodTaskResult r{ticket, {}, true};
            // Each requested id gets children id*8 to id*8+7, kept below 4096. For example, id 3
            // gives 24..31, id 511 gives 4088..4095, and id 512 gives none.
            for (std::uint64_t id : ids)
                for (std::uint64_t k = 0; k < 8 && id * 8 + k < 4096; ++k)
                    r.voxels.push_back(test::makeVoxel(id * 8 + k, id, 2, true));
            sink.pushExpand(r);
        });
    }
    bool submitLoad(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                    LodLoadResultSink& sink) override
    {
        return post(ticket, [ticket, ids = test::requestIds(requests, count), &sink] {
            // Jobs whose number is a multiple of 5 (5, 10, 15, ...) report failure, yet their
            // voxels are still filled and pushed.
            LodTaskResult r{ticket, {}, ticket.job % 5 != 0};
            for (std::uint64_t id : ids) {
                // Using id/8 as the parent matches the expand numbering, so voxel 27 names 3 as
                // its parent.
                LodVoxel v = test::makeVoxel(id, id / 8, 2);
                v.payload = LodVoxelPayload{};
                v.payload->attributes.push_back(test::attribute(test::splatInfo(1).attributes[0],
                                                                test::bytesOf(test::sequence(12))));
                r.voxels.push_back(std::move(v));
            }
            sink.pushLoad(r);
        });
    }
    // Counts each release notification. The test compares this count with the removals at the end.
    void notifyLodMeshReleased(std::uint64_t) override { ++released; }

    std::size_t jobCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_jobs.size();
    }
    std::size_t duplicateJobs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_duplicates;
    }
    std::atomic<int> released{0};

private:
    // The job number is recorded under the lock before the task is queued. A repeated number is
    // counted in m_duplicates but is still posted, and every submission is accepted.
    bool post(const LodTaskTicket& ticket, std::function<void()> task)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_jobs.insert(ticket.job).second)
                ++m_duplicates;
        }
        m_workers.post(std::move(task));
        return true;
    }

    mutable std::mutex m_mutex;
    std::set<std::uint64_t> m_jobs; // guarded by m_mutex
    std::size_t m_duplicates = 0;   // guarded by m_mutex
    // Two threads run the posted tasks, so result pushes arrive at the same time as each other and
    // as the render-thread pumps.
    test::WorkerQueue m_workers{2};
};

TEST(LodRuntimeStress, BindingsCallbacksPushesAndPumpsAtOnce)
{
    // The registry is a process-wide instance, so leftover state is cleared first: the recorder is
    // reset, every viewer is detached, queued batches are drained with the largest unsigned
    // limits, and then exactly one viewer is attached.
    LodRuntimeRegistry& runtime = LodRuntimeRegistry::instance();
    rec::reset();
    while (runtime.viewerCount() > 0)
        runtime.detachViewer();
    runtime.takeReadyBatches(~0u, ~0ull);
    runtime.attachViewer();

    auto executor = std::make_shared<ThreadedExecutor>();
    const auto until = Clock::now() + std::chrono::milliseconds(600);
    std::atomic<bool> done{false};
    std::atomic<int> registrations{0}, removals{0};

    std::thread binder([&] {
        // Turns cycle over six slots. An empty slot registers a new mesh and a filled slot
        // unregisters and clears it, so each slot flips every sixth turn. A removal counts only
        // when unregisterBinding returns true.
        std::vector<std::shared_ptr<LodMesh>> slots(6);
        std::uint64_t turn = 0;
        while (!done) {
            auto& slot = slots[turn++ % slots.size()];
            if (slot) {
                if (runtime.unregisterBinding(slot->getId()))
                    ++removals;
                slot.reset();
            } else {
                slot = std::make_shared<LodMesh>(IdManager::getInstance().getId(), PrimitiveTopology(3));
                LodMeshInfo info;
                if (runtime.registerExecutor(executor, slot, info))
                    ++registrations;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // After the stop flag is set, any mesh still in a slot is unregistered, so removals can
        // match registrations.
        for (auto& slot : slots)
            if (slot && runtime.unregisterBinding(slot->getId()))
                ++removals;
    });
    std::thread engine([&] {
        std::uint64_t n = 0;
        while (!done) {
            std::vector<std::uint64_t> loads, unloads, expands;
            for (int i = 0; i < 16; ++i) {
                // Ids stay in 1..600. For example, n=0 and i=1 give 14. The i%3 split puts six ids
                // in expands (i=0,3,...,15), five in loads and five in unloads.
                const std::uint64_t id = 1 + (n * 7 + std::uint64_t(i) * 13) % 600;
                (i % 3 == 0 ? expands : i % 3 == 1 ? loads : unloads).push_back(id);
            }
            rec::fireStreamingRequest(loads, unloads, expands);
            rec::fireStreamingProgress(std::uint32_t(n % 4));
            ++n;
            std::this_thread::yield();
        }
    });

    std::size_t pumps = 0;
    while (Clock::now() < until) {
        // These limits bound each pump call, so the loop returns often enough to check the clock.
        runtime.pumpAll(256, 64 * 1024);
        ++pumps;
    }
    // The order matters: stop and join both threads, stop the executor so no worker can push, then
    // pump without limits until pumpAll returns false.
    done = true;
    binder.join();
    engine.join();
    executor->stop();
    while (runtime.pumpAll(~0u, ~0ull)) {
    }
    // Ready batches are dropped and the viewer is detached, which leaves the registry as it was
    // found.
    runtime.takeReadyBatches(~0u, ~0ull);
    runtime.detachViewer();

    EXPECT_GT(pumps, 0u);
    EXPECT_GT(registrations.load(), 0);
    EXPECT_EQ(removals.load(), registrations.load());
    EXPECT_EQ(executor->released.load(), removals.load()) << "each removal notified once";
    EXPECT_EQ(executor->duplicateJobs(), 0u) << "job numbers are unique";
    EXPECT_GT(executor->jobCount(), 0u);
}

} // namespace
} // namespace mervik::SceneBridge
