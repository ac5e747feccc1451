// The cloud entry presentation rules.
#include "QtPrinters.h"
#include "VespiraPresentation.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ResourceCenterVespira;

namespace {

// Organization built positionally: code, two empty strings, the current flag and false.
Organization org(const char* code, bool current = false)
{
    return Organization{code, QString(), QString(), current, false};
}

// Fixed file type "01", package type "210" and status "06"; fid, type and size vary, and in
// PicksDownloadableFiles type and size decide the preferred file.
DataFile splatFile(const char* fid, const char* type = "03", qint64 size = 10)
{
    DataFile f;
    f.fid = fid;
    f.type = type;
    f.fileType = "01";
    f.packageType = "210";
    f.packageStatus = "06";
    f.size = size;
    return f;
}

// Only downloadable entries get a download file, which is what the downloadability filter tests
// against.
Entry entry(int kind, const QStringList& types, bool downloadable, const char* name = "item")
{
    Entry e;
    e.kind = kind;
    e.name = name;
    e.resultTypes = types;
    if (downloadable)
        e.downloadFile = splatFile("f");
    return e;
}

QStringList names(const QList<Entry>& entries)
{
    QStringList out;
    for (const Entry& e : entries)
        out << e.name;
    return out;
}

} // namespace

TEST(VespiraPresentation, ChoosesOrganizationsInOrder)
{
    // Row B is the only one flagged current.
    const QList<Organization> rows = {org("A"), org("B", true), org("C")};
    struct Case
    {
        const char* label;
        QList<Organization> rows;
        QString preferred, fallback, expected;
    };
    // Order shown by the cases: the trimmed preferred code, then the row flagged current, then the
    // trimmed fallback, then the first row; an empty list gives an empty code.
    const Case cases[] = {
        {"preferred listed (trimmed)", rows, " C ", "A", "C"},
        {"current flag before fallback", rows, "Z", "C", "B"},
        {"fallback without current", {org("A"), org("C")}, "Z", " C", "C"},
        {"first when nothing matches", {org("A"), org("C")}, "Z", "Y", "A"},
        {"empty preferred does not match an empty code", {org(""), org("A")}, "", "", ""},
        {"empty list", {}, "A", "B", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseOrganization(c.rows, c.preferred, c.fallback).orgCode, c.expected) << c.label;
    // With an empty list the whole result equals a default Organization, not just its code.
    EXPECT_EQ(chooseOrganization({}, "A", "B"), Organization());
}

TEST(VespiraPresentation, FiltersEntriesByKindTypeDownloadabilityAndText)
{
    // Kind 7 never appears in any expected list, so only kinds 0, 1 and 2 pass; kind 0 passes
    // every type and downloadability setting shown.
    const QList<Entry> entries = {
        entry(0, {}, false, "project"),
        entry(1, {"210"}, true, "splat set"),
        entry(1, {"205"}, true, "obj set"),
        entry(1, {"210"}, false, "unready set"),
        entry(2, {"210", "205"}, true, "result"),
        entry(7, {"210"}, true, "odd kind"),
    };
    struct Case
    {
        const char* label;
        std::function<void(EntryFilter&)> change;
        QStringList expected;
    };
    // The default list drops the set typed only "205" and the undownloadable set, so a default
    // filter already applies a type test and a download test.
    const Case cases[] = {
        {"default", [](EntryFilter&) {}, {"project", "splat set", "result"}},
        {"all kinds off", [](EntryFilter& f) { f.showSites = f.showDataSets = f.showResults = false; }, {}},
        {"results only admit data sets too",
         [](EntryFilter& f) { f.showSites = f.showDataSets = false; },
         {"project", "splat set", "result"}},
        {"no data sets, no results", [](EntryFilter& f) { f.showDataSets = f.showResults = false; }, {"project"}},
        {"no type test", [](EntryFilter& f) { f.resultTypeMatch = 0; }, {"project", "splat set", "obj set", "result"}},
        {"blank types match all", [](EntryFilter& f) { f.resultTypes = QStringList{" ", ""}; },
         {"project", "splat set", "obj set", "result"}},
        {"any of", [](EntryFilter& f) { f.resultTypes = QStringList{"205", "999"}; }, {"project", "obj set", "result"}},
        {"all of", [](EntryFilter& f) { f.resultTypeMatch = 2; f.resultTypes = QStringList{"205", "210"}; }, {"project", "result"}},
        {"not downloadable", [](EntryFilter& f) { f.downloadability = 2; }, {"project", "unready set"}},
        {"no download test", [](EntryFilter& f) { f.downloadability = 0; },
         {"project", "splat set", "unready set", "result"}},
        {"search by name", [](EntryFilter& f) { f.searchText = "  SPLAT "; }, {"splat set"}},
        {"search by kind label", [](EntryFilter& f) { f.searchText = "data set"; }, {"splat set"}},
        {"search by type label", [](EntryFilter& f) { f.searchText = "obj model"; }, {"result"}},
    };
    for (const Case& c : cases) {
        EntryFilter filter;
        c.change(filter);
        EXPECT_EQ(names(filterEntries(entries, filter)), c.expected) << c.label;
    }

    // Dates and sizes are searchable texts.
    Entry dated = entry(1, {"210"}, true, "dated");
    // A set date makes "updated" match, while the undated entry stays out, so the date text is
    // part of what is searched.
    dated.updatedAt = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    Entry sized = entry(2, {"210"}, true, "sized");
    sized.dataFile.size = 1610612736; // 1.50 GB
    EntryFilter filter;
    // Searching "1.50 GB" matches the size text of the result's data file.
    filter.searchText = "updated";
    EXPECT_EQ(names(filterEntries({dated, sized, entry(0, {}, false, "undated")}, filter)), QStringList{"dated"});
    filter.searchText = "1.50 GB";
    EXPECT_EQ(names(filterEntries({dated, sized}, filter)), QStringList{"sized"});
}

TEST(VespiraPresentation, NormalisesAndLabelsResultTypes)
{
    // Codes are trimmed, blanks dropped, duplicates merged and the rest sorted; the sort is
    // case-sensitive, so "B" comes before "a".
    EXPECT_EQ(normalizeResultTypeCodes({" 210", "001", "210", ""}), (QStringList{"001", "210"}));
    EXPECT_EQ(normalizeResultTypeCodes({"b", "B", "a"}), (QStringList{"B", "a", "b"}));
    const QStringList known = knownResultTypeCodes();
    // Eighteen known codes, already ascending from "001" to "302", each with a label of its own;
    // an unknown code such as "999" is its own label.
    ASSERT_EQ(known.size(), 18);
    EXPECT_EQ(known, normalizeResultTypeCodes(known)) << "ascending already";
    EXPECT_EQ(known.first(), "001");
    EXPECT_EQ(known.last(), "302");
    EXPECT_EQ(resultTypeLabel(" 210 "), "VARNEL");
    EXPECT_EQ(resultTypeLabel("201"), "Point Cloud LAS");
    EXPECT_EQ(resultTypeLabel("302"), "Volume Comparison");
    EXPECT_EQ(resultTypeLabel("999"), "999");
    for (const QString& code : known)
        EXPECT_NE(resultTypeLabel(code), code) << code.toStdString();

    Entry e;
    e.resultTypes = QStringList{"201", " 201", "999"};
    // The summary trims and merges " 201" into "201", keeps the unknown code as is, and joins with
    // " / ".
    EXPECT_EQ(resultTypeSummary(e), "Point Cloud LAS / 999");

    // For a result the data file type comes first: "0301" gives "KSX".
    Entry result;
    result.kind = 2;
    result.dataFile.type = "0301";
    EXPECT_EQ(entryFormatText(result), "KSX");
    result.dataFile.type.clear();
    result.resultTypes = QStringList{"210"};
    // Without a data file type a single result type gives its label, except "210", which gives an
    // empty text.
    EXPECT_EQ(entryFormatText(result), "");
    result.resultTypes = QStringList{"201"};
    EXPECT_EQ(entryFormatText(result), "Point Cloud LAS");
    result.resultTypes.clear();
    result.dataPackage.type = "204";
    // With no result types the package type is labelled; two result types give an empty text, and
    // a non-result kind gives none at all.
    EXPECT_EQ(entryFormatText(result), "DSM");
    result.resultTypes = QStringList{"201", "204"};
    EXPECT_EQ(entryFormatText(result), "");
    result.kind = 1;
    EXPECT_EQ(entryFormatText(result), "");
}

TEST(VespiraPresentation, PicksDownloadableFiles)
{
    DataFile noFid = splatFile("");
    DataFile ksx = splatFile("k", "0301", 50);
    DataFile ply = splatFile("p", "03", 3);
    DataFile bigPly = splatFile("q", "03", 9);
    // The files: one without a fid, "k" of type "0301" and size 50, "p" of type "03" and size 3,
    // "q" of type "03" and size 9.
    struct Case
    {
        const char* label;
        DataPackage package;
        int downloadable;
        QString preferred;
    };
    // For package type "210" with status "06" or blank, files with a fid count as downloadable and
    // type "03" wins over "0301", then the larger size: q (9) over p (3) despite k being 50;
    // status "03" gives none; other package types count none but still prefer the first file with
    // a fid.
    const Case cases[] = {
        {"ply before ksx, then larger", {"D", "P", "210", "06", 0, {ksx, ply, bigPly, noFid}}, 3, "q"},
        {"status-less 210", {"D", "P", "210", " ", 0, {ksx}}, 1, "k"},
        {"unfinished 210", {"D", "P", "210", "03", 0, {ply}}, 0, ""},
        {"other type: first file with a fid", {"D", "P", "205", "06", 0, {noFid, ksx, ply}}, 0, "k"},
        {"other type without fids", {"D", "P", "205", "06", 0, {noFid}}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(downloadableFiles(c.package).size(), c.downloadable);
        EXPECT_EQ(preferredDownloadFile(c.package).fid, c.preferred);
    }
}

TEST(VespiraPresentation, PresentsDownloadStates)
{
    Entry e = entry(2, {"210"}, true);
    struct Case
    {
        const char* label;
        int state;
        bool canPause;
        int phase;
        QString text;
        EntryInteractionKind kind;
        int percent;
    };
    // States 0 and 1 offer download, 2 pause only when pausing is allowed, 3 resume, 4 retry, 5
    // open, any other none; 40 of 100 bytes gives 40 percent, extracting with 0 of 1000 bytes
    // gives 0, others -1.
    const Case cases[] = {
        {"not downloaded", 1, false, 0, "", EntryInteractionKind::Download, -1},
        {"none", 0, false, 0, "", EntryInteractionKind::Download, -1},
        {"downloading", 2, true, 0, "Downloading", EntryInteractionKind::PauseDownload, 40},
        {"downloading, cannot pause", 2, false, 0, "Downloading", EntryInteractionKind::None, 40},
        {"extracting", 2, true, 3, "Extracting", EntryInteractionKind::PauseDownload, 0},
        {"paused", 3, false, 0, "Paused", EntryInteractionKind::ResumeDownload, 40},
        {"failed", 4, false, 0, "Download failed", EntryInteractionKind::RetryDownload, -1},
        {"downloaded", 5, false, 0, "Downloaded", EntryInteractionKind::OpenCurrentWindow, -1},
        {"unknown", 9, false, 0, "", EntryInteractionKind::None, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        e.downloadState = c.state;
        e.canPause = c.canPause;
        e.bytesReceived = 40;
        e.bytesTotal = 100;
        e.materialization = MaterializationProgress();
        e.materialization.phase = c.phase;
        e.materialization.totalBytesToExtract = 1000;
        e.materialization.elapsedMsec = 90000;
        const auto p = entryInteractionPresentation(e);
        EXPECT_EQ(p.state, c.state);
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.percent, c.percent);
        EXPECT_EQ(p.percentKnown, c.percent >= 0);
    }
    // A kind 0 entry reports state 0 and no action even when its state is 5.
    Entry site = entry(0, {}, false);
    site.downloadState = 5;
    const auto none = entryInteractionPresentation(site);
    EXPECT_EQ(none.state, 0);
    EXPECT_EQ(none.kind, EntryInteractionKind::None);

    struct PercentCase
    {
        const char* label;
        int progressPercent;
        qint64 received, total;
        int phase;
        qint64 extracted, toExtract;
        bool complete;
        int expected;
    };
    // A reported percent is capped at 100; otherwise bytes give 50/200 = 25, clamp at 100 and give
    // -1 without a total; while extracting, 999 of 1000 stays 99 until extraction is complete,
    // extracted bytes beyond the total give -1, and any other phase gives -1 even with a reported
    // 50.
    const PercentCase percents[] = {
        {"reported percent capped", 140, 0, 0, 0, 0, -1, false, 100},
        {"from bytes", -1, 50, 200, 0, 0, -1, false, 25},
        {"bytes beyond total clamp", -1, 500, 200, 0, 0, -1, false, 100},
        {"unknown total", -1, 50, 0, 0, 0, -1, false, -1},
        {"extracting at most 99", -1, 0, 0, 3, 999, 1000, false, 99},
        {"extracting finished", -1, 0, 0, 3, 1000, 1000, true, 100},
        {"extracted beyond total", -1, 0, 0, 3, 1001, 1000, true, -1},
        {"other phase", 50, 0, 0, 5, 0, 1000, false, -1},
    };
    for (const PercentCase& c : percents) {
        Entry x;
        x.progressPercent = c.progressPercent;
        x.bytesReceived = c.received;
        x.bytesTotal = c.total;
        x.materialization.phase = c.phase;
        x.materialization.extractedBytes = c.extracted;
        x.materialization.totalBytesToExtract = c.toExtract;
        x.materialization.extractionComplete = c.complete;
        EXPECT_EQ(entryDownloadPercent(x), c.expected) << c.label;
    }
}

TEST(VespiraPresentation, WritesProgressDateAndSignInTexts)
{
    struct Case
    {
        const char* label;
        int phase;
        qint64 elapsed, extracted, total;
        bool withElapsed;
        QString text;
    };
    // Elapsed time is m:ss with seconds cut, not rounded: 61500 ms is 1:01, 125000 ms is 2:05, a
    // negative value 0:00; verifying never shows time, and an unknown phase keeps only the
    // separator and time.
    const Case cases[] = {
        {"none", 0, 5000, 0, -1, true, ""},
        {"verifying never shows time", 1, 5000, 0, -1, true, "Verifying"},
        {"without time", 4, 5000, 0, -1, false, "Checking extracted data"},
        {"30 s", 2, 30000, 0, -1, true, QString::fromUtf8("Preparing local data · 0:30 elapsed")},
        {"61.5 s", 5, 61500, 0, -1, true, QString::fromUtf8("Saving results · 1:01 elapsed")},
        {"negative", 7, -4000, 0, -1, true, QString::fromUtf8("Cleaning up temporary files · 0:00 elapsed")},
        {"extracting with sizes", 3, 125000, 0, 1048576, true,
         QString::fromUtf8("Extracting · 0% · 0 B / 1.00 MB extracted · 2:05 elapsed")},
        {"extracting half", 3, 1000, 1536, 3072, true,
         QString::fromUtf8("Extracting · 50% · 1.50 KB / 3.00 KB extracted · 0:01 elapsed")},
        {"extracting, total unknown", 3, 1000, 5, -1, true, QString::fromUtf8("Extracting · 0:01 elapsed")},
        {"unknown phase", 9, 1000, 0, -1, true, QString::fromUtf8(" · 0:01 elapsed")},
    };
    for (const Case& c : cases) {
        MaterializationProgress p;
        p.phase = c.phase;
        p.elapsedMsec = c.elapsed;
        p.extractedBytes = c.extracted;
        p.totalBytesToExtract = c.total;
        EXPECT_EQ(materializationProgressText(p, c.withElapsed), c.text) << c.label;
    }

    // The update date in local time, with the time zone fixed for the test.
    const QByteArray oldTz = qgetenv("TZ");
    // TZ is set and tzset called so the local date does not depend on the machine; 02:00 UTC falls
    // on the previous day in New York, so the date is one day earlier in year/month/day form.
    qputenv("TZ", "America/New_York");
    tzset();
    Entry e;
    e.kind = 0;
    e.updatedAt = QDateTime(QDate(2024, 5, 1), QTime(2, 0), Qt::UTC);
    EXPECT_EQ(entryUpdatedDateText(e), "2024/04/30");
    e.kind = 2;
    // Results carry no date and an invalid time gives an empty text; TZ is then restored, or unset
    // when it was empty before.
    EXPECT_EQ(entryUpdatedDateText(e), "") << "results carry no date";
    e.kind = 1;
    e.updatedAt = QDateTime();
    EXPECT_EQ(entryUpdatedDateText(e), "");
    if (oldTz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();

    struct SignIn
    {
        const char* code;
        SignInFailurePresentation expected;
    };
    // Codes are trimmed, but "network_error" in lower case falls to the generic message, so
    // matching is case-sensitive; LOGIN_ACCOUNT_FORBIDDEN and NO_PERMISSION give the same result.
    const SignIn rows[] = {
        {"LOGIN_INPUT_REQUIRED", {"Enter your username and password.", true, false, 1}},
        {" LOGIN_CREDENTIAL_INVALID ", {"The username or password is incorrect.", true, false, 1}},
        {"LOGIN_LOCAL_SIGN_IN_UNSUPPORTED", {"This sign-in method is not supported.", false, false, 0}},
        {"LOGIN_USER_INFO_UNAVAILABLE", {"Account information could not be loaded. Try again later.", false, false, 1}},
        {"LOGIN_ACCOUNT_FORBIDDEN", {"This account does not have access.", true, false, 2}},
        {"NO_PERMISSION", {"This account does not have access.", true, false, 2}},
        {"RATE_LIMITED", {"Too many sign-in attempts. Try again later.", false, false, 0}},
        {"REQUEST_CANCELED", {"Sign-in was canceled. Try again.", false, true, 0}},
        {"REQUEST_TIMEOUT", {"Sign-in timed out. Check your network and try again.", false, false, 1}},
        {"LOGIN_REQUEST_NOT_STARTED", {"Sign-in could not be started. Try again later.", false, false, 1}},
        {"NETWORK_ERROR", {"Network connection failed. Check your network and try again.", false, false, 1}},
        {"LOGIN_RESPONSE_INVALID", {"The server response is incomplete.", false, false, 1}},
        {"RESPONSE_INVALID", {"The server returned an invalid response. Try again later.", false, false, 1}},
        {"network_error", {"Sign-in failed. Try again later.", false, false, 1}},
        {"", {"Sign-in failed. Try again later.", false, false, 1}},
    };
    for (const SignIn& row : rows) {
        const SignInFailurePresentation p = signInFailurePresentation(row.code);
        // The message is compared on its own first so a failure prints the text, then the whole
        // value through its equality operator.
        EXPECT_EQ(p.message, row.expected.message) << row.code;
        EXPECT_TRUE(p == row.expected) << row.code;
    }
}
