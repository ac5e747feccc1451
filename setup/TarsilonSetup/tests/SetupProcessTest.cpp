#include "WizardFixture.h"

#include <InstalledLocale.h>
#include <LockWaits.h>
#include <MountNamespace.h>
#include <OtherAccount.h>
#include <PidNamespace.h>
#include <QtPrinters.h>
#include <ScreenWindows.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <vector>

using tarsilon::test::waitUntil;

namespace {

const QString kProgram = QStringLiteral(TARSILON_SETUP_PROGRAM);
const QString kCleanupScript = QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/RemoveInstallerTemporaryRunner.sh");
const QString kRemover = QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/TarsilonTreeRemover");

// A small folder as a setup package or an installation holds it: the program under `name`, its libraries
// and the manifest.
QString stage(const QString& folder, const QString& name)
{
    return wizardfixture::stageProgram(kProgram, folder, name,
                                       wizardfixture::shippedManifest(QStringLiteral("1.0.0")));
}

QStringList runnerFolders(const QString& temp)
{
    return QDir(temp).entryList({QStringLiteral("TarsilonRunner_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

class SetupProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temp = root.filePath("tmp");
        QDir().mkpath(temp);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", temp);
        env.remove("TARSILON_TEST_CLICK_SCRIPT");
        env.remove("TARSILON_TEST_CLICK_GRABS");
        // Cancel on a page before any operation asks whether to exit: the answer is Yes.
        env.insert("TARSILON_TEST_DIALOG_ANSWER", "Yes");
    }

    // Bounds are generous: on a loaded machine a start that copies the program and its libraries is slow.
    int run(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(workingDirectory);
        process.start(program, arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "timed out: " << program.toStdString();
            return -1;
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir root;
    QString temp;
    QProcessEnvironment env;
    QString workingDirectory; // empty: the test's own
};

} // namespace

TEST_F(SetupProcessTest, MaintenanceAndUninstallStartsHandOverToARunnerCopyThatRemovesItself)
{
    const struct
    {
        const char* label;
        QString name;       // the program's file name in the staged folder
        QStringList arguments;
        QString kind;
    } cases[] = {
        {"installed maintenance program", "TarsilonMaintenance", {}, "Maintenance"},
        {"uninstall after other arguments", "TarsilonSetup", {"--quiet", "--UNINSTALL"}, "Uninstall"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString program = stage(root.filePath(QStringLiteral("opt/%1").arg(c.kind)), c.name);
        const QString grabs = root.filePath(QStringLiteral("grabs-%1").arg(c.kind));
        env.insert("TARSILON_TEST_CLICK_SCRIPT", "InstallerCancelButton");
        env.insert("TARSILON_TEST_CLICK_GRABS", grabs);

        EXPECT_EQ(run(program, c.arguments), 0);
        // The launcher ends before any window; its copy, private to this user, runs on.
        const QStringList runners = runnerFolders(temp);
        ASSERT_EQ(runners.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^TarsilonRunner_%1_[0-9]+$").arg(c.kind))
                        .match(runners.first())
                        .hasMatch())
            << runners.first().toStdString();
        EXPECT_EQ(QFileInfo(QDir(temp).filePath(runners.first())).permissions()
                      & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                         | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  0);

        // The copy opened the wizard (the click script grabbed it before pressing Cancel) ...
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(grabs + "/01-InstallerCancelButton.png"); }, 120000));
        // ... and once it has ended, the cleanup script removes the copy and itself.
        EXPECT_TRUE(waitUntil(
            [&] {
                return runnerFolders(temp).isEmpty()
                       && QDir(temp).entryList({"Tarsilon-cleanup-*"}, QDir::Files).isEmpty();
            },
            120000))
            << runnerFolders(temp).join(',').toStdString();
        EXPECT_TRUE(QFile::exists(program)); // the installation stays
    }
}

// As its pid namespace's first process (a container's entry point) the launcher stays until its copy has
// ended: the copy's window shows on the screen, a signal to the launcher reaches the copy, the copy's end is
// the launcher's exit code, and the copy's folder has gone by then. Also as an ordinary account.
TEST_F(SetupProcessTest, AsItsPidNamespacesFirstProcessTheLauncherStaysUntilItsCopyHasEnded)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    using tarsilon::test::OtherAccount;
    QString whyNot;
    if (tarsilon::test::asPidNamespaceFirstProcess({"/bin/true"}, &whyNot).isEmpty())
        TARSILON_SKIP_OR_FAIL(whyNot.toStdString());
    enum class End { SignalToLauncher, CopyKilled };
    const struct
    {
        const char* label;
        QString name;
        QStringList arguments;
        End end;
        int signo;
        bool otherAccount;
    } cases[] = {
        {"maintenance program, SIGTERM to it", "TarsilonMaintenance", {}, End::SignalToLauncher, SIGTERM, false},
        {"uninstall hand-over, its copy killed", "TarsilonSetup", {"--uninstall"}, End::CopyKilled, SIGKILL, false},
        {"maintenance program of an ordinary account, SIGINT to it", "TarsilonMaintenance", {}, End::SignalToLauncher,
         SIGINT, true},
        {"uninstall hand-over of an ordinary account, its copy killed", "TarsilonSetup", {"--uninstall"},
         End::CopyKilled, SIGKILL, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.otherAccount && (!OtherAccount::elevated() || !OtherAccount::unavailableReason().isEmpty()))
            continue; // only root starts a program as another account
        std::optional<OtherAccount> account;
        QProcessEnvironment environment = env;
        QString folder = root.filePath("opt/first-" + QString::number(&c - cases));
        QStringList command{stage(folder, c.name)};
        if (c.otherAccount) {
            account.emplace();
            ASSERT_TRUE(account->isValid()) << account->error().toStdString();
            folder = account->path() + "/opt/Tarsilon";
            const QString id = QString::number(OtherAccount::kUid);
            command = QStringList{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--",
                                  stage(folder, c.name)};
            environment = account->environment(env);
        }
        const QString tempOfRun = environment.value("TMPDIR");
        command = tarsilon::test::asPidNamespaceFirstProcess(command + c.arguments, &whyNot);
        QProcess contained;
        contained.setProcessEnvironment(environment);
        contained.setProcessChannelMode(QProcess::ForwardedChannels);
        contained.setWorkingDirectory(account ? account->path() : root.path());
        contained.start(command.first(), command.mid(1));
        ASSERT_TRUE(contained.waitForStarted());
        qint64 launcher = 0;
        const auto end = qScopeGuard([&] {
            if (contained.state() != QProcess::NotRunning && launcher > 0)
                ::kill(pid_t(launcher), SIGKILL); // the namespace ends with it
            contained.waitForFinished(60000);
        });
        const QByteArray shortName = c.name.left(15).toLatin1(); // a process's name in /proc
        ASSERT_TRUE(waitUntil([&] { return (launcher = tarsilon::test::childProcessNamed(contained.processId(), shortName)) > 0; },
                              60000));

        // The copy's window on the screen.
        QImage screen;
        QRect window;
        const auto shows = [&] {
            window = tarsilon::test::drawnArea(&screen);
            return window.width() > 300 && window.height() > 200;
        };
        EXPECT_TRUE(waitUntil([&] { return shows() || contained.state() == QProcess::NotRunning; }, 120000));
        EXPECT_TRUE(shows()) << "no window shows; the namespace's exit code: " << contained.exitCode();
        (void)screen.save(tarsilon::test::artifactPath(QStringLiteral("setup-first-process-%1.png").arg(&c - cases)));
        const QStringList runners = runnerFolders(tempOfRun);
        ASSERT_EQ(runners.size(), 1);
        // The copy is handed to the namespace's reaper, the launcher.
        const qint64 copy = tarsilon::test::childProcessNamed(launcher, shortName);
        ASSERT_GT(copy, 0) << "the launcher has no copy running";
        EXPECT_EQ(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(copy))).absolutePath(),
                  QDir(tempOfRun).filePath(runners.first()));

        ASSERT_EQ(::kill(pid_t(c.end == End::SignalToLauncher ? launcher : copy), c.signo), 0);
        ASSERT_TRUE(contained.waitForFinished(120000));
        EXPECT_EQ(contained.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(contained.exitCode(), 128 + c.signo);
        // Nothing is left to remove the copy once the namespace has gone: it has gone before.
        EXPECT_TRUE(runnerFolders(tempOfRun).isEmpty()) << runnerFolders(tempOfRun).join(',').toStdString();
        EXPECT_TRUE(QDir(tempOfRun).entryList({"Tarsilon-cleanup-*"}, QDir::Files).isEmpty());
        // The X server unmaps the window once it has read the end of the copy's connection.
        EXPECT_TRUE(waitUntil([&] { return tarsilon::test::drawnArea(&screen).isEmpty(); }, 30000)) << "a window stays";
    }
}

TEST_F(SetupProcessTest, PackageStartRunsInPlaceAndRetryFormsEndAtOnce)
{
    const QString program = stage(root.filePath("package"), "TarsilonSetup");
    EXPECT_EQ(run(program, {"--retry-desktop-shortcut", "--report-channel=x"}), 87);
    EXPECT_EQ(run(program, {"--retry-desktop-shortcut", "a", "b", "c"}), 87);

    env.insert("TARSILON_TEST_CLICK_SCRIPT", "InstallerCancelButton");
    EXPECT_EQ(run(program, {"--retry-install-state", "--report-channel=x"}), 0); // the wizard, closed by Cancel
    EXPECT_TRUE(runnerFolders(temp).isEmpty());
    // The maintenance name compares exactly: another letter case runs in place.
    const QString lowerCase = stage(root.filePath("other"), "tarsilonmaintenance");
    EXPECT_EQ(run(lowerCase, {}), 0);
    EXPECT_TRUE(runnerFolders(temp).isEmpty());
}

// Without XDG_RUNTIME_DIR (su, ssh without a login manager), Qt's start leaves no "runtime-<user>" in the
// wizard's base: the cache fallback made for the run goes with it.
TEST_F(SetupProcessTest, WithoutARuntimeFolderTheCacheFallbackGoesWithTheRun)
{
    const QString program = stage(root.filePath("package-runtime"), "TarsilonSetup");
    const QString cache = root.filePath("runtime-cache/cache");
    QDir().mkpath(QFileInfo(cache).path());
    env.insert("TMPDIR", root.filePath("no-such-tmp"));
    env.insert("XDG_CACHE_HOME", cache);
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TARSILON_TEST_CLICK_SCRIPT", "InstallerCancelButton");
    const QString grabs = root.filePath("grabs-runtime");
    env.insert("TARSILON_TEST_CLICK_GRABS", grabs);
    EXPECT_EQ(run(program, {}), 0);
    EXPECT_TRUE(QFile::exists(grabs + "/01-InstallerCancelButton.png")) << "the wizard ran";
    EXPECT_FALSE(QFileInfo::exists(cache))
        << QDir(cache + "/TarsilonSetup").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    env.remove("XDG_CACHE_HOME");
}

// Where no base can take a runner copy (the temporary folder and the cache fallback in a mount that is
// noexec, or too full for the copy), none is made, nothing is left, and the wizard opens in place.
TEST_F(SetupProcessTest, ARunnerCopyThatCannotStartIsRemoved)
{
    if (const QString why = tarsilon::test::privateMountsMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    const struct
    {
        const char* label;
        QString name;
        QStringList arguments;
        QString mountOptions;
    } cases[] = {
        {"maintenance, noexec temporary folder", "TarsilonMaintenance", {}, "noexec"},
        {"uninstall, the copy fills the temporary folder", "TarsilonSetup", {"--uninstall"}, "size=1m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = root.filePath(QStringLiteral("opt/%1").arg(c.name));
        const QString program = stage(folder, c.name);
        const QString grabs = root.filePath(QStringLiteral("grabs-%1").arg(c.name));
        const QString listing = root.filePath(QStringLiteral("listing-%1").arg(c.name));
        env.insert("TARSILON_TEST_CLICK_SCRIPT", "InstallerCancelButton");
        env.insert("TARSILON_TEST_CLICK_GRABS", grabs);
        // The mount lives only as long as the command: it lists the temporary folder before it ends.
        QString whyNot;
        const QStringList command = tarsilon::test::withPrivateMounts(
            {{"-t", "tmpfs", "-o", c.mountOptions + ",mode=0700", "tmpfs", temp}},
            QStringList{"/bin/sh", "-c", "\"$@\"; code=$?; ls -A \"$TMPDIR\" >\"$LISTING\"; exit $code", "sh", program}
                + c.arguments,
            &whyNot);
        ASSERT_FALSE(command.isEmpty()) << whyNot.toStdString();
        env.insert("LISTING", listing);
        env.insert("XDG_CACHE_HOME", temp + "/cache");
        env.remove("XDG_RUNTIME_DIR");

        EXPECT_EQ(run(command.first(), command.mid(1)), 0);
        EXPECT_TRUE(QFile::exists(grabs + "/01-InstallerCancelButton.png")) << "the wizard ran in place";
        QFile list(listing);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly));
        const QString left = QString::fromUtf8(list.readAll());
        EXPECT_FALSE(left.contains("TarsilonRunner_")) << left.toStdString();
        EXPECT_FALSE(left.contains("cache")) << "a fallback that cannot serve is not kept";
    }
    env.remove("XDG_CACHE_HOME");
}

// The Maintenance page starts "--uninstall" with the installation as working folder. No runner copy is made
// there or inside the installation, whatever TMPDIR says: a TMPDIR that does not exist, is the installation
// or lies inside it passes over to "TarsilonSetup" in the user's cache, made for the copy and removed with
// it. A copy whose program does not come up (here it cannot load a library: a relative LD_LIBRARY_PATH finds
// it only from the installation) is removed, and the wizard opens in place.
TEST_F(SetupProcessTest, NoRunnerCopyInsideTheInstallationAndNoneThatDoesNotComeUp)
{
    const struct
    {
        const char* label;
        QString tmpdir; // relative: below the installation
        bool libraryOnlyInTheInstallation;
    } cases[] = {
        {"TMPDIR names a folder that does not exist", root.filePath("no-such-tmp"), false},
        {"TMPDIR is the installation", ".", false},
        {"TMPDIR inside the installation", "lib/tmp", false},
        {"the copy cannot load a library", temp, true},
    };
    // Where Qt keeps its runtime files, which would otherwise go to the temporary folder.
    const QString runtime = root.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    int run_ = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = root.filePath(QStringLiteral("opt/%1/Tarsilon").arg(++run_));
        const QString program = stage(folder, "TarsilonMaintenance");
        QDir().mkpath(folder + "/lib/tmp");
        const QStringList installed = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        env.insert("TMPDIR", QDir::isAbsolutePath(c.tmpdir) ? c.tmpdir : QDir::cleanPath(folder + "/" + c.tmpdir));
        const QString cache = root.filePath(QStringLiteral("cache-%1/cache").arg(run_));
        QDir().mkpath(QFileInfo(cache).path());
        env.insert("XDG_CACHE_HOME", cache);
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.remove("LD_LIBRARY_PATH");
        if (c.libraryOnlyInTheInstallation) {
            QDir().mkpath(folder + "/.libs");
            ASSERT_TRUE(QFile::rename(folder + "/libUxWidgets.so", folder + "/.libs/libUxWidgets.so"));
            env.insert("LD_LIBRARY_PATH", ".libs");
        }
        const QString grabs = root.filePath(QStringLiteral("grabs-%1").arg(run_));
        env.insert("TARSILON_TEST_CLICK_SCRIPT", "InstallerCancelButton");
        env.insert("TARSILON_TEST_CLICK_GRABS", grabs);
        workingDirectory = folder;

        EXPECT_EQ(run(program, {"--uninstall"}), 0);
        if (c.libraryOnlyInTheInstallation) {
            EXPECT_TRUE(QFile::exists(grabs + "/01-InstallerCancelButton.png")) << "the wizard ran in place";
        } else {
            // The copy runs the wizard from the cache fallback, then its cleanup removes the copy and the
            // folders made for it.
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(grabs + "/01-InstallerCancelButton.png"); }, 120000));
            EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(cache); }, 120000))
                << QDir(cache + "/TarsilonSetup").entryList().join(' ').toStdString();
        }
        QStringList copies;
        QDirIterator it(folder, {"TarsilonRunner_*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            copies << it.next();
        EXPECT_TRUE(copies.isEmpty()) << copies.join('\n').toStdString();
        if (!c.libraryOnlyInTheInstallation)
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), installed)
                << "nothing is made in the installation";
    }
    env.remove("XDG_CACHE_HOME");
    env.remove("XDG_RUNTIME_DIR");
}

// Where no temporary base serves (TMPDIR missing, the cache's setup folder open to others, no runtime
// folder), the wizard says so naming each folder with why, in its message dialog and on stderr, and ends
// with 1 before any runner copy, session or window of the wizard; nothing is made in the working folder.
TEST_F(SetupProcessTest, WithoutATemporaryBaseTheWizardNamesEachFolderAndEnds)
{
    const QString folder = root.filePath("opt/nobase/Tarsilon");
    const QString program = stage(folder, "TarsilonMaintenance");
    const QStringList installed = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString missing = root.filePath("no-such-tmp");
    const QString cache = root.filePath("shared-cache");
    QDir().mkpath(cache + "/TarsilonSetup");
    ASSERT_EQ(::chmod(QFile::encodeName(cache + "/TarsilonSetup").constData(), 0755), 0);
    env.insert("TMPDIR", missing);
    env.insert("XDG_CACHE_HOME", cache);
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(program, {"--uninstall"});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 1);
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(errors.contains("TarsilonSetup: No temporary folder can be used. TMPDIR chooses the first one")) << errors.toStdString();
    EXPECT_TRUE(errors.contains(missing + ": does not exist\n" + cache
                                + "/TarsilonSetup: not a private folder of this user (mode 0700, no link)\n"))
        << errors.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), installed);
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Under the Chinese interface every reason is Chinese too, as the dialog shows it.
    QProcess chinese;
    QProcessEnvironment chineseEnvironment = env;
    chineseEnvironment.insert("LC_ALL", "zh_CN.UTF-8");
    chineseEnvironment.insert("LANGUAGE", "zh_CN");
    chinese.setProcessEnvironment(chineseEnvironment);
    chinese.setWorkingDirectory(folder);
    chinese.start(program, {"--uninstall"});
    ASSERT_TRUE(chinese.waitForFinished(120000));
    EXPECT_EQ(chinese.exitCode(), 1);
    const QString chineseErrors = QString::fromUtf8(chinese.readAllStandardError());
    EXPECT_TRUE(chineseErrors.contains(QString::fromUtf8("TarsilonSetup: 无法使用任何临时文件夹。"))) << chineseErrors.toStdString();
    EXPECT_TRUE(chineseErrors.contains(missing + QString::fromUtf8("：不存在\n") + cache
                                       + QString::fromUtf8("/TarsilonSetup：不是当前用户的私有文件夹（须为 0700 权限且不是链接）\n")))
        << chineseErrors.toStdString();
    env.remove("XDG_CACHE_HOME");
}

// Where no temporary base serves and XDG_RUNTIME_DIR is unset, the wizard's message dialog leaves nothing of
// Qt's in the system's temporary folder (no "runtime-<user>"): Qt's private folder there goes with the run.
// Where that folder is open to other accounts too (no sticky bit), the program ends before Qt makes its own.
// Qt's folder takes every program's order, not the wizard's: a cache fallback too full for the wizard's files
// (TMPDIR missing or refused) still takes it, so that the wizard can name each folder in its dialog, and it
// goes with the run. The temporary folder is a fresh one of a private mount namespace, the test's own folder
// reached through a second mount of it.
TEST_F(SetupProcessTest, WithoutATemporaryBaseQtLeavesNothingInTheTemporaryFolder)
{
    if (const QString why = tarsilon::test::privateMountsMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    const QString program = stage(root.filePath("opt/nobase-runtime/Tarsilon"), "TarsilonMaintenance");
    const auto moved = [&](const QString& path) { return "/mnt" + path.mid(root.path().size()); };
    const QString listing = root.filePath("listing");
    const QString errors = root.filePath("errors");
    // A file system with less room than the wizard asks for its files (1 MiB), mounted here in the namespace.
    const QString full = root.filePath("full-cache");
    const QString shared = root.filePath("shared-tmp");
    ASSERT_TRUE(QDir().mkpath(full) && QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    env.insert("LISTING", moved(listing));
    env.insert("ERRORS", moved(errors));
    const char* noBase = "TarsilonSetup: No temporary folder can be used.";
    const struct
    {
        const char* label;
        const char* temporaryMount;
        QString temporaryFolder;
        QString cache;
        const char* says;
    } cases[] = {
        {"no base, /tmp shared with the sticky bit", "mode=1777", root.filePath("no-such-tmp"),
         root.filePath("no-such-cache/cache"), noBase},
        {"no base, /tmp open to every account", "mode=0777", root.filePath("no-such-tmp"),
         root.filePath("no-such-cache/cache"), "TarsilonSetup: XDG_RUNTIME_DIR is unset, and no private folder"},
        {"TMPDIR missing, the cache fallback full", "mode=0777", root.filePath("no-such-tmp"), moved(full), noBase},
        {"TMPDIR refused, the cache fallback full", "mode=0777", moved(shared), moved(full), noBase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(listing);
        env.insert("TMPDIR", c.temporaryFolder);
        env.insert("XDG_CACHE_HOME", c.cache);
        QString whyNot;
        const QStringList command = tarsilon::test::withPrivateMounts(
            {{"--rbind", root.path(), "/mnt"},
             {"-t", "tmpfs", "-o", c.temporaryMount, "tmpfs", "/tmp"},
             {"-t", "tmpfs", "-o", "size=512k,mode=0700", "tmpfs", moved(full)}},
            QStringList{"/bin/sh", "-c",
                        "cd \"${1%/*}\" && \"$@\" 2>\"$ERRORS\"; code=$?; ls -A /tmp >\"$LISTING\";"
                        " [ ! -d \"$XDG_CACHE_HOME\" ] || ls -A \"$XDG_CACHE_HOME\" >>\"$LISTING\"; exit $code",
                        "sh", moved(program), "--uninstall"},
            &whyNot);
        ASSERT_FALSE(command.isEmpty()) << whyNot.toStdString();
        EXPECT_EQ(run(command.first(), command.mid(1)), 1);
        QFile error(errors);
        const QString said = error.open(QIODevice::ReadOnly) ? QString::fromUtf8(error.readAll()) : QString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        QFile list(listing);
        ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "the wizard did not end in the namespace";
        EXPECT_EQ(QString::fromUtf8(list.readAll()), QString());
    }
    env.remove("XDG_CACHE_HOME");
    env.remove("LISTING");
    env.remove("ERRORS");
}

// An ordinary account whose home is root's folder (0755) without ".cache", with no usable TMPDIR: the wizard
// names the folder that cannot be made with the system's reason, as the setup package does, in English and
// under the Chinese interface.
TEST_F(SetupProcessTest, TheWizardNamesTheCacheFolderItCannotMake)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes a folder of root's home for another account");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString program = stage(account.path() + "/opt/Tarsilon", "TarsilonSetup");
    const QString home = account.path() + "/roots-home";
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    const QString missing = account.path() + "/missing";
    const struct
    {
        const char* label;
        QMap<QString, QString> language;
        QString line;
    } cases[] = {
        {"English", {{"LC_ALL", "C.UTF-8"}}, home + "/.cache: cannot be created (Permission denied)\n"},
        {"Chinese", {{"LC_ALL", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}}, home + QString::fromUtf8("/.cache：无法创建（")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QProcessEnvironment environment = account.environment(env);
        environment.insert("TMPDIR", missing);
        environment.insert("HOME", home);
        environment.insert("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        for (const char* name : {"XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LANGUAGE"})
            environment.remove(name);
        for (auto it = c.language.cbegin(); it != c.language.cend(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        account.start(process, program, {});
        ASSERT_TRUE(process.waitForFinished(120000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.line)) << errors.toStdString();
        EXPECT_FALSE(QFileInfo::exists(home + "/.cache"));
    }
}

// Without a display the wizard cannot start: one line in the user's language and 255 (the setup package's
// no-display code), never Qt's abort; no runner copy is made first.
// Started by the setup package, the wizard gets the package's hold of its folder (an inherited descriptor with
// a shared flock, named in TARSILON_PACKAGE_HOLD_FD). First thing, it holds the folder on an open of its own,
// closed on exec, and closes the inherited one: the folder stays held whatever becomes of the package's
// stub, the stub's open is the stub's alone (its lock can be made exclusive once no one else holds the
// folder, and not before), and nothing the wizard starts holds the folder through it. The wizard is stopped
// right after that first step (its "start" stage).
TEST_F(SetupProcessTest, StartedByThePackageTheWizardHoldsItsFolderOnItsOwn)
{
    const QString program = stage(root.filePath("package-hold"), "TarsilonSetup");
    const QByteArray folder = QFile::encodeName(QFileInfo(program).absolutePath());
    // The stub's hold.
    const int stubs = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(stubs, 0);
    const auto closeStubs = qScopeGuard([&] { ::close(stubs); });
    ASSERT_EQ(::flock(stubs, LOCK_SH), 0);
    QProcessEnvironment environment = env;
    environment.insert("TARSILON_PACKAGE_HOLD_FD", "9");
    environment.insert("TARSILON_TEST_SIGNAL_AT", QStringLiteral("start:%1").arg(SIGSTOP));
    std::vector<QByteArray> variables;
    for (const QString& entry : environment.toStringList())
        variables.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : variables)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    QByteArray path = QFile::encodeName(program);
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stubs, 9);
    pid_t wizard = 0;
    const int spawned = ::posix_spawn(&wizard, path.constData(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    const auto end = qScopeGuard([&] {
        ::kill(wizard, SIGKILL);
        ::waitpid(wizard, nullptr, 0);
    });
    int status = 0;
    ASSERT_EQ(::waitpid(wizard, &status, WUNTRACED), wizard);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the wizard ended first: " << status;

    const QString fds = QStringLiteral("/proc/%1/fd").arg(wizard);
    const QString resolved = QFileInfo(QFile::decodeName(folder)).canonicalFilePath();
    EXPECT_NE(QFile::symLinkTarget(fds + "/9"), resolved) << "the inherited descriptor is still open";
    QStringList own;
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(fds + "/" + fd) != resolved)
            continue;
        const QByteArray info = tarsilon::test::readFile(QStringLiteral("/proc/%1/fdinfo/%2").arg(wizard).arg(fd));
        const int at = info.indexOf("flags:");
        const qulonglong flags = at < 0 ? 0 : info.mid(at + 6).trimmed().split('\n').value(0).toULongLong(nullptr, 8);
        EXPECT_TRUE(flags & O_CLOEXEC) << "descriptor " << fd.toStdString() << " is passed on";
        own << fd;
    }
    EXPECT_EQ(own.size(), 1) << own.join(' ').toStdString();
    // The stub's lock, made exclusive as the stub leaves, waits for the wizard.
    EXPECT_NE(::flock(stubs, LOCK_EX | LOCK_NB), 0) << "the wizard holds the folder through the stub's open";
    EXPECT_TRUE(tarsilon::test::flockHeld(QFile::decodeName(folder)));
}

TEST_F(SetupProcessTest, WithoutAUsableDisplayOneLineAnd255)
{
    const QString program = stage(root.filePath("package"), "TarsilonSetup");
    const QString noServer = tarsilon::test::displayWithoutServer();
    const QString runtime = root.filePath("runtime");
    QDir().mkpath(runtime);
    const QString needed = "Tarsilon Installer: a graphical session is needed to run the installer (%1).\n";
    const QString neededChinese = QString::fromUtf8("Tarsilon Installer: 需要图形会话才能运行安装器（%1）。\n");
    const struct
    {
        const char* label;
        QMap<QString, QString> variables; // a null value removes the variable
        QStringList arguments;
        int code;
        QString line;
    } cases[] = {
        {"no server on DISPLAY", {{"DISPLAY", noServer}}, {}, 255,
         needed.arg("cannot connect to display " + noServer)},
        {"no display at all", {}, {}, 255, needed.arg("DISPLAY is not set")},
        {"uninstall start", {}, {"--uninstall"}, 255, needed.arg("DISPLAY is not set")},
        {"only WAYLAND_DISPLAY, in a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
         {}, 255, needed.arg("DISPLAY is not set, and Qt cannot use Wayland")},
        {"Chinese", {{"LC_ALL", "zh_CN.UTF-8"}, {"LANGUAGE", "zh_CN"}}, {}, 255,
         neededChinese.arg(QString::fromUtf8("未设置 DISPLAY"))},
        {"a malformed retry needs none", {}, {"--retry-desktop-shortcut", "--report-channel=x"}, 87, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QProcessEnvironment environment = env;
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "LANGUAGE",
                                 "LC_MESSAGES"})
            environment.remove(name);
        environment.insert("LC_ALL", "C");
        environment.insert("XDG_RUNTIME_DIR", runtime);
        for (auto it = c.variables.cbegin(); it != c.variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(process.exitCode(), c.code);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()), c.line);
        EXPECT_TRUE(runnerFolders(temp).isEmpty());
    }
}

namespace {

struct ScriptRun
{
    int exitCode = -1;
    QString error;
};

class CleanupScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temp = root.filePath("tmp");
        QDir().mkpath(temp);
    }
    void TearDown() override
    {
        for (QProcess* p : owners) {
            p->kill();
            p->waitForFinished();
            delete p;
        }
    }

    QString makeRunner(const QString& name)
    {
        const QString runner = QDir(temp).filePath(name);
        QDir().mkpath(runner + "/lib/.cache");
        for (const char* file : {"/TarsilonSetup", "/lib/libA.so", "/.hidden", "/lib/.cache/x"}) {
            QFile f(runner + file);
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
        return runner;
    }

    // The script as the program writes it: a uniquely named copy directly in the temporary folder.
    // With `mounts`, the script runs in a private mount namespace where they have been made.
    // `whileRunning` is called once the script has started.
    ScriptRun runScript(const QStringList& parameters, const QList<QPair<QString, QString>>& variables = {},
                        const QList<tarsilon::test::MountCall>& mounts = {},
                        const std::function<void(QProcess&)>& whileRunning = {})
    {
        scriptPath = QDir(temp).filePath(
            QStringLiteral("Tarsilon-cleanup-%1.sh").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QFile::copy(kCleanupScript, scriptPath);
        QFile::copy(kRemover, removerPath());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        for (const auto& variable : variables)
            env.insert(variable.first, variable.second);
        process.setProcessEnvironment(env);
        QStringList command = QStringList{"/bin/sh", scriptPath} + parameters;
        if (!mounts.isEmpty())
            command = tarsilon::test::withPrivateMounts(mounts, command, nullptr);
        process.start(command.first(), command.mid(1));
        if (whileRunning)
            whileRunning(process);
        ScriptRun result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        result.error = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    qint64 startOwner(const QString& program, const QStringList& arguments)
    {
        auto* p = new QProcess;
        p->start(program, arguments);
        p->waitForStarted();
        owners << p;
        return p->processId();
    }

    qint64 endedPid()
    {
        QProcess p;
        p.start("/bin/true", QStringList());
        p.waitForStarted();
        const qint64 pid = p.processId();
        p.waitForFinished();
        return pid;
    }

    // The tree remover the program writes beside the script.
    QString removerPath() const { return scriptPath.chopped(3) + "-remover"; }

    QTemporaryDir root;
    QString temp;
    QString scriptPath;
    QList<QProcess*> owners;
};

} // namespace

TEST_F(CleanupScriptTest, RemovesTheRunnerAndItself)
{
    const QString runner = makeRunner("TarsilonRunner_Maintenance_17339880001234567");
    const qint64 gone = endedPid();
    const QString log = root.filePath("cleanup.log");

    // DryRun walks and checks but deletes nothing.
    ScriptRun dry = runScript({"RunnerDirectory=" + runner + "/", "TempRoot=" + temp,
                               "OwnerProcessId=" + QString::number(gone), "DryRun=1"});
    EXPECT_EQ(dry.exitCode, 0) << dry.error.toStdString();
    EXPECT_TRUE(QFile::exists(runner + "/lib/.cache/x"));
    EXPECT_TRUE(QFile::exists(scriptPath));
    QFile::remove(scriptPath);

    ScriptRun run = runScript({"RunnerDirectory=" + runner, "TempRoot=" + temp,
                               "OwnerProcessId=" + QString::number(gone), "LogFile=" + log});
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(runner));
    EXPECT_FALSE(QFile::exists(scriptPath));
    EXPECT_FALSE(QFile::exists(removerPath()));
    EXPECT_FALSE(QFile::exists(log));
}

TEST_F(CleanupScriptTest, RefusesAndLeavesTheFolder)
{
    const QString outside = root.filePath("outside");
    QDir().mkpath(outside);
    QFile keep(outside + "/keep");
    keep.open(QIODevice::WriteOnly);
    keep.close();
    const QString realTemp = root.filePath("realtmp");
    QDir().mkpath(realTemp + "/TarsilonRunner_Maintenance_2");
    QFile::link(realTemp, root.filePath("linkedtmp"));

    const QString ownRunner = makeRunner("TarsilonRunner_Uninstall_3");
    QFile::remove(ownRunner + "/TarsilonSetup");
    ASSERT_TRUE(QFile::copy("/bin/sleep", ownRunner + "/TarsilonSetup"));
    QFile::setPermissions(ownRunner + "/TarsilonSetup", QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    // The owners outlive every case however slow the machine; TearDown ends them.
    const qint64 living = startOwner(ownRunner + "/TarsilonSetup", {"3600"});
    const qint64 foreign = startOwner("/bin/sleep", {"3600"});
    const qint64 gone = endedPid();

    struct Case
    {
        const char* label;
        QString runner;
        QString tempRoot;
        qint64 owner;
        QString message;
        QString preserved; // a file that must still be there
    };
    const QString withLink = makeRunner("TarsilonRunner_Maintenance_4");
    QFile::link(outside, withLink + "/lib/linked");
    QFile::link(outside, temp + "/TarsilonRunner_Maintenance_5");
    const QString noDigits = makeRunner("TarsilonRunner_Uninstall_");
    const QString foreignRunner = makeRunner("TarsilonRunner_Maintenance_6");
    const QList<Case> cases{
        {"symlinked runner", temp + "/TarsilonRunner_Maintenance_5", temp, gone, "Linked temporary path was preserved",
         outside + "/keep"},
        {"below a symlinked temp folder", root.filePath("linkedtmp/TarsilonRunner_Maintenance_2"),
         root.filePath("linkedtmp"), gone, "Linked temporary path was preserved", realTemp + "/TarsilonRunner_Maintenance_2"},
        {"link inside the runner", withLink, temp, gone, "Linked path was preserved: " + withLink + "/lib/linked",
         outside + "/keep"},
        {"name without digits", noDigits, temp, gone, "Invalid temporary runner cleanup boundary.", noDigits + "/.hidden"},
        {"not directly in temp", realTemp + "/TarsilonRunner_Maintenance_2", temp, gone,
         "Invalid temporary runner cleanup boundary.", realTemp + "/TarsilonRunner_Maintenance_2"},
        {"relative runner", "TarsilonRunner_Maintenance_6", temp, gone, "Invalid temporary runner cleanup boundary.",
         foreignRunner + "/TarsilonSetup"},
        {"foreign owner", foreignRunner, temp, foreign, "The process does not own the temporary runner.",
         foreignRunner + "/TarsilonSetup"},
        {"invalid owner", foreignRunner, temp, 0, "Invalid runner process id.", foreignRunner + "/TarsilonSetup"},
        {"owner still alive", ownRunner, temp, living, "The temporary runner is still active.",
         ownRunner + "/lib/.cache/x"},
    };
    for (const Case& c : cases) {
        const ScriptRun run = runScript({"RunnerDirectory=" + c.runner, "TempRoot=" + c.tempRoot,
                                         "OwnerProcessId=" + QString::number(c.owner), "WaitSeconds=1",
                                         "FailureMessage=Cleanup failed"});
        EXPECT_EQ(run.exitCode, 1) << c.label;
        EXPECT_TRUE(run.error.contains(c.message)) << c.label << ": " << run.error.toStdString();
        EXPECT_TRUE(run.error.startsWith(c.runner + ": ")) << c.label << ": " << run.error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(c.preserved)) << c.label;
        // The script still removes itself, when it lies in the temporary folder it was given.
        EXPECT_EQ(QFile::exists(scriptPath), c.tempRoot != temp) << c.label;
        QFile::remove(scriptPath);
    }
}

// A bind mount of a folder on the same device, inside the runner or as the runner itself, is a mount point
// all the same: the script neither enters nor removes it, says so and stops, and what it shows stays.
TEST_F(CleanupScriptTest, LeavesBindMountsOfTheSameDevice)
{
    if (const QString missing = tarsilon::test::privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    const QString outside = root.filePath("outside data");
    QDir().mkpath(outside + "/deep");
    for (const char* file : {"/keep", "/deep/keep"}) {
        QFile f(outside + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const qint64 gone = endedPid();
    const struct
    {
        const char* label;
        QString name;
        QString mountPoint; // below the runner
    } cases[] = {
        {"inside the runner", "TarsilonRunner_Maintenance_11", "/lib/bound folder"},
        {"below a folder named with a backslash", "TarsilonRunner_Maintenance_12", "/lib/back\\slash\tand\nline/x"},
        {"the runner itself", "TarsilonRunner_Uninstall_13", ""},
    };
    for (const auto& c : cases) {
        const QString runner = makeRunner(c.name);
        const QString mountPoint = runner + c.mountPoint;
        QDir().mkpath(mountPoint);
        for (const QString& dryRun : {QStringLiteral("DryRun=1"), QStringLiteral("DryRun=0")}) {
            const ScriptRun run = runScript({"RunnerDirectory=" + runner, "TempRoot=" + temp,
                                             "OwnerProcessId=" + QString::number(gone), dryRun},
                                            {}, {{"--bind", outside, mountPoint}});
            EXPECT_EQ(run.exitCode, 1) << c.label << " " << qPrintable(dryRun);
            // The runner itself is refused by the script, a mount inside is kept and named by the remover.
            EXPECT_EQ(run.error, runner + ": "
                                     + (c.mountPoint.isEmpty() ? "Mount point was preserved: " + mountPoint
                                                               : mountPoint + " (error 18): Linked path was preserved: "
                                                                     + mountPoint)
                                     + "\n")
                << c.label << " " << qPrintable(dryRun);
            EXPECT_TRUE(QFile::exists(outside + "/keep")) << c.label;
            EXPECT_TRUE(QFile::exists(outside + "/deep/keep")) << c.label;
            EXPECT_TRUE(QFileInfo(mountPoint).isDir()) << c.label;
        }
        // Without the mount the same runner goes.
        const ScriptRun run = runScript({"RunnerDirectory=" + runner, "TempRoot=" + temp,
                                         "OwnerProcessId=" + QString::number(gone)});
        EXPECT_EQ(run.exitCode, 0) << c.label << ": " << qPrintable(run.error);
        EXPECT_FALSE(QFileInfo::exists(runner)) << c.label;
    }
}

// A runner copy that another process still holds (the backend it started runs and reads from it) outlives
// its owner's end: the script waits for the holder, however long, and only then removes the copy.
TEST_F(CleanupScriptTest, AHeldRunnerStaysUntilItsHolderLetsGo)
{
    const QString runner = makeRunner("TarsilonRunner_Maintenance_41");
    int held = ::open(QFile::encodeName(runner).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    const auto letGo = qScopeGuard([&] {
        if (held >= 0)
            ::close(held);
    });
    bool keptWhileHeld = false;
    const ScriptRun run = runScript({"RunnerDirectory=" + runner, "TempRoot=" + temp,
                                     "OwnerProcessId=" + QString::number(endedPid())},
                                    {}, {}, [&](QProcess& script) {
                                        EXPECT_TRUE(waitUntil([&] {
                                            return script.waitForFinished(0) || !tarsilon::test::exclusiveFlockWaiters(runner).isEmpty();
                                        }, 60000));
                                        keptWhileHeld = QFile::exists(runner + "/lib/.cache/x");
                                        ::close(held);
                                        held = -1;
                                    });
    EXPECT_TRUE(keptWhileHeld) << "removed while held";
    EXPECT_EQ(run.exitCode, 0) << run.error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(runner));
    EXPECT_FALSE(QFile::exists(scriptPath));
}

// The copy goes in one call of the tree remover, whatever its size: the programs the script starts do not
// grow with the entries of the copy. Wrappers before the real tools count each start; "stat" first removes
// the entry named by TEST_VANISH, so a runner that another process removed meanwhile is no failure.
TEST_F(CleanupScriptTest, TheRunnerGoesInOneRemoverCallWhateverItsSize)
{
    const QString tools = root.filePath("tools");
    const QString starts = root.filePath("starts.txt");
    QDir().mkpath(tools);
    for (const QString tool : {"stat", "rm", "rmdir", "dirname", "basename", "cat", "readlink", "sleep", "date"}) {
        const QString real = QStandardPaths::findExecutable(tool);
        ASSERT_FALSE(real.isEmpty()) << qPrintable(tool);
        QFile script(tools + "/" + tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho " + tool + " >>\"$TEST_STARTS\"\nfor last; do :; done\n"
                      + (tool == "stat" ? "[ \"$last\" != \"${TEST_VANISH:-}\" ] || rm -rf -- \"$last\"\n" : "")
                      + "exec '" + real + "' \"$@\"\n").toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QString path = tools + ":" + qEnvironmentVariable("PATH");
    const qint64 gone = endedPid();
    const auto startsFor = [&](const QString& name, int folders, bool vanishing) {
        const QString runner = makeRunner(name);
        for (int i = 0; i < folders; ++i) {
            QDir().mkpath(runner + "/data/" + QString::number(i));
            QFile f(runner + "/data/" + QString::number(i) + "/file");
            f.open(QIODevice::WriteOnly);
        }
        QFile::remove(starts);
        const ScriptRun run = runScript({"RunnerDirectory=" + runner, "TempRoot=" + temp,
                                         "OwnerProcessId=" + QString::number(gone)},
                                        {{"PATH", path}, {"TEST_STARTS", starts},
                                         {"TEST_VANISH", vanishing ? runner : QString()}});
        EXPECT_EQ(run.exitCode, 0) << qPrintable(name) << ": " << run.error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(runner)) << qPrintable(name);
        EXPECT_FALSE(QFile::exists(scriptPath)) << qPrintable(name);
        QFile file(starts);
        file.open(QIODevice::ReadOnly);
        return file.readAll().count('\n');
    };
    const int small = startsFor("TarsilonRunner_Maintenance_7", 2, false);
    const int large = startsFor("TarsilonRunner_Maintenance_8", 200, false);
    EXPECT_EQ(small, large);
    EXPECT_GT(small, 0) << "the wrappers were not used";
    (void)startsFor("TarsilonRunner_Maintenance_9", 2, true);
}

// xmessage draws an empty window in a locale that is not installed: the window then gets C.UTF-8 and the
// English message, while an installed locale keeps the program's own text. Stand-ins record what xmessage
// is given.
TEST_F(CleanupScriptTest, TheFailureWindowInALocaleThatIsNotInstalledIsEnglish)
{
    const QString locale = QStandardPaths::findExecutable("locale");
    if (locale.isEmpty())
        TARSILON_SKIP_OR_FAIL("the locale program (libc-bin) is not installed");
    const QString tools = root.filePath("locale-tools");
    const QString record = root.filePath("xmessage.txt");
    QDir().mkpath(tools);
    ASSERT_TRUE(QFile::link(locale, tools + "/locale"));
    const auto tool = [&](const QString& name, const QByteArray& body) {
        QFile file(tools + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    };
    tool("zenity", "exit 1\n");
    tool("kdialog", "exit 1\n");
    tool("xmessage", "printf '%s\\n' \"$LC_ALL\" >\"$XMESSAGE_RECORD\"\ncat >>\"$XMESSAGE_RECORD\"\n");

    const QString installed = tarsilon::test::installedUtf8Locale(locale);
    ASSERT_FALSE(installed.isEmpty()) << "locale -a did not finish";
    const QString runner = makeRunner("TarsilonRunner_Maintenance_21");
    const QString chinese = QString::fromUtf8("无法清除临时安装文件。请关闭正在使用这些文件的程序，然后删除下方显示的目录。");
    const QString english = "Temporary installer files could not be cleared. Close any programs using these files and "
                            "remove the directory shown below.";
    const struct
    {
        QString lang;
        QString windowLocale;
        QString message;
    } cases[] = {{"zh_XX.UTF-8", "C.UTF-8", english}, {installed, installed, chinese}};
    for (const auto& c : cases) {
        QFile::remove(record);
        const ScriptRun run = runScript({"RunnerDirectory=" + runner, "TempRoot=" + temp, "OwnerProcessId=0",
                                         "FailureMessage=" + chinese},
                                        {{"PATH", tools + ":" + qEnvironmentVariable("PATH")},
                                         {"DISPLAY", ":31999"},
                                         {"LC_ALL", ""},
                                         {"LC_CTYPE", ""},
                                         {"LANG", c.lang},
                                         {"XMESSAGE_RECORD", record}});
        EXPECT_EQ(run.exitCode, 1) << qPrintable(c.lang);
        QFile file(record);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(c.lang);
        EXPECT_EQ(QString::fromUtf8(file.readAll()),
                  c.windowLocale + "\n" + c.message + "\n\n" + runner + ": Invalid runner process id.\n")
            << qPrintable(c.lang);
    }
    EXPECT_TRUE(QFileInfo::exists(runner + "/TarsilonSetup"));
}

// A window that reads UTF-8 gets UTF-8: each byte that is not part of a UTF-8 character becomes U+FFFD and
// the rest of the text stays as it was. Input and output are written as octal escapes.
TEST_F(CleanupScriptTest, WindowTextIsMadeUtf8)
{
    const struct
    {
        const char* label;
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"plain", "/tmp/a b%s\\n$x", "/tmp/a b%s\\n$x"},
        {"Latin-1 folder name", "/tmp/caf\351/x", "/tmp/caf\357\277\275/x"},
        {"Chinese and a four-byte character", "\344\270\255\360\237\230\200", "\344\270\255\360\237\230\200"},
        {"cut at the end", "a\342\202", "a\357\277\275"},
        {"cut before another character", "\342\202x", "\357\277\275x"},
        {"overlong", "\300\200", "\357\277\275\357\277\275"},
        {"surrogate", "\355\240\200", "\357\277\275\357\277\275\357\277\275"},
        {"above U+10FFFF", "\364\220\200\200", "\357\277\275\357\277\275\357\277\275\357\277\275"},
        {"newline kept", "a\nb", "a\nb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QByteArray escaped;
        for (const char byte : c.in)
            escaped += QByteArray("\\") + QByteArray::number(uchar(byte), 8).rightJustified(3, '0');
        QProcess process;
        process.start("/bin/sh", {"-c", ". \"$1\"; utf8_text \"$(printf \"$2\")\"", "sh",
                                  TARSILON_SETUP_RESOURCE_DIR "/Utf8Locale.sh", QString::fromLatin1(escaped)});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.readAllStandardOutput(), c.out);
    }
}

// A temporary folder whose name is not UTF-8: the failure window still shows the message and the path,
// with U+FFFD in place of the odd byte.
TEST_F(CleanupScriptTest, TheFailureWindowShowsAFolderNameThatIsNotUtf8)
{
    const QString tools = root.filePath("utf8-tools");
    const QString record = root.filePath("xmessage-utf8.txt");
    QDir().mkpath(tools);
    for (const auto& [name, body] : {std::pair<QString, QByteArray>{"zenity", "exit 1\n"}, {"kdialog", "exit 1\n"},
                                     {"xmessage", "cat >\"$XMESSAGE_RECORD\"\n"}}) {
        QFile file(tools + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QByteArray base = QFile::encodeName(root.path());
    ASSERT_EQ(::mkdir((base + "/caf\351").constData(), 0700), 0);
    scriptPath = QDir(temp).filePath("Tarsilon-cleanup-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".sh");
    ASSERT_TRUE(QFile::copy(kCleanupScript, scriptPath));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + ":" + env.value("PATH"));
    env.insert("DISPLAY", ":31999");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("XMESSAGE_RECORD", record);
    QProcess script;
    script.setProcessEnvironment(env);
    script.start("/bin/sh", {"-c",
                             "temp=$(printf '%s/caf\\351' \"$1\"); shift; exec /bin/sh \"$@\" "
                             "\"RunnerDirectory=$temp/TarsilonRunner_Maintenance_31\" \"TempRoot=$temp\"",
                             "sh", root.path(), scriptPath, "OwnerProcessId=0", "FailureMessage=Not cleared."});
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_EQ(script.exitCode(), 1);
    QFile shown(record);
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    const QByteArray bytes = shown.readAll();
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    EXPECT_EQ(state.invalidChars, 0) << bytes.toStdString();
    EXPECT_EQ(text, "Not cleared.\n\n" + root.path() + QString::fromUtf8("/caf\uFFFD/TarsilonRunner_Maintenance_31: "
                                                                           "Invalid runner process id.\n"));
    ::rmdir((base + "/caf\351").constData()); // a name QDir cannot spell
}

// The failure window wraps its text: the message and a long runner path stay inside a window of ordinary
// width (xmessage here; zenity and kdialog, which wrap by themselves, are kept out of the way).
TEST_F(CleanupScriptTest, TheFailureWindowWrapsItsText)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    if (QStandardPaths::findExecutable("xmessage").isEmpty())
        GTEST_SKIP() << "xmessage is not installed";
    const QString tools = root.filePath("window-tools");
    QDir().mkpath(tools);
    for (const char* absent : {"zenity", "kdialog"}) {
        QFile fake(tools + "/" + absent);
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write("#!/bin/sh\nexit 1\n");
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const QString runner = makeRunner("TarsilonRunner_Maintenance_" + QString(48, '7'));
    scriptPath = QDir(temp).filePath("Tarsilon-cleanup-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".sh");
    ASSERT_TRUE(QFile::copy(kCleanupScript, scriptPath));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tools + ":" + env.value("PATH"));
    QProcess script;
    script.setProcessEnvironment(env);
    script.start("/bin/sh", {scriptPath, "RunnerDirectory=" + runner, "TempRoot=" + temp, "OwnerProcessId=0",
                             "FailureMessage=Temporary installer files could not be cleared. Close any programs using "
                             "these files and remove the directory shown below."});
    ASSERT_TRUE(script.waitForStarted());

    qint64 windowPid = 0;
    ASSERT_TRUE(waitUntil([&] { return (windowPid = tarsilon::test::childProcessNamed(script.processId(), "xmessage")) > 0; },
                          30000));
    QImage screen;
    QRect window;
    ASSERT_TRUE(waitUntil([&] {
        window = tarsilon::test::drawnArea(&screen);
        return window.width() > 100 && window.height() > 40;
    }, 30000));
    tarsilon::test::spin(300);
    window = tarsilon::test::drawnArea(&screen);
    EXPECT_TRUE(screen.copy(window.adjusted(-4, -4, 4, 4)).save(tarsilon::test::artifactPath("setup-cleanup-failure.png")));
    EXPECT_LT(window.width(), 700) << window.width();
    EXPECT_GT(window.height(), 60) << window.height();
    ::kill(pid_t(windowPid), SIGTERM);
    ASSERT_TRUE(script.waitForFinished(30000));
    EXPECT_EQ(script.exitCode(), 1);
    // Then the shell's note on the window ended by the signal.
    const QString errors = QString::fromUtf8(script.readAllStandardError());
    EXPECT_TRUE(errors.startsWith(runner + ": Invalid runner process id.\n")) << errors.toStdString();
    EXPECT_TRUE(QFileInfo::exists(runner));
}
