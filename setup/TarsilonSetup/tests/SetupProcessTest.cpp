#include "WizardFixture.h"

#include <TestSupport.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using tarsilon::test::waitUntil;

namespace {

const QString kProgram = QStringLiteral(TARSILON_SETUP_PROGRAM);
const QString kCleanupScript = QStringLiteral(TARSILON_TEST_SOURCE_DIR "/resources/RemoveInstallerTemporaryRunner.sh");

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
    ScriptRun runScript(const QStringList& parameters)
    {
        scriptPath = QDir(temp).filePath(
            QStringLiteral("Tarsilon-cleanup-%1.sh").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        QFile::copy(kCleanupScript, scriptPath);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        process.start("/bin/sh", QStringList{scriptPath} + parameters);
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
        {"link inside the runner", withLink, temp, gone, "Linked temporary path was preserved", outside + "/keep"},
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
