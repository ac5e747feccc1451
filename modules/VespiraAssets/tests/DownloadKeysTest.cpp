// Download task vocabulary: statuses, keys, JSON readers, error stages and the outcome tracker.
#include "CloudDownloadTypes.h"
#include "VespiraDownloadOutcomeTracker.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace ResourceCenterVespira;

// Statuses 0 through 9 must survive naming and parsing back. Any number outside that range has an
// empty name. Parsing trims surrounding spaces but matches case exactly, and an unmatched name
// such as "paused" falls back to Idle.
TEST(DownloadKeys, StatusNamesRoundTripAndParseStrictly)
{
    for (int status = 0; status <= 9; ++status)
        EXPECT_EQ(parseCloudDownloadStatus(cloudDownloadStatusName(status)), status) << status;
    EXPECT_TRUE(cloudDownloadStatusName(10).isEmpty());
    EXPECT_TRUE(cloudDownloadStatusName(-1).isEmpty());
    EXPECT_EQ(parseCloudDownloadStatus(QStringLiteral("  Paused ")), Paused);
    EXPECT_EQ(parseCloudDownloadStatus(QStringLiteral("paused")), Idle);
    EXPECT_EQ(parseCloudDownloadStatus(QStringLiteral("Idle")), Idle);
}

TEST(DownloadKeys, LengthPrefixedKeys)
{
    const QString a = QStringLiteral("a"), b = QStringLiteral("b"), c = QStringLiteral("c");
    // Keys write each part as its length, a colon and its trimmed text, so the Europe version key
    // of parts a, b and c reads "6:europe1:a1:b1:c". A length prefix stops a colon inside a part
    // from moving a boundary. Any blank required part gives an empty key. Auto and None give no
    // resource key, yet Auto still forms a version key as "4:auto".
    const struct { const char* label; QString actual; QString expected; } cases[] = {
        {"resource key", makeCloudResourceKey(Europe, a, b), QStringLiteral("6:europe1:ab")},
        {"resource key of auto", makeCloudResourceKey(Auto, a, b), QString()},
        {"resource key of none", makeCloudResourceKey(None, a, b), QString()},
        {"resource key of a blank id", makeCloudResourceKey(Europe, a, QStringLiteral("  ")), QString()},
        {"version key", makeCloudVersionKey(Europe, a, b, c), QStringLiteral("6:europe1:a1:b1:c")},
        {"version key of auto", makeCloudVersionKey(Auto, a, b, c), QStringLiteral("4:auto1:a1:b1:c")},
        {"version key of a blank version", makeCloudVersionKey(Europe, a, b, QStringLiteral(" ")), QString()},
        {"version key of a blank resource", makeCloudVersionKey(Europe, a, QStringLiteral(" "), c), QString()},
        {"file key", makeCloudFileKey(Japan, a, b, c, QStringLiteral(" f1 ")), QStringLiteral("5:japan1:a1:b1:c2:f1")},
        {"file key without fid", makeCloudFileKey(Japan, a, b, c, QString()), QString()},
        {"trimmed parts", makeCloudVersionKey(China, QStringLiteral(" ab "), b, c), QStringLiteral("5:china2:ab1:b1:c")},
    };
    // Each row's label is streamed into the failure message, so a broken row can be found without
    // counting rows.
    for (const auto& row : cases)
        EXPECT_EQ(row.actual, row.expected) << row.label;
}

TEST(DownloadKeys, HashedNamesAndTaskIds)
{
    // SHA-256("") = e3b0c442 98fc1c14 9afbf4c8 996fb924 ...
    EXPECT_EQ(hashedName(QStringLiteral("account"), QString()), QStringLiteral("account-e3b0c44298fc1c149afbf4c8996fb924"));
    // A hashed name is the prefix, a hyphen and 32 hex characters of the digest. The prefix and
    // hyphen appear even when the hashed text is empty.
    EXPECT_EQ(hashedName(QStringLiteral("version"), QStringLiteral("abc")),
              QStringLiteral("version-ba7816bf8f01cfea414140de5dae2223"));
    const QString id = makeDownloadTaskId(Europe, QStringLiteral("scope"), QStringLiteral("org"), QStringLiteral("ds"),
                                          QStringLiteral("fid"), QStringLiteral("result:ds:fid"));
    // The task id hashes region, scope, org, dataset, fid and result key joined with '|'.
    // hashedName with an empty prefix starts with a bare hyphen, which mid(1) drops before
    // "vespira-download-" goes in front.
    EXPECT_EQ(id, QStringLiteral("vespira-download-")
                      + hashedName(QString(), QStringLiteral("europe|scope|org|ds|fid|result:ds:fid")).mid(1));
    // 17 is the length of "vespira-download-", and 32 is the count of hex characters taken from
    // the hash.
    EXPECT_EQ(id.size(), 17 + 32);
}

TEST(DownloadKeys, JsonReaders)
{
    // One object holds every reader case: spaced text, fractional and negative numbers,
    // half-numeric and padded strings, booleans, and whole and fractional numbers for jsonBool.
    const QJsonObject o{{"text", " a b "}, {"num", 3.9}, {"neg", -2.5}, {"bad", "12abc"}, {"good", " 42 "},
                        {"flag", true}, {"yes", " YES "}, {"half", 0.5}, {"twoHalf", 2.5}, {"two", 2}, {"zero", 0}};
    EXPECT_EQ(jsonText(o, "text"), QStringLiteral("a b"));
    // A number becomes text after truncation, so 3.9 reads as "3". A boolean is not text and gives
    // an empty string.
    EXPECT_EQ(jsonText(o, "num"), QStringLiteral("3"));
    EXPECT_EQ(jsonText(o, "flag"), QString());
    EXPECT_EQ(jsonInt64(o, "num"), 3);
    // jsonInt64 truncates toward zero, so -2.5 gives -2. A string is trimmed and then parsed
    // whole: " 42 " gives 42, but "12abc" gives 0. Booleans and missing keys also give 0.
    EXPECT_EQ(jsonInt64(o, "neg"), -2);
    EXPECT_EQ(jsonInt64(o, "bad"), 0);
    EXPECT_EQ(jsonInt64(o, "good"), 42);
    EXPECT_EQ(jsonInt64(o, "flag"), 0);
    EXPECT_EQ(jsonInt64(o, "missing"), 0);
    // jsonBool takes true and "yes" in any case once trimmed. A number counts only as a nonzero
    // whole value, so 0.5 and 2.5 are false and 2 is true. Any other text is false.
    EXPECT_TRUE(jsonBool(o, "flag"));
    EXPECT_TRUE(jsonBool(o, "yes"));
    EXPECT_FALSE(jsonBool(o, "half"));
    EXPECT_FALSE(jsonBool(o, "twoHalf"));
    EXPECT_TRUE(jsonBool(o, "two"));
    EXPECT_FALSE(jsonBool(o, "zero"));
    EXPECT_FALSE(jsonBool(o, "text"));

    const QJsonObject wrapped{{"data", QJsonObject{{"x", 1}}}, {"y", 2}};
    // dataObject unwraps a non-empty "data" member. An empty one returns the whole object,
    // siblings included.
    EXPECT_EQ(dataObject(wrapped), (QJsonObject{{"x", 1}}));
    const QJsonObject emptyData{{"data", QJsonObject()}, {"y", 2}};
    EXPECT_EQ(dataObject(emptyData), emptyData);

    EXPECT_EQ(recordServiceRegion({{"serviceRegion", "japan"}}), Japan);
    // An unknown serviceRegion falls back to the region= field inside cloudResourceId. With
    // neither present the result is None.
    EXPECT_EQ(recordServiceRegion({{"serviceRegion", "mars"},
                                   {"cloudResourceId", "vespira-v2|region=europe|org=o|dataset=d|fid=f"}}),
              Europe);
    EXPECT_EQ(recordServiceRegion({}), None);
}

TEST(DownloadKeys, ErrorStages)
{
    // Builds an Error from a code and an optional stage of its own, then asks errorStage for the
    // stage.
    auto stage = [](const char* code, const char* own = "") {
        Error e;
        e.code = QLatin1String(code);
        e.stage = QLatin1String(own);
        return errorStage(e);
    };
    // These archive and extract codes map to extract, and the size and checksum mismatch codes map
    // to verify. Lowercase spellings map to nothing, so the matching is case-sensitive.
    EXPECT_EQ(stage("VESPIRA_ARCHIVE_LIBRARY_MISSING"), QStringLiteral("extract"));
    EXPECT_EQ(stage("VESPIRA_EXTRACT_LIMIT"), QStringLiteral("extract"));
    EXPECT_EQ(stage("vespira_archive_x"), QString());
    EXPECT_EQ(stage("DOWNLOAD_SIZE_MISMATCH"), QStringLiteral("verify"));
    EXPECT_EQ(stage("DOWNLOAD_CHECKSUM_MISMATCH"), QStringLiteral("verify"));
    EXPECT_EQ(stage("download_size_mismatch"), QString());
    EXPECT_EQ(stage("NETWORK_ERROR"), QStringLiteral("download"));
    // An Error's own stage wins over the stage derived from its code.
    EXPECT_EQ(stage("NETWORK_ERROR", "save"), QStringLiteral("save"));
    EXPECT_EQ(stage("ANYTHING"), QString());
}

TEST(DownloadKeys, CopyIdentityAndAttemptChecks)
{
    // Fields are compared after trimming, so " europe " and "f " still match.
    const CloudCopyIdentity a{"europe", "s", "r", "v", "f"};
    CloudCopyIdentity b{" europe ", "s", "r", "v", "f "};
    EXPECT_TRUE(sameCopyIdentity(a, b));
    b.cloudVersion = QStringLiteral("v2");
    EXPECT_FALSE(sameCopyIdentity(a, b));
    // Two empty identities never match, so a blank identity can't vouch for another.
    EXPECT_FALSE(sameCopyIdentity(CloudCopyIdentity{}, CloudCopyIdentity{}));

    const QJsonObject manifest{{"downloadCompletionId", "c1"}, {"state", "Downloaded"}};
    // A copy counts as unfinished only when the completion id is non-empty, equals the manifest's
    // id, and the state is Downloaded. A manifest with only materializationState Ready, or with
    // state Deleted, does not count.
    EXPECT_TRUE(isUnfinishedPublishedCopy(QStringLiteral("c1"), manifest, a, a));
    EXPECT_FALSE(isUnfinishedPublishedCopy(QString(), manifest, a, a));
    EXPECT_FALSE(isUnfinishedPublishedCopy(QStringLiteral("c1"), {{"downloadCompletionId", "c1"}, {"materializationState", "Ready"}}, a, a));
    EXPECT_FALSE(isUnfinishedPublishedCopy(QStringLiteral("c1"), {{"downloadCompletionId", "c1"}, {"state", "Deleted"}}, a, a));

    const QJsonObject transaction{{"transactionId", "t1"}, {"attemptToken", "k"}};
    // Both the transaction id and the attempt token must match. An empty token never matches, even
    // with the right id.
    EXPECT_TRUE(isTaskTransactionOfAttempt(QStringLiteral("t1"), QStringLiteral("k"), transaction));
    EXPECT_FALSE(isTaskTransactionOfAttempt(QStringLiteral("t1"), QString(), transaction));
    EXPECT_FALSE(isTaskTransactionOfAttempt(QStringLiteral("t2"), QStringLiteral("k"), transaction));
}

TEST(DownloadKeys, PublishedLocations)
{
    const QString root = QStringLiteral("/d/TarsilonDownload");
    // A location is valid only when the directory lies strictly below the root and outside .locks
    // and .deleting. Staging is allowed only for task t1's own complete folder. The data path must
    // be absolute and strictly inside the directory.
    const struct { const char* label; QString directory; QString data; bool ok; } cases[] = {
        {"result folder", root + "/Org/Set/model", root + "/Org/Set/model/model.zip", true},
        {"root itself", root, root + "/model.zip", false},
        {"outside", QStringLiteral("/d/other"), QStringLiteral("/d/other/x"), false},
        {"under .locks", root + "/.locks/x", root + "/.locks/x/y", false},
        {"under .deleting", root + "/.deleting/x", root + "/.deleting/x/y", false},
        {"own staging", root + "/.staging/t1/complete", root + "/.staging/t1/complete/m.zip", true},
        {"other staging", root + "/.staging/t2/complete", root + "/.staging/t2/complete/m.zip", false},
        {"staging partial", root + "/.staging/t1/partial", root + "/.staging/t1/partial/m", false},
        {"data outside folder", root + "/Org/m", root + "/Org/other/m.zip", false},
        {"data is the folder", root + "/Org/m", root + "/Org/m", false},
        {"relative data", root + "/Org/m", QStringLiteral("m.zip"), false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(isValidPublishedLocation(root, QStringLiteral("t1"), row.directory, row.data), row.ok) << row.label;
}

namespace {

// Builds a filled failure record for Europe and scope "scope". Its attempt started startMs after
// the epoch, in UTC, and its stage defaults to "download".
CloudDownloadProgress failure(const char* task, qint64 startMs, const char* code, const char* stage = "download")
{
    CloudDownloadProgress p;
    p.filled = true;
    p.taskId = QLatin1String(task);
    p.serviceRegion = Europe;
    p.accountScopeId = QStringLiteral("scope");
    p.attemptStartedAtUtc = QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC);
    p.error.code = QLatin1String(code);
    p.error.stage = QLatin1String(stage);
    return p;
}

} // namespace

TEST(DownloadOutcomeTracker, Keys)
{
    CloudDownloadProgress p = failure(" t1 ", 1000, "NETWORK_ERROR");
    // attemptKey is the trimmed task id, a newline, and the start time as UTC ISO text with
    // milliseconds, so 1000 ms reads 1970-01-01T00:00:01.000Z. outcomeKey appends the stage and
    // the code, each after a newline.
    EXPECT_EQ(VespiraDownloadOutcomeTracker::attemptKey(p), QStringLiteral("t1\n1970-01-01T00:00:01.000Z"));
    EXPECT_EQ(VespiraDownloadOutcomeTracker::outcomeKey(p),
              QStringLiteral("t1\n1970-01-01T00:00:01.000Z\ndownload\nNETWORK_ERROR"));
    p.error.stage = QStringLiteral("discard");
    p.discardRequestId = QStringLiteral("stop-1");
    // In the discard stage the discard request id is appended, so two discard requests for the
    // same failure are separate outcomes.
    EXPECT_TRUE(VespiraDownloadOutcomeTracker::outcomeKey(p).endsWith(QStringLiteral("\ndiscard\nNETWORK_ERROR\nstop-1")));
    p.attemptStartedAtUtc = QDateTime();
    // Without a valid start time both keys are empty.
    EXPECT_TRUE(VespiraDownloadOutcomeTracker::attemptKey(p).isEmpty());
    EXPECT_TRUE(VespiraDownloadOutcomeTracker::outcomeKey(p).isEmpty());
}

TEST(DownloadOutcomeTracker, AnnouncesEachOutcomeOnceAndNeverAnOlderAttempt)
{
    // record returns true only the first time it sees a given outcome.
    VespiraDownloadOutcomeTracker tracker;
    CloudDownloadProgress unfilled = failure("t1", 1000, "X");
    unfilled.filled = false;
    // A record that isn't filled is ignored.
    EXPECT_FALSE(tracker.record(unfilled));

    EXPECT_TRUE(tracker.record(failure("t1", 2000, "NETWORK_ERROR")));
    EXPECT_FALSE(tracker.record(failure("t1", 2000, "NETWORK_ERROR"))) << "the same outcome twice";
    // An attempt of t1 that started before the one already recorded is not announced.
    EXPECT_FALSE(tracker.record(failure("t1", 1000, "NETWORK_ERROR"))) << "the first attempt failing late";
    EXPECT_TRUE(tracker.record(failure("t2", 1000, "NETWORK_ERROR"))) << "another task";
    EXPECT_TRUE(tracker.record(failure("t1", 3000, "DOWNLOAD_CHECKSUM_MISMATCH", "verify")));
    // t1 at 3000 replaced t1 at 2000 in the recent list, leaving it beside t2.
    EXPECT_EQ(tracker.recentOutcomes().size(), 2) << "the newer attempt replaced the older one";

    tracker.clear();
    EXPECT_TRUE(tracker.recentOutcomes().isEmpty());
    // clear empties the recent list but keeps the announced keys, so a repeat stays silent.
    EXPECT_FALSE(tracker.record(failure("t1", 3000, "DOWNLOAD_CHECKSUM_MISMATCH", "verify")))
        << "announced keys survive clear";
}

TEST(DownloadOutcomeTracker, RemovesSupersededWithAndWithoutEqualTimes)
{
    VespiraDownloadOutcomeTracker tracker;
    ASSERT_TRUE(tracker.record(failure("t1", 1000, "A")));
    ASSERT_TRUE(tracker.record(failure("t2", 1000, "A")));

    CloudDownloadProgress update = failure("t1", 1000, "");
    // removeSuperseded drops outcomes of the same task and account whose attempt started earlier
    // than the update's. Its second argument also drops equal start times. It returns whether
    // anything was removed.
    EXPECT_FALSE(tracker.removeSuperseded(update, false)) << "an equal time is kept when equal times are excluded";
    EXPECT_TRUE(tracker.removeSuperseded(update, true));
    EXPECT_EQ(tracker.recentOutcomes().size(), 1);

    CloudDownloadProgress otherAccount = failure("t2", 5000, "");
    otherAccount.accountScopeId = QStringLiteral("someone-else");
    // A different account, or a blank task id, removes nothing.
    EXPECT_FALSE(tracker.removeSuperseded(otherAccount, true));
    CloudDownloadProgress blank = failure("", 5000, "");
    EXPECT_FALSE(tracker.removeSuperseded(blank, true));
    // t2 at 5000 is strictly newer than t2 at 1000, so that outcome goes even with equal times
    // excluded.
    EXPECT_TRUE(tracker.removeSuperseded(failure("t2", 5000, ""), false));
    EXPECT_TRUE(tracker.recentOutcomes().isEmpty());
}
