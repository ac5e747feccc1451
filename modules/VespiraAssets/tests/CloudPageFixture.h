#pragma once

// The organisation the cloud page tests browse on the loopback server: two sites with coloured
// thumbnails (one holding the data set "d09" with one splat result), a site-less data set, and the
// thumbnail routes.

#include "LoopbackCloudServer.h"

#include <QColor>
#include <QJsonObject>
#include <QString>

namespace cloudpage {

// Site "11" ("North Quarry", red thumbnail) holds "d09" and "d10"; site "12" ("South Pit", blue
// thumbnail) holds "d12"; "d01" belongs to no site. Every data set holds one finished PLY result.
QJsonObject organization(const tarsilon::test::LoopbackCloudServer& server);
// Registers the thumbnail routes of `organization` (PNG images filled with siteColor).
void serveThumbnails(tarsilon::test::LoopbackCloudServer& server);
QColor siteColor(const QString& siteId);
// Two organisations for the select route: "ORG-1" ("First", current) and "ORG-2" ("Second").
void serveTwoOrganizations(tarsilon::test::LoopbackCloudServer& server);

} // namespace cloudpage
