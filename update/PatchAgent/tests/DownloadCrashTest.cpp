/*
 * Runs the package download in a separate helper process, kills it with SIGKILL while the test
 * server holds the transfer at a chosen byte, then lets a fresh DownloadService in this process
 * finish the same package. The state file is the only link between the two runs. The killed helper
 * leaves its saved count there, and the test may replace that with a foreign or truncated state.
 * The new service then chooses between a Range request and a restart from byte zero. Each case
 * checks the Range header that was sent and the package checksum.
 */
#include "src/DownloadService.h"

#include "UpdateFixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

// A 12 MiB package leaves room to stall at 7 MiB and still have bytes left to resume.
class DownloadCrashTest : public UpdateFixture
{
protected:
    qint64 packageSize() const override { return 12 * kMiB; }

    // Reads downloadedSize from the state file; gives -1 when there is no state file and 0 when
    // the key is missing.
    qint64 savedCount()
    {
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return QJsonDocument::fromJson(file.readAll()).object().value("downloadedSize").toVariant().toLongLong();
    }
};

} // namespace

// A helper process downloading through the service is killed with SIGKILL while the server holds the
// transfer; a new service then resumes from the state file or, when the state does not fit, restarts.
TEST_F(DownloadCrashTest, ANewServiceFinishesWhatAKilledOneStarted)
{
    // Keep leaves the killed helper's state as it is; the other two overwrite it before the new
    // service starts.
    enum class Then { Keep, ForeignState, DamagedState };
    struct Case { const char* label; qint64 stallAt; Then then; bool resumes; };
    // Stalling at 512 KiB stops before the first whole mebibyte, so no state is saved yet and that
    // case must restart.
    const Case cases[] = {
        {"killed before the first state save", 512 * 1024, Then::Keep, false},
        {"killed after 2 MiB", 2 * kMiB + 300 * 1024, Then::Keep, true},
        {"killed after 7 MiB", 7 * kMiB + 10, Then::Keep, true},
        {"state of another package", 3 * kMiB, Then::ForeignState, false},
        {"damaged state", 3 * kMiB, Then::DamagedState, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts with neither a package file nor a state file.
        QDir(downloadDir).removeRecursively();
        // The route holds the transfer after c.stallAt bytes, so the helper is still mid-transfer
        // when it is killed.
        server.tls().serveFile(packageRoute(), FileRoute{servedPath, false, c.stallAt});
        server.tls().clearRequests();

        QProcess helper;
        // The arguments follow the helper's order: URL, file, size, checksum and read time-out in
        // seconds.
        helper.start(QStringLiteral(TARSILON_TEST_BIN_DIR "/PatchAgentDownloadHelper"),
                     {packageUrl, packagePath(), QString::number(packageSize()), QString::fromLatin1(servedMd5),
                      QString::number(kHeldTransferReadSec)});
        ASSERT_TRUE(helper.waitForStarted());
        // The state is expected to hold whole mebibytes only: a stall at 2 MiB + 300 KiB expects 2
        // MiB, and a stall at 512 KiB expects 0.
        const qint64 expectSaved = c.stallAt >= kMiB ? (c.stallAt / kMiB) * kMiB : 0;
        // The kill must come after the helper's request reached the server and, where a save is
        // expected, after the state shows at least that count.
        ASSERT_TRUE(waitUntil([&] { return !server.tls().requestsTo(packageRoute()).isEmpty()
                                              && (expectSaved == 0 || savedCount() >= expectSaved); },
                              60000))
            << helper.readAllStandardError().toStdString() << " saved=" << savedCount();
        spin(200); // the held transfer's read time-out is far longer
        ASSERT_EQ(helper.state(), QProcess::Running) << helper.readAllStandardError().toStdString();
        const pid_t pid = pid_t(helper.processId());
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(helper.waitForFinished());
        // Releases the held transfer and serves the file without a stall, so the new service is
        // not held as well.
        server.tls().releaseStalls();
        server.tls().serveFile(packageRoute(), FileRoute{servedPath, false, -1});
        // Clearing the request log leaves only the new service's requests to count.
        server.tls().clearRequests();
        // The count is read before the foreign or damaged state overwrites the file.
        const qint64 saved = savedCount();
        if (c.then == Then::ForeignState) {
            QFile f(statePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{"url", server.baseUrl() + "/packages/other.run"},
                                              {"totalSize", double(packageSize())}, {"downloadedSize", double(kMiB)},
                                              {"checksum", QString::fromLatin1(servedMd5)}}).toJson());
        } else if (c.then == Then::DamagedState) {
            QFile f(statePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The JSON is cut off mid-key, so the state cannot be parsed.
            f.write("{\"url\": \"" + packageUrl.toUtf8() + "\", \"totalSi");
        }

        DownloadService service;
        QSignalSpy finished(&service, &DownloadService::downloadFinished);
        QSignalSpy errors(&service, &DownloadService::errorOccurred);
        service.setChecksum(QString::fromLatin1(servedMd5));
        service.startDownload(packageUrl, packagePath(), packageSize());
        ASSERT_TRUE(waitUntil([&] { return finished.count() + errors.count() > 0; }, 60000));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_TRUE(errors.isEmpty());
        const auto requests = server.tls().requestsTo(packageRoute());
        // Exactly one request: the new service either resumes or restarts, with no retry.
        ASSERT_EQ(requests.size(), 1);
        if (c.resumes) {
            EXPECT_GE(saved, expectSaved);
            // With 2 MiB saved from 12 MiB the header must be bytes=2097152-12582911, with the end
            // at size minus one.
            EXPECT_EQ(requests[0].header("Range"),
                      QStringLiteral("bytes=%1-%2").arg(saved).arg(packageSize() - 1).toLatin1());
        } else {
            EXPECT_EQ(requests[0].header("Range"), QByteArray());
        }
        EXPECT_EQ(md5Of(packagePath()), servedMd5);
    }
}
