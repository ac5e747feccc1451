/*
 * Unit tests of the identity helpers: building and strictly parsing cloud resource ids, forming
 * version and entry-id strings, and deciding which data files of a result can be downloaded and
 * which one is preferred. Each test calls the helpers directly with literals and compares exact
 * outputs, so there is no fixture, shared state or call order to respect.
 */
#include "VespiraIdentity.h"

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;

TEST(VespiraIdentity, ResourceIdsRoundTripOnlyWhenCanonical)
{
    // The org value is trimmed (" ORG " becomes "ORG"), and the fields always appear in the order
    // region, org, dataset, fid.
    const QString id = makeCloudResourceId(Europe, " ORG ", "ds1", "f9");
    EXPECT_EQ(id, "vespira-v2|region=europe|org=ORG|dataset=ds1|fid=f9");
    // The Auto region, or a dataset that is blank after trimming, yields an empty id rather than a
    // partial one.
    EXPECT_EQ(makeCloudResourceId(Auto, "o", "d", "f"), "");
    EXPECT_EQ(makeCloudResourceId(China, "o", " ", "f"), "");

    CloudResourceIdentity parsed;
    ASSERT_TRUE(parseCloudResourceId(id, &parsed));
    EXPECT_EQ(parsed.region, Europe);
    EXPECT_EQ(parsed.organizationCode, "ORG");
    EXPECT_EQ(parsed.dataSetId, "ds1");
    EXPECT_EQ(parsed.fid, "f9");
    // A null output pointer makes parsing fail even for a canonical id.
    EXPECT_FALSE(parseCloudResourceId(id, nullptr));

    // Each refused text departs from the canonical form in one way: field order, region case, a
    // space in a value, an extra field, a duplicated field, an empty value, the Auto region, or
    // the v1 prefix.
    const char* refused[] = {
        "vespira-v2|region=europe|dataset=ds1|org=ORG|fid=f9",
        "vespira-v2|region=EUROPE|org=ORG|dataset=ds1|fid=f9",
        "vespira-v2|region= europe|org=ORG|dataset=ds1|fid=f9",
        "vespira-v2|region=europe|org=ORG|dataset=ds1|fid=f9|x=1",
        "vespira-v2|region=europe|org=ORG|org=ORG|fid=f9",
        "vespira-v2|region=europe|org=|dataset=ds1|fid=f9",
        "vespira-v2|region=auto|org=ORG|dataset=ds1|fid=f9",
        "vespira-v1|region=europe|org=ORG|dataset=ds1|fid=f9",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        // Seeding fid with "stale" shows that a refused parse resets the output to an empty fid
        // and region None instead of leaving old values.
        parsed.fid = "stale";
        EXPECT_FALSE(parseCloudResourceId(text, &parsed));
        EXPECT_EQ(parsed.fid, "");
        EXPECT_EQ(parsed.region, None);
    }
}

TEST(VespiraIdentity, VersionsAndEntryIds)
{
    // The md5 is trimmed and used instead of the fid; size 0 is accepted, while a negative size or
    // a blank fid and md5 give an empty version.
    EXPECT_EQ(makeCloudVersion("f", " AbC ", 0), "md5=AbC|size=0");
    EXPECT_EQ(makeCloudVersion("f", "", 12), "fid=f|size=12");
    EXPECT_EQ(makeCloudVersion("f", "abc", -1), "");
    EXPECT_EQ(makeCloudVersion(" ", " ", 5), "");
    // Both parts are trimmed and joined as "result:<dataset>:<fid>"; an empty fid gives an empty
    // id.
    EXPECT_EQ(makeResultEntryId(" d ", "f"), "result:d:f");
    EXPECT_EQ(makeResultEntryId("d", ""), "");
}

TEST(VespiraIdentity, DownloadableFilesAndPreference)
{
    // Builds a file that passes every check, so each case below changes one field. The padded
    // packageStatus still passes, so status is trimmed, while the blankRole case shows fileType "
    // 01" is compared untrimmed.
    auto file = [](const char* fid, const char* type, qint64 size) {
        DataFile f;
        f.fid = fid;
        f.type = type;
        f.fileType = "01";
        f.packageType = "210";
        f.packageStatus = " 06 ";
        f.size = size;
        return f;
    };
    // An empty type counts as downloadable, and " 0301 " is trimmed before comparison.
    EXPECT_TRUE(isDownloadableResultFile(file("a", "", 1)));
    EXPECT_TRUE(isDownloadableResultFile(file("a", " 0301 ", 1)));
    DataFile blankRole = file("a", "03", 1);
    blankRole.fileType = " 01";
    EXPECT_FALSE(isDownloadableResultFile(blankRole));
    DataFile otherPackage = file("a", "03", 1);
    otherPackage.packageType = "201";
    EXPECT_FALSE(isDownloadableResultFile(otherPackage));
    EXPECT_FALSE(isDownloadableResultFile(file(" ", "03", 1)));
    EXPECT_FALSE(isDownloadableResultFile(file("a", "04", 1)));
    // After trimming, "03" maps to PLY and "0301" to KSX; any other type has no format name.
    EXPECT_EQ(dataFormatNameForFileType(" 03"), "PLY");
    EXPECT_EQ(dataFormatNameForFileType("0301"), "KSX");
    EXPECT_EQ(dataFormatNameForFileType("04"), "");

    // PLY wins over a ten-times larger KSX, so type ranks before size. Among equal types the
    // larger file wins, and equal sizes keep the first in list order.
    EXPECT_EQ(selectPreferredDataFile({file("ksx", "0301", 10'000'000'000), file("ply", "03", 1'000'000'000)}).fid, "ply");
    EXPECT_EQ(selectPreferredDataFile({file("first", "03", 5), file("second", "03", 5)}).fid, "first");
    EXPECT_EQ(selectPreferredDataFile({file("small", "03", 5), file("big", "03", 6)}).fid, "big");
    // With no downloadable candidate the result is a default-constructed DataFile.
    EXPECT_EQ(selectPreferredDataFile({file("x", "04", 5)}), DataFile());
}
