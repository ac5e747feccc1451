// The user-data cleanup script on temporary trees: boundaries, links, live sessions and runner copies.
#include <TarsilonSetup/ShellScriptRunner.h>

#include <FolderExchange.h>
#include <MountNamespace.h>
#include <OtherAccount.h>
#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <os/RegistryStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <spawn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kScript = QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/RemoveApplicationData.sh");
const QString kRemover = QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/TarsilonTreeRemover");

// The script and the remover beside it, as the setup program writes them, in a folder the account reaches;
// the script's path, empty on failure.
QString copyScriptFor(const tarsilon::test::OtherAccount& account)
{
    const QString script = account.path() + "/RemoveApplicationData.sh";
    const QString remover = account.path() + "/TarsilonTreeRemover";
    if (!QFile::copy(kScript, script) || !QFile::copy(kRemover, remover))
        return {};
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(script, everyone);
    QFile::setPermissions(remover, everyone | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    return script;
}

struct RemoverRun
{
    int exitCode = -1; // -1 when it did not end normally
    QByteArray output;
};

// The remover run directly, its arguments handed over as bytes; with `descriptors`, under that limit.
RemoverRun runRemover(const QList<QByteArray>& arguments, int descriptors = 0)
{
    QList<QByteArray> command;
    if (descriptors > 0)
        command << "/bin/sh" << "-c" << "ulimit -n " + QByteArray::number(descriptors) + " && exec \"$0\" \"$@\"";
    command << QFile::encodeName(kRemover) << arguments;
    std::vector<char*> argv;
    for (QByteArray& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    RemoverRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; started && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            run.output.append(buffer, int(n));
        else if (errno != EINTR)
            break;
    }
    ::close(out[0]);
    int status = 0;
    if (started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

struct CleanupRun
{
    int exitCode = -1;
    QStringList failures;
    QString standardError;
};

void writeFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

class CleanupScriptTest : public ::testing::Test
{
protected:
    QString path(const QString& relative) const { return QDir::cleanPath(dir.filePath(relative)); }

    // With `mounts`, the script runs in a private mount namespace where they have been made.
    CleanupRun run(ShellScriptParameters parameters, const QList<tarsilon::test::MountCall>& mounts = {},
                   const QProcessEnvironment& environment = {})
    {
        parameters.insert(QStringLiteral("FailureFile"), path(QStringLiteral("failures.txt")));
        QFile::remove(path(QStringLiteral("failures.txt")));
        QStringList command = QStringList{shellScriptProgram()} + buildShellScriptArguments(kScript, parameters);
        if (!mounts.isEmpty())
            command = tarsilon::test::withPrivateMounts(mounts, command, nullptr);
        QProcess process;
        if (!environment.isEmpty())
            process.setProcessEnvironment(environment);
        process.start(command.first(), command.mid(1));
        EXPECT_TRUE(process.waitForFinished(120000));
        CleanupRun result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardError = QString::fromUtf8(process.readAllStandardError());
        QFile failures(path(QStringLiteral("failures.txt")));
        EXPECT_TRUE(failures.open(QIODevice::ReadOnly)) << "no failure file; stderr: " << result.standardError.toStdString();
        result.failures = QString::fromUtf8(failures.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return result;
    }

    QTemporaryDir dir;
};

TEST_F(CleanupScriptTest, DataRootIsClearedVerbatimAroundALinkWhoseTargetSurvives)
{
    // Quotes, spaces, a command substitution and placeholders in the path reach the script and its lines as data.
    const QString root = path(QStringLiteral("it's $(touch pwned) 100%1 %2 data/Tarsilon"));
    writeFile(root + "/Config/TarsilonSettings.ini");
    writeFile(root + "/.hidden");
    writeFile(root + "/Logs/deep/er/run.log");
    writeFile(path("outside/keep.txt"));
    ASSERT_TRUE(QFile::link(path("outside"), root + "/Logs/link"));

    const CleanupRun dry = run({{"UserDataRoot", root}, {"DryRun", "1"}});
    EXPECT_EQ(dry.failures, QStringList{root + "/Logs/link (error 0): Linked path was preserved: " + root + "/Logs/link"});
    EXPECT_TRUE(QFile::exists(root + "/Config/TarsilonSettings.ini")) << "a dry run deletes nothing";
    EXPECT_TRUE(QFile::exists(root + "/.hidden"));

    const CleanupRun real = run({{"UserDataRoot", root}});
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_EQ(real.failures, dry.failures);
    EXPECT_TRUE(QFile::exists(path("outside/keep.txt")));
    EXPECT_TRUE(QFileInfo(root + "/Logs/link").isSymLink());
    EXPECT_FALSE(QFile::exists(root + "/Config"));
    EXPECT_FALSE(QFile::exists(root + "/.hidden"));
    EXPECT_FALSE(QFile::exists(root + "/Logs/deep"));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));

    QFile::remove(root + "/Logs/link");
    const CleanupRun clean = run({{"UserDataRoot", root}});
    EXPECT_EQ(clean.exitCode, 0) << clean.standardError.toStdString();
    EXPECT_TRUE(clean.failures.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(CleanupScriptTest, RootsOutsideTheBoundaryAreRefusedUntouched)
{
    writeFile(path("real/Tarsilon/a.txt"));
    writeFile(path("real/Other/a.txt"));
    ASSERT_TRUE(QFile::link(path("real"), path("via")));
    const struct
    {
        const char* label;
        QString root;
        QString failure;
    } cases[] = {
        {"linked ancestor", path("via/Tarsilon"),
         path("via/Tarsilon") + " (error 0): Linked path was preserved: " + path("via")},
        {"another name", path("real/Other"), path("real/Other") + " (error 0): Invalid Tarsilon application-data root."},
        {"relative", "real/Tarsilon", "real/Tarsilon (error 0): Application-data root is not absolute."},
    };
    for (const auto& c : cases) {
        const CleanupRun result = run({{"UserDataRoot", c.root}});
        EXPECT_EQ(result.exitCode, 1) << c.label;
        EXPECT_EQ(result.failures, QStringList{c.failure}) << c.label;
    }
    EXPECT_TRUE(QFile::exists(path("real/Tarsilon/a.txt")));
    EXPECT_TRUE(QFile::exists(path("real/Other/a.txt")));
    const CleanupRun none = run({});
    EXPECT_EQ(none.failures, QStringList{"No application-data or temporary root was supplied."});
}

TEST_F(CleanupScriptTest, TemporaryFoldersKeepLiveSessionsAndForeignRunners)
{
    const QString temp = path("tmp");
    writeFile(temp + "/Tarsilon/cache.bin");
    const QString sessions = temp + "/Tarsilon_Installer";
    const QString own = sessions + "/session-1-aaaa";
    writeFile(own + "/frontend.log");
    // A live run's session is held: here by the backend a wizard left going, its own process gone.
    const QString live = sessions + "/session-999999998-0123-abcd";
    writeFile(live + "/progress.jsonl");
    int holder = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto release = qScopeGuard([&] {
        if (holder >= 0)
            ::close(holder);
    });
    // Unheld: named after a running process (this one), or after a pid nobody has.
    const QString unheld = sessions + QStringLiteral("/session-%1-beef").arg(QCoreApplication::applicationPid());
    writeFile(unheld + "/progress.jsonl");
    writeFile(sessions + "/session-999999999-abcd/x.log");
    writeFile(sessions + "/Logs/old.log");

    writeFile(temp + "/TarsilonRunner_Uninstall_1/TarsilonSetup"); // no manifest: not known as ours
    QDir().mkpath(temp + "/TarsilonRunner_Maintenance_2");        // empty
    writeFile(temp + "/TarsilonRunner_Uninstall_3/installer_manifest.json",
              R"({"schemaVersion": 1, "product": {"productKey": "Tarsilon"}})");
    writeFile(temp + "/TarsilonRunner_Uninstall_3/TarsilonSetup");
    writeFile(temp + "/TarsilonRunner_Uninstall_4/installer_manifest.json",
              R"({"product": {"productKey": "SomethingElse"}})");
    writeFile(temp + "/NotARunner_Uninstall_5/a");
    // Copies in use are held from their making, whatever process runs from them and in whichever pid
    // namespace: one with no program running from it in sight, and an empty one just made.
    const QString heldCopy = temp + "/TarsilonRunner_Maintenance_6";
    writeFile(heldCopy + "/installer_manifest.json", R"({"schemaVersion": 1, "product": {"productKey": "Tarsilon"}})");
    const QString madeCopy = temp + "/TarsilonRunner_Uninstall_7";
    QDir().mkpath(madeCopy);
    std::vector<int> copyHolds;
    const auto releaseCopies = qScopeGuard([&] {
        for (int fd : copyHolds)
            ::close(fd);
    });
    for (const QString& copy : {heldCopy, madeCopy}) {
        copyHolds.push_back(::open(QFile::encodeName(copy).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(copyHolds.back(), 0);
        ASSERT_EQ(::flock(copyHolds.back(), LOCK_SH), 0);
    }

    const CleanupRun result = run({{"RuntimeTempRoot", temp}, {"PreserveInstallerSession", own}});
    EXPECT_EQ(result.exitCode, 0) << result.failures.join('\n').toStdString() << result.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(temp + "/Tarsilon"));
    EXPECT_TRUE(QFile::exists(own + "/frontend.log"));
    EXPECT_TRUE(QFile::exists(live + "/progress.jsonl"));
    EXPECT_FALSE(QFileInfo::exists(unheld));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/session-999999999-abcd"));
    EXPECT_FALSE(QFileInfo::exists(sessions + "/Logs"));
    EXPECT_TRUE(QFile::exists(temp + "/TarsilonRunner_Uninstall_1/TarsilonSetup"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/TarsilonRunner_Maintenance_2"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/TarsilonRunner_Uninstall_3"));
    EXPECT_TRUE(QFileInfo::exists(temp + "/TarsilonRunner_Uninstall_4/installer_manifest.json"));
    EXPECT_TRUE(QFileInfo::exists(temp + "/NotARunner_Uninstall_5/a"));
    EXPECT_TRUE(QFile::exists(heldCopy + "/installer_manifest.json")) << "a held copy went";
    EXPECT_TRUE(QFileInfo::exists(madeCopy)) << "a copy being made went";

    // Let go, the session goes too; once no session is left the folder itself goes.
    QDir(own).removeRecursively();
    ::close(holder);
    holder = -1;
    EXPECT_EQ(run({{"RuntimeTempRoot", temp}}).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(sessions));
}

// A bind mount of a folder on the same device is a mount point all the same, in every phase: the script
// neither enters nor removes it and says so, the rest of the tree goes, and what the mount shows stays.
TEST_F(CleanupScriptTest, BindMountsOfTheSameDeviceAreNeverEntered)
{
    if (const QString missing = tarsilon::test::privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    const QString outside = path("outside data");
    writeFile(outside + "/a.txt");
    writeFile(outside + "/deep/b.txt");
    const QString manifest = R"({"product": {"productKey": "Tarsilon"}})";
    // A kept mount point's line carries EXDEV, so that the setup program names the right cause.
    const QString preserved = " (error 18): Linked path was preserved: ";
    const struct
    {
        const char* label;
        ShellScriptParameters parameters;
        QString tree;       // filled with a file and the mount point
        QString mountPoint; // below or equal to the tree
        QString failure;
    } cases[] = {
        {"user data", {{"UserDataRoot", path("data/Tarsilon")}}, path("data/Tarsilon"), path("data/Tarsilon/lib"),
         path("data/Tarsilon/lib") + preserved + path("data/Tarsilon/lib")},
        {"user data, a name with a space and a backslash", {{"UserDataRoot", path("data2/Tarsilon")}},
         path("data2/Tarsilon"), path("data2/Tarsilon/Tiles/city \\ 1"),
         path("data2/Tarsilon/Tiles/city \\ 1") + preserved + path("data2/Tarsilon/Tiles/city \\ 1")},
        {"the data root itself", {{"UserDataRoot", path("data3/Tarsilon")}}, path("data3/Tarsilon"),
         path("data3/Tarsilon"), path("data3/Tarsilon") + " (error 18): A volume root cannot be a cleanup target."},
        {"installation directory retry",
         {{"RetryInstallDirectoryRoot", path("opt/Tarsilon")}, {"RetryUninstallKey", "Tarsilon"},
          {"RetryRegistryHive", path("registry/none.ini")}},
         path("opt/Tarsilon"), path("opt/Tarsilon/lib/plugins"),
         path("opt/Tarsilon/lib/plugins") + preserved + path("opt/Tarsilon/lib/plugins")},
        {"temporary product folder", {{"RuntimeTempRoot", path("tmp")}}, path("tmp/Tarsilon"),
         path("tmp/Tarsilon/cache"), path("tmp/Tarsilon/cache") + preserved + path("tmp/Tarsilon/cache")},
        {"runner copy", {{"RuntimeTempRoot", path("tmp2")}}, path("tmp2/TarsilonRunner_Uninstall_7"),
         path("tmp2/TarsilonRunner_Uninstall_7/lib"),
         path("tmp2/TarsilonRunner_Uninstall_7/lib") + preserved + path("tmp2/TarsilonRunner_Uninstall_7/lib")},
        {"the runner copy itself", {{"RuntimeTempRoot", path("tmp3")}}, path("tmp3/TarsilonRunner_Maintenance_8"),
         path("tmp3/TarsilonRunner_Maintenance_8"),
         path("tmp3/TarsilonRunner_Maintenance_8") + preserved + path("tmp3/TarsilonRunner_Maintenance_8")},
    };
    for (const auto& c : cases) {
        writeFile(c.tree + "/installer_manifest.json", manifest.toUtf8());
        writeFile(c.tree + "/Config/settings.ini");
        QDir().mkpath(c.mountPoint);
        for (const QString& dryRun : {QStringLiteral("1"), QStringLiteral("0")}) {
            ShellScriptParameters parameters = c.parameters;
            parameters.insert("DryRun", dryRun);
            const CleanupRun result = run(parameters, {{"--bind", outside, c.mountPoint}});
            EXPECT_EQ(result.exitCode, 1) << c.label << " DryRun=" << qPrintable(dryRun);
            EXPECT_EQ(result.failures, QStringList{c.failure}) << c.label << " DryRun=" << qPrintable(dryRun);
            EXPECT_TRUE(QFile::exists(outside + "/a.txt")) << c.label;
            EXPECT_TRUE(QFile::exists(outside + "/deep/b.txt")) << c.label;
            EXPECT_TRUE(QFileInfo(c.mountPoint).isDir()) << c.label;
        }
        if (c.mountPoint != c.tree) {
            EXPECT_FALSE(QFileInfo::exists(c.tree + "/Config")) << c.label << ": the rest of the tree goes";
            EXPECT_FALSE(QFileInfo::exists(c.tree + "/installer_manifest.json")) << c.label;
        } else {
            EXPECT_TRUE(QFileInfo::exists(c.tree + "/Config/settings.ini")) << c.label << ": a mounted root is not entered";
        }
    }

    // A temporary folder that is itself a mount (a tmpfs or bind-mounted /tmp) only holds the product's
    // folders, which still go.
    const QString shared = path("shared tmp");
    writeFile(shared + "/Tarsilon/cache.bin");
    writeFile(shared + "/other.txt");
    QDir().mkpath(path("tmp4"));
    const CleanupRun mounted = run({{"RuntimeTempRoot", path("tmp4")}}, {{"--bind", shared, path("tmp4")}});
    EXPECT_EQ(mounted.exitCode, 0) << mounted.failures.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(shared + "/Tarsilon"));
    EXPECT_TRUE(QFile::exists(shared + "/other.txt"));
}

// A link at "<temp>/Tarsilon" is not this cleanup's: neither followed nor reported.
TEST_F(CleanupScriptTest, ALinkPlantedAsTheTemporaryProductFolderIsPassedOver)
{
    const QString temp = path("tmp");
    writeFile(path("elsewhere/notes.txt"));
    QDir().mkpath(temp);
    ASSERT_TRUE(QFile::link(path("elsewhere"), temp + "/Tarsilon"));
    ASSERT_TRUE(QFile::link(path("elsewhere"), temp + "/TarsilonRunner_Uninstall_4"));
    const CleanupRun result = run({{"RuntimeTempRoot", temp}});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.failures, QStringList{});
    EXPECT_TRUE(QFileInfo(temp + "/Tarsilon").isSymLink());
    EXPECT_TRUE(QFile::exists(path("elsewhere/notes.txt")));
}

namespace {

QStringList numberedFiles(const QString& folder, int count)
{
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << folder + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
    return files;
}

} // namespace

// Root's cleanup in a shared temporary folder passes over another account's product folder, installer folder
// and runner copies: they are that account's data (with HOME unset the viewer keeps its whole data root in
// "<temp>/Tarsilon"), and none of them is a failure of this cleanup.
TEST_F(CleanupScriptTest, AnotherAccountsEntriesInASharedTemporaryFolderAreKeptUnreported)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes entries that belong to another account");
    const QString temp = path("shared");
    QDir().mkpath(temp);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    const QString manifest = R"({"schemaVersion": 1, "product": {"productKey": "Tarsilon"}})";
    const QStringList theirs{temp + "/Tarsilon/notes/today.txt", temp + "/Tarsilon/Config/TarsilonSettings.ini",
                             temp + "/Tarsilon_Installer-65534/session-1-aaaa/frontend.log",
                             temp + "/TarsilonRunner_Uninstall_5/installer_manifest.json"};
    for (const QString& file : theirs)
        writeFile(file, manifest.toUtf8());
    QDir().mkpath(temp + "/TarsilonRunner_Maintenance_6"); // empty
    for (const char* entry : {"Tarsilon", "Tarsilon_Installer-65534", "TarsilonRunner_Uninstall_5",
                              "TarsilonRunner_Maintenance_6"})
        ASSERT_TRUE(tarsilon::test::giveTree(temp + "/" + entry, OtherAccount::kUid)) << entry;
    writeFile(temp + "/TarsilonRunner_Uninstall_7/installer_manifest.json", manifest.toUtf8()); // root's own

    const CleanupRun result = run({{"RuntimeTempRoot", temp}});
    EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
    EXPECT_EQ(result.failures, QStringList{});
    for (const QString& file : theirs)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(QFileInfo::exists(temp + "/TarsilonRunner_Maintenance_6"));
    EXPECT_FALSE(QFileInfo::exists(temp + "/TarsilonRunner_Uninstall_7")) << "root's own copy still goes";
}

// Another account may fill a shared temporary folder with entries named as the cleanup's. Root's cleanup
// passes over each of them with built-ins alone: 1,000 runner folders and 1,000 installer folders of uid
// 65534 start no program more than an empty folder does. Every program the script starts is counted
// through a PATH of stand-ins that log their names.
TEST_F(CleanupScriptTest, AnotherAccountsManyEntriesStartNoProgramEach)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes entries that belong to another account");
    const QString shims = path("shims");
    const QString log = path("programs.log");
    QDir().mkpath(shims);
    writeFile(shims + "/.log-and-run", QStringLiteral("#!/bin/sh\nname=${0##*/}\nprintf '%s\\n' \"$name\" >>'%1'\n"
                                                      "for d in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do\n"
                                                      "    [ -x \"$d/$name\" ] && exec \"$d/$name\" \"$@\"\ndone\nexit 127\n")
                                           .arg(log)
                                           .toUtf8());
    ASSERT_EQ(::chmod(QFile::encodeName(shims + "/.log-and-run").constData(), 0755), 0);
    for (const char* folder : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        for (const QString& name : QDir(QString::fromLatin1(folder)).entryList(QDir::Files | QDir::Executable)) {
            if (!QFileInfo::exists(shims + "/" + name))
                ASSERT_TRUE(QFile::link(shims + "/.log-and-run", shims + "/" + name)) << name.toStdString();
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", shims);

    const QString temp = path("shared");
    QDir().mkpath(temp);
    ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    const QString own = temp + "/TarsilonRunner_Uninstall_7";
    const QByteArray manifest = R"({"schemaVersion": 1, "product": {"productKey": "Tarsilon"}})";
    const auto programsStarted = [&] {
        writeFile(own + "/installer_manifest.json", manifest);
        QFile::remove(log);
        const CleanupRun result = run({{"RuntimeTempRoot", temp}}, {}, environment);
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        EXPECT_EQ(result.failures, QStringList{});
        EXPECT_FALSE(QFileInfo::exists(own)) << "root's own copy still goes";
        QFile file(log);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "the stand-ins were not used";
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList alone = programsStarted();

    QStringList theirs;
    for (int i = 0; i < 1000; ++i) {
        theirs << temp + QStringLiteral("/TarsilonRunner_Uninstall_%1").arg(i + 1000)
               << temp + QStringLiteral("/Tarsilon_Installer-%1").arg(i + 1000);
    }
    for (const QString& folder : theirs) {
        ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0) << folder.toStdString();
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    }
    QElapsedTimer timer;
    timer.start();
    const QStringList crowded = programsStarted();
    std::fprintf(stderr, "cleanup among %lld foreign folders: %lld ms\n", static_cast<long long>(theirs.size()),
                 static_cast<long long>(timer.elapsed()));
    EXPECT_EQ(crowded.size(), alone.size()) << crowded.join(' ').left(2000).toStdString();
    for (const QString& folder : theirs)
        ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
}

// An account that may write into a folder of root's product tree exchanges a folder of its own there with a
// link to a folder of root's (renameat2(RENAME_EXCHANGE) in a loop) while root's cleanup runs. The cleanup
// checks a path once and then works by descriptors, so it never removes a file of root's outside the tree,
// round after round, also where it closed a folder's descriptor and opens it again.
TEST_F(CleanupScriptTest, AFolderExchangedWithALinkDuringTheCleanupRedirectsNoRemoval)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: the exchange runs as another account beside root's cleanup");
    const QString precious = path("root's files");
    const QStringList preciousFiles = numberedFiles(precious, 50);
    for (const QString& file : preciousFiles)
        writeFile(file, "root's");
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    int linkSeen = 0;
    for (; rounds < 30 && clock.elapsed() < 20000; ++rounds) {
        SCOPED_TRACE(rounds);
        const QString temp = path(QStringLiteral("shared-%1").arg(rounds));
        const QString cache = temp + "/Tarsilon/cache";
        QDir().mkpath(cache);
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0777), 0);
        // Deeper than the walk keeps descriptors for: it goes back up through ".." of the exchanged folders.
        for (const QString& file : numberedFiles(cache + "/x" + QStringLiteral("/d").repeated(40), 50))
            writeFile(file, "theirs");
        ASSERT_TRUE(QFile::link(precious, cache + "/y"));
        ASSERT_TRUE(tarsilon::test::giveTree(cache + "/x", OtherAccount::kUid));
        ASSERT_TRUE(tarsilon::test::giveTree(cache + "/y", OtherAccount::kUid));
        tarsilon::test::FolderExchange exchange(cache, "x", "y");
        const bool exchanging = exchange.started();
        const CleanupRun result = exchanging ? run({{"RuntimeTempRoot", temp}}) : CleanupRun{};
        const QByteArray error = exchange.stop();
        ASSERT_TRUE(exchanging && error.isEmpty()) << error.toStdString();
        if (result.failures.join('\n').contains("Linked path was preserved"))
            ++linkSeen;
        int left = 0;
        for (const QString& file : preciousFiles)
            left += QFile::exists(file) ? 1 : 0;
        ASSERT_EQ(left, preciousFiles.size()) << "root's files removed through the exchanged link in round " << rounds;
    }
    EXPECT_GE(rounds, 3);
    std::printf("%d rounds in %lld ms; a link was met and kept in %d\n", rounds, clock.elapsed(), linkSeen);
}

QByteArray nativeParentOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/'));
}

// The remover takes its path and its kept paths as bytes, and writes each line with the bytes of the names it
// holds, nothing in them read as a placeholder: a data root below a folder named in Latin-1 goes, and a
// sibling named as that name would read after a round trip through UTF-8 (U+FFFD for 0xE9) is not touched.
TEST_F(CleanupScriptTest, TheRemoverKeepsEveryByteOfItsPathsAndLines)
{
    using tarsilon::test::existsNative;
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray latin = base + "/caf\xe9/Tarsilon";
    const QByteArray replaced = base + "/caf\xef\xbf\xbd/Tarsilon";
    const QByteArray link = latin + "/Logs/100%1 %2 jos\xe9";
    for (const QByteArray& root : {latin, replaced}) {
        for (const QByteArray& folder : {nativeParentOf(root), root, root + "/Config", root + "/Logs", root + "/Logs/jos\xe9"})
            ASSERT_EQ(::mkdir(folder.constData(), 0755), 0) << folder.toStdString();
        const int file = ::open((root + "/Config/settings.ini").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
    }
    writeFile(path("outside/keep.txt"));
    ASSERT_EQ(::symlink(QFile::encodeName(path("outside")).constData(), link.constData()), 0);

    const RemoverRun kept = runRemover({"--keep=" + latin + "/Logs/jos\xe9", latin});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.output.toStdString(), (link + " (error 0): Linked path was preserved: " + link + "\n").toStdString());
    EXPECT_TRUE(existsNative(latin + "/Logs/jos\xe9")) << "a kept path named in Latin-1";
    EXPECT_FALSE(existsNative(latin + "/Config"));

    ASSERT_EQ(::unlink(link.constData()), 0);
    const RemoverRun removed = runRemover({latin});
    EXPECT_EQ(removed.exitCode, 0) << removed.output.toStdString();
    EXPECT_EQ(removed.output.toStdString(), "");
    EXPECT_FALSE(existsNative(latin));
    for (const QByteArray& entry : {replaced + "/Config/settings.ini", replaced + "/Logs/jos\xe9"})
        EXPECT_TRUE(existsNative(entry)) << entry.toStdString();
    EXPECT_TRUE(QFile::exists(path("outside/keep.txt")));
}

// A data root 25,000 folders deep goes whole, at the usual descriptor limit and at a limit of 16.
TEST_F(CleanupScriptTest, TheRemoverTakesADeepTreeAtAnyDescriptorLimit)
{
    QTemporaryDir memory(tarsilon::test::memoryTempTemplate());
    for (const int limit : {0, 16}) {
        const QByteArray root = QFile::encodeName(memory.filePath(QStringLiteral("deep-%1/Tarsilon").arg(limit)));
        ASSERT_EQ(::mkdir(nativeParentOf(root).constData(), 0755), 0);
        ASSERT_TRUE(tarsilon::test::makeDeepTree(root, 25000, "Tiles"));
        const RemoverRun run = runRemover({root}, limit);
        EXPECT_EQ(run.exitCode, 0) << "limit " << limit;
        EXPECT_EQ(run.output.left(400).toStdString(), "") << "limit " << limit;
        EXPECT_FALSE(tarsilon::test::existsNative(root)) << "limit " << limit;
    }
}

TEST_F(CleanupScriptTest, InstallationDirectoryRetryStopsWhenInstalledAgain)
{
    const QString install = path("opt/Tarsilon");
    writeFile(install + "/bin/Tarsilon");
    const QString hive = path("registry/HKLM.ini");
    const ShellScriptParameters retry{{"RetryInstallDirectoryRoot", install},
                                      {"RetryUninstallKey", "Tarsilon"},
                                      {"RetryRegistryHive", hive}};

    writeFile(path("opt/Other/keep"));
    ShellScriptParameters other = retry;
    other.insert("RetryInstallDirectoryRoot", path("opt/Other"));
    EXPECT_EQ(run(other).failures,
              QStringList{path("opt/Other") + " (error 0): Invalid Tarsilon installation directory root."});
    ShellScriptParameters withTemp = retry;
    withTemp.insert("RuntimeTempRoot", path("tmp"));
    EXPECT_EQ(run(withTemp).failures,
              QStringList{install + " (error 0): Invalid installation-directory cleanup retry scope."});

    tarsilon::os::RegistryStore store(tarsilon::os::RegistryStore::Hive::LocalMachine, hive);
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarsilon");
    ASSERT_TRUE(store.setValue(key, "DisplayVersion", "2.0.0"));
    const CleanupRun again = run(retry);
    EXPECT_EQ(again.failures, QStringList{install + " (error 0): Tarsilon has been installed again. The previous "
                                                    "cleanup will not be repeated."});
    EXPECT_TRUE(QFile::exists(install + "/bin/Tarsilon"));

    ASSERT_TRUE(store.removeKey(key));
    const CleanupRun cleared = run(retry);
    EXPECT_EQ(cleared.exitCode, 0) << cleared.failures.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(install));
    EXPECT_TRUE(QFile::exists(path("opt/Other/keep")));
}

} // namespace

// Run by an ordinary account, the temporary phase removes that account's runner copy while a program of the
// same name runs under a third account: such a process cannot run from the private copy, and its executable
// cannot be read by this account, which used to count as the copy being in use.
TEST_F(CleanupScriptTest, AnotherAccountsProgramOfTheSameNameDoesNotHoldARunnerCopy)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root to run the script and a program as two other accounts");
    ASSERT_TRUE(OtherAccount::unavailableReason().isEmpty()) << OtherAccount::unavailableReason().toStdString();
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();

    // A program named as the runner's executable, run by uid 1 from a folder only root lists. The name is
    // the test's own: the setup programs other tests run at the same time (as root, too) hold no copy here.
    const QString name = QStringLiteral("TsnRunnerProbe");
    const QString third = account.path() + "/third";
    ASSERT_TRUE(QDir().mkpath(third));
    QFile::setPermissions(third, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                     | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), third + "/" + name));
    QProcess other;
    other.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=1"), QStringLiteral("--regid=1"),
                                            QStringLiteral("--clear-groups"), third + "/" + name,
                                            QStringLiteral("60")});
    ASSERT_TRUE(other.waitForStarted());

    const QString temp = account.path() + "/tmp/rt";
    const QString runner = temp + "/TarsilonRunner_Uninstall_7";
    writeFile(runner + "/installer_manifest.json", R"({"schemaVersion": 1, "product": {"productKey": "Tarsilon"}})");
    writeFile(runner + "/" + name);
    QFile::setPermissions(runner + "/" + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner);
    const QString script = copyScriptFor(account);
    ASSERT_FALSE(script.isEmpty());
    ASSERT_TRUE(account.giveToAccount(account.path() + "/tmp"));
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(other.processId()));
        return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name.toUtf8();
    }));

    QProcess cleanup;
    account.start(cleanup, shellScriptProgram(),
                  buildShellScriptArguments(script, {{"RuntimeTempRoot", temp},
                                                     {"FailureFile", account.path() + "/tmp/failures.txt"}}));
    EXPECT_TRUE(cleanup.waitForFinished(120000));
    other.kill();
    other.waitForFinished();
    EXPECT_EQ(cleanup.exitCode(), 0) << cleanup.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(runner)) << "the copy is held by another account's program";
}

// Run by an ordinary account, the temporary phase reads the name, then the status, then the executable of
// each process named as a runner's program. One that ends between those reads holds nothing, and the phase
// goes on. The moment is made lasting: in a private mount namespace, a folder holding the name alone covers
// the /proc folder of a living program of that name.
TEST_F(CleanupScriptTest, AProgramThatEndsDuringTheProcessWalkDoesNotStopIt)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root to cover a /proc folder and to run the script as another account");
    if (const QString why = tarsilon::test::privateMountsMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    ASSERT_TRUE(OtherAccount::unavailableReason().isEmpty()) << OtherAccount::unavailableReason().toStdString();
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();

    const QString name = QStringLiteral("TsnEndingProbe");
    const QString probe = account.path() + "/probe/" + name;
    ASSERT_TRUE(QDir().mkpath(account.path() + "/probe"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), probe));
    QProcess living;
    living.start(probe, {QStringLiteral("60")});
    ASSERT_TRUE(living.waitForStarted());
    const QString ended = account.path() + "/ended";
    writeFile(ended + "/comm", name.toUtf8() + "\n");
    for (const QString& entry : {ended, ended + "/comm"})
        QFile::setPermissions(entry, QFile::permissions(entry) | QFileDevice::ReadOther | QFileDevice::ExeOther);

    const QString temp = account.path() + "/tmp/rt";
    const QString runner = temp + "/TarsilonRunner_Uninstall_8";
    writeFile(runner + "/installer_manifest.json", R"({"schemaVersion": 1, "product": {"productKey": "Tarsilon"}})");
    writeFile(runner + "/" + name);
    QFile::setPermissions(runner + "/" + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString script = copyScriptFor(account);
    ASSERT_FALSE(script.isEmpty());
    ASSERT_TRUE(account.giveToAccount(account.path() + "/tmp"));

    const QString uid = QString::number(OtherAccount::kUid);
    QString whyNot;
    const QStringList command = tarsilon::test::withPrivateMounts(
        {{"--bind", ended, QStringLiteral("/proc/%1").arg(living.processId())}},
        QStringList{QStandardPaths::findExecutable("setpriv"), "--reuid=" + uid, "--regid=" + uid,
                    "--clear-groups", shellScriptProgram()}
            + buildShellScriptArguments(script, {{"RuntimeTempRoot", temp},
                                                 {"FailureFile", account.path() + "/tmp/failures.txt"}}),
        &whyNot);
    ASSERT_FALSE(command.isEmpty()) << whyNot.toStdString();
    QProcess cleanup;
    cleanup.setProcessEnvironment(account.environment());
    cleanup.setWorkingDirectory(account.path());
    cleanup.start(command.first(), command.mid(1));
    EXPECT_TRUE(cleanup.waitForFinished(120000));
    living.kill();
    living.waitForFinished();
    EXPECT_EQ(cleanup.exitCode(), 0) << cleanup.readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(runner)) << "the copy is held by a program that has ended";
}
