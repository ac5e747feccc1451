// The hold road: the 1.0.0 package, run as a user or a container would, keeps its work folder for as long as
// a program runs from it. Its wizard holds the folder when its stub has been killed, beside a later run of
// the package; as the first process of a pid namespace the package waits for the backend its wizard left
// going, which finishes the install.
#include "SetupRoad.h"

#include <PidNamespace.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace setuproad;
using tarsilon::test::waitUntil;

namespace {

const QString kVersion = QStringLiteral(TARSILON_PACKAGE_VERSION);

// A fresh temporary folder of this account's own (mode 0700) for the package's work folders.
QString privateTemporaryFolder(const QString& name)
{
    const QString folder = tarsilon::test::freshDir(name);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QStringList workFolders(const QString& temp)
{
    return QDir(temp).entryList({QStringLiteral("TarsilonSetup_*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The one process of the program `name` that runs from a work folder in `temp` other than `besides`, once
// its window shows; 0 when none did within the bound. *folder names its work folder.
qint64 wizardWithWindow(const QString& temp, const QString& besides, QString* folder)
{
    qint64 found = 0;
    waitUntil([&] {
        for (const QString& name : workFolders(temp)) {
            const QString work = temp + QLatin1Char('/') + name;
            if (work == besides)
                continue;
            for (qint64 pid : processesOf(work + QStringLiteral("/TarsilonSetup"))) {
                if (!visibleWindowSizes(pid).isEmpty()) {
                    found = pid;
                    *folder = work;
                    return true;
                }
            }
        }
        return false;
    }, kRunMs);
    return found;
}

// The install log the backend wrote last: the newest file below the machine's install logs that names the
// operation's end.
QString lastInstallLog()
{
    const QString logs = QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT")) + QStringLiteral("/Tarsilon/Logs/Install");
    QString newest;
    QDateTime when;
    QDirIterator it(logs, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!tarsilon::test::readFile(path).contains("Operation install finished:"))
            continue;
        if (newest.isEmpty() || it.fileInfo().lastModified() > when) {
            newest = path;
            when = it.fileInfo().lastModified();
        }
    }
    return newest;
}

class HoldRoad : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { prepareEnvironment(); }

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        ASSERT_TRUE(QFileInfo(packagePath(kVersion)).isExecutable()) << packagePath(kVersion).toStdString();
    }
};

} // namespace

// The stub alone is killed (as the out-of-memory killer or a closed terminal's shell may) while its wizard
// shows: the wizard holds its work folder, so that a second run of the package, whose sweep comes first,
// leaves it whole. Once that wizard has ended the folder is a leftover, which the next run removes.
TEST_F(HoldRoad, AWizardWhoseStubIsKilledKeepsItsFolderBesideASecondRun)
{
    const QString temp = privateTemporaryFolder(QStringLiteral("killed-stub-tmp"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp);
    QList<qint64> wizards;
    const auto end = qScopeGuard([&] {
        for (qint64 pid : wizards)
            endProcess(pid);
    });
    // Runs the package up to its wizard's window; the stub, the wizard's pid and its work folder.
    const auto start = [&](QProcess& stub, const QString& besides, QString* work) {
        stub.setProcessEnvironment(environment);
        stub.setProcessChannelMode(QProcess::ForwardedChannels);
        stub.start(packagePath(kVersion), QStringList());
        const qint64 wizard = wizardWithWindow(temp, besides, work);
        if (wizard > 0)
            wizards << wizard;
        return wizard;
    };

    QProcess first;
    QString firstWork;
    const qint64 firstWizard = start(first, QString(), &firstWork);
    ASSERT_GT(firstWizard, 0) << "the first wizard did not show";
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGKILL), 0);
    ASSERT_TRUE(first.waitForFinished(60000));

    QProcess second;
    QString secondWork;
    const qint64 secondWizard = start(second, firstWork, &secondWork);
    ASSERT_GT(secondWizard, 0) << "the second wizard did not show";
    EXPECT_TRUE(QFile::exists(firstWork + QStringLiteral("/backend/Tarsilon_BackendSetup"))) << "the second run swept it";
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(firstWizard)), firstWork);
    EXPECT_TRUE(endProcess(secondWizard));
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_FALSE(QFileInfo::exists(secondWork));

    // Ended, the first wizard leaves its folder to the next run's sweep.
    EXPECT_TRUE(endProcess(firstWizard));
    QProcess third;
    QString thirdWork;
    const qint64 thirdWizard = start(third, QString(), &thirdWork);
    ASSERT_GT(thirdWizard, 0) << "the third wizard did not show";
    EXPECT_FALSE(QFileInfo::exists(firstWork)) << "the killed run's folder stays";
    EXPECT_TRUE(endProcess(thirdWizard));
    ASSERT_TRUE(third.waitForFinished(60000));
    EXPECT_TRUE(workFolders(temp).isEmpty()) << workFolders(temp).join(QLatin1Char(' ')).toStdString();
}

// The package as the first process of a pid namespace (a container whose entry point it is): its wizard is
// ended by SIGTERM while the backend copies (held there, stopped, by the test), and leaves that backend
// going once its stop's bound has passed. The stub waits for it, so that the namespace lives on: the install
// finishes whole, and the work folder goes after the backend has ended.
TEST_F(HoldRoad, AsItsNamespacesFirstProcessThePackageLetsALeftBackendFinishTheInstall)
{
    QString whyNot;
    const QStringList command = tarsilon::test::asPidNamespaceFirstProcess({QStringLiteral("/bin/sh"), packagePath(kVersion)},
                                                                           &whyNot);
    if (command.isEmpty())
        TARSILON_SKIP_OR_FAIL(whyNot.toStdString());
    const QString temp = privateTemporaryFolder(QStringLiteral("first-process-tmp"));
    QProcessEnvironment environment = drivenEnvironment(wizardInstallClicks(QStringLiteral("TarsilonSetup"), false)
                                                            .mid(0, 2)
                                                            .join(QLatin1Char(',')),
                                                        QString());
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("TARSILON_TEST_BACKEND_FAULT"), QStringLiteral("slow-copy=100"));
    environment.insert(QStringLiteral("TARSILON_TEST_STOP_WAIT_MS"), QStringLiteral("300"));
    QProcess contained;
    contained.setProcessEnvironment(environment);
    contained.setProcessChannelMode(QProcess::ForwardedChannels);
    contained.start(command.first(), command.mid(1));
    ASSERT_TRUE(contained.waitForStarted(60000));
    qint64 backend = 0;
    const auto end = qScopeGuard([&] {
        if (backend > 0)
            ::kill(pid_t(backend), SIGCONT);
        if (!contained.waitForFinished(kRunMs))
            contained.kill();
        contained.waitForFinished();
    });

    // The backend, stopped once it runs.
    QString work;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList works = workFolders(temp);
        work = works.size() == 1 ? temp + QLatin1Char('/') + works.first() : QString();
        const QList<qint64> backends = work.isEmpty() ? QList<qint64>() : processesOf(work + QStringLiteral("/backend/Tarsilon_BackendSetup"));
        backend = backends.size() == 1 ? backends.first() : 0;
        return backend > 0;
    }, kRunMs)) << "the install's backend did not start";
    ASSERT_EQ(::kill(pid_t(backend), SIGSTOP), 0);
    const QList<qint64> wizards = processesOf(work + QStringLiteral("/TarsilonSetup"));
    ASSERT_EQ(wizards.size(), 1);
    ASSERT_EQ(::kill(pid_t(wizards.first()), SIGTERM), 0);
    // The wizard ends at its stop's bound; the stub (the namespace's first process) then waits, a round at a
    // time, for the rest of its namespace.
    ASSERT_TRUE(waitUntil([&] { return processesOf(work + QStringLiteral("/TarsilonSetup")).isEmpty(); }, kRunMs));
    ASSERT_TRUE(waitUntil([&] {
        const QList<pid_t> first = tarsilon::test::childrenOf(contained.processId());
        return (first.size() == 1 && tarsilon::test::hasChildRunning(first.first(), "sleep"))
            || contained.state() != QProcess::Running;
    }, kRunMs));
    EXPECT_EQ(contained.state(), QProcess::Running) << "the package ended, and its namespace with it";
    EXPECT_FALSE(processesOf(work + QStringLiteral("/backend/Tarsilon_BackendSetup")).isEmpty()) << "the backend was ended";
    ASSERT_EQ(::kill(pid_t(backend), SIGCONT), 0);

    ASSERT_TRUE(contained.waitForFinished(kRunMs)) << "the package still runs";
    backend = 0;
    const QStringList problems = installedFileProblems(defaultPrefix(), kVersion);
    EXPECT_TRUE(problems.isEmpty()) << problems.size() << " of the listed files:\n"
                                    << problems.join(QLatin1Char('\n')).toStdString();
    const QString log = lastInstallLog();
    ASSERT_FALSE(log.isEmpty()) << "no install log names the operation's end";
    // The operation's last word, after which the backend only closes its log.
    QString ending;
    for (const QString& line : QString::fromUtf8(tarsilon::test::readFile(log)).split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Operation install finished:")))
            ending = line.trimmed();
    }
    EXPECT_TRUE(ending.endsWith(QLatin1String("Operation install finished: succeeded"))) << ending.toStdString();
    EXPECT_TRUE(workFolders(temp).isEmpty()) << workFolders(temp).join(QLatin1Char(' ')).toStdString();
}
