#include "SoloLinkWire.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace SoloLinkWire {
namespace {

QJsonObject readObject(const QByteArray& line)
{
    // Text that is not a JSON object reads as an empty object.
    return QJsonDocument::fromJson(line.trimmed()).object();
}

QByteArray writeLine(const QJsonObject& object)
{
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

} // namespace

QByteArray serializeRequest(const TarsilonSoloLinkRequest& request)
{
    QJsonObject object;
    object.insert(QStringLiteral("schemaVersion"), request.schemaVersion);
    object.insert(QStringLiteral("requestId"), request.requestId);
    object.insert(QStringLiteral("command"), request.command);
    object.insert(QStringLiteral("payload"), request.payload);
    return writeLine(object);
}

TarsilonSoloLinkRequest parseRequest(const QByteArray& line)
{
    const QJsonObject object = readObject(line);
    TarsilonSoloLinkRequest request;
    request.schemaVersion = object.value(QStringLiteral("schemaVersion")).toInt(0);
    request.requestId = object.value(QStringLiteral("requestId")).toString();
    request.command = object.value(QStringLiteral("command")).toString();
    request.payload = object.value(QStringLiteral("payload")).toObject();
    return request;
}

QByteArray serializeResponse(const TarsilonSoloLinkResponse& response)
{
    QJsonObject object;
    object.insert(QStringLiteral("schemaVersion"), response.schemaVersion);
    object.insert(QStringLiteral("requestId"), response.requestId);
    object.insert(QStringLiteral("status"), response.status);
    object.insert(QStringLiteral("message"), response.message);
    object.insert(QStringLiteral("payload"), response.payload);
    return writeLine(object);
}

TarsilonSoloLinkResponse parseResponse(const QByteArray& line)
{
    const QJsonObject object = readObject(line);
    TarsilonSoloLinkResponse response;
    response.schemaVersion = object.value(QStringLiteral("schemaVersion")).toInt(0);
    response.requestId = object.value(QStringLiteral("requestId")).toString();
    response.status = object.value(QStringLiteral("status")).toString();
    response.message = object.value(QStringLiteral("message")).toString();
    response.payload = object.value(QStringLiteral("payload")).toObject();
    return response;
}

} // namespace SoloLinkWire
