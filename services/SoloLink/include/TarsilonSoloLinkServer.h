#pragma once

#include "TarsilonSoloLinkRecords.h"

#include <QObject>
#include <QString>

#include <memory>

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

    // Where the socket of a server name lives, for the server and every client alike: in the session's
    // $XDG_RUNTIME_DIR when it is this user's private folder (not the one a program of ours gives Qt), else
    // in "tarsilon-<uid>" (0700, this user's, no link) below the base Qt's runtime folder takes
    // (TemporaryBase::sessionBase: the temporary folder, the setup's cache fallback, the session's runtime
    // folder, the last fallback /tmp). A folder in which the socket's path would pass the 107 bytes a socket's
    // path may have is passed over for the next. Makes nothing: a server makes that folder when it starts,
    // holds a shared lock on it while it listens, and the last one to stop removes it (with the sockets left
    // in it by servers that ended without stopping, and the cache fallback a server made for it). Empty when
    // no base serves or the folder there is not this user's private one. Absolute names are used as they are.
    static QString socketPath(const QString& serverName);
    // Each server holds an exclusive lock on "<socket>.lock" beside its socket from before it binds it until it
    // has removed it, or its process ends; a start fails while another live server holds its name. Whether a
    // socket is live is asked of that lock only (never of a pid): these remove a socket with its companion only
    // while holding that lock themselves.
    // Removes the sockets "<productKey>.instance.*" no server holds, in the folder the socket of `serverName`
    // goes in: what killed viewers left behind. One without a companion (an earlier version's) stays while it
    // answers.
    static void removeStaleSockets(const QString& productKey, const QString& serverName);
    // Removes the socket of `serverName` (as socketPath finds it) when no server holds it.
    static void removeStaleSocket(const QString& serverName);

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

    class SocketFolder;
    class SocketLock;

    QLocalServer* m_server = nullptr;
    QString m_serverName;
    std::unique_ptr<SocketFolder> m_folder; // the folder held while the server listens in it, if it is one
    std::unique_ptr<SocketLock> m_lock;     // the socket's companion, held while the server has a socket
};
