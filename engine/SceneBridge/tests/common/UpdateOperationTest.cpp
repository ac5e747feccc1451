// The per-frame queue: same-run frame operations, finishing, double removal, the bound, removal while
// the continue list is walked.
#include <SceneBridge/UpdateOperation.h>
#include <SceneBridge/Viewer.h>

#include <gtest/gtest.h>

#include <vector>

namespace mervik::SceneBridge {
namespace {

// Runs a given number of times, then reports itself finished.
class Countdown : public Operation
{
public:
    Countdown(int runs, std::vector<int>* log, int tag) : m_runs(runs), m_log(log), m_tag(tag) {}
    void operator()(Viewer*) override
    {
        m_log->push_back(m_tag);
        // Worked example: with runs = 1, the first call brings it to 0 and marks the operation
        // finished.
        setFinished(--m_runs <= 0);
    }

private:
    int m_runs;
    std::vector<int>* m_log;
    int m_tag;
};

Viewer* fakeViewer()
{
    // A non-null viewer lets run execute the queued operations. A null viewer makes run do
    // nothing.
    return reinterpret_cast<Viewer*>(0x10); // never dereferenced by the queue
}

TEST(UpdateOperation, FrameOperationsQueuedDuringARunRunInIt)
{
    UpdateOperation queue;
    std::vector<int> log;
    queue.pushFrameOperation(std::make_shared<Operation>([&](Viewer*) {
        log.push_back(1);
        // An operation pushed while the run is going still runs in that run, after the ones queued
        // before it.
        queue.pushFrameOperation(std::make_shared<Operation>([&](Viewer*) { log.push_back(3); }));
    }));
    queue.pushFrameOperation(std::make_shared<Operation>([&](Viewer*) { log.push_back(2); }));
    queue.pushFrameOperation(nullptr);
    queue.run(nullptr);
    // The null push is not counted, so only the two real operations wait.
    EXPECT_EQ(queue.frameOperationCount(), 2u) << "a null viewer runs nothing";
    queue.run(fakeViewer());
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    // The queue is empty after the run, so pop returns null.
    EXPECT_EQ(queue.popFrameOperation(), nullptr);
}

TEST(UpdateOperation, ASelfQueueingOperationStopsAtTheBound)
{
    UpdateOperation queue;
    int runs = 0;
    std::function<void(Viewer*)> again = [&](Viewer*) {
        ++runs;
        // Every run queues one more, so only the per-run bound stops the loop, and the last push
        // is left for the next run.
        queue.pushFrameOperation(std::make_shared<Operation>(again));
    };
    queue.pushFrameOperation(std::make_shared<Operation>(again));
    queue.run(fakeViewer());
    EXPECT_EQ(runs, int(UpdateOperation::kMaxFrameOperationsPerRun));
    EXPECT_EQ(queue.frameOperationCount(), 1u) << "the rest waits for the next frame";
}

TEST(UpdateOperation, ContinueOperationsFinishAndAreRemoved)
{
    UpdateOperation queue;
    std::vector<int> log;
    auto once = std::make_shared<Countdown>(1, &log, 1);
    auto forever = std::make_shared<Countdown>(100, &log, 2);
    queue.pushContinueOperation(once);
    queue.pushContinueOperation(forever);
    // The same operation pushed twice runs twice per run. Over two runs that gives four 2s, while
    // the finished Countdown is dropped after its single run.
    queue.pushContinueOperation(forever);
    queue.run(fakeViewer());
    queue.run(fakeViewer());
    EXPECT_EQ(log, (std::vector<int>{1, 2, 2, 2, 2})) << "the finished one ran once";
    // One removal call drops every entry for the operation.
    queue.removeContinueOperation(forever);
    EXPECT_EQ(queue.continueOperationCount(), 0u) << "both entries removed";
}

TEST(UpdateOperation, RemovalDuringTheWalkIsSkippedSafely)
{
    UpdateOperation queue;
    std::vector<int> log;
    auto victim = std::make_shared<Countdown>(100, &log, 2);
    auto remover = std::make_shared<Operation>([&](Viewer*) {
        log.push_back(1);
        queue.removeContinueOperation(victim);
        // The remover runs first, removes the victim further down the list and appends a new
        // Countdown. The walk skips the victim and reaches the new one in the same run.
        queue.pushContinueOperation(std::make_shared<Countdown>(1, &log, 3));
    });
    queue.pushContinueOperation(remover);
    queue.pushContinueOperation(victim);
    queue.run(fakeViewer());
    EXPECT_EQ(log, (std::vector<int>{1, 3})) << "the removed entry is skipped, the appended one reached";
}

} // namespace
} // namespace mervik::SceneBridge
