// The gateway's JSON readers and the organization rows, on snippets.
#include "QtPrinters.h"
#include "ResourceCenterVespiraGatewayAdapter.h"
#include "VespiraGatewayJson.h"
#include "VespiraOrganizations.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ResourceCenterVespira;

namespace {

// Fails the test when a snippet does not parse to an object, so a malformed fixture is reported
// rather than silently read as an empty reply.
QJsonObject obj(const char* json)
{
    const QJsonDocument d = QJsonDocument::fromJson(json);
    EXPECT_TRUE(d.isObject()) << json;
    return d.object();
}

// Every value case stores its input under key "v"; the missing case reads an absent key.
QJsonValue member(const char* json)
{
    return obj(json).value(QLatin1String("v"));
}

} // namespace

// jsonText trims strings and prints numbers truncated toward zero, while jsonInteger takes only
// whole decimal text or numbers. 9007199254740993 lies above 2^53 and was already rounded in the
// double to ...992. Text keeps full 64-bit precision, and 1e300 saturates to the qint64 maximum.
// Bools, null, arrays, objects and missing values give empty text and 0.
TEST(VespiraGatewayJson, ReadsTextIdsAndIntegers)
{
    struct Case
    {
        const char* label;
        const char* json;
        QString text;
        qint64 integer;
    };
    const Case cases[] = {
        {"string trimmed", R"({"v":"  a1 "})", "a1", 0},
        {"decimal string", R"({"v":" 120 "})", "120", 120},
        {"number truncated", R"({"v":12.9})", "12", 12},
        {"negative truncated toward zero", R"({"v":-3.7})", "-3", -3},
        {"above 2^53 as number", R"({"v":9007199254740993})", "9007199254740992", 9007199254740992LL},
        {"64-bit text", R"({"v":"9223372036854775807"})", "9223372036854775807", 9223372036854775807LL},
        {"beyond 64 bits saturates", R"({"v":1e300})", "9223372036854775807", 9223372036854775807LL},
        {"non-numeric text", R"({"v":"12a"})", "12a", 0},
        {"decimal text is no integer", R"({"v":"1.5"})", "1.5", 0},
        {"bool", R"({"v":true})", "", 0},
        {"null", R"({"v":null})", "", 0},
        {"array", R"({"v":[1]})", "", 0},
        {"object", R"({"v":{}})", "", 0},
        {"missing", R"({})", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(jsonText(member(c.json)), c.text);
        EXPECT_EQ(jsonInteger(member(c.json)), c.integer);
    }
    // A decimal comma locale does not change how numbers read.
    const QLocale before;
    // setDefault is process-wide, so the locale captured before is restored right after these
    // reads.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(jsonInteger(member(R"({"v":"1234"})")), 1234);
    EXPECT_EQ(replyTotal(obj(R"({"data":{"total":"1234"}})")), 1234);
    QLocale::setDefault(before);

    struct IdCase
    {
        const char* label;
        const char* json;
        QString id;
    };
    // Keys are tried in order, skipping missing and blank values and zero given as number or as
    // text. When none qualifies, the result is empty text.
    const IdCase ids[] = {
        {"first key", R"({"id":"7","siteId":"8"})", "7"},
        {"number zero skipped", R"({"id":0,"siteId":"8"})", "8"},
        {"text zero skipped", R"({"id":"0","siteId":9})", "9"},
        {"blanks skipped", R"({"id":"  ","siteID":"S"})", "S"},
        {"none", R"({"id":"0"})", ""},
    };
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(firstJsonId(obj(c.json), {QLatin1String("id"), QLatin1String("siteId"), QLatin1String("siteID")}),
                  c.id);
    }
}

// data as an array is the record list; otherwise data.records is tried before data.list, and a
// non-empty data object counts as one record. replyTotal reads data.total as a number or numeric
// text and gives -1 when it is absent or not numeric.
TEST(VespiraGatewayJson, ReadsRecordsTotalsDatesAndIcons)
{
    struct RecordCase
    {
        const char* label;
        const char* json;
        int count;
        qint64 total;
    };
    const RecordCase records[] = {
        {"data array", R"({"data":[{"a":1},{"a":2}]})", 2, -1},
        {"data.records", R"({"data":{"records":[{"a":1}],"total":120}})", 1, 120},
        {"data.list", R"({"data":{"list":[{},{},{}],"total":"120"}})", 3, 120},
        {"records before list", R"({"data":{"records":[{}],"list":[{},{}]}})", 1, -1},
        {"single object", R"({"data":{"id":"x"}})", 1, -1},
        {"empty object", R"({"data":{}})", 0, -1},
        {"scalar data", R"({"data":5})", 0, -1},
        {"missing data", R"({})", 0, -1},
        {"non-numeric total", R"({"data":{"records":[],"total":"many"}})", 0, -1},
    };
    for (const RecordCase& c : records) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(replyRecords(obj(c.json)).size(), c.count);
        EXPECT_EQ(replyTotal(obj(c.json)), c.total);
    }

    // Dates: a value without a zone is local time; fix the zone so the case means one thing.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Tokyo");
    // tzset makes the C runtime re-read TZ, so local-time conversion uses Tokyo (UTC+9) at once.
    tzset();
    struct DateCase
    {
        const char* label;
        const char* json;
        QDateTime utc;
    };
    // At UTC+9, 10:00 without a zone is 01:00 UTC, and +08:00 gives 02:00 UTC. Date-only text is
    // taken as midnight UTC, not local midnight. Numbers and unparsable text give an invalid date.
    const DateCase dates[] = {
        {"date only is midnight UTC", R"({"v":"2024-05-01"})", QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)},
        {"with zone", R"({"v":"2024-05-01T10:00:00+08:00"})", QDateTime(QDate(2024, 5, 1), QTime(2, 0), Qt::UTC)},
        {"Z", R"({"v":"2024-05-01T10:00:00Z"})", QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC)},
        {"no zone is local", R"({"v":"2024-05-01T10:00:00"})", QDateTime(QDate(2024, 5, 1), QTime(1, 0), Qt::UTC)},
        {"garbage", R"({"v":"yesterday"})", QDateTime()},
        {"empty", R"({"v":""})", QDateTime()},
        {"number", R"({"v":20240501})", QDateTime()},
    };
    for (const DateCase& c : dates) {
        SCOPED_TRACE(c.label);
        const QDateTime d = jsonDate(member(c.json));
        EXPECT_EQ(d.isValid(), c.utc.isValid());
        if (c.utc.isValid()) {
            EXPECT_EQ(d, c.utc) << d.toString(Qt::ISODate).toStdString();
            // QDateTime equality compares instants across specs, so the spec is checked separately
            // to require a UTC result.
            EXPECT_EQ(d.timeSpec(), Qt::UTC);
        }
    }
    // An empty saved value is treated as unset. tzset runs again so later tests use the original
    // zone.
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    // Icons: Qt resources only; a local path named by the service is never opened.
    EXPECT_TRUE(localIcon(obj(R"({"icon":"/etc/passwd"})")).isNull());
    EXPECT_TRUE(localIcon(obj(R"({"icon":"file:///tmp/x.png"})")).isNull());
    EXPECT_TRUE(localIcon(obj(R"({"icon":""})")).isNull());
    EXPECT_FALSE(localIcon(obj(R"({"icon":":/qt-project.org/styles/commonstyle/images/up-16.png"})")).isNull());
}

// A package takes its id from dataPackageId or id, and id also fills the data set id when
// datasetId is absent. Its size "40" is read from text. Files inherit the package type and status
// unless they carry their own, and a file's id replaces the package id. The file with empty fid is
// dropped, so F2 is files[1] and the dataFileVO file comes third.
TEST(VespiraGatewayJson, ReadsPackagesAndFilesWithFallbacks)
{
    const QJsonObject element = obj(R"({"dataPackages":[
        {"dataPackageId":"P1","datasetId":"D","dataPackageType":"210","dataPackageStatus":"06","size":"40",
         "dataFiles":[{"fid":"F1","fileName":"a.ply","type":"03","fileType":"01","size":30,"md5":"m"},
                      {"fid":"","name":"nofid"},
                      {"fid":"F2","name":"b.ksx","type":"0301","fileType":"01","dataPackageType":"999",
                       "dataPackageStatus":"02","id":"X"}],
         "dataFileVO":{"fid":"F3","name":"vo","fileType":"01"}},
        {"packageId":"P2","status":"06"},
        {"id":"P3","type":"205","status":"06","dataFiles":[]}]})");
    const QList<DataPackage> packages = parsePackages(element);
    ASSERT_EQ(packages.size(), 2) << "the package without a type is dropped";
    const DataPackage& p = packages.at(0);
    EXPECT_EQ(p.packageId, "P1");
    EXPECT_EQ(p.dataSetId, "D");
    EXPECT_EQ(p.type, "210");
    EXPECT_EQ(p.status, "06");
    EXPECT_EQ(p.size, 40);
    ASSERT_EQ(p.files.size(), 3);
    EXPECT_EQ(p.files[0].name, "a.ply");
    EXPECT_EQ(p.files[0].packageType, "210") << "package type by default";
    EXPECT_EQ(p.files[0].packageStatus, "06");
    EXPECT_EQ(p.files[1].packageType, "999") << "the file's own package type wins";
    EXPECT_EQ(p.files[1].packageId, "X");
    EXPECT_EQ(p.files[2].fid, "F3") << "dataFileVO is appended";
    EXPECT_EQ(packages.at(1).packageId, "P3");
    EXPECT_EQ(packages.at(1).dataSetId, "P3") << "id serves as data set id too";

    // Detail replies: root, then data, then every record.
    const char* withPackages = R"("dataPackages":[{"type":"210","id":"Q"}])";
    // The same one-package fragment is placed at the root, under data, and in two data.records
    // entries; the records form collects from every record, giving two.
    EXPECT_EQ(parseDetailPackages(obj((QByteArray("{") + withPackages + "}").constData())).size(), 1);
    EXPECT_EQ(parseDetailPackages(obj((QByteArray(R"({"data":{)") + withPackages + "}}").constData())).size(), 1);
    EXPECT_EQ(parseDetailPackages(obj((QByteArray(R"({"data":{"records":[{)") + withPackages + "},{" + withPackages
                                       + "}]}}")
                                          .constData()))
                  .size(),
              2);

    // Data-file replies group by package id, type and status in order of first appearance.
    const QList<DataPackage> grouped = groupFilesIntoPackages(
        obj(R"({"data":{"records":[
            {"fid":"a","dataPackageId":"1","dataPackageStatus":"06","size":5},
            {"fid":"b","dataPackageId":"2","dataPackageStatus":"06","size":7},
            {"fid":"c","dataPackageId":"1","dataPackageStatus":"06","size":-4},
            {"fid":"d","dataPackageId":"1","dataPackageStatus":"03","size":1}]}})"),
        "210");
    // Files a and c share package 1 with status 06 and form group 0. d, with package 1 but status
    // 03, starts a third group after b's package 2. Group 0's size is 5 because c's -4 is not
    // added. Every group takes the type passed in.
    ASSERT_EQ(grouped.size(), 3);
    EXPECT_EQ(grouped[0].files.size(), 2);
    EXPECT_EQ(grouped[0].size, 5) << "negative sizes do not count";
    EXPECT_EQ(grouped[0].type, "210");
    EXPECT_EQ(grouped[2].status, "03");
}

// Site records become kind-0 entries with id "site:" plus the first non-zero id, and a record
// whose id is "0" is dropped. The name comes from dataSetName or name, and the icon URL is
// trimmed. updatedDate is used, or createdDate when it is missing. The service region is copied
// from the query.
TEST(VespiraGatewayJson, ReadsSitesAndDataSets)
{
    EntryQuery query;
    query.operationId = "op";
    query.orgCode = "ORG";
    query.serviceRegion = Europe;
    const QList<Entry> sites = parseSiteEntries(obj(R"({"data":{"records":[
        {"siteID":"12","dataSetName":"Alt","iconUrl":" https://x/y.png ","createdDate":"2024-01-02"},
        {"id":"0"},
        {"id":13,"name":"Thirteen","updatedDate":"2024-05-01T10:00:00Z","createdDate":"2020-01-01"}]}})"),
                                                query);
    ASSERT_EQ(sites.size(), 2);
    EXPECT_EQ(sites[0].entryId, "site:12");
    EXPECT_EQ(sites[0].kind, 0);
    EXPECT_EQ(sites[0].name, "Alt");
    EXPECT_EQ(sites[0].siteName, "Alt");
    EXPECT_EQ(sites[0].iconUrl, "https://x/y.png");
    EXPECT_EQ(sites[0].updatedAt, QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC)) << "created date fallback";
    EXPECT_EQ(sites[0].serviceRegion, Europe);
    EXPECT_EQ(sites[1].name, "Thirteen");
    EXPECT_EQ(sites[1].updatedAt.date(), QDate(2024, 5, 1));

    // In this root listing (last argument true), calculateTypes " 210 " trims to a duplicate of
    // "210", and the blank and the number are dropped. B's size is 10 + 20 = 30. A record without
    // packages uses its own size, such as "77" for E. The record with id "0" gives no entry,
    // leaving four.
    const QJsonArray records = replyRecords(obj(R"({"data":[
        {"dataSetId":"A","siteId":"0","calculateTypes":["210"," 210 ","",210]},
        {"datasetId":"B","siteId":"12","dataPackages":[{"type":"205","status":"06","size":10},
                                                        {"type":"210","status":"06","size":20}]},
        {"id":"C","siteId":"99","dataPackages":[{"type":"205","size":0}]},
        {"id":"0"},
        {"id":"E","size":"77"}]})"));
    const QList<Entry> root = parseDataSetEntries(records, query, QString(), true);
    ASSERT_EQ(root.size(), 4);
    EXPECT_EQ(root[0].resultTypes, QStringList{"210"}) << "calculateTypes: strings only, once";
    EXPECT_EQ(root[0].parentEntryId, "") << "site 0 is no site";
    EXPECT_EQ(root[0].downloadState, 1);
    EXPECT_EQ(root[0].size, -1);
    EXPECT_EQ(root[0].name, "A");
    EXPECT_EQ(root[1].parentEntryId, "site:12");
    EXPECT_EQ(root[1].siteId, "12");
    EXPECT_EQ(root[1].size, 30) << "sum of package sizes";
    EXPECT_EQ(root[1].resultTypes, (QStringList{"205", "210"}));
    EXPECT_EQ(root[1].packageStatuses, QStringList{"06"});
    EXPECT_EQ(root[2].size, -1) << "all package sizes 0";
    EXPECT_EQ(root[2].downloadState, 0);
    EXPECT_EQ(root[3].size, 77);

    // 9e18 + 9e18 exceeds qint64's maximum of about 9.22e18, so the sum is clamped rather than
    // wrapping.
    const QList<Entry> huge = parseDataSetEntries(
        replyRecords(obj(R"({"data":[{"id":"H","dataPackages":[{"size":"9000000000000000000"},
                                                               {"size":"9000000000000000000"}]}]})")),
        query, QString(), true);
    ASSERT_EQ(huge.size(), 1);
    EXPECT_EQ(huge[0].size, std::numeric_limits<qint64>::max()) << "sizes from outside saturate";

    query.parentEntryId = "site:12";
    query.siteName = "Twelve";
    // For site "12" with root false, C (site 99) is dropped, and so is A, whose siteId is "0". B
    // is kept, and E, which has no siteId key, is kept and stamped with site 12. Parent id and
    // site name come from the query.
    const QList<Entry> site = parseDataSetEntries(records, query, "12", false);
    ASSERT_EQ(site.size(), 2) << "records of other sites are skipped, site-less ones kept";
    EXPECT_EQ(site[0].entryId, "dataset:B");
    EXPECT_EQ(site[0].parentEntryId, "site:12");
    EXPECT_EQ(site[0].siteName, "Twelve");
    EXPECT_EQ(site[1].entryId, "dataset:E");
    EXPECT_EQ(site[1].siteId, "12");
}

// Only three rows come out: the files k and p of the 210 package in status 06, each downloadable
// with its own size, and one kind-2 row for type 205 named after the type. The 210 package in
// status 03 yields no row for its file u.
TEST(VespiraGatewayJson, BuildsResultEntries)
{
    auto file = [](const char* fid, const char* type, qint64 size) {
        DataFile f;
        f.fid = fid;
        f.type = type;
        f.fileType = "01";
        f.packageType = "210";
        f.packageStatus = "06";
        f.size = size;
        return f;
    };
    DataPackage splat{"D", "P1", "210", "06", 0, {file("k", "0301", 5), file("p", "03", 3)}};
    DataPackage unfinished{"D", "P2", "210", "03", 0, {file("u", "03", 3)}};
    DataPackage other{"D", "", "205", "", 9, {DataFile{}}};
    DataPackage otherUnfinished{"D", "P4", "205", "02", 0, {}};
    EntryQuery query;
    query.parentEntryId = "dataset:D";
    const QList<Entry> entries = ResourceCenterVespiraGatewayAdapter::buildResultEntries(
        {splat, unfinished, otherUnfinished, other}, query, "D");
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].entryId, "result:D:k");
    EXPECT_EQ(entries[0].downloadState, 1);
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[1].entryId, "result:D:p");
    EXPECT_EQ(entries[2].entryId, "result:D:package:205:2") << "counter after two 210 packages";
    EXPECT_EQ(entries[2].downloadState, 0);
    EXPECT_EQ(entries[2].name, "205");
    EXPECT_EQ(entries[2].size, 9);
    EXPECT_EQ(entries[2].kind, 2);
    EXPECT_TRUE(ResourceCenterVespiraGatewayAdapter::filterPublishedEntries(query, {entries[2]}).isEmpty())
        << "the default filter hides a result that cannot be downloaded";
}

// orgCode is trimmed, rows without one are dropped, and a numeric roleCode becomes text. Flags
// read number 1 (1.9 truncates to 1) and text "1" as true, but text "true" as false. A bare data
// array, with no records object, yields no rows.
TEST(VespiraOrganizationRows, ParsesListsAndDescribesDecisions)
{
    const QList<Organization> rows = parseOrganizationList(obj(R"({"data":{"records":[
        {"orgCode":" A ","orgName":"Alpha","roleCode":3,"currentFlag":"1","defaultInitFlag":0},
        {"orgName":"no code"},
        {"orgCode":"B","currentFlag":1.9,"defaultInitFlag":"true"},
        {"orgCode":"C","currentFlag":"true","defaultInitFlag":1}]}})"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].orgCode, "A");
    EXPECT_EQ(rows[0].roleCode, "3");
    EXPECT_TRUE(rows[0].currentFlag) << "text 1";
    EXPECT_TRUE(rows[1].currentFlag) << "1.9 truncated";
    EXPECT_FALSE(rows[1].defaultInitFlag) << "text true";
    EXPECT_FALSE(rows[2].currentFlag);
    EXPECT_TRUE(rows[2].defaultInitFlag);
    EXPECT_TRUE(parseOrganizationList(obj(R"({"data":[{"orgName":"x"}]})")).isEmpty());

    // A numeric orgCode under data is returned as text.
    const Organization user = parseUserInfoOrganization(obj(R"({"data":{"orgCode":42,"orgName":"Home"}})"));
    EXPECT_EQ(user.orgCode, "42");
    EXPECT_EQ(user.orgName, "Home");

    Organization first{"X", "", "", false, false};
    Organization second{"Y", "", "", true, true};
    // Each row prints as code[flags], with defaultInitFlag before currentFlag joined by '+', or
    // 'none'; rows are separated by ';'.
    EXPECT_EQ(describeOrganizations({first, second}), "X[none];Y[defaultInitFlag+currentFlag]");

    struct ReasonCase
    {
        const char* label;
        QString request, preferred, selected, reason;
    };
    // X has no flags and Y has both. An empty selection gives none. The trimmed preferred code is
    // checked before currentFlag, so Y counts as preferred. The requested context is checked
    // before the first-row fallback, so X counts as currentContext. A code not in the list is
    // unmatched.
    const ReasonCase reasons[] = {
        {"nothing chosen", "X", "X", "", "none"},
        {"preferred", "", " Y ", "Y", "preferred"},
        {"flag", "", "", "Y", "currentFlag"},
        {"context", "X", "", "X", "currentContext"},
        {"first", "", "Q", "X", "first"},
        {"unmatched", "", "", "Z", "unmatched"},
    };
    for (const ReasonCase& c : reasons)
        EXPECT_EQ(organizationSelectionReason({first, second}, c.request, c.preferred, c.selected), c.reason) << c.label;
}
