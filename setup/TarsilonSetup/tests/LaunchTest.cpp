// Starting the installed viewer from the Completion page, with a recorder standing in as the viewer, and
// the page's launch and restart choices.
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <os/Elevation.h>

#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxStyleButton.h>

#include <OtherAccount.h>
#include <QtPrinters.h>
#include <ModalAnswer.h>
#include <StandInOpener.h>
#include <TestFiles.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarsilon::test;
using tarsilon::os::Elevation;
using Access = InstallerWizardTestAccess;

namespace {

// Whether QCoreApplication::quit() was called since the last settle; clears it either way, so that later
// event loops run.
bool takeQuitRequest()
{
    QEventLoop probe;
    QTimer::singleShot(20, &probe, [&probe] { probe.exit(0); });
    const bool requested = probe.exec() == -1;
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    return requested;
}

class Launch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        saved[0] = qgetenv("SUDO_UID");
        saved[1] = qgetenv("PKEXEC_UID");
        qunsetenv("SUDO_UID");
        qunsetenv("PKEXEC_UID");
        manifest = completionfixture::packageIn(dir.path());
        // Traversable by everyone: the recorder may run as another user and writes beside itself.
        ASSERT_TRUE(account.isValid()) << account.error().toStdString();
        ASSERT_TRUE(root.isValid());
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        installDir = root.filePath("Tarsilon");
        ASSERT_TRUE(QDir().mkpath(installDir));
        ::chmod(QFile::encodeName(installDir).constData(), 0777);
        ASSERT_TRUE(QFile::copy(TARSILON_LAUNCH_RECORDER, installDir + "/Tarsilon"));
        ::chmod(QFile::encodeName(installDir + "/Tarsilon").constData(), 0755);
    }
    void TearDown() override
    {
        Elevation::setEffectiveUidForTesting(std::nullopt);
        for (int i = 0; i < 2; ++i) {
            const char* name = i == 0 ? "SUDO_UID" : "PKEXEC_UID";
            if (saved[i].isNull())
                qunsetenv(name);
            else
                qputenv(name, saved[i]);
        }
        takeQuitRequest();
    }

    // A wizard whose install into the recorder's folder has just succeeded.
    std::unique_ptr<InstallerWizard> finishedInstall(bool restartRequired = false)
    {
        auto wizard = completionfixture::wizard(manifest);
        wizard->setOperation(InstallerOperation::Install);
        wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->setText(installDir);
        // A run's logs, so that the launch lines are written.
        EXPECT_TRUE(wizard->createSessionDirectory());
        wizard->beginBackendRun(wizard->sessionFilePath("backend_install.log"));
        Access::setResult(*wizard, completionfixture::result("succeeded", {"files:completed"}));
        Access::setRestartRequired(*wizard, restartRequired);
        Access::complete(*wizard, true, InstallerOutcomeKind::Succeeded);
        // The success removed the session with its log: the launch lines go to a log the test keeps, and
        // the launch mode is refreshed once more so that its line is in it.
        Access::setFrontendLogPath(*wizard, dir.filePath("frontend.log"));
        wizard->refreshLaunchMode();
        return wizard;
    }

    // Next, and Finish: a start that fails tells so in a message box, which a test that answers none fails
    // (ModalAnswer.h) rather than wait for.
    static void next(InstallerWizard& wizard)
    {
        QPointer<ModalAnswer> unanswered(new ModalAnswer([](QWidget*) { return false; }, [](QWidget*) {}, "no window"));
        wizard.findChild<QAbstractButton*>("InstallerNextButton")->click();
        delete unanswered.data();
    }

    // The recorder's report ("key=value" lines), waited for.
    QString record() const
    {
        const QString path = installDir + "/launch-record.txt";
        if (!waitUntil([&] { return QFile::exists(path); }, 20000))
            return {};
        return QString::fromUtf8(readFile(path));
    }

    QByteArray saved[2];
    QTemporaryDir dir;
    OtherAccount account;
    QTemporaryDir root{account.path() + QStringLiteral("/launch-XXXXXX")};
    QString manifest;
    QString installDir;
};

TEST_F(Launch, UnelevatedWizardStartsTheViewerInItsFolderWithoutArguments)
{
    Elevation::setEffectiveUidForTesting(1000);
    auto wizard = finishedInstall();
    EXPECT_EQ(InstallerWizard::launchModeWord(wizard->launchMode()), "standard_user");
    EXPECT_TRUE(wizard->findChild<QAbstractButton*>("CompletionLaunchCheckBox")->isChecked());
    next(*wizard);
    EXPECT_EQ(record(), QStringLiteral("uid=%1\ncwd=%2\nargc=1\n").arg(::getuid()).arg(installDir));
    EXPECT_TRUE(takeQuitRequest());
    EXPECT_TRUE(wizard->frontendLogText().contains("Complete-page launch mode refreshed. operation=install "
                                                   "mode=standard_user"));
    EXPECT_TRUE(wizard->frontendLogText().contains("Application launched with caller token."));
}

TEST_F(Launch, MissingViewerIsReportedAndTheWizardEnds)
{
    Elevation::setEffectiveUidForTesting(1000);
    ASSERT_TRUE(QFile::remove(installDir + "/Tarsilon"));
    auto wizard = finishedInstall();
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    next(*wizard);
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    EXPECT_TRUE(takeQuitRequest());
    EXPECT_TRUE(wizard->frontendLogText().contains(
        QStringLiteral("Application launch failed. exe=%1 detail=\"Installed application executable is missing.\"")
            .arg(installDir + "/Tarsilon")));
}

TEST_F(Launch, RootWizardStartsTheViewerAsTheInvokingUser)
{
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("starting the viewer as another user needs root, and this run is unprivileged");
    qputenv("SUDO_UID", "65534");
    auto wizard = finishedInstall();
    EXPECT_EQ(InstallerWizard::launchModeWord(wizard->launchMode()), "standard_user");
    next(*wizard);
    EXPECT_EQ(record(), QStringLiteral("uid=65534\ncwd=%1\nargc=1\n").arg(installDir)) << wizard->frontendLogText().toStdString();
    EXPECT_TRUE(takeQuitRequest());
}

TEST_F(Launch, ElevatedFallbackShowsItsNoteBeforeAnythingStarts)
{
    Elevation::setEffectiveUidForTesting(0);
    // Without an invoking user from the start the note is on the page before the first Next.
    {
        auto wizard = finishedInstall();
        wizard->show();
        EXPECT_EQ(InstallerWizard::launchModeWord(wizard->launchMode()), "elevated_fallback");
        EXPECT_TRUE(wizard->findChild<QWidget*>("CompletionElevatedWarningLabel")->isVisible());
    }
    // The invoking user was there when the operation ended and is gone at Next: the first Next only shows
    // the note, the second starts the viewer.
    qputenv("SUDO_UID", "65534");
    auto wizard = finishedInstall();
    wizard->show();
    EXPECT_EQ(wizard->launchMode(), InstallerWizard::LaunchStandardUser);
    EXPECT_FALSE(wizard->findChild<QWidget*>("CompletionElevatedWarningLabel")->isVisible());
    qunsetenv("SUDO_UID");
    next(*wizard);
    EXPECT_EQ(wizard->launchMode(), InstallerWizard::LaunchElevatedFallback);
    EXPECT_TRUE(wizard->findChild<QWidget*>("CompletionElevatedWarningLabel")->isVisible());
    spin(300);
    EXPECT_FALSE(QFile::exists(installDir + "/launch-record.txt"));
    EXPECT_FALSE(takeQuitRequest());
    next(*wizard);
    EXPECT_TRUE(record().startsWith(QStringLiteral("uid=%1\n").arg(::getuid())));
    EXPECT_TRUE(takeQuitRequest());
    EXPECT_TRUE(wizard->frontendLogText().contains("Application launched with informed elevated fallback."));
}

TEST_F(Launch, NoLaunchControlWhenThereIsNothingToStart)
{
    Elevation::setEffectiveUidForTesting(1000);
    struct Row
    {
        const char* label;
        InstallerOperation operation;
        bool succeeded;
        bool cancelled;
        QStringList actions;
        bool offered;
    };
    const Row rows[] = {
        {"install", InstallerOperation::Install, true, false, {"files:completed"}, true},
        {"uninstall", InstallerOperation::Uninstall, true, false, {"remove:completed"}, false},
        {"failed", InstallerOperation::Install, false, false, {"files:failed"}, false},
        {"cancelled", InstallerOperation::Install, false, true, {"files:cancelled"}, false},
        {"runtime restart", InstallerOperation::Install, true, false, {"files:completed", "runtime_restart:completed"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        auto wizard = completionfixture::wizard(manifest);
        wizard->setOperation(row.operation);
        Access::setResult(*wizard, completionfixture::result(row.succeeded ? "succeeded" : "failed", row.actions));
        Access::setEndedByCancellation(*wizard, row.cancelled);
        Access::complete(*wizard, row.succeeded, row.cancelled ? InstallerOutcomeKind::Cancelled : InstallerOutcomeKind::Succeeded);
        wizard->show();
        EXPECT_EQ(wizard->findChild<QAbstractButton*>("CompletionLaunchCheckBox")->isVisible(), row.offered);
        EXPECT_EQ(wizard->launchMode() != InstallerWizard::LaunchUnavailable, row.offered);
        EXPECT_EQ(wizard->findChild<QAbstractButton*>("InstallerNextButton")->text(), "完成");
    }
}

TEST_F(Launch, RestartChoicesAndTheInjectedRebootCommand)
{
    Elevation::setEffectiveUidForTesting(1000);
    auto wizard = finishedInstall(true);
    wizard->show();
    auto* later = wizard->findChild<QAbstractButton*>("CompletionRestartChoice2");
    auto* now = wizard->findChild<QAbstractButton*>("CompletionRestartChoice1");
    auto* launch = wizard->findChild<QAbstractButton*>("CompletionRestartChoice0");
    auto* primary = wizard->findChild<UxStyleButton*>("InstallerNextButton");
    EXPECT_TRUE(later->isChecked());
    EXPECT_TRUE(launch->isVisible());
    EXPECT_FALSE(wizard->findChild<QAbstractButton*>("CompletionLaunchCheckBox")->isVisible());
    EXPECT_EQ(primary->text(), "完成");
    launch->click();
    EXPECT_EQ(primary->text(), "启动 Tarsilon");
    now->click();
    EXPECT_EQ(primary->text(), "立即重启计算机");
    EXPECT_TRUE(primary->getCustomThemeColor().isValid());

    const QString marker = dir.filePath("rebooted");
    wizard->setRestartCommand("/usr/bin/touch", {marker});
    next(*wizard);
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }, 20000));
    EXPECT_TRUE(takeQuitRequest());
    EXPECT_TRUE(wizard->frontendLogText().contains("Restart requested by user. operation=install"));
    EXPECT_FALSE(QFile::exists(installDir + "/launch-record.txt"));

    // A restart command that cannot start leaves the wizard open after its message.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    wizard->setRestartCommand(dir.filePath("no-such-program"), {});
    next(*wizard);
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    EXPECT_FALSE(takeQuitRequest());
    EXPECT_TRUE(wizard->frontendLogText().contains("Restart command failed to start."));
}

// The install folder button hands the folder to the desktop; a desktop without a file manager (the opener
// ends with "no method available") is told in a message that names the folder.
TEST_F(Launch, InstallFolderButtonSaysWhereTheFolderIsWhenTheDesktopCannotOpenIt)
{
    auto wizard = finishedInstall();
    auto* button = wizard->findChild<QAbstractButton*>("CompletionOpenInstallDirButton");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    const QString failed = QStringLiteral("Install folder could not be opened. path=%1").arg(installDir);
    {
        StandInOpener opener(QStringLiteral("install-folder-opens"), 0);
        button->click();
        ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }));
        EXPECT_EQ(opener.opened(), QStringList{StandInOpener::urlOf(installDir)});
        // The opener has ended; a failure would be told right after.
        spin(300);
        EXPECT_FALSE(wizard->frontendLogText().contains(failed));
    }
    StandInOpener noMethod(QStringLiteral("install-folder-no-method"), 3);
    QString told;
    answerModal<UxMessageDialog>([&](UxMessageDialog* dialog) {
        told = dialog->getMessageText().remove(QChar(0x200B)); // the path may wrap anywhere
        dialog->accept();
    });
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(installDir))) << told.toStdString();
    EXPECT_TRUE(wizard->frontendLogText().contains(failed));
    EXPECT_TRUE(wizard->frontendLogText().contains("exit=3"));
}

// A viewer that cannot be started directly goes to the desktop's handler; one that cannot open it is a
// launch failure, reported before the wizard ends, not a launch.
TEST_F(Launch, TheDesktopFallbackThatCannotOpenTheViewerIsAFailure)
{
    Elevation::setEffectiveUidForTesting(1000);
    ::chmod(QFile::encodeName(installDir + "/Tarsilon").constData(), 0644);
    auto wizard = finishedInstall();
    const QString answer = dir.filePath("desktop-answers");
    StandInOpener noMethod(QStringLiteral("launch-no-method"), 3, answer);
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    next(*wizard);
    ASSERT_TRUE(waitUntil([&] { return !noMethod.opened().isEmpty(); }));
    EXPECT_FALSE(takeQuitRequest()) << "the wizard waits for the desktop's answer";
    next(*wizard); // a second Finish meanwhile starts nothing more
    ASSERT_TRUE(writeFile(answer));
    // The wizard ends (a quit ends every running event loop with 0) after the report.
    QEventLoop ending;
    QTimer::singleShot(30000, &ending, [&ending] { ending.exit(1); });
    const bool ended = ending.exec() == 0;
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    EXPECT_TRUE(ended) << "the wizard ends after the desktop's answer";
    EXPECT_EQ(wizard->frontendLogText().count("Application launch failed."), 1) << wizard->frontendLogText().toStdString();
    EXPECT_EQ(noMethod.opened(), QStringList{StandInOpener::urlOf(installDir + "/Tarsilon")});
    EXPECT_TRUE(wizard->frontendLogText().contains("Non-elevated launch failed."));
    EXPECT_FALSE(wizard->frontendLogText().contains("desktop services fallback"));
    EXPECT_FALSE(QFile::exists(installDir + "/launch-record.txt"));
}

} // namespace
