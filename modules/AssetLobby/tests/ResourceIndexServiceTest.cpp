// The asynchronous index service: life cycle, operation ids, refusals, results and their order.
#include "IndexTestSupport.h"
#include "ResourceIndexService.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace indextest;
using ResourceIndex::OperationResult;
using State = ResourceIndexService::State;

namespace {

// Collects what a service emits.
struct Recorder
{
    // Both connections use `context` as the receiver, so each lambda runs in the thread that owns
    // `context`, which is the thread that built the recorder. When the service emits from another
    // thread, Qt queues the call back to that thread.
    explicit Recorder(ResourceIndexService& service)
    {
        QObject::connect(&service, &ResourceIndexService::operationFinished, &context, [this](const OperationResult& r) {
            results.append(r);
            // This works as a running AND over every delivery. One result that arrives off the
            // application's main thread leaves the flag false for the rest of the test.
            onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
        });
        QObject::connect(&service, &ResourceIndexService::stateChanged, &context,
                         [this](ResourceIndexService::State s) { states.append(s); });
    }

    // Waits for the result of `id`.
    OperationResult wait(quint64 id)
    {
        // If the wait times out, `found` stays default-constructed. The EXPECT below records the
        // failure, and the caller then reads default fields.
        OperationResult found;
        // The predicate scans every recorded result, not only the newest. The wait therefore also
        // succeeds when `id`'s result came in before later ones.
        const bool arrived = tarsilon::test::waitUntil([&] {
            for (const OperationResult& r : results) {
                if (r.operationId == id) {
                    found = r;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(arrived) << "no result for operation " << id;
        return found;
    }

    QObject context; // disconnects when the recorder goes before the service
    QList<OperationResult> results;
    QList<State> states;
    bool onGuiThread = true;
};

// Builds a database file stamped with SQLite user_version 7. The refusal test expects start to
// reject it as newer than the supported version 6.
QString newerSchemaFile(const QString& name)
{
    const QString path = freshDatabasePath(name);
    RawDb raw(path);
    raw.exec({QStringLiteral("PRAGMA user_version = 7")});
    return path;
}

} // namespace

// Ids come from one counter that advances even when the service refuses. Here id 1 is issued
// before start, id 2 after the failed start and id 3 after stop. Each of the three is answered
// with a Failed result.
TEST(ResourceIndexServiceTest, RefusalsAreAnsweredInEveryStateAndStillTakeIds)
{
    ResourceIndexService service(newerSchemaFile(QStringLiteral("service-refusals")), nullptr);
    Recorder recorder(service);

    EXPECT_EQ(service.requestRecentModels(), 1u); // before any start
    QString error;
    EXPECT_FALSE(service.start(nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("ResourceIndex schema version 7 is newer than supported version 6."));
    EXPECT_EQ(service.state(), State::Failed);
    // A failed start still passes through ShuttingDown and Stopped before it settles in Failed.
    EXPECT_EQ(recorder.states, QList<State>({State::Initializing, State::ShuttingDown, State::Stopped, State::Failed}));

    EXPECT_EQ(service.requestUpdateResourceSize(QStringLiteral("r"), QStringLiteral("f"), 3), 2u); // after a failed start
    service.stop();
    EXPECT_EQ(service.requestRecentModelsIfExternalChanged(), 3u); // after a stop
    for (quint64 id : {1u, 2u, 3u}) {
        const OperationResult r = recorder.wait(id);
        EXPECT_EQ(r.status, ResourceIndex::Failed) << id;
        EXPECT_EQ(r.errorMessage, QStringLiteral("ResourceIndex service is not ready.")) << id;
    }
    // A refusal keeps the kind of the request it answers: id 2 was a size update.
    EXPECT_EQ(recorder.wait(2).kind, ResourceIndex::UpdateResourceSize);

    OperationResult snapshot;
    EXPECT_FALSE(service.queryInitialRecentSnapshot(&snapshot, &error));
    EXPECT_EQ(error, QStringLiteral("ResourceIndex service is not ready."));
    // The service is not ready here, yet a null output gives the output message. So the null check
    // comes before the readiness check.
    EXPECT_FALSE(service.queryInitialRecentSnapshot(nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Initial recent snapshot output is required."));
}

// Starting a Ready service succeeds without emitting states again. A second stop adds nothing
// after Stopped.
TEST(ResourceIndexServiceTest, StartAndStopTwice)
{
    ResourceIndexService service(freshDatabasePath(QStringLiteral("service-lifecycle")), nullptr);
    Recorder recorder(service);
    QString error;
    ASSERT_TRUE(service.start(nullptr, &error)) << error.toStdString();
    ASSERT_TRUE(service.start(nullptr, &error));
    EXPECT_EQ(recorder.states, QList<State>({State::Initializing, State::Ready}));
    service.stop();
    service.stop();
    EXPECT_EQ(recorder.states, QList<State>({State::Initializing, State::Ready, State::ShuttingDown, State::Stopped}));
    // After Stopped, start goes back to Ready, so a stop is not final.
    ASSERT_TRUE(service.start(nullptr, &error)) << error.toStdString(); // a stopped service starts again
    EXPECT_EQ(service.state(), State::Ready);
}

TEST(ResourceIndexServiceTest, StartFinalizesOrphanedRemovalsAndTheSnapshotListsTheRest)
{
    const QString path = freshDatabasePath(QStringLiteral("service-start"));
    {
        // This is a direct repository on the same file. It closes at the end of the block, before
        // the service opens the file, and leaves a's removal pending.
        ResourceIndexRepository repo(path);
        ASSERT_TRUE(repo.ensureOpen());
        ResourceIndexRepository::RecentUpsertResult a, b;
        ASSERT_TRUE(repo.upsertLocalRecent(localSummary(QStringLiteral("/m/a.ply"), QStringLiteral("fa")), &a));
        ASSERT_TRUE(repo.upsertLocalRecent(localSummary(QStringLiteral("/m/b.ply"), QStringLiteral("fb")), &b));
        bool found = false, changed = false;
        QString previous;
        ASSERT_TRUE(repo.commitResourceThumbnail(a.resourceId, QStringLiteral("fa"), QStringLiteral("thumb-a"), &found, &changed, &previous));
        ASSERT_TRUE(repo.markRecentRemovalPending(a.resourceId, a.recentId, &changed));
    } // closing ends this owner: the removal is left behind

    ResourceIndexService service(path, nullptr);
    QStringList released;
    QString error;
    // Start finalizes orphaned pending removals and reports the thumbnail keys it releases. Only
    // "thumb-a" appears, because b has no thumbnail and no pending removal.
    ASSERT_TRUE(service.start(&released, &error)) << error.toStdString();
    EXPECT_EQ(released, QStringList({QStringLiteral("thumb-a")}));
    OperationResult snapshot;
    ASSERT_TRUE(service.queryInitialRecentSnapshot(&snapshot, &error)) << error.toStdString();
    // The initial snapshot is answered synchronously with id 0.
    EXPECT_EQ(snapshot.operationId, 0u);
    EXPECT_EQ(snapshot.status, ResourceIndex::Succeeded);
    ASSERT_EQ(snapshot.recentResources.size(), 1);
    EXPECT_EQ(snapshot.recentResources.first().logicalLocator, QStringLiteral("/m/b.ply"));
    EXPECT_EQ(service.requestRecentModels(), 1u); // the snapshot took no id
}

TEST(ResourceIndexServiceTest, ResultsArriveOnTheGuiThreadInPostingOrder)
{
    ResourceIndexService service(freshDatabasePath(QStringLiteral("service-order")), nullptr);
    Recorder recorder(service);
    ASSERT_TRUE(service.start());

    QList<quint64> ids;
    for (int i = 0; i < 5; ++i)
        ids << service.requestUpsertLocalRecent(localSummary(QStringLiteral("/m/%1.ply").arg(i), QStringLiteral("f%1").arg(i)));
    ids << service.requestMarkRecentRemovalPending(QStringLiteral("no-such-resource"), QStringLiteral("no-such-recent"));
    ids << service.requestRecentModels();
    EXPECT_EQ(ids, QList<quint64>({1, 2, 3, 4, 5, 6, 7}));
    // Results are expected in posting order, so once id 7 has arrived the six earlier ones should
    // already be recorded. The size check catches a missing or duplicated result.
    recorder.wait(7);
    ASSERT_EQ(recorder.results.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(recorder.results.at(i).operationId, ids.at(i));
    EXPECT_TRUE(recorder.onGuiThread);

    const OperationResult upsert = recorder.results.at(0);
    EXPECT_EQ(upsert.status, ResourceIndex::Succeeded);
    // On a fresh database, the first upsert moves the projection from revision 0 to 1, and its
    // delta carries the same revision.
    EXPECT_EQ(upsert.projectionRevision, 1u);
    EXPECT_EQ(upsert.delta.revision, 1);
    ASSERT_EQ(upsert.delta.upserted.size(), 1);
    EXPECT_EQ(upsert.recentId, upsert.delta.upserted.first().recentId);
    const OperationResult notActive = recorder.results.at(5);
    // Marking an unknown resource for removal is not an error. It answers Unchanged with an empty
    // delta.
    EXPECT_EQ(notActive.status, ResourceIndex::Unchanged);
    EXPECT_EQ(notActive.delta, ResourceIndex::RecentProjectionDelta());
    EXPECT_EQ(recorder.results.at(6).recentResources.size(), 5);

    // A size already stored changes nothing; a new one succeeds with an empty delta.
    const ResourceIndexRepository::RecentResource first = upsert.delta.upserted.first();
    // After five upserts the revision is past 5. A size change still advances the projection
    // revision, even though its delta lists nothing.
    const OperationResult sized = recorder.wait(service.requestUpdateResourceSize(first.resourceId, QStringLiteral("f0"), 99));
    EXPECT_EQ(sized.status, ResourceIndex::Succeeded);
    EXPECT_EQ(sized.delta, ResourceIndex::RecentProjectionDelta());
    EXPECT_GT(sized.projectionRevision, 5u);
    EXPECT_EQ(recorder.wait(service.requestUpdateResourceSize(first.resourceId, QStringLiteral("f0"), 99)).status,
              ResourceIndex::Unchanged);
    // A blank resource id is rejected by validation and returns Failed with a message, not
    // Unchanged.
    const OperationResult failed = recorder.wait(service.requestUpdateResourceSize(QString(), QStringLiteral("f0"), 99));
    EXPECT_EQ(failed.status, ResourceIndex::Failed);
    EXPECT_EQ(failed.errorMessage, QStringLiteral("Resource size update resource id is empty."));
}

TEST(ResourceIndexServiceTest, AnotherConnectionsCommitIsNoticed)
{
    const QString path = freshDatabasePath(QStringLiteral("service-external"));
    ResourceIndexService service(path, nullptr);
    Recorder recorder(service);
    ASSERT_TRUE(service.start());

    // On a fresh service with no outside commit, the check reports Unchanged, with no list and
    // dataVersionChanged false.
    const OperationResult quiet = recorder.wait(service.requestRecentModelsIfExternalChanged());
    EXPECT_EQ(quiet.status, ResourceIndex::Unchanged);
    EXPECT_TRUE(quiet.recentResources.isEmpty());
    EXPECT_FALSE(quiet.dataVersionChanged);

    {
        // The block closes this second connection, so its commit is complete before the service
        // checks again.
        ResourceIndexRepository other(path); // another process's connection
        ASSERT_TRUE(other.ensureOpen());
        ASSERT_TRUE(other.upsertLocalRecent(localSummary(QStringLiteral("/m/external.ply")), nullptr));
    }
    // The outside commit is noticed: the result carries a full list, a changed flag and a higher
    // projection revision.
    const OperationResult changed = recorder.wait(service.requestRecentModelsIfExternalChanged());
    EXPECT_EQ(changed.status, ResourceIndex::Succeeded);
    EXPECT_TRUE(changed.dataVersionChanged);
    EXPECT_GT(changed.projectionRevision, quiet.projectionRevision);
    ASSERT_EQ(changed.recentResources.size(), 1);
    EXPECT_EQ(changed.recentResources.first().logicalLocator, QStringLiteral("/m/external.ply"));
    // A repeat check with no commit in between is Unchanged again, so one outside change is
    // reported once.
    EXPECT_EQ(recorder.wait(service.requestRecentModelsIfExternalChanged()).status, ResourceIndex::Unchanged);
}
