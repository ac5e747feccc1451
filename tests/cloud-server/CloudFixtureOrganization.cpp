/*
 * Serves an organisation described by a JSON fixture on the loopback cloud server.
 * serveOrganization stores the fixture and its delays under the Organization mutex, adds a detail
 * route for each data-set id it has not seen before, resets the counters, and installs one handler
 * per route group. Each handler records the request in its group's atomic counters, sleeps the
 * group's delay without holding the mutex, checks authorisation, and then answers through
 * answerOrganization with the mutex held. maxConcurrent and requestCount read the atomics without
 * locking.
 */
#include "CloudFixtureOrganization.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <chrono>
#include <thread>

namespace tarsilon::test {

namespace {

// The constructor makes one counter block per name here, and group() dereferences its lookup, so
// callers must pass one of these names.
const char* const GroupNames[] = {"sites", "data-sets", "detail", "data-files"};

Reply jsonReply(int status, const QJsonObject& object)
{
    return Reply{status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json", {}};
}

Reply success(const QJsonValue& data)
{
    return jsonReply(200, QJsonObject{{QStringLiteral("code"), QStringLiteral("SUCCESS")}, {QStringLiteral("data"), data}});
}

// Numeric ids compare as whole-number text: 42 and 42.9 both give "42". A value that is neither a
// number nor a string gives empty text.
QString textOf(const QJsonValue& value)
{
    return value.isDouble() ? QString::number(qint64(value.toDouble())) : value.toString();
}

// Takes the first of dataSetId, datasetId and id that is neither empty nor "0", so
// {"datasetId":0,"id":7} gives "7". It returns empty when none qualifies, and such a record then
// gets no detail route.
QString dataSetIdOf(const QJsonObject& record)
{
    for (const char* key : {"dataSetId", "datasetId", "id"}) {
        const QString id = textOf(record.value(QLatin1String(key)));
        if (!id.isEmpty() && id != QLatin1String("0"))
            return id;
    }
    return QString();
}

// The listing copy drops members that belong only to the detail route.
QJsonObject listed(QJsonObject record)
{
    record.remove(QStringLiteral("detail"));
    record.remove(QStringLiteral("fault"));
    return record;
}

} // namespace

LoopbackCloudServer::Organization::Organization()
{
    // Groups are created once and never added later, so handlers can read the hash and its counter
    // pointers without the mutex.
    for (const char* name : GroupNames)
        groups.insert(QLatin1String(name), new Group);
}

LoopbackCloudServer::Organization::~Organization()
{
    qDeleteAll(groups);
}

void LoopbackCloudServer::serveOrganization(const QJsonObject& fixture)
{
    // Only the first call creates the Organization. Later fixtures reuse it, so counters and the
    // handlers registered earlier stay valid.
    if (!m_organization)
        m_organization = std::make_unique<Organization>();
    Organization& org = *m_organization;
    QStringList newIds;
    {
        QMutexLocker lock(&org.mutex);
        org.fixture = fixture;
        // Delays from an earlier fixture are dropped. A group missing from the new "delays" object
        // gets 0, which means no sleep.
        org.delays.clear();
        const QJsonObject delays = fixture.value(QLatin1String("delays")).toObject();
        for (auto it = delays.begin(); it != delays.end(); ++it)
            org.delays.insert(it.key(), it.value().toInt());
        const QJsonArray dataSets = fixture.value(QLatin1String("dataSets")).toArray();
        for (const QJsonValue& value : dataSets) {
            const QString id = dataSetIdOf(value.toObject());
            // registeredIds outlives fixtures, so an id routed by an earlier fixture is not routed
            // twice. Its route answers from whichever fixture is current.
            if (!id.isEmpty() && !org.registeredIds.contains(id)) {
                org.registeredIds.append(id);
                newIds.append(id);
            }
        }
    }
    // Runs after the mutex is released.
    resetCounters();

    // One handler for every route: the group decides the answer.
    auto handler = [this](const QString& group) {
        // Every request is counted and delayed before the authorisation check, including one later
        // refused with 401.
        return [this, group](const RecordedRequest& request) -> Reply {
            Organization& org = *m_organization;
            Organization::Group& counters = org.group(group);
            const int now = ++counters.inFlight;
            ++counters.count;
            int seen = counters.maxConcurrent.load();
            // Raises maxConcurrent to now unless a higher value is already stored. A failed
            // exchange reloads seen, so with seen 3 and now 5 the loop retries until 5 is stored
            // or seen reaches 5 or more.
            while (now > seen && !counters.maxConcurrent.compare_exchange_weak(seen, now)) {
            }
            // Decrements inFlight on every return path, the 401 included.
            struct Leave
            {
                std::atomic<int>& n;
                ~Leave() { --n; }
            } leave{counters.inFlight};
            int delay = 0;
            {
                QMutexLocker lock(&org.mutex);
                // The delay is read under the mutex but the sleep happens without it, so delayed
                // requests overlap and can push maxConcurrent above 1.
                delay = org.delays.value(group);
            }
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            if (!isAuthorised(request))
                return jsonReply(401, {{QStringLiteral("code"), QStringLiteral("UNAUTHORIZED")}});
            // Holding the mutex keeps serveOrganization from replacing the fixture while this
            // answer is built.
            QMutexLocker lock(&org.mutex);
            return answerOrganization(group, request);
        };
    };
    m_tls.route("GET", pathOf("/sites"), handler(QStringLiteral("sites")));
    m_tls.route("GET", pathOf("/data-sets"), handler(QStringLiteral("data-sets")));
    m_tls.route("GET", pathOf("/data-files"), handler(QStringLiteral("data-files")));
    // The id is percent-encoded into the route path, and answerOrganization decodes it again.
    for (const QString& id : newIds)
        m_tls.route("GET", pathOf("/data-sets/" + QUrl::toPercentEncoding(id)), handler(QStringLiteral("detail")));
}

// Called with the Organization mutex held. It picks the answer by group and reads only the current
// fixture.
Reply LoopbackCloudServer::answerOrganization(const QString& group, const RecordedRequest& request)
{
    const QJsonObject& fixture = m_organization->fixture;
    const QJsonValue totalOverride = fixture.value(QLatin1String("total"));
    if (group == QLatin1String("sites")) {
        const QJsonArray sites = fixture.value(QLatin1String("sites")).toArray();
        // The sites total is always the array size; the fixture's "total" does not apply here.
        return success(QJsonObject{{QStringLiteral("records"), sites}, {QStringLiteral("total"), sites.size()}});
    }
    const QJsonArray dataSets = fixture.value(QLatin1String("dataSets")).toArray();
    if (group == QLatin1String("data-sets")) {
        const QString siteId = request.queryValue(QStringLiteral("siteId"));
        QJsonArray records;
        // With siteId, every matching record comes back in one answer, whatever page, size or
        // pages say, and total is that count.
        if (!siteId.isEmpty()) {
            for (const QJsonValue& v : dataSets) {
                if (textOf(v.toObject().value(QLatin1String("siteId"))) == siteId)
                    records.append(listed(v.toObject()));
            }
            return success(QJsonObject{{QStringLiteral("records"), records}, {QStringLiteral("total"), records.size()}});
        }
        const QString page = request.queryValue(QStringLiteral("page"));
        const QJsonObject pages = fixture.value(QLatin1String("pages")).toObject();
        // A scripted page is answered as given in data. The key is the query text, so page=2
        // matches "2" but not "02".
        if (pages.contains(page))
            return success(pages.value(page));
        // A missing or non-positive size counts as 1, and so does page. For example,
        // page=3&size=20 gives indices 40 to 59, and no query at all gives index 0 only.
        const int size = std::max(1, request.queryValue(QStringLiteral("size")).toInt());
        const int first = (std::max(1, page.toInt()) - 1) * size;
        for (int i = first; i < dataSets.size() && i < first + size; ++i)
            records.append(listed(dataSets.at(i).toObject()));
        return success(QJsonObject{{QStringLiteral("records"), records},
                                   {QStringLiteral("total"), totalOverride.isUndefined() ? QJsonValue(dataSets.size())
                                                                                         : totalOverride}});
    }
    if (group == QLatin1String("detail")) {
        // The id is the decoded last path segment.
        const QString id = QUrl::fromPercentEncoding(request.path.mid(request.path.lastIndexOf('/') + 1));
        for (const QJsonValue& v : dataSets) {
            const QJsonObject record = v.toObject();
            if (dataSetIdOf(record) != id)
                continue;
            // A fault of 400 or more replaces the detail. Fault 404 answers NOT_FOUND and any
            // other, such as 503, answers SERVER_ERROR with that HTTP status.
            const int fault = record.value(QLatin1String("fault")).toInt();
            if (fault >= 400)
                return jsonReply(fault, {{QStringLiteral("code"), fault == 404 ? QStringLiteral("NOT_FOUND")
                                                                                : QStringLiteral("SERVER_ERROR")},
                                         {QStringLiteral("msg"), QStringLiteral("fixture fault")}});
            return success(record.value(QLatin1String("detail")).toObject());
        }
        // Reached when a route from an earlier fixture names an id that the current fixture no
        // longer has.
        return jsonReply(404, {{QStringLiteral("code"), QStringLiteral("NOT_FOUND")}});
    }
    // data-files
    const QString dataSetId = request.queryValue(QStringLiteral("dataSetId"));
    const QString type = request.queryValue(QStringLiteral("dataPackageType"));
    QJsonArray files;
    // A file matches only when both its dataSetId and dataPackageType equal the query values as
    // text, with numbers compared through textOf.
    for (const QJsonValue& v : fixture.value(QLatin1String("dataFiles")).toArray()) {
        const QJsonObject f = v.toObject();
        if (textOf(f.value(QLatin1String("dataSetId"))) == dataSetId
            && textOf(f.value(QLatin1String("dataPackageType"))) == type)
            files.append(f);
    }
    return success(QJsonObject{{QStringLiteral("records"), files}, {QStringLiteral("total"), files.size()}});
}

int LoopbackCloudServer::maxConcurrent(const QString& group) const
{
    // Returns 0 before any fixture has been served.
    return m_organization ? m_organization->group(group).maxConcurrent.load() : 0;
}

int LoopbackCloudServer::requestCount(const QString& group) const
{
    return m_organization ? m_organization->group(group).count.load() : 0;
}

void LoopbackCloudServer::resetCounters()
{
    if (!m_organization)
        return;
    // inFlight is left alone so that requests still being answered decrement it correctly.
    for (Organization::Group* g : qAsConst(m_organization->groups)) {
        g->maxConcurrent = 0;
        g->count = 0;
    }
}

} // namespace tarsilon::test
