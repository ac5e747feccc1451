// Engine-backed text paths over the recorder: the engine path made at construction and replaced by
// each update, tagged every time, written through one writer, and the outline replay rules.
#include "resource/RecordedCalls.h"
#include "text/TextFonts.h"

#include "SceneResource/TextPathImpl.h"

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::TextFonts;

class TextEnginePath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TextFonts::get();
        rec::reset();
    }
};

// A Mesh-backend text makes no engine call and holds no engine path through a retag, a content
// change and an update, yet it still reports itself valid.
TEST_F(TextEnginePath, MeshBackendMakesNoEngineCall)
{
    TextPath text(3, TextPathBackend::Mesh);
    test::ResourceAccess::retag(text, 4);
    text.setContent("abc");
    text.update();
    EXPECT_TRUE(rec::calls().empty());
    EXPECT_EQ(text.impl()->getPath(), nullptr);
    EXPECT_TRUE(text.isValid());
}

TEST_F(TextEnginePath, UpdateReplacesTheTaggedPathThroughOneWriter)
{
    TextPath text(77, TextPathBackend::EnginePath);
    ASSERT_TRUE(text.isValid());
    const std::shared_ptr<hxr2d::HxrPath> first = text.impl()->getPath();
    // Construction alone makes the engine path and sends its business id once.
    EXPECT_EQ(test::argsOf("hxr2dSetPathBusinessId").size(), 1u);

    text.setFontType(TextFonts::get().ttf);
    text.setContent("Hi");
    text.setFontSize(10);
    // Clearing after the three setters leaves only the update's own calls in the recorder.
    rec::clearCalls();
    text.update();
    // Each update creates exactly one path writer and destroys it again before returning.
    EXPECT_EQ(rec::count("hxr2dCreatePathWriter"), 1u);
    EXPECT_EQ(rec::count("hxr2dPathWriterHandleDestroy"), 1u);
    const std::shared_ptr<hxr2d::HxrPath> second = text.impl()->getPath();
    // The update swaps in a new path object rather than refilling the one made at construction.
    ASSERT_NE(second, first);
    // The recorder's name for the new handle is what the expected call strings are built from.
    const std::string path = rec::name(second->handle());
    const std::vector<std::string> sent = test::sentCalls({"PW#"});
    ASSERT_GE(sent.size(), 5u);
    // Expected order: create the path, tag it again with the same id 77, clear it, lay out the
    // text, then replay the outline starting with a move.
    EXPECT_EQ(sent[0], "hxr2dCreatePath()");
    EXPECT_EQ(sent[1], "hxr2dSetPathBusinessId(" + path + ", 77)");
    EXPECT_EQ(sent[2], "hxr2dClearPath(" + path + ")");
    // rfind from position 0 is a prefix test, because the arguments after the path depend on the
    // font's layout.
    EXPECT_EQ(sent[3].rfind("hxr2dPathText(" + path + ", ", 0), 0u) << sent[3];
    EXPECT_EQ(sent[4].rfind("hxr2dPathMoveTo(" + path + ", ", 0), 0u) << sent[4];
    EXPECT_FALSE(text.impl()->verbs.empty());
    EXPECT_LT(text.impl()->outline.boxMin.x, text.impl()->outline.boxMax.x);

    // Alignments outside 0..2 lay out as 0.
    const TextOutline aligned = text.impl()->outline;
    // Both 7 and -1 lie outside 0..2, so each must give the same bottom edge as the outline laid
    // out before the alignment was changed.
    for (int align : {7, -1}) {
        text.setVerticalAlign(TextVerticalAlignment(align));
        text.update();
        EXPECT_EQ(text.impl()->outline.boxMin.y, aligned.boxMin.y) << align;
    }
}

TEST_F(TextEnginePath, OverlinesFollowTheSwitch)
{
    TextPath text(5, TextPathBackend::EnginePath);
    text.setFontType(TextFonts::get().ttf);
    text.setContent("ab");
    text.update();
    // With the switch off, no overlines are produced.
    EXPECT_TRUE(text.getOverlines().empty());
    text.enableOverline(true);
    text.update();
    // Once the switch is on, the two-character content yields two overlines.
    EXPECT_EQ(text.getOverlines().size(), 2u);
}

// An unknown shape name in a stroke font leaves the update with nothing to build: the old path
// stays and nothing is sent.
TEST_F(TextEnginePath, UnresolvableShapeKeepsThePath)
{
    TextPath text(6, TextPathBackend::EnginePath);
    text.setFontType(TextFonts::get().shx);
    text.setTextType(TextType::Shape);
    text.setShape("no such shape");
    const std::shared_ptr<hxr2d::HxrPath> before = text.impl()->getPath();
    rec::clearCalls();
    text.update();
    EXPECT_EQ(text.impl()->getPath(), before);
    EXPECT_TRUE(rec::calls().empty());
}

// The expected calls fix the verb codes: 0 move (one point), 1 line (one), 2 quad (two), 3 cubic
// (three) and 4 close (none).
TEST_F(TextEnginePath, OutlineReplay)
{
    using V = std::vector<std::uint32_t>;
    using P = std::vector<geometry::Point2d>;
    struct Case
    {
        const char* label;
        V verbs;
        P points;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"move line line close", V{0, 1, 1, 4}, P{{0, 0}, {1, 0}, {1, 1}},
         {"hxr2dPathMoveTo((0, 0))", "hxr2dPathLineTo((1, 0))", "hxr2dPathLineTo((1, 1))", "hxr2dCloseSubPath()"}},
        {"unknown verb consumes nothing", V{0, 9, 2, 3}, P{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 0}},
         {"hxr2dPathMoveTo((0, 0))", "hxr2dPathQuadTo((1, 1), (2, 0))", "hxr2dPathCubicTo((3, 1), (4, 1), (5, 0))"}},
        {"stops at the first verb short of points", V{0, 3, 1}, P{{0, 0}, {1, 1}},
         {"hxr2dPathMoveTo((0, 0))"}},
    };
    rec::reset();
    // The writer handle is destroyed through hxr2dPathWriterHandleDestroy when the test leaves
    // scope.
    hxrcommon::UniqueHandle<Hxr2dPathWriterHandle, &hxr2dPathWriterHandleDestroy> writer(hxr2dCreatePathWriter());
    const hxr2d::HxrPath path(hxr2dCreatePath(writer.get()));
    for (const Case& c : cases) {
        rec::clearCalls();
        emitOutlineCommands(writer.get(), path.handle(), c.verbs, c.points);
        EXPECT_EQ(test::sentCalls({"PW#", "PA#"}), c.calls) << c.label;
        rec::clearCalls();
        // Without a writer, replay sends nothing at all, whatever the verbs.
        emitOutlineCommands(nullptr, path.handle(), c.verbs, c.points);
        EXPECT_TRUE(rec::calls().empty()) << c.label;
    }
}

} // namespace
} // namespace mervik::SceneBridge
