#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;
class QTimer;

// The retry report channel's server: a private local socket ("TarsilonRetryReport-<uuid>", user-only
// access) on which one retry worker delivers one JSON report. The connecting peer must be the expected
// worker process, checked by its pid and uid from the socket's credentials; a connection lives at most
// 2500 ms. Lives on the GUI thread; refusals leave their reason in errorString() and nothing else.
class InstallerRetryReport : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxReportBytes = 65536; // the whole message, line feed included
    static constexpr int kConnectionLifetimeMs = 2500;

    explicit InstallerRetryReport(QObject* parent = nullptr);
    ~InstallerRetryReport() override;

    // Listens under a new channel name. `expectedClient` gives the pid allowed to report (0: not known
    // yet; connections then wait). False when the provider is empty or listening failed.
    bool listen(std::function<quint32()> expectedClient);
    QString serverName() const;
    QString errorString() const { return m_error; }
    QJsonObject report() const { return m_report; }

private:
    void acceptConnections();
    void readClientReport(QLocalSocket* socket, QTimer* timer, qint64 startedMs);
    void closeConnection(QLocalSocket* socket, QTimer* timer);

    QLocalServer* m_server; // owned; no Qt parent
    std::function<quint32()> m_expectedClient;
    QJsonObject m_report;
    QString m_error;
};

// The worker side: sends the report to the channel when its server is the expected process of the same
// user. True only when the server answered "ok". A malformed channel name, a server pid of 0 or a
// message over the limit is never sent.
bool sendRetryReport(const QString& channelName, quint32 serverProcessId, const QJsonObject& report);

// Worker modes of the setup program and their pieces.
int setRetryWorkerError(QJsonObject& report, const QString& errorCode, const QString& detail);
void appendRetryWorkerLog(QJsonObject& report);
// "--retry-desktop-shortcut": 0 created, 13 not attempted, 82 the shortcut could not be made.
int runDesktopShortcutRetryWorker(const QString& channelName, quint32 serverProcessId);
// "--retry-install-state": 0 the pending record became the installation record, else 13.
int runInstallationRecordRetryWorker(const QString& channelName, quint32 serverProcessId);
