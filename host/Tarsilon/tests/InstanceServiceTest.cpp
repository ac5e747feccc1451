/*
 * Runs TarsilonInstanceService end to end. It records itself in a TarsilonInstanceRegistry under
 * the given name, listens for requests, and answers maintenance shutdowns sent by
 * TarsilonSoloLinkClient. Peers answers the download queries and collects shutdown requests on the
 * ZornaEventManager bus. Each scenario is set up by changing Peers' fields between requests. ask()
 * runs the blocking client call on a pool thread while this thread waits.
 */
#include "TarsilonInstanceService.h"
#include "TarsilonSoloLinkClient.h"
#include "TestSupport.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QtConcurrent>
#include <gtest/gtest.h>

namespace {

// A stand-in cloud plug-in and window frame on the event bus.
struct Peers : QObject
{
    // Returned to GetActiveCloudDownloadCount queries.
    int activeCount = 0;
    QVariant finalizing;          // reply to HasFinalizingCloudDownloads; invalid: no reply
    bool pauseAnswer = true;
    // Counts PauseActiveCloudDownloads calls, so the test can tell whether the service paused
    // before it answered.
    int pauseCalls = 0;
    // Holds the first element of each shutdown payload list, in arrival order.
    QStringList shutdownReasons;

    Peers()
    {
        ZornaEventManager::registerSyncEvent(ZornaEventType::GetActiveCloudDownloadCount,
                                             [this](const QVariant&) { return QVariant(activeCount); }, this);
        ZornaEventManager::registerSyncEvent(ZornaEventType::HasFinalizingCloudDownloads,
                                             [this](const QVariant&) { return finalizing; }, this);
        ZornaEventManager::registerSyncEvent(ZornaEventType::PauseActiveCloudDownloads, [this](const QVariant&) {
            ++pauseCalls;
            return QVariant(pauseAnswer);
        }, this);
        // Delivered on the GUI thread, so a reason appears only after the event loop runs; the
        // test waits or spins before it reads the list.
        ZornaEventManager::registerEvent(ZornaEventType::ApplicationShutdownRequest, [this](const QVariant& payload) {
            shutdownReasons << payload.toList().value(0).toString();
        }, this, EventThreadType::GuiThread);
    }
};

// Sends one maintenance shutdown with a 5000 ms client timeout and returns the response; the
// client's error text is dropped.
TarsilonSoloLinkResponse ask(const QString& serverName, const QString& reason)
{
    auto future = QtConcurrent::run([=] {
        TarsilonSoloLinkResponse response;
        QString error;
        TarsilonSoloLinkClient().sendMaintenanceShutdown(serverName, reason, 5000, response, error);
        return response;
    });
    // The wait's result is not checked; future.result() blocks until the run finishes anyway.
    tarsilon::test::waitUntil([&] { return future.isFinished(); }, 10000);
    return future.result();
}

} // namespace

TEST(InstanceService, RecordsItselfAndAnswersShutdownRequests)
{
    Peers peers;
    TarsilonInstanceService service(QStringLiteral("TarsilonTest"));
    service.start(QStringLiteral("/opt/Tarsilon"), QCoreApplication::applicationFilePath());
    ASSERT_TRUE(service.isListening());
    TarsilonInstanceRegistry registry(QStringLiteral("TarsilonTest"));
    QString error;
    // Exactly one entry, the service's own, since only one service with this name was started.
    ASSERT_EQ(registry.readInstances(error).size(), 1);

    // No downloads: accepted, and the shutdown request follows with "uninstall" whatever the reason.
    TarsilonSoloLinkResponse r = ask(service.ownEntry().serverName, QStringLiteral("upgrade"));
    EXPECT_EQ(r.status, QStringLiteral("accepted"));
    EXPECT_EQ(r.message, QStringLiteral("Maintenance shutdown request accepted."));
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return peers.shutdownReasons.size() == 1; }));
    EXPECT_EQ(peers.shutdownReasons.first(), QStringLiteral("uninstall"));
    // With no active downloads the service answers without asking for a pause.
    EXPECT_EQ(peers.pauseCalls, 0);

    // Two active downloads that can be paused: accepted after pausing.
    peers.activeCount = 2;
    peers.finalizing = false;
    r = ask(service.ownEntry().serverName, QString());
    EXPECT_EQ(r.status, QStringLiteral("accepted"));
    // One pause call covers both downloads.
    EXPECT_EQ(peers.pauseCalls, 1);

    // Downloads being saved: blocked, and nothing was paused to find that out.
    peers.finalizing = true;
    r = ask(service.ownEntry().serverName, QString());
    // A true finalizing reply blocks before any pause, so pauseCalls stays at 1.
    EXPECT_EQ(r.status, QStringLiteral("blocked"));
    EXPECT_EQ(r.message, QStringLiteral("Vespira downloads are being verified or saved. Try again after they finish."));
    EXPECT_EQ(r.payload.value("blockReason").toString(), QStringLiteral("vespiraFinalizing"));
    EXPECT_EQ(r.payload.value("action").toString(), QStringLiteral("waitAndRetry"));
    // The blocked payload repeats the active count Peers reported.
    EXPECT_EQ(r.payload.value("activeDownloadCount").toInt(), 2);
    EXPECT_EQ(peers.pauseCalls, 1);

    // A cloud plug-in that cannot be asked first: the pause answer decides.
    peers.finalizing = QVariant();
    peers.pauseAnswer = false;
    r = ask(service.ownEntry().serverName, QString());
    EXPECT_EQ(r.status, QStringLiteral("blocked"));
    // With no finalizing reply the service tries to pause, and the false answer blocks the
    // request.
    EXPECT_EQ(peers.pauseCalls, 2);
    tarsilon::test::spin(20);
    // The two accepted requests sent one shutdown each; the two blocked ones sent none, even after
    // spinning.
    EXPECT_EQ(peers.shutdownReasons.size(), 2);

    service.stop();
    // stop removes the service's own entry, leaving the registry empty.
    EXPECT_TRUE(registry.readInstances(error).isEmpty());
}
