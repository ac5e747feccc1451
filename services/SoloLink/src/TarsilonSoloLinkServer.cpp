#include "TarsilonSoloLinkServer.h"

#include "SoloLinkWire.h"
#include "os/PrivateFolder.h"
#include "os/QtRuntimeFolder.h"
#include "os/TemporaryBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct ConnectionState
{
    QByteArray buffer;
    bool answered = false;
};

} // namespace

TarsilonSoloLinkServer::TarsilonSoloLinkServer(QObject* parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &TarsilonSoloLinkServer::handleNewConnection);
}

TarsilonSoloLinkServer::~TarsilonSoloLinkServer()
{
    stop();
}

QString TarsilonSoloLinkServer::socketPath(const QString& serverName)
{
    if (QDir::isAbsolutePath(serverName))
        return serverName;
    // The session's runtime folder, never the private one a program of ours gives Qt: every program of the
    // account looks in the same place.
    const QByteArray runtime = tarsilon::os::QtRuntimeFolder::userRuntimeFolder();
    QString folder;
    struct stat st {};
    if (!runtime.isEmpty() && ::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0) {
        folder = QFile::decodeName(runtime);
    } else {
        // A folder no other account can change (or the fallback every program of the account takes): there
        // no other account can put its own folder in place of this one's.
        const QString shared = tarsilon::os::TemporaryBase::sessionTemporaryFolder();
        const QString own = shared.isEmpty() ? QString() : QDir(shared).filePath(QStringLiteral("tarsilon-%1").arg(::geteuid()));
        if (!own.isEmpty() && tarsilon::os::makePrivateFolder(own))
            folder = own;
    }
    return folder.isEmpty() ? QString() : QDir(folder).filePath(serverName);
}

void TarsilonSoloLinkServer::removeStaleSockets(const QString& productKey)
{
    const QString probe = socketPath(QStringLiteral("probe"));
    if (probe.isEmpty() || productKey.isEmpty())
        return;
    const QDir folder = QFileInfo(probe).dir();
    const QString prefix = productKey + QStringLiteral(".instance.");
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::System | QDir::Files)) {
        bool ok = false;
        const qint64 pid = name.section(QLatin1Char('.'), -1).toLongLong(&ok);
        if (!ok || pid <= 0 || pid > INT_MAX || ::kill(pid_t(pid), 0) == 0 || errno == EPERM)
            continue;
        QLocalSocket socket;
        socket.connectToServer(folder.filePath(name));
        if (socket.waitForConnected(200))
            continue;
        QFile::remove(folder.filePath(name));
    }
}

bool TarsilonSoloLinkServer::start(const QString& serverName, QString& errorText)
{
    if (m_server->isListening())
        m_server->close();
    if (!m_serverName.isEmpty()) {
        QLocalServer::removeServer(m_serverName);
        m_serverName.clear();
    }
    const QString path = socketPath(serverName);
    if (path.isEmpty()) {
        errorText = QStringLiteral("无法启动实例 IPC 服务：no private socket folder");
        return false;
    }
    m_serverName = path;
    QLocalServer::removeServer(path);
    // Only the owning user may reach the socket; the peer's uid is checked again per connection.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        errorText = QStringLiteral("无法启动实例 IPC 服务：%1").arg(m_server->errorString());
        return false;
    }
    errorText.clear();
    return true;
}

void TarsilonSoloLinkServer::stop()
{
    if (m_server->isListening())
        m_server->close();
    if (!m_serverName.isEmpty()) {
        QLocalServer::removeServer(m_serverName);
        m_serverName.clear();
    }
}

void TarsilonSoloLinkServer::handleNewConnection()
{
    while (m_server->hasPendingConnections()) {
        if (QLocalSocket* socket = m_server->nextPendingConnection())
            handleSocket(socket);
    }
}

void TarsilonSoloLinkServer::handleSocket(QLocalSocket* socket)
{
    if (!SoloLinkWire::peerIsThisAccount(socket->socketDescriptor())) {
        // Refused without an answer.
        socket->abort();
        socket->deleteLater();
        return;
    }

    auto state = std::make_shared<ConnectionState>();
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket, state]() {
        if (!state->answered)
            socket->abort();
    });
    timer->start(RequestTimeoutMs);

    connect(socket, &QLocalSocket::readyRead, this, [this, socket, state, timer]() {
        if (state->answered) {
            // One request per connection: whatever follows the first line is ignored.
            socket->readAll();
            return;
        }
        state->buffer.append(socket->readAll());
        const int newline = state->buffer.indexOf('\n');
        const bool tooLong = newline > SoloLinkWire::MaxLineBytes
            || (newline < 0 && state->buffer.size() > SoloLinkWire::MaxLineBytes);
        if (newline < 0 && !tooLong)
            return;

        state->answered = true;
        timer->stop();
        TarsilonSoloLinkResponse response;
        if (tooLong) {
            response.schemaVersion = SoloLinkWire::SchemaVersion;
            response.status = QStringLiteral("error");
            response.message = QStringLiteral("实例 IPC 请求格式错误。");
        } else {
            response = handleRequest(parseRequest(state->buffer.left(newline)));
        }
        state->buffer.clear();
        state->buffer.squeeze();
        socket->write(serializeResponse(response));
        socket->flush();
        socket->disconnectFromServer();
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
}

TarsilonSoloLinkRequest TarsilonSoloLinkServer::parseRequest(const QByteArray& line) const
{
    return SoloLinkWire::parseRequest(line);
}

TarsilonSoloLinkResponse TarsilonSoloLinkServer::handleRequest(const TarsilonSoloLinkRequest& request)
{
    TarsilonSoloLinkResponse response;
    response.schemaVersion = SoloLinkWire::SchemaVersion;
    response.requestId = request.requestId;
    response.status = QStringLiteral("error");

    if (request.schemaVersion != SoloLinkWire::SchemaVersion || request.requestId.isEmpty() || request.command.isEmpty()) {
        response.message = QStringLiteral("实例 IPC 请求格式错误。");
        return response;
    }
    if (request.command == SoloLinkWire::CommandMaintenanceShutdown) {
        response.status = QStringLiteral("accepted");
        response.message = QStringLiteral("维护关闭请求已接受。");
        const QString reason = request.payload.value(QStringLiteral("reason")).toString();
        emit maintenanceShutdownRequested(reason, &response);
        return response;
    }
    response.status = QStringLiteral("rejected");
    response.message = QStringLiteral("不支持的实例 IPC 命令：%1").arg(request.command);
    return response;
}

QByteArray TarsilonSoloLinkServer::serializeResponse(const TarsilonSoloLinkResponse& response) const
{
    return SoloLinkWire::serializeResponse(response);
}

#include "moc_TarsilonSoloLinkServer.cpp"
