/*
 * Drives ResourceOpenCoordinator through complete open sequences against a real
 * ResourceIndexService on a fresh database, real thumbnail and size services, and FakeViewer,
 * which answers the data-adapter and canvas requests on the event bus. Each port the fixture binds
 * appends one word to `journal` before it reaches the bus, so a test checks the order of calls by
 * comparing the journal with an expected list. FakeViewer's public flags script the scenarios: a
 * load stalled at stage 0, no frame notice, no capture answer, a flat capture, or NaN bounds. The
 * results are also read back from the database through RawDb and from the thumbnail folder on
 * disk.
 */
#include "ResourceOpenCoordinator.h"

#include "AppSettingsManager.h"
#include "IndexTestSupport.h"
#include "QtPrinters.h"
#include "ResourceIndexService.h"
#include "TestFiles.h"

#include "TarsilonLayoutIds.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

using tarsilon::test::freshDir;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;
using tarsilon::test::writeFile;

namespace {

// A bus payload arrives either as the value itself or wrapped in a QVariantList. In the list case
// the first element is converted.
template <typename T>
T argument(const QVariant& payload)
{
    return payload.userType() == QMetaType::QVariantList ? payload.toList().value(0).value<T>() : payload.value<T>();
}

// The data adapter and the canvas as the coordinator meets them on the bus: scripted transactions,
// a presentation that reports its first frame, a stable-frame capture that may never answer.
class FakeViewer : public QObject
{
public:
    // All handlers are registered inside one registration scope, so the destructor can remove
    // every one of them together.
    FakeViewer()
    {
        scope = ZornaEventManager::createRegistrationScope();
        ZornaEventManager::enterRegistrationScope(scope);
        // Records the requested path and resets the step counter for this request id. Later
        // answers and the size-resolution notice report that path.
        sync(ZornaEventType::BeginDataLoadTransaction, [this](const QVariant& p) {
            const auto request = argument<DataLoadTransactionRequest>(p);
            paths[request.requestId] = request.path;
            steps[request.requestId] = 0;
            return QVariant::fromValue(answer(request.requestId, DataLoadTransactionState::InProgress, 0, 0));
        });
        // `steps[id]++` returns the old count. The first advance stays at stage 0 with 60%, the
        // second reaches stage 1 with 50%, and every later advance reports stage 2 with 100%. With
        // stallLoading set, every advance stays at stage 0, so the open never gets a candidate to
        // present.
        sync(ZornaEventType::AdvanceDataLoadTransaction, [this](const QVariant& p) {
            const QString id = argument<QString>(p);
            const int step = steps[id]++;
            if (stallLoading || step == 0)
                return QVariant::fromValue(answer(id, DataLoadTransactionState::InProgress, 0, 60));
            if (step == 1)
                return QVariant::fromValue(answer(id, DataLoadTransactionState::InProgress, 1, 50));
            return QVariant::fromValue(answer(id, DataLoadTransactionState::InProgress, 2, 100));
        });
        sync(ZornaEventType::CancelDataLoadTransaction, [this](const QVariant& p) {
            return QVariant::fromValue(answer(argument<QString>(p), DataLoadTransactionState::Canceled, 0, 0));
        });
        // The size-resolution notice for the begun path is sent synchronously, before this handler
        // returns Succeeded to the coordinator.
        sync(ZornaEventType::FinishDataLoadTransaction, [this](const QVariant& p) {
            const QString id = argument<QString>(p);
            DataSizePathResolutionResult resolution{id, true, DataSizePathList::fromPaths(QStringList{paths.value(id)})};
            ZornaEventManager::sendEvent(ZornaEventType::DataSizePathResolved, resolution);
            return QVariant::fromValue(answer(id, DataLoadTransactionState::Succeeded, 2, 100));
        });
        // With presentFrames cleared, no frame notice is sent, so a test can deliver
        // OpenPresentationFramePresented by hand with chosen ids.
        sync(ZornaEventType::PrepareOpenPresentation, [this](const QVariant& p) {
            const auto request = argument<ViewerCanvasOpenPresentationRequest>(p);
            if (presentFrames)
                ZornaEventManager::sendEvent(ZornaEventType::OpenPresentationFramePresented,
                                             ViewerCanvasOpenPresentationResult{request.requestId, request.sceneNodeId});
            return QVariant(true);
        });
        sync(ZornaEventType::FinalizeOpenPresentation, [](const QVariant&) { return QVariant(true); });
        sync(ZornaEventType::RollbackOpenPresentation, [](const QVariant&) { return QVariant(true); });
        // When captures are answered, the completion is sent synchronously inside the request,
        // before the handler returns true. `lastCapture` is recorded either way, so a test can
        // forge a late answer for the right node.
        sync(ZornaEventType::RequestStableFrameCapture, [this](const QVariant& p) {
            const auto request = argument<ViewerCanvasStableFrameCaptureRequest>(p);
            if (answerCaptures) {
                // A model over the background, or one flat colour (a frame taken before the model was drawn).
                QImage frame(1920, 1080, QImage::Format_RGB32);
                frame.fill(QColor(26, 26, 26));
                if (!flatCaptures) {
                    QPainter painter(&frame);
                    painter.setBrush(QColor(30, 90, 160));
                    painter.drawEllipse(QRect(660, 240, 600, 600));
                }
                ZornaEventManager::sendEvent(ZornaEventType::StableFrameCaptureCompleted,
                                             ViewerCanvasStableFrameCaptureResult{request.requestId, request.sceneNodeId,
                                                                                  ViewerCanvasStableFrameCaptureStatus::Succeeded,
                                                                                  frame});
            }
            lastCapture = request;
            return QVariant(true);
        });
        ZornaEventManager::leaveRegistrationScope(scope);
    }
    ~FakeViewer() override { ZornaEventManager::removeRegistrationScope(scope); }

    // Takes the number after the last '-' and adds 1000, so "resource-open-2" gives 1002. A tail
    // that is not a number gives 0, and therefore 1000.
    static quint64 nodeFor(const QString& id) { return 1000 + id.section('-', -1).toULongLong(); }

    // A result candidate is attached only from stage 1 on. That is why a stalled load, which stays
    // at stage 0, never has bounds to check.
    DataLoadTransactionResult answer(const QString& id, DataLoadTransactionState state, int stage, int percent)
    {
        DataLoadTransactionResult r;
        r.requestId = id;
        r.state = state;
        r.loadStage = stage;
        r.progressPercent = percent;
        r.progressText = QStringLiteral("stage %1").arg(stage);
        if (stage >= 1) {
            r.result.requestId = id;
            r.result.formatId = "3DGS";
            r.result.dataFormatName = "PLY";
            r.result.path = paths.value(id);
            r.result.sceneNodeId = nodeFor(id);
            r.result.bounds = TarsilonDataBounds{-1, -1, -1, 1, 1, 1};
            if (nanBounds)
                r.result.bounds.minY = std::numeric_limits<double>::quiet_NaN();
        }
        return r;
    }

    bool stallLoading = false;
    bool presentFrames = true;
    bool answerCaptures = true;
    bool flatCaptures = false;
    bool nanBounds = false;
    ViewerCanvasStableFrameCaptureRequest lastCapture;
    QHash<QString, QString> paths;
    QHash<QString, int> steps;

private:
    // Registers the handler with this object as owner, inside whichever scope is currently
    // entered.
    void sync(ZornaEventType type, std::function<QVariant(const QVariant&)> handler)
    {
        ZornaEventManager::registerSyncEvent(type, std::move(handler), this);
    }
    quint64 scope = 0;
};

class OpenCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The load records must be registered as meta types before the bus carries them in
        // QVariants.
        TarsilonDataLoadRecords::registerMetaTypes();
        // Uses the test's own name so that each test gets its own file folder and its own
        // database.
        name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        base = freshDir("Open-" + name);
        databasePath = indextest::freshDatabasePath("Open-" + name);
        index = std::make_unique<ResourceIndexService>(databasePath, nullptr);
        // Thumbnails are written below `<base>/Cache/Thumbnails`, which is where the tests look
        // for stored files.
        thumbnails = std::make_unique<ResourceCenterThumbnailCaptureService>(
            PreviewCache(base + "/Cache", base + "/Cache/Thumbnails"));
        sizes = std::make_unique<DataSizeCollectionService>();
    }
    // The coordinators are destroyed first because they were given index.get() and
    // thumbnails.get(). The size service's signal is connected to them as well.
    void TearDown() override
    {
        coordinators.clear();
        sizes.reset();
        index.reset();
        thumbnails.reset();
    }

    // A model file at `relative` below the test's folder.
    QString model(const QString& relative, int bytes = 4096)
    {
        // The default of 4096 bytes is the size the tests expect to find in size_bytes and in the
        // published size.
        const QString path = base + "/" + relative;
        writeFile(path, QByteArray(bytes, 'p'));
        return path;
    }

    static TarsilonResourceOpen::OpenTarget target(const QString& path)
    {
        TarsilonResourceOpen::OpenTarget t;
        t.paths = QStringList{path};
        return t;
    }

    // A coordinator with every port bound to the bus and to the journal, as the module binds them.
    ResourceOpenCoordinator& makeCoordinator(ResourceOpenCoordinator::Timings timings = {})
    {
        // The fixture's vector owns the coordinator, so the returned reference stays valid across
        // several coordinators until TearDown.
        auto c = std::make_unique<ResourceOpenCoordinator>(index.get(), thumbnails.get());
        ResourceOpenCoordinator* raw = c.get();
        c->setTimings(timings);
        QObject::connect(sizes.get(), &DataSizeCollectionService::dataSizeCollectionCompleted, raw,
                         &ResourceOpenCoordinator::onDataSizeCollectionCompleted);
        ZornaEventManager::registerEvent(ZornaEventType::OpenPresentationFramePresented, raw,
                                         &ResourceOpenCoordinator::onOpenPresentationFramePresented);
        ZornaEventManager::registerEvent(ZornaEventType::StableFrameCaptureCompleted, raw,
                                         &ResourceOpenCoordinator::onStableFrameCaptureCompleted);
        ZornaEventManager::registerEvent(ZornaEventType::DataSizePathResolved, raw,
                                         &ResourceOpenCoordinator::onDataSizePathResolved);
        using E = ZornaEventType;
        using Bus = ZornaEventManager;
        ResourceOpenCoordinator::Ports p;
        // Each journaling port logs before it forwards the call, so the journal records the order
        // of calls, not the order of answers.
        p.beginDataLoadTransaction = [this](const DataLoadTransactionRequest& r) {
            log("begin " + r.requestId);
            return Bus::sendSyncEventValue<DataLoadTransactionResult>(E::BeginDataLoadTransaction, r);
        };
        // Advances are not journaled, because a load polls them many times.
        p.advanceDataLoadTransaction = [](const QString& id) {
            return Bus::sendSyncEventValue<DataLoadTransactionResult>(E::AdvanceDataLoadTransaction, id);
        };
        p.cancelDataLoadTransaction = [this](const QString& id) {
            log("cancel " + id);
            return Bus::sendSyncEventValue<DataLoadTransactionResult>(E::CancelDataLoadTransaction, id);
        };
        p.finishDataLoadTransaction = [this](const QString& id) {
            log("finish " + id);
            return Bus::sendSyncEventValue<DataLoadTransactionResult>(E::FinishDataLoadTransaction, id);
        };
        p.prepareOpenPresentation = [this](const ViewerCanvasOpenPresentationRequest& r) {
            log("present " + r.requestId);
            return Bus::sendSyncEventValue<bool>(E::PrepareOpenPresentation, r);
        };
        p.finalizeOpenPresentation = [this](const QString& id) {
            log("finalize " + id);
            return Bus::sendSyncEventValue<bool>(E::FinalizeOpenPresentation, id);
        };
        p.rollbackOpenPresentation = [this](const QString& id) {
            log("rollback " + id);
            return Bus::sendSyncEventValue<bool>(E::RollbackOpenPresentation, id);
        };
        p.currentPageId = [this] { return page; };
        p.setCurrentPage = [this](const QString& id) {
            log(id == TarsilonLayoutIds::CanvasPageId ? "page canvas" : "page " + id);
            page = id;
            return true;
        };
        p.openInNewWindow = [this](const TarsilonResourceOpen::OpenTarget& t) { log("new window " + t.paths.join(',')); };
        // Every percent goes into `progress` for the monotonic check. A line is logged only for 0
        // or for 95 and above, and only when the value changed, where a 0 always counts as
        // changed. For example, 95, 95, 97 logs "progress 95" and then "progress 97".
        p.reportProgress = [this](const DataLoadProgress& r) {
            const bool changed = progress.isEmpty() || progress.last() != r.percent || r.percent == 0;
            progress.append(r.percent);
            if (changed && (r.percent == 0 || r.percent >= 95))
                log(QStringLiteral("progress %1").arg(r.percent));
        };
        p.reportSucceeded = [this](const DataLoadResult& r) {
            succeeded.append(r);
            log("succeeded " + r.requestId);
        };
        p.reportFailed = [this](const DataLoadFailure& f) {
            failures.append(f);
            // Logs the reason code, or -1 when the failure carries no reason.
            log(QStringLiteral("failed %1").arg(f.message.reason ? f.message.reason->reason : -1));
        };
        p.reportCanceled = [this](bool user) { log(user ? "canceled by user" : "canceled"); };
        p.reportStartRejected = [this](const DataLoadFailure& f) {
            failures.append(f);
            log(QStringLiteral("rejected %1").arg(f.message.reason ? f.message.reason->reason : -1));
        };
        p.reportNewWindowRejected = [this](const TarsilonOpenRequest::ValidationResult& v) {
            log(QStringLiteral("new window rejected %1").arg(v.status));
        };
        p.setActiveRecentResource = [this](const QString& id) { activeResource = id; };
        p.notifyResourceUsageChanged = [this] { log("usage"); };
        // Size requests go to the real DataSizeCollectionService, whose completion signal was
        // connected above.
        p.requestDataSizeCollection = [this](const DataSizeRequest& r) { return sizes->requestDataSizeCollection(r); };
        p.notifyDataSizePending = [](const QString&, const QString&, const QString&) {};
        p.publishDataSize = [this](const DataSizeCollectionResult& r) { publishedSizes.append(r); };
        p.requestStableFrameCapture = [this](const ViewerCanvasStableFrameCaptureRequest& r) {
            log("capture " + r.requestId);
            return Bus::sendSyncEventValue<bool>(E::RequestStableFrameCapture, r);
        };
        p.notifyModelAlreadyOpen = [this] { log("already open"); };
        c->setPorts(p);
        coordinators.push_back(std::move(c));
        return *raw;
    }

    void log(const QString& entry) { journal.append(entry); }
    // Polls the coordinator's phase for up to 20000 ms.
    bool waitForIdle(ResourceOpenCoordinator& c)
    {
        return waitUntil([&] { return c.phase() == ResourceOpenCoordinator::Idle; }, 20000);
    }
    QStringList afterFinish(const QString& id) const { return journal.mid(journal.indexOf("finish " + id)); }

    QString name, base, databasePath, page = QStringLiteral("home");
    std::unique_ptr<ResourceIndexService> index;
    std::unique_ptr<ResourceCenterThumbnailCaptureService> thumbnails;
    std::unique_ptr<DataSizeCollectionService> sizes;
    std::vector<std::unique_ptr<ResourceOpenCoordinator>> coordinators;
    // The viewer lives for the whole fixture, so its bus handlers answer every coordinator the
    // test creates.
    FakeViewer viewer;
    QStringList journal;
    QList<int> progress;
    QList<DataLoadResult> succeeded;
    QList<DataLoadFailure> failures;
    QList<DataSizeCollectionResult> publishedSizes;
    QString activeResource;
};

// Checks that values never decrease; equal neighbours pass, and an empty or one-element list is
// true.
bool isMonotonic(const QList<int>& values)
{
    for (int i = 1; i < values.size(); ++i) {
        if (values.at(i) < values.at(i - 1))
            return false;
    }
    return true;
}

} // namespace

TEST_F(OpenCoordinatorTest, ASuccessfulOpenRecordsTheModelWithThumbnailAndSize)
{
    ASSERT_TRUE(index->start());
    const QString file = model("Scans/model.ply");
    ResourceOpenCoordinator& c = makeCoordinator();
    // requestOpen returns before the load finishes, so the test waits for the Idle phase.
    c.requestOpen(target(file));
    ASSERT_TRUE(waitForIdle(c));
    ASSERT_EQ(succeeded.size(), 1) << journal.join(" | ").toStdString();
    EXPECT_TRUE(succeeded.at(0).warnings.empty());
    EXPECT_TRUE(isMonotonic(progress)) << journal.join(" | ").toStdString();
    // After finish, the first open finalizes, reports 97, captures a thumbnail, then reports 99
    // and 100 before it succeeds.
    EXPECT_EQ(afterFinish("resource-open-1"),
              (QStringList{"finish resource-open-1", "finalize resource-open-1", "progress 97",
                           "capture resource-open-1", "progress 99", "progress 100", "succeeded resource-open-1", "usage"}));
    // The canvas page is selected only after the presentation is prepared.
    EXPECT_EQ(journal.mid(0, 5), (QStringList{"usage", "progress 0", "begin resource-open-1", "present resource-open-1",
                                             "page canvas"}));
    EXPECT_TRUE(journal.contains("progress 95"));
    EXPECT_TRUE(c.isResourcePathOpen(file));
    EXPECT_FALSE(activeResource.isEmpty());

    // The index ends with one recent entry whose thumbnail is a stored 512x320 JPEG and whose size is known.
    indextest::RawDb db(databasePath);
    // The thumbnail key and the size are stored asynchronously after success, so the test polls
    // for the row.
    ASSERT_TRUE(waitUntil([&] {
        return db.scalar("SELECT count(*) FROM resources WHERE thumbnail_key IS NOT NULL AND size_bytes > 0").toInt() == 1;
    }));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM recent_entries").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT size_bytes FROM resources").toLongLong(), 4096);
    const QString key = db.scalar("SELECT thumbnail_key FROM resources").toString();
    // The key is a file name under the thumbnail folder. The 1920x1080 frame is stored as a
    // 512x320 JPEG.
    QImageReader stored(base + "/Cache/Thumbnails/" + key);
    EXPECT_EQ(stored.format(), "jpeg");
    EXPECT_EQ(stored.size(), QSize(512, 320));
    ASSERT_FALSE(publishedSizes.isEmpty());
    EXPECT_EQ(publishedSizes.last().state, DataSizeState::Ready);
    EXPECT_EQ(publishedSizes.last().sizeBytes, 4096);

    // Another window's coordinator opening the unchanged file reuses the cached thumbnail and the size.
    journal.clear();
    progress.clear();
    publishedSizes.clear();
    // Request ids are counted per coordinator, so the new coordinator's first open is
    // "resource-open-1" again.
    ResourceOpenCoordinator& again = makeCoordinator();
    again.requestOpen(target(file));
    ASSERT_TRUE(waitForIdle(again));
    ASSERT_EQ(succeeded.size(), 2);
    EXPECT_TRUE(succeeded.at(1).warnings.empty());
    EXPECT_TRUE(again.isResourcePathOpen(file));
    // With no "progress 97" and no capture, the cached thumbnail was reused for the unchanged
    // file.
    EXPECT_EQ(afterFinish("resource-open-1"), (QStringList{"finish resource-open-1", "finalize resource-open-1", "progress 99",
                                            "progress 100", "succeeded resource-open-1", "usage"}));
    ASSERT_TRUE(waitUntil([&] { return !publishedSizes.isEmpty(); }));
    EXPECT_EQ(publishedSizes.last().sizeBytes, 4096) << "the stored size is published without a walk";
}

TEST_F(OpenCoordinatorTest, SupersedeQueueAndCancelSequences)
{
    ASSERT_TRUE(index->start());
    const QString a = model("a.ply"), b = model("b.ply"), c3 = model("c.ply");
    struct Case
    {
        const char* label;
        bool finishing; // the first open waits in Finishing on a capture that never answers
        std::function<void(ResourceOpenCoordinator&)> act;
        QStringList expected;
    };
    const QList<Case> cases{
        {"the running path again is dropped", false,
         [&](ResourceOpenCoordinator& c) { c.requestOpen(target(a)); c.requestOpen(target(a)); },
         {"usage", "progress 0", "begin resource-open-1"}},
        {"another path supersedes the running open", false,
         [&](ResourceOpenCoordinator& c) { c.requestOpen(target(a)); c.requestOpen(target(b)); },
         {"usage", "progress 0", "begin resource-open-1", "usage", "cancel resource-open-1", "canceled", "usage",
          "progress 0", "begin resource-open-2"}},
        {"the user cancels", false,
         [&](ResourceOpenCoordinator& c) { c.requestOpen(target(a)); c.cancelByUser(); },
         {"usage", "progress 0", "begin resource-open-1", "cancel resource-open-1", "canceled by user", "usage"}},
        {"three quick requests while finishing open the last", true,
         [&](ResourceOpenCoordinator& c) {
             c.requestOpen(target(a));
             // With captures unanswered, the first open stays in Finishing at the capture until
             // the 300 ms deadline.
             waitUntil([&] { return journal.contains("capture resource-open-1"); });
             // The expected journal shows that the first open still succeeds. Only the last queued
             // path, c3, begins as open 2, and the user cancel during Finishing leaves that
             // outcome unchanged.
             c.requestOpen(target(b));
             c.requestOpen(target(c3));
             c.cancelByUser();
             waitUntil([&] { return journal.contains("begin resource-open-2"); });
         },
         {"usage", "progress 0", "begin resource-open-1", "present resource-open-1", "page canvas", "progress 95",
          "finish resource-open-1", "finalize resource-open-1", "progress 97", "capture resource-open-1", "usage",
          "usage", "progress 99", "progress 100", "succeeded resource-open-1", "usage", "progress 0",
          "begin resource-open-2"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        journal.clear();
        // In the other cases loading stalls, so the first open is still loading when the second
        // request or the cancel arrives.
        viewer.stallLoading = !k.finishing;
        viewer.answerCaptures = !k.finishing;
        ResourceOpenCoordinator::Timings timings;
        // A 300 ms deadline lets the finishing case end within the test's waits.
        timings.captureDeadlineMs = 300;
        ResourceOpenCoordinator& c = makeCoordinator(timings);
        k.act(c);
        // Lets queued events run before the journal is compared.
        spin(50);
        EXPECT_EQ(journal, k.expected) << journal.join(" | ").toStdString();
        if (k.finishing) {
            EXPECT_EQ(viewer.paths.value("resource-open-2"), c3) << "the middle request was replaced";
        }
        // Shutting down keeps this case's coordinator quiet during later cases; it stays in the
        // vector until TearDown.
        c.shutdown();
    }
}

TEST_F(OpenCoordinatorTest, BadCandidatesAndStaleNoticesDoNotPresent)
{
    ASSERT_TRUE(index->start());
    const QString file = model("m.ply");
    viewer.nanBounds = true;
    ResourceOpenCoordinator& c = makeCoordinator();
    c.requestOpen(target(file));
    ASSERT_TRUE(waitForIdle(c));
    // NaN bounds make the candidate fail with reason 15 before anything is presented, and the
    // transaction is then canceled.
    EXPECT_EQ(journal, (QStringList{"usage", "progress 0", "begin resource-open-1", "failed 15",
                                    "cancel resource-open-1", "usage"}));
    EXPECT_EQ(failures.at(0).message.text, "Data loading failed, the data loading transaction is no longer available");

    // A frame notice for another request or another node is ignored; the right one finishes the open.
    viewer.nanBounds = false;
    // Frames are delivered by hand from here on.
    viewer.presentFrames = false;
    journal.clear();
    c.requestOpen(target(file));
    ASSERT_TRUE(waitUntil([&] { return journal.contains("page canvas"); }));
    spin(300);
    // The first notice carries the wrong request id, and the second the wrong node (7 instead of
    // 1002).
    c.onOpenPresentationFramePresented({"resource-open-1", FakeViewer::nodeFor("resource-open-2")});
    c.onOpenPresentationFramePresented({"resource-open-2", 7});
    EXPECT_FALSE(journal.contains("finish resource-open-2"));
    c.onOpenPresentationFramePresented({"resource-open-2", FakeViewer::nodeFor("resource-open-2")});
    // The matching notice is handled synchronously, so "finish" is in the journal as soon as the
    // call returns.
    EXPECT_TRUE(journal.contains("finish resource-open-2"));
    ASSERT_TRUE(waitForIdle(c));
    EXPECT_EQ(succeeded.size(), 1);
}

TEST_F(OpenCoordinatorTest, ACaptureThatNeverAnswersEndsAtTheDeadline)
{
    ASSERT_TRUE(index->start());
    viewer.answerCaptures = false;
    ResourceOpenCoordinator::Timings timings;
    timings.captureDeadlineMs = 400;
    ResourceOpenCoordinator& c = makeCoordinator(timings);
    c.requestOpen(target(model("m.ply")));
    ASSERT_TRUE(waitUntil([&] { return journal.contains("capture resource-open-1"); }));
    ASSERT_TRUE(waitForIdle(c));
    ASSERT_EQ(succeeded.size(), 1);
    // The open succeeds after the deadline with exactly one warning.
    ASSERT_EQ(succeeded.at(0).warnings.size(), 1u);
    EXPECT_EQ(succeeded.at(0).warnings.at(0).text, "Model loaded, but the preview thumbnail could not be prepared.");

    // The late answer changes nothing.
    QImage frame(64, 40, QImage::Format_RGB32);
    frame.fill(Qt::red);
    // A success that arrives after the deadline for the same request and node writes no thumbnail
    // and adds no second success.
    c.onStableFrameCaptureCompleted({"resource-open-1", viewer.lastCapture.sceneNodeId,
                                     ViewerCanvasStableFrameCaptureStatus::Succeeded, frame});
    spin(100);
    EXPECT_EQ(succeeded.size(), 1);
    EXPECT_TRUE(QDir(base + "/Cache/Thumbnails").entryList(QDir::Files).isEmpty());
}

// A capture of one flat colour is no thumbnail: the open succeeds without one and says so, and the next
// open captures again. A flat file already in the cache (kept before flat frames were refused) is not
// reused either: the next open replaces it.
TEST_F(OpenCoordinatorTest, AFlatThumbnailIsRefusedAndReplacedOnTheNextOpen)
{
    ASSERT_TRUE(index->start());
    const QString file = model("flat/model.ply");
    indextest::RawDb db(databasePath);
    // A NULL thumbnail_key comes back as an invalid QVariant and therefore as an empty string.
    const auto storedKey = [&] { return db.scalar("SELECT thumbnail_key FROM resources").toString(); };
    // Each reopen uses a new coordinator, so its request id is always "resource-open-1".
    const auto reopen = [&] {
        journal.clear();
        ResourceOpenCoordinator& c = makeCoordinator();
        c.requestOpen(target(file));
        return waitForIdle(c);
    };

    viewer.flatCaptures = true;
    ASSERT_TRUE(reopen());
    ASSERT_EQ(succeeded.size(), 1);
    ASSERT_EQ(succeeded.at(0).warnings.size(), 1u);
    EXPECT_EQ(succeeded.at(0).warnings.at(0).text, "Model loaded, but the preview thumbnail could not be prepared.");
    // Gives any asynchronous store time to happen before the test checks that none did.
    spin(300);
    EXPECT_TRUE(QDir(base + "/Cache/Thumbnails").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(storedKey().isEmpty());

    viewer.flatCaptures = false;
    ASSERT_TRUE(reopen());
    EXPECT_TRUE(journal.contains("capture resource-open-1")) << journal.join(" | ").toStdString();
    ASSERT_EQ(succeeded.size(), 2);
    EXPECT_TRUE(succeeded.at(1).warnings.empty());
    ASSERT_TRUE(waitUntil([&] { return !storedKey().isEmpty(); }));
    const QString path = base + "/Cache/Thumbnails/" + storedKey();
    ASSERT_FALSE(ResourceCenterThumbnailCaptureService::isUniformImage(QImage(path)));

    // The file turns flat, as one stored by an earlier version: the next open captures and replaces it.
    QImage grey(512, 320, QImage::Format_RGB32);
    // Overwrites the cached file under its existing key with one flat colour.
    grey.fill(QColor("#1c1c1c"));
    ASSERT_TRUE(grey.save(path, "jpg"));
    ASSERT_TRUE(reopen());
    EXPECT_TRUE(journal.contains("capture resource-open-1")) << journal.join(" | ").toStdString();
    ASSERT_EQ(succeeded.size(), 3);
    EXPECT_TRUE(succeeded.at(2).warnings.empty());
    // The key stays the same; only the file's content must turn non-uniform again.
    ASSERT_TRUE(waitUntil([&] {
        return !storedKey().isEmpty() && !ResourceCenterThumbnailCaptureService::isUniformImage(QImage(path));
    })) << "the flat file was replaced under its key";
}

TEST_F(OpenCoordinatorTest, AnIndexThatFailedToStartDoesNotHoldOpensBack)
{
    // A folder below /proc/self cannot be created, so start fails.
    index = std::make_unique<ResourceIndexService>(QStringLiteral("/proc/self/no-index/resource-index.db"), nullptr);
    QString error;
    ASSERT_FALSE(index->start(nullptr, &error));
    ResourceOpenCoordinator& c = makeCoordinator();
    QElapsedTimer clock;
    clock.start();
    c.requestOpen(target(model("m.ply")));
    ASSERT_TRUE(waitForIdle(c));
    // The open must not wait for the index to become ready.
    EXPECT_LT(clock.elapsed(), 4000) << "no wait for the readiness timer";
    ASSERT_EQ(succeeded.size(), 1);
    ASSERT_EQ(succeeded.at(0).warnings.size(), 1u);
    EXPECT_EQ(succeeded.at(0).warnings.at(0).text, "Model loaded, but the preview thumbnail could not be prepared.");
    // With no index, no capture is requested, and the missing thumbnail becomes the warning.
    EXPECT_FALSE(journal.contains("capture resource-open-1"));
}

TEST_F(OpenCoordinatorTest, PathsInUseMatchWholeFolderNames)
{
    ASSERT_TRUE(index->start());
    const QString file = model("Scans/model.ply");
    model("Scan/other.ply");
    // The open stays loading, so the path counts as in use but not yet open.
    viewer.stallLoading = true;
    ResourceOpenCoordinator& c = makeCoordinator();
    c.requestOpen(target(file));
    struct Case
    {
        QString path;
        bool inUse;
    };
    // Ancestors and the file itself count as in use. A sibling that only shares a prefix ("Scan",
    // "Scansx"), a prefix of the file name, a name that differs only in case, and a blank string
    // do not.
    const QList<Case> cases{
        {base + "/Scans", true},   {base + "/Scans/", true},        {base, true},
        {file, true},              {base + "/Scan", false},         {base + "/Scans/model", false},
        {base + "/scans", false},  {base + "/Scansx", false},       {"  ", false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.isResourcePathInUse(k.path), k.inUse) << k.path.toStdString();
    EXPECT_FALSE(c.isResourcePathOpen(file)) << "still loading";
    c.cancelByUser();
    // After the cancel, nothing is in use.
    EXPECT_FALSE(c.isResourcePathInUse(file));
}

// The index is never started; every request here is refused before the index is needed.
TEST_F(OpenCoordinatorTest, RefusedRequestsCarryTheirReason)
{
    ResourceOpenCoordinator& c = makeCoordinator();
    TarsilonResourceOpen::OpenTarget newWindow = target(base + "/missing.ply");
    newWindow.openMode = 1;
    TarsilonResourceOpen::OpenTarget folderKind = target(model("x.ply"));
    folderKind.kind = 1;
    folderKind.openMode = 1;
    c.requestOpen(target(base + "/missing.ply"));
    c.requestOpen(newWindow);
    c.requestOpen(folderKind);
    c.requestOpen(target(model("notes.txt")));
    // A missing file gives start rejection 3; a missing file in a new window gives 4; a
    // folder-kind target on a file in a new window gives 5; a .txt file gives rejection 5.
    EXPECT_EQ(journal, (QStringList{"rejected 3", "new window rejected 4", "new window rejected 5", "rejected 5"}));
    EXPECT_EQ(failures.at(0).message.arguments, QStringList{"missing.ply"});
    EXPECT_EQ(failures.at(0).message.kind, TarsilonUserMessage::kStartRejection);
}

// A recent entry opens the file its path names. Only an entry the index wrote while it kept every path as
// text may stand for a name beside it that is not text (`lat\xe9.1.ply` as the text its byte joined with
// the dot made, `b\xe9.ply` read as UTF-8 with U+FFFD): such an entry is refused for that reason, even beside
// a file of its text's name.
TEST_F(OpenCoordinatorTest, ARecentEntryOpensItsFileUnlessAnOldTextRowLostIt)
{
    ASSERT_TRUE(index->start());
    ResourceOpenCoordinator& c = makeCoordinator();
    ASSERT_TRUE(QDir().mkpath(base));
    std::vector<QByteArray> made;
    // The guard unlinks by raw bytes on every exit, including an early ASSERT return.
    const auto removeByBytes = qScopeGuard([&] { // a QDir walk cannot name them
        for (const QByteArray& bytes : made)
            ::unlink(bytes.constData());
    });
    for (const char* name : {"/lat\xe9.1.ply", "/lat\xf1\x8a\x90\xae" "1.ply", "/b\xe9.ply", "/b\xef\xbf\xbd.ply",
                             "/c\xef\xbf\xbd.ply"}) {
        made.push_back(QFile::encodeName(base) + name);
        // The files are created with ::open on the encoded bytes, so their names are exactly these
        // bytes.
        const int fd = ::open(made.back().constData(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const struct
    {
        const char* label;
        QString name;
        bool oldTextRow;
        bool refused;
    } cases[] = {
        {"an old row of a name joined with its dot", QStringLiteral("lat\U0004A42E1.ply"), true, true},
        {"an old row read with U+FFFD", QStringLiteral("b\uFFFD.ply"), true, true},
        {"an old row of U+FFFD with no such name beside it", QStringLiteral("c\uFFFD.ply"), true, false},
        {"a file named as the old row of its neighbour", QStringLiteral("lat\U0004A42E1.ply"), false, false},
        {"a file named with U+FFFD beside one that is not text", QStringLiteral("b\uFFFD.ply"), false, false},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.label);
        TarsilonResourceOpen::OpenTarget fromCard = target(base + '/' + entry.name);
        fromCard.source = TarsilonResourceOpen::ResourceCenterHome;
        // Marks the card as an old text row, which is what lets the coordinator refuse it.
        fromCard.pathMayBeLost = entry.oldTextRow;
        journal.clear();
        failures.clear();
        c.requestOpen(fromCard);
        ASSERT_TRUE(waitForIdle(c));
        if (entry.refused) {
            // A refusal journals only "rejected 101" and carries the entry's name as its argument.
            EXPECT_EQ(journal, QStringList{"rejected 101"});
            EXPECT_EQ(failures.value(0).message.arguments, QStringList{entry.name});
            continue;
        }
        EXPECT_TRUE(failures.isEmpty()) << journal.join(", ").toStdString();
        ASSERT_FALSE(succeeded.isEmpty());
        // The names are compared as encoded bytes, so the file opened is the one whose bytes the
        // name gives.
        EXPECT_EQ(QFile::encodeName(QFileInfo(succeeded.last().path).fileName()), QFile::encodeName(entry.name));
    }
}

TEST_F(OpenCoordinatorTest, TheModelOnScreenIsNotOpenedTwice)
{
    ASSERT_TRUE(index->start());
    const QString old = model("old/m.ply");
    const QString file = model("m.ply");
    ResourceOpenCoordinator& c = makeCoordinator();
    // After both opens, `file` is the model on screen.
    for (const QString& path : {old, file}) {
        c.requestOpen(target(path));
        ASSERT_TRUE(waitForIdle(c));
    }
    ASSERT_EQ(succeeded.size(), 2);

    // Plainly: the canvas page and the notice.
    journal.clear();
    c.requestOpen(target(file));
    // Only the notice appears: no begin, and no page change is journaled.
    EXPECT_EQ(journal, QStringList{"already open"});

    // From the card of the model's former place: the index moves the card onto the open resource first.
    indextest::RawDb db(databasePath);
    const QString oldResource =
        db.scalar("SELECT resource_id FROM resources WHERE logical_locator = '" + old + "'").toString();
    TarsilonResourceOpen::OpenTarget fromCard = target(file);
    fromCard.replacedRecentResourceId = oldResource;
    fromCard.replacedRecentId =
        db.scalar("SELECT recent_id FROM recent_entries WHERE resource_id = '" + oldResource + "'").toString();
    ASSERT_FALSE(fromCard.replacedRecentId.isEmpty());
    journal.clear();
    c.requestOpen(fromCard);
    // The merge in the index runs first, so nothing is journaled when requestOpen returns.
    EXPECT_TRUE(journal.isEmpty()) << "the merge is asked first";
    ASSERT_TRUE(waitUntil([&] { return !journal.isEmpty(); }));
    EXPECT_EQ(journal, QStringList{"already open"});
    // The old card was merged into the open resource's card, leaving one recent entry.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM recent_entries").toInt(), 1);
}

// A name is its own: with one model open, its neighbour (a folder whose name ends in a space beside the
// trimmed one, a file whose name holds "\" beside the file of that name in a folder) opens its own model,
// never as the model already open, and gets a recent card of its own.
TEST_F(OpenCoordinatorTest, ANeighbourOfTheOpenModelOpensItsOwn)
{
    ASSERT_TRUE(index->start());
    const struct
    {
        const char* label;
        const char* open;
        const char* neighbour;
        const char* files[2]; // the open one's model, then the neighbour's
    } cases[] = {
        {"\"m \" with \"m\" open", "m", "m ", {"m/other.ply", "m /first.ply"}},
        {"d\\b.ply with d/b.ply open", "d/b.ply", "d\\b.ply", {"d/b.ply", "d\\b.ply"}},
        {"d/b.ply with d\\b.ply open", "d\\b.ply", "d/b.ply", {"d\\b.ply", "d/b.ply"}},
    };
    indextest::RawDb db(databasePath);
    ResourceOpenCoordinator& coordinator = makeCoordinator();
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case works in its own folder, case1/, case2/ and so on, so the cases do not see one
        // another's files.
        const QString at = QStringLiteral("case%1/").arg(++row);
        model(at + c.files[0]);
        const QString own = model(at + c.files[1]);
        coordinator.requestOpen(target(base + "/" + at + c.open));
        ASSERT_TRUE(waitForIdle(coordinator));
        EXPECT_TRUE(coordinator.isResourcePathOpen(base + "/" + at + c.open));
        EXPECT_FALSE(coordinator.isResourcePathInUse(base + "/" + at + c.neighbour));
        journal.clear();
        succeeded.clear();
        coordinator.requestOpen(target(base + "/" + at + c.neighbour));
        ASSERT_TRUE(waitForIdle(coordinator));
        EXPECT_FALSE(journal.contains("already open")) << journal.join(", ").toStdString();
        ASSERT_EQ(succeeded.size(), 1);
        EXPECT_EQ(succeeded.last().path, own);
        // Each case adds two recent entries, one for the open model and one for its neighbour.
        EXPECT_EQ(db.scalar("SELECT count(*) FROM recent_entries").toInt(), 2 * row);
    }
}

// A ".." after a symbolic link leads to the parent of its target: with the model beside the link open, such
// a path opens the model it names and keeps it under that model's own path; asked again, it is the model
// already open.
TEST_F(OpenCoordinatorTest, AStepAfterALinkIsNotTheModelBesideTheLink)
{
    ASSERT_TRUE(index->start());
    const QString beside = model("b.ply");
    const QString far = model("elsewhere/b.ply");
    ASSERT_TRUE(QDir().mkpath(base + "/elsewhere/dir"));
    // `link` points to elsewhere/dir, so link/.. is `elsewhere`, and `stepped` names
    // elsewhere/b.ply (`far`), not the b.ply beside the link.
    ASSERT_TRUE(QFile::link(base + "/elsewhere/dir", base + "/link"));
    const QString stepped = base + "/link/../b.ply";
    ResourceOpenCoordinator& c = makeCoordinator();
    c.requestOpen(target(beside));
    ASSERT_TRUE(waitForIdle(c));
    EXPECT_FALSE(c.isResourcePathInUse(stepped));
    journal.clear();
    c.requestOpen(target(stepped));
    ASSERT_TRUE(waitForIdle(c));
    EXPECT_FALSE(journal.contains("already open")) << journal.join(", ").toStdString();
    ASSERT_EQ(succeeded.size(), 2);
    EXPECT_EQ(succeeded.last().path, far);
    // The open is recorded under `far`'s path, yet `stepped` still matches it.
    EXPECT_TRUE(c.isResourcePathOpen(stepped));
    EXPECT_FALSE(c.isResourcePathOpen(beside));
    indextest::RawDb db(databasePath);
    // The index stores the resource under `far`'s locator.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM resources WHERE logical_locator = '" + far + "'").toInt(), 1);
    journal.clear();
    c.requestOpen(target(stepped));
    EXPECT_EQ(journal, QStringList{"already open"});
}

TEST_F(OpenCoordinatorTest, AfterShutdownNothingLeavesTheCoordinator)
{
    ASSERT_TRUE(index->start());
    viewer.stallLoading = true;
    ResourceOpenCoordinator& c = makeCoordinator();
    c.requestOpen(target(model("m.ply")));
    c.shutdown();
    // The first three entries are usage, progress 0 and begin; shutdown adds only the cancel.
    EXPECT_EQ(journal.mid(3), QStringList{"cancel resource-open-1"});
    journal.clear();
    c.requestOpen(target(model("n.ply")));
    c.cancelByUser();
    c.onOpenPresentationFramePresented({"resource-open-1", FakeViewer::nodeFor("resource-open-1")});
    c.onDataSizePathResolved({"resource-open-1", true, DataSizePathList::fromPaths(QStringList{base + "/m.ply"})});
    spin(300);
    // After shutdown, requests, cancels and late notices reach no port.
    EXPECT_TRUE(journal.isEmpty()) << journal.join(" | ").toStdString();
    EXPECT_FALSE(c.isResourcePathInUse(base));
}

// The test changes the process's current folder and the shared settings singleton; the guard below
// puts both back.
TEST_F(OpenCoordinatorTest, RelativePathsAreRememberedAsAbsoluteDialogFolders)
{
    ASSERT_TRUE(index->start());
    model("Scans/m.ply");
    model("Folder/only.ply");
    AppSettingsManager* settings = AppSettingsManager::instance();
    const QString previous = QDir::currentPath();
    // Restores the folder and clears both settings even when an ASSERT ends the test early.
    auto restore = qScopeGuard([&] {
        QDir::setCurrent(previous);
        settings->clearLastOpenFileDialogDirectory();
        settings->clearLastOpenFolderDialogDirectory();
    });
    settings->clearLastOpenFileDialogDirectory();
    settings->clearLastOpenFolderDialogDirectory();
    ASSERT_TRUE(QDir::setCurrent(base));
    // Read back from QDir so that the expected paths are the absolute form the coordinator will
    // compute.
    const QString absoluteBase = QDir::currentPath();

    // As started from the command line: a file name relative to the current folder, opened here.
    ResourceOpenCoordinator& c = makeCoordinator();
    c.requestOpen(target("Scans/m.ply"));
    ASSERT_TRUE(waitForIdle(c));
    ASSERT_EQ(succeeded.size(), 1) << journal.join(" | ").toStdString();
    // A relative file's folder is remembered as an absolute path.
    EXPECT_EQ(settings->getLastOpenFileDialogDirectory(), absoluteBase + "/Scans");
    EXPECT_EQ(settings->getLastOpenFolderDialogDirectory(), QString()) << "a file open is no folder open";

    // A relative folder and a relative file handed to a new window.
    for (const QString& path : {QStringLiteral("Folder"), QStringLiteral("./Folder/only.ply")}) {
        TarsilonResourceOpen::OpenTarget newWindow = target(path);
        newWindow.openMode = 1;
        c.requestOpen(newWindow);
    }
    EXPECT_EQ(settings->getLastOpenFolderDialogDirectory(), absoluteBase + "/Folder");
    EXPECT_EQ(settings->getLastOpenFileDialogDirectory(), absoluteBase + "/Folder");
}
