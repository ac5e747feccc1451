// A backend run's progress events, its result file and the one outcome the wizard decides, driven by
// fixture files in the wizard's session folder.
#include "BackendPackage.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxProgressBar.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tarsilon::test;

namespace {

// Builds one action entry of kind "step". The result files below use it for their seven stages,
// and withStage uses it to replace or add actions. The detail defaults to empty, so a replaced
// action loses any detail it had.
QJsonObject action(const QString& stage, const QString& status, const QString& detail = {})
{
    return {{"stage", stage}, {"kind", "step"}, {"status", status}, {"detail", detail}};
}

// A result of a complete install, with `edit` applied.
QByteArray resultFile(const std::function<void(QJsonObject&)>& edit = {})
{
    // Each of the seven stages is marked completed. This matches the summary's count of 7 below.
    QJsonArray actions;
    for (const char* stage : {"request_validation", "files", "module_manifest", "vcredist", "delivery_cleanup",
                              "installer_state", "remove"})
        actions.append(action(stage, "completed"));
    // The summary is fixed here and is not recomputed after `edit` runs. A row that fails a stage
    // still reports seven completed and none failed, so these tests decide only from the actions
    // and the overall status.
    QJsonObject root{{"schemaVersion", 1},
                     {"operation", "install"},
                     {"status", "succeeded"},
                     {"detail", ""},
                     {"summary", QJsonObject{{"completed", 7}, {"failed", 0}, {"skipped", 0}, {"cancelled", 0}}},
                     {"actions", actions}};
    // `edit` runs last, so it can overwrite any field, including "status" or "schemaVersion". An
    // empty function leaves the clean install as built.
    if (edit)
        edit(root);
    // The output is indented, which is the toJson default, and QJsonObject keeps its keys sorted.
    // So "schemaVersion" sits on its own line followed by a comma and a line end, and the log
    // check at the end of OneOutcomePerRun depends on that text.
    return QJsonDocument(root).toJson();
}

// Sets the status of the first action of `stage`, or appends one.
std::function<void(QJsonObject&)> withStage(const QString& stage, const QString& status, const QString& overall = {})
{
    // Captures by value, so the returned edit stays valid after the arguments go out of scope.
    return [=](QJsonObject& root) {
        QJsonArray actions = root.value("actions").toArray();
        bool found = false;
        // Stops at the first match, so only the first action of a stage that appears twice is
        // replaced.
        for (int i = 0; i < actions.size() && !found; ++i) {
            if (actions.at(i).toObject().value("stage").toString() == stage) {
                actions.replace(i, action(stage, status));
                found = true;
            }
        }
        // A stage that is not yet listed is added as an extra action. For example, withStage("x",
        // ...) makes an eighth action.
        if (!found)
            actions.append(action(stage, status));
        // toArray returned a copy, so the changed array has to be written back into the root.
        root.insert("actions", actions);
        // The overall status changes only when one is given, for example
        // "completed_with_warnings". Otherwise the result stays "succeeded".
        if (!overall.isEmpty())
            root.insert("status", overall);
    };
}

// Applies `a` and then `b` to the same root. When both set the overall status, `b` wins.
std::function<void(QJsonObject&)> both(std::function<void(QJsonObject&)> a, std::function<void(QJsonObject&)> b)
{
    return [=](QJsonObject& root) {
        a(root);
        b(root);
    };
}

// Each test gets a fresh temporary folder holding a version 1.0.0 manifest and an install folder
// with four files already written.
class Outcome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The environment variable set below is removed in TearDown, so the automatic "Ok" answer
        // does not reach later tests.
        wizardfixture::prepareWizardTest();
        // Notices (the declined authorization, unfinished steps of an earlier run) are answered at once.
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
        installDir = dir.filePath("opt/Tarsilon");
        // These files are written before any wizard is built, so every wizard in the suite starts
        // with them already on disk.
        for (const char* name : {"Tarsilon", "TarsilonMaintenance", "unins000", "unins000.dat"})
            ASSERT_TRUE(writeFile(installDir + "/" + name));
    }
    void TearDown() override
    {
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        // Removes saved install records, such as the newer-version record that SpecialEnds saves,
        // so they do not affect the next test.
        wizardfixture::clearRecords();
    }

    // A wizard whose run of `operation` has begun, with the result file `result` (none: missing).
    std::unique_ptr<InstallerWizard> wizardFor(InstallerOperation operation, const std::optional<QByteArray>& result,
                                               const QByteArray& backendLog = {})
    {
        // The order matters. The session folder has to exist before sessionFilePath names files in
        // it, and the backend log and result are written only after beginBackendRun. They are the
        // files finishBackendRun later finds.
        auto wizard = std::make_unique<InstallerWizard>(manifest, nullptr, QStringList{"TarsilonSetup"});
        wizard->setOperation(operation);
        wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->setText(installDir);
        EXPECT_TRUE(wizard->createSessionDirectory());
        wizard->beginBackendRun(wizard->sessionFilePath("backend_install.log"));
        EXPECT_TRUE(writeFile(wizard->sessionFilePath("backend_install.log"), backendLog));
        // With no result, no file is written at all. This is the "result missing" case, which is
        // different from an empty or broken file.
        if (result)
            EXPECT_TRUE(writeFile(wizard->sessionFilePath("operation_result.json"), *result));
        return wizard;
    }

    QTemporaryDir dir;
    QString manifest;
    QString installDir;
};

// Each row drives one wizard from the end of a backend run to the Completion page, then checks the
// outcome it decided, its message, exit code and success, and what is left in the session folder.
TEST_F(Outcome, OneOutcomePerRun)
{
    // A backend log whose file entry reports the destination in use and a default to Abort. The
    // "file in use" row expects the path /opt/Tarsilon/Tarsilon as the message, with exit code 5.
    const QByteArray inUseLog = "2025-03-12 10:15:02.047   -- File entry --\n"
                                "2025-03-12 10:15:02.047   Dest filename: /opt/Tarsilon/Tarsilon\n"
                                "2025-03-12 10:15:02.047   DeleteFile: The existing file appears to be in use (32). Retrying.\n"
                                "2025-03-12 10:15:02.047   Defaulting to Abort for suppressed message box (Abort/Retry/Ignore):\n"
                                "2025-03-12 10:15:02.047   /opt/Tarsilon/Tarsilon\n";
    // The state, exitCode and runnerError fields are passed to finishBackendRun. The kind,
    // message, endExitCode and succeeded fields are the expected results. backendLog is written as
    // the backend's log.
    struct Row
    {
        const char* label;
        InstallerOperation operation;
        BackendRunState state;
        int exitCode;
        QString runnerError;
        std::optional<QByteArray> result;
        InstallerOutcomeKind kind;
        QString message;
        int endExitCode;
        bool succeeded;
        QByteArray backendLog;
    };
    using K = InstallerOutcomeKind;
    using Op = InstallerOperation;
    const BackendRunState Fin = BackendRunState::Finished;
    // Exit code 3010 means a restart after an install, but after an uninstall it is only a failing
    // exit code carried through as 3010. An uninstall whose "remove" stage completed counts as
    // completed even when the overall status is "failed". A failed required stage names that stage
    // as the message. A result that is missing, unparsable, schema 2 or overall "failed" leaves an
    // install unverified.
    const Row rows[] = {
        {"run not confirmed", Op::Install, BackendRunState::Started, -1, "not monitored", {}, K::InstallResultUnconfirmed, "", 0, false, {}},
        {"uninstall not confirmed", Op::Uninstall, BackendRunState::Started, -1, "", {}, K::UninstallUnmonitored, "", 0, false, {}},
        {"result cancelled", Op::Install, Fin, 2, "", resultFile([](QJsonObject& r) { r.insert("status", " Cancelled "); }), K::Cancelled,
         QStringLiteral("安装已取消。若安装目录中已有部分文件，请重新运行安装器完成安装或清理后重新安装。"), 0, false, {}},
        {"3010 after install", Op::Install, Fin, 3010, "", resultFile(), K::SucceededRestartRequired, "", 0, true, {}},
        {"restart asked in the log", Op::Upgrade, Fin, 0, "", resultFile(), K::SucceededRestartRequired, "", 0, true,
         "Need to restart Windows? Yes\n"},
        {"clean install", Op::Install, Fin, 0, "", resultFile(), K::Succeeded, "", 0, true, {}},
        {"3010 after uninstall", Op::Uninstall, Fin, 3010, "", resultFile(), K::BackendExitCode, "", 3010, false, {}},
        {"file in use", Op::Install, Fin, 5, "", resultFile(), K::FileInUse, "/opt/Tarsilon/Tarsilon", 5, false, inUseLog},
        {"failing exit code", Op::Install, Fin, 42, "", resultFile(), K::BackendExitCode, "", 42, false, {}},
        {"runner error", Op::Repair, BackendRunState::StartFailed, -1, "Cannot start the backend.", {}, K::Message,
         "Cannot start the backend.", 0, false, {}},
        {"files failed", Op::Install, Fin, 0, "", resultFile(withStage("files", "failed", "completed_with_warnings")), K::RequiredStepFailed, "files", 0, false, {}},
        {"module_manifest failed", Op::Modify, Fin, 0, "", resultFile(withStage("module_manifest", "failed")), K::RequiredStepFailed, "module_manifest", 0, false, {}},
        {"vcredist cancelled in a success", Op::Install, Fin, 0, "", resultFile(withStage("vcredist", "cancelled")), K::RequiredStepFailed, "vcredist", 0, false, {}},
        {"request re-check failed", Op::Install, Fin, 0, "",
         resultFile([](QJsonObject& r) {
             QJsonArray actions = r.value("actions").toArray();
             actions.append(action("request_validation", "failed"));
             r.insert("actions", actions);
         }),
         K::RequiredStepFailed, "request_validation", 0, false, {}},
        {"request never validated", Op::Install, Fin, 0, "",
         resultFile(both(withStage("request_validation", "skipped"), withStage("x", "completed", "completed_with_warnings"))),
         K::InstallResultUnverified, "", 0, false, {}},
        {"result missing", Op::Install, Fin, 0, "", std::nullopt, K::InstallResultUnverified, "", 0, false, {}},
        {"result not JSON", Op::Install, Fin, 0, "", QByteArray("{\"schemaVersion\": 1, \"status\": "), K::InstallResultUnverified, "", 0, false, {}},
        {"result of schema 2", Op::Install, Fin, 0, "", resultFile([](QJsonObject& r) { r.insert("schemaVersion", 2); }), K::InstallResultUnverified, "", 0, false, {}},
        {"overall status failed", Op::Install, Fin, 0, "", resultFile([](QJsonObject& r) { r.insert("status", "failed"); }), K::InstallResultUnverified, "", 0, false, {}},
        {"unselected files kept", Op::Install, Fin, 0, "", resultFile(withStage("delivery_cleanup", "failed")), K::DeliveryCleanupIncomplete, "", 0, false, {}},
        // A repair needs no cleanup; its re-check finds the fixture's listed files absent.
        {"repair needs no cleanup", Op::Repair, Fin, 0, "", resultFile(withStage("delivery_cleanup", "skipped")), K::RepairIncomplete, "", 0, false, {}},
        {"uninstall without result", Op::Uninstall, Fin, 0, "", std::nullopt, K::UninstallResultUnavailable, "", 0, false, {}},
        {"uninstall that removed nothing", Op::Uninstall, Fin, 0, "", resultFile(withStage("remove", "failed")), K::UninstallIncomplete, "", 0, false, {}},
        {"uninstall removed, status failed", Op::Uninstall, Fin, 0, "", resultFile([](QJsonObject& r) { r.insert("status", "failed"); }),
         K::UninstallCompleted, "", 0, true, {}},
        {"clean uninstall", Op::Uninstall, Fin, 0, "", resultFile(), K::UninstallCompleted, "", 0, true, {}},
    };
    // A new wizard is built for each row, so no state carries over from one row to the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto wizard = wizardFor(row.operation, row.result, row.backendLog);
        // The log path is taken before the run ends, because a successful end removes the session
        // together with this log.
        const QString logPath = wizard->frontendLogPath();
        // "pid=1" is the process detail that the log check below expects to find as "pid=1".
        wizard->finishBackendRun(row.state, row.exitCode, row.runnerError, "pid=1", "");
        // A success ends after the finishing phase's worker.
        EXPECT_TRUE(waitUntil([&] { return wizard->currentPage() == InstallerWizardPage::Completion; }, 30000));
        EXPECT_EQ(wizard->outcomeKind(), row.kind);
        EXPECT_EQ(wizard->resultMessage(), row.message);
        EXPECT_EQ(wizard->exitCode(), row.endExitCode);
        EXPECT_EQ(wizard->operationSucceeded(), row.succeeded);
        // Only rows that report Finished confirm the end of the process. Started and StartFailed
        // rows do not.
        EXPECT_EQ(wizard->isProcessEndConfirmed(), row.state == Fin);
        // A success removes the session with its logs, unless an uninstall left steps to look at.
        const bool sessionRemoved = row.succeeded
                                    && (row.operation != Op::Uninstall || !wizard->completionNeedsAttention());
        EXPECT_EQ(QFileInfo::exists(wizard->sessionDirectory()), !sessionRemoved);
        // The log went with the session, so there is nothing left to read.
        if (sessionRemoved)
            continue;
        const QString log = QString::fromUtf8(readFile(logPath));
        // Rows that never finished log their own exit code, for example "exitCode=-1".
        EXPECT_TRUE(log.contains(QStringLiteral("Backend finished. operation=%1 exitCode=%2")
                                     .arg(installerOperationWord(row.operation))
                                     .arg(row.exitCode)));
        EXPECT_TRUE(log.contains("Backend process details. pid=1"));
        // The line must appear exactly when the result is missing or lacks the indented schema 1
        // line. The "not JSON" row has "schemaVersion": 1 with no following line end, and the
        // schema 2 row has a different value, so both count as unavailable.
        EXPECT_EQ(log.contains("Backend operation result unavailable."), !row.result.has_value()
                                                                             || !row.result->contains("\"schemaVersion\": 1,\n"));
        // Removes the session that a failed or attention-needing end left behind.
        EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
    }
}

// Covers ends that do not follow the outcome table: a declined elevation, a cancellation by the
// user, a partial uninstall, and a newer version already installed.
TEST_F(Outcome, SpecialEnds)
{
    // Declined elevation: back to the page the run started from, nothing ended.
    for (const auto& [operation, page] : {std::pair{InstallerOperation::Install, InstallerWizardPage::Confirm},
                                          std::pair{InstallerOperation::Repair, InstallerWizardPage::Repair},
                                          std::pair{InstallerOperation::Uninstall, InstallerWizardPage::Uninstall}}) {
        auto wizard = wizardFor(operation, resultFile());
        // The Progress page is shown first, so a return to the starting page can be observed.
        wizard->showPage(InstallerWizardPage::Progress);
        // A start failure with exit code 1223 and no runner error returns the wizard to the page
        // the operation started from.
        wizard->finishBackendRun(BackendRunState::StartFailed, 1223, "", "", "");
        EXPECT_EQ(wizard->currentPage(), page);
        EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
    }

    // The user cancelled: a cancelled end whatever the exit code.
    auto cancelled = wizardFor(InstallerOperation::Install, std::nullopt);
    // Cancellation is requested before the run finishes. Exit code 1 would otherwise be a failure.
    cancelled->requestCancellation();
    cancelled->finishBackendRun(BackendRunState::Finished, 1, "", "", "");
    EXPECT_TRUE(cancelled->isCompletionCancelled());
    EXPECT_FALSE(cancelled->isEndedByCancellation()); // the end took the flag over
    EXPECT_EQ(cancelled->completionTitle(), QStringLiteral("已取消"));
    EXPECT_TRUE(cancelled->removeInstallerSessionDirectory());

    // A removal that finished with failures leaves a warning.
    auto partial = wizardFor(InstallerOperation::Uninstall, resultFile([](QJsonObject& r) { r.insert("status", "failed"); }));
    partial->finishBackendRun(BackendRunState::Finished, 0, "", "", "");
    EXPECT_EQ(partial->stepWarnings().keys(), QStringList{"uninstall_cleanup"});
    EXPECT_TRUE(partial->completionNeedsAttention());
    EXPECT_TRUE(partial->removeInstallerSessionDirectory());

    // A newer installed version explains a failing exit code.
    const QString newer = wizardfixture::writeManifest(dir.filePath("newer"), wizardfixture::shippedManifest("9.0.0"));
    QString error;
    ASSERT_TRUE(wizardfixture::saveRecord(newer, installDir, {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"contextmenu", false}, {"desktopicon", false}}, &error))
        << error.toStdString();
    auto wizard = wizardFor(InstallerOperation::Install, resultFile());
    wizard->finishBackendRun(BackendRunState::Finished, 1, "", "", "");
    EXPECT_EQ(wizard->outcomeKind(), InstallerOutcomeKind::NewerVersionInstalled);
    EXPECT_EQ(wizard->exitCode(), 0);
    EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
}

// Checks two things: how the progress bar target moves, and how failure events are read from the
// progress file, both while the run is going and when it ends.
TEST_F(Outcome, ProgressEventsAndTheBar)
{
    auto wizard = wizardFor(InstallerOperation::Install, resultFile());
    const QString progress = wizard->sessionFilePath("progress_events.jsonl");
    // Polling starts before the file exists. The events are written afterwards and read on demand.
    wizard->startProgressPolling(progress);
    auto* bar = wizard->findChild<UxProgressBar*>("ProgressBar");
    ASSERT_NE(bar, nullptr);

    // The bar's target only grows; a percent above 100 counts as 100.
    wizard->updateProgressDisplay("Copying", "files", 40);
    EXPECT_EQ(wizard->progressTarget(), 40);
    wizard->updateProgressDisplay("Copying", "files", 20);
    EXPECT_EQ(wizard->progressTarget(), 40);
    wizard->updateProgressDisplay("Copying", "files", 150);
    EXPECT_EQ(wizard->progressTarget(), 100);

    // Failure events are collected once each, also the last one whose line end never came.
    ASSERT_TRUE(writeFile(progress,
                          "{\"operation\":\"install\",\"stage\":\"files\",\"status\":\"running\",\"percent\":42.5}\n"
                          "not json\n\n"
                          "{\"operation\":\"install\",\"stage\":\"files\",\"status\":\"failed\",\"errorCode\":7,"
                          "\"exitCode\":2.5,\"detail\":\"disk full\",\"logPath\":\"/l.log\",\"extra\":[1]}\n"
                          "{\"operation\":\"install\",\"stage\":\"error\",\"status\":\"running\",\"detail\":true,"
                          "\"errorCode\":null}\n"
                          "{\"operation\":\"install\",\"stage\":\"vcredist\",\"status\":\"failed\"}"));
    // Reading twice must not duplicate entries. The line with no line end is not taken yet, so
    // eleven entries remain, from two events.
    wizard->readBackendProgressEvents();
    wizard->readBackendProgressEvents();
    EXPECT_EQ(wizard->progressFailureDetails(),
              (QStringList{"operation: install", "stage: files", "status: failed", "errorCode: 7", "exitCode: 0",
                           "detail: disk full", "logPath: /l.log", "operation: install", "stage: error",
                           "status: running", "detail: true"}));
    // The "/l.log" named by the failed event does not become the failure log path here.
    EXPECT_EQ(wizard->progressFailureLogPath(), "");
    // Ending the run reads the unterminated "vcredist" line, and its three entries follow the
    // first eleven.
    wizard->finishBackendRun(BackendRunState::Finished, 0, "", "", "");
    EXPECT_EQ(wizard->progressFailureDetails().mid(11), (QStringList{"operation: install", "stage: vcredist", "status: failed"}));
    // Three failure events in total, each logged once despite the repeated reads.
    EXPECT_EQ(wizard->frontendLogText().count("Progress failure event. "), 3);
    // The success ends after the finishing phase's worker, which writes into the session.
    EXPECT_TRUE(waitUntil(
        [&] { return !wizard->isFinishingRunning() && wizard->currentPage() == InstallerWizardPage::Completion; }, 30000));
    EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
}

// The same decisions on what the backend stand-in really leaves behind, fault switch by fault switch.
TEST_F(Outcome, StandInRuns)
{
    // Builds a package around the real backend target, so that each fault runs a real child
    // process.
    const QString package = backendpackage::make(TARSILON_BACKEND_SETUP);
    struct Row
    {
        const char* fault;
        InstallerOutcomeKind kind;
        const char* message; // "@" stands for the install folder
        int exitCode;
        bool succeeded;
    };
    using K = InstallerOutcomeKind;
    // Each fault string is passed to the backend through TARSILON_TEST_BACKEND_FAULT. The
    // "fragments" fault writes progress in pieces, and the "files" failure must still be seen
    // exactly once.
    const Row rows[] = {
        {"", K::Succeeded, "", 0, true},
        {"exit=3010", K::SucceededRestartRequired, "", 0, true},
        {"stage=vcredist:cancelled", K::RequiredStepFailed, "vcredist", 0, false},
        {"result=none", K::InstallResultUnverified, "", 0, false},
        {"result=malformed", K::InstallResultUnverified, "", 0, false},
        {"file-in-use", K::FileInUse, "@/FixtureViewer", 5, false},
        {"progress=fragments,stage=files:failed", K::BackendExitCode, "", 1, false},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        // A separate target folder for each row, numbered from 1, so that the files left by one
        // run do not affect the next.
        const QString target = tempRoot() + QStringLiteral("/standin/%1").arg(++index);
        // The wizard's manifest names its own programs; the stand-in installs the fixture's beside them.
        for (const char* name : {"Tarsilon", "TarsilonMaintenance"})
            ASSERT_TRUE(writeFile(target + "/" + name));
        // No result is written here, because the backend writes the real one. The install folder
        // set by wizardFor is then replaced by this row's target.
        auto wizard = wizardFor(InstallerOperation::Install, std::nullopt);
        wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->setText(target);
        const QString session = wizard->sessionDirectory();
        BackendSetupRequest request =
            backendpackage::installRequest(InstallerOperation::Install, {"core"}, {}, session, target);
        // The request points the backend log at the wizard's own log path. The files:failed row
        // checks the failure log path against it.
        request.files.backendLog = wizard->backendLogPath();
        // Set before startBackend so the child process inherits it, and removed after the run so
        // the next row starts without a fault.
        qputenv("TARSILON_TEST_BACKEND_FAULT", row.fault);
        wizard->startProgressPolling(request.files.progressEvents);
        wizard->startBackend(package + "/backend/Tarsilon_BackendSetup", buildBackendSetupArguments(request), session,
                             wizard->backendLogPath());
        // Waits until the runner is released and the Completion page is shown, allowing up to 60 s
        // for a real process.
        EXPECT_TRUE(waitUntil(
            [&] { return wizard->backendRunner() == nullptr && wizard->currentPage() == InstallerWizardPage::Completion; },
            60000));
        qunsetenv("TARSILON_TEST_BACKEND_FAULT");
        EXPECT_EQ(wizard->outcomeKind(), row.kind);
        EXPECT_EQ(wizard->resultMessage(), QString::fromUtf8(row.message).replace("@", target));
        EXPECT_EQ(wizard->exitCode(), row.exitCode);
        EXPECT_EQ(wizard->operationSucceeded(), row.succeeded);
        if (QByteArray(row.fault).contains("files:failed")) {
            EXPECT_EQ(wizard->progressFailureDetails().count("stage: files"), 1);
            EXPECT_EQ(wizard->progressFailureLogPath(), wizard->backendLogPath());
        }
        EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
    }
}

// Uses the simplified Chinese translator, so every expected text is the translated one and not the
// source text.
TEST(OutcomeTexts, StageNamesStatusesAndCleanupFailures)
{
    installBootstrapperTranslator(QStringLiteral("chinesesimp"));
    QTemporaryDir dir;
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    // Stage names are matched after trimming and ignoring case. An unknown stage is returned
    // unchanged, and an empty stage gets a fixed translated fallback.
    EXPECT_EQ(wizard.stageDisplayName(" FILES "), QStringLiteral("应用程序文件"));
    EXPECT_EQ(wizard.stageDisplayName("cleanup"), "cleanup");
    EXPECT_EQ(wizard.stageDisplayName(""), QStringLiteral("未知阶段"));
    const auto tr = [](const char* source) { return QCoreApplication::translate("InstallerWizard", source); };
    // The display name of "installer_state" depends on the operation. Install shows the
    // saved-record text, while uninstall shows a different translated text.
    EXPECT_EQ(wizard.stageDisplayName("installer_state"), tr("Save Installation Record"));
    wizard.setOperation(InstallerOperation::Uninstall);
    EXPECT_EQ(wizard.stageDisplayName("installer_state"), QStringLiteral("删除安装状态"));
    // Status words are also trimmed and matched without case. The next check confirms that the
    // translation is really installed, so this comparison tests something.
    EXPECT_EQ(InstallerWizard::actionStatusText(" Warning"), tr("Needs Attention"));
    EXPECT_NE(tr("Needs Attention"), "Needs Attention");
    EXPECT_EQ(InstallerWizard::actionStatusText("other"), QStringLiteral("未知"));

    struct Row
    {
        const char* label;
        QString detail;
        QList<CleanupFailure> failures;
    };
    // "line form" splits on "; " and takes each path before "(error N)". A text before ": " is
    // dropped, and line ends also separate entries. The JSON form reads each cleanupFailures
    // detail. A remover line keeps "%1 %2" as literal text. A relative path, "Windows error" or a
    // code that is not a number make the whole detail yield no failures.
    const Row rows[] = {
        {"line form", "Cannot delete /opt/T/a.so (error 13); Cannot remove shortcut: /home/u/Desktop/T.desktop (error 1)",
         {{"/opt/T/a.so", 13}, {"/home/u/Desktop/T.desktop", 1}}},
        {"after a colon and on new lines", "Stage remove: /opt/T/dir with space (error 39)\nCannot inspect /opt/T/x (error 5)",
         {{"/opt/T/dir with space", 39}, {"/opt/T/x", 5}}},
        {"JSON form",
         R"j({"cleanupFailures":[{"detail":"Cannot delete /var/lib/t/x (error 16)"},{"detail":"/tmp/y (error 2)"}]})j",
         {{"/var/lib/t/x", 16}, {"/tmp/y", 2}}},
        {"a remover line: placeholders kept, a byte that is not UTF-8 read as U+FFFD",
         QString::fromUtf8("/home/jos\xe9/Tarsilon/100%1 %2 (error 0): Linked path was preserved: /home/jos\xe9/Tarsilon/100%1 %2"),
         {{QStringLiteral("/home/jos\uFFFD/Tarsilon/100%1 %2"), 0}}},
        {"relative paths and other forms", "Cannot delete opt/x (error 1); /a (Windows error 5); /b (error x)", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The order of the failures has to match the order in which they appear in the detail.
        EXPECT_EQ(parseCleanupFailures(row.detail), row.failures);
    }
}

} // namespace
