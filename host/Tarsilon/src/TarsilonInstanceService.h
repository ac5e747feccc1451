#pragma once

#include "TarsilonInstanceRegistry.h"

#include <QObject>
#include <QString>

#include <memory>

class TarsilonSoloLinkServer;
struct TarsilonSoloLinkResponse;

// Makes the host reachable for the setup program: an entry in the user's instance registry and an
// instance IPC server that answers the maintenance shutdown request.
class TarsilonInstanceService : public QObject
{
    Q_OBJECT
public:
    explicit TarsilonInstanceService(const QString& productFolderName, QObject* parent = nullptr);
    ~TarsilonInstanceService() override;

    // Starts the server and records the entry; failures are logged and never fatal.
    void start(const QString& installDir, const QString& executablePath);
    // Stops the server and removes the entry (also when the server had failed to start).
    void stop();

    const TarsilonInstanceInfo& ownEntry() const { return m_ownEntry; }
    bool isListening() const { return m_listening; }

    // Fills the answer to a maintenance shutdown request: "blocked" while cloud downloads are being
    // verified or saved, otherwise "accepted" and a shutdown request one event-loop turn later.
    static void handleMaintenanceShutdownRequest(const QString& reason, TarsilonSoloLinkResponse* response);
    // Sends ApplicationShutdownRequest with the reason "uninstall".
    static void requestApplicationShutdown();

private:
    TarsilonInstanceRegistry m_registry;
    TarsilonInstanceInfo m_ownEntry;
    std::unique_ptr<TarsilonSoloLinkServer> m_server;
    QString m_errorText;
    bool m_listening = false;
};
