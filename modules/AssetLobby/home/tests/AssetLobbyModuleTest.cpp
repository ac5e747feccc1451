// The home module in this process on the real event bus, beside the real window frame module, with a
// scripted data adapter and canvas standing in for the data-routing and canvas plug-ins.
#include "AssetLobby.h"
#include "MessageCapture.h"
#include "ResourceCenterHomeView.h"
#include "ResourceCenterRecentModelsController.h"
#include "ResourceIndexService.h"
#include "ResourceOpenCoordinator.h"
#include "TestFiles.h"
#include "TableInk.h"
#include "TestSupport.h"
#include "WidgetOnScreen.h"

#include <DirAtlas.h>
#include <TarsilonDataLoadRecords.h>
#include <TarsilonLayoutIds.h>
#include <TarsilonRecentRecovery.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxSegmentedControl.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowController.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QApplication>
#include <QTest>
#include <UxWidgets/UxLineEdit.h>
#include <QLabel>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace TarsilonUiContribution;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;
namespace RemovalKey = TarsilonVespiraMaterializationRecovery::RemovalKey;

namespace {

// Event payloads arrive either as the value itself or wrapped in a QVariantList; for a list the
// first element is converted, and an empty list yields a default-constructed T.
template <typename T>
T argument(const QVariant& payload)
{
    return payload.userType() == QMetaType::QVariantList ? payload.toList().value(0).value<T>() : payload.value<T>();
}

// The data adapter and the canvas as the coordinator meets them: every load reaches a candidate with
// bounds on its first poll and presents at once, unless `stall` keeps it loading. Captures are refused.
class ScriptedViewer : public QObject
{
public:
    // Each handler answers synchronously on the bus. `paths` ties a transaction's request id to
    // the file it loads, and answer() and the finish handler read it back.
    ScriptedViewer()
    {
        TarsilonDataLoadRecords::registerMetaTypes();
        // Begin only records the path and answers stage 0, so the first answer carries no
        // candidate result.
        sync(ZornaEventType::BeginDataLoadTransaction, [this](const QVariant& p) {
            const auto request = argument<DataLoadTransactionRequest>(p);
            paths[request.requestId] = request.path;
            return QVariant::fromValue(answer(request.requestId, DataLoadTransactionState::InProgress, 0));
        });
        // Advance jumps straight to stage 2 with full progress. With `stall` set it keeps
        // answering stage 0, which holds the coordinator in its Loading phase.
        sync(ZornaEventType::AdvanceDataLoadTransaction, [this](const QVariant& p) {
            return QVariant::fromValue(answer(argument<QString>(p), DataLoadTransactionState::InProgress, stall ? 0 : 2));
        });
        // Cancelled ids are collected so a test can count the cancels the module sends.
        sync(ZornaEventType::CancelDataLoadTransaction, [this](const QVariant& p) {
            cancelled << argument<QString>(p);
            return QVariant::fromValue(answer(argument<QString>(p), DataLoadTransactionState::Canceled, 0));
        });
        // The path resolution goes out before the Succeeded answer, so the size collection has the
        // loaded file to measure; a later test expects the card to report the file's byte count.
        sync(ZornaEventType::FinishDataLoadTransaction, [this](const QVariant& p) {
            const QString id = argument<QString>(p);
            ZornaEventManager::sendEvent(ZornaEventType::DataSizePathResolved,
                                         DataSizePathResolutionResult{id, true, DataSizePathList::fromPaths(QStringList{paths.value(id)})});
            return QVariant::fromValue(answer(id, DataLoadTransactionState::Succeeded, 2));
        });
        // The frame-presented event is sent from inside the prepare call, so presentation
        // completes with no frame drawn.
        sync(ZornaEventType::PrepareOpenPresentation, [](const QVariant& p) {
            const auto request = argument<ViewerCanvasOpenPresentationRequest>(p);
            ZornaEventManager::sendEvent(ZornaEventType::OpenPresentationFramePresented,
                                         ViewerCanvasOpenPresentationResult{request.requestId, request.sceneNodeId});
            return QVariant(true);
        });
        sync(ZornaEventType::FinalizeOpenPresentation, [](const QVariant&) { return QVariant(true); });
        sync(ZornaEventType::RollbackOpenPresentation, [](const QVariant&) { return QVariant(true); });
        sync(ZornaEventType::RequestStableFrameCapture, [](const QVariant&) { return QVariant(false); });
        // Success and both kinds of failure are counted; a start rejection counts as a failure.
        ZornaEventManager::registerEvent(
            ZornaEventType::DataLoadSucceeded, [this](const QVariant&) { ++succeeded; }, this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::DataLoadFailed, [this](const QVariant&) { ++failed; }, this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::DataLoadStartRejected, [this](const QVariant&) { ++failed; }, this, EventThreadType::GuiThread);
    }

    // Stage 0 is a bare progress answer at 10 percent. From stage 1 on, the result names the
    // recorded path with a fixed format, bounds from -1 to 1 on each axis and a scene node id of
    // 1000 plus the number of paths begun, so 1002 once two loads have started. Progress reads 100
    // only at stage 2.
    DataLoadTransactionResult answer(const QString& id, DataLoadTransactionState state, int stage)
    {
        DataLoadTransactionResult r;
        r.requestId = id;
        r.state = state;
        r.loadStage = stage;
        r.progressPercent = stage == 2 ? 100 : 10;
        if (stage >= 1) {
            r.result.requestId = id;
            r.result.formatId = "3DGS";
            r.result.dataFormatName = "PLY";
            r.result.path = paths.value(id);
            r.result.sceneNodeId = 1000 + quint64(paths.size());
            r.result.bounds = TarsilonDataBounds{-1, -1, -1, 1, 1, 1};
        }
        return r;
    }

    bool stall = false;
    int succeeded = 0;
    int failed = 0;
    QStringList cancelled;
    QHash<QString, QString> paths;

private:
    void sync(ZornaEventType type, std::function<QVariant(const QVariant&)> handler)
    {
        ZornaEventManager::registerSyncEvent(type, std::move(handler), this);
    }
};

// Ids of the in-window notifications that show `title`.
QList<int> noticesTitled(const QString& title)
{
    // Each notification widget is searched for a QLabel whose text equals `title`. An id is added
    // once per matching label, so a bar with two such labels is listed twice.
    QList<int> ids;
    UxNotificationManager* notices = UxNotificationManager::getInstance();
    for (int id : notices->getNotificationIds()) {
        QWidget* bar = notices->getNotificationWidget(id);
        for (QLabel* label : bar ? bar->findChildren<QLabel*>() : QList<QLabel*>()) {
            if (label->text() == title)
                ids << id;
        }
    }
    return ids;
}

// Only the path list is set; the open mode and every other field keep their defaults.
TarsilonResourceOpen::OpenTarget openTarget(const QString& path)
{
    TarsilonResourceOpen::OpenTarget target;
    target.paths = QStringList{path};
    return target;
}

class AssetLobbyModule : public ::testing::Test
{
public:
    // Without its own display the suite is skipped, frame stays null and SetUp then skips each
    // test. Otherwise the window frame plug-in is loaded once for all tests and initialized as a
    // normal window on a 1600x900 area.
    static void SetUpTestSuite()
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        frameLoader = new QPluginLoader(QStringLiteral(TARSILON_BIN_DIR "/Modules/Core/libMainChrome.so"));
        frame = qobject_cast<IZornaModule*>(frameLoader->instance());
        ASSERT_NE(frame, nullptr) << frameLoader->errorString().toStdString();
        const QMap<QString, QVariant> context{{"Tarsilon.StartupUseNormalWindow", true},
                                              {"Tarsilon.StartupAvailableGeometry", QRect(0, 0, 1600, 900)},
                                              {"Tarsilon.StartupCascadeIndex", 0}};
        ASSERT_TRUE(frame->preInitialize(context) && frame->initialize() && frame->postInitialize());
    }

protected:
    void SetUp() override
    {
        if (!frame)
            GTEST_SKIP();
        // Deleting the index database's folder gives each test an empty index; the models folder
        // is made fresh too.
        QDir(QFileInfo(DirAtlas::getResourceIndexDatabaseFilePath()).absolutePath()).removeRecursively();
        models = tarsilon::test::freshDir("lobby-models");
    }
    void TearDown() override { stopModule(); }

    // The three start phases must each succeed, in this order.
    void startModule()
    {
        module = std::make_unique<AssetLobby>();
        ASSERT_TRUE(module->preInitialize({}));
        ASSERT_TRUE(module->initialize());
        ASSERT_TRUE(module->postInitialize());
    }
    // EXPECT rather than ASSERT, so the module is still reset when a stop phase fails. A null
    // module means the test already stopped it.
    void stopModule()
    {
        if (!module)
            return;
        EXPECT_TRUE(module->preStop());
        EXPECT_TRUE(module->stop());
        module.reset();
    }
    // Writes `bytes` bytes (4096 by default) to the path under the models folder and returns that
    // path; the byte count is what a measured size should report.
    QString model(const QString& relative, int bytes = 4096)
    {
        const QString path = models + "/" + relative;
        tarsilon::test::writeFile(path, QByteArray(bytes, 'p'));
        return path;
    }
    // Opens `path` through the bus and waits until the coordinator is idle again.
    bool open(const QString& path)
    {
        ZornaEventManager::sendEvent(ZornaEventType::OpenResource, openTarget(path));
        // Both conditions are needed: the open arrives through a queued route, so the coordinator
        // is still Idle before it starts, and the path counts as open only after the load has
        // finished.
        return waitUntil([&] { return module->openCoordinator()->phase() == ResourceOpenCoordinator::Idle
                                      && module->isResourcePathOpen(path); });
    }
    static int homeNodeStatus()
    {
        // Updating the home navigation node answers Updated while the module has it registered and
        // NotFound after preStop.
        return ZornaEventManager::sendSyncEventValue<OperationResult>(
                   ZornaEventType::UpdateResourceCenterNavigationNode,
                   QVariant::fromValue(ResourceCenterNavigationNodeUpdate{HomeNodeId, 100}))
            .status;
    }

    static QPluginLoader* frameLoader;
    static IZornaModule* frame;
    std::unique_ptr<AssetLobby> module;
    QString models;
};

QPluginLoader* AssetLobbyModule::frameLoader = nullptr;
IZornaModule* AssetLobbyModule::frame = nullptr;

TEST_F(AssetLobbyModule, RegistersItsRoutesAndTheHomeNode)
{
    startModule();
    EXPECT_EQ(module->getMetadata().moduleName, "AssetLobby");
    EXPECT_EQ(module->getMetadata().moduleType, 0);
    EXPECT_EQ(homeNodeStatus(), Updated);

    // Synchronous routes answer.
    for (ZornaEventType sync : {ZornaEventType::GetDownloadStoragePort, ZornaEventType::IsResourcePathInUse,
                                ZornaEventType::IsResourcePathOpen, ZornaEventType::UnregisterRecentRecoveryAction})
        EXPECT_TRUE(ZornaEventManager::sendSyncEvent(sync, QStringLiteral("x")).isValid()) << int(sync);
    // A registration without a stable id is refused with InvalidStableId.
    EXPECT_EQ(ZornaEventManager::sendSyncEventValue<OperationResult>(ZornaEventType::RegisterRecentRecoveryAction,
                                                                     QVariant::fromValue(TarsilonRecentRecovery::ActionRegistration{}))
                  .status,
              InvalidStableId);
    auto port = ZornaEventManager::sendSyncEventValue<TarsilonDownloadStorage::Port>(ZornaEventType::GetDownloadStoragePort);
    EXPECT_TRUE(bool(port.invoke));

    // Asynchronous routes reach their receivers: an open, a ready materialization and a removal request.
    const QString file = model("a.ply");
    // Waits for the controller to exist and for its first list load to end before the open begins.
    ASSERT_TRUE(waitUntil([&] { return module->recentModelsController() && !module->recentModelsController()->isLoading(); }));
    {
        // The viewer lives only in this block; its handlers answer the open, and the wait for its
        // success counter happens before it is destroyed.
        ScriptedViewer viewer;
        ASSERT_TRUE(open(file));
        EXPECT_TRUE(waitUntil([&] { return viewer.succeeded == 1; })) << "the success event is delivered on a later turn";
    }
    // Queued connection: an open requested from the home page runs after the event loop turns.
    ResourceCenterRecentModelsController* recent = module->recentModelsController();
    // The open sets the active resource id, and the card for it may arrive later; once it does, it
    // must be flagged current.
    ASSERT_TRUE(waitUntil([&] { return recent->findCard(recent->activeResourceId()).has_value(); }));
    EXPECT_TRUE(recent->findCard(recent->activeResourceId())->current);

    // preStop alone removes the home node.
    module->preStop();
    EXPECT_EQ(homeNodeStatus(), NotFound);
    // After preStop a cancel does nothing and the coordinator takes no open.
    MessageCapture capture;
    ZornaEventManager::sendEvent(ZornaEventType::CancelResourceOpen);
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, openTarget(file));
    // 50 ms of event processing lets the queued cancel and open reach the coordinator, which must
    // stay shut down and idle.
    spin(50);
    EXPECT_TRUE(module->openCoordinator()->isShutDown());
    EXPECT_EQ(module->openCoordinator()->phase(), ResourceOpenCoordinator::Idle);
    // Stopped and reset here, so TearDown finds no module and does nothing.
    module->stop();
    module.reset();
}

TEST_F(AssetLobbyModule, ANewerIndexStillShowsTheHomePage)
{
    {
        const QString db = DirAtlas::getResourceIndexDatabaseFilePath();
        QDir().mkpath(QFileInfo(db).absolutePath());
        // A raw SQLite connection under its own name sets user_version to 7 before the module
        // starts, so the index meets a schema it does not accept.
        auto raw = QSqlDatabase::addDatabase("QSQLITE", "v7");
        raw.setDatabaseName(db);
        ASSERT_TRUE(raw.open());
        QSqlQuery(raw).exec("PRAGMA user_version = 7");
        raw.close();
    }
    // The connection is removed only after the block has destroyed its handle, because Qt warns
    // when a named connection is still in use.
    QSqlDatabase::removeDatabase("v7");
    MessageCapture capture;
    startModule();
    // The failure is logged exactly once, yet the home node is still registered and no path is in
    // use.
    EXPECT_EQ(capture.count(QtWarningMsg, "Failed to initialize ResourceIndex: ResourceIndex schema version 7"), 1);
    EXPECT_EQ(homeNodeStatus(), Updated);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathInUse, models));

    // The list load fails at once, and a removal request fails in the index with its warning.
    ResourceCenterRecentModelsController* recent = module->recentModelsController();
    ASSERT_NE(recent, nullptr);
    // With the index not ready the list load fails, so loading ends; up to 30 s is allowed.
    ASSERT_TRUE(waitUntil([&] { return !recent->isLoading(); }, 30000));
    QVariantMap removal{{RemovalKey::AccountScopeId, "scope"}, {RemovalKey::CloudResourceId, "res"},
                        {RemovalKey::CloudVersion, "v1"}, {RemovalKey::LocalPath, models + "/x.ply"},
                        {RemovalKey::DeletionCreatedAtUtc, "2025-01-01T00:00:00.000Z"},
                        {RemovalKey::DeletionJournalRootPath, "/j"}, {RemovalKey::DeletionJournalId, "7"}};
    // A complete removal identity still reaches the index service, which fails it with the
    // not-ready warning.
    ZornaEventManager::sendEvent(ZornaEventType::RemoveCloudLocalMaterialization, removal);
    EXPECT_TRUE(waitUntil([&] {
        return capture.count(QtWarningMsg, "Failed to remove Vespira local materialization summary: "
                                           "ResourceIndex service is not ready.") == 1;
    }));
}

TEST_F(AssetLobbyModule, PathsInUseAndOpen)
{
    startModule();
    ScriptedViewer viewer;
    const QString open = model("Scans/bunny.ply");
    // A sibling folder whose name is a prefix of the open model's folder, so the in-use check must
    // compare whole path segments.
    model("Scan/other.ply");
    const QString opening = model("Next/dragon.ply");
    ASSERT_TRUE(this->open(open));
    // From here the viewer holds loads at stage 0, so the second open stays in Loading.
    viewer.stall = true;
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, openTarget(opening));
    ASSERT_TRUE(waitUntil([&] { return module->openCoordinator()->phase() == ResourceOpenCoordinator::Loading; }));

    struct Case
    {
        const char* label;
        QString path;
        bool inUse;
        bool isOpen;
    };
    // These cases expect in use for the open model, its folders up to the models root and the
    // model still loading; open holds only for the finished model and its folders. Case matters, a
    // trailing slash does not, and a blank path matches nothing.
    const Case cases[] = {
        {"the open model", open, true, true},
        {"its folder", models + "/Scans", true, true},
        {"its folder with a slash", models + "/Scans/", true, true},
        {"the root", models, true, true},
        {"a sibling with a shorter name", models + "/Scan", false, false},
        {"other case", models + "/scans", false, false},
        {"only being opened", opening, true, false},
        {"blank", "  ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathInUse, c.path), c.inUse)
            << c.label;
        EXPECT_EQ(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::IsResourcePathOpen, c.path), c.isOpen)
            << c.label;
    }

    // Closing while the second model loads cancels its transaction through the port.
    EXPECT_TRUE(module->preStop());
    // Exactly one cancel, for the stalled transaction.
    EXPECT_EQ(viewer.cancelled.size(), 1);
}

TEST_F(AssetLobbyModule, TheModelOnScreenIsShownOnceMore)
{
    startModule();
    ScriptedViewer viewer;
    const QString file = model("a.ply", 5000);
    ASSERT_TRUE(open(file));
    ZornaLayoutWindowController* window =
        ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    ASSERT_NE(window, nullptr);
    // The resource center page is shown first, so the canvas page checked below must come from the
    // repeated opens.
    window->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId);

    // Two opens of the model that is already open, sent back to back.
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, openTarget(file));
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, openTarget(file));
    ASSERT_TRUE(waitUntil([&] { return !noticesTitled("Model already open").isEmpty(); }));
    // After the first notice appears, 100 ms more lets the second open act, and it must update
    // that notice rather than add another.
    spin(100);
    EXPECT_EQ(noticesTitled("Model already open").size(), 1) << "one notification, updated";
    EXPECT_EQ(window->getCurrentPageId(), TarsilonLayoutIds::CanvasPageId);
    EXPECT_EQ(viewer.succeeded, 1) << "no second load";

    // The recent card shows the measured size; a stale size result changes nothing.
    ResourceCenterRecentModelsController* recent = module->recentModelsController();
    const QString id = recent->activeResourceId();
    // The card's size comes from measuring the 5000-byte file once its path was resolved at the
    // load's finish.
    ASSERT_TRUE(waitUntil([&] { return recent->findCard(id) && recent->findCard(id)->sizeState == SizeKnown; }));
    EXPECT_EQ(recent->findCard(id)->sizeBytes, 5000);
    // A result with another request id and content version, and a size of 1, must leave the
    // measured 5000 in place.
    DataSizeCollectionResult stale;
    stale.requestId = "old";
    stale.resourceId = id;
    stale.contentVersion = "old";
    stale.state = DataSizeState::Ready;
    stale.sizeBytes = 1;
    recent->applyDataSizeCollectionResult(stale);
    EXPECT_EQ(recent->findCard(id)->sizeBytes, 5000);
}

TEST_F(AssetLobbyModule, WithoutADataAdapterAnOpenFailsAtOnce)
{
    startModule();
    // No ScriptedViewer is created here, so no handler answers the load routes.
    int failures = 0;
    QObject listener;
    ZornaEventManager::registerEvent(
        ZornaEventType::DataLoadFailed, [&](const QVariant&) { ++failures; }, &listener, EventThreadType::GuiThread);
    ZornaEventManager::registerEvent(
        ZornaEventType::DataLoadStartRejected, [&](const QVariant&) { ++failures; }, &listener, EventThreadType::GuiThread);
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, openTarget(model("lonely.ply")));
    // Either failure event counts. Exactly one must arrive within 30 s, and the coordinator
    // returns to Idle.
    EXPECT_TRUE(waitUntil([&] { return failures == 1; }, 30000));
    EXPECT_EQ(module->openCoordinator()->phase(), ResourceOpenCoordinator::Idle);
}

TEST_F(AssetLobbyModule, ANewWindowOpenLeavesThroughTheWindowFrame)
{
    startModule();
    QList<TarsilonResourceOpen::OpenTarget> sent;
    QObject listener;
    ZornaEventManager::registerEvent(
        ZornaEventType::OpenInNewWindow, [&](const QVariant& p) { sent << argument<TarsilonResourceOpen::OpenTarget>(p); },
        &listener, EventThreadType::GuiThread);
    // The path contains a "." segment, and the target passed on for the new window must have it
    // removed.
    TarsilonResourceOpen::OpenTarget target = openTarget(model("Scans/./a.ply"));
    target.openMode = TarsilonResourceOpen::NewWindow;
    ZornaEventManager::sendEvent(ZornaEventType::OpenResource, target);
    ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty(); }));
    EXPECT_EQ(sent[0].paths, QStringList{models + "/Scans/a.ply"}) << "the validated path";
    EXPECT_EQ(sent[0].openMode, TarsilonResourceOpen::NewWindow);
    // Opening in a new window leaves the controller's watch count at zero.
    EXPECT_EQ(module->recentModelsController()->watchCount(), 0) << "no recent identity, no watch";
}

TEST_F(AssetLobbyModule, MaterializationRemovalsAreAcknowledged)
{
    startModule();
    QList<TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement> acks;
    QObject listener;
    ZornaEventManager::registerEvent(
        ZornaEventType::CloudLocalMaterializationRemoved,
        [&](const QVariant& p) { acks << argument<TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement>(p); },
        &listener, EventThreadType::GuiThread);
    // The journal root ends in a space, which must reach the acknowledgement unchanged.
    QVariantMap removal{{RemovalKey::AccountScopeId, "scope"}, {RemovalKey::CloudResourceId, "res"},
                        {RemovalKey::CloudVersion, "v1"}, {RemovalKey::LocalPath, models + "/x.ply"},
                        {RemovalKey::DeletionCreatedAtUtc, "2025-01-01T00:00:00.000Z"},
                        {RemovalKey::DeletionJournalRootPath, "/journal "}, {RemovalKey::DeletionJournalId, "42"}};

    MessageCapture capture;
    // The same removal without its creation time is refused with a warning.
    QVariantMap incomplete = removal;
    incomplete.remove(RemovalKey::DeletionCreatedAtUtc);
    ZornaEventManager::sendEvent(ZornaEventType::RemoveCloudLocalMaterialization, incomplete);
    ASSERT_TRUE(waitUntil([&] {
        return capture.count(QtWarningMsg, "Vespira local materialization removal identity is incomplete.") == 1;
    }));

    // The complete removal is acknowledged with its journal root and id exactly as given.
    ZornaEventManager::sendEvent(ZornaEventType::RemoveCloudLocalMaterialization, removal);
    ASSERT_TRUE(waitUntil([&] { return acks.size() == 1; }));
    EXPECT_EQ(acks[0].deletionJournalRootPath, "/journal ") << "a root whose name ends in a space is that root";
    EXPECT_EQ(acks[0].deletionJournalId, "42");
    // 50 ms more must bring no second acknowledgement.
    spin(50);
    EXPECT_EQ(acks.size(), 1);
}

} // namespace

TEST_F(AssetLobbyModule, DropsAndRowKeysOfTheHomeViewReachTheOpenHandler)
{
    startModule();
    ScriptedViewer viewer;
    auto* view = qobject_cast<ResourceCenterHomeView*>(module->homeView());
    ASSERT_NE(view, nullptr);
    const QString first = model("Drop/first.ply");
    const QString second = model("Drop/second.ply");

    // The drop is forwarded through a queued connection: nothing has started when the signal returns.
    emit view->dropArea()->filesDropped({first}, 0);
    // Checked right after the emit: the drop has not reached the coordinator yet.
    EXPECT_EQ(module->openCoordinator()->phase(), ResourceOpenCoordinator::Idle);
    EXPECT_FALSE(module->isResourcePathOpen(first));
    // The dropped file then opens like any other.
    ASSERT_TRUE(waitUntil([&] { return module->openCoordinator()->phase() == ResourceOpenCoordinator::Idle
                                       && module->isResourcePathOpen(first); }));
    ASSERT_TRUE(open(second));
    // Each open adds one row to the home view's source model.
    ASSERT_TRUE(waitUntil([&] { return view->sourceModel()->rowCount() == 2; }));

    // A double-click on the first model's table row opens it again (the page is not on screen here: the
    // table's signal is driven).
    view->viewModeControl()->setCurrentIndex(1);
    // The row whose card points at the first file is found through the table proxy; when several
    // match, the last one wins, and its column 1 cell is the one double-clicked.
    QModelIndex row;
    for (int r = 0; r < view->tableProxy()->rowCount(); ++r) {
        if (view->cardAt(view->tableProxy()->index(r, 0)).localPath == first)
            row = view->tableProxy()->index(r, 1);
    }
    ASSERT_TRUE(row.isValid());
    // The table's signal is emitted directly; the open still waits for a later turn of the event
    // loop.
    emit view->table()->doubleClicked(row);
    EXPECT_FALSE(module->isResourcePathOpen(first)); // queued
    EXPECT_TRUE(waitUntil([&] { return module->openCoordinator()->phase() == ResourceOpenCoordinator::Idle
                                       && module->isResourcePathOpen(first); }));
}

// The recent table in the main window beside the navigation pane, with ordinary names, long paths and sizes
// of hundreds of MB: the short columns show their texts whole (read from the screen), Name and Path take
// the rest with their texts elided, and no width stays unused right of the last column. Narrower windows
// cut Name and Path, never a short column. The picture at 1499x937 goes to build/artifacts.
TEST_F(AssetLobbyModule, TheRecentTableKeepsItsShortColumnsWholeBesideTheNavigationPane)
{
    startModule();
    ScriptedViewer viewer;
    const struct {
        const char* path;
        qint64 bytes;
    } entries[] = {
        {"Surveys 2026/Harbour district/East pier/harbour_east_pier.ply", 72'000'000},
        {"Surveys 2026/Harbour district/West pier/harbour_west_pier.ply", 240'000'000},
        {"Surveys 2026/Old town/Market square/market_square.ply", 9'770'000},
        {"Surveys 2026/Old town/Cathedral nave/cathedral_nave_interior.ply", 1'048'000'000},
        {"Surveys 2026/Riverside/Footbridge/footbridge_north_bank.ply", 655'000'000},
        {"Surveys 2026/Riverside/Warehouses/warehouse_row_facades.ply", 318'500'000},
    };
    // Each model is made at its listed size by resize and then opened, so measured sizes reach
    // hundreds of MB without writing that much data.
    for (const auto& entry : entries) {
        const QString path = models + "/" + QString::fromUtf8(entry.path);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(entry.bytes)) << path.toStdString(); // sparse
        file.close();
        ASSERT_TRUE(open(path)) << path.toStdString();
    }
    auto* view = qobject_cast<ResourceCenterHomeView*>(module->homeView());
    ASSERT_NE(view, nullptr);
    ResourceCenterRecentModelsController* recent = module->recentModelsController();
    // All six rows, each with its size measured, must be present before any width is judged.
    ASSERT_TRUE(waitUntil([&] {
        if (view->sourceModel()->rowCount() != int(std::size(entries)))
            return false;
        for (const ResourceCenterCardViewModel& card : recent->cards())
            if (card.sizeState != SizeKnown)
                return false;
        return true;
    })) << "every size measured";

    // The viewer must have counted a success for every entry.
    ASSERT_TRUE(waitUntil([&] { return viewer.succeeded == int(std::size(entries)); }));

    auto* window = ZornaEventManager::sendSyncEventValue<QWidget*>(ZornaEventType::GetMainWindowWidget);
    ASSERT_NE(window, nullptr);
    ZornaLayoutWindowController* pages = ZornaLayoutOrchestrator::instance()->getWindowController(TarsilonLayoutIds::MainWindowId);
    ASSERT_NE(pages, nullptr);
    // The window is shown and must be exposed before the screen is read.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->setGeometry(0, 0, 1499, 937);
    // Table mode, with the drop area collapsed.
    view->viewModeControl()->setCurrentIndex(1);
    view->setDropAreaExpanded(false);
    UxTableView* table = view->table();
    // The home page again, after the opens' ends have shown the canvas page.
    ASSERT_TRUE(waitUntil([&] {
        if (pages->getCurrentPageId() != TarsilonLayoutIds::ResourceCenterPageId)
            pages->setCurrentPage(TarsilonLayoutIds::ResourceCenterPageId);
        return view->isVisible() && view->currentContentPage() == table;
    }));
    QHeaderView* header = table->horizontalHeader();
    // Diagnostic text with the window width, the viewport width and every column width, attached
    // to failures.
    const auto widthsText = [&] {
        QStringList widths;
        for (int column = 0; column < ResourceCenterHomeView::ColumnCount; ++column)
            widths << QString::number(table->columnWidth(column));
        return QStringLiteral("window %1, viewport %2, columns %3")
            .arg(window->width()).arg(table->viewport()->width()).arg(widths.join(' ')).toStdString();
    };

    // The opens' notices close, so that the screen shows the whole table.
    for (int id : UxNotificationManager::getInstance()->getNotificationIds())
        UxNotificationManager::getInstance()->closeNotification(id);
    // Every notice is closed and waited for, so the screen grab shows the whole table.
    ASSERT_TRUE(waitUntil([] { return UxNotificationManager::getInstance()->getNotificationIds().isEmpty(); }));

    // At both widths the table must fit without horizontal scrolling.
    for (const int windowWidth : {1499, 1280}) {
        window->setGeometry(0, 0, windowWidth, 937);
        // A view more than 200 px narrower than the window shows that the navigation pane sits
        // beside it.
        ASSERT_TRUE(waitUntil([&] { return window->width() == windowWidth && view->width() < windowWidth - 200; }))
            << "the page beside the navigation pane";
        // The fit follows the resize on a later turn.
        ASSERT_TRUE(waitUntil([&] {
            QList<int> widths;
            for (int column = 0; column < ResourceCenterHomeView::ColumnCount; ++column)
                widths << table->columnWidth(column);
            // The column widths must equal what the view's solver gives for the current viewport
            // width.
            return widths == view->solvedColumnWidths(table->viewport()->width()).widths;
        })) << widthsText();
        // The pointer over the last row shows its buttons in the actions column, right of Path.
        const QModelIndex lastRow = view->tableProxy()->index(view->tableProxy()->rowCount() - 1, ResourceCenterHomeView::Type);
        QTest::mouseMove(table->viewport(), table->visualRect(lastRow).center());
        // 200 ms of event processing lets the hover repaint happen before the screen is grabbed.
        tarsilon::test::spin(200);
        const QImage screen = tarsilon::test::grabScreen();
        // Only the 1499 px picture is saved, cut to the window's area.
        if (windowWidth == 1499)
            screen.copy(window->geometry()).save(tarsilon::test::artifactPath("home-recent-table-main-window-1499x937.png"));
        SCOPED_TRACE(widthsText());

        // Nothing left free right of the last column, and no horizontal scrolling at these widths.
        EXPECT_EQ(header->length(), table->viewport()->width());
        // For every row, the ink drawn in each short column must reach the width of its whole text
        // within 3 px.
        for (int row = 0; row < view->tableProxy()->rowCount(); ++row) {
            for (int column : {ResourceCenterHomeView::Type, ResourceCenterHomeView::Format, ResourceCenterHomeView::LastOpened,
                               ResourceCenterHomeView::Size, ResourceCenterHomeView::Source}) {
                const QModelIndex index = view->tableProxy()->index(row, column);
                const QString shown = index.data().toString();
                SCOPED_TRACE(QStringLiteral("column %1: %2").arg(column).arg(shown).toStdString());
                EXPECT_GE(tableink::inkSpan(table, screen, index), tableink::wholeInkSpan(table, shown) - 3)
                    << "the whole text is drawn";
            }
            // Path is cut to its cell, in the middle, and fills it.
            const QModelIndex path = view->tableProxy()->index(row, ResourceCenterHomeView::Path);
            // A role value of 2 matches Qt::ElideMiddle.
            EXPECT_EQ(path.data(UxTableView::ElideModeRole).toInt(), 2);
            const int ink = tableink::inkSpan(table, screen, path);
            // The drawn path must be at least 20 px shorter than the full text, yet within 60 px
            // of the column's width.
            EXPECT_LT(ink, tableink::wholeInkSpan(table, path.data().toString()) - 20) << "the path is cut";
            EXPECT_GT(ink, table->columnWidth(ResourceCenterHomeView::Path) - 60) << "and fills its cell";
        }
    }
    // A date of yesterday and a size past a thousand MB, arriving later, fit the widths already given.
    QList<int> shortWidths;
    // Widths of the short columns, Type through Source, indexed from Type; later checks compare
    // against them.
    for (int column = ResourceCenterHomeView::Type; column <= ResourceCenterHomeView::Source; ++column)
        shortWidths << table->columnWidth(column);
    ResourceCenterCardViewModel card = view->cardAt(view->sourceModel()->index(0, 0));
    // More than an hour before any moment of today, so it reads "Yesterday" past midnight too.
    card.lastOpenedTime = QDateTime(QDate::currentDate().addDays(-1), QTime(22, 58));
    // The row is updated in the view and the size signal is emitted from the test itself; both new
    // texts must show and still be drawn whole.
    view->updateRow(0, card);
    emit recent->recentModelDataSizeChanged(card.resourceId, SizeKnown, 1'073'000'000);
    const QModelIndex opened = view->tableProxy()->mapFromSource(view->sourceModel()->index(0, ResourceCenterHomeView::LastOpened));
    const QModelIndex size = opened.siblingAtColumn(ResourceCenterHomeView::Size);
    ASSERT_TRUE(opened.data().toString().startsWith("Opened Yesterday")) << opened.data().toString().toStdString();
    ASSERT_TRUE(size.data().toString().startsWith("1")) << size.data().toString().toStdString();
    tarsilon::test::spin(200);
    const QImage later = tarsilon::test::grabScreen();
    for (const QModelIndex& index : {opened, size})
        EXPECT_GE(tableink::inkSpan(table, later, index), tableink::wholeInkSpan(table, index.data().toString()) - 3)
            << index.data().toString().toStdString() << " " << widthsText();
    QList<int> laterWidths;
    for (int column = ResourceCenterHomeView::Type; column <= ResourceCenterHomeView::Source; ++column)
        laterWidths << table->columnWidth(column);
    EXPECT_EQ(laterWidths, shortWidths) << "the short columns keep their widths";

    // A larger font: the columns follow it, short texts still whole.
    window->setGeometry(0, 0, 1499, 937);
    // The view's font grows by 30 percent, and the table must take it on.
    QFont larger = view->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.3);
    view->setFont(larger);
    ASSERT_EQ(table->font().pointSizeF(), larger.pointSizeF());
    // The fit must again match the solver, and the Size column must grow past its earlier width.
    ASSERT_TRUE(waitUntil([&] {
        QList<int> widths;
        for (int column = 0; column < ResourceCenterHomeView::ColumnCount; ++column)
            widths << table->columnWidth(column);
        return window->width() == 1499 && widths == view->solvedColumnWidths(table->viewport()->width()).widths
               && table->columnWidth(ResourceCenterHomeView::Size) > shortWidths.at(ResourceCenterHomeView::Size - ResourceCenterHomeView::Type);
    })) << widthsText();
    tarsilon::test::spin(200);
    const QImage largerScreen = tarsilon::test::grabScreen();
    // Every short cell must still be drawn whole at the larger font.
    for (int row = 0; row < view->tableProxy()->rowCount(); ++row) {
        for (int column = ResourceCenterHomeView::Type; column <= ResourceCenterHomeView::Source; ++column) {
            const QModelIndex index = view->tableProxy()->index(row, column);
            EXPECT_GE(tableink::inkSpan(table, largerScreen, index), tableink::wholeInkSpan(table, index.data().toString()) - 3)
                << index.data().toString().toStdString() << " " << widthsText();
        }
    }
    // Restoring the default font must bring each short column back to its reference width.
    view->setFont(QFont());
    for (int column = ResourceCenterHomeView::Type; column <= ResourceCenterHomeView::Source; ++column)
        ASSERT_TRUE(waitUntil([&] { return table->columnWidth(column) == shortWidths.at(column - ResourceCenterHomeView::Type); }))
            << widthsText();

    // Where even that does not fit, the short columns keep their widths and the table scrolls instead.
    window->setGeometry(0, 0, 1100, 937);
    // At 1100 px the header outgrows the viewport, so the table scrolls horizontally.
    ASSERT_TRUE(waitUntil([&] { return header->length() > table->viewport()->width(); })) << widthsText();
    // Even then, each short column keeps its reference width.
    for (int column = ResourceCenterHomeView::Type; column <= ResourceCenterHomeView::Source; ++column)
        EXPECT_EQ(table->columnWidth(column), shortWidths.at(column - ResourceCenterHomeView::Type)) << widthsText();
    window->hide();
}
