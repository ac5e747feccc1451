// Recovery records: what a start learns from the last operation, the limits of a record, and the location
// notice.
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstallerRecovery.h>
#include <TarsilonSetup/SetupEntry.h>

#include <os/KnownFolders.h>

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>

#include <ModalAnswer.h>
#include <QtPrinters.h>
#include <TestFiles.h>
#include <WidgetOnScreen.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItem>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/time.h>

using namespace tarsilon::test;
using Access = InstallerWizardTestAccess;

namespace {

// Indented JSON bytes. The recovery checks hash exactly these bytes.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// The hex SHA-256 of the exact bytes. A pending record is compared against this hash of the
// last_operation.json file content.
QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Each test starts with a fresh package, an install folder path, and the locations of the state
// folder and the pending recovery record.
class Recovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        manifest = completionfixture::packageIn(dir.path());
        installDir = dir.filePath("opt/Tarsilon");
        // The state folder for "Tarsilon" with an empty second field. last_operation.json is
        // written and removed here.
        stateDir = installStateDirectory(InstallStateLocation{"Tarsilon", QString()});
        pendingPath = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                          .filePath("Tarsilon/InstallerRecovery/pending.json");
    }
    void TearDown() override
    {
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        // Removes both records so the next test starts without a pending record or a backend
        // summary.
        QFile::remove(pendingPath);
        QFile::remove(stateDir + "/last_operation.json");
        wizardfixture::clearRecords();
    }

    // Saves a record with every feature and task selected. The location test relies on this when
    // it expects vespiraIntegration to stay selected.
    void installRecord()
    {
        QString error;
        ASSERT_TRUE(wizardfixture::saveRecord(manifest, installDir, {{"baseApplication", true}, {"vespiraIntegration", true}},
                                              {{"contextmenu", true}, {"desktopicon", true}}, &error))
            << qPrintable(error);
    }

    // A backend summary with one action whose detail is "<stage> detail". Its bytes, and so its
    // hash, depend on the stage and status.
    QByteArray lastOperation(const QString& stage, const QString& status)
    {
        return json({{"version", "1.0.0"},
                     {"installDir", installDir},
                     {"actions", QJsonArray{QJsonObject{{"stage", stage}, {"status", status}, {"detail", stage + " detail"}}}}});
    }

    QTemporaryDir dir;
    QString manifest;
    QString installDir;
    QString stateDir;
    QString pendingPath;
};

// The pending record's hash matches the summary, so its message appears as "previous_operation"
// together with its warnings, and the summary's own "files" warning is not listed. After the
// summary changes, only the summary's failed action counts.
TEST_F(Recovery, PendingRecordCountsOnlyWhileTheBackendSummaryIsUnchanged)
{
    installRecord();
    const QByteArray last = lastOperation("files", "warning");
    ASSERT_TRUE(writeFile(stateDir + "/last_operation.json", last));
    ASSERT_TRUE(writeFile(pendingPath, json({{"version", "1.0.0"},
                                             {"installDir", installDir},
                                             {"operation", "modify"},
                                             {"warnings", QJsonObject{{"contextmenu_register", "not registered"}}},
                                             {"operationSucceeded", false},
                                             {"message", "Modify failed."},
                                             {"backendSummaryHash", sha(last)}})));
    {
        // The first wizard is destroyed at the end of this block, before the summary is rewritten.
        auto wizard = completionfixture::wizard(manifest);
        EXPECT_EQ(wizard->stepWarnings(), (QMap<QString, QString>{{"previous_operation", "Modify failed."},
                                                                  {"contextmenu_register", "not registered"}}));
    }
    // A later backend run rewrote its summary: its own unfinished actions count instead.
    ASSERT_TRUE(writeFile(stateDir + "/last_operation.json", lastOperation("start_menu_shortcut", "failed")));
    auto wizard = completionfixture::wizard(manifest);
    EXPECT_EQ(wizard->stepWarnings(), (QMap<QString, QString>{{"start_menu_shortcut", "start_menu_shortcut detail"}}));
}

TEST_F(Recovery, OperationEndWritesThePendingRecord)
{
    installRecord();
    ASSERT_TRUE(writeFile(stateDir + "/last_operation.json", lastOperation("files", "completed")));
    auto wizard = completionfixture::wizard(manifest);
    wizard->setOperation(InstallerOperation::Repair);
    // Requested settings are set directly, without going through the pages. The record has to
    // store these settings, not the installed ones.
    wizard->requested.features = {{"baseApplication", true}, {"vespiraIntegration", false}};
    wizard->requested.tasks = {{"contextmenu", true}, {"desktopicon", false}};
    Access::setStepWarning(*wizard, "contextmenu_register", "later");
    Access::complete(*wizard, true, InstallerOutcomeKind::Succeeded);
    const QJsonObject record = readRecoveryRecord(pendingPath);
    EXPECT_EQ(record.value("operation").toString(), "repair");
    EXPECT_EQ(record.value("version").toString(), "1.0.0");
    EXPECT_EQ(record.value("features").toObject().value("vespiraIntegration"), QJsonValue(false));
    EXPECT_EQ(record.value("tasks").toObject().value("contextmenu"), QJsonValue(true));
    EXPECT_EQ(record.value("warnings").toObject().value("contextmenu_register").toString(), "later");
    EXPECT_EQ(record.value("operationSucceeded"), QJsonValue(true));
    EXPECT_EQ(record.value("message").toString(), wizard->completionMessage());
    // The hash is taken from the summary file as it is when the operation ends.
    EXPECT_EQ(record.value("backendSummaryHash").toString(), sha(lastOperation("files", "completed")));
}

TEST_F(Recovery, RecordReadsRefuseOversizedLinkedAndBrokenFiles)
{
    const QString folder = dir.filePath("records");
    const QByteArray object = "{\"version\": \"1.0.0\"}";
    // padded(n) returns exactly n bytes: the 20-byte object followed by n minus 20 spaces. So one
    // record sits exactly at the limit and one is a single byte over.
    const auto padded = [&](qint64 size) { return object + QByteArray(int(size - object.size()), ' '); };
    ASSERT_TRUE(writeFile(folder + "/limit.json", padded(kRecoveryRecordLimit)));
    ASSERT_TRUE(writeFile(folder + "/over.json", padded(kRecoveryRecordLimit + 1)));
    ASSERT_TRUE(writeFile(folder + "/broken.json", "{\"version\": "));
    ASSERT_TRUE(writeFile(folder + "/array.json", "[1]"));
    ASSERT_TRUE(QFile::link(folder + "/limit.json", folder + "/link.json"));
    EXPECT_EQ(readRecoveryRecord(folder + "/limit.json").value("version").toString(), "1.0.0");
    // A record one byte over the limit, broken JSON, a top-level array, a symlink and a missing
    // file all read as an empty object.
    for (const char* name : {"over.json", "broken.json", "array.json", "link.json", "absent.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(readRecoveryRecord(folder + "/" + name).isEmpty());
    }
    // A write that cannot happen is silent and leaves nothing behind.
    writeRecoveryRecord(folder + "/limit.json/inside.json", QJsonObject{{"a", 1}});
    EXPECT_FALSE(QFile::exists(folder + "/limit.json/inside.json"));
    writeRecoveryRecord(folder + "/written.json", QJsonObject{{"a", 1}});
    EXPECT_EQ(readRecoveryRecord(folder + "/written.json").value("a").toInt(), 1);
}

// Each row starts with a damaged saved state. A pending record's settings are used only when the
// task keys match exactly in case and every value is a bool.
TEST_F(Recovery, SettingsComeBackOnlyFromAWellFormedPendingRecord)
{
    // The saved state is damaged: the settings come from the pending record when it is sound.
    ASSERT_TRUE(writeFile(installStateFilePath(InstallStateLocation{"Tarsilon", QString()}), "{ damaged"));
    const QJsonObject features{{"baseApplication", true}, {"vespiraIntegration", false}};
    struct Row
    {
        const char* label;
        QJsonObject tasks;
        bool used;
    };
    // Only the "sound" row turns vespiraIntegration off. The other rows keep the default
    // selection, which has it on.
    const Row rows[] = {
        {"sound", {{"contextmenu", false}, {"desktopicon", true}}, true},
        {"task key in another case", {{"contextmenu", false}, {"DesktopIcon", true}}, false},
        {"value not a bool", {{"contextmenu", false}, {"desktopicon", "true"}}, false},
        {"one task only", {{"desktopicon", true}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(writeFile(pendingPath, json({{"version", "1.0.0"},
                                                 {"installDir", ""},
                                                 {"features", features},
                                                 {"tasks", row.tasks},
                                                 {"backendSummaryHash", ""}})));
        auto wizard = completionfixture::wizard(manifest);
        ASSERT_TRUE(wizard->featureModel().isFeatureSelected("vespiraIntegration"));
        wizard->restoreInstallationSettings();
        EXPECT_TRUE(wizard->isConfigurationRecovery());
        EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Options);
        EXPECT_EQ(wizard->featureModel().isFeatureSelected("vespiraIntegration"), !row.used);
        // The damaged state file must not count as loaded, even when the settings were recovered.
        EXPECT_FALSE(wizard->installState().loaded);
        // The content item may be absent. When it is present, it is unchecked exactly when the
        // pending settings were used.
        if (QStandardItem* item = wizard->contentCheckItem("contextmenu"))
            EXPECT_EQ(item->checkState() == Qt::Unchecked, row.used);
    }
}

TEST_F(Recovery, ScanFindsTheUninstallRecordAmongTheTwentyNewestSessions)
{
    // The temporary folder may hold other runs' sessions: these are dated ahead of them.
    const QString root = QDir(tarsilon::os::KnownFolders::temp()).filePath("Tarsilon_Installer");
    // One day in the future, so these sessions are newer than any real ones in the temporary
    // folder.
    const qint64 now = QDateTime::currentSecsSinceEpoch() + 24 * 3600;
    const auto makeSession = [&](int age, bool withRecord) {
        // Zero-padded names such as "session-07". Age 0 is the newest, at `now`, and each step of
        // age is one minute older.
        const QString session = root + QStringLiteral("/session-%1").arg(age, 2, 10, QLatin1Char('0'));
        if (withRecord)
            ASSERT_TRUE(writeFile(session + "/recovery.json",
                                  json({{"version", "1.0.0"},
                                        {"operation", "uninstall"},
                                        {"warnings", QJsonObject{{"user_data", QString("age %1").arg(age)}}}})));
        else
            ASSERT_TRUE(QDir().mkpath(session));
        // Sets the access time and the modification time to the same value.
        const timeval times[2] = {{time_t(now - age * 60), 0}, {time_t(now - age * 60), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(session).constData(), times), 0);
    };
    for (int age = 0; age < 20; ++age)
        makeSession(age, false);
    // Twenty empty newer sessions fill the scan, so this record is never read.
    makeSession(20, true); // the 21st newest: not looked at
    {
        auto wizard = completionfixture::wizard(manifest);
        EXPECT_TRUE(wizard->stepWarnings().isEmpty());
    }
    // Rewrites session 19 with a record and resets its time. It is within the twenty newest, so
    // its warning appears.
    makeSession(19, true);
    auto wizard = completionfixture::wizard(manifest);
    EXPECT_EQ(wizard->stepWarnings(), (QMap<QString, QString>{{"user_data", "age 19"}}));
    // Removes all 21 sessions, including the 20 that never held a record.
    for (int age = 0; age <= 20; ++age)
        QDir(root + QStringLiteral("/session-%1").arg(age, 2, 10, QLatin1Char('0'))).removeRecursively();
}

TEST_F(Recovery, UnavailableLocationOffersCheckAgainAndANewLocation)
{
    installRecord();
    auto wizard = completionfixture::wizard(manifest);
    int probes = 0;
    // The location is never available, so every probe counts and fails.
    wizard->setVolumeQuery([&probes](const QString&, StorageVolume*) {
        ++probes;
        return false;
    });
    // The first answer, Retry ("Check Again"), probes again. The second, Ignore, chooses a new
    // location. That gives at least two probes, counting the start's own check.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Retry,Ignore");
    // The start's check runs on the next turn; "Check Again" probes once more, then a new location is chosen.
    ASSERT_TRUE(waitUntil([&] { return wizard->isLocationRecovery(); }, 20000));
    EXPECT_GE(probes, 2);
    EXPECT_TRUE(wizard->isConfigurationRecovery());
    EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Options);
    EXPECT_TRUE(wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->text().isEmpty());
    // The kept selection is the installed one.
    EXPECT_TRUE(wizard->featureModel().isFeatureSelected("vespiraIntegration"));
}

// Each recovery notice, where a user meets it (the start after an uninstall that left steps unfinished, the
// uninstall end screen's "View Cleanup Details", an installation whose drive is gone), shows its title,
// both texts and its buttons whole in its window.
TEST_F(Recovery, NoticesShowTheirTextsWholeWhereTheUserMeetsThem)
{
    // Without the automatic answer, each notice stays open until its watcher clicks a button.
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    struct Seen
    {
        QString title;
        QStringList buttons;
        QString fault;
    };
    // Answers the next message dialog with `answer` once every part of it is seen whole, or after 10 s.
    const auto watch = [](Seen* seen, const char* shot, int answer) -> QPointer<ModalAnswer> {
        ModalAnswer* watch = answerModal<UxMessageDialog>([=](UxMessageDialog* dialog) {
            QList<QWidget*> parts;
            for (const char* name : {"UxMessageDialogTitle", "UxMessageDialogText", "UxMessageDialogSecondText"})
                parts << dialog->findChild<UxLabel*>(QLatin1String(name));
            for (int id : dialog->getCustomButtonIds()) {
                parts << dialog->getCustomButton(id);
                seen->buttons << dialog->getCustomButton(id)->text();
            }
            waitUntil([&] {
                const QImage screen = grabScreen();
                for (QWidget* part : parts) {
                    seen->fault = notSeenWhole(dialog, part, screen);
                    if (!seen->fault.isEmpty())
                        return false;
                }
                return true;
            }, 10000);
            seen->title = dialog->getMessageTitle();
            dialog->grab().save(artifactPath(QString::fromLatin1(shot)));
            dialog->getCustomButton(answer)->click();
        });
        // The watcher has its own 30 s bound, so it does not wait forever for a dialog that never
        // appears.
        watch->setBounds(30000, ModalAnswer::ForeignBoundMs);
        return watch;
    };
    // The wizard in the program's window, shown.
    const auto shown = [](std::unique_ptr<InstallerWizard> wizard) {
        // The window takes ownership of the wizard through release.
        std::unique_ptr<BootstrapperWindow> window(createBootstrapperWindow(wizard.release()));
        window->show();
        return window;
    };
    const auto tr = [](const char* text) { return QCoreApplication::translate("InstallerWizard", text); };

    {
        SCOPED_TRACE("start after an unfinished uninstall");
        // A session folder that holds an uninstall recovery record. The start's scan finds it and
        // shows the unfinished steps notice.
        const QString session = QDir(tarsilon::os::KnownFolders::temp()).filePath("Tarsilon_Installer/session-notice");
        ASSERT_TRUE(writeFile(session + "/recovery.json",
                              json({{"version", "1.0.0"},
                                    {"operation", "uninstall"},
                                    {"warnings", QJsonObject{{"user_data", "Cannot delete /x (error 16)"}}}})));
        Seen seen;
        QPointer<ModalAnswer> answer = watch(&seen, "setup-notice-unfinished-steps.png", QMessageBox::Ok);
        const auto window = shown(completionfixture::wizard(manifest));
        // The test waits until the QPointer becomes null, which happens when the watcher object is
        // destroyed after answering.
        EXPECT_TRUE(waitUntil([&] { return !answer; })) << "no notice was answered";
        delete answer.data(); // one that never came must not answer the next row's notice
        QDir(session).removeRecursively();
        EXPECT_EQ(seen.title, tr("Unfinished Installation Steps"));
        EXPECT_EQ(seen.buttons, QStringList{QCoreApplication::translate("UxMessageDialog", "OK")});
        EXPECT_TRUE(seen.fault.isEmpty()) << seen.fault.toStdString();
    }
    {
        SCOPED_TRACE("View Cleanup Details on the uninstall end screen");
        auto wizard = completionfixture::wizard(manifest);
        wizard->setOperation(InstallerOperation::Uninstall);
        // The end is marked as a confirmed process end, and a user_data warning is set before
        // completing, so the uninstall end screen has cleanup details to offer.
        Access::setProcessEndConfirmed(*wizard, true);
        Access::setStepWarning(*wizard, "user_data", "Cannot delete /x (error 16)");
        Access::complete(*wizard, true, InstallerOutcomeKind::UninstallCompleted);
        const auto window = shown(std::move(wizard));
        UxPushButton* details = nullptr;
        // Waits for the button to be both visible and enabled before clicking it.
        ASSERT_TRUE(waitUntil([&] {
            details = wizardfixture::visibleChild<UxPushButton>(*window->wizard(), "FollowUpCleanupDetailsButton");
            return details && details->isEnabled();
        }));
        EXPECT_EQ(details->text(), tr("View Cleanup Details"));
        Seen seen;
        QPointer<ModalAnswer> answer = watch(&seen, "setup-notice-cleanup-details.png", QMessageBox::Ok);
        details->click();
        EXPECT_TRUE(waitUntil([&] { return !answer; })) << "no notice was answered";
        delete answer.data(); // one that never came must not answer the next row's notice
        EXPECT_EQ(seen.title, tr("Unfinished Cleanup"));
        EXPECT_TRUE(seen.fault.isEmpty()) << seen.fault.toStdString();
    }
    {
        SCOPED_TRACE("the location notice at the start");
        installRecord();
        Seen seen;
        // Cancel dismisses the location notice, so the wizard must not enter location recovery.
        QPointer<ModalAnswer> answer = watch(&seen, "setup-notice-location.png", QMessageBox::Cancel);
        auto wizard = completionfixture::wizard(manifest);
        wizard->setVolumeQuery([](const QString&, StorageVolume*) { return false; });
        const auto window = shown(std::move(wizard));
        EXPECT_TRUE(waitUntil([&] { return !answer; })) << "no notice was answered";
        delete answer.data(); // one that never came must not answer the next row's notice
        EXPECT_EQ(seen.title, tr("Installation Location Unavailable"));
        // Three buttons in order: check again, choose a new location, then the dialog's own
        // Cancel.
        EXPECT_EQ(seen.buttons, (QStringList{tr("Check Again"), tr("Choose New Location..."),
                                             QCoreApplication::translate("UxMessageDialog", "Cancel")}));
        EXPECT_TRUE(seen.fault.isEmpty()) << seen.fault.toStdString();
        EXPECT_FALSE(window->wizard()->isLocationRecovery());
    }
}

} // namespace
