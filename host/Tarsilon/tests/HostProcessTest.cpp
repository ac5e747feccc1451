// Starts the real host executable from a temporary application folder holding a test manifest
// and fixture modules.
#include "DirAtlas.h"
#include "OwnXServer.h"
#include "PidNamespace.h"
#include "SessionLog.h"
#include "TarsilonInstanceRegistry.h"
#include "TarsilonSoloLinkClient.h"
#include "TarsilonSoloLinkServer.h"
#include "QtPrinters.h"
#include "RuntimeFolders.h"
#include "SavedEnvironment.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <os/FileNames.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FixtureEntry
{
    QString name;
    bool core;
    QMap<QString, QString> properties;
};

class HostApp
{
public:
    // The application folder: `folderName` in the temporary folder, the temporary folder itself when empty.
    QString folder() const { return folderName.isEmpty() ? dir.path() : QDir(dir.path()).filePath(folderName); }

    void install(const QList<FixtureEntry>& modules)
    {
        const QDir root(folder());
        root.mkpath(QStringLiteral("ZornaConfig"));
        root.mkpath(QStringLiteral("Modules/Core"));
        root.mkpath(QStringLiteral("Modules/Plugins"));
        QFile::copy(QStringLiteral(TARSILON_BIN_DIR "/Tarsilon"), root.filePath(QStringLiteral("Tarsilon")));
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n");
        for (const FixtureEntry& m : modules) {
            const QString lib = QStringLiteral("lib%1.so").arg(m.name);
            QFile::copy(QStringLiteral(TARSILON_TEST_BIN_DIR "/host-fixtures/") + lib,
                        root.filePath(QStringLiteral("Modules/%1/%2").arg(m.core ? "Core" : "Plugins", lib)));
            xml += QStringLiteral("  <module>\n    <moduleName>%1</moduleName>\n    <moduleType>%2</moduleType>\n"
                                  "    <moduleEnable>true</moduleEnable>\n    <Properties>\n")
                       .arg(m.name, m.core ? "core" : "plugin");
            for (auto it = m.properties.cbegin(); it != m.properties.cend(); ++it)
                xml += QStringLiteral("      <property key=\"%1\" value=\"%2\"/>\n").arg(it.key(), it.value());
            xml += QStringLiteral("    </Properties>\n  </module>\n");
        }
        xml += QStringLiteral("</Modules>\n");
        QFile manifest(root.filePath(QStringLiteral("ZornaConfig/Modules.xml")));
        manifest.open(QIODevice::WriteOnly);
        manifest.write(xml.toUtf8());
    }

    QString logPath() const { return QDir(dir.path()).filePath(QStringLiteral("fixture-log.jsonl")); }

    QList<QJsonObject> logEntries() const
    {
        QList<QJsonObject> out;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        }
        return out;
    }

    // `signalAt` arms TARSILON_TEST_SIGNAL_AT; the viewer then starts with SIGINT ignored, as a script's
    // background job does.
    void start(const QStringList& args, const QByteArray& dialogAnswer = QByteArray(), const QString& signalAt = QString(),
               const QByteArray& display = QByteArray())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        if (!dialogAnswer.isEmpty())
            env.insert(QStringLiteral("TARSILON_TEST_DIALOG_ANSWER"), QString::fromLatin1(dialogAnswer));
        // glibc fills freed memory: a use after free in the host shows at once.
        env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString viewer = QDir(folder()).filePath(QStringLiteral("Tarsilon"));
        if (!launcher.isEmpty()) {
            process.start(launcher.first(), launcher.mid(1) + QStringList{viewer} + args);
        } else if (signalAt.isEmpty()) {
            process.start(viewer, args);
        } else {
            env.insert(QStringLiteral("TARSILON_TEST_SIGNAL_AT"), signalAt);
            process.setProcessEnvironment(env);
            process.start(QStringLiteral("/bin/sh"),
                          QStringList{QStringLiteral("-c"), QStringLiteral("trap '' INT; exec \"$0\" \"$@\""), viewer} + args);
        }
        ASSERT_TRUE(process.waitForStarted(10000));
        pid = process.processId();
    }

    // The registry's entries once this viewer has registered (empty after the time-out).
    QList<TarsilonInstanceInfo> waitForEntries() const
    {
        TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
        QString error;
        QList<TarsilonInstanceInfo> entries;
        tarsilon::test::waitUntil([&] {
            entries = registry.readInstances(error);
            return !entries.isEmpty();
        }, 30000);
        return entries;
    }

    bool waitForExit(int ms = 120000) { return process.waitForFinished(ms); }

    QTemporaryDir dir;
    QString folderName;
    QProcess process;
    qint64 pid = 0; // kept: QProcess forgets it once the process has ended
    QMap<QString, QString> environment; // added to the viewer's
    QStringList launcher;               // a command the viewer's path and arguments are added to, if any
};

// TARSILON_TEST_PAUSE_AT as the viewer honours it: with a socket handed over as an inherited descriptor.
class PauseChannel
{
public:
    PauseChannel()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return;
        m_test = fds[0];
        m_viewer = fds[1];
        ::fcntl(m_viewer, F_SETFD, 0);
    }
    ~PauseChannel()
    {
        closeViewerEnd();
        if (m_test >= 0)
            ::close(m_test);
    }
    PauseChannel(const PauseChannel&) = delete;
    PauseChannel& operator=(const PauseChannel&) = delete;

    QString value(const QString& stage) const { return stage + QLatin1Char('@') + QString::number(m_viewer); }
    // After the viewer started: only it holds that end then.
    void closeViewerEnd()
    {
        if (m_viewer >= 0)
            ::close(m_viewer);
        m_viewer = -1;
    }
    // The name of the step the viewer paused at; empty when it ended or nothing came in time.
    QByteArray awaitStep(int timeoutMs = 60000) const
    {
        pollfd wait{m_test, POLLIN, 0};
        char buffer[64];
        if (::poll(&wait, 1, timeoutMs) != 1)
            return QByteArray();
        const ssize_t n = ::recv(m_test, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    int m_test = -1;
    int m_viewer = -1;
};

// Whether process `pid` is stopped (by SIGSTOP).
bool isStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end > 0 && line.mid(end + 2, 1) == "T";
}

FixtureEntry windowModule(const HostApp* app, QMap<QString, QString> extra = {})
{
    extra.insert(QStringLiteral("role"), QStringLiteral("window"));
    extra.insert(QStringLiteral("log"), app->logPath());
    return {QStringLiteral("HostFixtureWindow"), true, extra};
}

using tarsilon::test::applicationLogText;

// The window module closed the main window from its own handler `from` and was neither stopped nor
// freed before that handler returned.
void expectModuleOutlivedItsCall(const HostApp& app, const QString& from)
{
    bool seen = false;
    for (const QJsonObject& entry : app.logEntries()) {
        if (entry.value("event").toString() != QLatin1String("after-close"))
            continue;
        seen = true;
        EXPECT_EQ(entry.value("from").toString(), from);
        EXPECT_EQ(entry.value("role").toString(), QStringLiteral("window")) << "the module's members were freed";
        EXPECT_FALSE(entry.value("stoppedUnderCall").toBool()) << "the module was stopped under its own handler";
    }
    EXPECT_TRUE(seen) << "no record after the close: the module did not survive its own handler";
}

} // namespace

TEST(HostProcess, CommandLinePathsReachTheOpenTargetOnce)
{
    HostApp app;
    app.install({windowModule(&app, {{"quitAfterOpen", "true"}})});
    app.start({"a.ply", "--tarsilon-open-mode=new-instance", "--tarsilon-cascade-index=2", "/data/b dir",
               "--tarsilon-replaced-recent-resource-id=res-1", "--tarsilon-replaced-recent-id=42"});
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);

    const QList<QJsonObject> log = app.logEntries();
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log.at(0).value("event").toString(), "context");
    EXPECT_TRUE(log.at(0).value("normal").toBool());
    EXPECT_EQ(log.at(0).value("cascade").toInt(), 2);
    EXPECT_EQ(log.at(0).value("baseDelay").toInt(), 100);
    EXPECT_TRUE(log.at(0).value("geometryValid").toBool());
    EXPECT_EQ(log.at(1).value("event").toString(), "shown");
    const QJsonObject open = log.at(2);
    EXPECT_EQ(open.value("event").toString(), "open");
    EXPECT_EQ(open.value("kind").toInt(), 0);
    EXPECT_EQ(open.value("origin").toInt(), 0);
    EXPECT_EQ(open.value("mode").toInt(), 0);
    EXPECT_EQ(open.value("source").toInt(), 5);
    EXPECT_EQ(open.value("paths").toArray(), QJsonArray({"a.ply", "/data/b dir"}));
    EXPECT_EQ(open.value("resourceId").toString(), "res-1");
    EXPECT_EQ(open.value("recentId").toString(), "42");
    EXPECT_EQ(log.at(4).value("event").toString(), "stop");
    // The handler that closed the last window ran to its end before the modules stopped.
    expectModuleOutlivedItsCall(app, QStringLiteral("open"));
    EXPECT_TRUE(tarsilon::test::sessionEnded(app.pid)) << applicationLogText().toStdString();
}

// A copy of the viewer in a folder whose name is not text finds its manifest and modules there and starts.
TEST(HostProcess, StartsFromAnApplicationFolderWhoseNameIsNotText)
{
    tarsilon::os::FileNames::installCodec(); // the test's own paths keep their bytes
    HostApp app;
    app.folderName = QFile::decodeName("app\xe9");
    ASSERT_TRUE(tarsilon::os::FileNames::holdsKeptBytes(app.folderName)) << "the locale's codec is not UTF-8";
    app.install({windowModule(&app, {{"quitAfterOpen", "true"}})});
    ASSERT_TRUE(QFile::exists(QDir(app.folder()).filePath(QStringLiteral("ZornaConfig/Modules.xml"))));
    app.start({"a.ply"}, "Ok");
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitCode(), 0) << applicationLogText().toStdString();
    QStringList events;
    for (const QJsonObject& entry : app.logEntries())
        events << entry.value("event").toString();
    EXPECT_TRUE(events.contains(QStringLiteral("shown"))) << events.join(',').toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("open"))) << events.join(',').toStdString();
}

// Qt reports the last window's close only while the event loop runs: a main window its module closes
// during the start ends the viewer there, as a close in the loop would, rather than leaving it windowless.
TEST(HostProcess, AMainWindowClosedBeforeTheEventLoopEndsTheViewer)
{
    HostApp app;
    app.install({windowModule(&app, {{"closeAtShow", "true"}})});
    app.start({});
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    expectModuleOutlivedItsCall(app, QStringLiteral("show"));
    EXPECT_TRUE(tarsilon::test::sessionEnded(app.pid));
}

// Without XDG_RUNTIME_DIR (su, ssh without a login manager), Qt leaves no "runtime-<user>" in the temporary
// folder, at its start nor when asked later (a file dialog): started by the setup wizard, that folder is the
// setup's base, which would never go. Qt has a private folder there for the whole run, gone at its end, and
// one inherited from a parent's run is not taken. The instance socket's folder made there goes at the end too.
TEST(HostProcess, WithoutARuntimeFolderNothingOfQtsStaysInTheTemporaryFolder)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    // The viewer's environment is taken from this process's at its start.
    const auto restore = [](const char* name, bool wasSet, const QByteArray& value) {
        if (wasSet)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    const bool tempSet = qEnvironmentVariableIsSet("TMPDIR");
    const bool runtimeSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // A parent's private folder, as a viewer started from the wizard or another viewer inherits it.
    const QString parents = temp.path() + "/TarsilonQtRuntime-parent";
    ASSERT_TRUE(QDir().mkdir(parents));
    for (const bool inherited : {false, true}) {
        SCOPED_TRACE(inherited ? "inherited from a parent" : "unset");
        if (inherited) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(parents));
            qputenv("TARSILON_PRIVATE_RUNTIME", QFile::encodeName(parents));
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        HostApp app;
        app.install({windowModule(&app, {{"closeAtShow", "true"}, {"runtimeAtShow", "true"}})});
        app.start({});
        restore("XDG_RUNTIME_DIR", runtimeSet, savedRuntime);
        qunsetenv("TARSILON_PRIVATE_RUNTIME");
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process.exitCode(), 0);
        expectModuleOutlivedItsCall(app, QStringLiteral("show"));
        QString used;
        for (const QJsonObject& entry : app.logEntries()) {
            if (entry.value("event").toString() == QLatin1String("runtime"))
                used = entry.value("folder").toString();
        }
        EXPECT_TRUE(used.startsWith(temp.path() + "/TarsilonQtRuntime-") && used != parents) << used.toStdString();
        const QStringList left = QDir(temp.path()).entryList(
            {QStringLiteral("runtime-*"), QStringLiteral("TarsilonQtRuntime-*"), QStringLiteral("tarsilon-*")},
            QDir::AllEntries | QDir::Hidden);
        EXPECT_EQ(left, QStringList{"TarsilonQtRuntime-parent"});
    }
    restore("TMPDIR", tempSet, savedTemp);
}

// Without XDG_RUNTIME_DIR and with a TMPDIR no base serves from (a name that is not UTF-8, a missing folder,
// another account's shared folder), Qt's fallback would be "runtime-<user>" at the file system's root or in
// that account's folder: the viewer takes its private folder in the temporary base's cache fallback instead,
// and where that cannot be made either, in the setup's last fallback, /tmp; it goes at the end, and nothing
// appears at "/" or in the refused folder. Its instance socket follows the same order: the viewer has one in
// each case, and the fallback made for the run goes at the end, socket folder and all.
TEST(HostProcess, ATemporaryFolderNoBaseServesFromMakesNoRuntimeFolderOfQts)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray notUtf8 = QFile::encodeName(temp.path()) + "/caf\xe9";
    ASSERT_EQ(::mkdir(notUtf8.constData(), 0700), 0);
    const QByteArray missing = QFile::encodeName(temp.path()) + "/missing";
    const QByteArray others = QFile::encodeName(temp.path()) + "/others";
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mkdir(others.constData(), 0700), 0);
        ASSERT_EQ(::chmod(others.constData(), 01777), 0);
        ASSERT_EQ(::chown(others.constData(), 4242, 4242), 0);
    }
    // A cache folder below a plain file: no fallback can be made there.
    const QString file = temp.path() + QStringLiteral("/file");
    ASSERT_TRUE(tarsilon::test::writeFile(file, "x"));
    const QString cache = QFile::decodeName(qgetenv("XDG_CACHE_HOME"));
    const tarsilon::test::RootRuntimeFolders atRoot;
    const struct
    {
        QByteArray tmpdir;
        QString cache;
        QString parent; // where Qt's folder is made
    } cases[] = {
        {notUtf8, cache, cache + QStringLiteral("/TarsilonSetup")},
        {missing, cache, cache + QStringLiteral("/TarsilonSetup")},
        {notUtf8, file + QStringLiteral("/cache"), QStringLiteral("/tmp")},
        {missing, file + QStringLiteral("/cache"), QStringLiteral("/tmp")},
        {others, file + QStringLiteral("/cache"), QStringLiteral("/tmp")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir.toStdString() + " " + c.cache.toStdString());
        if (c.tmpdir == others && !root) {
            std::printf("another account's folder: needs root to give it to that account\n");
            continue;
        }
        HostApp app;
        app.install({windowModule(&app, {{"closeAtShow", "true"}, {"runtimeAtShow", "true"}})});
        const int failedBefore = applicationLogText().count(QStringLiteral("Instance IPC server failed"));
        {
            // The viewer's environment is taken from this process's at its start, as bytes.
            const tarsilon::test::SavedEnvironment saved({"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"});
            qputenv("TMPDIR", c.tmpdir);
            qputenv("XDG_CACHE_HOME", QFile::encodeName(c.cache));
            qunsetenv("XDG_RUNTIME_DIR");
            app.start({});
        }
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process.exitCode(), 0) << app.process.readAllStandardError().toStdString();
        QString used;
        for (const QJsonObject& entry : app.logEntries()) {
            if (entry.value("event").toString() == QLatin1String("runtime"))
                used = entry.value("folder").toString();
        }
        EXPECT_TRUE(used.startsWith(c.parent + QStringLiteral("/TarsilonQtRuntime-"))) << used.toStdString();
        EXPECT_FALSE(QFileInfo::exists(used)) << used.toStdString();
        if (c.parent == QLatin1String("/tmp")) {
            // (Below the test's cache folder a socket's path is longer than a socket address takes.)
            EXPECT_EQ(applicationLogText().count(QStringLiteral("Instance IPC server failed")), failedBefore)
                << applicationLogText().toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(c.parent))
                << QDir(c.parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        }
        EXPECT_TRUE(atRoot.unchanged()) << tarsilon::test::qtRuntimeEntries("/");
        if (root)
            EXPECT_EQ(tarsilon::test::qtRuntimeEntries(others), std::string());
    }
}

TEST(HostProcess, MaintenanceShutdownAcceptedEndsTheProcessAndItsEntry)
{
    HostApp app;
    app.install({windowModule(&app)});
    app.start({});
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    QString error;
    QList<TarsilonInstanceInfo> entries;
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        entries = registry.readInstances(error);
        return !entries.isEmpty();
    }, 30000));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().processId, app.process.processId());

    TarsilonSoloLinkResponse response;
    ASSERT_TRUE(TarsilonSoloLinkClient().sendMaintenanceShutdown(entries.first().serverName, QStringLiteral("upgrade"),
                                                                 10000, response, error))
        << error.toStdString();
    EXPECT_EQ(response.status, QStringLiteral("accepted"));
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_TRUE(registry.readInstances(error).isEmpty());
    expectModuleOutlivedItsCall(app, QStringLiteral("shutdown-request"));
}

TEST(HostProcess, MaintenanceShutdownBlockedWhileDownloadsAreSaved)
{
    HostApp app;
    app.install({windowModule(&app),
                 {QStringLiteral("HostFixtureCloud"), false,
                  {{"role", "cloud"}, {"activeCount", "2"}, {"finalizing", "true"}}}});
    app.start({});
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    QString error;
    QList<TarsilonInstanceInfo> entries;
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        entries = registry.readInstances(error);
        return !entries.isEmpty();
    }, 30000));
    TarsilonSoloLinkResponse response;
    ASSERT_TRUE(TarsilonSoloLinkClient().sendMaintenanceShutdown(entries.first().serverName, QString(), 10000, response,
                                                                 error));
    EXPECT_EQ(response.status, QStringLiteral("blocked"));
    EXPECT_EQ(response.payload.value("blockReason").toString(), QStringLiteral("vespiraFinalizing"));
    EXPECT_EQ(response.payload.value("activeDownloadCount").toInt(), 2);
    EXPECT_FALSE(app.waitForExit(1500));
    EXPECT_EQ(app.process.state(), QProcess::Running);
    app.process.terminate();
    app.waitForExit();
}

TEST(HostProcess, FailingCoreModuleEndsWithTheStartupMessage)
{
    HostApp app;
    app.install({{QStringLiteral("HostFixtureFailing"), true, {{"role", "failing"}}}, windowModule(&app)});
    app.start({}, "Ok");
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 255);
    const QString logText = applicationLogText();
    EXPECT_TRUE(logText.contains(QStringLiteral("[Bootstrap] System startup failed! A Core module was broken.")))
        << logText.toStdString();
    EXPECT_TRUE(logText.contains(QStringLiteral("record=SESSION event=end")));
}

TEST(HostProcess, NoAnswerToShowStartupWindowFailsTheStart)
{
    HostApp app;
    app.install({windowModule(&app, {{"showResult", "false"}})});
    app.start({"x.ply"}, "Ok");
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitCode(), 255);
    // A failed start sends no open target.
    for (const QJsonObject& entry : app.logEntries())
        EXPECT_NE(entry.value("event").toString(), QStringLiteral("open"));
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    QString error;
    EXPECT_TRUE(registry.readInstances(error).isEmpty());
}

TEST(HostProcess, SignalsEndTheViewerThroughTheNormalClosePath)
{
    const QString sky = tarsilon::test::tempRoot() + QStringLiteral("/signal-sky.png");
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(sky));
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        HostApp app;
        app.install({windowModule(&app, {{"pendingSkybox", sky}})});
        app.start({});
        TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
        QString error;
        const QList<TarsilonInstanceInfo> entries = app.waitForEntries();
        ASSERT_FALSE(entries.isEmpty());
        const QString socket = TarsilonSoloLinkServer::socketPath(entries.first().serverName);
        ASSERT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
        const int endsBefore = applicationLogText().count(QStringLiteral("record=SESSION event=end"));
        QString pendingCopy;
        for (const QJsonObject& entry : app.logEntries()) {
            if (entry.value("event").toString() == QLatin1String("pending"))
                pendingCopy = entry.value("path").toString();
        }
        ASSERT_TRUE(QFileInfo(pendingCopy).isFile()) << pendingCopy.toStdString();
        const QString pendingFolder = QFileInfo(pendingCopy).path();
        ASSERT_TRUE(QFileInfo::exists(pendingFolder + QStringLiteral("/.owner.lock")));

        ASSERT_EQ(::kill(pid_t(app.process.processId()), signo), 0);
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        EXPECT_EQ(applicationLogText().count(QStringLiteral("record=SESSION event=end")), endsBefore + 1);
        EXPECT_TRUE(registry.readInstances(error).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(socket));
        EXPECT_FALSE(QFileInfo::exists(pendingFolder)) << "pending skybox folder and its lock are removed";
    }
}

// SIGINT at each step of the start, with SIGINT ignored at launch as in a script's background job: the
// viewer ends as after a normal run (exit code 0, its end record, no registry entry) and never opens the
// command line's path.
TEST(HostProcess, ASignalAtAnyStepOfTheStartEndsTheViewerWithoutOpening)
{
    for (const char* stage : {"start", "application", "splash", "language", "modules", "window"}) {
        SCOPED_TRACE(stage);
        HostApp app;
        app.install({windowModule(&app)});
        app.start({QStringLiteral("x.ply")}, QByteArray(), QString::fromLatin1(stage));
        const auto opened = [&] {
            const QList<QJsonObject> log = app.logEntries();
            return std::any_of(log.begin(), log.end(), [](const QJsonObject& e) { return e.value("event") == "open"; });
        };
        const bool ended = tarsilon::test::waitUntil(
            [&] { return app.process.state() == QProcess::NotRunning || opened(); }, 120000);
        if (!ended || opened()) {
            ADD_FAILURE() << (ended ? "the path was opened" : "the signal was lost: the viewer runs on");
            app.process.kill();
            app.waitForExit();
            continue;
        }
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        EXPECT_TRUE(tarsilon::test::sessionEnded(app.pid)) << "no session end record";
        TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
        QString error;
        EXPECT_TRUE(registry.readInstances(error).isEmpty());
    }
}

// A signal while a synchronous call waits in a nested event loop: the window closes inside that loop,
// but the modules stop only once the loop has returned to its caller, and the viewer ends as usual.
TEST(HostProcess, ASignalDuringANestedWaitStopsTheModulesAfterTheWait)
{
    HostApp app;
    app.install({windowModule(&app, {{"waitAfterOpen", "true"}})});
    app.start({"x.ply"});
    const auto logged = [&](const char* event) {
        for (const QJsonObject& entry : app.logEntries())
            if (entry.value("event").toString() == QLatin1String(event))
                return entry;
        return QJsonObject();
    };
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !logged("waiting").isEmpty(); }));
    const int endsBefore = applicationLogText().count(QStringLiteral("record=SESSION event=end"));
    ASSERT_EQ(::kill(pid_t(app.process.processId()), SIGTERM), 0);
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
    const QJsonObject ended = logged("wait-ended");
    ASSERT_FALSE(ended.isEmpty()) << "no record of the wait's end: the module was gone when the wait returned";
    EXPECT_FALSE(ended.value("stoppedUnderWait").toBool()) << "the modules stopped under the waiting call";
    EXPECT_EQ(applicationLogText().count(QStringLiteral("record=SESSION event=end")), endsBefore + 1);
}

// Crash dumps written by process `pid`, in the per-user crash folder or the temporary fallback.
QStringList crashDumpsOf(qint64 pid)
{
    QStringList dumps;
    const QString mark = QStringLiteral("_pid%1_").arg(pid);
    for (const QString& folder : {QDir(DirAtlas::getUserLogRootDirPath()).filePath(QStringLiteral("CrashDumps")),
                                  QDir::tempPath()}) {
        QDirIterator it(folder, {QStringLiteral("*.dmp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(mark))
                dumps << path;
        }
    }
    return dumps;
}

// The X server ends under a running viewer (a session's end, a dropped forwarded link): the viewer ends as
// after a signal (exit code 0, its end record, no instance entry, its pending files gone), not through a
// library's exit() and static destruction. The modules, whose windows and GL surfaces cannot be torn down
// without the display, are left as they are. Its server has no other client and resets when the last one
// leaves, as xvfb-run's and xinit's do.
TEST(HostProcess, ALostDisplayEndsTheViewerAsASignalDoes)
{
    const struct
    {
        const char* label;
        int signo;
        bool windowShown; // else while the main window is being made
    } cases[] = {{"server ended while the window is made", SIGTERM, false},
                 {"server killed while the window is made", SIGKILL, false},
                 {"server ended under the shown window", SIGTERM, true},
                 {"server killed under the shown window", SIGKILL, true}};
    const QString sky = tarsilon::test::tempRoot() + QStringLiteral("/lost-display-sky.png");
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(sky));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        HostApp app;
        app.install({windowModule(&app, {{"pendingSkybox", sky}})});
        app.start({}, QByteArray(), QString(), server.display());
        const QList<TarsilonInstanceInfo> entries = app.waitForEntries();
        ASSERT_FALSE(entries.isEmpty());
        const QString socket = TarsilonSoloLinkServer::socketPath(entries.first().serverName);
        QString pendingCopy;
        for (const QJsonObject& entry : app.logEntries()) {
            if (entry.value("event").toString() == QLatin1String("pending"))
                pendingCopy = entry.value("path").toString();
        }
        ASSERT_TRUE(QFileInfo(pendingCopy).isFile()) << pendingCopy.toStdString();
        if (c.windowShown) {
            ASSERT_TRUE(tarsilon::test::waitUntil([&] {
                const QList<QJsonObject> log = app.logEntries();
                return std::any_of(log.begin(), log.end(), [](const QJsonObject& e) { return e.value("event") == "shown"; });
            }));
        }

        ASSERT_TRUE(server.end(c.signo));
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0) << "not the stop sequence's end";
        EXPECT_TRUE(tarsilon::test::sessionEnded(app.pid)) << "no session end record";
        EXPECT_TRUE(crashDumpsOf(app.pid).isEmpty()) << crashDumpsOf(app.pid).join(' ').toStdString();
        EXPECT_TRUE(applicationLogText().contains(QStringLiteral("The connection to the display was lost")));
        TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
        QString error;
        EXPECT_TRUE(registry.readInstances(error).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(socket));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(pendingCopy).path())) << "pending skybox folder and its lock are removed";
        for (const QJsonObject& entry : app.logEntries())
            EXPECT_NE(entry.value("event").toString(), QStringLiteral("stop")) << "a module torn down without its display";
    }
}

// One line of /proc/<pid>/status ("SigCgt", "SigIgn", "SigPnd", ...) as a signal mask; 0 when unread.
quint64 signalMask(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// A write to the display's connection after its server went raises SIGPIPE. The viewer catches it with a
// handler that does nothing: the write fails and the loss is seen as such, instead of the process ending
// on the spot. It is caught, not ignored, so that what the viewer starts gets the default action back.
TEST(HostProcess, SigpipeNeitherEndsTheViewerNorIsIgnored)
{
    HostApp app;
    app.install({windowModule(&app)});
    app.start({});
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        const QList<QJsonObject> log = app.logEntries();
        return std::any_of(log.begin(), log.end(), [](const QJsonObject& e) { return e.value("event") == "shown"; });
    }));
    const quint64 pipeBit = quint64(1) << (SIGPIPE - 1);
    EXPECT_TRUE(signalMask(app.pid, "SigCgt") & pipeBit) << "SIGPIPE has no handler";
    EXPECT_FALSE(signalMask(app.pid, "SigIgn") & pipeBit) << "SIGPIPE is ignored: programs started inherit that";

    ASSERT_EQ(::kill(pid_t(app.pid), SIGPIPE), 0);
    // Delivered once no longer pending; by then the default action would have ended the process.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        return !(signalMask(app.pid, "SigPnd") & pipeBit) && !(signalMask(app.pid, "ShdPnd") & pipeBit);
    }));
    app.process.terminate();
    if (app.process.state() != QProcess::NotRunning)
        ASSERT_TRUE(app.waitForExit());
    ASSERT_EQ(app.process.exitStatus(), QProcess::NormalExit) << "ended by signal " << app.process.exitCode();
    EXPECT_EQ(app.process.exitCode(), 0);
    EXPECT_TRUE(tarsilon::test::sessionEnded(app.pid));
}

// The X server goes away during the start, before the viewer's first window is up: the viewer ends as after
// a signal (exit code 0, its end record), never by a fault in the GL or X libraries with a dump that the next
// start reports. The start stops itself at a named step (TARSILON_TEST_PAUSE_AT) while its server is ended.
// A server gone just before the splash's window is made is seen by the round trip asked there, not inside the
// libraries that make the window. Further cases end the server at moments just after that step, while the
// window is being made: a fault of the GL library on the broken connection is then the loss, not a crash.
TEST(HostProcess, ADisplayLostDuringTheStartEndsTheViewerAsASignalDoes)
{
    struct Case
    {
        QString stage;
        int delayMs;  // after the start continues; -1: the server is gone before
        QString seen; // how the loss was seen, when that is certain
    };
    const QString lost = QStringLiteral("The connection to the display was lost");
    QList<Case> cases{
        {QStringLiteral("application"), -1, lost},
        {QStringLiteral("splash-confirm"), -1, QStringLiteral("The connection to the display was lost before a window was made")},
        {QStringLiteral("splash-show"), -1, lost},
        {QStringLiteral("splash"), -1, lost},
        {QStringLiteral("language"), -1, lost},
        {QStringLiteral("modules"), -1, lost},
    };
    for (const int delayMs : {0, 2, 4, 6, 8, 10, 13, 16, 20, 30})
        cases.append({QStringLiteral("splash-show"), delayMs, lost});
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2 ms").arg(c.stage).arg(c.delayMs).toStdString());
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        HostApp app;
        app.install({windowModule(&app)});
        PauseChannel pause;
        app.environment.insert(QStringLiteral("TARSILON_TEST_PAUSE_AT"), pause.value(c.stage));
        app.start({}, QByteArray(), QString(), server.display());
        pause.closeViewerEnd();
        ASSERT_EQ(pause.awaitStep(), c.stage.toLatin1()) << "the start never reached the step";
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return isStopped(app.pid); }, 60000)) << "the start never paused";
        const int logStart = applicationLogText().size();
        if (c.delayMs < 0) {
            ASSERT_TRUE(server.end(SIGTERM));
            ASSERT_EQ(::kill(pid_t(app.pid), SIGCONT), 0);
        } else {
            ASSERT_EQ(::kill(pid_t(app.pid), SIGCONT), 0);
            ::usleep(useconds_t(c.delayMs) * 1000);
            ASSERT_TRUE(server.end(SIGTERM));
        }
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0) << "not the stop sequence's end";
        EXPECT_TRUE(tarsilon::test::sessionEnded(app.pid)) << "no session end record";
        EXPECT_TRUE(crashDumpsOf(app.pid).isEmpty()) << crashDumpsOf(app.pid).join(' ').toStdString();
        const QString log = applicationLogText().mid(logStart);
        EXPECT_TRUE(log.contains(c.seen)) << log.toStdString();
        TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
        QString error;
        EXPECT_TRUE(registry.readInstances(error).isEmpty());
    }
    EXPECT_FALSE(applicationLogText().contains(QStringLiteral("The previous session crashed")));
}

// The pause switch needs the socket a test hands over: without it, or with a descriptor that is not one, a
// variable left in the environment does not stop the viewer.
TEST(HostProcess, APauseSwitchWithoutItsSocketDoesNothing)
{
    for (const char* value : {"splash", "splash@0", "splash@2", "splash@99", "splash@"}) {
        SCOPED_TRACE(value);
        HostApp app;
        app.install({windowModule(&app)});
        app.environment.insert(QStringLiteral("TARSILON_TEST_PAUSE_AT"), QString::fromLatin1(value));
        app.start({});
        ASSERT_TRUE(tarsilon::test::waitUntil([&] {
            const QList<QJsonObject> log = app.logEntries();
            return isStopped(app.pid)
                   || std::any_of(log.begin(), log.end(), [](const QJsonObject& e) { return e.value("event") == "shown"; });
        }, 60000));
        EXPECT_FALSE(isStopped(app.pid)) << "the start paused";
        if (isStopped(app.pid))
            ::kill(pid_t(app.pid), SIGCONT);
        app.process.terminate();
        ASSERT_TRUE(app.waitForExit());
    }
}

// A library that ends the process with exit() while the modules run: nothing stops them from static
// destruction, where what they use may already be gone.
TEST(HostProcess, NoModuleIsStoppedFromStaticDestruction)
{
    HostApp app;
    app.install({windowModule(&app, {{"exitAfterOpen", "true"}})});
    app.start({"x.ply"});
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 3);
    for (const QJsonObject& entry : app.logEntries())
        EXPECT_NE(entry.value("event").toString(), QStringLiteral("stop")) << "stopped from static destruction";
    EXPECT_TRUE(crashDumpsOf(app.pid).isEmpty());
}

TEST(HostProcess, WithoutADisplayTheViewerSaysSoInOneLineAndExits1)
{
    HostApp app;
    app.install({windowModule(&app)});
    for (const char* display : {"", ":98765"}) {
        SCOPED_TRACE(display);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (*display)
            env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        else
            env.remove(QStringLiteral("DISPLAY"));
        QProcess viewer;
        viewer.setProcessEnvironment(env);
        viewer.start(QDir(app.dir.path()).filePath(QStringLiteral("Tarsilon")), QStringList());
        ASSERT_TRUE(viewer.waitForFinished(60000));
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(viewer.exitCode(), 1);
        EXPECT_EQ(viewer.readAllStandardError(), QByteArray("no display: set DISPLAY, or use scripts/run.sh\n"));
    }
    // The display answered the viewer's check and is gone when Qt connects: the same, not Qt's abort.
    {
        SCOPED_TRACE("display gone after the check");
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        PauseChannel pause;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
        env.insert(QStringLiteral("TARSILON_TEST_PAUSE_AT"), pause.value(QStringLiteral("platform")));
        QProcess viewer;
        viewer.setProcessEnvironment(env);
        viewer.start(QDir(app.dir.path()).filePath(QStringLiteral("Tarsilon")), QStringList());
        ASSERT_TRUE(viewer.waitForStarted(10000));
        const qint64 pid = viewer.processId();
        pause.closeViewerEnd();
        ASSERT_EQ(pause.awaitStep(), QByteArray("platform"));
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return isStopped(pid); }, 60000)) << "the start never paused";
        ASSERT_TRUE(server.end(SIGTERM));
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        ASSERT_TRUE(viewer.waitForFinished(60000));
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(viewer.exitCode(), 1);
        EXPECT_EQ(viewer.readAllStandardError(), QByteArray("no display: set DISPLAY, or use scripts/run.sh\n"));
    }
}

TEST(HostProcess, AStaleSocketOfAKilledViewerIsGoneAfterTheNextStart)
{
    QString socket;
    {
        HostApp app;
        app.install({windowModule(&app)});
        app.start({});
        const QList<TarsilonInstanceInfo> entries = app.waitForEntries();
        ASSERT_FALSE(entries.isEmpty());
        socket = TarsilonSoloLinkServer::socketPath(entries.first().serverName);
        app.process.kill();
        ASSERT_TRUE(app.waitForExit());
        ASSERT_TRUE(QFileInfo::exists(socket));
    }
    HostApp next;
    next.install({windowModule(&next)});
    next.start({});
    ASSERT_FALSE(next.waitForEntries().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(socket));
    next.process.terminate();
    EXPECT_TRUE(next.waitForExit());
}

// As its pid namespace's first process (a container's entry point) the viewer's end would end every other
// process there: a viewer started as a new instance, the updater and what it runs. The viewer stops as usual,
// then stays until they have ended; a signal that ended it is handed on to them; the namespace then ends with
// the viewer's status. A process left running stands for them: it notes a SIGTERM and goes on until released.
TEST(HostProcess, AsItsPidNamespacesFirstProcessTheViewerStaysUntilWhatItLeftHasEnded)
{
    QString whyNot;
    const QStringList prefix = tarsilon::test::asPidNamespaceFirstProcess({}, &whyNot);
    if (prefix.isEmpty())
        GTEST_SKIP() << whyNot.toStdString();
    const QString left = QStringLiteral("trap 'touch \"$0-stopped\"' TERM; "
                                        "while [ ! -e \"$0\" ]; do sleep 0.05; done; touch \"$0-seen\"");
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "ended by SIGTERM" : "ended by its own quit");
        HostApp app;
        const QString release = QDir(app.dir.path()).filePath(QStringLiteral("release"));
        app.install({windowModule(&app, bySignal ? QMap<QString, QString>{} : QMap<QString, QString>{{"quitAfterOpen", "true"}})});
        app.launcher = prefix
            + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("/bin/sh -c \"$1\" \"$2\" </dev/null >/dev/null 2>&1 & shift 2; exec \"$@\""),
                          QStringLiteral("sh"), left, release};
        app.start(bySignal ? QStringList{} : QStringList{QStringLiteral("a.ply")});
        const auto logged = [&app](const char* event) {
            for (const QJsonObject& entry : app.logEntries())
                if (entry.value(QStringLiteral("event")).toString() == QLatin1String(event))
                    return true;
            return false;
        };
        if (bySignal) {
            ASSERT_TRUE(tarsilon::test::waitUntil([&] { return logged("shown"); }, 60000));
            const QList<pid_t> viewer = tarsilon::test::childrenOf(app.pid);
            ASSERT_EQ(viewer.size(), 1);
            ASSERT_EQ(::kill(viewer.first(), SIGTERM), 0);
            EXPECT_TRUE(tarsilon::test::waitUntil([&] { return QFileInfo::exists(release + "-stopped"); }, 60000))
                << "the signal did not reach what the viewer left running";
        }
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return logged("stop"); }, 60000)) << "the viewer did not stop";
        // Once stopped, the viewer runs from no file of the installation (the updater then sees it ended).
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return !tarsilon::test::hasChildRunning(app.pid, "Tarsilon"); }, 60000));
        EXPECT_EQ(app.process.state(), QProcess::Running) << "the namespace ended with the viewer";
        QFile(release).open(QIODevice::WriteOnly);
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.process.exitCode(), 0);
        EXPECT_TRUE(QFileInfo::exists(release + "-seen")) << "what the viewer left running was ended";
        EXPECT_EQ(QFileInfo::exists(release + "-stopped"), bySignal);
    }
}
