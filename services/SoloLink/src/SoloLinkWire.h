#pragma once

#include "TarsilonSoloLinkRecords.h"

#include <QByteArray>

// Wire format shared by the server and the client: one compact JSON object per line.
namespace SoloLinkWire {

inline constexpr qint32 SchemaVersion = 1;
// Longest request or response line accepted, line feed excluded.
inline constexpr int MaxLineBytes = 64 * 1024;

inline const QString CommandMaintenanceShutdown = QStringLiteral("maintenance.shutdown");

QByteArray serializeRequest(const TarsilonSoloLinkRequest& request);
TarsilonSoloLinkRequest parseRequest(const QByteArray& line);
QByteArray serializeResponse(const TarsilonSoloLinkResponse& response);
TarsilonSoloLinkResponse parseResponse(const QByteArray& line);

// True when the process at the other end of the connected local socket `descriptor` runs as this process's
// effective user (its credentials from the kernel, never from what it sends).
bool peerIsThisAccount(qintptr descriptor);

} // namespace SoloLinkWire
