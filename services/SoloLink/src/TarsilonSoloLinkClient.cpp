/*
 * Sends one request over a fresh local socket to the server found through
 * TarsilonSoloLinkServer::socketPath. It refuses servers run by another user, then writes the
 * request line and reads back only the first response line, capped at MaxLineBytes. The answer is
 * accepted only when its version and request id match and its status is set. Every failure sets
 * errorText and returns false, and response may then hold partial or default fields.
 */
#include "TarsilonSoloLinkClient.h"
#include "TarsilonSoloLinkServer.h"

#include "SoloLinkWire.h"

#include <QLocalSocket>
#include <QUuid>

namespace {
// Once the first data has arrived, each further chunk is waited for this long instead of the full
// timeout. A peer that goes quiet in mid-line therefore ends the read quickly.
constexpr int FollowUpWaitMs = 50;
}

bool TarsilonSoloLinkClient::sendMaintenanceShutdown(const QString& serverName, const QString& reason, int timeoutMs,
                                                     TarsilonSoloLinkResponse& response, QString& errorText) const
{
    TarsilonSoloLinkRequest request;
    request.schemaVersion = SoloLinkWire::SchemaVersion;
    // A fresh id for each call lets the requestId check below tie the answer to this request and
    // no other.
    request.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    request.command = SoloLinkWire::CommandMaintenanceShutdown;
    request.payload.insert(QStringLiteral("reason"), reason);
    return sendRequest(serverName, request, timeoutMs, response, errorText);
}

bool TarsilonSoloLinkClient::sendRequest(const QString& serverName, const TarsilonSoloLinkRequest& request, int timeoutMs,
                                         TarsilonSoloLinkResponse& response, QString& errorText) const
{
    QLocalSocket socket;
    socket.connectToServer(TarsilonSoloLinkServer::socketPath(serverName), QIODevice::ReadWrite);
    if (!socket.waitForConnected(timeoutMs)) {
        errorText = QStringLiteral("无法连接实例 IPC：%1").arg(serverName);
        return false;
    }
    // The registry that named the instance is this account's: a server of another account is no instance.
    if (!SoloLinkWire::peerIsThisAccount(socket.socketDescriptor())) {
        socket.abort();
        errorText = QStringLiteral("无法连接实例 IPC：%1（服务端属于其他账户）").arg(serverName);
        return false;
    }

    socket.write(SoloLinkWire::serializeRequest(request));
    // A wait can return after only part has gone, so it repeats; each wait gets the full
    // timeoutMs, and the total can run longer than that.
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMs)) {
            errorText = QStringLiteral("实例 IPC 请求发送超时：%1").arg(serverName);
            return false;
        }
    }

    if (socket.bytesAvailable() <= 0 && !socket.waitForReadyRead(timeoutMs)) {
        errorText = QStringLiteral("实例 IPC 响应超时：%1").arg(serverName);
        return false;
    }

    // The first line is the answer; the line is capped so a misbehaving peer cannot flood us.
    QByteArray received = socket.read(SoloLinkWire::MaxLineBytes + 1);
    while (!received.contains('\n') && received.size() <= SoloLinkWire::MaxLineBytes) {
        if (socket.bytesAvailable() <= 0 && !socket.waitForReadyRead(FollowUpWaitMs))
            break;
        // Only the remaining room is read, so received never grows past MaxLineBytes + 1 bytes.
        received.append(socket.read(SoloLinkWire::MaxLineBytes + 1 - received.size()));
    }

    const int newline = received.indexOf('\n');
    // With MaxLineBytes at 65536, a line feed at index 65536 is a line of exactly 65536 bytes and
    // is allowed. A line feed at index 65537 or later is too long. A shorter buffer without any
    // line feed is still parsed; incomplete JSON reads as an empty object.
    const bool tooLong = newline > SoloLinkWire::MaxLineBytes || (newline < 0 && received.size() > SoloLinkWire::MaxLineBytes);
    response = tooLong ? TarsilonSoloLinkResponse() : SoloLinkWire::parseResponse(received);

    // A reply that parsed as an empty object has an empty status and an empty id, so it fails
    // here.
    if (response.schemaVersion == SoloLinkWire::SchemaVersion && response.requestId == request.requestId
        && !response.status.isEmpty()) {
        errorText.clear();
        return true;
    }
    errorText = QStringLiteral("实例 IPC 响应格式错误：%1").arg(serverName);
    return false;
}
