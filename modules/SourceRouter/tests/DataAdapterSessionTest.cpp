// The data adapter's load sessions as one state machine over prepare, load, progress, present, commit
// and rollback, with the scripted plug-in creating real nodes in a real scene. After every step the
// node visibility and the unloads the plug-in saw are checked.
#include "MessageCapture.h"
#include "SourceRouterTestSupport.h"
#include "TestFiles.h"

#include <SceneBridge/IdManager.h>

#include <gtest/gtest.h>

#include <map>

namespace sourcerouter::test {
namespace {

using Type = DataAdapterMessageType;
using Stage = TarsilonDataLoadStage;
using State = TarsilonDataSessionState;

// Prepare uses the test file, PrepareBlank a whitespace-only path and PrepareFolder the folder
// itself. LoadInvalidScene loads into a second Scene object that shares the live scene's id.
enum class Op { Prepare, PrepareBlank, PrepareFolder, Load, LoadInvalidScene, Progress, Present, Commit, Rollback, Shutdown };

// One action with its expected outcome; with the defaults a step checks only success or failure.
struct Step
{
    Op op;
    bool ok;
    // Compared on every prepare, load and progress step, so the empty default expects no feedback
    // code.
    std::string code = {};  // feedback code (prepare, load, progress)
    QString text = {};      // diagnostic (prepare, load, progress) or error message (present, commit); checked when set
    // A running total from the plug-in journal, which is reset only per row, e.g. a second
    // rollback in the same row expects 2.
    int unloads = -1;       // unload calls the plug-in has seen so far; -1: not checked
    // Applied to the row's running script, so the change carries into every later step of that
    // row.
    std::function<void(DataPluginScript&)> script = {}; // changes the plug-in's script before the step
    int type = -1;          // DataAdapterMessageType of prepare and load; -1: not checked
};

struct Row
{
    const char* label;
    std::function<void(DataPluginScript&)> script;
    std::vector<Step> steps;
};

// Bounds are the unit box unless `bounds` is false, in which case they keep their default. The
// rows expect Ready/Completed without bounds to be refused, while Failed without bounds is
// accepted.
TarsilonDataLoadProgress snapshot(State state, Stage stage, int percent, bool bounds = true,
                                  TarsilonDataFeedback fb = {})
{
    TarsilonDataLoadProgress p;
    p.sessionState = state;
    p.loadStage = stage;
    p.progressPercent = percent;
    if (bounds)
        p.bounds = {0, 0, 0, 1, 1, 1};
    p.feedback = fb;
    return p;
}

std::function<void(DataPluginScript&)> progressIs(TarsilonDataLoadProgress p)
{
    return [p](DataPluginScript& s) { s.progress = p; };
}

// Success-only steps: no code, text, unload count or message type is checked.
const Step kPrepare{Op::Prepare, true};
const Step kLoad{Op::Load, true};
const Step kPresent{Op::Present, true};
const Step kCommit{Op::Commit, true};

class DataAdapterSessions : public ::testing::Test
{
protected:
    // Each test gets a fresh folder holding model.ply and a manifest listing only "alpha", served
    // by the scripted plug-in of that name.
    void SetUp() override
    {
        m_folder = tarsilon::test::freshDir(QStringLiteral("adapter-data"));
        m_file = m_folder + QStringLiteral("/model.ply");
        ASSERT_TRUE(tarsilon::test::writeFile(m_file));
        m_manifest = writeManifest({"alpha"});
        m_plugin = scriptedPlugin("alpha");
        ASSERT_TRUE(m_plugin);
    }

    QString m_folder;
    QString m_file;
    QString m_manifest;
    ScriptedDataPlugin* m_plugin = nullptr;
};

TEST_F(DataAdapterSessions, StateMachine)
{
    const Step kRollback{Op::Rollback, true};
    // Turns an edit of the plug-in's load result into a script change, so a row can corrupt a
    // single field of an otherwise valid answer.
    const auto editLoad = [](std::function<void(TarsilonDataLoadResult&)> edit) {
        return [edit](DataPluginScript& s) { s.editLoad = edit; };
    };
    // Each row is a sequence of steps from a fresh adapter. The unload counts show which refusals
    // happen before the plug-in's session exists (0) and which after it (1).
    const Row rows[] = {
        {"commit, then replace the active data", nullptr,
         {kPrepare, {Op::Load, true, "", "", 0},
          {Op::Progress, true, "", "", -1, progressIs(snapshot(State::Loading, Stage::Streaming, 40))},
          kPresent, kPresent, {Op::Commit, true, "", "", 0}, kPrepare, kLoad, kPresent,
          {Op::Commit, true, "", "", 1}}},
        {"a blank path and a folder never reach the registry", nullptr,
         {{Op::PrepareBlank, false, "", "", -1, {}, int(Type::EmptyPath)},
          {Op::PrepareFolder, false, "", "", -1, {}, int(Type::FolderNotSupported)}}},
        {"prepare while a candidate exists discards the prepared load", nullptr,
         {kPrepare, kLoad, {Op::Prepare, false, "candidate-session-already-exists", "candidate session already exists"},
          {Op::Rollback, true, "", "", 1}, {Op::Load, false, "load-not-prepared", "load was not prepared"}}},
        {"a second load after a successful one", nullptr,
         {kPrepare, kLoad, {Op::Load, false, "candidate-session-already-exists", "", 0}}},
        {"a load after a failed load", [](DataPluginScript& s) { s.load = {}; s.load.feedback = feedback("bad-source"); },
         {kPrepare, {Op::Load, false, "bad-source", "", 0, {}, int(Type::LoadFailure)},
          {Op::Load, false, "load-not-prepared"}}},
        {"a load after a failed prepare", [](DataPluginScript& s) { s.profile.feedback = feedback("unreadable"); },
         {{Op::Prepare, false, "unreadable", "", -1, {}, int(Type::SourceRejected)}, {Op::Load, false, "load-not-prepared"}}},
        {"an invalid scene consumes the prepared load", nullptr,
         {kPrepare, {Op::LoadInvalidScene, false, "", "", 0, {}, int(Type::ViewerNotReady)},
          {Op::Load, false, "load-not-prepared"}}},
        {"session id 0 is rejected without an unload", editLoad([](TarsilonDataLoadResult& r) { r.sessionId = 0; }),
         {kPrepare, {Op::Load, false, "plugin-invalid-load-result", "plugin returned an invalid session", 0}}},
        {"a later failed check unloads first",
         editLoad([](TarsilonDataLoadResult& r) { r.dataFormatName = " \t"; }),
         {kPrepare, {Op::Load, false, "plugin-invalid-load-result", "plugin returned an empty data format name", 1}}},
        {"a first answer in stage Streaming is refused",
         editLoad([](TarsilonDataLoadResult& r) { r.loadStage = Stage::Streaming; }),
         {kPrepare, {Op::Load, false, "plugin-invalid-load-result", "plugin returned an invalid initial load stage", 1}}},
        {"invalid loaded descriptors",
         editLoad([](TarsilonDataLoadResult& r) {
             // The "tarsilon.host." key prefix is reserved, so the loaded descriptor list fails
             // validation.
             r.profile.settingDescriptors = {stringDescriptor("tarsilon.host.mode")};
         }),
         {kPrepare, {Op::Load, false, "plugin-invalid-load-result", "plugin returned invalid loaded setting descriptors", 1}}},
        {"false without feedback",
         [](DataPluginScript& s) {
             s.load = {};
             // The plug-in reports failure with no feedback but keeps its session, so the adapter
             // must unload it; hence 1 unload.
             s.failedLoadKeepsSession = true;
         },
         {kPrepare, {Op::Load, false, "plugin-reported-load-failure", "plugin reported load failure", 1}}},
        {"a node the scene does not hold",
         editLoad([](TarsilonDataLoadResult& r) { r.sceneNodeId += 1000000; }),
         {kPrepare, {Op::Load, false, "plugin-scene-node-unresolved", "plugin scene node cannot be resolved", 1}}},
        {"load throws", [](DataPluginScript& s) { s.throws[PluginCall::Load] = Throw::StdException; },
         {kPrepare, {Op::Load, false, "plugin-load-exception", "data plugin load threw an exception: scripted failure", 0}}},
        {"progress snapshots", nullptr,
         {kPrepare, kLoad,
          {Op::Progress, false, "plugin-invalid-progress-snapshot", "plugin returned an invalid load progress snapshot", -1,
           progressIs(snapshot(State::Loading, Stage::Streaming, 101))},
          {Op::Progress, false, "plugin-invalid-progress-snapshot", "", -1, progressIs(snapshot(State::Loading, Stage(3), 50))},
          {Op::Progress, false, "plugin-invalid-progress-snapshot", "", -1,
           progressIs(snapshot(State::Failed, Stage::Failed, 50, false))},
          {Op::Progress, false, "plugin-invalid-progress-snapshot", "", -1,
           progressIs(snapshot(State::Loading, Stage::Completed, 100))},
          {Op::Progress, false, "plugin-invalid-progress-snapshot", "", -1,
           progressIs(snapshot(State::Ready, Stage::Completed, 100, false))},
          {Op::Progress, true, "", "", -1, progressIs(snapshot(State::Ready, Stage::CompletedAfterStall, 100))},
          {Op::Progress, true, "stalled", "", -1,
           progressIs(snapshot(State::Failed, Stage::Failed, 10, false, feedback("stalled")))},
          {Op::Progress, false, "plugin-query-progress-failed", "plugin failed to query load progress", -1,
           [](DataPluginScript& s) {
               s.progress = {};
               // An empty snapshot with a false answer gives plugin-query-progress-failed rather
               // than a snapshot-validation code.
               s.progressAnswer = false;
           }},
          {Op::Progress, false, "busy", "", -1,
           [](DataPluginScript& s) { s.progress.feedback = feedback("busy"); }},
          {Op::Progress, false, "plugin-query-progress-unknown-exception",
           "data plugin queryProgress threw an unknown exception", -1,
           [](DataPluginScript& s) { s.throws[PluginCall::QueryProgress] = Throw::Unknown; }},
          {Op::Rollback, true, "", "", 1}}},
        {"commit before presentation is refused and keeps the candidate", nullptr,
         {kPrepare, kLoad, {Op::Commit, false, "", "candidate session is not presented for commit", 0}, kPresent,
          {Op::Commit, true, "", "", 0}}},
        {"rollback in every state", nullptr,
         {kRollback, kPrepare, kRollback, {Op::Load, false, "load-not-prepared"}, kPrepare, kLoad,
          {Op::Rollback, true, "", "", 1}, kPrepare, kLoad, kPresent, kCommit, kPrepare, kLoad, kPresent,
          {Op::Rollback, true, "", "", 2}, {Op::Rollback, true, "", "", 2}}},
        {"shutdown twice", nullptr,
         {kPrepare, kLoad, kPresent, kCommit, kPrepare, kLoad, {Op::Shutdown, true, "", "", 0},
          {Op::Shutdown, true, "", "", 0},
          {Op::Prepare, false, "data-adapter-stopping", "Data adapter is stopping", -1, {}, int(Type::LoadFailure)},
          {Op::Load, false, "data-adapter-stopping", "Data adapter is stopping"}}},
        {"a result type the file policy does not give the suffix",
         [](DataPluginScript& s) { s.descriptor.resultTypeId = "3dgs"; },
         {{Op::Prepare, false, "plugin-result-type-not-supported",
           "plugin resultTypeId is not supported for the selected source", -1, {}, int(Type::LoadFailure)}}},
        {"invalid profiles",
         [](DataPluginScript& s) { s.profile.settingDescriptors = {intDescriptor("a", 0, 10, 0)}; },
         {{Op::Prepare, false, "plugin-invalid-setting-descriptors", "plugin returned invalid setting descriptors"},
          {Op::Prepare, false, "plugin-invalid-data-profile", "plugin returned an invalid data profile", -1,
           [](DataPluginScript& s) {
               s.profile.settingDescriptors.clear();
               s.profile.hasPreferredDriverMode = true;
               // The descriptors are cleared so that the descriptor check passes and the profile
               // check refuses; the preferred driver mode 3 is the only thing changed.
               s.profile.preferredDriverMode = 3;
           }},
          {Op::Prepare, false, "plugin-query-profile-unknown-exception",
           "data plugin queryProfile threw an unknown exception", -1,
           [](DataPluginScript& s) { s.throws[PluginCall::QueryProfile] = Throw::Unknown; }}}},
        {"selection failures", [](DataPluginScript& s) { s.descriptor.abiMajor = 2; },
         {{Op::Prepare, false, "data-plugin-selection-failed", "alpha: data plugin ABI major mismatch: host 1, plugin 2", -1,
           {}, int(Type::PluginUnavailable)},
          {Op::Prepare, false, "data-plugin-unsupported-source", "", -1,
           [](DataPluginScript& s) {
               s.descriptor.abiMajor = 1;
               // With the ABI restored, selection reaches the probe; the refusal then yields
               // data-plugin-unsupported-source and SourceRejected.
               s.probe.supported = false;
           },
           int(Type::SourceRejected)}}},
    };

    // Each row resets the plug-in's journal and script and builds a new scene and adapter, so
    // nothing carries over between rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m_plugin->reset();
        DataPluginScript script;
        if (row.script)
            row.script(script);
        m_plugin->setScript(script);
        auto scene = makeScene();
        DataAdapter adapter(m_manifest);
        // Maps every session the plug-in loaded to its scene node; sessions the adapter never
        // reported as started get node 0, and the unload check below skips them.
        std::map<std::uint64_t, std::uint64_t> nodeOfSession;
        std::uint64_t lastSession = 0;

        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (step.script) {
                step.script(script);
                m_plugin->setScript(script);
            }
            bool ok = false;
            const DataAdapterMessage* message = nullptr;
            TarsilonDataFeedback progressFeedback;
            QString error;
            DataAdapter::PrepareResult prepared;
            DataAdapter::LoadStartResult started;
            switch (step.op) {
            case Op::Prepare:
            case Op::PrepareBlank:
            case Op::PrepareFolder:
                prepared = adapter.prepareFileLoad(step.op == Op::Prepare ? m_file
                                                   : step.op == Op::PrepareBlank ? QStringLiteral("  \t ")
                                                                                 : m_folder);
                ok = prepared.prepared;
                message = &prepared.message;
                // A blank path and a folder are refused before any plug-in is probed.
                if (step.op != Op::Prepare) {
                    EXPECT_EQ(m_plugin->journal().count(PluginCall::Probe), 0);
                }
                break;
            case Op::Load:
            case Op::LoadInvalidScene: {
                std::shared_ptr<mervik::SceneBridge::Scene> target = scene;
                if (step.op == Op::LoadInvalidScene) // a second scene of a live scene's id has no engine scene
                    target = std::make_shared<mervik::SceneBridge::Scene>(scene->getId(), mervik::SceneBridge::SceneType::Scene3d);
                started = adapter.loadPreparedFile(target, {});
                ok = started.started;
                message = &started.message;
                if (ok) {
                    lastSession = started.sessionId;
                    nodeOfSession[started.sessionId] = started.sceneNodeId;
                    // A started load must become the candidate session under the same id.
                    EXPECT_EQ(adapter.candidateSession().sessionId, started.sessionId);
                }
                for (std::uint64_t id : m_plugin->journal().loadedSessions)
                    if (!nodeOfSession.count(id))
                        nodeOfSession[id] = 0;
                break;
            }
            case Op::Progress: {
                TarsilonDataLoadProgress progress;
                // Queries the last started session; before any load this is id 0.
                ok = adapter.queryCandidateProgress(lastSession, progress);
                progressFeedback = progress.feedback;
                if (ok) {
                    EXPECT_EQ(progress.progressPercent, script.progress.progressPercent);
                } else {
                    // Any failed query must report the Initializing stage.
                    EXPECT_EQ(progress.loadStage, Stage::Initializing);
                }
                break;
            }
            case Op::Present: {
                const auto result = adapter.presentCandidateSession(lastSession);
                ok = result.succeeded;
                error = result.errorMessage;
                break;
            }
            case Op::Commit: {
                const auto result = adapter.commitCandidateSession(lastSession);
                ok = result.succeeded;
                error = result.errorMessage;
                break;
            }
            // A rollback always succeeds and must leave neither a candidate nor a prepared load.
            case Op::Rollback:
                adapter.rollbackCandidateSession();
                ok = true;
                EXPECT_FALSE(adapter.candidateSession().exists());
                EXPECT_FALSE(adapter.hasPreparedLoad());
                break;
            case Op::Shutdown:
                ok = adapter.shutdown();
                // The unloader count stays at 1 after a second shutdown, because repeated registry
                // shutdowns do not unload again.
                EXPECT_EQ(m_plugin->journal().unloaderCalls, 1);
                break;
            }

            EXPECT_EQ(ok, step.ok);
            // Only prepare and load produce a message; progress, present and commit are compared
            // through their own outputs.
            if (message) {
                EXPECT_EQ(message->feedback.code, step.code);
                if (!step.text.isEmpty()) {
                    EXPECT_EQ(QString::fromStdString(message->feedback.diagnostic), step.text);
                }
                if (step.type >= 0) {
                    EXPECT_EQ(int(message->type), step.type);
                }
                // A successful prepare or load must carry message type None.
                if (ok) {
                    EXPECT_EQ(message->type, Type::None);
                }
            } else if (step.op == Op::Progress) {
                EXPECT_EQ(progressFeedback.code, step.code);
                if (!step.text.isEmpty()) {
                    EXPECT_EQ(QString::fromStdString(progressFeedback.diagnostic), step.text);
                }
            } else if (step.op == Op::Present || step.op == Op::Commit) {
                // Compared exactly, so an empty expected text requires no error message.
                EXPECT_EQ(error, step.text);
            }

            // What the scene shows: the presented candidate in place of the active data, else the active data.
            const DataPluginJournal journal = m_plugin->journal();
            // The scene checks run after every step, whether the step succeeded or failed.
            const bool presented = adapter.isCandidatePresented();
            if (adapter.candidateSession().exists()) {
                EXPECT_EQ(nodeVisible(scene, adapter.candidateSession().sceneNodeId), presented);
            } else {
                EXPECT_FALSE(presented);
            }
            if (adapter.activeSession().exists()) {
                EXPECT_TRUE(nodeExists(scene, adapter.activeSession().sceneNodeId));
                // The active data's node is hidden exactly when a candidate is presented.
                EXPECT_EQ(nodeVisible(scene, adapter.activeSession().sceneNodeId), !presented);
            }
            // Every session the plug-in unloaded must also have lost its node from the scene.
            for (std::uint64_t id : journal.unloadedSessions)
                if (nodeOfSession[id]) {
                    EXPECT_FALSE(nodeExists(scene, nodeOfSession[id])) << "session " << id;
                }
            if (step.unloads >= 0) {
                EXPECT_EQ(int(journal.unloadedSessions.size()), step.unloads);
            }
        }
    }
}

TEST_F(DataAdapterSessions, AStartedLoadReportsWhatThePluginDeclared)
{
    DataPluginScript script;
    script.profile.settingDescriptors = {stringDescriptor("p.mode", {"fast", "full"}), intDescriptor("p.budget", 1, 9, 1)};
    // Supported, keyed on "p.mode", current value "fast" and one mode "fast", all within the
    // options {"fast", "full"}.
    script.profile.renderModeCapability = {true, "p.mode", stringValue("fast"), {{{"Fast", {}}, stringValue("fast")}}};
    script.profile.hasPreferredDriverMode = true;
    script.profile.preferredDriverMode = 2;
    script.editLoad = [](TarsilonDataLoadResult& r) {
        r.dataFormatName = "  PLY ";
        r.profile.settingDescriptors = {stringDescriptor("p.mode", {"fast", "full"})};
        r.profile.renderModeCapability = {true, "p.mode", stringValue("full"), {}}; // invalid: dropped
        r.profile.notices = {{"n", TarsilonFeedbackSeverity::Warning, {"Title", {}}, {"Text", {}}}};
        r.hasSpawnPoint = true;
        r.spawnPoint.eye[2] = 5.0;
    };
    m_plugin->setScript(script);
    DataAdapter adapter(m_manifest);

    MessageCapture capture;
    const auto prepared = adapter.prepareFileLoad(m_file);
    ASSERT_TRUE(prepared.prepared) << prepared.message.feedback.diagnostic;
    EXPECT_TRUE(prepared.dataContext.renderModeCapability.supported);
    // Preferred driver mode 2 arrives in the context as RenderControlDriverModeSecond.
    EXPECT_EQ(prepared.dataContext.preferredDriverMode, RenderControlOptionalDriverMode(RenderControlDriverModeSecond));
    ASSERT_EQ(prepared.dataContext.panelSettingDescriptors.size(), 1u);
    // The render-mode selector "p.mode" is left out of the panel, so only "p.budget" remains.
    EXPECT_EQ(prepared.dataContext.panelSettingDescriptors[0].key, "p.budget");

    auto scene = makeScene();
    const auto started = adapter.loadPreparedFile(scene, {});
    ASSERT_TRUE(started.started) << started.message.feedback.diagnostic;
    EXPECT_EQ(started.formatId, QStringLiteral("3DGS"));
    // The load result's format name is trimmed, so "  PLY " is reported as "PLY".
    EXPECT_EQ(started.dataFormatName, QStringLiteral("PLY"));
    EXPECT_EQ(started.bounds, (TarsilonDataBounds{-1, -1, -1, 1, 1, 1}));
    // The load result's profile replaces the prepared one: its invalid capability is dropped and
    // logged once, and it carries no preferred driver mode.
    EXPECT_FALSE(started.dataContext.renderModeCapability.supported);
    EXPECT_EQ(started.dataContext.settingDescriptors.size(), 1u);
    EXPECT_FALSE(started.dataContext.preferredDriverMode.hasValue);
    ASSERT_EQ(started.notices.size(), 1u);
    EXPECT_TRUE(started.hasSpawnPoint);
    EXPECT_EQ(started.spawnPoint.eye[2], 5.0);
    EXPECT_EQ(capture.count(QtWarningMsg, "plugin returned invalid render mode capability"), 1);
    // A freshly loaded node stays hidden until the candidate is presented.
    EXPECT_FALSE(nodeVisible(scene, started.sceneNodeId));
}

TEST_F(DataAdapterSessions, RuntimeSettingsReachThePluginOnlyWhenApplicable)
{
    auto runtime = stringDescriptor("p.mode", {"fast", "full"});
    auto loadOnly = doubleDescriptor("p.scale", 0.0, 2.0, 0.1);
    loadOnly.applyScope = 0;
    DataAdapter adapter(m_manifest);
    // A session ref for session 77 of the scripted plug-in carrying both descriptors; only
    // "p.mode" qualifies as a runtime setting.
    const DataAdapter::LoadSessionRef session{m_plugin, 77, {}, 1, {runtime, loadOnly}};

    const TarsilonSettingValueMap settings{{"p.mode", stringValue("full")}, {"p.scale", doubleValue(1.0)},
                                           {"p.other", boolValue(true)}};
    EXPECT_TRUE(adapter.applyRuntimeSettings(session, settings).applied);
    ASSERT_EQ(m_plugin->journal().appliedSettings.size(), 1u);
    // "p.scale" is load-only (scope 0) and "p.other" has no descriptor, so neither reaches the
    // plug-in.
    EXPECT_TRUE(settingValueMapsEqual(m_plugin->journal().appliedSettings[0], {{"p.mode", stringValue("full")}}));

    // Nothing applicable: applied without a call.
    EXPECT_TRUE(adapter.applyRuntimeSettings(session, {{"p.mode", intValue(1)}}).applied);
    // An Int value for a String descriptor is filtered out, leaving nothing; the call reports
    // success without calling the plug-in.
    EXPECT_EQ(m_plugin->journal().appliedSettings.size(), 1u);

    const auto invalid = adapter.applyRuntimeSettings({}, settings);
    EXPECT_FALSE(invalid.applied);
    // An empty session ref is refused with invalid-load-session.
    EXPECT_EQ(invalid.feedback.code, "invalid-load-session");

    DataPluginScript script;
    script.throws[PluginCall::ApplyRuntimeSettings] = Throw::StdException;
    m_plugin->setScript(script);
    const auto thrown = adapter.applyRuntimeSettings(session, settings);
    EXPECT_FALSE(thrown.applied);
    // The code follows the "<base>-exception" form built by the call guard for a std::exception.
    EXPECT_EQ(thrown.feedback.code, "plugin-apply-runtime-settings-exception");
    EXPECT_EQ(thrown.feedback.diagnostic, "data plugin applyRuntimeSettings threw an exception: scripted failure");
}

TEST_F(DataAdapterSessions, AThrowingUnloadIsLoggedAndTheRollbackGoesOn)
{
    DataAdapter adapter(m_manifest);
    auto scene = makeScene();
    ASSERT_TRUE(adapter.prepareFileLoad(m_file).prepared);
    ASSERT_TRUE(adapter.loadPreparedFile(scene, {}).started);
    DataPluginScript script;
    script.throws[PluginCall::Unload] = Throw::StdException;
    m_plugin->setScript(script);

    MessageCapture capture;
    // The unload throws, yet the candidate is still cleared and the unload is still counted; the
    // exception text is logged once as a warning.
    adapter.rollbackCandidateSession();
    EXPECT_FALSE(adapter.candidateSession().exists());
    EXPECT_EQ(m_plugin->journal().unloadedSessions.size(), 1u);
    EXPECT_EQ(capture.count(QtWarningMsg, "data plugin unload threw an exception: scripted failure"), 1);
}

} // namespace
} // namespace sourcerouter::test
