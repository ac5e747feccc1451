// Restores of local cloud copies in the real index, and the journal acknowledgements that follow.
#include "HomeTestSupport.h"
#include "MessageCapture.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "VespiraMaterializationRecoveryController.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using Ready = VespiraMaterializationRecoveryController::ReadyMaterialization;
using Ack = VespiraMaterializationRecoveryController::Acknowledgement;

namespace {

// Builds a report with fixed region, scope and site; the journal root is "/journal" only when a
// journal id is given, so `ready(path)` carries no journal fields at all, which the blank-journal
// case below relies on.
Ready ready(const QString& path, const QString& journalId = QString(), const QString& version = "v2")
{
    return Ready{"eu", "scope-1", "site-7", version, path, journalId.isEmpty() ? QString() : "/journal", journalId};
}

// Wires one index to one controller: restore answers from the index reach the controller through
// `operationFinished`, and every acknowledgement the controller emits lands in `acknowledged`.
struct RecoveryFixture
{
    // Declared first so it is destroyed last: `log` and `controller` hold its raw pointer and are
    // destroyed before it.
    std::unique_ptr<ResourceIndexService> index;
    std::unique_ptr<hometest::ResultLog> log;
    std::unique_ptr<VespiraMaterializationRecoveryController> controller;
    // Every acknowledgement the sink received, in arrival order; tests clear it between phases.
    QList<Ack> acknowledged;

    explicit RecoveryFixture(std::unique_ptr<ResourceIndexService> service)
        : index(std::move(service))
    {
        log = std::make_unique<hometest::ResultLog>(index.get());
        controller = std::make_unique<VespiraMaterializationRecoveryController>(index.get(), nullptr);
        // The controller is the connection's context object, so the connection ends when the
        // controller is destroyed; the lambda captures `this`, so the fixture must stay where it
        // was built.
        QObject::connect(index.get(), &ResourceIndexService::operationFinished, controller.get(),
                         [this](const ResourceIndex::OperationResult& r) { controller->onResourceIndexOperationFinished(r); });
        controller->setAcknowledgementSink([this](const Ack& ack) { acknowledged.append(ack); });
    }
};

// Makes a fresh folder per call, so tests never see each other's copies; a failed write is
// recorded but the path is still returned.
QString copyFile(const QString& folder, const QString& name)
{
    const QString path = tarsilon::test::freshDir(folder) + "/" + name;
    EXPECT_TRUE(tarsilon::test::writeFile(path, "ply"));
    return path;
}

TEST(MaterializationRecovery, RestoreThenOneAcknowledgementPerJournalEntry)
{
    RecoveryFixture f(hometest::startedIndex("recovery-restore"));
    ASSERT_TRUE(f.index);
    const QString copy = copyFile("recovery-copy", "site.ply");
    // Registers the copy in the index with version "v2", the same version `ready()` sends by
    // default.
    ASSERT_EQ(hometest::upsertVespira(f.index.get(), copy, "v2").status, ResourceIndex::Succeeded);

    // Three reports of one copy while its restore runs: the same journal entry twice, another once,
    // and one naming the path with other separators. One restore request.
    f.controller->onMaterializationReady(ready(copy, "j1"));
    f.controller->onMaterializationReady(ready(copy, "j1"));
    // "//./site.ply" names the same file as "/site.ply" once the path is cleaned, so this third
    // report must join the running restore.
    QString odd = copy;
    odd.replace("/site.ply", "//./site.ply");
    f.controller->onMaterializationReady(ready(odd, "j2"));
    // Pending counts copies, not reports: three reports of one copy give 1.
    EXPECT_EQ(f.controller->pendingCount(), 1);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return f.controller->pendingCount() == 0; }));
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::RestoreVespiraMaterialization), 1);
    // One acknowledgement per distinct journal id: j1 was reported twice and is acknowledged once,
    // j2 once.
    ASSERT_EQ(f.acknowledged.size(), 2);
    // Sorted because the order of the two acknowledgements is not pinned.
    QStringList ids{f.acknowledged[0].deletionJournalId, f.acknowledged[1].deletionJournalId};
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"j1", "j2"}));
    EXPECT_EQ(f.acknowledged[0].deletionJournalRootPath, "/journal");

    // Nothing to restore any more (status 1) still counts as success; blank journal fields acknowledge nothing.
    f.acknowledged.clear();
    f.controller->onMaterializationReady(ready(copy, "j3"));
    f.controller->onMaterializationReady(ready(copy));
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return f.controller->pendingCount() == 0; }));
    // Only j3 is acknowledged; the report without journal fields restores without any
    // acknowledgement.
    ASSERT_EQ(f.acknowledged.size(), 1);
    EXPECT_EQ(f.acknowledged[0].deletionJournalId, "j3");

    // A copy whose name holds "\" is not the one of that name in a folder: each is restored for itself.
    f.acknowledged.clear();
    // Baseline so the check below counts only the restores of this phase.
    const int restores = f.log->countOfKind(ResourceIndex::RestoreVespiraMaterialization);
    const QString folder = QFileInfo(copy).absolutePath();
    ASSERT_TRUE(tarsilon::test::writeFile(folder + "/d/site.ply", "ply"));
    // Here "\" is an ordinary character of the file name, so this is a file named "d\site.ply" in
    // `folder`, not the file inside folder "d".
    ASSERT_TRUE(tarsilon::test::writeFile(folder + "/d\\site.ply", "ply"));
    f.controller->onMaterializationReady(ready(folder + "/d/site.ply", "j4"));
    f.controller->onMaterializationReady(ready(folder + "/d\\site.ply", "j5"));
    // Two pending copies: the two paths are not folded into one.
    EXPECT_EQ(f.controller->pendingCount(), 2);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return f.controller->pendingCount() == 0; }));
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::RestoreVespiraMaterialization), restores + 2);
    EXPECT_EQ(f.acknowledged.size(), 2);
}

TEST(MaterializationRecovery, InvalidReportsAreIgnored)
{
    RecoveryFixture f(hometest::startedIndex("recovery-invalid"));
    ASSERT_TRUE(f.index);
    const QString copy = copyFile("recovery-invalid-copy", "site.ply");
    QString upper = copy;
    upper.replace("site.ply", "SITE.ply"); // paths compare case-sensitively: no such file
    // A folder, a missing file, a wrongly cased name, a scope of only a space, and an empty
    // version; each must be rejected before any request.
    const Ready cases[] = {
        ready(QFileInfo(copy).absolutePath(), "j"), // a folder
        ready(copy + ".gone", "j"),
        ready(upper, "j"),
        Ready{"eu", " ", "site-7", "v2", copy, "", ""},
        Ready{"eu", "scope-1", "site-7", "", copy, "", ""},
    };
    for (const Ready& r : cases)
        f.controller->onMaterializationReady(r);
    // Rejection happens at once, so nothing was ever pending.
    EXPECT_EQ(f.controller->pendingCount(), 0);
    // Gives the event loop 50 ms so any request that had been queued would reach the log.
    tarsilon::test::spin(50);
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::RestoreVespiraMaterialization), 0);

    // After stop nothing new starts.
    f.controller->stop();
    f.controller->onMaterializationReady(ready(copy, "j"));
    EXPECT_EQ(f.controller->pendingCount(), 0);
}

TEST(MaterializationRecovery, FourFailuresAreRetriedThenWarned)
{
    // A stopped index answers every request with status 2.
    auto service = hometest::startedIndex("recovery-failing");
    ASSERT_TRUE(service);
    // Stopped before the fixture is built, so every restore the controller sends fails.
    service->stop();
    RecoveryFixture f(std::move(service));
    const QString copy = copyFile("recovery-failing-copy", "site.ply");

    // Records when each restore answer arrives; the gaps between answers bound the retry delays
    // from below.
    QList<qint64> requestTimes;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(f.index.get(), &ResourceIndexService::operationFinished, f.controller.get(),
                     [&](const ResourceIndex::OperationResult& r) {
                         if (r.kind == ResourceIndex::RestoreVespiraMaterialization)
                             requestTimes.append(clock.elapsed());
                     });
    MessageCapture capture;
    f.controller->onMaterializationReady(ready(copy, "j1"));
    // A 30 s limit because the retry delays alone add up to 250 + 1000 + 3000 = 4250 ms.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return f.controller->pendingCount() == 0; }, 30000));
    ASSERT_EQ(requestTimes.size(), 4) << "the first request and three retries";
    const int delays[] = {250, 1000, 3000};
    for (int i = 0; i < 3; ++i)
        EXPECT_GE(requestTimes[i + 1] - requestTimes[i], delays[i]) << "retry " << i + 1;
    EXPECT_TRUE(f.acknowledged.isEmpty());
    // The warning comes once, after the last failure, not once per attempt.
    EXPECT_EQ(capture.count(QtWarningMsg, "Failed to restore existing Vespira recent materialization: "
                                          "ResourceIndex service is not ready."),
              1);
}

TEST(MaterializationRecovery, AVanishedCopyEndsTheRetries)
{
    auto service = hometest::startedIndex("recovery-vanished");
    ASSERT_TRUE(service);
    service->stop();
    RecoveryFixture f(std::move(service));
    const QString copy = copyFile("recovery-vanished-copy", "site.ply");
    MessageCapture capture;
    f.controller->onMaterializationReady(ready(copy, "j1"));
    // The answer to the first request is delivered later through the event loop, so the controller
    // sees the failure only after the file is gone.
    QFile::remove(copy); // before the (queued) first answer
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return f.controller->pendingCount() == 0; }));
    // 400 ms is longer than the 250 ms first retry delay, so a retry would have shown up in the
    // log.
    tarsilon::test::spin(400);
    EXPECT_EQ(f.log->countOfKind(ResourceIndex::RestoreVespiraMaterialization), 1);
    EXPECT_TRUE(f.acknowledged.isEmpty());
    EXPECT_EQ(capture.count(QtWarningMsg, "ResourceIndex service is not ready."), 1)
        << "the file is gone at the first answer, so no retry";
    // The vanished copy ends the retries with no further warning of its own.
    EXPECT_EQ(capture.count(QtWarningMsg, "no longer available"), 0);
}

} // namespace
