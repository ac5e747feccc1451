/*
 * Tests the launch-option parser, the command-line open target built from it, and the screen
 * lookup and placement helpers that position the first window. `parseLaunchOptions` takes the
 * whole argument list, program name included, so every parse test goes through the `parse` helper
 * below. Placement tests need a running `QGuiApplication` with a primary screen, since they
 * compare against its real geometry.
 */
#include "TarsilonLaunchOptions.h"
#include "TarsilonResourceOpen.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

// The program name is prepended because the parser skips the first entry. The tests can then list
// only the real arguments, and none of them may surface as a path.
TarsilonLaunchOptions parse(QStringList args)
{
    args.prepend(QStringLiteral("Tarsilon"));
    return parseLaunchOptions(args);
}

} // namespace

// Options may sit anywhere among the paths: they are taken out, and the paths that remain keep
// their relative order.
TEST(LaunchOptions, PathsKeepOrderAroundOptions)
{
    const auto o = parse({"a.ply", "--tarsilon-open-mode=new-instance", "b.ply"});
    EXPECT_EQ(o.paths, (QStringList{"a.ply", "b.ply"}));
    EXPECT_TRUE(o.newInstance);
}

// Only the exact lower-case option with `=` counts as an option. A bare option name, a differently
// cased one, or a string with surrounding spaces is kept verbatim as a path.
TEST(LaunchOptions, UnknownOrMiscasedOptionsArePaths)
{
    const auto o = parse({"--tarsilon-open-mode", "--TARSILON-OPEN-MODE=NEW-INSTANCE", " spaced "});
    EXPECT_EQ(o.paths, (QStringList{"--tarsilon-open-mode", "--TARSILON-OPEN-MODE=NEW-INSTANCE", " spaced "}));
    EXPECT_FALSE(o.newInstance);
}

// The new-instance flag only ever turns on: a later open mode of another kind does not clear it,
// and on its own it leaves the flag false.
TEST(LaunchOptions, OtherOpenModeKeepsEarlierNewInstance)
{
    EXPECT_TRUE(parse({"--tarsilon-open-mode=new-instance", "--tarsilon-open-mode=this"}).newInstance);
    EXPECT_FALSE(parse({"--tarsilon-open-mode=this"}).newInstance);
}

TEST(LaunchOptions, LaunchPointTable)
{
    // Each row is one launch-point value, whether it parses, and the expected point. Only two
    // decimal integers separated by one comma are accepted, negative ones included (a screen left
    // of the primary). A single number, three parts, letters, empty text and hex are refused.
    struct Row { const char* value; bool valid; QPoint point; };
    const Row rows[] = {
        {"100", false, {}},
        {"1,2,3", false, {}},
        {"a,2", false, {}},
        {"", false, {}},
        {"-1920,40", true, {-1920, 40}},
        {"0x10,4", false, {}},
    };
    for (const Row& r : rows) {
        const auto o = parse({QStringLiteral("--tarsilon-launch-point=") + r.value});
        EXPECT_EQ(o.launchPointValid, r.valid) << r.value;
        if (r.valid) {
            EXPECT_EQ(o.launchPoint, r.point) << r.value;
        }
        // A refused value is still consumed as an option, so it never falls through into the
        // paths.
        EXPECT_TRUE(o.paths.isEmpty());
    }
    // A bad later value leaves the earlier point.
    const auto o = parse({"--tarsilon-launch-point=5,6", "--tarsilon-launch-point=x"});
    EXPECT_TRUE(o.launchPointValid);
    EXPECT_EQ(o.launchPoint, QPoint(5, 6));
}

// A negative cascade index gives 0, and so does a non-number. A later negative value also replaces
// an earlier 2 with 0. The screen name is trimmed, and a blank later name leaves the earlier one
// in place.
TEST(LaunchOptions, CascadeIndexAndScreen)
{
    EXPECT_EQ(parse({"--tarsilon-cascade-index=-3"}).cascadeIndex, 0);
    EXPECT_EQ(parse({"--tarsilon-cascade-index=x"}).cascadeIndex, 0);
    EXPECT_EQ(parse({"--tarsilon-cascade-index=2"}).cascadeIndex, 2);
    EXPECT_EQ(parse({"--tarsilon-cascade-index=2", "--tarsilon-cascade-index=-1"}).cascadeIndex, 0);
    EXPECT_EQ(parse({"--tarsilon-launch-screen=  HDMI-1 "}).launchScreen, QStringLiteral("HDMI-1"));
    EXPECT_EQ(parse({"--tarsilon-launch-screen=a", "--tarsilon-launch-screen=  "}).launchScreen, QStringLiteral("a"));
}

// The two replaced ids are kept only together, only with new-instance mode, and only when both
// look like ids. "r-1" and "42" pass; blank values, a missing partner, shell text or a relative
// path empty both fields.
TEST(LaunchOptions, ReplacedIdsSurviveOnlyAsAValidPairInANewInstance)
{
    const QString res = QStringLiteral("--tarsilon-replaced-recent-resource-id=");
    const QString rec = QStringLiteral("--tarsilon-replaced-recent-id=");
    const QString ni = QStringLiteral("--tarsilon-open-mode=new-instance");

    auto both = parse({ni, res + "r-1", rec + "42"});
    EXPECT_EQ(both.replacedRecentResourceId, QStringLiteral("r-1"));
    EXPECT_EQ(both.replacedRecentId, QStringLiteral("42"));

    const QList<QStringList> dropped = {
        {res + "r-1", rec + "42"},              // not a new instance
        {ni, res + "r-1", rec + "  "},          // one blank
        {ni, res + "r-1"},                      // one missing
        {ni, res + "r-1", rec + "a;rm -rf /"},  // not an id
        {ni, res + "../x/../../y", rec + "1"},  // not an id
    };
    for (const QStringList& args : dropped) {
        const auto o = parse(args);
        EXPECT_TRUE(o.replacedRecentResourceId.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(o.replacedRecentId.isEmpty()) << args.join(' ').toStdString();
    }
}

// Command-line paths become an open target that carries the paths unchanged and the replaced ids,
// with every cloud field and the display name left empty.
TEST(LaunchOptions, OpenTargetForCommandLinePaths)
{
    auto o = parse({"--tarsilon-open-mode=new-instance", "--tarsilon-replaced-recent-resource-id=res",
                    "--tarsilon-replaced-recent-id=rec", "/d/a.ply", "/d/b"});
    const auto t = commandLineOpenTarget(o);
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.origin, 0);
    EXPECT_EQ(t.openMode, 0);
    EXPECT_EQ(t.source, 5);
    EXPECT_EQ(t.paths, (QStringList{"/d/a.ply", "/d/b"}));
    EXPECT_TRUE(t.cloudAccountScopeId.isEmpty() && t.cloudResourceId.isEmpty() && t.cloudVersion.isEmpty()
                && t.displayName.isEmpty());
    EXPECT_EQ(t.replacedRecentResourceId, QStringLiteral("res"));
    EXPECT_EQ(t.replacedRecentId, QStringLiteral("rec"));
}

// Screen names match without regard to case, and a leading `\\.\` device prefix is ignored. An
// empty or unknown name gives null.
TEST(LaunchPlacement, ScreenByNameIgnoresCaseAndDevicePrefix)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QString name = primary->name();
    EXPECT_EQ(findScreenByName(name.toUpper()), primary);
    EXPECT_EQ(findScreenByName(name.toLower()), primary);
    EXPECT_EQ(findScreenByName(QStringLiteral("\\\\.\\") + name), primary);
    EXPECT_EQ(findScreenByName(QString()), nullptr);
    EXPECT_EQ(findScreenByName(QStringLiteral("no-such-screen")), nullptr);
}

// When the named screen is unknown, placement falls back to the screen under the launch point. The
// negative cascade index is raised to 0 there as well.
TEST(LaunchPlacement, UnknownScreenFallsBackToTheScreenUnderThePoint)
{
    TarsilonLaunchOptions o;
    o.launchScreen = QStringLiteral("no-such-screen");
    o.launchPointValid = true;
    QScreen* primary = QGuiApplication::primaryScreen();
    o.launchPoint = primary->geometry().center();
    o.cascadeIndex = -4;
    const auto p = computeLaunchPlacement(o);
    EXPECT_EQ(p.screen, primary);
    EXPECT_EQ(p.availableGeometry, primary->availableGeometry());
    EXPECT_EQ(p.launchPoint, o.launchPoint);
    EXPECT_EQ(p.cascadeIndex, 0);
}

// Centring truncates toward zero: (1921−544)/2 = 688 and (1081−304)/2 = 388. On the left screen,
// the offsets 688 and 368 are added to the origin (−1920, 40), giving (−1232, 408). A null
// rectangle returns false.
TEST(LaunchPlacement, CentringTruncatesAndSkipsNullGeometry)
{
    QPoint pos;
    ASSERT_TRUE(centredPosition(QRect(0, 0, 1921, 1081), QSize(544, 304), &pos));
    EXPECT_EQ(pos, QPoint((1921 - 544) / 2, (1081 - 304) / 2));
    ASSERT_TRUE(centredPosition(QRect(-1920, 40, 1920, 1040), QSize(544, 304), &pos));
    EXPECT_EQ(pos, QPoint(-1920 + 688, 40 + 368));
    EXPECT_FALSE(centredPosition(QRect(), QSize(544, 304), &pos));
}
