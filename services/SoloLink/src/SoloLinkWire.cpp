/*
 * Turns SoloLink requests and responses into single compact JSON lines and back. Both kinds share
 * the envelope of schemaVersion, requestId and payload; a request adds command, and a response
 * adds status and message. Parsing never fails: missing or malformed fields read as zero or empty,
 * so callers must check schemaVersion and requestId themselves. peerIsThisAccount takes the peer's
 * user from the kernel rather than from anything the peer sends.
 */
#include "SoloLinkWire.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <sys/socket.h>
#include <unistd.h>

namespace SoloLinkWire {
namespace {

QJsonObject readObject(const QByteArray& line)
{
    // Text that is not a JSON object reads as an empty object.
    return QJsonDocument::fromJson(line.trimmed()).object();
}

QByteArray writeLine(const QJsonObject& object)
{
    // Compact output has no line breaks, and JSON escapes any line feed inside a string, so the
    // appended '\n' is the line's only one; this is what lets readers treat the first line feed as
    // the end of the message.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

// The fields a request and its response both carry.
template <typename Message>
QJsonObject writeEnvelope(const Message& message)
{
    QJsonObject object;
    object.insert(QStringLiteral("schemaVersion"), message.schemaVersion);
    object.insert(QStringLiteral("requestId"), message.requestId);
    object.insert(QStringLiteral("payload"), message.payload);
    return object;
}

template <typename Message>
Message readEnvelope(const QJsonObject& object)
{
    Message message;
    // A missing or non-numeric version reads as 0, which never equals SchemaVersion (1), so such a
    // message is rejected further on.
    message.schemaVersion = object.value(QStringLiteral("schemaVersion")).toInt(0);
    message.requestId = object.value(QStringLiteral("requestId")).toString();
    message.payload = object.value(QStringLiteral("payload")).toObject();
    return message;
}

} // namespace

QByteArray serializeRequest(const TarsilonSoloLinkRequest& request)
{
    QJsonObject object = writeEnvelope(request);
    object.insert(QStringLiteral("command"), request.command);
    return writeLine(object);
}

TarsilonSoloLinkRequest parseRequest(const QByteArray& line)
{
    const QJsonObject object = readObject(line);
    auto request = readEnvelope<TarsilonSoloLinkRequest>(object);
    request.command = object.value(QStringLiteral("command")).toString();
    return request;
}

QByteArray serializeResponse(const TarsilonSoloLinkResponse& response)
{
    QJsonObject object = writeEnvelope(response);
    object.insert(QStringLiteral("status"), response.status);
    object.insert(QStringLiteral("message"), response.message);
    return writeLine(object);
}

TarsilonSoloLinkResponse parseResponse(const QByteArray& line)
{
    const QJsonObject object = readObject(line);
    auto response = readEnvelope<TarsilonSoloLinkResponse>(object);
    response.status = object.value(QStringLiteral("status")).toString();
    response.message = object.value(QStringLiteral("message")).toString();
    return response;
}

bool peerIsThisAccount(qintptr descriptor)
{
    // A negative descriptor, as an unconnected socket reports, counts as a stranger.
    if (descriptor < 0)
        return false;
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    // A short reply would leave the uid unset, so only a full-sized credential record is trusted.
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace SoloLinkWire
