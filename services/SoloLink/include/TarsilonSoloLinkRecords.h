#pragma once

#include <QJsonObject>
#include <QString>

// One request of the instance IPC protocol: a compact JSON object on one line.
struct TarsilonSoloLinkRequest
{
    qint32 schemaVersion = 0;
    QString requestId;
    QString command;
    QJsonObject payload;
};

// The answer to one request.
struct TarsilonSoloLinkResponse
{
    qint32 schemaVersion = 0;
    QString requestId;
    QString status;
    QString message;
    QJsonObject payload;

    bool getAccepted() const { return status == QLatin1String("accepted"); }
};
