/*
 * Drives UpgradeManager end to end against the fixture's loopback server, through the check,
 * download, MD5 validation, install prompt and updater start as well as their failure paths.
 * StatusLog records every announced status so a test can compare the order of the ones it cares
 * about. A QSignalSpy on errorOccurred collects error codes, and the download helper records how
 * often and with what result the completion callback ran. Route faults on the server's TLS side
 * cut or delay the package transfer to force resumes and retries, and setDigestThreadObserver
 * shows which thread computes the digest. The server's upgrade replies are read back to check
 * which codes were sent and when.
 */
#include "src/PackageDigest.h"

#include "ProcessProbe.h"
#include "TestFiles.h"
#include "UpdateFixture.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <optional>
#include <sys/stat.h>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

using S = UpgradeStatus;

class UpgradeManagerTest : public UpdateFixture
{
protected:
    struct Completion
    {
        int calls = 0;
        bool ok = false;
        std::string path;
    };

    // downloadUpdate with a progress callback that answers `keepGoing` and a completion recorder.
    void download(UpgradeManager& manager, Completion* done, std::function<bool(int)> progress = nullptr)
    {
        // getRemotePackageInfo is read at call time, so the manager must already hold an offer, as
        // it does after reachUpdateAvailable. The default progress callback always answers true.
        manager.downloadUpdate(manager.getRemotePackageInfo(), progress ? progress : [](int) { return true; },
                               [done](bool ok, const std::string& path) {
                                   // calls counts every invocation, so a test can tell no call,
                                   // one call and repeated calls apart.
                                   ++done->calls;
                                   done->ok = ok;
                                   done->path = path;
                               });
    }
    static bool waitFor(UpgradeManager& manager, S::Status status, int ms = 20000)
    {
        return waitUntil([&] { return manager.getStatus().status() == status; }, ms);
    }
    static QList<UpgradeError::ErrorCode> errorsOf(const QSignalSpy& spy)
    {
        QList<UpgradeError::ErrorCode> codes;
        for (const auto& args : spy)
            codes.append(args.first().value<UpgradeError>().getErrorCode());
        return codes;
    }
};

} // namespace

TEST_F(UpgradeManagerTest, ACleanDownloadIsValidatedReportedAndOfferedForInstall)
{
    UpgradeManager manager(config());
    StatusLog log(&manager);
    ASSERT_TRUE(reachUpdateAvailable(manager));
    // The "02" reply only after validation.
    int repliesAtValidating = -1;
    QObject::connect(&manager, &UpgradeManager::statusChanged, &manager, [&](const UpgradeStatus& s) {
        if (s.status() == S::ValidationSucceeded)
            repliesAtValidating = server.upgradeReplies().size();
    });
    std::atomic<bool> offThread{true};
    const auto gui = QThread::currentThread();
    // The observer runs on whatever thread computes the digest. A single call on the GUI thread
    // clears the flag, which is atomic because the write may come from another thread.
    setDigestThreadObserver([&] { if (QThread::currentThread() == gui) offThread = false; });
    Completion done;
    QList<int> percents;
    download(manager, &done, [&](int p) { percents.append(p); return true; });
    ASSERT_TRUE(waitFor(manager, S::InstallPrompt));
    // Removed before the locals it captures go out of scope.
    setDigestThreadObserver(nullptr);

    // only() filters the log to these five statuses, so other announcements between them do not
    // affect the order check.
    EXPECT_EQ(log.only({S::Downloading, S::DownloadCompleted, S::Validating, S::ValidationSucceeded, S::InstallPrompt}),
              (QList<int>{S::Downloading, S::DownloadCompleted, S::Validating, S::ValidationSucceeded, S::InstallPrompt}));
    EXPECT_EQ(done.calls, 1);
    EXPECT_TRUE(done.ok);
    EXPECT_EQ(QFile::decodeName(QByteArray::fromStdString(done.path)), packagePath());
    EXPECT_EQ(md5Of(packagePath()), servedMd5);
    // The download state file is gone once the package has been validated.
    EXPECT_FALSE(QFileInfo::exists(statePath()));
    EXPECT_TRUE(offThread) << "MD5 ran on the GUI thread";
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.first(), 0);
    // Progress must start at 0 and end at exactly 100.
    EXPECT_EQ(percents.last(), 100);
    EXPECT_EQ(repliesAtValidating, 0);
    // The reply can arrive after the prompt, so it is awaited. It must carry the uuid u-42 that
    // the fixture's offer uses.
    ASSERT_TRUE(waitUntil([&] { return server.upgradeReplies().size() == 1; }));
    EXPECT_EQ(replyCodes(), QStringList{"02"});
    EXPECT_EQ(server.upgradeReplies().first().uuid, QStringLiteral("u-42"));
}

TEST_F(UpgradeManagerTest, ACutResumesWithARangeAndEndsWithTheRightFile)
{
    // The fault cuts the first transfer after 5 MiB. The handler below clears it on
    // DownloadRetrying, so the second attempt runs without it.
    server.tls().setFault(packageRoute(), RouteFault{0, 0, false, 5 * kMiB});
    UpgradeManager manager(config());
    StatusLog log(&manager);
    QObject::connect(&manager, &UpgradeManager::statusChanged, &manager, [&](const UpgradeStatus& s) {
        if (s.status() == S::DownloadRetrying)
            server.tls().clearFault(packageRoute());
    });
    ASSERT_TRUE(reachUpdateAvailable(manager));
    Completion done;
    download(manager, &done);
    ASSERT_TRUE(waitFor(manager, S::InstallPrompt));
    // The cut is retried rather than failed: Downloading is announced again after
    // DownloadRetrying, and DownloadFailed never appears.
    EXPECT_EQ(log.only({S::Downloading, S::DownloadRetrying, S::DownloadFailed}),
              (QList<int>{S::Downloading, S::DownloadRetrying, S::Downloading}));
    const auto requests = server.tls().requestsTo(packageRoute());
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("Range"), QByteArray());
    // The second request resumes at 5 × 1048576 = 5242880 and asks up to 20971519, the last byte
    // of the 20 MiB package.
    EXPECT_EQ(requests[1].header("Range"), "bytes=5242880-20971519");
    EXPECT_EQ(md5Of(packagePath()), servedMd5);
    EXPECT_TRUE(done.ok);
}

TEST_F(UpgradeManagerTest, AWrongOrEmptyChecksumIsNeverOfferedForInstall)
{
    // wrong makes the offer's MD5 mismatch the file. md5 "-" keeps the offer's value, and anything
    // else replaces it, here with an empty one. downloads says whether the package route must be
    // requested.
    struct Case { const char* label; bool wrong; QString md5; bool downloads; };
    const Case cases[] = {
        {"wrong advertised MD5", true, QStringLiteral("-"), true},
        {"empty MD5", false, QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with no download folder and no recorded requests, so the checks see
        // only that case's traffic.
        QDir(downloadDir).removeRecursively();
        server.tls().clearRequests();
        offer(c.wrong, c.md5);
        // Replies are counted before the case because the server keeps those of earlier cases.
        const int repliesBefore = server.upgradeReplies().size();
        UpgradeManager manager(config());
        StatusLog log(&manager);
        QSignalSpy errors(&manager, &UpgradeManager::errorOccurred);
        ASSERT_TRUE(reachUpdateAvailable(manager));
        Completion done;
        download(manager, &done);
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 30000));
        // The short spin lets any further error or status arrive before the counts are checked.
        spin(100);
        EXPECT_EQ(errorsOf(errors), QList<UpgradeError::ErrorCode>{UpgradeError::FileValidationError});
        EXPECT_FALSE(log.saw(S::InstallPrompt));
        EXPECT_EQ(!server.tls().requestsTo(packageRoute()).isEmpty(), c.downloads);
        // A mismatched file goes through Validating and ValidationFailed back to Idle, keeps its
        // state file, sends a reply with code 04 and never calls the completion. An empty MD5
        // fails before any request, leaving UpdateAvailable, one failed completion and no reply.
        if (c.downloads) {
            EXPECT_EQ(log.only({S::Validating, S::ValidationFailed, S::Idle}),
                      (QList<int>{S::Validating, S::ValidationFailed, S::Idle}));
            EXPECT_TRUE(QFileInfo::exists(statePath()));
            ASSERT_TRUE(waitUntil([&] { return server.upgradeReplies().size() > repliesBefore; }));
            EXPECT_EQ(server.upgradeReplies().last().status, QStringLiteral("04"));
            EXPECT_EQ(done.calls, 0);
        } else {
            EXPECT_EQ(manager.getStatus().status(), S::UpdateAvailable);
            EXPECT_EQ(done.calls, 1);
            EXPECT_FALSE(done.ok);
            EXPECT_EQ(server.upgradeReplies().size(), repliesBefore);
        }
    }
}

TEST_F(UpgradeManagerTest, AnAnswerLongerThanTheOfferFailsTheDownloadWithASizeError)
{
    QJsonObject o = server.offerFor(QLatin1String(kPackageName), QStringLiteral("1.2.0"), QStringLiteral("u-42"));
    // The offer claims 1 MiB while the whole 20 MiB file is served, so the transfer outruns the
    // advertised size.
    o.insert(QStringLiteral("fileSize"), double(kMiB)); // 20 MiB are served
    server.setOffer(o);
    UpgradeManager manager(config());
    StatusLog log(&manager);
    QSignalSpy errors(&manager, &UpgradeManager::errorOccurred);
    ASSERT_TRUE(reachUpdateAvailable(manager));
    Completion done;
    QList<int> percents;
    download(manager, &done, [&](int p) { percents.append(p); return true; });
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 30000));
    EXPECT_EQ(errorsOf(errors), QList<UpgradeError::ErrorCode>{UpgradeError::FileSizeError});
    // Validating never appears, so the oversized file is not checked. The manager returns to
    // UpdateAvailable after DownloadFailed.
    EXPECT_EQ(log.only({S::DownloadFailed, S::UpdateAvailable, S::Validating, S::InstallPrompt}),
              (QList<int>{S::UpdateAvailable, S::DownloadFailed, S::UpdateAvailable}));
    EXPECT_EQ(done.calls, 1);
    EXPECT_FALSE(done.ok);
    // Progress must stay at or below 100 even when the received bytes exceed the advertised size.
    for (int p : percents)
        EXPECT_LE(p, 100);
    // Both the partial package and its state file are removed, and the spin below confirms no
    // reply is sent.
    EXPECT_FALSE(QFileInfo::exists(packagePath()));
    EXPECT_FALSE(QFileInfo::exists(statePath()));
    spin(100);
    EXPECT_TRUE(server.upgradeReplies().isEmpty());
}

TEST_F(UpgradeManagerTest, CancellingDeletesThePartialDownloadAndCallsBackOnlyWhenOneRan)
{
    // A second route serves the same file under another name with the FileRoute settings shown.
    // The offer then points at it, and the test cancels as soon as the state file exists,
    // expecting the transfer still to be running.
    const QString stall = server.addPackage(QStringLiteral("Tarsilon_stall.run"), servedPath,
                                            FileRoute{QString(), false, qint64(3 * kMiB)});
    Q_UNUSED(stall)
    QJsonObject o = server.offerFor(QStringLiteral("Tarsilon_stall.run"), QStringLiteral("1.2.0"), QStringLiteral("u-9"));
    server.setOffer(o);
    {
        SCOPED_TRACE("in Downloading");
        UpgradeManager manager(config());
        ASSERT_TRUE(reachUpdateAvailable(manager));
        Completion done;
        download(manager, &done);
        const QString partial = downloadDir + QStringLiteral("/Tarsilon_stall.run");
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(statePath()); }, 30000));
        // Cancelling in Downloading returns synchronously to UpdateAvailable, deletes the partial
        // file and the state file, and calls the completion once with false.
        manager.cancelDownload();
        EXPECT_EQ(manager.getStatus().status(), S::UpdateAvailable);
        EXPECT_FALSE(QFileInfo::exists(partial));
        EXPECT_FALSE(QFileInfo::exists(statePath()));
        EXPECT_EQ(done.calls, 1);
        EXPECT_FALSE(done.ok);
    }
    {
        SCOPED_TRACE("in DownloadPrompt");
        UpgradeManager manager(config());
        StatusLog log(&manager);
        ASSERT_TRUE(reachUpdateAvailable(manager));
        Completion done;
        download(manager, &done);
        // Right after downloadUpdate the manager is still in DownloadPrompt. Cancelling there
        // returns to Idle without any transfer and without calling the completion.
        ASSERT_EQ(manager.getStatus().status(), S::DownloadPrompt);
        manager.cancelDownload();
        spin(50);
        EXPECT_EQ(manager.getStatus().status(), S::Idle);
        EXPECT_FALSE(log.saw(S::Downloading));
        EXPECT_EQ(done.calls, 0);
    }
}

TEST_F(UpgradeManagerTest, ACompletePackageOnDiskGoesStraightToTheInstallPromptAndInstalls)
{
    // The package of an earlier run is on disk before the manager starts.
    QDir().mkpath(downloadDir);
    // Copying the served file into place leaves a complete package whose MD5 matches the offer.
    ASSERT_TRUE(QFile::copy(servedPath, packagePath()));
    const QString record = root + QStringLiteral("/updater-record.txt");
    // The probe goes to the updater path that config() gives (root/updater), so confirmInstall
    // launches it and its record shows the arguments.
    ASSERT_TRUE(copyProcessProbe(root + QStringLiteral("/updater/Updater")));
    qputenv("TARSILON_TEST_PROBE_RECORD", QFile::encodeName(record));
    UpgradeManager manager(config());
    QSignalSpy exits(&manager, &UpgradeManager::readyToExit);
    StatusLog log(&manager);
    ASSERT_TRUE(reachUpdateAvailable(manager));
    std::atomic<bool> offThread{true};
    const auto gui = QThread::currentThread();
    setDigestThreadObserver([&] { if (QThread::currentThread() == gui) offThread = false; });
    Completion done;
    download(manager, &done);
    EXPECT_EQ(manager.getStatus().status(), S::UpdateAvailable) << "waits for the MD5 off the GUI thread";
    ASSERT_TRUE(waitFor(manager, S::InstallPrompt));
    setDigestThreadObserver(nullptr);
    EXPECT_TRUE(offThread);
    // A package already on disk skips DownloadPrompt and Validating, and no request reaches the
    // package route.
    EXPECT_EQ(log.only({S::UpdateAvailable, S::DownloadPrompt, S::Validating, S::InstallPrompt}),
              (QList<int>{S::UpdateAvailable, S::InstallPrompt}));
    EXPECT_TRUE(server.tls().requestsTo(packageRoute()).isEmpty());
    EXPECT_TRUE(done.ok);
    ASSERT_TRUE(waitUntil([&] { return server.upgradeReplies().size() == 1; }));
    EXPECT_EQ(replyCodes(), QStringList{"02"});

    // confirmInstall starts the updater before it returns, so the statuses and readyToExit are
    // checked without waiting. The record must then hold the package path as one argument.
    manager.confirmInstall();
    EXPECT_EQ(log.only({S::UpdaterStarting, S::UpdaterStarted, S::InstallFailed}),
              (QList<int>{S::UpdaterStarting, S::UpdaterStarted}));
    EXPECT_EQ(exits.count(), 1);
    ASSERT_TRUE(waitUntil([&] { return readFile(record).contains("end\n"); }, 5000));
    EXPECT_TRUE(readFile(record).contains("arg=" + QFile::encodeName(packagePath()) + "\n"));
    qunsetenv("TARSILON_TEST_PROBE_RECORD");
}

TEST_F(UpgradeManagerTest, TheInstallRecordNeverFollowsAPlantedLink)
{
    // Links planted where the record was once kept (the shared temporary folder) and where it is kept
    // now (the private updater folder), each pointing at a file of the test's own.
    const QString tmp = root + QStringLiteral("/tmp");
    const QString updater = root + QStringLiteral("/updater");
    QDir().mkpath(tmp);
    QDir().mkpath(updater);
    // The updater folder is made owner-only before the second link is planted inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(updater).constData(), 0700), 0);
    const QString victims[] = {root + QStringLiteral("/old-target.txt"), root + QStringLiteral("/new-target.txt")};
    const QString links[] = {tmp + QStringLiteral("/UpgradeStatus.json"), updater + QStringLiteral("/UpgradeStatus.json")};
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(writeFile(victims[i], "mine"));
        // Both links point at files holding "mine"; after the run those files must still hold it
        // and the links must still be links.
        ASSERT_TRUE(QFile::link(victims[i], links[i]));
    }
    const QByteArray previousTmp = qgetenv("TMPDIR");
    // TMPDIR points at tmp so any use of the temporary folder lands where the first link sits. The
    // old value, or its absence, is put back at the end.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    QDir().mkpath(downloadDir);
    ASSERT_TRUE(QFile::copy(servedPath, packagePath()));

    {
        UpgradeManager manager(config());
        StatusLog log(&manager);
        ASSERT_TRUE(reachUpdateAvailable(manager));
        Completion done;
        download(manager, &done);
        ASSERT_TRUE(waitFor(manager, S::InstallPrompt));
        ASSERT_TRUE(waitUntil([&] { return server.upgradeReplies().size() == 1; }));
        manager.confirmInstall(); // writes the record, then fails: there is no updater
        EXPECT_TRUE(log.saw(S::UpdaterStarting));
        // Reporting reads back the install record. Since the replies hold only code 02 afterwards,
        // no install result came through either link.
        manager.reportUpgradeStatus();
        // Lets the report's traffic finish before the manager is destroyed at the end of the
        // block.
        spin(300);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(readFile(victims[i]), "mine") << victims[i].toStdString();
        EXPECT_TRUE(QFileInfo(links[i]).isSymLink()) << links[i].toStdString();
    }
    EXPECT_EQ(replyCodes(), QStringList{"02"}) << "no install result was read through a link";
    if (previousTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmp);
}

TEST_F(UpgradeManagerTest, ACheckThatCannotEndIsACheckFailure)
{
    struct Case { const char* label; std::function<void()> arrange; bool networkError; };
    const Case cases[] = {
        {"server 500", [&] { server.setStatus(LoopbackUpdateServer::UpgradePath, 500); }, true},
        {"answer not understood", [&] { server.setStatus(LoopbackUpdateServer::UpgradePath, 0);
                                        // Status 0 undoes the 500 set by the first case, and
                                        // MissingData gives an answer the manager cannot use.
                                        server.setCheckAnswer(LoopbackUpdateServer::CheckAnswer::MissingData); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        UpgradeManager manager(config());
        StatusLog log(&manager);
        QSignalSpy errors(&manager, &UpgradeManager::errorOccurred);
        spin(5);
        // An empty optional means the callback has not run yet, as distinct from a false answer.
        std::optional<bool> answer;
        manager.checkUpdate([&](bool available, const RemotePackageInfo&) { answer = available; });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
        EXPECT_FALSE(*answer);
        // Both failures announce exactly Checking, CheckFailed and Idle, but only the server error
        // raises errorOccurred.
        EXPECT_EQ(log.statuses, (QList<int>{S::Checking, S::CheckFailed, S::Idle}));
        EXPECT_EQ(errors.count(), c.networkError ? 1 : 0);
    }
}

TEST_F(UpgradeManagerTest, OrderingRulesOfTheRetryWindowAndTheProgressCallback)
{
    struct Case { const char* label; bool stopFromCallback; };
    const Case cases[] = {{"retry window expires while the new attempt runs", false},
                          {"progress callback answers false", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(downloadDir).removeRecursively();
        server.tls().clearRequests();
        // Only the retry case cuts the transfer: a cut racing the stopping callback would retry.
        if (!c.stopFromCallback)
            server.tls().setFault(packageRoute(), RouteFault{0, 0, false, 2 * kMiB});
        // The 700 passed to config is the manager's time-out. The 1500 delay set on
        // DownloadRetrying exceeds it, so the retry window ends while the delayed attempt runs,
        // and the download must still finish.
        UpgradeManager manager(config(700));
        StatusLog log(&manager);
        QObject::connect(&manager, &UpgradeManager::statusChanged, &manager, [&](const UpgradeStatus& s) {
            if (s.status() == S::DownloadRetrying) // the next attempt waits past the retry window
                server.tls().setFault(packageRoute(), RouteFault{0, 1500, false, -1});
        });
        ASSERT_TRUE(reachUpdateAvailable(manager));
        Completion done;
        bool stopped = false;
        download(manager, &done, [&](int percent) {
            // percent > 0 lets the first 0 percent call through, so the stop comes from a later
            // progress report.
            if (c.stopFromCallback && percent > 0) {
                stopped = true;
                return false;
            }
            return true;
        });
        // A false answer leaves the manager in Downloading with no package file and no completion
        // call. Only cancelDownload ends it, with one completion.
        if (c.stopFromCallback) {
            ASSERT_TRUE(waitUntil([&] { return stopped; }, 30000));
            spin(300);
            EXPECT_EQ(manager.getStatus().status(), S::Downloading);
            EXPECT_FALSE(QFileInfo::exists(packagePath()));
            EXPECT_EQ(done.calls, 0);
            manager.cancelDownload();
            EXPECT_EQ(manager.getStatus().status(), S::UpdateAvailable);
            EXPECT_EQ(done.calls, 1);
        } else {
            ASSERT_TRUE(waitFor(manager, S::InstallPrompt));
            // The retry case must reach the install prompt with the right file and without any
            // DownloadFailed.
            EXPECT_FALSE(log.saw(S::DownloadFailed));
            EXPECT_EQ(md5Of(packagePath()), servedMd5);
        }
        // Clearing the faults lets the next case start on an unfaulted route.
        server.tls().clearFaults();
    }
}

TEST_F(UpgradeManagerTest, AnUpdaterThatCannotStartFailsTheInstall)
{
    UpgradeManager manager(config());
    StatusLog log(&manager);
    QSignalSpy errors(&manager, &UpgradeManager::errorOccurred);
    ASSERT_TRUE(reachUpdateAvailable(manager));
    Completion done;
    download(manager, &done);
    ASSERT_TRUE(waitFor(manager, S::InstallPrompt));
    // No probe is copied to the updater path here, so the start fails. The log shows only
    // UpdaterStarting, InstallFailed and Idle, one InstallError is raised, and the downloaded
    // package is kept.
    manager.confirmInstall();
    EXPECT_EQ(log.only({S::UpdaterStarting, S::InstallFailed, S::Idle, S::UpdaterStarted, S::InstallCompleted}),
              (QList<int>{S::UpdaterStarting, S::InstallFailed, S::Idle}));
    EXPECT_EQ(errorsOf(errors), QList<UpgradeError::ErrorCode>{UpgradeError::InstallError});
    EXPECT_TRUE(QFileInfo::exists(packagePath()));
}
