#pragma once

#include "TarsilonSoloLinkRecords.h"

#include <QString>

// Blocking instance IPC client without state; usable from any thread, needs no event loop.
class TarsilonSoloLinkClient
{
public:
    TarsilonSoloLinkClient() = default;
    TarsilonSoloLinkClient(const TarsilonSoloLinkClient&) = default;
    TarsilonSoloLinkClient& operator=(const TarsilonSoloLinkClient&) { return *this; }

    // Asks the instance listening under `serverName` to close. True when a well-formed answer
    // arrived, whatever its status.
    bool sendMaintenanceShutdown(const QString& serverName, const QString& reason, int timeoutMs,
                                 TarsilonSoloLinkResponse& response, QString& errorText) const;

private:
    bool sendRequest(const QString& serverName, const TarsilonSoloLinkRequest& request, int timeoutMs,
                     TarsilonSoloLinkResponse& response, QString& errorText) const;
};
