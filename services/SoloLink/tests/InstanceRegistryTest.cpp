/*
 * Tests the instance registry, a JSON file of a product's running instances, together with its
 * file lock. RegistryFixture gives each test a fresh product name, so registry files never mix.
 * Helper processes hold the lock or serve sockets. Container runs a helper in its own pid
 * namespace, to show that neither liveness nor the lock depends on pids seen across namespaces.
 * Covered are entry contents, upsert and removal order, folder matching, unreadable or damaged
 * files, pruning of ended processes, lock waits and concurrent writers.
 */
#include "MountNamespace.h"
#include "PidNamespace.h"
#include "SoloLinkTestHelpers.h"
#include "TarsilonInstanceRegistry.h"
#include "TarsilonSoloLinkServer.h"
#include "SavedEnvironment.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUuid>
#include <QElapsedTimer>
#include <QSet>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>

#include <memory>
#include <vector>

namespace {

// Each test works on its own product folder, so registry files never carry over.
struct RegistryFixture
{
    // Eight hex digits of a random UUID make a product name no other run shares, which isolates
    // the registry folder.
    QString product = QStringLiteral("Product-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    // Declared after product, so the registry is built with the name already set.
    TarsilonInstanceRegistry registry{product};

    QString dir() const
    {
        // Matches the folder the registry writes into; tests check that it exists and place files
        // there.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" + product + "/SoloLink";
    }
    QString file() const { return dir() + "/instances.json"; }

    QByteArray fileBytes() const
    {
        QFile f(file());
        // A missing or unreadable file reads as empty bytes, so comparisons still work.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Inside a void helper, a failing ASSERT_TRUE returns only from this function; the calling
    // test goes on.
    void writeFile(const QByteArray& bytes) const { ASSERT_TRUE(tarsilon::test::writeFile(file(), bytes)); }
    QJsonArray fileInstances() const
    {
        return QJsonDocument::fromJson(fileBytes()).object().value("instances").toArray();
    }

    // An entry of this very process under a chosen id: alive as far as the registry can tell.
    TarsilonInstanceInfo liveEntry(const QString& id, const QString& installDir = QStringLiteral("/opt/Tarsilon")) const
    {
        // Carries this process's pid and start data, so the registry judges the entry as running.
        TarsilonInstanceInfo info = registry.createCurrentInstanceInfo(installDir, QCoreApplication::applicationFilePath());
        info.instanceId = id;
        return info;
    }
};

// A helper left running in a container of its own: a pid namespace (its processes see none outside it and are
// seen here under other pids), with the given mounts. It runs until end(), which kills it as a container's end
// does.
struct Container
{
    // `arguments` for the helper; its first line (on the wrapper's standard error) in *firstLine.
    Container(const QStringList& arguments, QString* firstLine, const QList<tarsilon::test::MountCall>& mounts = {})
    {
        QString whyNot;
        // "sh" fills $0, so "$@" holds the helper path and its arguments. The shell starts the
        // helper in the background and returns at once.
        QStringList command{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("\"$@\" &"), QStringLiteral("sh"),
                            sololink::test::helperPath()};
        command += arguments;
        // Each wrapper returns an empty list when the machine cannot provide it, with the reason
        // in whyNot. An empty list then skips the pid-namespace wrapper and ends the constructor.
        if (!mounts.isEmpty())
            command = tarsilon::test::withPrivateMounts(mounts, command, &whyNot);
        if (!command.isEmpty())
            command = tarsilon::test::inPidNamespace(command, &whyNot);
        if (command.isEmpty()) {
            missing = whyNot;
            return;
        }
        process.start(command.first(), command.mid(1));
        // Waits up to a minute for a line on standard output or for the process to end.
        const bool answered = tarsilon::test::waitUntil(
            [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, 60000);
        process.setReadChannel(QProcess::StandardError);
        // Runs only if that wait succeeded. It polls in 200 ms steps until standard error holds a
        // full line or the helper stops.
        while (answered && !process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(200);
        if (firstLine)
            *firstLine = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~Container() { end(); }
    void end()
    {
        // A process that already ended needs no shutdown.
        if (process.state() == QProcess::NotRunning)
            return;
        // After its standard input closes, the helper gets 30 s to finish before a kill. The last
        // wait collects the killed process.
        process.closeWriteChannel();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(5000);
    }

    QString missing; // why this machine gives no container; empty when it does
    QProcess process;
};

// Keeps entry order, so tests can check the order of the file.
QStringList ids(const QList<TarsilonInstanceInfo>& entries)
{
    QStringList out;
    for (const TarsilonInstanceInfo& info : entries)
        out << info.instanceId;
    return out;
}

} // namespace

TEST(InstanceRegistry, DescribesTheCurrentProcess)
{
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    // Trailing slash and "." segment are cleaned away, as the expected paths show.
    const TarsilonInstanceInfo info = registry.createCurrentInstanceInfo("/opt/Tarsilon/bin/", "/opt/Tarsilon/bin/./Tarsilon");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    EXPECT_EQ(info.productKey, "Tarsilon");
    EXPECT_EQ(info.installDir, "/opt/Tarsilon/bin");
    EXPECT_EQ(info.executablePath, "/opt/Tarsilon/bin/Tarsilon");
    EXPECT_EQ(info.processId, QCoreApplication::applicationPid());
    // SHA-1 of the cleaned paths, first twelve hex digits.
    EXPECT_EQ(info.instanceId, pid + "-19ba9a96a1c1");
    // The server name joins the product key, a twelve-digit hex value and the pid.
    EXPECT_EQ(info.serverName, "Tarsilon.instance.760abb059279." + pid);
    EXPECT_EQ(info.lastSeenUtc.timeSpec(), Qt::UTC);
    // lastSeenUtc is taken when the info is created, so it cannot precede the time read just
    // before.
    EXPECT_GE(info.lastSeenUtc, before);
}

TEST(InstanceRegistry, UpsertsRemovesAndReadsInFileOrder)
{
    RegistryFixture fx;
    // The error starts non-empty to show that a successful read clears it.
    QString error = "stale";
    EXPECT_TRUE(fx.registry.readInstances(error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
    // Reading a registry that does not exist is no error and creates nothing, not even the folder.
    EXPECT_FALSE(QFileInfo::exists(fx.dir()));

    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const QJsonObject root = QJsonDocument::fromJson(fx.fileBytes()).object();
    EXPECT_EQ(root.value("schemaVersion").toInt(), 1);
    const QJsonObject written = fx.fileInstances().at(0).toObject();
    // The pid is written as a JSON string, not as a number.
    EXPECT_EQ(written.value("processId"), QJsonValue(QString::number(QCoreApplication::applicationPid())));
    EXPECT_TRUE(written.value("lastSeenUtc").toString().endsWith('Z'));
    EXPECT_EQ(written.keys().size(), 9); // with the start ticks and boot id

    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("b"), error));
    TarsilonInstanceInfo replacement = fx.liveEntry("a", "/srv/other");
    // Upserting an existing id replaces the entry in place: "a" keeps first position but takes the
    // new folder and timestamp.
    ASSERT_TRUE(fx.registry.upsertInstance(replacement, error));
    QList<TarsilonInstanceInfo> entries = fx.registry.readInstances(error);
    EXPECT_EQ(ids(entries), QStringList({"a", "b"}));
    EXPECT_EQ(entries.at(0).installDir, "/srv/other");
    EXPECT_EQ(entries.at(0).lastSeenUtc.toMSecsSinceEpoch(), replacement.lastSeenUtc.toMSecsSinceEpoch());

    const QByteArray beforeRemove = fx.fileBytes();
    // Removing an unknown id succeeds and leaves the file's bytes unchanged.
    ASSERT_TRUE(fx.registry.removeInstance("missing", error));
    EXPECT_EQ(fx.fileBytes(), beforeRemove);
    ASSERT_TRUE(fx.registry.removeInstance("a", error));
    ASSERT_TRUE(fx.registry.removeInstance("b", error));
    EXPECT_TRUE(fx.fileInstances().isEmpty());
    // After the last removal the file remains, with an empty instances array, and the lock file is
    // gone.
    EXPECT_TRUE(QJsonDocument::fromJson(fx.fileBytes()).object().value("instances").isArray());
    EXPECT_FALSE(QFileInfo::exists(fx.file() + ".lock"));
}

TEST(InstanceRegistry, MatchesAnInstallationFolderInItsNormalForms)
{
    RegistryFixture fx;
    QString error;
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a", "/opt/Tarsilon"), error));
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("b", "/opt/Other"), error));
    // Trailing slash, doubled slash and a ".." segment all normalize to the registered folder.
    for (const char* form : {"/opt/Tarsilon", "/opt/Tarsilon/", "/opt//Tarsilon", "/opt/x/../Tarsilon"}) {
        SCOPED_TRACE(form);
        EXPECT_EQ(ids(fx.registry.readInstancesForInstallDir(form, error)), QStringList({"a"}));
        EXPECT_TRUE(error.isEmpty());
    }
    // Paths compare case-sensitively here.
    EXPECT_TRUE(fx.registry.readInstancesForInstallDir("/opt/tarsilon", error).isEmpty());
}

TEST(InstanceRegistry, FolderNamesThatAreNotUtf8KeepTheirBytes)
{
    // A byte that is not UTF-8 travels as U+DC80..U+DCFF (the file-name codec's form); the file keeps it
    // as a \u escape, so the setup finds the viewers of that installation and not of "Tarsilon?".
    RegistryFixture fx;
    QString error;
    const QString kept = QStringLiteral("/opt/Tarsilon") + QChar(0xDCE9);
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a", kept), error)) << error.toStdString();
    EXPECT_TRUE(fx.fileBytes().contains("/opt/Tarsilon\\udce9")) << fx.fileBytes().constData();
    // A folder spelled with "?" must stay a separate entry from the one with the kept byte.
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("b", QStringLiteral("/opt/Tarsilon?")), error));
    const QList<TarsilonInstanceInfo> read = fx.registry.readInstancesForInstallDir(kept, error);
    ASSERT_EQ(ids(read), QStringList({"a"}));
    EXPECT_EQ(read.at(0).installDir, kept);
    EXPECT_EQ(ids(fx.registry.readInstancesForInstallDir(QStringLiteral("/opt/Tarsilon?"), error)), QStringList({"b"}));
}

TEST(InstanceRegistry, NeverOverwritesAFileItCannotRead)
{
    struct Case
    {
        const char* label;
        QByteArray content;
        QString errorPrefix;
        bool keptAside; // a damaged file is moved aside and the registry starts afresh
    };
    // A newer schema version is refused and left as it is. Unparsable JSON, or JSON that is not an
    // object, is moved aside.
    const QList<Case> cases{
        {"other version", R"({"schemaVersion":2,"instances":[]})", "不支持的实例注册表版本。", false},
        {"damaged", "{\"schemaVersion\":1,\"instances\":[", "实例注册表格式错误：", true},
        {"not an object", "[]", "实例注册表格式错误：", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RegistryFixture fx;
        fx.writeFile(c.content);
        QString error;
        EXPECT_TRUE(fx.registry.readInstances(error).isEmpty());
        EXPECT_TRUE(error.startsWith(c.errorPrefix)) << error.toStdString();
        EXPECT_TRUE(fx.registry.readInstancesForInstallDir("/opt/Tarsilon", error).isEmpty());
        EXPECT_TRUE(error.startsWith(c.errorPrefix));
        // With an unsupported version, reads and writes fail with the same error prefix, and the
        // file's bytes stay as they were.
        if (!c.keptAside) {
            EXPECT_FALSE(fx.registry.upsertInstance(fx.liveEntry("a"), error));
            EXPECT_TRUE(error.startsWith(c.errorPrefix));
            EXPECT_FALSE(fx.registry.removeInstance("a", error));
            EXPECT_EQ(fx.fileBytes(), c.content);
            continue;
        }
        // A damaged file does not block writes. The upsert moves it to instances.json.damaged-*
        // and writes a fresh registry holding the one entry.
        EXPECT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a"), error)) << error.toStdString();
        EXPECT_EQ(fx.fileInstances().size(), 1);
        const QStringList aside =
            QDir(QFileInfo(fx.file()).path()).entryList({QStringLiteral("instances.json.damaged-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QDir(QFileInfo(fx.file()).path()).filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The moved-aside file keeps the damaged content byte for byte.
        EXPECT_EQ(kept.readAll(), c.content);
    }

    // A read the system fails (EIO from /proc/self/mem) is no damaged file: it stays, nothing is written.
    RegistryFixture fx;
    ASSERT_TRUE(QDir().mkpath(fx.dir()));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), fx.file()));
    QString error;
    EXPECT_FALSE(fx.registry.upsertInstance(fx.liveEntry("a"), error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法读取实例注册表："))) << error.toStdString();
    // The symlink is neither replaced nor moved.
    EXPECT_EQ(QFileInfo(fx.file()).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    // QDir::System makes the listing include symlinks to special files, so a moved link would show
    // here too.
    EXPECT_TRUE(QDir(fx.dir()).entryList({QStringLiteral("instances.json.damaged-*")}, QDir::System | QDir::Files).isEmpty());
}

TEST(InstanceRegistry, PrunesEntriesWhoseProcessIsGone)
{
    RegistryFixture fx;
    // A process that has ended: its pid is free.
    QProcess finished;
    finished.start("sleep", {"30"});
    ASSERT_TRUE(finished.waitForStarted());
    const qint64 deadPid = finished.processId();
    finished.kill();
    finished.waitForFinished();

    // Builds a raw JSON entry with an extra unknown member. pidAsText chooses a string pid or a
    // numeric one. These entries have no start ticks or boot id.
    const auto entryJson = [&](const QString& id, qint64 pid, const QString& exe, const QString& seen, bool pidAsText = true) {
        TarsilonInstanceInfo live = fx.liveEntry(id);
        return QJsonObject{{"productKey", live.productKey},
                           {"installDir", live.installDir},
                           {"executablePath", exe},
                           {"serverName", live.serverName},
                           {"instanceId", id},
                           {"processId", pidAsText ? QJsonValue(QString::number(pid)) : QJsonValue(double(pid))},
                           {"lastSeenUtc", seen},
                           {"unknownMember", true}};
    };
    const qint64 self = QCoreApplication::applicationPid();
    const QString exe = QCoreApplication::applicationFilePath();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Only "alive" and "alive-no-date" should count. The rest have an ended pid, another
    // executable, a last-seen time long before this process started, a numeric pid, or no server
    // name.
    const QJsonArray instances{
        entryJson("alive", self, exe, now),
        entryJson("ended", deadPid, exe, now),
        entryJson("other-program", self, "/usr/bin/env", now),
        entryJson("pid-reused", self, exe, "2001-01-01T00:00:00.000Z"),
        entryJson("pid-as-number", self, exe, now, false),
        QJsonObject{{"instanceId", "no-server-name"}, {"processId", QString::number(self)}},
        entryJson("alive-no-date", self, exe, ""),
    };
    fx.writeFile(QJsonDocument(QJsonObject{{"schemaVersion", 1}, {"instances", instances}}).toJson());

    QString error;
    // The read leaves out the dead entries; the file is only rewritten by the upsert below.
    EXPECT_EQ(ids(fx.registry.readInstances(error)), QStringList({"alive", "alive-no-date"}));
    EXPECT_TRUE(error.isEmpty());

    // The pruned entries bear the live one's server name, as an ended process whose pid came back does: the
    // live server's socket stays.
    TarsilonSoloLinkServer server;
    // Every liveEntry of this process has the same server name, so the pruned entries name the
    // socket of this live server.
    ASSERT_TRUE(server.start(fx.liveEntry("new").serverName, error)) << error.toStdString();
    const QString socket = TarsilonSoloLinkServer::socketPath(fx.liveEntry("new").serverName);
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("new"), error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(socket)) << socket.toStdString();
    const QJsonArray rewritten = fx.fileInstances();
    QStringList fileIds;
    for (const QJsonValue& v : rewritten) {
        fileIds << v.toObject().value("instanceId").toString();
        // The rewrite keeps only known members, so unknownMember is dropped from the kept entries.
        EXPECT_FALSE(v.toObject().contains("unknownMember"));
    }
    // Kept entries stay in file order, and the new entry goes last.
    EXPECT_EQ(fileIds, QStringList({"alive", "alive-no-date", "new"}));
}

TEST(InstanceRegistry, FailsWhenAnotherProcessHoldsTheLock)
{
    RegistryFixture fx;
    QString error;
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a"), error));
    const QByteArray before = fx.fileBytes();

    QString line;
    // The helper takes the lock file and prints "locked" once it holds it.
    auto holder = sololink::test::startHelper({"hold-lock", fx.file() + ".lock"}, &line);
    ASSERT_EQ(line, "locked");
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(fx.registry.upsertInstance(fx.liveEntry("b"), error));
    // The upsert gives up only after about the full LockTimeoutMs; 100 ms of slack allows for
    // timer granularity.
    EXPECT_GE(waited.elapsed(), TarsilonInstanceRegistry::LockTimeoutMs - 100);
    EXPECT_EQ(error, "无法锁定实例注册表。");
    // A failed lock leaves the registry file untouched.
    EXPECT_EQ(fx.fileBytes(), before);
    sololink::test::finishHelper(*holder);

    // Released, the registry works again.
    EXPECT_TRUE(fx.registry.upsertInstance(fx.liveEntry("b"), error)) << error.toStdString();
}

TEST(InstanceRegistry, WaitGoesOnWhileTheLockChangesHands)
{
    // Two holders in turn, each for less than the time limit and together for more: a queue of writers,
    // none of them stuck. The hand-over is atomic (the second holder's lock file is renamed over the
    // first's), so the waiter never finds the lock free in between.
    RegistryFixture fx;
    QString error;
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a"), error));
    const QString lockPath = fx.file() + ".lock";
    QString line;
    auto first = sololink::test::startHelper({"hold-lock", lockPath}, &line);
    ASSERT_EQ(line, "locked");
    // The second holder locks a separate file, which is later renamed over the lock path.
    auto second = sololink::test::startHelper({"hold-lock", lockPath + ".next"}, &line);
    ASSERT_EQ(line, "locked");

    QElapsedTimer waited;
    waited.start();
    QString waiterError;
    std::future<bool> written = std::async(std::launch::async, [&] {
        return fx.registry.upsertInstance(fx.liveEntry("b"), waiterError);
    });
    // Half the limit passes with the first holder in place.
    const int turn = TarsilonInstanceRegistry::LockTimeoutMs / 2;
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(turn)), std::future_status::timeout);
    // The rename hands the lock path to the second holder's file in one step.
    ASSERT_EQ(::rename(QFile::encodeName(lockPath + ".next").constData(), QFile::encodeName(lockPath).constData()), 0);
    // The total wait reaches LockTimeoutMs plus 300 ms, yet the upsert must still be waiting. The
    // limit therefore counts from the hand-over, not from the start.
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(TarsilonInstanceRegistry::LockTimeoutMs - turn + 300)),
              std::future_status::timeout);
    sololink::test::finishHelper(*first); // its file is no longer the lock's
    // The first holder's exit frees nothing, because its file is no longer at the lock path.
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    sololink::test::finishHelper(*second);
    EXPECT_TRUE(written.get()) << waiterError.toStdString();
    // Success after more than the limit shows that waits across a hand-over add up.
    EXPECT_GT(waited.elapsed(), TarsilonInstanceRegistry::LockTimeoutMs);
    EXPECT_EQ(ids(fx.registry.readInstances(error)), (QStringList{"a", "b"}));
}

// The lock of a writer in a container (its own pid namespace and machine id, the user's home shared) is waited
// for while it holds it, and goes with it when the container is killed: it is never judged by a pid.
TEST(InstanceRegistry, AWriterInAContainerIsWaitedForAndItsLockGoesWithIt)
{
    // Both checks skip the test, or fail it, when the machine cannot provide namespaces or private
    // mounts.
    if (const QString why = tarsilon::test::pidNamespaceMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    if (const QString why = tarsilon::test::privateMountsMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    RegistryFixture fx;
    QString error;
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("a"), error)) << error.toStdString();
    // A separate machine-id file is bind-mounted over the host's copies that exist, so the
    // container reports another machine id.
    const QString machineId = tarsilon::test::freshDir(QStringLiteral("container")) + QStringLiteral("/machine-id");
    ASSERT_TRUE(tarsilon::test::writeFile(machineId, "0123456789abcdef0123456789abcdef\n"));
    QList<tarsilon::test::MountCall> mounts;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            mounts.append({QStringLiteral("--bind"), machineId, QString::fromLatin1(path)});
    }

    QString line;
    // With "until-killed", the helper keeps the lock until the container is killed.
    Container holder({QStringLiteral("hold-lock"), fx.file() + QStringLiteral(".lock"), QStringLiteral("until-killed")}, &line, mounts);
    if (!holder.missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(holder.missing.toStdString());
    ASSERT_EQ(line, "locked");
    QString waiterError;
    std::future<bool> written = std::async(std::launch::async, [&] {
        return fx.registry.upsertInstance(fx.liveEntry("b"), waiterError);
    });
    // Still waiting after 300 ms shows the lock was not taken over because of its unseen pid.
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "the lock was broken";
    // Killing the container releases its lock, and the waiting upsert goes on.
    holder.end();
    EXPECT_TRUE(written.get()) << waiterError.toStdString();
    EXPECT_EQ(ids(fx.registry.readInstances(error)), (QStringList{"a", "b"}));
    // The lock file is removed after the write.
    EXPECT_FALSE(QFileInfo::exists(fx.file() + ".lock"));
}

// A viewer in a container (its own pid namespace, this account's folders shared) is seen here by none of its
// pids: the next write here drops its entry, but its socket stays while its server holds it, through the
// prune and the sweep of stale sockets alike. Once the container is killed, its socket and companion go.
TEST(InstanceRegistry, AServerInAContainerKeepsItsSocketUntilItEnds)
{
    if (const QString why = tarsilon::test::pidNamespaceMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    // XDG_RUNTIME_DIR is restored when the test ends.
    const tarsilon::test::SavedEnvironment saved{"XDG_RUNTIME_DIR"};
    const QString runtime = tarsilon::test::freshDir(QStringLiteral("rt"));
    // Mode 0700 is the permission Qt expects of a runtime directory.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    RegistryFixture fx;
    QString live;
    QString killed;
    // Each helper registers an entry for its folder and serves a socket in the shared runtime
    // directory.
    Container liveViewer({QStringLiteral("serve-registered"), fx.product, QStringLiteral("/opt/live")}, &live);
    if (!liveViewer.missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(liveViewer.missing.toStdString());
    Container killedViewer({QStringLiteral("serve-registered"), fx.product, QStringLiteral("/opt/killed")}, &killed);
    // The first line is "listening" followed by the socket path, which must lie in the fresh
    // runtime directory.
    ASSERT_TRUE(live.startsWith("listening " + runtime + "/")) << live.toStdString();
    ASSERT_TRUE(killed.startsWith("listening " + runtime + "/")) << killed.toStdString();
    // Only the socket path after the first space is kept.
    live = live.section(QLatin1Char(' '), 1);
    killed = killed.section(QLatin1Char(' '), 1);
    killedViewer.end();
    ASSERT_TRUE(QFileInfo::exists(killed)) << "a killed server leaves its socket";
    EXPECT_TRUE(QFileInfo::exists(killed + ".lock"));
    // A connection within 10 s shows a server is still listening on the path.
    const auto answers = [](const QString& path) {
        QLocalSocket socket;
        socket.connectToServer(path);
        return socket.waitForConnected(10000);
    };

    QString error;
    // Neither container's pid is visible here, so this write prunes both entries. It removes the
    // killed server's socket and lock file but must leave the live server's socket.
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("here"), error)) << error.toStdString();
    EXPECT_EQ(ids(fx.registry.readInstances(error)), QStringList{"here"});
    EXPECT_TRUE(answers(live)) << "the prune took a live server's socket";
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_FALSE(QFileInfo::exists(killed + ".lock"));
    // The sweep of stale sockets must also spare a socket whose server still holds it.
    TarsilonSoloLinkServer::removeStaleSockets(fx.product, fx.liveEntry("here").serverName);
    EXPECT_TRUE(answers(live)) << "the sweep took a live server's socket";

    liveViewer.end();
    TarsilonSoloLinkServer::removeStaleSockets(fx.product, fx.liveEntry("here").serverName);
    // With both containers ended, the sweep leaves the runtime directory empty.
    EXPECT_EQ(tarsilon::test::entriesOf(runtime), std::string());
}

TEST(InstanceRegistry, ConcurrentProcessesAllGetRegistered)
{
    RegistryFixture fx;
    constexpr int Count = 8;
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int i = 0; i < Count; ++i) {
        auto process = std::make_unique<QProcess>();
        // All eight helpers start at once and race to register under the same folder.
        process->start(sololink::test::helperPath(), {"register", fx.product, "/opt/Tarsilon"});
        helpers.push_back(std::move(process));
    }
    QStringList lines;
    for (auto& process : helpers) {
        process->waitForStarted(10000);
        // Each helper's first line reports whether its registration worked.
        while (!process->canReadLine() && process->state() == QProcess::Running)
            process->waitForReadyRead(200);
        lines << QString::fromLocal8Bit(process->readLine()).trimmed();
    }
    // Every helper must report ok, so no concurrent write may fail or be lost.
    EXPECT_EQ(lines.count("ok"), Count) << lines.join(" | ").toStdString();

    QString error;
    const QList<TarsilonInstanceInfo> entries = fx.registry.readInstancesForInstallDir("/opt/Tarsilon", error);
    EXPECT_EQ(entries.size(), Count);
    EXPECT_EQ(fx.fileInstances().size(), Count);
    QSet<qint64> pids;
    for (const TarsilonInstanceInfo& info : entries)
        pids.insert(info.processId);
    // Eight distinct pids show that every process kept its own entry.
    EXPECT_EQ(pids.size(), Count);

    // Once they have ended, their entries are no longer reported and the next write drops them.
    for (auto& process : helpers)
        sololink::test::finishHelper(*process);
    // Ended helpers are no longer reported, and the next write drops them from the file.
    EXPECT_TRUE(fx.registry.readInstances(error).isEmpty());
    ASSERT_TRUE(fx.registry.upsertInstance(fx.liveEntry("self"), error));
    EXPECT_EQ(fx.fileInstances().size(), 1);
}

TEST(InstanceRegistry, IdentityComesFromTheStartTicksNotTheClock)
{
    RegistryFixture fx;
    const TarsilonInstanceInfo live = fx.liveEntry("self");
    ASSERT_GT(live.processStartTicks, 0u);
    ASSERT_FALSE(live.bootId.isEmpty());
    // The wall clock stepped forward by a minute after the entry was made: by the clock, the
    // process now seems to have started after its own entry.
    const QDateTime steppedBack = QDateTime::currentDateTimeUtc().addSecs(-3600);
    struct Case
    {
        const char* what;
        std::function<void(TarsilonInstanceInfo&)> change;
        bool running;
    } cases[] = {
        {"as written", [](TarsilonInstanceInfo&) {}, true},
        {"clock step", [&](TarsilonInstanceInfo& i) { i.lastSeenUtc = steppedBack; }, true},
        {"boot id change", [](TarsilonInstanceInfo& i) { i.bootId = QStringLiteral("00000000-0000-0000-0000-000000000000"); }, false},
        {"pid reused by a later process", [](TarsilonInstanceInfo& i) { i.processStartTicks -= 1; }, false},
        {"older form, clock step",
         [&](TarsilonInstanceInfo& i) {
             i.processStartTicks = 0;
             i.bootId.clear();
             i.lastSeenUtc = steppedBack;
         },
         false},
        {"older form", [](TarsilonInstanceInfo& i) { i.processStartTicks = 0; i.bootId.clear(); }, true},
    };
    // When start ticks and boot id are present, they alone decide: a clock step still counts as
    // running, while a changed boot id or changed start ticks do not. Without them, the older form
    // falls back to the clock.
    for (const Case& c : cases) {
        TarsilonInstanceInfo entry = live;
        c.change(entry);
        EXPECT_EQ(TarsilonInstanceRegistry::isInstanceProcessRunning(entry), c.running) << c.what;
        // The identity survives the file.
        QString error;
        // The round trip through the file must keep ticks and boot id, so the read gives the same
        // verdict.
        ASSERT_TRUE(fx.registry.upsertInstance(entry, error)) << error.toStdString();
        EXPECT_EQ(fx.registry.readInstances(error).size(), c.running ? 1 : 0) << c.what;
        // Removing the entry makes each case start from an empty registry.
        fx.registry.removeInstance(entry.instanceId, error);
    }
}
