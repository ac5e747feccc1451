// The materialisation service: order, queue cancellation, counts and a bounded destruction.
#include "MaterializationFixture.h"
#include "MaterializationPublication.h"
#include "VespiraNavigationLog.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace VespiraMaterialization;
using Result = CloudMaterializationService::Result;
using tarsilon::test::waitUntil;

// Adds nothing to the fixture; the tests use its downloaded(), entryFor() and base as they are.
class MaterializationServiceTest : public MaterializationFixture
{
};

TEST_F(MaterializationServiceTest, RunsRequestsOneAfterAnotherInOrder)
{
    // Each request gets a root of its own holding one archive with scene.ply, so each result's
    // openable path can be checked against its own root.
    QStringList roots;
    for (const char* name : {"a", "b", "c"})
        roots << downloaded(name, "model.zip", {testarchives::file("scene.ply", "ply")});
    CloudMaterializationService service;
    // One list records both signals in the order they arrive, so the test can check how the jobs
    // interleave.
    QStringList events; // "progress:<id>" / "finished:<id>"
    QObject::connect(&service, &CloudMaterializationService::materializationProgressChanged,
                     [&](const QString& id, const QString&, const auto&) { events << "progress:" + id; });
    QList<Result> results;
    QObject::connect(&service, &CloudMaterializationService::materializationFinished, [&](const Result& r) {
        events << "finished:" + r.operationId;
        results << r;
    });
    QStringList ids;
    for (const QString& root : roots)
        ids << service.requestOpenableFile(entryFor(root), {});
    // The ids are returned when the requests are made, before any job runs, numbered from 1 in
    // request order.
    EXPECT_EQ(ids, QStringList({"vespira-materialize-1", "vespira-materialize-2", "vespira-materialize-3"}));
    // The three jobs run one after another, so the wait for all three results gets a generous 30
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }, 30000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(results[i].operationId, ids[i]);
        EXPECT_EQ(results[i].openablePath, roots[i] + "/scene.ply") << results[i].error.message.toStdString();
    }
    // If the jobs overlapped, the second job's first progress could come before the first job's
    // finished signal; this check and the next one require each job to finish first.
    EXPECT_LT(events.indexOf("finished:" + ids[0]), events.indexOf("progress:" + ids[1]));
    EXPECT_LT(events.indexOf("finished:" + ids[1]), events.indexOf("progress:" + ids[2]));
    // The active count is polled here because it may not have reached zero yet when the last
    // finished signal arrives.
    EXPECT_TRUE(waitUntil([&] { return service.activeOperationCount() == 0; }));
}

TEST_F(MaterializationServiceTest, QueuedJobsAreDroppedAtShutdownAndTheRunningOneFinishes)
{
    CloudMaterializationService service;
    // With nothing queued or running, the cancellation returns no ids and reports the service as
    // not busy.
    const CloudMaterializationService::ShutdownCancellation idle = service.cancelQueuedForShutdown();
    EXPECT_TRUE(idle.cancelledOperationIds.isEmpty());
    EXPECT_FALSE(idle.busy);

    const QString blocked = downloaded("blocked", "model.zip", {testarchives::file("scene.ply", "ply")});
    QList<Result> finished;
    QObject::connect(&service, &CloudMaterializationService::materializationFinished, [&](const Result& r) { finished << r; });
    QStringList progressIds;
    QObject::connect(&service, &CloudMaterializationService::materializationProgressChanged,
                     [&](const QString& id, const QString&, const auto&) { progressIds << id; });
    // All three requests use this one gated path, so the first job blocks here and the other two
    // stay in the queue.
    auto gate = std::make_unique<MaterializationPathGate>(blocked); // the first job waits here
    const QString first = service.requestOpenableFile(entryFor(blocked), {});
    const QString second = service.requestOpenableFile(entryFor(blocked), {});
    const QString third = service.requestOpenableFile(entryFor(blocked), {});
    // Waiting for the first job's progress makes sure it is the running job, not a queued one,
    // when the cancellation comes.
    ASSERT_TRUE(waitUntil([&] { return progressIds.contains(first); }));
    // The count covers the running job and the two queued ones.
    EXPECT_EQ(service.activeOperationCount(), 3);

    const CloudMaterializationService::ShutdownCancellation c = service.cancelQueuedForShutdown();
    QStringList cancelled = c.cancelledOperationIds;
    // The ids are sorted so the check does not depend on the order they are returned in.
    cancelled.sort();
    EXPECT_EQ(cancelled, QStringList({second, third}));
    // The service stays busy because the first job is still running.
    EXPECT_TRUE(c.busy);

    // The cancellation does not stop the service from taking new requests, which still get an id.
    const QString later = service.requestOpenableFile(entryFor(blocked), {});
    EXPECT_FALSE(later.isEmpty());
    gate.reset();
    // Only two results arrive: the first job and the later one; the two cancelled jobs report no
    // finish.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }, 30000));
    EXPECT_EQ(finished[0].operationId, first);
    EXPECT_FALSE(finished[0].error.isFailure()) << finished[0].error.message.toStdString();
    EXPECT_EQ(finished[1].operationId, later);
    // The cancelled jobs never started, so they never reported progress.
    EXPECT_FALSE(progressIds.contains(second) || progressIds.contains(third));
}

TEST_F(MaterializationServiceTest, DestructionWaitsOnlyABoundedTime)
{
    const QString root = downloaded("slow", "model.zip", {testarchives::file("scene.ply", "ply")});
    auto service = std::make_unique<CloudMaterializationService>();
    // The destructor waits at most 300 ms for the running job.
    service->setShutdownWaitMsec(300);
    int delivered = 0;
    // Both signals feed one counter, so any signal delivered after destruction is caught.
    QObject::connect(service.get(), &CloudMaterializationService::materializationFinished, [&] { ++delivered; });
    QObject::connect(service.get(), &CloudMaterializationService::materializationProgressChanged, [&] { ++delivered; });
    auto gate = std::make_unique<MaterializationPathGate>(root);
    service->requestOpenableFile(entryFor(root), {});
    // Gives the job time to start and block at the gate before the service is destroyed.
    QThread::msleep(100);

    QElapsedTimer timer;
    timer.start();
    // The service is destroyed while its job is still blocked, so only the bounded wait can let
    // this return.
    service.reset();
    // The 3000 ms limit leaves wide slack over the 300 ms wait; it fails only if destruction waits
    // on the gate.
    EXPECT_LT(timer.elapsed(), 3000);

    // The abandoned job goes on once the gate opens, stops at its cancellation flag, and signals nothing.
    gate.reset();
    // With the service gone, the job's cancellation can only be seen in the navigation log.
    const QString log = VespiraNavigationLog::filePath("vespira-navigation.log");
    ASSERT_TRUE(waitUntil([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("operationId=vespira-materialize-1 event=REQUEST_CANCELED");
    }, 30000));
    // The lock directory under the fixture's base goes away once the abandoned job has ended.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(base + "/Org/.locks"); }, 30000));
    EXPECT_FALSE(QFileInfo::exists(root + "/.extracting"));
    // Running the event loop briefly lets any queued signal arrive before the count is checked.
    tarsilon::test::spin(100);
    EXPECT_EQ(delivered, 0);
}
