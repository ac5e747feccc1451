// Organisations, the gateway's listings, splat results and thumbnails against loopback cloud servers.
#include "LoopbackCloudServer.h"
#include "QtPrinters.h"
#include "ResourceCenterVespiraGatewayAdapter.h"
#include "ResourceCenterVespiraSessionAdapter.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"
#include "VespiraNavigationLog.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace ResourceCenterVespira;
using tarsilon::test::LoopbackCloudServer;
using tarsilon::test::RecordedRequest;
using tarsilon::test::Reply;
using tarsilon::test::waitUntil;

namespace {

// The account password the API server is given in Servers::SetUp and that every Cloud test signs
// in with.
const QString Password = QStringLiteral("pw-31c7-secret");

LoopbackCloudServer* g_api = nullptr;   // the API, 127.0.0.1
LoopbackCloudServer* g_other = nullptr; // another origin for thumbnails, 127.0.0.2

// A gtest global environment: both loopback servers are started once before any test and deleted
// after the last. Every test shares them, so each fixture must clear what earlier tests left on
// them.
class Servers : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The run's test certificate authority is trusted before either server starts, so the
        // session's TLS requests to the loopback origins can be made.
        tarsilon::test::TestCertificateAuthority::forThisRun()->trustInThisProcess();
        g_api = new LoopbackCloudServer(QStringLiteral("127.0.0.1"));
        g_other = new LoopbackCloudServer(QStringLiteral("127.0.0.2"));
        QString error;
        // An ASSERT failure here ends only this SetUp, and the error text from start() is printed
        // with the failure.
        ASSERT_TRUE(g_api->start(&error)) << error.toStdString();
        ASSERT_TRUE(g_other->start(&error)) << error.toStdString();
        // Registers the one account the Cloud fixture logs in with; any other user or password
        // would fail the login assertion.
        g_api->setAccount("alice", Password);
    }
    void TearDown() override
    {
        delete g_api;
        delete g_other;
    }
};
// gtest takes ownership of the environment. The static initializer registers it before the tests
// run, and g_env itself is never read.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Servers);

// Wraps data in the success envelope the API replies use; for example, envelope(QJsonArray{})
// gives {"code":"SUCCESS","data":[]}.
QByteArray envelope(const QJsonValue& data)
{
    return QJsonDocument(QJsonObject{{"code", "SUCCESS"}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// Returns the whole navigation log, or an empty string if it can't be opened. The log is not
// cleared between tests, so checks only ask whether a line is contained in it.
QString navigationLog()
{
    QFile f(VespiraNavigationLog::filePath(QStringLiteral("vespira-navigation.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A signed-in session on the API server and its gateway.
class Cloud : public ::testing::Test
{
protected:
    // Every test starts from a fresh login on the shared server. Recorded requests, injected
    // faults and any user-infos reply set by an earlier test are cleared first, so request counts
    // and routes start from nothing.
    void SetUp() override
    {
        g_api->tls().clearRequests();
        g_api->tls().clearFaults();
        g_api->clearReply("GET", LoopbackCloudServer::pathOf("/user-infos"));
        ASSERT_TRUE(session.setServiceEndpoint(China, g_api->apiBaseUrl(), false));
        QSignalSpy login(&session, &AccountSessionPort::loginFinished);
        session.requestPasswordLogin("alice", Password, {});
        // The login answer arrives through the event loop, so the spy is polled for up to 30000
        // rather than read at once.
        ASSERT_TRUE(waitUntil([&] { return !login.isEmpty(); }, 30000));
        ASSERT_EQ(login.first().first().value<LoginResult>().status, 2);
    }

    // Issues one organization query and returns its result, or a default-constructed one after a
    // timeout; EXPECT rather than ASSERT lets the helper still return a value. It also checks that
    // the answer carries the returned operation id and arrives exactly once.
    OrganizationQueryResult queryOrganizations()
    {
        QSignalSpy spy(&session, &AccountSessionPort::organizationsQueryFinished);
        const QString id = session.queryOrganizations();
        EXPECT_TRUE(waitUntil([&] { return !spy.isEmpty(); }, 30000));
        const auto result = spy.isEmpty() ? OrganizationQueryResult() : spy.first().first().value<OrganizationQueryResult>();
        EXPECT_EQ(result.operationId, id);
        EXPECT_EQ(spy.size(), 1);
        return result;
    }

    // Lists the children of parent in organization ORG-1 and returns the single answer.
    EntryQueryResult list(const QString& parent, const QString& operationId = QStringLiteral("op-1"))
    {
        QSignalSpy spy(&gateway, &VespiraGateway::entriesQueryFinished);
        EntryQuery query;
        query.operationId = operationId;
        query.orgCode = "ORG-1";
        query.parentEntryId = parent;
        gateway.queryEntries(query);
        EXPECT_TRUE(waitUntil([&] { return !spy.isEmpty(); }, 30000));
        // Spinning briefly after the first signal lets a second, duplicate answer arrive before
        // the count is checked.
        tarsilon::test::spin(20);
        EXPECT_EQ(spy.size(), 1) << "one answer per query";
        return spy.isEmpty() ? EntryQueryResult() : spy.first().first().value<EntryQueryResult>();
    }

    // Declared before gateway, so it is constructed first and destroyed last; the gateway holds a
    // pointer to it for its whole life.
    ResourceCenterVespiraSessionAdapter session;
    ResourceCenterVespiraGatewayAdapter gateway{&session};
};

// The organisation select route: `first` answers the first request, `rest` every later one.
void routeSelect(const Reply& first, const Reply& rest)
{
    // The counter lives in a shared_ptr so every copy of the route lambda shares one count that
    // outlives this function; it is atomic because the server may call the route from its own
    // thread. The first call sees 0 and gets first, and every later call gets rest.
    auto calls = std::make_shared<std::atomic<int>>(0);
    g_api->tls().route("GET", LoopbackCloudServer::pathOf("/organizations/actions/select"),
                       [first, rest, calls](const RecordedRequest&) { return (*calls)++ == 0 ? first : rest; });
}

// One reply for every select request; for example, routeSelect(contextRequired()) makes every
// retry fail too.
void routeSelect(const Reply& always)
{
    routeSelect(always, always);
}

// A 200 reply whose body carries an error code instead of SUCCESS. The tests below expect its msg
// to surface as the message of an ORGANIZATION_CONTEXT_REQUIRED error.
Reply contextRequired()
{
    return Reply{200, R"({"code":"C00000005","msg":"Choose an organization first."})", "application/json", {}};
}

} // namespace

TEST_F(Cloud, OrganizationsFromTheDirectList)
{
    // ORG-1 carries both flags and ORG-A carries none. The expected log line therefore lists them
    // as ORG-A[none];ORG-1[defaultInitFlag+currentFlag] and picks ORG-1 by currentFlag.
    routeSelect(Reply{200, envelope(QJsonArray{QJsonObject{{"orgCode", "ORG-A"}},
                                               QJsonObject{{"orgCode", "ORG-1"}, {"currentFlag", 1}, {"defaultInitFlag", "1"}}}),
                      "application/json", {}});
    QSignalSpy generations(&session, &ResourceCenterVespiraSessionAdapter::sessionGenerationChanged);
    const OrganizationQueryResult result = queryOrganizations();
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(result.error.isFailure());
    EXPECT_EQ(result.organizations.size(), 2);
    EXPECT_EQ(result.selectedOrganization.orgCode, "ORG-1");
    EXPECT_EQ(result.accountScopeId, session.sessionSnapshot().accountScopeId);
    EXPECT_EQ(session.sessionSnapshot().organizationCode, "ORG-1");
    // Going from no organization to ORG-1 is exactly one generation change.
    EXPECT_EQ(generations.size(), 1);
    EXPECT_TRUE(navigationLog().contains(
        QStringLiteral("flow=\"directOrganizationList\"")))
        << "the decision line";
    EXPECT_TRUE(navigationLog().contains(
        QStringLiteral("candidates=\"ORG-A[none];ORG-1[defaultInitFlag+currentFlag]\" selectedOrgCode=\"ORG-1\" "
                       "reason=\"currentFlag\"")));

    // The stored code is preferred next time, and an unchanged code bumps nothing.
    routeSelect(Reply{200, envelope(QJsonArray{QJsonObject{{"orgCode", "ORG-A"}, {"currentFlag", 1}},
                                               QJsonObject{{"orgCode", "ORG-1"}}}),
                      "application/json", {}});
    // Now ORG-A carries currentFlag, yet ORG-1 stays selected because it was stored. The
    // generation count stays at 1 because the code did not change.
    EXPECT_EQ(queryOrganizations().selectedOrganization.orgCode, "ORG-1");
    EXPECT_EQ(generations.size(), 1);
    // The last select request is sent with the stored code in its X-Cloud-Org-Code header.
    EXPECT_EQ(g_api->tls().requestsTo(LoopbackCloudServer::pathOf("/organizations/actions/select")).last().header(
                  "X-Cloud-Org-Code"),
              "ORG-1");
}

TEST_F(Cloud, OrganizationContextFallsBackToTheUsersOrganization)
{
    // The user-information reply names ORG-U; it stays set for the rest of this test and is
    // cleared by the next fixture SetUp.
    g_api->setReply("GET", LoopbackCloudServer::pathOf("/user-infos"),
                    Reply{200, envelope(QJsonObject{{"orgCode", "ORG-U"}, {"orgName", "Mine"}}), "application/json", {}});

    // The retry with the user's organization succeeds.
    routeSelect(contextRequired(),
                Reply{200, envelope(QJsonArray{QJsonObject{{"orgCode", "ORG-2"}}, QJsonObject{{"orgCode", "ORG-U"}}}),
                      "application/json", {}});
    OrganizationQueryResult result = queryOrganizations();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.organizations.size(), 2);
    EXPECT_EQ(result.selectedOrganization.orgCode, "ORG-U") << "the user's code is the fallback";
    EXPECT_EQ(session.sessionSnapshot().organizationCode, "ORG-U");
    const auto selects = g_api->tls().requestsTo(LoopbackCloudServer::pathOf("/organizations/actions/select"));
    // Two select requests are expected: the first is answered with contextRequired, and the retry
    // is sent with ORG-U in its header.
    ASSERT_EQ(selects.size(), 2);
    EXPECT_EQ(selects.last().header("X-Cloud-Org-Code"), "ORG-U");
    EXPECT_TRUE(navigationLog().contains("flow=\"retryOrganizationList\""));

    // The retry fails: the user's organization alone, no error.
    session.selectOrganization("ORG-OLD");
    routeSelect(contextRequired());
    result = queryOrganizations();
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(result.error.isFailure());
    ASSERT_EQ(result.organizations.size(), 1);
    // With every select failing, the result's one organization is built from user information, so
    // its name is Mine.
    EXPECT_EQ(result.organizations.first().orgName, "Mine");
    EXPECT_EQ(result.selectedOrganization.orgCode, "ORG-U");
    EXPECT_EQ(session.sessionSnapshot().organizationCode, "ORG-U");
    EXPECT_TRUE(navigationLog().contains("flow=\"retryFailedUserInfoFallback\""));

    // The retry answers an empty list: the user's organization alone.
    routeSelect(contextRequired(), Reply{200, envelope(QJsonArray{}), "application/json", {}});
    result = queryOrganizations();
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.organizations.size(), 1);
    EXPECT_TRUE(navigationLog().contains("flow=\"retryEmptyUserInfoFallback\""));

    // User information failing, or without a code: the first error, code unchanged.
    routeSelect(contextRequired());
    // Both user-information replies, a 500 and a 200 without orgCode, must give the same outcome:
    // status 3 carrying the contextRequired error from the select request, with the stored ORG-U
    // left as it was.
    for (const Reply& userInfo :
         {Reply{500, R"({"code":"SERVER_ERROR"})", "application/json", {}},
          Reply{200, envelope(QJsonObject{{"orgName", "no code"}}), "application/json", {}}}) {
        g_api->setReply("GET", LoopbackCloudServer::pathOf("/user-infos"), userInfo);
        result = queryOrganizations();
        EXPECT_EQ(result.status, 3);
        EXPECT_EQ(result.error.code, "ORGANIZATION_CONTEXT_REQUIRED");
        EXPECT_EQ(result.error.message, "Choose an organization first.");
        EXPECT_EQ(session.sessionSnapshot().organizationCode, "ORG-U");
    }
}

TEST_F(Cloud, ExplicitSelectionAndUnusableSessions)
{
    QSignalSpy generations(&session, &ResourceCenterVespiraSessionAdapter::sessionGenerationChanged);
    QSignalSpy snapshots(&session, &AccountSessionPort::sessionSnapshotChanged);
    // A code of only spaces is refused rather than trimmed to an empty selection.
    OrganizationSelectionResult r = session.selectOrganization("  ");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error.code, "INVALID_ORGANIZATION_SELECTION");
    EXPECT_EQ(r.error.message, "Invalid organization selection.");

    // Surrounding spaces are trimmed, so " ORG-9 " is stored as ORG-9. This bumps the generation
    // once but emits no snapshot signal.
    r = session.selectOrganization(" ORG-9 ");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.organization.orgCode, "ORG-9");
    EXPECT_EQ(r.snapshot.organizationCode, "ORG-9");
    EXPECT_EQ(generations.size(), 1);
    EXPECT_EQ(snapshots.size(), 0) << "a code change emits no snapshot";
    EXPECT_EQ(session.selectOrganization("ORG-9").status, 2);
    EXPECT_EQ(generations.size(), 1) << "the same code changes nothing";
    // previousOrgCode is empty because this fixture's session had selected nothing before.
    EXPECT_TRUE(navigationLog().contains("previousOrgCode=\"\" selectedOrgCode=\"ORG-9\""));

    session.signOut();
    // The spy is made after signOut so it counts only the query's answer. Without a session, the
    // answer is emitted before queryOrganizations returns, so no wait is needed.
    QSignalSpy finished(&session, &AccountSessionPort::organizationsQueryFinished);
    const QString id = session.queryOrganizations();
    ASSERT_EQ(finished.size(), 1) << "answered inside the call";
    EXPECT_EQ(finished.first().first().value<OrganizationQueryResult>().operationId, id);
    EXPECT_EQ(finished.first().first().value<OrganizationQueryResult>().error.code, "AUTH_REQUIRED");
    EXPECT_EQ(session.selectOrganization("X").error.code, "AUTH_REQUIRED");
}

namespace {

// A data-set listing record and its detail: a finished splat package holding one PLY file.
QJsonObject splatDataSet(const QString& id, const QJsonValue& siteId)
{
    QJsonObject record{{"dataSetId", id}, {"name", "Set " + id}, {"calculateTypes", QJsonArray{"210"}}};
    // An undefined siteId leaves the key out entirely, so a record can lack siteId altogether; d02
    // and d04 rely on this.
    if (!siteId.isUndefined())
        record.insert("siteId", siteId);
    // One file per data set, named after it, so d9's file is f-d9 and its listing entry is
    // result:d9:f-d9.
    const QJsonObject file{{"fid", "f-" + id}, {"name", id + ".ply"}, {"type", "03"}, {"fileType", "01"}, {"size", 100}};
    record.insert("detail", QJsonObject{{"dataPackages", QJsonArray{QJsonObject{
                                                             {"id", "p-" + id}, {"type", "210"}, {"status", "06"},
                                                             {"dataFiles", QJsonArray{file}}}}}});
    return record;
}

// Only a 205 package at the top level, with no detail and no calculateTypes. The root listing test
// expects no detail request for these records and none of them shown.
QJsonObject otherDataSet(const QString& id, const QJsonValue& siteId)
{
    return QJsonObject{{"dataSetId", id}, {"siteId", siteId},
                       {"dataPackages", QJsonArray{QJsonObject{{"type", "205"}, {"status", "06"}, {"size", 5}}}}};
}

// 3 sites, 25 data sets of which 8 belong to no site. Shown at the root: the 6 site-less splat data sets
// (one of them found through the data-file endpoint) and sites 11 and 12; site 13 holds no splat.
QJsonObject organizationFixture()
{
    QJsonArray dataSets;
    // Two-digit padding names these d01 to d05. Odd i gets siteId "0" and even i gets none, and
    // the test expects both forms at the root.
    for (int i = 1; i <= 5; ++i)
        dataSets.append(splatDataSet(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')), i % 2 ? QJsonValue("0") : QJsonValue()));
    // d06 has a numeric siteId 0 and a 210 package with no dataFiles in its detail, so its file
    // can only come from the dataFiles list below.
    QJsonObject viaFiles = splatDataSet("d06", 0);
    viaFiles.insert("detail", QJsonObject{{"dataPackages", QJsonArray{QJsonObject{{"id", "p6"}, {"type", "210"}, {"status", "06"}}}}});
    dataSets.append(viaFiles);
    dataSets.append(otherDataSet("d07", "0"));
    // d08 has an empty siteId and a 210 package at status 03 instead of 06, with no files. The
    // test expects it to be queried on the data-file endpoint yet not shown.
    QJsonObject unfinished = splatDataSet("d08", "");
    unfinished.insert("detail", QJsonObject{{"dataPackages", QJsonArray{QJsonObject{{"id", "p8"}, {"type", "210"}, {"status", "03"}}}}});
    dataSets.append(unfinished);
    // There is no padding from here, so these are d9 to d16, all on site "11" given as a string;
    // d17 to d21 use site 12 given as a number.
    for (int i = 9; i <= 16; ++i)
        dataSets.append(splatDataSet(QStringLiteral("d%1").arg(i), "11"));
    for (int i = 17; i <= 21; ++i)
        dataSets.append(splatDataSet(QStringLiteral("d%1").arg(i), 12));
    for (int i = 22; i <= 25; ++i)
        dataSets.append(otherDataSet(QStringLiteral("d%1").arg(i), "13"));
    // Each site gives its id under a different key (id, siteId or siteID) and as either a string
    // or a number.
    const QJsonArray sites{QJsonObject{{"id", "11"}, {"name", "Eleven"}}, QJsonObject{{"siteId", 12}, {"name", "Twelve"}},
                           QJsonObject{{"siteID", "13"}, {"name", "Thirteen"}}};
    const QJsonArray files{QJsonObject{{"fid", "f-d06"}, {"dataSetId", "d06"}, {"dataPackageId", "p6"},
                                       {"dataPackageType", "210"}, {"dataPackageStatus", "06"}, {"type", "0301"},
                                       {"fileType", "01"}, {"size", 64}}};
    // total is text, not a number; the root test expects this to end paging after one page.
    return QJsonObject{{"sites", sites}, {"dataSets", dataSets}, {"dataFiles", files}, {"total", "25"}};
}

// Collects entry ids into a set so listings can be compared regardless of order.
QSet<QString> ids(const QList<Entry>& entries)
{
    QSet<QString> out;
    for (const Entry& e : entries)
        out.insert(e.entryId);
    return out;
}

} // namespace

TEST_F(Cloud, RootListingShowsSiteLessDataSetsAndTheSitesThatHoldOne)
{
    g_api->serveOrganization(organizationFixture());
    const EntryQueryResult root = list(QString());
    ASSERT_EQ(root.status, 2) << root.error.code.toStdString() << " " << root.error.message.toStdString();
    // d07 has only a 205 package, d08's package is not at status 06, and site 13 holds only 205
    // data sets, so none of them appear.
    EXPECT_EQ(ids(root.entries), (QSet<QString>{"dataset:d01", "dataset:d02", "dataset:d03", "dataset:d04",
                                                "dataset:d05", "dataset:d06", "site:11", "site:12"}));
    // total counts the shown entries, 6 data sets plus 2 sites, not the service's 25.
    EXPECT_EQ(root.total, 8);
    for (const Entry& e : root.entries) {
        if (e.kind == 1) {
            EXPECT_EQ(e.downloadState, 1) << e.entryId.toStdString();
            EXPECT_FALSE(e.downloadFile.fid.isEmpty());
        }
    }
    // The candidates are d01–d06, d08, d9–d16 and d17–d21: 7 + 8 + 5 = 20 detail requests. Of
    // those, only d06 and d08 have a detail without a file, which gives the 2 data-file requests.
    EXPECT_EQ(g_api->requestCount("data-files"), 2) << "only the details of d06 and d08 lack a file";
    EXPECT_EQ(g_api->requestCount("detail"), 20) << "candidates only: no 205-only data sets";
    const auto pages = g_api->tls().requestsTo(LoopbackCloudServer::pathOf("/data-sets"));
    ASSERT_EQ(pages.size(), 1) << "a total given as text ends the paging";
    // One page of up to 1000 records, scoped by orgCode.
    EXPECT_EQ(pages.first().queryValue("size"), "1000");
    EXPECT_EQ(pages.first().queryValue("orgCode"), "ORG-1");

    // One level down: a site's data sets.
    const EntryQueryResult site = list("site:12");
    ASSERT_EQ(site.status, 2);
    EXPECT_EQ(site.entries.size(), 5);
    // The site id goes to the data-sets request as siteId, as text even though site 12 was given
    // as a number.
    EXPECT_EQ(g_api->tls().requestsTo(LoopbackCloudServer::pathOf("/data-sets")).last().queryValue("siteId"), "12");

    // An unsupported parent is refused at once.
    QSignalSpy spy(&gateway, &VespiraGateway::entriesQueryFinished);
    // Each of these is refused synchronously, so the spy holds three answers right after the loop.
    // "site:" and "dataset:" have a prefix but an empty id.
    for (const char* parent : {"project:1", "site:", "dataset:"}) {
        EntryQuery query;
        query.parentEntryId = parent;
        gateway.queryEntries(query);
    }
    ASSERT_EQ(spy.size(), 3);
    for (const auto& args : spy)
        EXPECT_EQ(args.first().value<EntryQueryResult>().error.code, "ENTRY_NOT_SUPPORTED");
}

TEST_F(Cloud, RootPagingThatStopsOrRepeatsIsIncomplete)
{
    // Each case serves pages keyed by page number, with two records per page.
    const QJsonArray two{QJsonObject{{"dataSetId", "a"}}, QJsonObject{{"dataSetId", "b"}}};
    struct Case
    {
        const char* label;
        QJsonObject pages;
        QString message;
    };
    // In the first case, page 2 repeats a and b, so a total of 3 can't be reached without repeats.
    // In the second, an empty page arrives after 2 of 5000 records, so paging makes no progress.
    const Case cases[] = {
        {"duplicates across pages",
         {{"1", QJsonObject{{"records", two}, {"total", 3}}}, {"2", QJsonObject{{"records", two}, {"total", 3}}}},
         "Vespira data set pagination returned duplicate or invalid records."},
        {"empty page before the total",
         {{"1", QJsonObject{{"records", two}, {"total", 5000}}}, {"2", QJsonObject{{"records", QJsonArray()}}}},
         "Vespira data set pagination stopped making progress before completion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        g_api->serveOrganization(QJsonObject{{"pages", c.pages}});
        const EntryQueryResult r = list(QString());
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.error.code, "DATA_SET_LIST_INCOMPLETE");
        EXPECT_EQ(r.error.message, c.message);
        EXPECT_TRUE(r.entries.isEmpty());
        // A failed listing reports no entries and total -1 rather than a partial count.
        EXPECT_EQ(r.total, -1);
    }
}

TEST_F(Cloud, HydrationIsBoundedAndSurvivesDeletedDataSets)
{
    QJsonArray dataSets;
    for (int i = 0; i < 20; ++i)
        dataSets.append(splatDataSet(QStringLiteral("h%1").arg(i), "0"));
    // Every detail reply is delayed by 60, so detail requests overlap and the concurrency bound
    // can be observed.
    QJsonObject fixture{{"dataSets", dataSets}, {"delays", QJsonObject{{"detail", 60}}}};
    g_api->serveOrganization(fixture);
    EntryQueryResult r = list(QString());
    ASSERT_EQ(r.status, 2);
    EXPECT_EQ(r.entries.size(), 20);
    // Detail requests in flight must never exceed MaxHydrationRequests, yet at least two must
    // overlap.
    EXPECT_LE(g_api->maxConcurrent("detail"), ResourceCenterVespiraGatewayAdapter::MaxHydrationRequests);
    EXPECT_GE(g_api->maxConcurrent("detail"), 2) << "details run side by side";

    // One 404 drops only that data set.
    QJsonObject gone = dataSets.at(3).toObject();
    gone.insert("fault", 404);
    dataSets.replace(3, gone);
    fixture.insert("dataSets", dataSets);
    g_api->serveOrganization(fixture);
    r = list(QString());
    ASSERT_EQ(r.status, 2) << r.error.code.toStdString();
    EXPECT_EQ(r.entries.size(), 19);
    EXPECT_FALSE(ids(r.entries).contains("dataset:h3"));

    // A 500 fails the listing once the requests in flight are done, and sends no new ones.
    QJsonObject broken = dataSets.at(1).toObject();
    broken.insert("fault", 500);
    dataSets.replace(1, broken);
    fixture.insert("dataSets", dataSets);
    g_api->serveOrganization(fixture);
    r = list(QString());
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error.httpStatus, 500);
    EXPECT_LT(g_api->requestCount("detail"), 20);
    EXPECT_EQ(g_api->tls().inFlight(), 0);
}

TEST_F(Cloud, ResultsOfADataSetAndItsResolution)
{
    QJsonObject fixture = organizationFixture();
    QJsonArray dataSets = fixture.value("dataSets").toArray();
    // d9: a KSX of 5 bytes, a PLY of 3 bytes and a smaller second PLY, plus a result of another type.
    auto file = [](const char* fid, const char* type, int size) {
        return QJsonObject{{"fid", fid}, {"name", fid}, {"type", type}, {"fileType", "01"}, {"size", size}};
    };
    // Index 8 is d9, because indexes 0 to 7 hold d01 to d08.
    QJsonObject d9 = dataSets.at(8).toObject();
    d9.insert("detail", QJsonObject{{"dataPackages",
                                      QJsonArray{QJsonObject{{"id", "p9"}, {"type", "210"}, {"status", "06"},
                                                             {"dataFiles", QJsonArray{file("k", "0301", 5), file("p", "03", 3),
                                                                                      file("q", "03", 2)}}},
                                                 QJsonObject{{"id", "o9"}, {"type", "205"}, {"status", "06"},
                                                             {"dataFiles", QJsonArray{file("obj", "05", 9)}}}}}});
    dataSets.replace(8, d9);
    fixture.insert("dataSets", dataSets);
    g_api->serveOrganization(fixture);

    EntryQueryResult r = list("dataset:d9");
    ASSERT_EQ(r.status, 2) << r.error.code.toStdString() << " " << r.error.httpStatus;
    EXPECT_EQ(ids(r.entries), (QSet<QString>{"result:d9:k", "result:d9:p", "result:d9:q"}))
        << "the 205 result is hidden by the default filter";
    EXPECT_EQ(r.entries.first().kind, 2);
    // d9's detail lists its files, so no data-file request is made.
    EXPECT_EQ(g_api->requestCount("data-files"), 0);

    QSignalSpy resolved(&gateway, &VespiraGateway::dataSet3dgsResolved);
    gateway.resolveDataSet3dgsFile("res-1", "scope", "ORG-1", "d9");
    ASSERT_TRUE(waitUntil([&] { return !resolved.isEmpty(); }, 30000));
    DataSet3dgsResolution res = resolved.first().first().value<DataSet3dgsResolution>();
    EXPECT_EQ(res.files.size(), 3);
    // PLY ranks before KSX whatever the size, so k (5 bytes) loses to p (3) and q (2); between the
    // two PLYs, the larger, p, wins.
    EXPECT_EQ(res.selectedFile.fid, "p") << "PLY before KSX, then the larger";
    EXPECT_EQ(res.operationId, "res-1");

    // A detail without candidates: the data-file endpoint, per known type for a listing, 210 for a resolution.
    g_api->resetCounters();
    r = list("dataset:d06");
    ASSERT_EQ(r.status, 2) << r.error.code.toStdString() << " " << r.error.message.toStdString();
    EXPECT_EQ(ids(r.entries), QSet<QString>{"result:d06:f-d06"});
    EXPECT_EQ(g_api->requestCount("data-files"), 18);
    resolved.clear();
    gateway.resolveDataSet3dgsFile("res-2", "scope", "ORG-1", "d06");
    ASSERT_TRUE(waitUntil([&] { return !resolved.isEmpty(); }, 30000));
    res = resolved.first().first().value<DataSet3dgsResolution>();
    // The resolution also finds f-d06 through the data-file endpoint.
    EXPECT_EQ(res.selectedFile.fid, "f-d06");
    EXPECT_FALSE(res.error.isFailure());

    // A data set that is gone fails the resolution with the service's error.
    resolved.clear();
    gateway.resolveDataSet3dgsFile("res-3", "scope", "ORG-1", "nope");
    ASSERT_TRUE(waitUntil([&] { return !resolved.isEmpty(); }, 30000));
    // The unknown id nope gets a 404 from the server, and the resolution carries that status.
    EXPECT_EQ(resolved.first().first().value<DataSet3dgsResolution>().error.httpStatus, 404);
}

TEST_F(Cloud, ARepliesAfterTheGatewayIsGoneTouchNothing)
{
    // The data-sets reply is delayed by 200 so the gateway can be deleted while its request is
    // outstanding.
    g_api->serveOrganization(QJsonObject{{"dataSets", QJsonArray{splatDataSet("z1", "0")}},
                                         {"delays", QJsonObject{{"data-sets", 200}}}});
    auto* doomed = new ResourceCenterVespiraGatewayAdapter(&session);
    EntryQuery query;
    query.operationId = "late";
    doomed->queryEntries(query);
    delete doomed;
    // Waits until the one data-sets request has been received and answered on the server side.
    ASSERT_TRUE(waitUntil([&] { return g_api->requestCount("data-sets") == 1 && g_api->tls().inFlight() == 0; }, 30000));
    // The test passes if handling the late replies after the delete does not crash.
    tarsilon::test::spin(100); // the replies arrive and find no gateway
}

namespace {

QByteArray pngBytes(int width, int height)
{
    // Encodes a width × height image filled with one colour as PNG bytes in memory.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Computes the standard CRC-32 that PNG chunks carry: reflected polynomial 0xEDB88320, initial
// value all ones, result inverted. Bits are processed one at a time, and the polynomial is XORed
// in whenever the low bit is 1.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header (with a valid checksum) declares width × height pixels.
QByteArray forgedPng(quint32 width, quint32 height)
{
    // Starts from a real 4 × 4 PNG, so only the declared size is false and the pixel data stays
    // tiny.
    QByteArray bytes = pngBytes(4, 4);
    // Writes v big-endian at offset at, as PNG stores its integers.
    auto put32 = [&bytes](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(v >> (24 - 8 * i));
    };
    // After PNG's 8-byte signature comes the IHDR chunk: its length at 8, its type at 12, the
    // width at 16 and the height at 20.
    put32(16, width);
    put32(20, height);
    // The chunk CRC covers the type and the 13 data bytes, 17 bytes from offset 12, and sits right
    // after them at 29. Recomputing it keeps the header valid, so only the declared size can get
    // the image refused.
    put32(29, crc32(bytes.mid(12, 17)));
    return bytes;
}

// Reads VmHWM, the process's peak resident set size in KiB, from the Linux /proc/self/status, and
// returns -1 if the file or the line is absent.
qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Image routes whose answers wait for permits, so that a test sees what is in flight.
struct ImageGate
{
    std::mutex mutex;
    std::condition_variable cv;
    int permits = 1 << 20;
    // Counts handlers that reached the gate, whether or not they have got through; it is atomic
    // because handlers run off the test thread.
    std::atomic<int> arrived{0};

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        permits = 0;
    }
    void release(int n)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            permits += n;
        }
        // Notifying after the lock is released lets woken handlers take the lock at once.
        cv.notify_all();
    }
    void pass()
    {
        // Counted before waiting, so a test sees a request as soon as it reaches the server.
        ++arrived;
        std::unique_lock<std::mutex> lock(mutex);
        // A handler waits at most 20 seconds; on timeout it replies anyway without taking a
        // permit.
        cv.wait_for(lock, std::chrono::seconds(20), [this] { return permits > 0; });
        if (permits > 0)
            --permits;
    }
};

QString serveImage(LoopbackCloudServer& server, const QByteArray& name, const QByteArray& bytes, ImageGate* gate)
{
    // Each name gets its own path on the server, and a null gate leaves the route unblocked.
    const QByteArray path = "/img/" + name;
    server.tls().route("GET", path, [bytes, gate](const RecordedRequest&) {
        if (gate)
            gate->pass();
        return Reply{200, bytes, "image/png", {}};
    });
    // Returns the full URL on that server's origin.
    return server.origin() + QString::fromLatin1(path);
}

} // namespace

TEST_F(Cloud, ThumbnailsAreCoalescedBoundedCachedAndDecodedSmall)
{
    QSignalSpy ready(&gateway, &VespiraGateway::entryThumbnailReady);
    auto result = [&](int i) { return ready.at(i).first().value<EntryThumbnailResult>(); };

    // Seven URLs over two origins: six fetches, the seventh when an answer arrives.
    ImageGate gate;
    // Closing the gate holds every fetch on the server so that the number in flight can be
    // counted.
    gate.close();
    QStringList urls;
    for (int i = 0; i < 7; ++i)
        urls << serveImage(i % 2 ? *g_other : *g_api, "bounded-" + QByteArray::number(i), pngBytes(8, 8), &gate);
    for (int i = 0; i < 7; ++i)
        gateway.requestEntryThumbnail(QStringLiteral("e%1").arg(i), urls.at(i), false);
    EXPECT_TRUE(ready.isEmpty()) << "never answered inside the call";
    // Six requests reach the servers; after a further wait the seventh still has not, so at most
    // six fetches are in flight.
    ASSERT_TRUE(waitUntil([&] { return gate.arrived == 6; }, 30000));
    tarsilon::test::spin(300);
    EXPECT_EQ(gate.arrived, 6);
    // One permit lets one answer through, which frees a slot for the seventh fetch.
    gate.release(1);
    ASSERT_TRUE(waitUntil([&] { return gate.arrived == 7; }, 30000));
    // The remaining permits let every held answer through.
    gate.release(100);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 7; }, 30000));

    // Three entries on one URL: one fetch, three signals in request order; a repeat joins silently.
    ready.clear();
    ImageGate shared;
    shared.close();
    const QString one = serveImage(*g_api, "shared", pngBytes(500, 400), &shared);
    // The ids a, b, a, c share one URL padded with spaces. The URL is trimmed and the repeated a
    // joins silently, so one fetch gives three signals in the order a, b, c.
    for (const char* id : {"a", "b", "a", "c"})
        gateway.requestEntryThumbnail(id, " " + one + " ", false);
    ASSERT_TRUE(waitUntil([&] { return shared.arrived == 1; }, 30000));
    shared.release(100);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 3; }, 30000));
    tarsilon::test::spin(100);
    ASSERT_EQ(ready.size(), 3);
    EXPECT_EQ(result(0).entryId, "a");
    EXPECT_EQ(result(1).entryId, "b");
    EXPECT_EQ(result(2).entryId, "c");
    // 500 × 400 is within the bound and kept at full size; iconUrl is the trimmed URL.
    EXPECT_EQ(result(0).image.size(), QSize(500, 400));
    EXPECT_EQ(result(0).iconUrl, one);

    // A cached image is delivered on the next loop turn without a fetch; forceReload fetches again.
    ready.clear();
    // d hits the cache: it is not answered inside the call but on a later turn, and shared.arrived
    // stays 1.
    gateway.requestEntryThumbnail("d", one, false);
    EXPECT_TRUE(ready.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }, 30000));
    EXPECT_EQ(shared.arrived, 1);
    // forceReload bypasses the cache. The shared gate still holds permits from release(100), so
    // the refetch passes and arrived becomes 2.
    gateway.requestEntryThumbnail("d", one, true);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 2; }, 30000));
    EXPECT_EQ(shared.arrived, 2);

    // Large images arrive bounded; a forged header is refused before anything is decoded.
    ready.clear();
    gateway.requestEntryThumbnail("big", serveImage(*g_api, "big", pngBytes(4000, 3000), nullptr), false);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }, 30000));
    // 4000 × 3000 comes back as 1024 × 768, the same 4:3 ratio scaled down.
    EXPECT_EQ(result(0).image.size(), QSize(1024, 768));
    const qint64 before = peakRssKiB();
    // If decoded, the forged 30000 × 30000 header would mean 900 million pixels, about 3.6 GB at 4
    // bytes each. Both it and bytes that are no image should give THUMBNAIL_INVALID.
    gateway.requestEntryThumbnail("forged", serveImage(*g_api, "forged", forgedPng(30000, 30000), nullptr), false);
    gateway.requestEntryThumbnail("junk", serveImage(*g_api, "junk", "not an image", nullptr), false);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 3; }, 30000));
    for (int i : {1, 2}) {
        EXPECT_TRUE(result(i).image.isNull());
        EXPECT_EQ(result(i).error.code, "THUMBNAIL_INVALID");
        EXPECT_EQ(result(i).error.message, "Vespira thumbnail data could not be decoded.");
    }
    // Peak resident size may grow by less than 200 × 1024 KiB (200 MiB), far below what decoding
    // the forged size would take.
    EXPECT_LT(peakRssKiB() - before, 200 * 1024) << "no large allocation";

    // Blank input is ignored.
    ready.clear();
    // An id of only spaces, or a URL of only spaces, is dropped with no signal at all.
    gateway.requestEntryThumbnail("  ", one, false);
    gateway.requestEntryThumbnail("x", "  ", false);
    tarsilon::test::spin(100);
    EXPECT_TRUE(ready.isEmpty());
}

TEST_F(Cloud, AGenerationChangeDropsOlderThumbnails)
{
    QSignalSpy ready(&gateway, &VespiraGateway::entryThumbnailReady);
    ImageGate gate;
    // The closed gate holds the old fetch on the server across the organization change.
    gate.close();
    const QString url = serveImage(*g_api, "stale", pngBytes(16, 16), &gate);
    gateway.requestEntryThumbnail("old", url, false);
    ASSERT_TRUE(waitUntil([&] { return gate.arrived == 1; }, 30000));
    // Selecting a new organization changes the session generation while the fetch is held.
    ASSERT_EQ(session.selectOrganization("ORG-NEW").status, 2);
    gate.release(100);
    tarsilon::test::spin(300);
    // spin(300) gives the released reply time to arrive; it belongs to the old generation, so no
    // signal is emitted.
    EXPECT_TRUE(ready.isEmpty()) << "the old generation's answer is dropped";

    // The cache was emptied too: the new generation fetches again and is answered.
    gateway.requestEntryThumbnail("new", url, false);
    ASSERT_TRUE(waitUntil([&] { return ready.size() == 1; }, 30000));
    const auto r = ready.first().first().value<EntryThumbnailResult>();
    EXPECT_EQ(r.orgCode, "ORG-NEW");
    // A second arrival at the gate shows that the image was fetched again rather than taken from
    // the cache, and the answer carries the new code.
    EXPECT_EQ(gate.arrived, 2);
}
