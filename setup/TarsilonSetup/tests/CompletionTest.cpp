// The Completion page's texts and sections for the ways an operation can end.
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>

#include <QtPrinters.h>
#include <TestFiles.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using namespace tarsilon::test;
using Access = InstallerWizardTestAccess;
using K = InstallerOutcomeKind;
using Op = InstallerOperation;

namespace {

// Translates a source string in the wizard's context, as the wizard itself does, so expected texts
// follow the language of the test run.
QString tr(const char* source)
{
    return QCoreApplication::translate("InstallerWizard", source);
}

// Each test gets `packageIn`'s manifest in a fresh folder, so every wizard is built over a package
// that has a backend file beside it.
class Completion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        manifest = completionfixture::packageIn(dir.path());
    }
    void TearDown() override { wizardfixture::clearRecords(); }

    // Texts of the visible labels below `root`, in creation order.
    static QStringList labelTexts(const QWidget* root)
    {
        // `findChildren` searches recursively, so labels inside nested row widgets are included,
        // ordered as Qt returns them.
        QStringList texts;
        for (const UxLabel* label : root->findChildren<UxLabel*>())
            texts << label->text();
        return texts;
    }

    QTemporaryDir dir;
    QString manifest;
};

// Each row ends a fresh wizard through the test access with one operation and one outcome kind. It
// then checks the title, the result text where one is given, and the page.
TEST_F(Completion, TitleAndResultTextForEveryOutcome)
{
    struct Row
    {
        const char* label;
        Op operation;
        bool succeeded;
        K kind;
        QString message;
        int exitCode;
        QStringList warnings; // step warnings before the end
        QString title;
        std::optional<QString> text; // none: the progress page's cancellation text
    };
    // In the file-in-use row this path is the message and 5 the exit code; the expected text
    // includes only the path.
    const QString file = "/opt/Tarsilon/Tarsilon";
    // Strings written here as literals are compared as they are; those wrapped in tr go through
    // the translator first.
    const Row rows[] = {
        {"message", Op::Install, false, K::Message, "Cannot start.", 0, {}, "执行失败", QString("Cannot start.")},
        {"cancelled", Op::Install, false, K::Cancelled, "", 0, {}, "执行失败", std::nullopt},
        {"exit code", Op::Install, false, K::BackendExitCode, "", 42, {}, "执行失败", QString("操作未完成，退出码：42")},
        {"file in use", Op::Install, false, K::FileInUse, file, 5, {}, "执行失败",
         tr("Cannot replace the file because another program is using it:\n%1\nClose the program or preview window "
            "using this file, then run the installer again.")
             .arg(file)},
        {"newer version", Op::Install, false, K::NewerVersionInstalled, "", 0, {}, "已安装更新版本",
         QString("已安装 Tarsilon ，当前安装包版本为 1.0.0。为避免降级覆盖，请退出安装器。")},
        {"install", Op::Install, true, K::Succeeded, "", 0, {}, "完成", QString("Tarsilon 已安装完成。")},
        {"modify", Op::Modify, true, K::Succeeded, "", 0, {}, "完成", QString("Tarsilon 功能与选项修改已完成。")},
        {"install with warnings", Op::Install, true, K::Succeeded, "", 0, {"contextmenu_register"},
         tr("Completed with Warnings"), QString("Tarsilon 已安装完成。")},
        {"restart", Op::Install, true, K::SucceededRestartRequired, "", 0, {}, "完成",
         QString("Tarsilon 已安装完成，部分系统集成需重启计算机后生效。\n\n右键菜单相关文件正在被系统或安全软件占用，"
                 "安装器已安排在重启计算机后完成替换。重启前，Tarsilon 主程序可以正常使用；右键菜单可能继续使用旧配置，"
                 "或暂未更新到本次安装内容。")},
        {"uninstall", Op::Uninstall, true, K::UninstallCompleted, "", 0, {}, "完成", QString("Tarsilon 已卸载完成。")},
        {"uninstall with warnings", Op::Uninstall, true, K::UninstallCompleted, "", 0, {"user_data"},
         tr("Uninstall Incomplete"),
         tr("Uninstall cleanup is incomplete. Review the remaining items below, retry the unfinished steps, or export "
            "a diagnostic package.")},
        {"uninstall incomplete", Op::Uninstall, false, K::UninstallIncomplete, "", 0, {}, "执行失败",
         tr("Uninstall did not complete all steps. Review the diagnostic information and installer log below.")},
        {"uninstall result unavailable", Op::Uninstall, false, K::UninstallResultUnavailable, "", 0, {},
         tr("Uninstall Result Unconfirmed"),
         tr("The uninstaller has exited, but its final result is unavailable. Program removal or cleanup may already "
            "be complete. Export the diagnostic package and send it to technical support.")},
        {"uninstall unmonitored", Op::Uninstall, false, K::UninstallUnmonitored, "", 0, {},
         tr("Uninstall Result Unconfirmed"),
         tr("The uninstaller could not be monitored and may still be running. Its final result cannot be confirmed. "
            "Export the diagnostic package and send it to technical support.")},
        {"uninstaller unverified", Op::Uninstall, false, K::UninstallerUnverified, "", 0, {}, "执行失败",
         tr("The uninstaller could not be verified. No uninstall process was started. See the diagnostic package for "
            "the missing or ambiguous files.")},
        {"install unconfirmed", Op::Install, false, K::InstallResultUnconfirmed, "", 0, {}, "执行失败",
         tr("The installation result is unconfirmed. The backend may still be running. Do not start another "
            "installation until it has exited.")},
        {"install unverified", Op::Install, false, K::InstallResultUnverified, "", 0, {}, "执行失败",
         tr("The installation result could not be verified. Export the diagnostic package and contact technical "
            "support.")},
        {"required step", Op::Install, false, K::RequiredStepFailed, "vcredist", 0, {}, "执行失败",
         tr("A required installation step did not complete: %1").arg("Microsoft Visual C++ 运行库")},
        {"repair incomplete", Op::Repair, false, K::RepairIncomplete, "", 0, {}, "执行失败",
         tr("Repair is incomplete. Required files are still missing, damaged, or could not be verified. Review the "
            "file details before trying again.")},
        {"delivery cleanup", Op::Install, false, K::DeliveryCleanupIncomplete, "", 0, {}, "执行失败",
         tr("The installation backend did not finish removing unselected feature files. See the diagnostic details.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto wizard = completionfixture::wizard(manifest);
        wizard->setOperation(row.operation);
        // Warnings are set before completion because that is when the title is chosen. A success
        // with a warning gets "Completed with Warnings", and an uninstall with one gets "Uninstall
        // Incomplete" instead of the plain title.
        for (const QString& step : row.warnings)
            Access::setStepWarning(*wizard, step, "left over");
        Access::complete(*wizard, row.succeeded, row.kind, row.message, row.exitCode);
        EXPECT_EQ(wizard->completionTitle(), row.title);
        // The cancelled row checks only the title, because its text comes from the progress page.
        if (row.text)
            EXPECT_EQ(wizard->outcomeMessage(), *row.text);
        // Every outcome, success or failure, lands on the Completion page.
        EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Completion);
    }
}

TEST_F(Completion, SucceededTextCollectsItsExtraLines)
{
    // A failed shared-settings removal and an unverified shortcut add their lines, in that order.
    auto wizard = completionfixture::wizard(manifest);
    wizard->setOperation(Op::Install);
    wizard->requested.tasks.insert("desktopicon", true);
    // Starting counts are completed 2 and failed 1: the legacy shared-settings removal failed, and
    // the desktop shortcut reports completed.
    Access::setResult(*wizard, completionfixture::result("succeeded", {"files:completed", "legacy_machine_settings:failed",
                                                                       "desktop_shortcut:completed"}));
    // With desktopicon selected, the recount turns the shortcut action into a failure when the
    // shortcut cannot be verified, as in the recount test below.
    wizard->applyDesktopShortcutOutcome("after_install");
    Access::complete(*wizard, true, K::Succeeded);
    // The success line comes first, then the settings line, then the shortcut line, each separated
    // by a newline.
    EXPECT_EQ(wizard->completionMessage(),
              QString("Tarsilon 已安装完成。\n") + tr("Previous shared settings could not be removed. Your personal "
                                                      "settings were kept.")
                  + "\n" + tr("The desktop shortcut could not be verified. You can retry below."));
    EXPECT_EQ(wizard->completionTitle(), tr("Completed with Warnings"));
    // An unverified shortcut leaves a retry button on the page.
    ASSERT_NE(wizard->findChild<UxPushButton*>("RetryDesktopShortcutButton"), nullptr);

    // A repair's text follows its re-check.
    struct Repair
    {
        int before;
        int after;
        QString text;
    };
    // `before` and `after` count the integrity issues before the repair and at the re-check. The
    // 2, 1 row gives 2 − 1 = 1 recovered and 1 remaining in the area's summary line.
    for (const Repair& row : {Repair{0, 0, "Tarsilon 已重新应用安装内容，完整性复查通过。"},
                              Repair{2, 0, "Tarsilon 已重新应用安装内容，修复前异常已恢复，完整性复查通过。"},
                              Repair{2, 1, "Tarsilon 已重新应用安装内容，但完整性复查仍发现 1 项异常。"}}) {
        auto repair = completionfixture::wizard(manifest);
        repair->setOperation(Op::Repair);
        for (int i = 0; i < row.before; ++i)
            addIntegrityIssue(repair->repairIssuesBefore, 1, 0, "f", QString("/opt/T/f%1").arg(i), "", true);
        for (int i = 0; i < row.after; ++i)
            addIntegrityIssue(repair->repairIssuesAfter, 1, 0, "f", QString("/opt/T/f%1").arg(i), "", true);
        Access::complete(*repair, true, K::Succeeded);
        EXPECT_EQ(repair->completionMessage(), row.text);
        const QStringList texts = labelTexts(repair->repairResultArea());
        // The before-and-after summary line appears only when the re-check still finds an issue.
        EXPECT_EQ(texts.contains(QString("修复前发现 2 项异常，已恢复 1 项，仍有 1 项异常。")), row.after == 1);
        // A details widget listing the remaining issues exists only when `after` is above zero.
        EXPECT_EQ(repair->findChildren<InstallerDetails*>().size(), row.after > 0 ? 1 : 0);
    }
}

TEST_F(Completion, StepDetailsRowsReasonsAndCheckAgain)
{
    // 81 unfinished actions: 80 rows and a count of the rest.
    QStringList many{"files:completed"};
    // One completed step plus 81 failed ones. Completed steps get no row, so 81 rows are due; the
    // cap at 80 shows 80 and counts 1 in the "more" label.
    for (int i = 0; i < 81; ++i)
        many << QString("step%1:failed").arg(i);
    auto wizard = completionfixture::wizard(manifest);
    Access::setResult(*wizard, completionfixture::result("failed", many));
    Access::complete(*wizard, false, K::Message, "failed");
    EXPECT_EQ(wizard->stepDetailsArea()->findChildren<QWidget*>("StepDetailsRow").size(), 80);
    const auto* more = wizard->findChild<UxLabel*>("StepDetailsMoreLabel");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("另有 1 项未显示。"));
    // No failed step here is "close", so the Check Again button is absent.
    EXPECT_EQ(wizard->findChild<UxPushButton*>("StepDetailsCheckAgainButton"), nullptr);

    // The reason under each stage name, and "Check Again" after a failed "close".
    BackendOperationResult result =
        completionfixture::result("failed", {"close:failed", "files:cancelled", "contextmenu_register:warning",
                                             "start_menu_shortcut:failed", "prepare:completed"});
    // The close row's reason comes from its error code; the cancelled and warning rows get detail
    // texts instead.
    result.actions[0].errorCode = "close_force_not_authorized";
    result.actions[1].detail = "cancellation requested.";
    result.actions[2].detail = "some detail";
    auto closing = completionfixture::wizard(manifest);
    Access::setResult(*closing, result);
    Access::complete(*closing, false, K::Message, "failed");
    QStringList rows;
    for (const QWidget* row : closing->findChildren<QWidget*>("StepDetailsRow"))
        rows << labelTexts(row).join(" | ");
    // Each row joins its labels as status | stage name, with the reason on the stage's second
    // line. The completed prepare step gets no row. The start-menu failure, which has neither
    // detail nor code, gets no reason. The warning shows a generic pointer, not its own detail.
    EXPECT_EQ(rows, (QStringList{
                        "失败 | 关闭正在运行的程序\n" + tr("The application is still running; force termination was not authorized."),
                        "已取消 | 应用程序文件\n用户请求取消。",
                        tr("Needs Attention") + " | 配置右键菜单\n" + tr("See diagnostic details for more information."),
                        "失败 | 创建开始菜单快捷方式",
                    }));
    // The area's explanation line is among its labels.
    EXPECT_TRUE(labelTexts(closing->stepDetailsArea()).contains("部分安装步骤未完成。请重新运行安装器，或根据下方诊断信息排查原因。"));
    // Check Again appears because the "close" step failed.
    EXPECT_NE(closing->findChild<UxPushButton*>("StepDetailsCheckAgainButton"), nullptr);

    // Cancelled runs show no step details; an unavailable result says so instead of listing nothing.
    auto cancelled = completionfixture::wizard(manifest);
    Access::setResult(*cancelled, result);
    // The same failed result, once the run ended by cancellation, leaves the step details area
    // hidden.
    Access::setEndedByCancellation(*cancelled, true);
    Access::complete(*cancelled, false, K::Cancelled);
    EXPECT_TRUE(cancelled->stepDetailsArea()->isHidden());
    auto unavailable = completionfixture::wizard(manifest);
    // A result with only `readError` set makes the area show "Result Unavailable" instead of an
    // empty list.
    BackendOperationResult missing;
    missing.readError = "no file";
    Access::setResult(*unavailable, missing);
    Access::complete(*unavailable, false, K::InstallResultUnverified);
    EXPECT_TRUE(labelTexts(unavailable->stepDetailsArea()).contains(tr("Result Unavailable")));
}

TEST_F(Completion, DesktopShortcutRecountKeepsTheBackendsWarnings)
{
    struct Row
    {
        const char* label;
        const char* status;
        bool selected;
        const char* shortcutStatus;
        const char* overall;
        int completed, failed, skipped;
    };
    // The stand-in spec of an unknown desktop never verifies: a selected shortcut fails.
    const Row rows[] = {
        {"deselected, backend warned", "completed_with_warnings", false, "skipped", "completed_with_warnings", 1, 0, 1},
        {"deselected, clean", "succeeded", false, "skipped", "succeeded", 1, 0, 1},
        {"selected, unverifiable", "succeeded", true, "failed", "completed_with_warnings", 1, 1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto wizard = completionfixture::wizard(manifest);
        wizard->requested.tasks.insert("desktopicon", row.selected);
        Access::setResult(*wizard, completionfixture::result(row.status, {"files:completed", "desktop_shortcut:completed"}));
        // The recount rewrites the action, the summary and the overall status in the stored
        // result, which `operationResult` returns.
        wizard->applyDesktopShortcutOutcome("after_install");
        const BackendOperationResult& result = wizard->operationResult();
        EXPECT_EQ(result.actions.at(1).status, row.shortcutStatus);
        EXPECT_EQ(result.status, row.overall);
        EXPECT_EQ(result.summary.completed, row.completed);
        EXPECT_EQ(result.summary.failed, row.failed);
        EXPECT_EQ(result.summary.skipped, row.skipped);
        EXPECT_EQ(wizard->isDesktopShortcutUnverified(), row.selected);
    }
}

TEST_F(Completion, CleanupIssuesShowEachPathOnceWithItsCause)
{
    struct Cause
    {
        int error;
        const char* text;
    };
    const char* inUse = "Another program is using this item. Close it, then retry the unfinished cleanup.";
    const char* denied = "Access was denied. Check permissions, then retry the unfinished cleanup.";
    const char* other = "Cleanup failed. See the diagnostic details for the cause.";
    const char* mounted = "This is a mounted folder, and cleanup keeps mount points. Unmount it, then retry the unfinished cleanup.";
    // The error numbers fall into four causes. EBUSY and ETXTBSY mean in use, EACCES and EPERM
    // mean denied, and EXDEV means a kept mount point. Anything else, including 0, gets the
    // generic cause.
    for (const Cause& row : {Cause{EBUSY, inUse}, Cause{ETXTBSY, inUse}, Cause{EACCES, denied}, Cause{EPERM, denied},
                             Cause{EXDEV, mounted}, Cause{ENOENT, other}, Cause{0, other}}) {
        SCOPED_TRACE(row.error);
        EXPECT_EQ(InstallerWizard::cleanupIssueCause(row.error), tr(row.text));
    }

    auto wizard = completionfixture::wizard(manifest);
    wizard->setOperation(Op::Uninstall);
    BackendOperationResult result = completionfixture::result("completed_with_warnings", {"remove:completed", "user_data:failed"});
    // The backend detail repeats path a with error 16; it still yields a single line.
    result.actions[1].detail = "Cannot delete /home/u/.local/share/T/a (error 16); Cannot delete /home/u/.local/share/T/a "
                               "(error 16); Cannot delete /home/u/.local/share/T/b (error 13); Kept mount point: "
                               "/home/u/.local/share/T/m (error 18); Cannot delete /home/u/.local/share/T/c (error 0)";
    Access::setResult(*wizard, result);
    Access::setProcessEndConfirmed(*wizard, true);
    Access::setStepWarning(*wizard, "temporary_cleanup", "Cannot delete /tmp/T/x (error 2)");
    // This program's own cleanup reports some of the same paths again: one line each, a known cause replacing
    // an unknown one and the first known one standing.
    Access::setStepWarning(*wizard, "user_data",
                           "Cannot delete /home/u/.local/share/T/a (error 16)\n"
                           "/home/u/.local/share/T/m/ (error 0): Linked path was preserved: /home/u/.local/share/T/m\n"
                           "/home/u/.local/share/T/c (error 13): Permission denied\n"
                           "/home/u/.local/share/T/a (error 39): Directory not empty");
    // Tracing the paths: a keeps its first known cause, 16, over the later 39. m keeps the
    // backend's 18 over this program's 0, despite the trailing slash. c's unknown 0 gives way to
    // 13. b gives 13 and /tmp/T/x gives 2. The order of first appearance is a, b, m, c, x.
    Access::complete(*wizard, true, K::UninstallCompleted);
    const QWidget* issues = wizard->findChild<QWidget*>("installer_file_cleanup_issues");
    ASSERT_FALSE(issues->isHidden());
    QStringList causes;
    for (const UxLabel* label : issues->findChildren<UxLabel*>("CleanupIssueCause"))
        causes << label->toolTip() + " " + label->text();
    const auto cause = [](int error, const char* text) { return tr("System error %1").arg(error) + " " + tr(text); };
    EXPECT_EQ(causes, (QStringList{cause(16, inUse), cause(13, denied), cause(18, mounted), cause(13, denied),
                                   cause(2, other)}));
    EXPECT_TRUE(labelTexts(issues).contains(tr("Uninstall is incomplete. These files or folders remain:")));
    // With two warnings an uninstall does not offer the temporary cleanup retry; the user data retry it does.
    EXPECT_EQ(wizard->findChild<UxPushButton*>("RetryTemporaryCleanupButton"), nullptr);
    EXPECT_NE(wizard->findChild<UxPushButton*>("RetryUserDataCleanupButton"), nullptr);
}

} // namespace
