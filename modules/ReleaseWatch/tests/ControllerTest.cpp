/*
 * Drives UpdateCheckController against a loopback TLS update server, with a test certificate
 * authority and a clean update folder for every test. The fixture's SetUp builds the environment:
 * a private TMPDIR, no proxies, a served 4096-byte package with an offer for 9.9.9, settings
 * pointing at the server, and a shown host widget for notifications. Tests create the controller
 * through create(), wait with settle or waitUntil, and check server request counts, the UI state,
 * notification ids, settings texts and the state file. Modal dialogs are answered ahead of time
 * with answerNextDialog.
 */
#include "ReleaseWatchTestSupport.h"
#include "UpdateBuildConfig.h"
#include "UpdateCheckController.h"
#include "UpdateStateStore.h"

#include "LoopbackUpdateServer.h"
#include "ModalAnswer.h"
#include "ProcessProbe.h"
#include "TestFiles.h"
#include "TestCertificateAuthority.h"

#include <DirAtlas.h>
#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeManager.h>
#include <TarsilonLanguageManager.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

using tarsilon::test::LoopbackUpdateServer;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Thirty-two characters long, the length BuildConfigTest expects of appSecret.
const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
// Read time-out of the package transfer the test server holds on purpose: long enough that a starved
// machine never ends it before the test releases it.
constexpr int kHeldTransferReadSec = 120;

class UpdateCheckControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Temporary files of this run stay in a folder of its own.
        previousTmpDir = qgetenv("TMPDIR");
        // The per-run temporary root is reused, so files the code under test creates stay out of
        // the shared temporary folder.
        const QString tmp = tarsilon::test::tempRoot() + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // Proxy variables are removed so requests to the loopback server go straight to it.
        for (const char* var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(var);
        // The server's certificate comes from a per-run authority that is trusted here, so TLS
        // handshakes succeed.
        tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
        ASSERT_TRUE(server.start());
        // The update root is wiped so no state file, updater copy or cached package is left by an
        // earlier test.
        QDir(DirAtlas::getUpdateRootPath()).removeRecursively();
        const QString served = tarsilon::test::tempRoot() + QStringLiteral("/served-package.run");
        QFile file(served);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'p'));
        file.close();
        // Every test starts with a 4096-byte package offered as version 9.9.9 under uuid u-999.
        server.addPackage(QStringLiteral("Tarsilon_9.9.9.run"), served);
        server.setOffer(server.offerFor(QStringLiteral("Tarsilon_9.9.9.run"), QStringLiteral("9.9.9"),
                                        QStringLiteral("u-999")));
        loadUpdateSettings(server.baseUrl(), kSecret, true);
        // The ignored version is cleared so the offer shows unless a test sets one.
        AppSettingsManager::instance()->setIgnoredVersion(QString());
        host.resize(600, 400);
        host.show();
        // The shown host is registered as notification host 0, which TearDown removes.
        UxNotificationManager::getInstance()->setHostWidget(&host, 0);
        runningStates.clear();
        // Each running-state announcement's first payload value is collected so tests can assert
        // the exact sequence.
        runningRoute = ZornaEventManager::registerEvent(
            ZornaEventType::UpdateCheckRunningChanged,
            [this](const QVariant& payload) { runningStates.append(payload.toList().value(0).toBool()); }, &host,
            EventThreadType::GuiThread);
    }
    void TearDown() override
    {
        // The controller is destroyed first, while the host, the notification manager and the
        // event route still exist.
        controller.reset();
        ZornaEventManager::removeEvent(runningRoute);
        for (int id : UxNotificationManager::getInstance()->getNotificationIds())
            UxNotificationManager::getInstance()->closeNotification(id);
        UxNotificationManager::getInstance()->removeHostWidget(0);
        mervik::updater::CloudServiceConfig::setServiceUrls(QString(), QString());
        // qgetenv returns a null array for an unset variable, so an unset TMPDIR is restored as
        // unset rather than as empty.
        if (previousTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmpDir);
    }

    // The build's configuration with a connection time-out generous enough for a loaded machine: the
    // built-in 3.5 s lets a slow TLS handshake on loopback fail a check these tests expect to succeed.
    static UpdateBuildConfig patientBuildConfig()
    {
        UpdateBuildConfig config = updateBuildConfig();
        config.timeOut = 30000;
        return config;
    }
    void create(UpdateCheckController::BuildConfigSource source = patientBuildConfig)
    {
        controller = std::make_unique<UpdateCheckController>(nullptr, std::move(source));
    }
    // Counts requests the server received on the upgrade path; 0 means the controller never
    // reached the network.
    int checkRequests() { return server.tls().requestsTo(server.pathOf(LoopbackUpdateServer::UpgradePath)).size(); }
    // Whether notification `id` shows `text` in one of its labels.
    static bool showsText(int id, const QString& text)
    {
        QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(id);
        // A closed notification has no widget, so it counts as not showing the text.
        if (!bar)
            return false;
        for (UxLabel* label : bar->findChildren<UxLabel*>())
            if (label->text().contains(text))
                return true;
        return false;
    }
    UpdateErrorInfo storedError() const
    {
        UpdateErrorInfo error;
        // Only the lastError record is read; a missing file leaves it empty.
        UpdateStateStore::readState(nullptr, &error);
        return error;
    }
    bool settle(UpdateUiState state, int ms = 10000)
    {
        // Polls the UI state for up to ms milliseconds and returns false if it never gets there.
        return waitUntil([&] { return controller->getUiState() == state; }, ms);
    }
    // Clicks `text` on the next modal dialog that has such a button, from the event loop that dialog
    // runs; a dialog the click leaves open fails the test (ModalAnswer.h).
    static void answerNextDialog(const QString& text)
    {
        // The same exact-text lookup serves as both the matcher and the action, so the dialog that
        // matched is the one clicked.
        auto button = [text](QWidget* dialog) -> QAbstractButton* {
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                if (b->text() == text)
                    return b;
            return nullptr;
        };
        new tarsilon::test::ModalAnswer([button](QWidget* dialog) { return button(dialog) != nullptr; },
                                        [button](QWidget* dialog) {
                                            if (QAbstractButton* b = button(dialog))
                                                b->click();
                                        },
                                        QStringLiteral("dialog with a \"%1\" button").arg(text));
    }

    QByteArray previousTmpDir;
    LoopbackUpdateServer server;
    QWidget host;
    std::unique_ptr<UpdateCheckController> controller;
    QList<bool> runningStates;
    // Stays -1 until SetUp registers the route.
    int runningRoute = -1;
};

} // namespace

// Exactly three dot-separated parts, each a non-negative integer. Two or four parts, a minus sign,
// an empty part, a letter and an empty string all fail.
TEST(UpdateCheckControllerVersionTest, BuildVersionMustBeThreeNonNegativeIntegers)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"1.0.0", true}, {"10.20.30", true}, {"1.0", false}, {"1.0.0.0", false},
                 {"1.-1.0", false}, {"1..0", false}, {"1.0.x", false}, {"", false}};
    for (const auto& c : cases) {
        int parts[3];
        // Streaming c.text names the failing case in the report.
        EXPECT_EQ(UpdateCheckController::parseBuildVersion(QString::fromLatin1(c.text), parts), c.ok) << c.text;
    }
}

TEST(UpdateCheckControllerTextTest, ErrorCodesAndStatusNames)
{
    using mervik::updater::UpgradeError;
    using mervik::updater::UpgradeStatus;
    const UpdateErrorInfo save = UpdateCheckController::makeUpgradeErrorInfo(UpgradeError::FileOperationError);
    EXPECT_EQ(save.code, QStringLiteral("2001"));
    EXPECT_EQ(save.message,
              QStringLiteral("Failed to save the update package. Check disk space or permissions, then try again."));
    // Code 5 is expected to fall back to the generic message, and status 20 to the name Unknown.
    EXPECT_EQ(UpdateCheckController::makeUpgradeErrorInfo(UpgradeError::ErrorCode(5)).message,
              QStringLiteral("An error occurred during update. Please try again later."));
    const UpdateErrorInfo check = UpdateCheckController::makeStatusErrorInfo(UpgradeStatus::CheckFailed);
    EXPECT_EQ(check.code, QStringLiteral("CheckFailed"));
    EXPECT_EQ(UpdateCheckController::upgradeStatusName(UpgradeStatus::InstallCancelled),
              QStringLiteral("InstallCancelled"));
    EXPECT_EQ(UpdateCheckController::upgradeStatusName(UpgradeStatus::Status(20)), QStringLiteral("Unknown"));
}

TEST_F(UpdateCheckControllerTest, StartUpRunsOneAutomaticCheckAndSwitchingOffKeepsTheTimerOff)
{
    create();
    // Enabling automatic checks starts the timer and schedules one start-up check.
    controller->onAutoUpdateCheckEnabledChanged(true);
    EXPECT_TRUE(controller->isAutoCheckTimerActive());
    EXPECT_EQ(checkRequests(), 0); // the check runs two event-loop turns later
    ASSERT_TRUE(settle(UpdateUiState::UpdateAvailable));
    // One request, and the offer is copied into the settings as the available version.
    EXPECT_EQ(checkRequests(), 1);
    EXPECT_EQ(controller->getRemoteVersionInfo().version, QStringLiteral("9.9.9"));
    EXPECT_EQ(AppSettingsManager::instance()->getAvailableUpdateVersion(), QStringLiteral("9.9.9"));

    // Already active: nothing more is scheduled.
    controller->onAutoUpdateCheckEnabledChanged(true);
    spin(300);
    EXPECT_EQ(checkRequests(), 1);

    // Switching automatic checks off stops the timer and returns the UI to Idle.
    controller->onAutoUpdateCheckEnabledChanged(false);
    EXPECT_FALSE(controller->isAutoCheckTimerActive());
    EXPECT_EQ(controller->getUiState(), UpdateUiState::Idle);

    // Settings are reloaded before enabling again; the new start-up check makes the request count
    // 2.
    loadUpdateSettings(server.baseUrl(), kSecret, true);
    controller->onAutoUpdateCheckEnabledChanged(true);
    ASSERT_TRUE(settle(UpdateUiState::UpdateAvailable));
    EXPECT_EQ(checkRequests(), 2);
}

TEST_F(UpdateCheckControllerTest, AMalformedBuildVersionRefusesEveryCheckBeforeAManagerExists)
{
    // Each malformed version is refused before a manager exists, on both the automatic and the
    // manual path.
    for (const char* version : {"1.0", "1.0.0.0", "1.-1.0"}) {
        SCOPED_TRACE(version);
        create([version] {
            UpdateBuildConfig config = patientBuildConfig();
            config.version = QString::fromLatin1(version);
            return config;
        });
        controller->onAutoUpdateCheckEnabledChanged(true);
        spin(200);
        controller->onCheckForUpdatesRequested();
        // The manual request must end without running a check.
        ASSERT_TRUE(waitUntil([&] { return !controller->isCheckRunning(); }));
        spin(200);
        EXPECT_FALSE(controller->hasUpgradeManager());
        EXPECT_EQ(controller->getUiState(), UpdateUiState::Idle);
        EXPECT_EQ(checkRequests(), 0);
        // The controller is reset on each pass so the next version gets a fresh controller.
        controller.reset();
    }
}

TEST_F(UpdateCheckControllerTest, IgnoredVersionHidesTheOfferAndClearingItBringsItBack)
{
    AppSettingsManager::instance()->setIgnoredVersion(QStringLiteral("9.9.9"));
    create();
    // The test connects the settings signal to the slot itself.
    QObject::connect(AppSettingsManager::instance(), &AppSettingsManager::ignoredVersionChanged, controller.get(),
            &UpdateCheckController::onIgnoredVersionChanged);
    controller->onCheckForUpdatesRequested();
    // The check runs and records 9.9.9, but the matching ignored version keeps the UI Idle.
    ASSERT_TRUE(waitUntil([&] { return checkRequests() == 1 && !controller->isCheckRunning(); }));
    spin(100);
    EXPECT_EQ(controller->getUiState(), UpdateUiState::Idle);
    EXPECT_EQ(controller->getRemoteVersionInfo().version, QStringLiteral("9.9.9"));

    AppSettingsManager::instance()->setIgnoredVersion(QString());
    // Clearing the setting shows the stored offer at once, without waiting for a new check.
    EXPECT_EQ(controller->getUiState(), UpdateUiState::UpdateAvailable);
    spin(300); // the change also schedules an automatic check, which finds the same offer
    AppSettingsManager::instance()->setIgnoredVersion(QStringLiteral("9.9.9"));
    // Ignoring the version again hides the offer at once.
    EXPECT_EQ(controller->getUiState(), UpdateUiState::Idle);

    // A found version other than the ignored one clears the setting.
    AppSettingsManager::instance()->setIgnoredVersion(QStringLiteral("9.9.8"));
    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(settle(UpdateUiState::UpdateAvailable));
    // The offer for 9.9.9 does not match the ignored 9.9.8, so the setting is cleared.
    EXPECT_TRUE(AppSettingsManager::instance()->getIgnoredVersion().isEmpty());
}

TEST_F(UpdateCheckControllerTest, ManualCheckWhileOneIsInFlightMakesNoSecondRequest)
{
    tarsilon::test::RouteFault slow;
    slow.delayMs = 1500;
    // The upgrade route answers only after 1.5 s, so the second request below arrives while the
    // first is still in flight.
    server.tls().setFault(server.pathOf(LoopbackUpdateServer::UpgradePath), slow);
    create();
    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(waitUntil([&] { return server.tls().inFlight() > 0; }));
    controller->onCheckForUpdatesRequested();
    // Some 200 ms after the second request, the test expects isCheckRunning to be false even
    // though the delayed reply has not come yet.
    spin(200);
    EXPECT_FALSE(controller->isCheckRunning());
    ASSERT_TRUE(settle(UpdateUiState::UpdateAvailable));
    // One request on the server despite two asks.
    EXPECT_EQ(checkRequests(), 1);
}

TEST_F(UpdateCheckControllerTest, EmptySecretShowsConfigNotReadyOnlyForAManualCheck)
{
    // An empty secret makes the config not ready, so checks fail before any request is sent.
    loadUpdateSettings(server.baseUrl(), QString(), true);
    create();
    controller->onAutoUpdateCheckEnabledChanged(true);
    spin(200);
    // The automatic check stores ConfigNotReady and sets the settings text but shows no
    // notification.
    EXPECT_EQ(storedError().code, QStringLiteral("ConfigNotReady"));
    EXPECT_EQ(controller->getErrorNotificationId(), -1);
    EXPECT_EQ(AppSettingsManager::instance()->getLastUpdateCheckError(),
              QStringLiteral("Auto-update configuration is incomplete. Please try again later."))
        << "the automatic check failed";

    // A manual check with the same config shows an error notification and still sends nothing.
    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(waitUntil([&] { return controller->getErrorNotificationId() != -1; }));
    EXPECT_EQ(controller->getLastError().code, QStringLiteral("ConfigNotReady"));
    EXPECT_FALSE(controller->isCheckRunning());
    EXPECT_EQ(controller->getUiState(), UpdateUiState::Idle);
    EXPECT_EQ(checkRequests(), 0);
}

TEST_F(UpdateCheckControllerTest, UpdaterCopyFailureGivesUpdaterPrepareFailed)
{
    // The updater folder is a file: nothing can be copied into it.
    QDir().mkpath(DirAtlas::getUpdateRootPath());
    // A plain file placed where the updater folder should be makes the copy fail.
    QFile blocker(DirAtlas::getUpdaterFilesDirPath());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    create();
    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(waitUntil([&] { return controller->getErrorNotificationId() != -1; }));
    EXPECT_EQ(controller->getLastError().code, QStringLiteral("UpdaterPrepareFailed"));
    // The failure reaches both the controller and the state file before any request is made.
    EXPECT_EQ(storedError().code, QStringLiteral("UpdaterPrepareFailed"));
    EXPECT_EQ(controller->getUiState(), UpdateUiState::Idle);
    EXPECT_EQ(checkRequests(), 0);
    // The blocker file is removed so later tests can create the folder.
    QFile::remove(DirAtlas::getUpdaterFilesDirPath());
}

TEST_F(UpdateCheckControllerTest, ServerErrorShowsOneNotificationForAManualCheckAndNoneForAnAutomaticOne)
{
    // Status 500 on the upgrade route makes every check in this test fail until the status is
    // changed.
    server.setStatus(LoopbackUpdateServer::UpgradePath, 500);
    create();
    controller->onAutoUpdateCheckEnabledChanged(true);
    ASSERT_TRUE(waitUntil([&] { return checkRequests() >= 1; }));
    spin(500);
    EXPECT_EQ(controller->getErrorNotificationId(), -1);
    EXPECT_NE(controller->getUiState(), UpdateUiState::Checking);
    // The automatic failure is still recorded in the state file.
    EXPECT_FALSE(storedError().code.isEmpty());

    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(waitUntil([&] { return controller->getErrorNotificationId() != -1 && !controller->isCheckRunning(); }));
    spin(500);
    auto* manager = UxNotificationManager::getInstance();
    // Exactly one notification exists after the manual check, shown for 5000 ms.
    EXPECT_EQ(manager->getNotificationIds().size(), 1);
    EXPECT_TRUE(showsText(controller->getErrorNotificationId(), QStringLiteral("Update Failed")));
    EXPECT_EQ(manager->getNotificationDisplayTime(controller->getErrorNotificationId()), 5000);
    EXPECT_NE(controller->getUiState(), UpdateUiState::Checking);

    // A language switch re-texts the open error notification (checked while it is surely open: it
    // closes by itself after 5 s, which a loaded machine spends quickly).
    TarsilonLanguageManager::instance()->initialize();
    ASSERT_TRUE(TarsilonLanguageManager::instance()->applyLanguage(QStringLiteral("zh_CN"), false));
    controller->retranslateNotifications();
    EXPECT_TRUE(showsText(controller->getErrorNotificationId(), QStringLiteral("更新失败")));
    // English is restored so texts expected by later tests match.
    TarsilonLanguageManager::instance()->applyLanguage(QStringLiteral("en_US"), false);

    // Later automatic checks still run.
    const int before = checkRequests();
    server.setStatus(LoopbackUpdateServer::UpgradePath, 0);
    // performAutoCheck is called by name through the meta-object, as the timer would call it, to
    // show that a failed manual check does not stop automatic ones.
    QMetaObject::invokeMethod(controller.get(), "performAutoCheck");
    ASSERT_TRUE(waitUntil([&] { return checkRequests() > before; }));
}

TEST_F(UpdateCheckControllerTest, UpToDateOnlyForACheckFromTheSettingsPageAndRunningStateIsAnnounced)
{
    // The server answers that the running build is already the latest.
    server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::LatestAlready);
    create();
    controller->onAutoUpdateCheckEnabledChanged(true);
    ASSERT_TRUE(waitUntil([&] { return checkRequests() == 1; }));
    spin(300);
    // An automatic up-to-date result shows no notification.
    EXPECT_EQ(controller->getUpToDateNotificationId(), -1);

    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(waitUntil([&] { return controller->getUpToDateNotificationId() != -1; }));
    // The up-to-date notification stays for 3000 ms.
    EXPECT_EQ(UxNotificationManager::getInstance()->getNotificationDisplayTime(controller->getUpToDateNotificationId()),
              3000);
    ASSERT_TRUE(waitUntil([&] { return runningStates.size() >= 2; }));
    // Exactly one true followed by one false: the automatic check above announced nothing, and the
    // manual check announced its start and end.
    EXPECT_EQ(runningStates, (QList<bool>{true, false}));
}

TEST_F(UpdateCheckControllerTest, InstallResultIsReportedForTheRecordedUuid)
{
    const QString version = updateBuildConfig().version;
    const struct {
        QString recorded;
        const char* reply;
    } cases[] = {{version, "03"}, {QStringLiteral("0.0.1"), "04"}};
    for (const auto& c : cases) {
        const QString updater = DirAtlas::getUpdaterFilesDirPath();
        QDir().mkpath(updater);
        // The updater folder that holds the status file gets owner-only permissions.
        QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString statusFile = updater + QStringLiteral("/UpgradeStatus.json");
        QFile file(statusFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"serverUrl", QString()}, {"version", c.recorded},
                                             {"filePath", QStringLiteral("/x")}, {"uuid", QStringLiteral("u-15")},
                                             {"status", 15}})
                       .toJson());
        file.close();
        create();
        const int before = server.upgradeReplies().size();
        controller->onCheckForUpdatesRequested();
        // Waiting for the reply list to grow keeps the second case from matching the first case's
        // reply.
        ASSERT_TRUE(waitUntil([&] { return server.upgradeReplies().size() > before; })) << c.reply;
        const auto reply = server.upgradeReplies().last();
        EXPECT_EQ(reply.uuid, QStringLiteral("u-15"));
        EXPECT_EQ(reply.status, QLatin1String(c.reply));
        // The status file is removed once its result is reported, so it is not read again.
        EXPECT_FALSE(QFile::exists(statusFile));
        // The result is ignored; the wait lets the check finish before the controller is reset.
        settle(UpdateUiState::UpdateAvailable);
        controller.reset();
    }
}

TEST_F(UpdateCheckControllerTest, PendingInstallIsResolvedAtConstruction)
{
    const QString cache = DirAtlas::getUpdateDownloadCacheDirPath();
    QDir().mkpath(cache);
    const QString inside = cache + QStringLiteral("/Tarsilon_x.run");
    const QString outside = tarsilon::test::tempRoot() + QStringLiteral("/outside.run");
    // Empty files are created both inside and outside the download cache.
    for (const QString& p : {inside, outside}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString version = updateBuildConfig().version;

    // Matching version with the package inside the cache: at construction the package is deleted,
    // the record cleared and no error stored.
    UpdateStateStore::saveInstallPendingState(version, inside, QDateTime::currentDateTime());
    create();
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());
    EXPECT_TRUE(storedError().code.isEmpty());
    controller.reset();

    // Matching version with the package outside the cache: the file stays on disk, but the record
    // is still cleared.
    UpdateStateStore::saveInstallPendingState(version, outside, QDateTime::currentDateTime());
    create();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());
    controller.reset();

    // A version other than the build's: InstallPendingUnresolved is stored and the record cleared.
    UpdateStateStore::saveInstallPendingState(QStringLiteral("0.0.1"), outside, QDateTime::currentDateTime());
    create();
    EXPECT_EQ(storedError().code, QStringLiteral("InstallPendingUnresolved"));
    EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());
}

TEST_F(UpdateCheckControllerTest, ChecksDuringADownloadOrBeforeTheInstallLeaveTheWorkAlone)
{
    // The package stalls after its first bytes until released; the updater is a recording probe.
    const QString served = tarsilon::test::tempRoot() + QStringLiteral("/served-package.run");
    // The route path is kept so transfers of this package can be counted.
    const QByteArray packageRoute =
        QUrl(server.addPackage(QStringLiteral("Tarsilon_9.9.9.run"), served,
                               tarsilon::test::FileRoute{QString(), false, 1024}))
            .path()
            .toUtf8();
    const QString record = tarsilon::test::tempRoot() + QStringLiteral("/updater-record.txt");
    // The probe copied to the updater's path records how it was started in the file named by
    // TARSILON_TEST_PROBE_RECORD.
    ASSERT_TRUE(tarsilon::test::copyProcessProbe(DirAtlas::getUpdaterFilesDirPath() + QStringLiteral("/Updater")));
    qputenv("TARSILON_TEST_PROBE_RECORD", QFile::encodeName(record));
    // The expected download path, checked for removal on cancel and as the updater's argument on
    // install.
    const QString package = DirAtlas::getUpdateDownloadCacheDirPath() + QStringLiteral("/Tarsilon_9.9.9.run");

    // Every way a check is asked for: the timer's, an ignored-version change and the settings page.
    auto checkEveryWay = [&] {
        const int before = checkRequests();
        QMetaObject::invokeMethod(controller.get(), "performAutoCheck");
        controller->onIgnoredVersionChanged(QString());
        controller->onCheckForUpdatesRequested();
        spin(300);
        // None of the three ways may send a request while a download or an install is pending.
        EXPECT_EQ(checkRequests(), before);
        EXPECT_FALSE(controller->isCheckRunning());
    };
    // The first pass cancels the download; the second lets it finish and installs.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled download" : "download and install");
        // The record from an earlier pass is removed so the wait for end reads only this pass's
        // run.
        QFile::remove(record);
        const int transfersBefore = server.tls().requestsTo(packageRoute).size();
        create();
        QSignalSpy exits(controller.get(), &UpdateCheckController::readyToExit);
        controller->onCheckForUpdatesRequested();
        ASSERT_TRUE(settle(UpdateUiState::UpdateAvailable));
        auto* manager = controller->findChild<mervik::updater::UpgradeManager*>();
        ASSERT_NE(manager, nullptr);
        // The read time-out is raised so the held transfer is not timed out while the test keeps
        // it stalled.
        manager->setDownloadReadTimeoutForTesting(kHeldTransferReadSec);
        // In UpdateAvailable a click starts the download.
        controller->onTitleBarButtonClicked();
        ASSERT_TRUE(settle(UpdateUiState::Downloading));
        checkEveryWay();
        EXPECT_EQ(controller->getUiState(), UpdateUiState::Downloading);

        if (cancel) {
            // The answer is armed before the click because the modal dialog runs its own event
            // loop.
            answerNextDialog(QStringLiteral("Yes"));
            controller->onTitleBarButtonClicked(); // "Cancel update download?"
            EXPECT_TRUE(settle(UpdateUiState::UpdateAvailable));
            // Cancelling removes the partial package.
            EXPECT_FALSE(QFile::exists(package));
            // Stalls are released so the server side of the dropped transfer can finish.
            server.tls().releaseStalls();
            controller.reset();
            continue;
        }
        // Held past the transfer's default read time-out (3 s), as a starved machine may hold it: the
        // held transfer itself completes, with no second one.
        spin(4000);
        EXPECT_EQ(controller->getUiState(), UpdateUiState::Downloading);
        server.tls().releaseStalls();
        ASSERT_TRUE(settle(UpdateUiState::ReadyToInstall));
        // Exactly one transfer is counted since this pass began.
        EXPECT_EQ(server.tls().requestsTo(packageRoute).size() - transfersBefore, 1);
        checkEveryWay();
        EXPECT_EQ(controller->getUiState(), UpdateUiState::ReadyToInstall);

        answerNextDialog(QStringLiteral("Yes"));
        controller->onTitleBarButtonClicked(); // "Install update?"
        // Accepting the install emits readyToExit once and leaves the UI in Installing.
        ASSERT_TRUE(waitUntil([&] { return exits.count() == 1; }));
        EXPECT_EQ(controller->getUiState(), UpdateUiState::Installing);
        // The probe writes end when it finishes, and its arguments must include the package path.
        ASSERT_TRUE(waitUntil([&] { return tarsilon::test::readFile(record).contains("end\n"); }, 5000));
        EXPECT_TRUE(tarsilon::test::readFile(record).contains("arg=" + QFile::encodeName(package) + "\n"));
    }
    // The variable is removed so it does not carry into later tests.
    qunsetenv("TARSILON_TEST_PROBE_RECORD");
}

// Every failed check, automatic ones included, is kept as the last check's failure (untranslated, in the
// state file too, so a new run starts with it) until a check succeeds. An answer the update service gives but
// the client does not understand is a failure, never "up to date".
TEST_F(UpdateCheckControllerTest, AFailedCheckIsKeptAcrossARestartUntilACheckSucceeds)
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    // The settings text starts cleared, so the wait below sees only this run's failure.
    settings->setLastUpdateCheckError(QString());
    server.setStatus(LoopbackUpdateServer::UpgradePath, 500);
    create();
    controller->onAutoUpdateCheckEnabledChanged(true);
    const QString network = QStringLiteral("Network connection failed. Check your network and try again.");
    ASSERT_TRUE(waitUntil([&] { return settings->getLastUpdateCheckError() == network; }))
        << settings->getLastUpdateCheckError().toStdString();
    EXPECT_EQ(controller->getErrorNotificationId(), -1);
    // The automatic failure stores code 1 in the state file without showing a notification.
    EXPECT_EQ(UpdateStateStore::readLastCheckError().code, QStringLiteral("1"));

    // A new run knows only the state file.
    controller.reset();
    // The settings text is cleared again to show that the next controller restores it from the
    // state file alone.
    settings->setLastUpdateCheckError(QString());
    server.setStatus(LoopbackUpdateServer::UpgradePath, 0);
    // The HTTP status is no longer forced, and the service gives an answer code the client does
    // not know.
    server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::OtherCode);
    create();
    // Construction alone brings back the network text from the stored failure.
    EXPECT_EQ(settings->getLastUpdateCheckError(), network);

    controller->onCheckForUpdatesRequested();
    // This check brings the request count to 2.
    ASSERT_TRUE(waitUntil([&] { return checkRequests() == 2 && !controller->isCheckRunning(); }));
    ASSERT_TRUE(waitUntil([&] { return controller->getErrorNotificationId() != -1; }));
    EXPECT_TRUE(showsText(controller->getErrorNotificationId(), QStringLiteral("Failed to check for updates")));
    EXPECT_EQ(controller->getUpToDateNotificationId(), -1) << "a failed check is not up to date";
    EXPECT_EQ(settings->getLastUpdateCheckError(),
              QStringLiteral("Failed to check for updates. Please try again later."));

    // An already-latest answer is a success. It shows the up-to-date notification and clears both
    // the settings text and the stored failure.
    server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::LatestAlready);
    controller->onCheckForUpdatesRequested();
    ASSERT_TRUE(waitUntil([&] { return controller->getUpToDateNotificationId() != -1; }));
    EXPECT_TRUE(settings->getLastUpdateCheckError().isEmpty());
    EXPECT_TRUE(UpdateStateStore::readLastCheckError().code.isEmpty());
}
