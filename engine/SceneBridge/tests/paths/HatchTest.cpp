// Hatches over the recorder: pattern items and their equality, graphic patterns as style writes of the
// engine's pattern-line record, validity, loops written into one path after one clear, the data-only 3D
// hatch and the pattern registry.
#include "resource/RecordedCalls.h"

#include "SceneGraphic/SceneWriteBatchScope.h"
#include "SceneResource/HatchImpl.h"

#include <SceneBridge/Hatch.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>

#include <ShapeKernel/CircleArc.h>
#include <ShapeKernel/Context.h>
#include <ShapeKernel/LinearEnt.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using geometry::Point2d;
using geometry::Vector2d;
using test::sentCalls;

// The dashes go through the (count, pointer) constructor, which fills the item's own dash vector,
// so the item stays usable after the local vector is gone.
HatchPatternItem item(std::vector<float> dashes, float angle = 0.0f, Vector2d base = {0, 0}, Vector2d offset = {0, 0})
{
    HatchPatternItem out(dashes.size(), dashes.data());
    out.angle = angle;
    out.base = base;
    out.offset = offset;
    return out;
}

std::shared_ptr<geometry::Geometry> seg(Point2d a, Point2d b)
{
    return std::make_shared<geometry::LineSeg2d>(a, b);
}

class Hatches : public ::testing::Test
{
protected:
    void SetUp() override { rec::reset(); }
};

TEST_F(Hatches, PatternItemsAndTheirEquality)
{
    const float values[] = {1.0f, -0.5f, 0.0f};
    EXPECT_EQ(HatchPatternItem(3, values).dashes, (std::vector<float>{1.0f, -0.5f, 0.0f}));
    // A null pointer gives empty dashes even with a count of 3.
    EXPECT_TRUE(HatchPatternItem(3, nullptr).dashes.empty());
    const HatchPatternItem fresh(0, nullptr);
    EXPECT_EQ(fresh.angle, 0.0f);
    EXPECT_TRUE(fresh.base == Vector2d(0, 0) && fresh.offset == Vector2d(0, 0));

    // Bases are compared within this vector tolerance: a difference of tol / 4 compares equal, 4 ×
    // tol does not.
    const double tol = geometry::Context::gTol.equalVector();
    struct Case
    {
        const char* label;
        HatchPatternItem a, b;
        bool equal;
    };
    // Angles compare as floats, so 0 equals -0 and NaN never equals NaN; dashes compare exactly
    // and by length, so a trailing 0 or a 0.0001 difference makes items unequal.
    const Case cases[] = {
        {"angles 0 and -0", item({1}, 0.0f), item({1}, -0.0f), true},
        {"NaN angles", item({1}, std::nanf("")), item({1}, std::nanf("")), false},
        {"dashes (1, 2) and (1, 2, 0)", item({1, 2}), item({1, 2, 0}), false},
        {"dashes (0.5, -0.25) and (0.5, -0.2501)", item({0.5f, -0.25f}), item({0.5f, -0.2501f}), false},
        {"dashes exactly equal", item({0.5f, -0.25f}), item({0.5f, -0.25f}), true},
        {"bases within the tolerance", item({1}, 0, {1, 1}), item({1}, 0, {1 + tol / 4, 1}), true},
        {"bases beyond the tolerance", item({1}, 0, {1, 1}), item({1}, 0, {1 + tol * 4, 1}), false},
        {"offsets differ", item({1}, 0, {}, {0, 1}), item({1}, 0, {}, {0, 2}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.label;

    // 3D patterns: names compare byte for byte.
    Hatch3dPattern upper, lower;
    upper.setName("ANSI31");
    lower.setName("ansi31");
    for (Hatch3dPattern* p : {&upper, &lower})
        p->pushPattern(item({1, -1}, 45.0f));
    // Same items, names differing only in case: unequal.
    EXPECT_FALSE(upper == lower);
    Hatch3dPattern copy = upper;
    EXPECT_TRUE(copy == upper);
    // Clearing the copy's items leaves the original valid, so the copy holds items of its own.
    copy.clearPattern();
    EXPECT_FALSE(copy.isValid());
    EXPECT_TRUE(upper.isValid());
}

TEST_F(Hatches, ThePatternLineRecordPutsTheOffsetBeforeTheBase)
{
    const HatchPatternItem source = item({0.5f, -0.25f}, 30.0f, {1.25, 2.5}, {-0.5, 4.0});
    // The 40-byte record holds the angle at byte 0, offset x and y at 4 and 8, base x and y at 12
    // and 16, the dash pointer at 24 and the dash count at 32; bytes 20 to 23 are not checked.
    const Hxr2dHatchPatternLine line = toHatchPatternLine(source);
    unsigned char bytes[40];
    static_assert(sizeof(line) == sizeof(bytes));
    std::memcpy(bytes, &line, sizeof(bytes));
    auto f32 = [&](int at) { float v; std::memcpy(&v, bytes + at, 4); return v; };
    EXPECT_EQ(f32(0), 30.0f);
    EXPECT_EQ(f32(4), -0.5f);
    EXPECT_EQ(f32(8), 4.0f);
    EXPECT_EQ(f32(12), 1.25f);
    EXPECT_EQ(f32(16), 2.5f);
    const float* dashes = nullptr;
    std::uint64_t count = 0;
    std::memcpy(&dashes, bytes + 24, sizeof(dashes));
    std::memcpy(&count, bytes + 32, sizeof(count));
    // The record points into source's dash storage, so it is usable only while source lives and
    // its dashes stay unchanged.
    EXPECT_EQ(dashes, source.dashes.data()) << "borrowed, not copied";
    EXPECT_EQ(count, 2u);
}

TEST_F(Hatches, GraphicPatternsWriteEachLineAsOneStyleWrite)
{
    HatchGraphicPattern pattern;
    ASSERT_TRUE(pattern.isValid()) << "valid without items";
    // Creating the pattern makes one engine hatch; its recorder name appears in every expected
    // string below.
    const std::string hatch = rec::name(pattern.impl()->getHatch()->handle());
    EXPECT_EQ(sentCalls({"YW#"}), (std::vector<std::string>{"hxr2dCreateHatch()"}));

    rec::clearCalls();
    // Each push and each clear goes out as one call; the offset is printed before the base, and an
    // empty dash list prints as dashes=null.
    pattern.pushPattern(item({0.5f, -0.25f}, 45.0f, {1.5, 2.5}, {0.125, 3}));
    pattern.pushPattern(item({}, 0.0f));
    pattern.clearPattern();
    pattern.pushPattern(item({1}, 90.0f, {0.1, 0}, {0, 0.2}));
    EXPECT_EQ(sentCalls({"YW#"}),
              (std::vector<std::string>{
                  "hxr2dPushHatchPattern(" + hatch
                      + ", {angle=45, offsetX=0.125, offsetY=3, baseX=1.5, baseY=2.5, unused=0, dashes=[0.5, -0.25]})",
                  "hxr2dPushHatchPattern(" + hatch
                      + ", {angle=0, offsetX=0, offsetY=0, baseX=0, baseY=0, unused=0, dashes=null})",
                  "hxr2dClearHatchPattern(" + hatch + ")",
                  "hxr2dPushHatchPattern(" + hatch
                      + ", {angle=90, offsetX=0, offsetY=0.2, baseX=0.1, baseY=0, unused=0, dashes=[1]})"}));
    // Four writes (three pushes and one clear), each creating and destroying a style writer of its
    // own.
    EXPECT_EQ(rec::count("hxr2dCreateStyleWriter"), 4u);
    EXPECT_EQ(rec::count("hxr2dStyleWriterHandleDestroy"), 4u);
    // Only the item pushed after the clear remains.
    EXPECT_EQ(pattern.impl()->items.size(), 1u);

    // Copies share one style; equality needs equal names and items.
    HatchGraphicPattern copy = pattern;
    // The name set on the copy shows on the original, because copies share one style.
    copy.setName("shared");
    EXPECT_EQ(pattern.getName(), "shared");
    HatchGraphicPattern other;
    other.setName("shared");
    // Same name but no items is unequal; pushing the same item makes the two equal, so equality
    // depends on name and items, not on the engine hatch.
    EXPECT_FALSE(other == pattern);
    other.pushPattern(item({1}, 90.0f, {0.1, 0}, {0, 0.2}));
    EXPECT_TRUE(other == pattern);

    // Without an engine style the items still change.
    rec::failNext("hxr2dCreateHatch");
    HatchGraphicPattern orphan;
    EXPECT_FALSE(orphan.isValid());
    rec::clearCalls();
    orphan.pushPattern(item({1}));
    EXPECT_TRUE(rec::calls().empty());
    EXPECT_EQ(orphan.impl()->items.size(), 1u);
}

TEST_F(Hatches, Validity)
{
    auto valid = std::make_shared<HatchGraphicPattern>();
    // The invalid pattern is made invalid by failing its engine hatch creation.
    rec::failNext("hxr2dCreateHatch");
    auto invalid = std::make_shared<HatchGraphicPattern>();

    struct Case
    {
        const char* label;
        int type;
        std::shared_ptr<HatchGraphicPattern> pattern;
        bool loopPath;
        bool valid;
    };
    // Type 1 (solid) is valid with or without a pattern or loop path; type 0 and any other value
    // such as 7 need a valid pattern and a loop path.
    const Case cases[] = {
        {"solid without pattern or loops", 1, nullptr, true, true},
        {"solid without a loop path", 1, nullptr, false, true},
        {"pattern type without pattern", 0, nullptr, true, false},
        {"pattern type with a valid pattern", 0, valid, true, true},
        {"pattern type with an invalid pattern", 0, invalid, true, false},
        {"pattern type without a loop path", 0, valid, false, false},
        {"type 7 behaves as pattern", 7, nullptr, true, false},
        {"type 7 with a valid pattern", 7, valid, true, true},
    };
    for (const Case& c : cases) {
        // Failing path creation leaves the next hatch without its loop path, since the hatch makes
        // that path when it is constructed.
        if (!c.loopPath)
            rec::failNext("hxr2dCreatePath");
        Hatch hatch(3);
        hatch.setHatchType(HatchType(c.type));
        hatch.setPattern(c.pattern);
        EXPECT_EQ(hatch.isValid(), c.valid) << c.label;
    }

    Hatch hatch(4);
    EXPECT_EQ(hatch.getType(), SceneResourceType::Hatch);
    EXPECT_EQ(hatch.getHatchType(), HatchType::Pattern);
    EXPECT_EQ(hatch.getColor(), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(hatch.getScale(), 1.0f);
    EXPECT_EQ(hatch.getAngle(), 0.0f);
    // Changes made to hatch after the copy show through copy, so copying shares the hatch's data.
    const Hatch copy = hatch;
    hatch.setColor({0.5f, 0, 0, 1});
    hatch.setPattern(valid);
    hatch.setScale(2.0f);
    EXPECT_EQ(copy.getColor(), (std::array<float, 4>{0.5f, 0, 0, 1}));
    EXPECT_EQ(copy.getPattern(), valid);
    EXPECT_EQ(copy.getScale(), 2.0f);
}

// The loop update's calls with the loop path printed as LOOP.
std::vector<std::string> loopCalls(const Hatch& hatch)
{
    // The loop path's recorder name is replaced by LOOP so the expected strings do not depend on
    // the handle.
    return sentCalls({"PW#"}, {{rec::name(hatch.impl()->getLoop()->getPath()->handle()), "LOOP"}});
}

TEST_F(Hatches, LoopsAccumulateInOnePathAfterOneClear)
{
    Hatch hatch(5);
    // Constructing the hatch already made its loop path, with no business id set on it.
    EXPECT_EQ(rec::count("hxr2dSetPathBusinessId"), 0u) << "the loop path carries no business id";
    rec::clearCalls();
    hatch.addLoop({std::make_shared<geometry::CircleArc2d>(Point2d(0, 0), 1.0)});
    // An empty loop adds nothing to write, which is why only three path writers appear below.
    hatch.addLoop({});
    hatch.addLoop({seg({0, 0}, {4, 0}), seg({4, 0}, {4, 4}), seg({4, 4}, {0, 4}), seg({0, 4}, {0, 0})});
    EXPECT_TRUE(rec::calls().empty()) << "collecting loops writes nothing";

    rec::clearCalls();
    // updateLoop clears the path once and then writes every loop: the circle as one call, the
    // square as a move and four lines.
    hatch.updateLoop();
    const std::vector<std::string> expected{"hxr2dClearPath(LOOP)",         "hxr2dPathCircle(LOOP, (0, 0), 1, 0)",
                                            "hxr2dPathMoveTo(LOOP, (0, 0))", "hxr2dPathLineTo(LOOP, (4, 0))",
                                            "hxr2dPathLineTo(LOOP, (4, 4))", "hxr2dPathLineTo(LOOP, (0, 4))",
                                            "hxr2dPathLineTo(LOOP, (0, 0))"};
    EXPECT_EQ(loopCalls(hatch), expected);
    EXPECT_EQ(rec::count("hxr2dCreatePathWriter"), 3u) << "one for the clear, one per non-empty loop";
    EXPECT_EQ(rec::count("hxr2dPathWriterHandleDestroy"), 3u);

    // Inside a write batch its path writer serves every write; a second update rewrites all loops.
    Scene scene(IdManager::getInstance().getId(), SceneType::Scene2d);
    // The batch scope lives until the end of the test, so every later write in this scene goes
    // through its writer.
    SceneWriteBatchScope batch(scene.getId());
    rec::clearCalls();
    hatch.updateLoop();
    // A second update gives the same calls, clear included, so it rewrites every loop rather than
    // appending.
    EXPECT_EQ(loopCalls(hatch), expected);
    EXPECT_EQ(rec::count("hxr2dCreatePathWriter"), 0u);

    // Without a loop path nothing is written.
    rec::failNext("hxr2dCreatePath");
    // With the loop path's creation failed, updateLoop below has nothing to write into and makes
    // no call.
    Hatch orphan(6);
    orphan.addLoop({seg({0, 0}, {1, 0})});
    rec::clearCalls();
    orphan.updateLoop();
    EXPECT_TRUE(rec::calls().empty());
}

TEST_F(Hatches, Hatch3dIsDataOnly)
{
    Hatch3d hatch(5);
    EXPECT_FALSE(hatch.isValid()) << "no outer loop";
    EXPECT_EQ(hatch.getType(), SceneResourceType::Hatch3d);
    geometry::Vector3d x, y;
    hatch.getAxis(x, y);
    EXPECT_TRUE(x == geometry::Vector3d::kXAxis && y == geometry::Vector3d::kYAxis);
    EXPECT_TRUE(hatch.getOrigin() == geometry::Point3d::kOrigin);

    auto edge = std::make_shared<geometry::LineSeg3d>(geometry::Point3d(0, 0, 0), geometry::Point3d(1, 0, 0));
    hatch.setOuterLoop({edge});
    // The loop keeps the given shared pointer, not a copy of the curve.
    EXPECT_EQ(hatch.getOuterLoop().front(), edge) << "curves are shared";
    EXPECT_FALSE(hatch.isValid()) << "pattern type without a pattern";
    auto pattern = std::make_shared<Hatch3dPattern>();
    hatch.setPattern(pattern);
    // A pattern without items is invalid; one pushed item makes the hatch valid.
    EXPECT_FALSE(hatch.isValid()) << "a pattern without items";
    pattern->pushPattern(item({1}));
    EXPECT_TRUE(hatch.isValid());
    hatch.setPattern(nullptr);
    hatch.setHatchType(HatchType::Solid);
    // A solid hatch with an outer loop needs no pattern.
    EXPECT_TRUE(hatch.isValid());

    Hatch3d zero(0);
    zero.setHatchType(HatchType::Solid);
    zero.setOuterLoop({edge});
    // Id 0 makes a Hatch3d invalid even when solid and with an outer loop.
    EXPECT_FALSE(zero.isValid());

    hatch.addInnerLoop({edge, edge});
    hatch.addInnerLoop({edge});
    ASSERT_EQ(hatch.getInnerLoops().size(), 2u);
    EXPECT_EQ(hatch.getInnerLoops()[0].size(), 2u);
    // clearInnerLoops leaves the outer loop, while clearLoops below empties both and makes the
    // hatch invalid again.
    hatch.clearInnerLoops();
    EXPECT_TRUE(hatch.getInnerLoops().empty());
    EXPECT_EQ(hatch.getOuterLoop().size(), 1u);
    hatch.addInnerLoop({edge});
    hatch.clearLoops();
    EXPECT_TRUE(hatch.getOuterLoop().empty() && hatch.getInnerLoops().empty());
    EXPECT_FALSE(hatch.isValid());
    // No engine call was made by any Hatch3d step in this test.
    EXPECT_TRUE(rec::calls().empty()) << "no engine object at all";
}

TEST_F(Hatches, PatternRegistryKeepsTheFirstAndReplacesOnAdd)
{
    HatchPatternManager& registry = HatchPatternManager::getInstance();
    // createPattern registers the pattern under the name in the process-wide registry.
    const auto first = registry.createPattern({item({1, -1}, 45.0f)}, "registry-lines");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getName(), "registry-lines");
    EXPECT_TRUE(registry.isExist("registry-lines"));
    rec::clearCalls();
    // A second create under an existing name returns the first pattern, ignores the new items and
    // makes no engine call.
    const auto again = registry.createPattern({item({2}), item({3})}, "registry-lines");
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->impl()->items.size(), 1u) << "the first items stay";
    EXPECT_TRUE(rec::calls().empty());

    // A null pattern is ignored and the registered one stays.
    registry.addPattern(nullptr);
    EXPECT_EQ(registry.getPattern("registry-lines"), first);
    auto replacement = std::make_shared<HatchGraphicPattern>();
    replacement->setName("registry-lines");
    // addPattern replaces a pattern already registered under the same name.
    registry.addPattern(replacement);
    EXPECT_EQ(registry.getPattern("registry-lines"), replacement);

    // Patterns without an engine style are neither created nor added.
    rec::failNext("hxr2dCreateHatch");
    // When the engine hatch cannot be made, createPattern returns null and registers nothing.
    EXPECT_EQ(registry.createPattern({item({1})}, "registry-no-engine"), nullptr);
    EXPECT_FALSE(registry.isExist("registry-no-engine"));
    rec::failNext("hxr2dCreateHatch");
    auto invalid = std::make_shared<HatchGraphicPattern>();
    invalid->setName("registry-lines");
    // A pattern without an engine hatch is not added, so the earlier replacement stays registered.
    registry.addPattern(invalid);
    EXPECT_EQ(registry.getPattern("registry-lines"), replacement);
    // An unknown name gives null.
    EXPECT_EQ(registry.getPattern("registry-never"), nullptr);
}

} // namespace
} // namespace mervik::SceneBridge
