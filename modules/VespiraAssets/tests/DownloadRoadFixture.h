#pragma once

// A signed-in session on a loopback cloud server that serves one 50 MB download (a zip holding a PLY,
// made once per run), a download root below a fresh folder, the real download-storage port and a
// download manager. Every test ends with a scan for the secrets of the run.

#include "CloudDownloadManager.h"
#include "JournalFixture.h"
#include "LoopbackCloudServer.h"
#include "ResourceCenterVespiraSessionAdapter.h"

#include <QSignalSpy>

#include <memory>

namespace downloadroad {

constexpr const char* Password = "pw-9d2e-secret";
constexpr const char* Fid = "fid-1";

// The served archive and what it holds.
struct Fixture
{
    QString archivePath;
    QByteArray archiveMd5;
    qint64 archiveSize = 0;
    QByteArray plyMd5;
};
const Fixture& fixture();
tarsilon::test::LoopbackCloudServer& server();

// The result entry of the served file for the signed-in account.
ResourceCenterVespira::Entry entryFor(const ResourceCenterVespira::SessionSnapshot& session,
                                      const QString& fid = QString::fromLatin1(Fid), qint64 size = -1,
                                      const QString& md5 = QString());

QByteArray md5Of(const QString& path);

// Messages of the application log while the test runs.
QStringList& logLines();

} // namespace downloadroad

class DownloadRoadTest : public JournalTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Signs `session` in against the server.
    static bool signIn(ResourceCenterVespiraSessionAdapter& session);
    void makeManager();

    CloudDownloadManager::TaskRef taskOf(const QString& taskId) const { return manager->task(taskId); }
    // Waits until the task reaches `status` (or any resting status when `status` is -1).
    bool waitForStatus(const QString& taskId, int status, int timeoutMs = 60000);
    // Starts the download and pauses it with half the file on disk.
    QString pausedAtHalf();
    QList<ResourceCenterVespira::CloudDownloadProgress> progressOf(const QString& taskId) const;
    QList<tarsilon::test::RecordedRequest> fileRequests() const;
    QString stagingOf(const QString& taskId) const { return downloadRoot + "/.staging/" + taskId; }
    QString partialOf(const QString& taskId) const { return stagingOf(taskId) + "/partial/scene.zip.partial"; }
    // Fails the test when a secret of the run is in a log, a record or a task's error.
    void expectNoSecrets();

    QString downloadRoot;
    ResourceCenterVespiraSessionAdapter session;
    std::unique_ptr<CloudDownloadManager> manager;
    std::unique_ptr<QSignalSpy> progress;
    ResourceCenterVespira::Entry entry;
    QtMessageHandler previousHandler = nullptr;
};
