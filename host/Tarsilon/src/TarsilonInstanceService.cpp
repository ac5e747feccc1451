/*
 * Publishes the running host to the setup program and answers its maintenance shutdown request.
 * start() sweeps stale sockets and starts the IPC server; only if it listens does it write the
 * registry entry and route the server's shutdown request to the static handler. stop(), also run
 * by the destructor, undoes both. The handler either refuses while downloads cannot be paused or
 * accepts and posts the application shutdown request to the event loop.
 */
#include "TarsilonInstanceService.h"

#include "TarsilonSoloLinkRecords.h"
#include "TarsilonSoloLinkServer.h"
#include "TarsilonVespiraDownloadQuery.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

TarsilonInstanceService::TarsilonInstanceService(const QString& productFolderName, QObject* parent)
    : QObject(parent)
    , m_registry(productFolderName)
{
}

TarsilonInstanceService::~TarsilonInstanceService()
{
    stop();
}

void TarsilonInstanceService::start(const QString& installDir, const QString& executablePath)
{
    m_ownEntry = m_registry.createCurrentInstanceInfo(installDir, executablePath);
    // Sockets of viewers that were killed are swept before ours is made.
    TarsilonSoloLinkServer::removeStaleSockets(m_ownEntry.productKey, m_ownEntry.serverName);
    // The server object stays set after a failed start, so stop() still runs and removes the
    // entry; it is null only before start() or after stop(), which makes a second stop() do
    // nothing.
    m_server = std::make_unique<TarsilonSoloLinkServer>();
    if (!m_server->start(m_ownEntry.serverName, m_errorText)) {
        qWarning().noquote() << "[Bootstrap] Instance IPC server failed:" << m_errorText;
        return;
    }
    m_listening = true;
    if (!m_registry.upsertInstance(m_ownEntry, m_errorText))
        qWarning().noquote() << "[Bootstrap] Instance IPC registry update failed:" << m_errorText;
    connect(m_server.get(), &TarsilonSoloLinkServer::maintenanceShutdownRequested, m_server.get(),
            &TarsilonInstanceService::handleMaintenanceShutdownRequest, Qt::DirectConnection);
}

void TarsilonInstanceService::stop()
{
    if (!m_server)
        return;
    m_server->stop();
    m_server.reset();
    m_listening = false;
    m_registry.removeInstance(m_ownEntry.instanceId, m_errorText);
}

void TarsilonInstanceService::handleMaintenanceShutdownRequest(const QString& reason, TarsilonSoloLinkResponse* response)
{
    Q_UNUSED(reason);
    if (!response)
        return;
    const int active = TarsilonVespiraDownloadQuery::getActiveDownloadCount();
    if (active > 0) {
        // Ask first, so that a refused shutdown leaves every other download running.
        const bool finalizing = TarsilonVespiraDownloadQuery::hasFinalizingDownloads();
        // A finalizing download skips the pause event, so nothing is paused; a pause event that
        // answers false is refused the same way. Example: two active, none finalizing, pause
        // answers true, so the request is accepted.
        const bool paused = !finalizing
            && ZornaEventManager::sendSyncEventValue<bool>(ZornaEventType::PauseActiveCloudDownloads);
        if (!paused) {
            response->status = QStringLiteral("blocked");
            response->message = QCoreApplication::translate(
                "TarsilonHost", "Vespira downloads are being verified or saved. Try again after they finish.");
            response->payload.insert(QStringLiteral("blockReason"), QStringLiteral("vespiraFinalizing"));
            response->payload.insert(QStringLiteral("action"), QStringLiteral("waitAndRetry"));
            response->payload.insert(QStringLiteral("activeDownloadCount"), active);
            return;
        }
    }
    response->status = QStringLiteral("accepted");
    response->message = QCoreApplication::translate("TarsilonHost", "Maintenance shutdown request accepted.");
    // Posted to the event loop rather than sent inline, so the handler returns with the filled
    // response before the shutdown request goes out.
    QTimer::singleShot(0, QCoreApplication::instance(), &TarsilonInstanceService::requestApplicationShutdown);
}

void TarsilonInstanceService::requestApplicationShutdown()
{
    ZornaEventManager::sendEvent(ZornaEventType::ApplicationShutdownRequest, QStringLiteral("uninstall"));
}

#include "moc_TarsilonInstanceService.cpp"
