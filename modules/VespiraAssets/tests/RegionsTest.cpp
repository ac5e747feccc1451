/*
 * Checks the pure region helpers. Names, API base URLs and identity strings must map to region
 * values and back, with tolerance for spacing and case where the tests show it. The table in
 * ChoiceRule fixes how RegionDetectionResult picks a recommended region from probe measurements
 * and a preferred region. The last test fixes the form of the hashed account scope id.
 */
#include "AccountSessionPort.h"
#include "VespiraRegions.h"

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;

TEST(VespiraRegions, NamesUrlsAndIdentities)
{
    // Surrounding blanks, capital letters and a hyphen still map to NorthAmerica, and the second
    // argument is returned for empty or unknown names.
    EXPECT_EQ(serviceRegionFromName(" North-America ", None), NorthAmerica);
    EXPECT_EQ(serviceRegionFromName("", Auto), Auto);
    EXPECT_EQ(serviceRegionFromName("mars", None), None);
    EXPECT_EQ(serviceRegionName(None), "");
    EXPECT_EQ(serviceRegionName(7), "");
    EXPECT_EQ(serviceRegionName(Japan), "japan");
    EXPECT_EQ(serviceRegionApiBaseUrl(Auto), "");
    EXPECT_EQ(serviceRegionDisplayName(None), "Custom");
    EXPECT_EQ(serviceRegionDisplayName(NorthAmerica), "North America");
    EXPECT_EQ(probeOrderIndex(China), 0);
    EXPECT_EQ(probeOrderIndex(NorthAmerica), 3);
    // Auto is ranked after the four probe regions, which take indices 0 to 3.
    EXPECT_EQ(probeOrderIndex(Auto), 4);

    for (ServiceRegion region : ProbeRegions) {
        const QString url = serviceRegionApiBaseUrl(region);
        SCOPED_TRACE(url.toStdString());
        EXPECT_TRUE(url.startsWith("https://"));
        EXPECT_TRUE(url.endsWith(".tarsilon.invalid/cloud/dim/core/api/v1"));
        EXPECT_EQ(serviceRegionFromApiBaseUrl(url), region);
        QString shouted = url;
        shouted.replace("https://", "  https://").replace(".tarsilon", ".TARSILON");
        // Leading blanks, an upper-case host part and a trailing "/ " still resolve to the same
        // region.
        EXPECT_EQ(serviceRegionFromApiBaseUrl(shouted + "/ "), region);
    }
    EXPECT_EQ(serviceRegionFromApiBaseUrl("https://elsewhere.example/cloud/dim/core/api/v1"), None);

    EXPECT_EQ(serviceRegionFromIdentity("vespira-v2|region=japan|org=o"), Japan);
    EXPECT_EQ(serviceRegionFromIdentity("vespira-v2|region=auto"), Auto);
    EXPECT_EQ(serviceRegionFromIdentity("vespira-v2|region=mars|org=o"), None);
    // The identity prefix is matched case-sensitively, so "Vespira-v2" yields None.
    EXPECT_EQ(serviceRegionFromIdentity("Vespira-v2|region=japan"), None);
}

TEST(VespiraRegions, ChoiceRule)
{
    using M = RegionProbeMeasurement;
    struct Case
    {
        const char* label;
        QList<M> measurements;
        int preferred;
        int recommended;
        bool detected;
    };
    // Each case lists region, sample count and latency in ms. For example, Europe at 120 ms is
    // within 30 ms of China's 100 ms and stays preferred, but at 131 ms the 31 ms gap hands the
    // choice to China. When nothing is usable, the recommendation is the preferred probe region,
    // or China when the preference is Auto or None.
    const Case cases[] = {
        {"preferred within 30 ms", {{China, 2, 100}, {Europe, 2, 120}}, Europe, Europe, true},
        {"faster by more than 30 ms", {{China, 2, 100}, {Europe, 2, 131}}, Europe, China, true},
        {"more samples beat latency", {{China, 2, 300}, {Europe, 1, 40}}, Europe, China, true},
        {"tie goes to probe order", {{Japan, 2, 50}, {Europe, 2, 50}}, None, Europe, true},
        {"tie goes to preferred", {{China, 2, 50}, {Japan, 2, 50}}, Japan, Japan, true},
        {"nothing usable, auto", {{China, 0, -1}, {Europe, 0, -1}}, Auto, China, false},
        {"nothing usable, europe", {}, Europe, Europe, false},
        {"non-probe regions skipped", {{Auto, 2, 1}, {None, 2, 1}}, None, China, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RegionDetectionResult r(c.measurements, c.preferred);
        EXPECT_EQ(r.recommendedRegion, c.recommended);
        EXPECT_EQ(r.detected, c.detected);
        // usedFallback is always the inverse of detected in these cases.
        EXPECT_EQ(r.usedFallback, !c.detected);
        EXPECT_TRUE(r.detectedAtUtc.isValid());
    }
}

TEST(VespiraRegions, AccountScopeIdFoldsCaseAndBlanks)
{
    const QString a = accountScopeIdForUser(" Alice@Example.COM ");
    EXPECT_EQ(a, accountScopeIdForUser("alice@example.com"));
    EXPECT_TRUE(a.startsWith("vespira-user-sha256:"));
    // The prefix "vespira-user-sha256:" is 20 characters, followed by 64 hex digits of SHA-256.
    EXPECT_EQ(a.size(), 20 + 64);
    // SHA-256 of "alice".
    EXPECT_EQ(accountScopeIdForUser("ALICE"),
              "vespira-user-sha256:2bd806c97f0e00af1a1fc3328fa763a9269723c8db8fac4f93af71db186d6e90");
    EXPECT_NE(accountScopeIdForUser("bob"), a);
}
