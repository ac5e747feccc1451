// Data-size path resolution: one completion per accepted request, refusals, the in-flight limit with
// a slow plug-in, the checks of the plug-in's answer, and silence after shutdown.
#include "MessageCapture.h"
#include "SourceRouterTestSupport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace sourcerouter::test {
namespace {

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

// Each test gets a fresh folder with one model file, the scripted "alpha" plug-in, an adapter
// built from a manifest naming only that plug-in, and a scene that loads go into.
class DataSizePaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = tarsilon::test::freshDir(QStringLiteral("size-data")) + QStringLiteral("/model.ply");
        ASSERT_TRUE(tarsilon::test::writeFile(m_file));
        m_plugin = scriptedPlugin("alpha");
        ASSERT_TRUE(m_plugin);
        m_adapter = std::make_unique<DataAdapter>(writeManifest({"alpha"}));
        m_scene = makeScene();
    }

    void TearDown() override
    {
        // Held data-size calls are released before the adapter is destroyed. A test that ends with
        // calls still held therefore does not leave them blocked while the adapter shuts down.
        m_plugin->holdDataSizePaths(false);
        m_adapter.reset();
    }

    // The adapter over the scripted plug-in with the size-files face instead.
    void useSizeFilesFace()
    {
        // The old adapter is destroyed before the plug-in is swapped. m_plugin then refers to the
        // plug-in that the new adapter's manifest names.
        m_adapter.reset();
        m_plugin = scriptedPlugin("files");
        ASSERT_TRUE(m_plugin);
        m_adapter = std::make_unique<DataAdapter>(writeManifest({"files"}));
    }

    // Loads the file and commits it, leaving one committed data-size source.
    bool commitLoad()
    {
        // Runs prepare, load, present and commit in order, stopping at the first failure. A full
        // success leaves one committed source waiting for startCommittedDataSizePathResolution.
        if (!m_adapter->prepareFileLoad(m_file).prepared)
            return false;
        const auto started = m_adapter->loadPreparedFile(m_scene, {});
        return started.started && m_adapter->presentCandidateSession(started.sessionId).succeeded
            && m_adapter->commitCandidateSession(started.sessionId).succeeded;
    }

    static DataSizePathResolutionResult resultAt(const QSignalSpy& spy, int i)
    {
        // Reads the result carried as the first argument of the spy's i-th emission.
        return spy.at(i).at(0).value<DataSizePathResolutionResult>();
    }

    struct Row
    {
        const char* label;
        std::function<void(DataPluginScript&)> script;
        QStringList paths; // of a succeeded result
        QString error;     // the logged reason, empty when it succeeded
    };

    // Each row's script answers one committed load's request; the results in order.
    QList<DataSizePathResolutionResult> answers(const std::vector<Row>& rows)
    {
        // The spy lives across all rows, so its count keeps growing. Waiting for results.size() +
        // 1 emissions therefore waits for exactly this row's answer.
        QSignalSpy spy(m_adapter.get(), &DataAdapter::dataSizePathResolutionCompleted);
        QList<DataSizePathResolutionResult> results;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.label);
            DataPluginScript script;
            row.script(script);
            m_plugin->setScript(script);
            EXPECT_TRUE(commitLoad());
            // Request ids run open-1, open-2 and so on, one per row, so each result can be matched
            // to its row.
            const QString id = QStringLiteral("open-%1").arg(results.size() + 1);
            // The capture covers only this row's start and answer, so the log check sees this
            // row's warning alone.
            MessageCapture capture;
            EXPECT_TRUE(m_adapter->startCommittedDataSizePathResolution(id));
            EXPECT_TRUE(waitUntil([&] { return spy.count() == results.size() + 1; }));
            results << resultAt(spy, spy.count() - 1);
            EXPECT_EQ(results.last().requestId, id);
            EXPECT_EQ(results.last().succeeded, row.error.isEmpty());
            EXPECT_EQ(results.last().paths.toPaths(), row.paths);
            // Both the decoded paths and the stored count must match, so a failed result must
            // carry no paths at all.
            EXPECT_EQ(results.last().paths.count(), row.paths.size());
            // A failed row must log exactly one warning that names its request id and the expected
            // reason. A succeeded row must log no warning.
            const QStringList expectedLog =
                row.error.isEmpty() ? QStringList{}
                                    : QStringList{QStringLiteral("[DataAdapter] Data size path resolution did not "
                                                                 "succeed for request %1: %2")
                                                      .arg(id, row.error)};
            EXPECT_EQ(capture.texts(QtWarningMsg), expectedLog);
        }
        return results;
    }

    QString m_file;
    ScriptedDataPlugin* m_plugin = nullptr;
    std::shared_ptr<mervik::SceneBridge::Scene> m_scene;
    std::unique_ptr<DataAdapter> m_adapter;
};

TEST_F(DataSizePaths, OneCommitGivesOneRequestAnsweredOffTheGuiThread)
{
    QSignalSpy spy(m_adapter.get(), &DataAdapter::dataSizePathResolutionCompleted);
    MessageCapture capture;
    EXPECT_FALSE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("nothing-committed")));

    ASSERT_TRUE(commitLoad());
    // A second commit replaces the first, unrequested source and warns about it once. Only one
    // source remains to be asked for.
    ASSERT_TRUE(commitLoad()); // the first committed source was never asked for
    EXPECT_EQ(capture.count(QtWarningMsg, "[DataAdapter] Replacing an unconsumed committed data size path resolution."), 1);

    // A blank id is refused. The padded id is accepted, and its result carries "open-1" trimmed.
    // The committed source is then consumed, so open-2 is refused.
    EXPECT_FALSE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("   ")));
    EXPECT_TRUE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral(" open-1 ")));
    EXPECT_FALSE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-2")));
    ASSERT_TRUE(waitUntil([&] { return spy.count() == 1; }));
    // Spinning past the first answer shows that no second emission follows, because one commit
    // gives exactly one answer.
    spin(50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(resultAt(spy, 0),
              (DataSizePathResolutionResult{QStringLiteral("open-1"), true, DataSizePathList::fromPaths(QStringList{m_file})}));
    // The plug-in was called exactly once, on a thread other than the test's. The answer is
    // therefore worked off the thread that asked.
    const auto threads = m_plugin->journal().dataSizeThreads;
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(capture.count(QtWarningMsg, "[DataAdapter] Data size"), 0);
}

TEST_F(DataSizePaths, ARequestFromAWorkerThreadIsRefusedAndTheSourceKept)
{
    ASSERT_TRUE(commitLoad());
    QSignalSpy spy(m_adapter.get(), &DataAdapter::dataSizePathResolutionCompleted);
    MessageCapture capture;
    bool started = true;
    // A request from a plain worker thread is refused with a warning. The later request from this
    // thread, under the same id, succeeds, which shows that the refusal kept the committed source.
    std::thread worker([&] { started = m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-1")); });
    worker.join();
    EXPECT_FALSE(started);
    EXPECT_EQ(capture.count(QtWarningMsg,
                            "[DataAdapter] Data size path resolution was requested from a non-owning thread."),
              1);

    EXPECT_TRUE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-1")));
    EXPECT_TRUE(waitUntil([&] { return spy.count() == 1; }));
}

TEST_F(DataSizePaths, TheEleventhRequestInFlightIsRefusedAndItsSourceDropped)
{
    QSignalSpy spy(m_adapter.get(), &DataAdapter::dataSizePathResolutionCompleted);
    // Held calls keep every accepted request in flight, so the loop fills the adapter up to its
    // limit.
    m_plugin->holdDataSizePaths(true);
    for (int i = 1; i <= DataAdapter::kMaxDataSizeRequestsInFlight; ++i) {
        ASSERT_TRUE(commitLoad());
        ASSERT_TRUE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-%1").arg(i))) << i;
    }
    // Two pool threads at most run the plug-in; the others wait in the queue.
    ASSERT_TRUE(waitUntil([&] { return m_plugin->dataSizeCallsWaiting() == 2; }));
    spin(50);
    EXPECT_EQ(m_plugin->dataSizeCallsWaiting(), 2);

    // A fresh commit beyond the limit is refused with one queue-full warning. The second try logs
    // nothing: that refusal dropped the source, so nothing is committed anymore, and a refusal
    // with nothing committed is silent.
    ASSERT_TRUE(commitLoad());
    MessageCapture capture;
    EXPECT_FALSE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-11")));
    EXPECT_EQ(capture.texts(QtWarningMsg),
              QStringList{QStringLiteral("[DataAdapter] Data size path resolution queue is full for request: \"open-11\"")});
    capture.clear();
    EXPECT_FALSE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-11")));
    EXPECT_TRUE(capture.lines().isEmpty());

    // After the release, exactly the accepted requests answer, open-11 never does, and each
    // accepted request cost one plug-in call.
    m_plugin->holdDataSizePaths(false);
    ASSERT_TRUE(waitUntil([&] { return spy.count() == DataAdapter::kMaxDataSizeRequestsInFlight; }));
    QStringList ids;
    for (int i = 0; i < spy.count(); ++i)
        ids << resultAt(spy, i).requestId;
    ids.sort();
    EXPECT_FALSE(ids.contains(QStringLiteral("open-11")));
    EXPECT_EQ(m_plugin->journal().dataSizeThreads.size(), std::size_t(DataAdapter::kMaxDataSizeRequestsInFlight));

    // The count fell with each finish: a new commit is accepted again.
    ASSERT_TRUE(commitLoad());
    EXPECT_TRUE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-12")));
}

TEST_F(DataSizePaths, ThePluginsAnswerIsChecked)
{
    // Full paths cross as their common folder once and the names below it.
    const std::vector<Row> rows = {
        {"two paths",
         [](DataPluginScript& s) { s.dataSizePaths = {true, {"/d/a.ksx", "/d/b.spz"}, {}}; },
         {"/d/a.ksx", "/d/b.spz"}, ""},
        {"paths in several folders",
         [](DataPluginScript& s) { s.dataSizePaths = {true, {"/d/e/a.glb", "/d/e/f/", "/d/b.glb"}, {}}; },
         {"/d/e/a.glb", "/d/e/f", "/d/b.glb"}, ""},
        {"an empty second path", [](DataPluginScript& s) { s.dataSizePaths = {true, {"/d/a.ksx", ""}, {}}; }, {},
         "plugin resolved an empty data size path"},
        {"success without paths", [](DataPluginScript& s) { s.dataSizePaths = {true, {}, feedback("x")}; }, {},
         "plugin resolved an empty data size path set"},
        {"success with feedback", [](DataPluginScript& s) { s.dataSizePaths = {true, {"/d/a"}, feedback("", "odd")}; },
         {}, "successful plugin result contains failure feedback"},
        {"a failure with only a code", [](DataPluginScript& s) { s.dataSizePaths = {false, {}, feedback(" no-files ", " ")}; },
         {}, "no-files"},
        {"a failure with a diagnostic",
         [](DataPluginScript& s) { s.dataSizePaths = {false, {}, feedback("no-files", " catalog missing ")}; }, {},
         "catalog missing"},
        {"a failure that lists paths",
         [](DataPluginScript& s) { s.dataSizePaths = {false, {"/d/a"}, feedback("no-files")}; }, {},
         "failed plugin result contains data size paths"},
        {"a failure without anything", [](DataPluginScript& s) { s.dataSizePaths = {false, {}, {}}; }, {},
         "plugin failed to resolve data size paths without diagnostic feedback"},
        {"a thrown exception",
         [](DataPluginScript& s) { s.throws[PluginCall::ResolveDataSizePaths] = Throw::StdException; }, {},
         "data plugin resolveDataSizePaths threw an exception: scripted failure"},
        {"a thrown unknown exception",
         [](DataPluginScript& s) { s.throws[PluginCall::ResolveDataSizePaths] = Throw::Unknown; }, {},
         "data plugin resolveDataSizePaths threw an unknown exception"},
    };
    // The common folder of every succeeded row is "/d/". For example, /d/e/a.glb, /d/e/f and
    // /d/b.glb share "/d/" even though two of them lie deeper. The trailing slash of "/d/e/f/" is
    // dropped in the reported path.
    for (const DataSizePathResolutionResult& result : answers(rows))
        if (result.succeeded)
            EXPECT_EQ(result.paths.folder(), QByteArray("/d/"));
}

TEST_F(DataSizePaths, APluginWithTheSizeFilesFaceIsAskedForItsFolderAndNames)
{
    useSizeFilesFace();
    // Builds a script that answers with a folder and a block of names. Each name ends in a NUL,
    // which is why the rows use std::string literals that keep their embedded NULs.
    const auto files = [](std::string folder, std::string names) {
        return [folder, names](DataPluginScript& s) { s.dataSizeFiles = {true, folder, names, {}}; };
    };
    using namespace std::string_literals;
    // A folder of "/d" plus 1500 'f' characters plus "/", long enough that repeating it per file
    // would show.
    const QString deep = QStringLiteral("/d") + QString(1500, QLatin1Char('f')) + QStringLiteral("/");
    // An empty script answers with the loaded file itself. These answers are refused: a name that
    // escapes the folder through "..", an absolute name, a relative folder, a last name without
    // its closing NUL, and an empty name between two others. A backslash inside a name is kept as
    // a literal character.
    const std::vector<Row> rows = {
        {"the file itself", [](DataPluginScript&) {}, {m_file}, ""},
        {"names below a deep folder", files(deep.toStdString(), "tileset.json\0sub/a b.glb\0x\\y.glb\0"s),
         {deep + "tileset.json", deep + "sub/a b.glb", deep + "x\\y.glb"}, ""},
        {"a name that leaves the folder", files("/d/", "a.glb\0sub/../../b.glb\0"s), {},
         "plugin resolved a data size path outside its absolute folder"},
        {"an absolute name", files("/d/", "/etc/passwd\0"s), {},
         "plugin resolved a data size path outside its absolute folder"},
        {"a relative folder", files("d/", "a.glb\0"s), {},
         "plugin resolved a data size path outside its absolute folder"},
        {"a name not ended", files("/d/", "a.glb"s), {},
         "plugin resolved a data size path outside its absolute folder"},
        {"an empty second name", files("/d/", "a.glb\0\0b.glb\0"s), {}, "plugin resolved an empty data size path"},
        {"success without names", [](DataPluginScript& s) { s.dataSizeFiles = {true, "/d/", "", feedback("x")}; }, {},
         "plugin resolved an empty data size path set"},
        {"success with feedback",
         [](DataPluginScript& s) { s.dataSizeFiles = {true, "/d/", "a.glb\0"s, feedback("", "odd")}; }, {},
         "successful plugin result contains failure feedback"},
        {"a failure that lists names",
         [](DataPluginScript& s) { s.dataSizeFiles = {false, "/d/", "a.glb\0"s, feedback("no-files")}; }, {},
         "failed plugin result contains data size paths"},
        {"a failure with a diagnostic",
         [](DataPluginScript& s) { s.dataSizeFiles = {false, {}, {}, feedback("no-files", " catalog missing ")}; }, {},
         "catalog missing"},
        {"a thrown exception",
         [](DataPluginScript& s) { s.throws[PluginCall::ResolveDataSizePaths] = Throw::StdException; }, {},
         "data plugin resolveDataSizeFiles threw an exception: scripted failure"},
    };
    const QList<DataSizePathResolutionResult> results = answers(rows);
    ASSERT_EQ(results.size(), int(rows.size()));
    // The deep folder is held once, not per file.
    EXPECT_EQ(results[1].paths.folder(), deep.toUtf8());
    // The name block is 33 bytes: "tileset.json" is 12 bytes plus its NUL, "sub/a b.glb" is 11
    // plus a NUL, and "x\y.glb" is 7 plus a NUL, giving 13 + 12 + 8.
    EXPECT_EQ(results[1].paths.names(), QByteArray("tileset.json\0sub/a b.glb\0x\\y.glb\0", 33));
    // Each row cost exactly one plug-in call. The size-files face is counted under
    // ResolveDataSizePaths, too.
    EXPECT_EQ(m_plugin->journal().count(PluginCall::ResolveDataSizePaths), results.size());
}

TEST_F(DataSizePaths, NothingIsLoggedOrEmittedAfterShutdown)
{
    DataPluginScript failing;
    // A failing script means that any answer reaching the adapter would log a warning. The later
    // check for no "[DataAdapter]" warnings therefore shows that answers arriving after shutdown
    // are dropped.
    failing.dataSizePaths = {false, {}, feedback("no-files")};
    m_plugin->setScript(failing);
    QSignalSpy spy(m_adapter.get(), &DataAdapter::dataSizePathResolutionCompleted);
    m_plugin->holdDataSizePaths(true);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(commitLoad());
        ASSERT_TRUE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-%1").arg(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return m_plugin->dataSizeCallsWaiting() == 2; }));

    MessageCapture capture;
    // The two running calls are released 100 ms later from another thread, while shutdown runs on
    // this one. They finish only after shutdown has begun.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_plugin->holdDataSizePaths(false);
    });
    EXPECT_TRUE(m_adapter->shutdown());
    release.join();
    spin(100);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(capture.count(QtWarningMsg, "[DataAdapter]"), 0);
    // The queued third request never reached the plug-in.
    EXPECT_EQ(m_plugin->journal().dataSizeThreads.size(), 2u);
    // After shutdown, new loads are refused with the "data-adapter-stopping" code, and data-size
    // requests are refused as well.
    ASSERT_TRUE(m_adapter->prepareFileLoad(m_file).message.feedback.code == "data-adapter-stopping");
    EXPECT_FALSE(m_adapter->startCommittedDataSizePathResolution(QStringLiteral("open-4")));
}

} // namespace
} // namespace sourcerouter::test
