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
