// Running operations: the closing of running viewers with stand-in viewers, the operation end and the step
// retries.
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWizard.h>

#include <OtherAccount.h>
#include <QtPrinters.h>
#include <SavedEnvironment.h>
#include <TestFiles.h>
#include <os/Elevation.h>
#include <os/ProcessTable.h>
#include <os/QtRuntimeFolder.h>
#include <TestSupport.h>
#include <UxWidgets/UxMessageDialog.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>

using namespace tarsilon::test;

namespace {

using wizardfixture::DialogRecorder;

// A stand-in viewer started from `program` (a copy named as the viewer) for `installDir`.
class FakeViewer
{
public:
    // Starts `program` with the install folder, the mode and a ready-file path as arguments.
    // `started` is true only if the process starts within 10 s and the ready file becomes
    // non-empty within 20 s.
    FakeViewer(const QString& program, const QString& installDir, const QString& mode)
    {
        // The counter makes each ready file name unique within the run, e.g. "ready-block-1", then
        // "ready-accept-2".
        m_ready = tempRoot() + QStringLiteral("/ready-%1-%2").arg(mode).arg(++s_count);
        m_process.start(program, {installDir, mode, m_ready});
        started = m_process.waitForStarted(10000)
                  && waitUntil([this] { return QFile(m_ready).size() > 0; }, 20000);
        // Kept: QProcess answers 0 once it has seen the process end, which a close under test may cause.
        m_pid = static_cast<quint32>(m_process.processId());
    }
    // Kills only a process still running and waits up to 5 s, so no viewer outlives the scope that
    // made it.
    ~FakeViewer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    quint32 pid() const { return m_pid; }
    // waitForFinished(0) lets QProcess take note of an end that already happened without blocking,
    // so an exited process whose end was not yet seen counts as not running.
    bool running() { return m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(0); }
    // With ms 0 this is an immediate check; otherwise it waits up to ms for the end.
    bool endsWithin(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }
    bool started = false;

private:
    static inline int s_count = 0;
    quint32 m_pid = 0;
    QString m_ready;
    QProcess m_process;
};

// Each test gets its own temporary folder in `dir`, removed when the fixture is destroyed.
class OperationRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        // Clears an answer left in the environment so that no dialog is answered unless a test
        // sets one.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    }
    void TearDown() override
    {
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        // Also clears the backend fault variable and the records saveRecord may have written, so
        // no test sees another's state.
        qunsetenv("TARSILON_TEST_BACKEND_FAULT");
        wizardfixture::clearRecords();
    }
    QTemporaryDir dir;
};

QString tx(const char* source)
{
    // Uses the wizard's translation context, so expected texts match whatever translator is
    // installed.
    return QCoreApplication::translate("InstallerWizard", source);
}

QString copyViewer(const QString& folder)
{
    QDir().mkpath(folder);
    const QString target = folder + QStringLiteral("/Tarsilon");
    // QFile::copy does not overwrite, so an earlier copy is removed first.
    QFile::remove(target);
    QFile::copy(QStringLiteral(TARSILON_FAKE_VIEWER), target);
    // Adds the owner execute bit so the copy can be started as a program.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner);
    return target;
}

} // namespace

TEST_F(OperationRun, ClosingRunningViewers)
{
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    const QString installDir = dir.filePath("opt/Tarsilon");
    const QString viewer = copyViewer(installDir);
    // The same program name in another folder is never counted.
    FakeViewer elsewhere(copyViewer(dir.filePath("other/Tarsilon")), dir.filePath("other/Tarsilon"), "noserver");
    // This viewer runs for the whole test; its pid must never show in the close logs, and it must
    // still be running at the end.
    ASSERT_TRUE(elsewhere.started);

    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    ASSERT_TRUE(wizard.createSessionDirectory());
    wizard.beginBackendRun(wizard.sessionFilePath("backend_install.log"));

    // Nothing running: two lines, no dialog, no page switch.
    {
        DialogRecorder dialogs;
        // With no viewer running, the check succeeds without dialogs and leaves the page alone,
        // unlike the rows below whose success moves to Progress.
        EXPECT_TRUE(wizardfixture::closeRunningApplications(wizard, InstallerOperation::Upgrade, installDir));
        EXPECT_TRUE(dialogs.titles.isEmpty());
        EXPECT_TRUE(wizard.frontendLogText().contains("Running application check finished. operation=upgrade running=false"));
        EXPECT_NE(wizard.currentPage(), InstallerWizardPage::Progress);
    }

    // `mode` goes to the fake viewer; the labels and expected log lines tie each mode to one
    // reaction: blocking, accepting, having no server, or ignoring SIGTERM. `answers` is set as
    // the dialog answer while that row's close runs.
    const struct
    {
        const char* label;
        const char* mode;
        const char* answers;
        bool result;
        QStringList dialogs;
        QStringList lines; // "%p" stands for the viewer's pid
        bool viewerEnds;
    } rows[] = {
        {"blocked", "block", "Ok", false, {"程序正在运行", tx("Cannot Close Application")},
         {"Running application IPC shutdown blocked. operation=upgrade processId=%p",
          "message=\"Downloads are being saved.\" payload={\"blockReason\":\"vespiraFinalizing\"}",
          "Running application graceful close stopped before wait. operation=upgrade"},
         false},
        {"accepted", "accept", "Ok", true, {"程序正在运行"},
         {"Running application IPC shutdown accepted. operation=upgrade processId=%p",
          "Running application close fully covered by IPC. operation=upgrade processIds=%p",
          "Running application graceful close finished. operation=upgrade closed=true"},
         true},
        {"no server: SIGTERM", "noserver", "Ok", true, {"程序正在运行"},
         {"Running application IPC registry lookup. operation=upgrade targetProcessIds=%p registeredInstances=1",
          "Running application WM_CLOSE fallback requested. operation=upgrade processIds=%p",
          "Running application graceful close finished. operation=upgrade closed=true"},
         true},
        {"SIGTERM ignored, force quit", "ignoreterm", "Ok,1024", true, {"程序正在运行", "程序未响应"},
         {"Running application graceful close timed out. operation=upgrade waitMsec=5000",
          "Running application remaining after graceful close. operation=upgrade processCount=1 processIds=%p",
          "Running application terminate confirmation shown. operation=upgrade processCount=1 processIds=%p",
          "Running application force terminate requested. operation=upgrade processCount=1 processIds=%p",
          "Running application force terminate sent. operation=upgrade processId=%p",
          "Running application force terminate finished. operation=upgrade closed=true"},
         true},
        {"SIGTERM ignored, force quit refused", "ignoreterm", "Ok,Cancel", false, {"程序正在运行", "程序未响应"},
         {"Running application terminate rejected by user. operation=upgrade processCount=1"}, false},
        {"close refused", "accept", "Cancel", false, {"程序正在运行"},
         {"Running application close confirmation shown. operation=upgrade processCount=1 processIds=%p",
          "Running application close rejected by user. operation=upgrade"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts from Confirm so that the page check further down can tell whether the
        // close moved on to Progress.
        wizard.showPage(InstallerWizardPage::Confirm);
        FakeViewer running(viewer, installDir, row.mode);
        ASSERT_TRUE(running.started);
        // The front-end log accumulates over all rows, so only the text added from this point is
        // checked.
        const int logStart = wizard.frontendLogText().size();
        DialogRecorder dialogs;
        qputenv("TARSILON_TEST_DIALOG_ANSWER", row.answers);
        EXPECT_EQ(wizardfixture::closeRunningApplications(wizard, InstallerOperation::Upgrade, installDir), row.result);
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        EXPECT_EQ(dialogs.titles, row.dialogs);
        const QString log = wizard.frontendLogText().mid(logStart);
        // `line` is a copy, so replacing "%p" with the pid leaves the row intact.
        for (QString line : row.lines)
            EXPECT_TRUE(log.contains(line.replace("%p", QString::number(running.pid())))) << line.toStdString();
        // The viewer in the other folder never enters a scan, even while a same-named program in
        // the install folder is handled.
        EXPECT_FALSE(log.contains(QString::number(elsewhere.pid())));
        EXPECT_EQ(wizard.currentPage(), row.result ? InstallerWizardPage::Progress : InstallerWizardPage::Confirm);
        // Rows whose viewer must survive check at once that it has not ended, e.g. "blocked" needs
        // endsWithin(0) to be false. Ending rows allow 5 s; the destructor then kills any
        // survivor.
        EXPECT_EQ(running.endsWithin(row.viewerEnds ? 5000 : 0), row.viewerEnds);
    }

    // Stop during the graceful wait: back to the page before, nothing ended.
    {
        wizard.showPage(InstallerWizardPage::Confirm);
        FakeViewer running(viewer, installDir, "ignoreterm");
        ASSERT_TRUE(running.started);
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        // The timer can fire only while closeRunningApplications runs its event loop; the
        // "ignoreterm" viewer keeps it in the graceful wait, which the rows above log as 5000 ms,
        // so the cancellation lands 800 ms into that wait.
        QTimer::singleShot(800, &wizard, [&wizard] { wizard.requestCancellation(); });
        EXPECT_FALSE(wizardfixture::closeRunningApplications(wizard, InstallerOperation::Repair, installDir));
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        EXPECT_TRUE(wizard.frontendLogText().contains(
            "Running application preparation cancelled before backend start. operation=repair"));
        EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Confirm);
        // A cancelled wait sends nothing further, so the viewer is still alive.
        EXPECT_TRUE(running.running());
    }
    EXPECT_TRUE(elsewhere.running());
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
}

// Without XDG_RUNTIME_DIR the viewer and the maintenance program each give Qt a private runtime folder: the
// viewer's instance socket is found all the same, and its answer covers the close. A TMPDIR too deep for the
// socket's path (74 bytes, as a test folder a few levels deep is) is passed over by both alike.
TEST_F(OperationRun, ViewerReachedOverIpcWithoutTheSessionsRuntimeFolder)
{
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    const QString installDir = dir.filePath("opt/Tarsilon");
    const QString viewer = copyViewer(installDir);
    const SavedEnvironment saved({"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"});
    qunsetenv("XDG_RUNTIME_DIR");
    tarsilon::os::QtRuntimeFolder runtime(tempRoot());
    ASSERT_FALSE(runtime.folder().isEmpty());
    QString deep = tempRoot() + QStringLiteral("/deep-t");
    // Pads the path with 'l' up to 74 characters: a 30-character "…/deep-t" gets 44 of them. A
    // path already 74 or longer gets none, since std::max keeps the count at 0.
    deep += QString(std::max(0, 74 - int(deep.size())), QLatin1Char('l'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // Owner-only permissions on the deep folder.
    ASSERT_TRUE(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Points the cache folder into the test's temporary root.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(tempRoot() + QStringLiteral("/cache")));

    const struct
    {
        const char* label;
        QByteArray temporaryFolder;
    } rows[] = {{"the test's TMPDIR", qgetenv("TMPDIR")}, {"a TMPDIR of 74 bytes", QFile::encodeName(deep)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Set before the wizard and the viewer start, so both run with the same temporary folder.
        qputenv("TMPDIR", row.temporaryFolder);
        InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
        ASSERT_TRUE(wizard.createSessionDirectory());
        wizard.beginBackendRun(wizard.sessionFilePath("backend_install.log"));
        wizard.showPage(InstallerWizardPage::Confirm);
        FakeViewer running(viewer, installDir, "accept");
        ASSERT_TRUE(running.started);
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        EXPECT_TRUE(wizardfixture::closeRunningApplications(wizard, InstallerOperation::Repair, installDir));
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        const QString log = wizard.frontendLogText();
        for (const QString& line :
             {QStringLiteral("Running application IPC shutdown accepted. operation=repair processId=%1").arg(running.pid()),
              QStringLiteral("Running application close fully covered by IPC. operation=repair processIds=%1").arg(running.pid())})
            EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
        // No fallback close is requested: the IPC answer alone covers the viewer.
        EXPECT_FALSE(log.contains("WM_CLOSE fallback"));
        EXPECT_TRUE(running.endsWithin(5000));
        EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
    }
}

// An unelevated scan counts only the acting account's viewers of the install folder: another account's
// process of the same name, even one running from that folder, can be neither read nor closed by this
// account, and removing files does not stop it. This account's process whose executable cannot be read
// stays uncertain. Root reads every executable, so for root the folder alone decides.
TEST_F(OperationRun, OnlyTheActingAccountsViewersHoldUpAnOperation)
{
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root to run a viewer as another account");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    // Programs named as the viewer (copies of sleep): one in the install folder, one in a folder of root's.
    auto place = [&account](const QString& folder) {
        const QString program = account.path() + folder + QStringLiteral("/Tarsilon");
        EXPECT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
        EXPECT_TRUE(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                       | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                       | QFileDevice::ReadOther | QFileDevice::ExeOther));
        return program;
    };
    const QString installDir = account.path() + QStringLiteral("/opt/Tarsilon");
    const QString installed = place(QStringLiteral("/opt/Tarsilon"));
    const QString elsewhere = place(QStringLiteral("/root-only/bin"));
    // The "root-only" folder becomes owner-only, so the other account can reach neither the
    // program inside nor its path.
    ASSERT_TRUE(QFile::setPermissions(account.path() + QStringLiteral("/root-only"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    QProcess rootInstalled, rootElsewhere, mine;
    // Kills and reaps all three processes however the test leaves, including through a failed
    // ASSERT.
    const auto stop = qScopeGuard([&] {
        for (QProcess* process : {&rootInstalled, &rootElsewhere, &mine}) {
            process->kill();
            process->waitForFinished(5000);
        }
    });
    rootInstalled.start(installed, {"600"});
    rootElsewhere.start(elsewhere, {"600"});
    account.start(mine, installed, {"600"});
    // Root starts two processes and the other account starts `mine`, all from copies of sleep.
    for (const auto& started : {std::pair{&rootInstalled, installed}, std::pair{&rootElsewhere, elsewhere},
                                std::pair{&mine, installed}}) {
        ASSERT_TRUE(started.first->waitForStarted(10000));
        const qint64 pid = started.first->processId();
        // Waits until the process table reports each program's path, so the scans see every
        // process where it was placed.
        ASSERT_TRUE(waitUntil([&] { return tarsilon::os::ProcessTable::executablePath(pid) == started.second; }, 20000));
    }
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    auto pidsOf = [](std::initializer_list<const QProcess*> processes) {
        QSet<quint32> pids;
        for (const QProcess* process : processes)
            pids.insert(static_cast<quint32>(process->processId()));
        return pids;
    };

    for (const InstallerOperation operation : {InstallerOperation::Uninstall, InstallerOperation::Repair, InstallerOperation::Modify}) {
        SCOPED_TRACE(installerOperationWord(operation).toStdString());
        // As the account: beside the other processes, one of its own named as the viewer that hides its
        // executable (not dumpable), so that no reading tells where it runs from.
        QByteArray answer;
        // Runs the lambda as the other account, per the comment above, and hands its returned
        // bytes back through `answer`.
        ASSERT_TRUE(OtherAccount::runStep(
            [&] {
                // The pipe lets the parent scan only after the child has made itself non-dumpable
                // and set its name.
                int ready[2];
                if (::pipe(ready) != 0)
                    return QByteArray("no pipe");
                // The child never returns: it pauses until it is killed below.
                const pid_t hidden = ::fork();
                if (hidden == 0) {
                    ::prctl(PR_SET_DUMPABLE, 0);
                    ::prctl(PR_SET_NAME, "Tarsilon");
                    (void)!::write(ready[1], "x", 1);
                    for (;;)
                        ::pause();
                }
                char byte = 0;
                // On a failed fork or a missed byte the answer has a single line, so the
                // line-count ASSERT below fails with this text.
                if (hidden < 0 || ::read(ready[0], &byte, 1) != 1)
                    return QByteArray("no hidden process");
                QList<quint32> ids;
                QString reasons;
                InstallerWizardTestAccess::scanRunningViewers(wizard, operation, installDir, &ids, &reasons);
                ::kill(hidden, SIGKILL);
                ::waitpid(hidden, nullptr, 0);
                QStringList texts;
                for (quint32 id : ids)
                    texts << QString::number(id);
                // Three parts: the hidden pid, the ids found joined by commas, and the reasons.
                // The reasons may hold newlines, hence the offset read below.
                return (QString::number(hidden) + '\n' + texts.join(',') + '\n' + reasons).toUtf8();
            },
            &answer));
        const QList<QByteArray> lines = answer.split('\n');
        ASSERT_GE(lines.size(), 3) << answer.toStdString();
        QSet<quint32> found;
        // An empty id list splits into one empty item, which is skipped.
        for (const QByteArray& id : lines.at(1).split(','))
            if (!id.isEmpty())
                found.insert(id.toUInt());
        // As the other account, only its own process in the install folder counts: both root
        // processes are left out, and the hidden process goes into the reasons, not the ids.
        EXPECT_EQ(found, pidsOf({&mine}));
        // Skips the first two lines and their two newlines. For "812\n\npid=812 …" the remainder
        // must read "pid=812 path query errno=" followed by EACCES.
        EXPECT_EQ(QString::fromUtf8(answer.mid(lines.at(0).size() + lines.at(1).size() + 2)),
                  QStringLiteral("pid=%1 path query errno=%2").arg(QString::fromUtf8(lines.at(0))).arg(EACCES));
    }

    QList<quint32> ids;
    QString reasons;
    // As root, the folder alone decides: both install-folder processes are found, whatever their
    // account, and the process outside it is not.
    EXPECT_TRUE(InstallerWizardTestAccess::scanRunningViewers(wizard, InstallerOperation::Uninstall, installDir, &ids, &reasons));
    EXPECT_EQ(QSet<quint32>(ids.begin(), ids.end()), pidsOf({&rootInstalled, &mine}));
    EXPECT_TRUE(reasons.isEmpty()) << reasons.toStdString();
}

TEST_F(OperationRun, CompletionDelayWarningsAndRetries)
{
    // Fixed points of the delay table: the delay shrinks as the percent rises, from 1580 at 0 to
    // 80 at 100.
    for (const auto& [percent, delay] : {std::pair{0, 1580}, std::pair{40, 980}, std::pair{99, 95}, std::pair{100, 80}})
        EXPECT_EQ(InstallerWizard::completionDelayForPercent(percent), delay) << percent;

    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    ASSERT_TRUE(wizard.createSessionDirectory());
    wizard.beginBackendRun(wizard.sessionFilePath("backend_install.log"));

    // Warnings: recorded, replaced, cleared by a successful retry; a second retry waits for the first.
    wizard.recordStepWarning("contextmenu_register", "first");
    // A second warning for the same step replaces the first.
    wizard.recordStepWarning("contextmenu_register", "second");
    EXPECT_EQ(wizard.stepWarnings().value("contextmenu_register"), "second");
    ASSERT_TRUE(wizard.beginStepRetry("contextmenu_register"));
    // While one retry runs, a retry of any step is refused.
    EXPECT_FALSE(wizard.beginStepRetry("temporary_cleanup"));
    wizard.finishStepRetry("temporary_cleanup", true, QString()); // another step's end is ignored
    EXPECT_TRUE(wizard.isStepRetryRunning());
    // A failed finish with an empty detail leaves the translated generic text as the warning.
    wizard.finishStepRetry("contextmenu_register", false, QString());
    EXPECT_EQ(wizard.stepWarnings().value("contextmenu_register"),
              tx("The step could not be completed. Review the diagnostic details."));
    ASSERT_TRUE(wizard.beginStepRetry("contextmenu_register"));
    wizard.finishStepRetry("contextmenu_register", true, QString());
    // A successful retry removes the step's warning altogether.
    EXPECT_FALSE(wizard.stepWarnings().contains("contextmenu_register"));
    wizard.disallowRetries();
    // Once retries are disallowed, a new retry is refused even though none is running.
    EXPECT_FALSE(wizard.beginStepRetry("temporary_cleanup"));
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
}

TEST_F(OperationRun, ContextMenuRetryRunsOnlyTrustedScriptsAndSucceedsOnItsSecondRun)
{
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    const QString installDir = dir.filePath("opt/Tarsilon");
    QString error;
    ASSERT_TRUE(wizardfixture::saveRecord(manifest, installDir, {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"contextmenu", true}, {"desktopicon", false}}, &error))
        << error.toStdString();
    // A registration script that fails on its first run and succeeds on the next.
    const QString marker = dir.filePath("ran-once");
    // On its first run the script creates the marker and fails with a message on stderr; every
    // later run finds the marker and exits 0. The argument loop reads InstallDir= but acts on
    // nothing.
    ASSERT_TRUE(writeFile(installDir + "/SystemIntegration/RegisterWin11ContextMenu.sh",
                          QStringLiteral("for a in \"$@\"; do case \"$a\" in InstallDir=*) ;; esac; done\n"
                                         "if [ -e '%1' ]; then exit 0; fi\n: > '%1'\necho 'registration failed' >&2\nexit 1\n")
                              .arg(marker)
                              .toUtf8()));

    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    ASSERT_TRUE(wizard.createSessionDirectory());
    wizard.beginBackendRun(wizard.sessionFilePath("backend_install.log"));
    wizard.recordStepWarning("contextmenu_register", "not registered");
    // Elevated, a script that is not the installed file of the package never runs.
    tarsilon::os::Elevation::setEffectiveUidForTesting(0);
    // With the effective uid set to 0, a script that is not the package's installed file is
    // refused before it runs, which the absent marker confirms.
    wizard.retryContextMenuRegistration();
    EXPECT_FALSE(wizard.isStepRetryRunning());
    EXPECT_TRUE(wizard.stepWarnings().value("contextmenu_register").startsWith("The registration script does not match"));
    EXPECT_FALSE(QFileInfo::exists(marker));

    // With a non-root uid the script runs: its first run leaves its stderr text as the warning,
    // and its second removes the warning.
    tarsilon::os::Elevation::setEffectiveUidForTesting(4242);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        wizard.retryContextMenuRegistration();
        ASSERT_TRUE(wizard.isStepRetryRunning()) << wizard.stepWarnings().value("contextmenu_register").toStdString()
                                                 << wizard.frontendLogText().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !wizard.isStepRetryRunning(); }, 20000));
        EXPECT_EQ(wizard.stepWarnings().value("contextmenu_register"), run == 1 ? "registration failed" : QString());
        EXPECT_EQ(wizard.stepWarnings().contains("contextmenu_register"), run == 1);
    }

    // Clears the uid override so later tests see the real uid.
    tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt);

    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
}

TEST_F(OperationRun, DirectoryCleanupRetryRefusesAFolderNotNamedForTheProduct)
{
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    // A folder not named for the product, which the cleanup retry below must refuse.
    const QString installDir = dir.filePath("opt/Elsewhere");
    QString error;
    ASSERT_TRUE(wizardfixture::saveRecord(manifest, installDir, {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"contextmenu", false}, {"desktopicon", false}}, &error))
        << error.toStdString();
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    wizard.setOperation(InstallerOperation::Uninstall);
    ASSERT_TRUE(wizard.createSessionDirectory());
    wizard.beginBackendRun(wizard.sessionFilePath("backend_uninstall.log"));
    const QJsonArray actions{QJsonObject{{"stage", "remove"}, {"kind", "step"}, {"status", "completed"}, {"detail", ""}},
                             QJsonObject{{"stage", "install_dir_cleanup"}, {"kind", "step"}, {"status", "warning"},
                                         {"detail", "left behind"}}};
    // The result file must be in the session folder before finishBackendRun, which reads it into
    // the completion page and the step warnings.
    ASSERT_TRUE(writeFile(wizard.sessionFilePath("operation_result.json"),
                          QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                                    {"operation", "uninstall"},
                                                    {"status", "completed_with_warnings"},
                                                    {"detail", ""},
                                                    {"summary", QJsonObject{{"completed", 1}, {"failed", 0}, {"skipped", 0},
                                                                            {"cancelled", 0}}},
                                                    {"actions", actions}})
                              .toJson()));
    // With no record left, the retry has only the install folder itself to go by.
    wizardfixture::clearRecords(); // the product is not registered any more
    wizard.finishBackendRun(BackendRunState::Finished, 0, "", "", "");
    ASSERT_EQ(wizard.currentPage(), InstallerWizardPage::Completion);
    ASSERT_TRUE(wizard.stepWarnings().contains("install_dir_cleanup"));
    int prepared = 0;
    InstallerFinishingSteps steps;
    // The hook counts calls; a count of 0 afterwards shows the refusal came before any
    // preparation.
    steps.prepareInstallDirectoryCleanup = [&prepared](const InstallDirectoryCleanupRequest&, QString*, QStringList*,
                                                       QString*) {
        ++prepared;
        return false;
    };
    wizard.setFinishingSteps(steps);
    wizard.retryInstallDirectoryCleanup();
    EXPECT_FALSE(wizard.isStepRetryRunning());
    EXPECT_EQ(prepared, 0);
    // The refusal warning names the folder in native separators.
    EXPECT_TRUE(wizard.stepWarnings().value("install_dir_cleanup").contains(QDir::toNativeSeparators(installDir)))
        << wizard.stepWarnings().value("install_dir_cleanup").toStdString();
    EXPECT_TRUE(wizard.frontendLogText().contains("Installation directory cleanup refused."));
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
}
