#pragma once

#include "TarsilonSoloLinkRecords.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Answers instance IPC requests from other processes of the same user, on the owner's thread.
class TarsilonSoloLinkServer : public QObject
{
    Q_OBJECT
public:
    explicit TarsilonSoloLinkServer(QObject* parent = nullptr);
    ~TarsilonSoloLinkServer() override;

    bool start(const QString& serverName, QString& errorText);
    void stop();

    // Where the socket of a server name lives: in the session's $XDG_RUNTIME_DIR when set (not the
    // private folder a program of ours gives Qt), else in a 0700
    // folder "tarsilon-<uid>" under the temp folder that must belong to us and not be a link.
    // Empty when no such folder can be had. Absolute names are used as they are.
    static QString socketPath(const QString& serverName);
    // Removes the sockets "<productKey>.instance.*.<pid>" whose pid no longer runs and whose
    // server does not answer: what a killed viewer left behind.
    static void removeStaleSockets(const QString& productKey);

    // Seconds a connection may stay without sending a complete line before it is dropped.
    static constexpr int RequestTimeoutMs = 5000;

signals:
    // Emitted inside the answer; `response` is valid only during the emission (connect directly).
    void maintenanceShutdownRequested(const QString& reason, TarsilonSoloLinkResponse* response);

private slots:
    void handleNewConnection();

private:
    void handleSocket(QLocalSocket* socket);
    TarsilonSoloLinkRequest parseRequest(const QByteArray& line) const;
    TarsilonSoloLinkResponse handleRequest(const TarsilonSoloLinkRequest& request);
    QByteArray serializeResponse(const TarsilonSoloLinkResponse& response) const;

    QLocalServer* m_server = nullptr;
    QString m_serverName;
};
