#pragma once

#include "LoopbackCloudServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>

#include <atomic>

namespace tarsilon::test {

// The organisation a test describes in JSON and LoopbackCloudServer::serveOrganization serves:
//   "sites":     site records, answered by GET /sites as {"data":{"records":[...],"total":n}}.
//   "dataSets":  data-set records in listing order. GET /data-sets pages them by "page" and "size"
//                (or, with "siteId", answers that site's records in one page). A record's "detail"
//                member is left out of the listing and answered by GET /data-sets/<id> as "data";
//                its "fault" member (an HTTP status) answers that detail route with an error instead.
//   "dataFiles": file records; GET /data-files answers those whose "dataSetId" and
//                "dataPackageType" equal the query's.
//   "total":     replaces the listing total (a number, or a text such as "5000").
//   "pages":     page number (text) → a "data" object answered for that root page as it stands.
//   "delays":    route group ("sites", "data-sets", "detail", "data-files") → milliseconds each request
//                of that group is held before its answer.
// Every route checks the authorization like the other authorised routes (401 otherwise).
struct LoopbackCloudServer::Organization
{
    struct Group
    {
        std::atomic<int> inFlight{0};
        std::atomic<int> maxConcurrent{0};
        std::atomic<int> count{0};
    };

    mutable QMutex mutex;
    QJsonObject fixture;
    QHash<QString, int> delays;
    QHash<QString, Group*> groups; // fixed set, created once
    QStringList registeredIds;

    Organization();
    ~Organization();
    Group& group(const QString& name) const { return *groups.value(name); }
};

} // namespace tarsilon::test
