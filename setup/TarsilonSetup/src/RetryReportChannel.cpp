/*
 * Provides a one-shot local-socket channel between the wizard and a retry worker.
 * InstallerRetryReport listens on a random name and takes a single newline-terminated JSON object
 * from the expected process, then answers "ok\n". sendRetryReport is the worker's side of the
 * exchange. Both sides check the peer with SO_PEERCRED: its pid must equal the expected one and
 * its uid must equal this process's effective uid. Each connection is polled on readyRead and by a
 * 25 ms timer until it delivers, exceeds the size limit or outlives kConnectionLifetimeMs, and
 * once a report is stored later connections are closed unread.
 */
#include <TarsilonSetup/InstallerRetryReport.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUuid>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Channel names are this prefix followed by a lowercase UUID without braces.
const char kChannelPrefix[] = "TarsilonRetryReport-";

// The peer of a connected local socket, from the kernel.
bool peerCredentials(qintptr descriptor, pid_t* pid, uid_t* uid)
{
    // A negative descriptor means the socket has no connection whose peer could be queried.
    if (descriptor < 0)
        return false;
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    // A short or failed read of the credentials counts as an unknown peer.
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    *pid = credentials.pid;
    *uid = credentials.uid;
    return true;
}

// An expected pid of 0 never matches.
bool isPeer(qintptr descriptor, quint32 expectedPid)
{
    pid_t pid = 0;
    uid_t uid = 0;
    return expectedPid != 0 && peerCredentials(descriptor, &pid, &uid) && static_cast<quint32>(pid) == expectedPid
           && uid == ::geteuid();
}

bool isChannelName(const QString& name)
{
    if (!name.startsWith(QLatin1String(kChannelPrefix)))
        return false;
    // sizeof counts the terminating NUL, hence the minus one.
    const QString rest = name.mid(int(sizeof kChannelPrefix) - 1);
    // 36 is the length of a UUID's text form without braces: 32 hex digits and 4 hyphens.
    return rest.size() == 36 && !QUuid::fromString(rest).isNull();
}

} // namespace

// The server has no parent and is deleted in the destructor. UserAccessOption limits access to the
// socket to the current user.
InstallerRetryReport::InstallerRetryReport(QObject* parent) : QObject(parent), m_server(new QLocalServer)
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstallerRetryReport::acceptConnections);
}

InstallerRetryReport::~InstallerRetryReport()
{
    delete m_server;
}

// The provider is stored before listening, and on failure m_error keeps the reason.
bool InstallerRetryReport::listen(std::function<quint32()> expectedClient)
{
    if (!expectedClient) {
        m_error = QStringLiteral("Retry report client provider is missing.");
        return false;
    }
    m_expectedClient = std::move(expectedClient);
    const QString name = QLatin1String(kChannelPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (!m_server->listen(name)) {
        m_error = m_server->errorString();
        return false;
    }
    m_error.clear();
    return true;
}

QString InstallerRetryReport::serverName() const
{
    return m_server->serverName();
}

void InstallerRetryReport::acceptConnections()
{
    // Drains every pending connection. Each socket is reparented to this object, and its read
    // buffer is one byte over the limit so that an oversized report can be detected.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(kMaxReportBytes + 1);
        const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
        auto* timer = new QTimer(socket);
        timer->setInterval(25);
        const auto step = [this, socket, timer, startedMs] { readClientReport(socket, timer, startedMs); };
        connect(socket, &QLocalSocket::readyRead, this, step);
        connect(timer, &QTimer::timeout, this, step);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        timer->start();
        // The first step runs immediately, in case data is already buffered.
        step();
    }
}

void InstallerRetryReport::closeConnection(QLocalSocket* socket, QTimer* timer)
{
    timer->stop();
    // Removes the socket's connections to this object, so readyRead no longer triggers a step. The
    // timer is the socket's child and is deleted along with it.
    socket->disconnect(this);
    socket->disconnectFromServer();
    socket->deleteLater();
}

void InstallerRetryReport::readClientReport(QLocalSocket* socket, QTimer* timer, qint64 startedMs)
{
    // An inactive timer means this connection has already been closed, so any late signal is
    // ignored.
    if (!timer->isActive())
        return;
    // The age check comes first, so a connection that never identifies itself is dropped after
    // kConnectionLifetimeMs. A report already stored makes every later connection close.
    if (QDateTime::currentMSecsSinceEpoch() - startedMs > kConnectionLifetimeMs || !m_report.isEmpty()) {
        closeConnection(socket, timer);
        return;
    }
    // 0 means the worker's pid is not yet known, so the timer retries until the lifetime runs out.
    const quint32 expected = m_expectedClient();
    if (expected == 0)
        return;
    if (!isPeer(socket->socketDescriptor(), expected)) {
        m_error = QStringLiteral("Retry report client identity mismatch.");
        closeConnection(socket, timer);
        return;
    }
    // Since the buffer holds at most one byte over the limit, any excess shows up here.
    if (socket->bytesAvailable() > kMaxReportBytes) {
        m_error = QStringLiteral("Retry report exceeds size limit.");
        closeConnection(socket, timer);
        return;
    }
    // Waits until a complete line has arrived.
    if (!socket->canReadLine())
        return;
    const QByteArray line = socket->readLine(kMaxReportBytes + 1);
    const QJsonDocument document = QJsonDocument::fromJson(line);
    // An empty object is rejected too. The connection closes without an acknowledgement, and a
    // later connection may still deliver a report.
    if (!document.isObject() || document.object().isEmpty()) {
        m_error = QStringLiteral("Retry report is not a JSON object.");
    } else {
        m_report = document.object();
        m_error.clear();
        // The acknowledgement is sent only when a report has been stored.
        socket->write("ok\n");
        socket->flush();
    }
    closeConnection(socket, timer);
}

// Returns true only after the server has acknowledged with exactly "ok\n".
bool sendRetryReport(const QString& channelName, quint32 serverProcessId, const QJsonObject& report)
{
    // Refuses any name that is not in this channel's format.
    if (!isChannelName(channelName) || serverProcessId == 0)
        return false;
    const QByteArray message = QJsonDocument(report).toJson(QJsonDocument::Compact) + '\n';
    // The size is checked with the newline included, matching the server's limit.
    if (message.size() > InstallerRetryReport::kMaxReportBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(channelName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(InstallerRetryReport::kConnectionLifetimeMs))
        return false;
    // Checks that the server is the given process and runs as the same effective user.
    if (!isPeer(socket.socketDescriptor(), serverProcessId))
        return false;
    if (socket.write(message) != message.size())
        return false;
    // Each wait is bounded by kConnectionLifetimeMs, and a timeout ends the send with false.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(InstallerRetryReport::kConnectionLifetimeMs))
            return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(InstallerRetryReport::kConnectionLifetimeMs))
            return false;
    }
    // Anything other than the exact acknowledgement line counts as failure.
    return socket.readLine(4) == "ok\n";
}
