// Load transactions on the real event bus: the controller with the scripted data plug-in, the real
// canvas and render-control modules started by the module manager (the canvas answers 42 and 43 with
// its own scene and camera), and test handlers for the section plane (104, 105). The test plays the
// open pipeline and the window frame that shows the canvas.
#include "CanvasModuleFrame.h"
#include "MessageCapture.h"
#include "SourceRouterTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include "DataAdapterController.h"

#include <AppSettingsManager.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <SceneBridge/Camera.h>
#include <TarsilonDataOpenUserMessagePolicy.h>
#include <TarsilonOpenRequest.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace sourcerouter::test {
namespace {

using State = DataLoadTransactionState;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

// Builds progress for one stage, using the session state the contract pairs with that stage. The
// 0..2 box bounds are what the main road expects back in the streaming result.
TarsilonDataLoadProgress stage(TarsilonDataLoadStage s, int percent)
{
    TarsilonDataLoadProgress p;
    p.sessionState = TarsilonDataSessionState(TarsilonDataContract::sessionStateForStage(s));
    p.loadStage = s;
    p.progressPercent = percent;
    p.bounds = {0, 0, 0, 2, 2, 2};
    return p;
}

DataLoadTransactionResult send(ZornaEventType type, const QString& id)
{
    return ZornaEventManager::sendSyncEventValue<DataLoadTransactionResult>(type, id);
}

// Begin alone: it answers at once, while the documents are still read ahead.
DataLoadTransactionResult sendBegin(const QString& id, const QString& path)
{
    // Sends Begin without waiting for the reading ahead. The fixture's begin() waits for that
    // reading and then sends the first Advance.
    return ZornaEventManager::sendSyncEventValue<DataLoadTransactionResult>(ZornaEventType::BeginDataLoadTransaction,
                                                                            DataLoadTransactionRequest{id, path});
}

int reasonOf(const DataLoadTransactionResult& r)
{
    // Returns -1 when the message has no reason, so a missing reason never matches any expected
    // reason.
    return r.userMessage.reason ? r.userMessage.reason->reason : -1;
}

QString textOf(const DataLoadTransactionResult& r)
{
    return TarsilonDataOpenUserMessagePolicy::plainText(r.userMessage);
}

quint64 activeId()
{
    // Returns 0 while nothing is loaded, as the main road checks before its first load.
    return ZornaEventManager::sendSyncEventValue<quint64>(ZornaEventType::GetActiveDataContextId);
}

RenderControlUserOverrides fieldOfView(double v)
{
    RenderControlUserOverrides o;
    o.fieldOfView = RenderControlOptionalDouble(v);
    return o;
}

// The window frame that shows the canvas, the section plane and the listeners, as the test plays them.
// What the canvas applied is read from its camera: its field of view, or its refusal while orthographic.
class Peers : public CanvasModuleFrame
{
public:
    // prepareAnswers is what the prepare handler answers. prepared and rolledBack record each
    // request id, the first list element, in arrival order.
    bool prepareAnswers = true;
    QStringList prepared, rolledBack;
    QList<DataSizePathResolutionResult> dataSizes;
    QList<RenderControlSettingsApplyFailure> applyFailures;
    // The prepare route is kept so that a test can remove the handler later.
    int prepareRoute = -1;

    Peers()
    {
        // These are synchronous handlers standing in for the section plane. A test that removes
        // the prepare route sees presentation fail without it.
        prepareRoute = ZornaEventManager::registerSyncEvent(
            ZornaEventType::PrepareCandidatePresentation,
            [this](const QVariant& p) {
                prepared << p.toList().value(0).toString();
                return QVariant(prepareAnswers);
            },
            this);
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::RollbackCandidatePresentation,
            [this](const QVariant& p) {
                rolledBack << p.toList().value(0).toString();
                return QVariant(true);
            },
            this);
        // Both listeners are delivered on the GUI thread, so the lists only grow while the test
        // spins or waits.
        ZornaEventManager::registerEvent(
            ZornaEventType::DataSizePathResolved,
            [this](const QVariant& p) { dataSizes << qvariant_cast<DataSizePathResolutionResult>(p.toList().value(0)); },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::RenderSettingsApplyFailed,
            [this](const QVariant& p) {
                applyFailures << qvariant_cast<RenderControlSettingsApplyFailure>(p.toList().value(0));
            },
            this, EventThreadType::GuiThread);
    }

    // A mark set behind the canvas's back: a field of view no settings in these tests ask for, so that
    // whether the canvas applied anything since shows.
    static constexpr double kUntouched = 33.0;
    void markCanvasUntouched()
    {
        // Writes kUntouched straight into the canvas camera. A later read that still shows 33
        // proves the canvas applied nothing since.
        const auto c = camera();
        ASSERT_TRUE(c);
        auto p = c->getPerspectiveProjectionParam();
        p.fovY = kUntouched;
        ASSERT_TRUE(c->setPerspectiveProjectionParam(p));
    }

    // An orthographic camera makes the canvas refuse render settings ("perspective camera is
    // unavailable"); switching back restores the field of view it had.
    void setCanvasRefuses(bool refuses)
    {
        // Switching to refusing first saves the perspective parameters, and switching back
        // restores them. A call with false therefore must follow a call with true, or it restores
        // default-constructed parameters.
        const auto c = camera();
        ASSERT_TRUE(c);
        if (refuses) {
            m_perspective = c->getPerspectiveProjectionParam();
            ASSERT_TRUE(c->setOrthographicProjectionParam(c->getOrthographicProjectionParam()));
            ASSERT_TRUE(c->isOrthographic());
        } else {
            ASSERT_TRUE(c->setPerspectiveProjectionParam(m_perspective));
            ASSERT_FALSE(c->isOrthographic());
        }
    }

private:
    mervik::SceneBridge::PerspectiveProjectionParam m_perspective;
};

class LoadTransactions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The render-control record types are registered before the modules start and before any
        // of them travel on the bus.
        TarsilonRenderControlRecords::registerMetaTypes();
        // Peers registers its handlers before the modules start, so the section-plane routes and
        // listeners exist before anything sends on them.
        m_peers = std::make_unique<Peers>();
        const QString manifest = QDir(tarsilon::test::tempRoot()).filePath("SourceRouterBusModules.xml");
        ASSERT_TRUE(tarsilon::test::writeFile(manifest, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
                                                            + canvasModuleManifestEntry().toUtf8()
                                                            + "  <module>\n    <moduleName>DrawTuning</moduleName>\n"
                                                              "    <moduleType>core</moduleType>\n"
                                                              "    <moduleEnable>true</moduleEnable>\n"
                                                              "    <moduleLoadPriority>100</moduleLoadPriority>\n"
                                                              "  </module>\n</Modules>\n"));
        ASSERT_TRUE(m_manager.startup(ZornaBootstrap::key(), manifest, QStringLiteral(TARSILON_BIN_DIR "/Modules/Core"),
                                      QStringLiteral(TARSILON_BIN_DIR "/Modules/Plugins"), {{"BaseDelayMs", 100}}));
        // TearDown shuts the manager down only when startup succeeded.
        m_started = true;

        m_folder = tarsilon::test::freshDir(QStringLiteral("transactions"));
        m_first = m_folder + QStringLiteral("/first.ply");
        m_second = m_folder + QStringLiteral("/second.ply");
        ASSERT_TRUE(tarsilon::test::writeFile(m_first));
        ASSERT_TRUE(tarsilon::test::writeFile(m_second));
        m_alpha = scriptedPlugin("alpha");
        m_beta = scriptedPlugin("beta");
        ASSERT_TRUE(m_alpha && m_beta);
        DataPluginScript betaScript;
        // Beta answers the probe with confidence 10 against alpha's default of 50 from script(),
        // so alpha takes the files. The cross-plug-in test raises beta to 90 to make beta win.
        betaScript.probe.confidence = 10;
        m_beta->setScript(betaScript);
        m_controller = std::make_unique<DataAdapterController>(nullptr, writeManifest({"alpha", "beta"}));
        // The controller's routes are registered before the canvas is shown, so every test talks
        // to it over the bus.
        m_controller->registerRoutes();
        // m_showCanvas is set by the derived fixture's constructor, which runs before SetUp.
        if (m_showCanvas) {
            ASSERT_TRUE(m_peers->showCanvas()) << "the canvas module attached no canvas that could be shown";
        }
    }

    void TearDown() override
    {
        // Teardown runs in reverse order: the controller first, then the modules, then the peers
        // whose handlers the modules may still call.
        m_controller.reset();
        if (m_started)
            m_manager.shutdown(ZornaBootstrap::key());
        m_peers.reset();
    }

    // The same profile goes into both the probe answer and the load answer, so both plug-ins
    // report m_profile. The default confidence of 50 beats beta's 10 but loses to 90.
    void script(ScriptedDataPlugin* plugin, TarsilonDataLoadProgress progress, int confidence = 50)
    {
        DataPluginScript s;
        s.progress = progress;
        s.probe.confidence = confidence;
        s.profile = m_profile;
        s.load.profile = m_profile;
        plugin->setScript(s);
    }

    // Begin and Advance until the candidate is presented; returns the candidate's node.
    quint64 presentLoad(const QString& id, const QString& path, ScriptedDataPlugin* plugin)
    {
        // The Advance at Streaming is the one that presents the candidate. Its result carries the
        // candidate's scene node, which callers use to check visibility and the active id.
        script(plugin, stage(TarsilonDataLoadStage::Initializing, 0));
        const auto begun = begin(id, path);
        EXPECT_EQ(begun.state, State::InProgress) << textOf(begun).toStdString();
        script(plugin, stage(TarsilonDataLoadStage::Streaming, 40));
        const auto streaming = send(ZornaEventType::AdvanceDataLoadTransaction, id);
        EXPECT_EQ(streaming.state, State::InProgress) << textOf(streaming).toStdString();
        return streaming.result.sceneNodeId;
    }

    quint64 completeLoad(const QString& id, const QString& path, ScriptedDataPlugin* plugin)
    {
        const quint64 node = presentLoad(id, path, plugin);
        // One Advance at Completed must come before Finish. A Finish sent before Completed is
        // refused, as the main road shows.
        script(plugin, stage(TarsilonDataLoadStage::Completed, 100));
        EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, id).state, State::InProgress);
        const auto done = send(ZornaEventType::FinishDataLoadTransaction, id);
        EXPECT_EQ(done.state, State::Succeeded) << textOf(done).toStdString();
        return node;
    }

    // Begin, and once its reading ahead has ended the Advance that starts the load: its answer, or
    // Begin's when that ended the transaction.
    DataLoadTransactionResult begin(const QString& id, const QString& path)
    {
        // Returns Begin's own answer when it already ended the transaction or when no reading
        // ahead is pending. Otherwise it waits for the reading to end and returns the Advance that
        // starts the load.
        const DataLoadTransactionResult begun = sendBegin(id, path);
        if (begun.state != State::InProgress || !m_controller->isReadingAhead())
            return begun;
        EXPECT_TRUE(waitUntil([&] { return !m_controller->isReadingAhead(); }));
        return send(ZornaEventType::AdvanceDataLoadTransaction, id);
    }

    RenderControlRuntimeState runtime()
    {
        return ZornaEventManager::sendSyncEventValue<RenderControlRuntimeState>(ZornaEventType::GetRenderRuntimeState);
    }

    ZornaModuleManager m_manager;
    bool m_started = false;
    bool m_showCanvas = true;
    QString m_folder, m_first, m_second;
    ScriptedDataPlugin* m_alpha = nullptr;
    ScriptedDataPlugin* m_beta = nullptr;
    // Tests set this before their first script() call, because script() copies it into each new
    // script.
    TarsilonDataProfile m_profile; // what both plug-ins answer through script()
    std::unique_ptr<DataAdapterController> m_controller;
    std::unique_ptr<Peers> m_peers;
};

TEST_F(LoadTransactions, MainRoadPresentsAtStreamingAndCommitsAfterCompleted)
{
    EXPECT_EQ(activeId(), 0u);
    m_peers->markCanvasUntouched();
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
    const auto begun = begin("r1", m_first);
    EXPECT_EQ(begun.state, State::InProgress);
    EXPECT_EQ(begun.requestId, "r1");
    // The load stages come back as 0 at Initializing, 1 at Streaming and 2 at Completed, each with
    // its own progress text.
    EXPECT_EQ(begun.loadStage, 0);
    EXPECT_EQ(begun.progressPercent, 0);
    EXPECT_EQ(begun.progressText, "Preparing data...");

    // An Advance at Initializing gives an empty result and presents nothing; the section plane is
    // not asked to prepare.
    const auto initial = send(ZornaEventType::AdvanceDataLoadTransaction, "r1");
    EXPECT_EQ(initial.progressText, "Loading initial data...");
    EXPECT_EQ(initial.result, DataLoadResult());
    EXPECT_TRUE(m_peers->prepared.isEmpty());

    script(m_alpha, stage(TarsilonDataLoadStage::Streaming, 100));
    const auto streaming = send(ZornaEventType::AdvanceDataLoadTransaction, "r1");
    EXPECT_EQ(streaming.state, State::InProgress);
    EXPECT_EQ(streaming.loadStage, 1);
    EXPECT_EQ(streaming.progressPercent, 100);
    EXPECT_EQ(streaming.progressText, "Loading view details...");
    const quint64 node = streaming.result.sceneNodeId;
    ASSERT_NE(node, 0u);
    EXPECT_TRUE(nodeVisible(m_peers->scene, node));
    EXPECT_EQ(m_peers->prepared, QStringList{"r1"});
    // Presenting the candidate applies its canvas settings, so the mark set earlier is
    // overwritten.
    EXPECT_NE(m_peers->canvasFieldOfView(), Peers::kUntouched) << "the candidate's canvas settings";
    EXPECT_EQ(streaming.result.bounds, (TarsilonDataBounds{0, 0, 0, 2, 2, 2}));

    // A Finish before Completed fails with the same reason as a stale id, yet the transaction
    // keeps running, as the next Advance shows.
    const auto early = send(ZornaEventType::FinishDataLoadTransaction, "r1");
    EXPECT_EQ(early.state, State::Failed);
    EXPECT_EQ(reasonOf(early), 15);
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "r1").state, State::InProgress) << "still running";

    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "r1").loadStage, 2);
    const auto done = send(ZornaEventType::FinishDataLoadTransaction, "r1");
    EXPECT_EQ(done.state, State::Succeeded);
    EXPECT_EQ(done.progressPercent, 100);
    EXPECT_EQ(done.progressText, "Data loading completed.");
    EXPECT_EQ(done.result.sceneNodeId, node);
    EXPECT_EQ(activeId(), node);
    EXPECT_TRUE(nodeVisible(m_peers->scene, node));

    // Committing starts a data-size resolution under the transaction's id, which reports the
    // loaded file. The 30 s allowance covers the work done on the pool.
    ASSERT_TRUE(waitUntil([&] { return !m_peers->dataSizes.isEmpty(); }, 30000));
    EXPECT_EQ(m_peers->dataSizes.first().requestId, "r1");
    EXPECT_TRUE(m_peers->dataSizes.first().succeeded);
    EXPECT_EQ(m_peers->dataSizes.first().paths.toPaths(), QStringList{m_first});

    // The ended transaction's id is stale on every route.
    for (ZornaEventType t : {ZornaEventType::AdvanceDataLoadTransaction, ZornaEventType::CancelDataLoadTransaction,
                             ZornaEventType::FinishDataLoadTransaction})
        EXPECT_EQ(reasonOf(send(t, "r1")), 15) << int(t);

    // A second load replaces the first; a failed third keeps it as the active data.
    const quint64 second = completeLoad("r2", m_second, m_alpha);
    EXPECT_FALSE(nodeExists(m_peers->scene, node));
    EXPECT_EQ(activeId(), second);
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
    ASSERT_EQ(begin("r3", m_first).state, State::InProgress);
    EXPECT_EQ(send(ZornaEventType::CancelDataLoadTransaction, "r3").state, State::Canceled);
    EXPECT_EQ(activeId(), second);
}

// A load that completes in part: the plug-in's warning, in the user's language, rides on the committed
// result once, however often the completed stage is polled.
TEST_F(LoadTransactions, AWarningOfACompletedLoadReachesTheResult)
{
    presentLoad("w1", m_first, m_alpha);
    TarsilonDataLoadProgress done = stage(TarsilonDataLoadStage::Completed, 100);
    done.warning.code = "parts-unreadable";
    done.warning.diagnostic = "some payloads were not delivered: b.spz is cut short";
    done.warning.message.text = "Some parts could not be read: b.spz is cut short";
    script(m_alpha, done);
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "w1").state, State::InProgress);
    // Polling the completed stage twice must still leave exactly one warning on the committed
    // result.
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "w1").state, State::InProgress);
    const auto finished = send(ZornaEventType::FinishDataLoadTransaction, "w1");
    ASSERT_EQ(finished.state, State::Succeeded) << textOf(finished).toStdString();
    ASSERT_EQ(finished.result.warnings.size(), 1u);
    EXPECT_EQ(finished.result.warnings[0].text, "Some parts could not be read: b.spz is cut short");

    // Without a text for the user the diagnostic stands in; a load without a warning carries none.
    presentLoad("w2", m_second, m_alpha);
    // With the user text cleared, the diagnostic becomes the warning text. A load that completes
    // with no warning yields an empty list.
    done.warning.message = TarsilonLocalizedText();
    script(m_alpha, done);
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "w2").state, State::InProgress);
    const auto plain = send(ZornaEventType::FinishDataLoadTransaction, "w2");
    ASSERT_EQ(plain.result.warnings.size(), 1u);
    EXPECT_EQ(plain.result.warnings[0].text, "some payloads were not delivered: b.spz is cut short");
    presentLoad("w3", m_first, m_alpha);
    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "w3").state, State::InProgress);
    const auto whole = send(ZornaEventType::FinishDataLoadTransaction, "w3");
    ASSERT_EQ(whole.state, State::Succeeded);
    EXPECT_TRUE(whole.result.warnings.empty());
}

TEST_F(LoadTransactions, RefusalsAndFailuresKeepThePreviousData)
{
    const quint64 previous = completeLoad("base", m_first, m_alpha);
    AppSettingsManager* settings = AppSettingsManager::instance();
    const QString language = settings->getLanguage();

    TarsilonDataFeedback translated = feedback("broken-file", "header unreadable");
    translated.message.text = "The file is damaged.";
    // The translation is keyed "zh_CN" while the rows set the language to "zh-CN". The expected
    // text shows that this translation is the one picked.
    translated.message.translations = {{"zh_CN", "文件已损坏。"}};

    const QString folder = tarsilon::test::freshDir(QStringLiteral("transactions-two"));
    ASSERT_TRUE(tarsilon::test::writeFile(folder + "/a.ply"));
    ASSERT_TRUE(tarsilon::test::writeFile(folder + "/b.ply"));
    // One leading slash plus maximumPathBytes letters, which puts the path one byte over the
    // limit.
    const QString tooLong = "/" + QString(TarsilonOpenRequest::maximumPathBytes(), QLatin1Char('a'));

    struct Row
    {
        const char* label;
        std::function<DataLoadTransactionResult()> run;
        QString id;
        int reason;
        QString text; // contained in the message
    };
    // Every row must fail and keep the previous load. The blank id fails with an empty request id
    // and the fallback text. Stale ids fail with the "no longer available" text. The other rows
    // check only the reason, or the text where one is given.
    const std::vector<Row> rows = {
        {"blank id", [&] { return begin("  ", m_second); }, "", 0, "Data loading failed, unknown reason"},
        {"folder with two files", [&] { return begin("f", folder); }, "f", 7, ""},
        {"path too long", [&] { return begin("l", tooLong); }, "l", 4, ""},
        {"no plug-in takes the source",
         [&] {
             DataPluginScript s;
             s.probe = {false, 0, translated};
             s.progress = stage(TarsilonDataLoadStage::Initializing, 0);
             m_alpha->setScript(s);
             DataPluginScript b = s;
             m_beta->setScript(b);
             // The language is switched only around Begin and restored before returning, so later
             // rows and tests run in the original language.
             settings->setLanguage("zh-CN");
             auto r = begin("p", m_second);
             settings->setLanguage(language);
             // Beta is reset here because the loop resets only alpha; otherwise beta's refusing
             // probe would carry into later rows.
             m_beta->reset();
             return r;
         },
         "p", 11, ""},
        {"load failure with a translated text",
         [&] {
             DataPluginScript s;
             s.load.success = false;
             s.load.feedback = translated;
             m_alpha->setScript(s);
             settings->setLanguage("zh-CN");
             auto r = begin("d", m_second);
             settings->setLanguage(language);
             return r;
         },
         "d", 12, "文件已损坏。"},
        {"progress failure",
         [&] {
             script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
             // Begin's answer is ignored. The Advance that reports the Failed stage is the one
             // that must fail with the translated feedback.
             begin("g", m_second);
             auto failing = stage(TarsilonDataLoadStage::Failed, 10);
             failing.feedback = translated;
             script(m_alpha, failing);
             return send(ZornaEventType::AdvanceDataLoadTransaction, "g");
         },
         "g", 12, "The file is damaged."},
        {"canvas refuses the candidate's settings",
         [&] {
             script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
             begin("c", m_second);
             // Refusal starts after Begin, so it hits the Streaming Advance that presents the
             // candidate. It is switched off right after, so later rows find a working canvas.
             m_peers->setCanvasRefuses(true);
             script(m_alpha, stage(TarsilonDataLoadStage::Streaming, 30));
             auto r = send(ZornaEventType::AdvanceDataLoadTransaction, "c");
             m_peers->setCanvasRefuses(false);
             return r;
         },
         "c", 16, ""},
        {"cancel with a stale id", [&] { return send(ZornaEventType::CancelDataLoadTransaction, "zz"); }, "zz", 15,
         "no longer available"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Alpha is reset at the start of each row, so a script left by one row never reaches the
        // next.
        m_alpha->reset();
        const DataLoadTransactionResult r = row.run();
        EXPECT_EQ(r.state, State::Failed);
        EXPECT_EQ(r.requestId, row.id);
        if (row.reason >= 0) {
            EXPECT_EQ(reasonOf(r), row.reason);
        }
        if (!row.text.isEmpty()) {
            EXPECT_TRUE(textOf(r).contains(row.text)) << textOf(r).toStdString();
        }
        // Each failure must leave the previous node visible and active, with no candidate session
        // left in the adapter.
        EXPECT_TRUE(nodeVisible(m_peers->scene, previous));
        EXPECT_EQ(activeId(), previous);
        EXPECT_FALSE(m_controller->adapter()->candidateSession().exists());
    }

    // Without a section-plane handler the presentation fails with reason 16.
    ZornaEventManager::removeEvent(m_peers->prepareRoute);
    m_peers->rolledBack.clear();
    m_alpha->reset();
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
    ASSERT_EQ(begin("n", m_second).state, State::InProgress);
    script(m_alpha, stage(TarsilonDataLoadStage::Streaming, 30));
    const auto noPlane = send(ZornaEventType::AdvanceDataLoadTransaction, "n");
    EXPECT_EQ(reasonOf(noPlane), 16);
    EXPECT_TRUE(nodeVisible(m_peers->scene, previous));
    EXPECT_EQ(m_peers->rolledBack, QStringList{"n"});
}

// The canvas module is started but its canvas not yet shown: it has no scene to load into.
class LoadTransactionsBeforeTheCanvasShows : public LoadTransactions
{
protected:
    LoadTransactionsBeforeTheCanvasShows() { m_showCanvas = false; }
};

TEST_F(LoadTransactionsBeforeTheCanvasShows, BeginFailsWithoutACanvasScene)
{
    // The canvas widget exists, but the scene query answers an empty pointer, so Begin has nowhere
    // to load.
    ASSERT_TRUE(m_peers->canvasWidget);
    EXPECT_FALSE(ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Scene>>(
        ZornaEventType::GetCanvasScene));
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
    const auto r = begin("s", m_second);
    EXPECT_EQ(r.state, State::Failed);
    EXPECT_EQ(r.requestId, "s");
    EXPECT_EQ(reasonOf(r), 8);
    EXPECT_TRUE(textOf(r).contains("the viewer is not ready")) << textOf(r).toStdString();
    EXPECT_EQ(activeId(), 0u);
    // The refusal comes before the plug-in is asked to load. The controller holds no transaction
    // afterwards, so "s" is stale.
    EXPECT_EQ(m_alpha->journal().count(PluginCall::Load), 0);
    EXPECT_EQ(reasonOf(send(ZornaEventType::AdvanceDataLoadTransaction, "s")), 15) << "the controller stays idle";

    // Once shown, the same load goes through.
    ASSERT_TRUE(m_peers->showCanvas());
    EXPECT_NE(completeLoad("t", m_second, m_alpha), 0u);
}

TEST_F(LoadTransactions, BeginWhileRunningAndCancelAndCommitFailure)
{
    const quint64 previous = completeLoad("base", m_first, m_alpha);
    presentLoad("r", m_second, m_alpha);

    // A Begin while "r" is running is refused under its own id and leaves "r" running.
    const auto second = begin("other", m_first);
    EXPECT_EQ(second.requestId, "other");
    EXPECT_EQ(reasonOf(second), 9);
    EXPECT_EQ(send(ZornaEventType::AdvanceDataLoadTransaction, "r").state, State::InProgress);
    // The id "R" is treated as stale, so ids are compared case-sensitively.
    EXPECT_EQ(reasonOf(send(ZornaEventType::CancelDataLoadTransaction, "R")), 15) << "ids compare exactly";

    // Canceling a presented candidate rolls back its presentation once and leaves the previous
    // node visible.
    const auto canceled = send(ZornaEventType::CancelDataLoadTransaction, "r");
    EXPECT_EQ(canceled.state, State::Canceled);
    EXPECT_EQ(canceled.requestId, "r");
    EXPECT_EQ(canceled.progressText, "Data loading canceled.");
    EXPECT_TRUE(nodeVisible(m_peers->scene, previous));
    EXPECT_EQ(m_peers->rolledBack, QStringList{"r"});

    // A commit failure: the adapter lost the candidate behind the controller's back.
    presentLoad("x", m_second, m_alpha);
    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    send(ZornaEventType::AdvanceDataLoadTransaction, "x");
    // The candidate is rolled back directly in the adapter. The controller still takes the
    // transaction for completed, so Finish must report the commit failure and keep the previous
    // load.
    m_controller->adapter()->rollbackCandidateSession();
    const auto failed = send(ZornaEventType::FinishDataLoadTransaction, "x");
    EXPECT_EQ(failed.state, State::Failed);
    EXPECT_EQ(reasonOf(failed), 16);
    EXPECT_EQ(activeId(), previous);
    EXPECT_TRUE(nodeVisible(m_peers->scene, previous));
}

TEST_F(LoadTransactions, ACancelDuringTheLoadCallIsAnsweredAndRolledBackOnce)
{
    const quint64 previous = completeLoad("base", m_first, m_alpha);
    DataPluginScript s;
    s.progress = stage(TarsilonDataLoadStage::Initializing, 0);
    DataLoadTransactionResult canceledMeanwhile;
    // editLoad runs inside the plug-in's load call. It queues a Cancel and processes events there,
    // so the Cancel arrives re-entrantly while Begin is still loading.
    s.editLoad = [&](TarsilonDataLoadResult&) {
        QTimer::singleShot(0, [&] { canceledMeanwhile = send(ZornaEventType::CancelDataLoadTransaction, "re"); });
        QCoreApplication::processEvents();
    };
    m_alpha->setScript(s);
    const auto unloadsBefore = m_alpha->journal().unloadedSessions.size();

    const auto answer = begin("re", m_second);
    EXPECT_EQ(canceledMeanwhile.state, State::Canceled);
    // Both answers are Canceled. Begin's own answer carries no request id and no progress text.
    // The candidate is unloaded exactly once, and the previous load stays active.
    EXPECT_EQ(answer.state, State::Canceled);
    EXPECT_TRUE(answer.requestId.isEmpty());
    EXPECT_TRUE(answer.progressText.isEmpty());
    EXPECT_EQ(m_alpha->journal().unloadedSessions.size(), unloadsBefore + 1) << "the candidate, once";
    EXPECT_TRUE(nodeVisible(m_peers->scene, previous));
    EXPECT_EQ(activeId(), previous);
    EXPECT_FALSE(m_controller->adapter()->candidateSession().exists());
    EXPECT_EQ(reasonOf(send(ZornaEventType::AdvanceDataLoadTransaction, "re")), 15);
}

TEST_F(LoadTransactions, BeginAnswersWhileTheDocumentsAreReadAheadAndACancelMeanwhileIsAnswered)
{
    const quint64 previous = completeLoad("base", m_first, m_alpha);
    // The committed load's own data-size walk ends first, so the only reading held below is the Begin's.
    ASSERT_TRUE(waitUntil([&] { return !m_peers->dataSizes.isEmpty(); }, 30000));
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));

    // The documents are read ahead on a worker before the plug-in is asked anything on this thread.
    const std::size_t callsBefore = m_alpha->journal().calls.size();
    const auto begun = begin("ahead", m_second);
    EXPECT_EQ(begun.state, State::InProgress) << textOf(begun).toStdString();
    const DataPluginJournal journal = m_alpha->journal();
    // Only the calls made since Begin are examined. The data-size call must come before both Probe
    // and QueryProfile, and every data-size call ran off the test thread.
    const std::vector<PluginCall> calls(journal.calls.begin() + std::ptrdiff_t(callsBefore), journal.calls.end());
    const auto read = std::find(calls.begin(), calls.end(), PluginCall::ResolveDataSizePaths);
    EXPECT_LT(read - calls.begin(), std::find(calls.begin(), calls.end(), PluginCall::Probe) - calls.begin());
    EXPECT_LT(read - calls.begin(), std::find(calls.begin(), calls.end(), PluginCall::QueryProfile) - calls.begin());
    for (const std::thread::id thread : journal.dataSizeThreads)
        EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(send(ZornaEventType::CancelDataLoadTransaction, "ahead").state, State::Canceled);

    // A slow read: Begin and Advance answer at once while it goes on, asking the plug-in nothing on this
    // thread, and so does a Cancel. (A safety release ends a Begin that waits for the reading.)
    m_alpha->holdDataSizePaths(true);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [this] { m_alpha->holdDataSizePaths(false); });
    safety.start(5000);
    const auto probesBefore = m_alpha->journal().count(PluginCall::Probe);
    const auto slow = sendBegin("slow", m_second);
    // The waiting count is read right at Begin's answer. It must be at most 1 then, and reach 1
    // soon after, which proves Begin answered without waiting for the reading to end.
    const int waitingAtAnswer = m_alpha->dataSizeCallsWaiting();
    EXPECT_EQ(slow.state, State::InProgress) << textOf(slow).toStdString();
    EXPECT_EQ(slow.requestId, "slow");
    EXPECT_EQ(slow.loadStage, 0);
    EXPECT_EQ(slow.progressText, "Preparing data...");
    EXPECT_TRUE(waitingAtAnswer == 1 || waitUntil([&] { return m_alpha->dataSizeCallsWaiting() == 1; }, 2000));
    EXPECT_LE(waitingAtAnswer, 1) << "Begin waited for the reading";
    EXPECT_TRUE(m_controller->isReadingAhead());
    // While the reading is held, each Advance answers at once with the same Initializing stage and
    // text.
    for (int i = 0; i < 3; ++i) {
        const auto polled = send(ZornaEventType::AdvanceDataLoadTransaction, "slow");
        EXPECT_EQ(polled.state, State::InProgress);
        EXPECT_EQ(polled.loadStage, 0);
        EXPECT_EQ(polled.progressText, "Preparing data...");
    }
    EXPECT_EQ(reasonOf(sendBegin("other", m_first)), 9) << "one transaction at a time";
    const auto canceled = send(ZornaEventType::CancelDataLoadTransaction, "slow");
    EXPECT_EQ(canceled.state, State::Canceled);
    EXPECT_EQ(canceled.requestId, "slow");
    // The Cancel is answered while the reading is still held by the plug-in.
    EXPECT_EQ(m_alpha->dataSizeCallsWaiting(), 1) << "the reading had not ended";

    // The reading ends after the cancel: its end is dropped and asks the plug-in nothing.
    m_alpha->holdDataSizePaths(false);
    EXPECT_TRUE(waitUntil([&] { return m_alpha->dataSizeCallsWaiting() == 0; }));
    spin(100);
    // After the held reading ends, no probe follows, because the canceled transaction's reading is
    // dropped. "slow" is stale afterwards.
    EXPECT_EQ(m_alpha->journal().count(PluginCall::Probe), probesBefore);
    EXPECT_EQ(reasonOf(send(ZornaEventType::AdvanceDataLoadTransaction, "slow")), 15);
    EXPECT_EQ(activeId(), previous);
    EXPECT_TRUE(nodeVisible(m_peers->scene, previous));
    EXPECT_FALSE(m_controller->adapter()->candidateSession().exists());

    // The next open goes through.
    EXPECT_NE(completeLoad("next", m_second, m_alpha), 0u);
}

TEST_F(LoadTransactions, OverridesDuringALoadWaitForItsEnd)
{
    completeLoad("base", m_first, m_alpha);
    spin(50);
    // The render-control revision before the load is the baseline. Until Finish, a held submit
    // must not move it.
    const std::uint64_t revisionBefore = runtime().revision;

    // A submit while loading is held; render control does not hear of it until Finish.
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
    ASSERT_EQ(begin("r", m_second).state, State::InProgress);
    // The submit is accepted at once, but render control does not see it while the load runs.
    EXPECT_TRUE(ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::SubmitRenderUserOverrides, fieldOfView(90)));
    EXPECT_EQ(runtime().revision, revisionBefore);
    script(m_alpha, stage(TarsilonDataLoadStage::Streaming, 40));
    send(ZornaEventType::AdvanceDataLoadTransaction, "r");
    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    send(ZornaEventType::AdvanceDataLoadTransaction, "r");
    EXPECT_EQ(runtime().revision, revisionBefore);
    ASSERT_EQ(send(ZornaEventType::FinishDataLoadTransaction, "r").state, State::Succeeded);
    // After Finish the held submit has reached render control, and its field of view of 90 later
    // reaches the canvas.
    EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(90)) << "sent once after Finish";
    // Render control's change arrives later and reaches the canvas.
    EXPECT_TRUE(waitUntil([&] { return m_peers->canvasFieldOfView() == 90.0; })) << m_peers->canvasFieldOfView();

    // A cancelled load: the held submit is still sent afterwards.
    script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
    ASSERT_EQ(begin("c", m_first).state, State::InProgress);
    // The submit of 70 is held, so render control still reports 90 until the Cancel releases it.
    ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::SubmitRenderUserOverrides, fieldOfView(70));
    EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(90));
    send(ZornaEventType::CancelDataLoadTransaction, "c");
    EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(70));
}

TEST_F(LoadTransactions, AChangeDuringALoadReachesNeitherData)
{
    completeLoad("base", m_first, m_alpha);
    spin(50);
    presentLoad("r", m_second, m_alpha);
    m_peers->markCanvasUntouched();

    // Render control changes while the candidate is shown: its broadcast is held.
    ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, fieldOfView(100));
    spin(100);
    EXPECT_EQ(m_peers->canvasFieldOfView(), Peers::kUntouched);
    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    send(ZornaEventType::AdvanceDataLoadTransaction, "r");
    ASSERT_EQ(send(ZornaEventType::FinishDataLoadTransaction, "r").state, State::Succeeded);
    spin(100);
    // Finish re-applies render control's state without the canvas domain, which kept the candidate's.
    EXPECT_EQ(m_peers->canvasFieldOfView(), Peers::kUntouched);
    EXPECT_TRUE(m_peers->applyFailures.isEmpty());
    EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(100));
}

TEST_F(LoadTransactions, ChangesWhileIdle)
{
    // A plug-in-settings change with nothing loaded counts as applied; one asking for nothing too.
    m_peers->markCanvasUntouched();
    // Revision 50 changes only plug-in settings and marks the canvas unchanged. The canvas keeps
    // the mark, and no failure follows.
    RenderControlEffectiveSettingsChange pluginOnly;
    pluginOnly.revision = 50;
    pluginOnly.canvasChanged = false;
    pluginOnly.settings.pluginSettings = {{"quality", doubleValue(2)}};
    ZornaEventManager::sendEvent(ZornaEventType::EffectiveRenderSettingsChanged, pluginOnly);
    spin(100);
    EXPECT_EQ(m_peers->canvasFieldOfView(), Peers::kUntouched);
    EXPECT_TRUE(m_peers->applyFailures.isEmpty());

    // A canvas refusing a change: one warning, one failure event for the canvas domain alone.
    MessageCapture log;
    m_peers->setCanvasRefuses(true);
    RenderControlEffectiveSettingsChange change;
    // Revision 51 asks for a field of view of 80 while the camera is orthographic. That yields one
    // warning and one failure event, {51, true, false}.
    change.revision = 51;
    change.settings.canvas.fieldOfView = 80;
    ZornaEventManager::sendEvent(ZornaEventType::EffectiveRenderSettingsChanged, change);
    ASSERT_TRUE(waitUntil([&] { return !m_peers->applyFailures.isEmpty(); }, 30000));
    spin(50);
    ASSERT_EQ(m_peers->applyFailures.size(), 1);
    EXPECT_EQ(m_peers->applyFailures.first(), (RenderControlSettingsApplyFailure{51, true, false}));
    EXPECT_EQ(log.count(QtWarningMsg, "Failed to apply Canvas settings: perspective camera is unavailable"), 1);

    // Stale revisions are ignored: the same one again and an older one.
    m_peers->setCanvasRefuses(false);
    ZornaEventManager::sendEvent(ZornaEventType::EffectiveRenderSettingsChanged, change);
    change.revision = 49;
    ZornaEventManager::sendEvent(ZornaEventType::EffectiveRenderSettingsChanged, change);
    spin(100);
    EXPECT_EQ(m_peers->canvasFieldOfView(), Peers::kUntouched);

    // Finish with render control unmoved re-applies nothing beyond the candidate's canvas settings.
    presentLoad("quiet", m_first, m_alpha);
    EXPECT_NE(m_peers->canvasFieldOfView(), Peers::kUntouched) << "the candidate's settings";
    // The mark is set again after presentation. The unchanged mark after Finish shows that Finish
    // re-applied nothing, and the failure count stays at 1.
    m_peers->markCanvasUntouched();
    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    send(ZornaEventType::AdvanceDataLoadTransaction, "quiet");
    ASSERT_EQ(send(ZornaEventType::FinishDataLoadTransaction, "quiet").state, State::Succeeded);
    spin(100);
    EXPECT_EQ(m_peers->canvasFieldOfView(), Peers::kUntouched);
    EXPECT_EQ(m_peers->applyFailures.size(), 1);
}
RenderControlUserOverrides qualityAndFieldOfView(double quality, double fov)
{
    RenderControlUserOverrides o = fieldOfView(fov);
    o.pluginSettings = {{"quality", doubleValue(quality)}};
    return o;
}

bool hasQuality(const RenderControlRuntimeState& state, double quality)
{
    const auto it = state.userOverrides.pluginSettings.find("quality");
    return it != state.userOverrides.pluginSettings.end() && it->second == doubleValue(quality);
}

TEST_F(LoadTransactions, AHeldPluginSettingFollowsOnlyTheSamePlugin)
{
    // Declaring "quality" in the profile makes it a plug-in setting of the loaded data. A
    // submitted quality can then be kept or dropped with that plug-in.
    m_profile.settingDescriptors = {doubleDescriptor("quality", 0, 10, 0.5)};
    completeLoad("base", m_first, m_alpha);
    spin(50);
    const auto submit = [](double quality, double fov) {
        return ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::SubmitRenderUserOverrides,
                                                           qualityAndFieldOfView(quality, fov));
    };
    const auto failLoad = [&](const QString& id) {
        script(m_alpha, stage(TarsilonDataLoadStage::Failed, 10));
        return send(ZornaEventType::AdvanceDataLoadTransaction, id).state;
    };

    // Same plug-in, the load fails or is cancelled before presentation: the whole submit is kept.
    struct Row
    {
        const char* label;
        double quality;
        std::function<State(const QString&)> end;
    };
    const std::vector<Row> kept = {
        {"failed", 2, failLoad},
        {"cancelled", 3, [](const QString& id) { return send(ZornaEventType::CancelDataLoadTransaction, id).state; }},
    };
    for (const Row& row : kept) {
        SCOPED_TRACE(row.label);
        script(m_alpha, stage(TarsilonDataLoadStage::Initializing, 0));
        ASSERT_EQ(begin(row.label, m_second).state, State::InProgress);
        // The field of view is 60 plus the quality, 62 or 63. Each row can therefore show that it
        // is its own submit that survived.
        EXPECT_TRUE(submit(row.quality, 60 + row.quality));
        EXPECT_NE(row.end(row.label), State::Succeeded);
        const auto state = runtime();
        EXPECT_TRUE(hasQuality(state, row.quality));
        EXPECT_EQ(state.userOverrides.fieldOfView, RenderControlOptionalDouble(60 + row.quality));
    }

    // A submit after presentation, committed: its plug-in part is dropped, the rest arrives.
    presentLoad("late", m_second, m_alpha);
    EXPECT_TRUE(submit(7, 75));
    script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
    send(ZornaEventType::AdvanceDataLoadTransaction, "late");
    ASSERT_EQ(send(ZornaEventType::FinishDataLoadTransaction, "late").state, State::Succeeded);
    EXPECT_FALSE(hasQuality(runtime(), 7));
    EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(75));

    // The new data comes from another plug-in: dropped, even though the submit came before presentation.
    script(m_beta, stage(TarsilonDataLoadStage::Initializing, 0), 90);
    ASSERT_EQ(begin("other", m_first).state, State::InProgress);
    EXPECT_TRUE(submit(8, 80));
    script(m_beta, stage(TarsilonDataLoadStage::Streaming, 40), 90);
    send(ZornaEventType::AdvanceDataLoadTransaction, "other");
    script(m_beta, stage(TarsilonDataLoadStage::Completed, 100), 90);
    send(ZornaEventType::AdvanceDataLoadTransaction, "other");
    ASSERT_EQ(send(ZornaEventType::FinishDataLoadTransaction, "other").state, State::Succeeded);
    EXPECT_GT(m_beta->journal().count(PluginCall::Load), 0) << "beta holds the new data";
    EXPECT_FALSE(hasQuality(runtime(), 8));
    EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(80));
}

TEST_F(LoadTransactions, AnUnsuccessfulLoadLeavesTheCanvasAtRenderControlsCurrentState)
{
    completeLoad("base", m_first, m_alpha);
    spin(50);
    struct Row
    {
        const char* label;
        double fov;
        std::function<State(const QString&)> end;
    };
    // Each row uses its own field of view, 101, 102 or 103. Once the load ends unsuccessfully, the
    // canvas must reach exactly that row's value from render control.
    const std::vector<Row> rows = {
        {"failed", 101,
         [&](const QString& id) {
             script(m_alpha, stage(TarsilonDataLoadStage::Failed, 50));
             return send(ZornaEventType::AdvanceDataLoadTransaction, id).state;
         }},
        {"commit failed", 102,
         [&](const QString& id) {
             script(m_alpha, stage(TarsilonDataLoadStage::Completed, 100));
             send(ZornaEventType::AdvanceDataLoadTransaction, id);
             m_controller->adapter()->rollbackCandidateSession();
             return send(ZornaEventType::FinishDataLoadTransaction, id).state;
         }},
        {"cancelled", 103, [](const QString& id) { return send(ZornaEventType::CancelDataLoadTransaction, id).state; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        presentLoad(row.label, m_second, m_alpha);
        // Render control moves while the candidate is shown; the canvas keeps the candidate's settings.
        ZornaEventManager::sendSyncEvent(ZornaEventType::ApplyRenderUserOverrides, fieldOfView(row.fov));
        spin(50);
        // While the candidate is shown, the canvas keeps the candidate's settings and ignores
        // render control's change.
        EXPECT_NE(m_peers->canvasFieldOfView(), row.fov);
        EXPECT_NE(row.end(row.label), State::Succeeded);
        EXPECT_TRUE(waitUntil([&] { return m_peers->canvasFieldOfView() == row.fov; }, 30000))
            << "the last settings the canvas got: " << m_peers->canvasFieldOfView();
        EXPECT_EQ(runtime().userOverrides.fieldOfView, RenderControlOptionalDouble(row.fov));
        EXPECT_TRUE(m_peers->applyFailures.isEmpty());
    }
}
} // namespace
} // namespace sourcerouter::test
