// Line types over the recorder: pen and text elements as style writes, the element record sent to the
// engine, equality tolerances, the data-only 3D line type and the named registry.
#include "resource/RecordedCalls.h"

#include "SceneGraphic/SceneWriteBatchScope.h"
#include "SceneResource/LineTypeImpl.h"
#include "SceneResource/TextPathImpl.h"

#include <SceneBridge/IdManager.h>
#include <SceneBridge/LineType.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/TextPath.h>

#include <hexar/HexarRecorder.h>

#include <gtest/gtest.h>

#include <cstring>

namespace mervik::SceneBridge {
namespace {

namespace rec = hexar::recorder;
using test::sentCalls;

// Calls with the style writers left out and the line type printed as LT.
std::vector<std::string> styleCalls(const LineType& lineType)
{
    // The handle name is read from the impl each time this runs, so "LT" replaces whichever engine
    // line type the object holds when the calls are compared.
    return sentCalls({"YW#"}, {{rec::name(lineType.impl()->getLineType()->handle()), "LT"}});
}

// A fresh id from IdManager and the EnginePath backend give the text an engine path, whose handle
// name the tests read through impl()->getPath().
std::shared_ptr<TextPath> engineText(const std::string& content)
{
    auto text = std::make_shared<TextPath>(IdManager::getInstance().getId(), TextPathBackend::EnginePath);
    text->setContent(content);
    return text;
}

// Only element type, text and rotation mode are set here; rotation, scale and offset keep the
// config's defaults, which the registry test sees sent as 0, 0.5 (set there) and 0, 0.
TextLineTypePatternConfig element(std::shared_ptr<TextPath> text, std::int32_t type = 1, std::int32_t mode = 0)
{
    TextLineTypePatternConfig config;
    config.elementType = type;
    config.textPath = std::move(text);
    config.rotationMode = mode;
    return config;
}

class LineTypes : public ::testing::Test
{
protected:
    // Resetting the recorder before each test keeps call counts and handle names from leaking
    // between tests.
    void SetUp() override { rec::reset(); }
};

TEST_F(LineTypes, EveryChangeIsOneStyleWriteThatTheListMirrors)
{
    // Construction alone writes to the engine: one create and the business id 42, as the first
    // expectation shows.
    LineType lineType(42);
    EXPECT_TRUE(lineType.isValid());
    EXPECT_EQ(lineType.getType(), SceneResourceType::LineType);
    EXPECT_EQ(styleCalls(lineType), (std::vector<std::string>{"hxr2dCreateLineType()",
                                                               "hxr2dSetLineTypeBusinessId(LT, 42)"}));

    // Style writes never use a write batch, not even an open one.
    Scene scene(IdManager::getInstance().getId(), SceneType::Scene2d);
    // The scope is opened on a 2D scene so that a batch is active while the line type changes.
    SceneWriteBatchScope batch(scene.getId());
    // Clearing here drops the scene and batch calls, so only the two pattern changes are compared.
    rec::clearCalls();
    lineType.pushPattern(0.5f);
    lineType.clearPatterns();
    EXPECT_EQ(styleCalls(lineType), (std::vector<std::string>{"hxr2dPushLineTypePen(LT, 0.5)",
                                                               "hxr2dClearLineTypePattern(LT)"}));
    // Two writers for two changes: each style write makes and destroys its own writer even though
    // the batch is open.
    EXPECT_EQ(rec::count("hxr2dCreateStyleWriter"), 2u);
    EXPECT_EQ(rec::count("hxr2dStyleWriterHandleDestroy"), 2u);
    // clearPatterns empties the kept list as well as the engine pattern.
    EXPECT_TRUE(lineType.impl()->patterns.empty());
}

TEST_F(LineTypes, TextElementsSendTheirPathWithNormalisedParameters)
{
    struct Case
    {
        const char* label;
        std::int32_t elementType, rotationMode;
        const char* params;
    };
    // Element types outside 0..2 are sent as 0 and rotation modes outside 0..2 as 1: 7 and -1
    // become 0, while 5 and -3 become 1; in-range values pass unchanged.
    const Case cases[] = {
        {"shape, relative", 0, 0, "elementType=0, rotation=0.5, rotationMode=0"},
        {"text, absolute", 1, 1, "elementType=1, rotation=0.5, rotationMode=1"},
        {"second text, upright", 2, 2, "elementType=2, rotation=0.5, rotationMode=2"},
        {"type 7 as shape, mode 5 as absolute", 7, 5, "elementType=0, rotation=0.5, rotationMode=1"},
        {"type -1 as shape, mode -3 as absolute", -1, -3, "elementType=0, rotation=0.5, rotationMode=1"},
    };
    for (const Case& c : cases) {
        // A fresh line type per case keeps the pattern list at exactly the one element pushed
        // below.
        LineType lineType(1);
        auto text = engineText("A");
        TextLineTypePatternConfig config = element(text, c.elementType, c.rotationMode);
        config.rotation = 0.5f;
        config.scale = 2.0f;
        config.offset = geometry::Vector2d(0.1, -1.5);
        // Calls from creating the line type and the text are dropped, so only the push is
        // compared.
        rec::clearCalls();
        lineType.pushPattern(config);
        const std::string path = rec::name(text->impl()->getPath()->handle());
        EXPECT_EQ(styleCalls(lineType), (std::vector<std::string>{"hxr2dPushLineTypePath(LT, " + path + ", {"
                                                                  + c.params + ", scale=2, offsetX=0.1, offsetY=-1.5})"}))
            << c.label;
        ASSERT_EQ(lineType.impl()->patterns.size(), 1u);
        const LineTypePatternEntry& entry = lineType.impl()->patterns.front();
        // Kind 1 marks a text element in the kept list.
        EXPECT_EQ(entry.kind, 1) << c.label;
        EXPECT_EQ(entry.elementType, c.elementType) << "the list keeps what was pushed: " << c.label;
        EXPECT_EQ(entry.rotationMode, c.rotationMode) << c.label;
        // This compares pointers, so the entry holds the same TextPath object that was pushed.
        EXPECT_EQ(entry.textPath, text) << c.label;
    }
}

TEST_F(LineTypes, TheElementRecordCarriesItsFieldsAtTheEngineOffsets)
{
    TextLineTypePatternConfig config;
    config.elementType = 2;
    config.rotation = 0.75f;
    config.rotationMode = 9;
    config.scale = 1.5f;
    config.offset = geometry::Vector2d(0.1, -2.0);
    const Hxr2dLineTypePathParams params = toLineTypePathParams(config);
    // The engine record is 24 bytes: six 4-byte fields, read back below by offset.
    unsigned char bytes[24];
    static_assert(sizeof(params) == sizeof(bytes));
    std::memcpy(bytes, &params, sizeof(bytes));
    // memcpy reads each field without reinterpreting the struct, so only byte offsets matter.
    auto i32 = [&](int at) { std::int32_t v; std::memcpy(&v, bytes + at, 4); return v; };
    auto f32 = [&](int at) { float v; std::memcpy(&v, bytes + at, 4); return v; };
    // Element type 2 is in range and arrives unchanged at offset 0.
    EXPECT_EQ(i32(0), 2);
    EXPECT_EQ(f32(4), 0.75f);
    // Rotation mode 9 is out of range and arrives as 1, the same rule as in the previous test.
    EXPECT_EQ(i32(8), 1);
    EXPECT_EQ(f32(12), 1.5f);
    // Offsets are doubles in the config, so the expected value is the float 0.1f, not 0.1.
    EXPECT_EQ(f32(16), 0.1f) << "narrowed from double";
    EXPECT_EQ(f32(20), -2.0f);
}

TEST_F(LineTypes, WithoutAnEngineObjectTheListStillChanges)
{
    struct Case
    {
        const char* label;
        bool engineText;     // else a mesh-backend text, or none when meshText is false too
        bool meshText;
        const char* failing; // the engine creator that answers null (the writer after construction), or empty
    };
    const Case cases[] = {
        {"no text path", false, false, ""},
        {"mesh-backend text", false, true, ""},
        {"no style writer", true, false, "hxr2dCreateStyleWriter"},
        {"no engine line type", true, false, "hxr2dCreateLineType"},
    };
    for (const Case& c : cases) {
        rec::reset();
        std::shared_ptr<TextPath> text = c.engineText ? engineText("B")
                                         : c.meshText ? std::make_shared<TextPath>(5, TextPathBackend::Mesh)
                                                      : nullptr;
        // An empty name means nothing is made to fail in this case.
        const bool fails = *c.failing != '\0';
        const bool noLineType = std::string(c.failing) == "hxr2dCreateLineType";
        // Failing the line type creator before construction leaves the object without an engine
        // line type, so isValid is false.
        if (noLineType)
            rec::failNext(c.failing);
        LineType lineType(2);
        EXPECT_EQ(lineType.isValid(), !noLineType) << c.label;
        // The writer failure is armed only after construction, so the line type itself is created
        // and only the later style writes lose their writer.
        if (fails && !noLineType)
            rec::failNext(c.failing, 10);
        lineType.pushPattern(0.25f);
        // Element with no text, a mesh-backend text, or an engine text whose write cannot happen,
        // depending on the case.
        lineType.pushPattern(element(text));
        EXPECT_EQ(rec::count("hxr2dPushLineTypePen"), fails ? 0u : 1u) << c.label;
        // No case sends a path: there is either no text, no engine path on a mesh text, or no
        // writer or line type.
        EXPECT_EQ(rec::count("hxr2dPushLineTypePath"), 0u) << c.label;
        // The kept list grows regardless of whether the engine write happened.
        EXPECT_EQ(lineType.impl()->patterns.size(), 2u) << c.label;
        EXPECT_EQ(lineType.impl()->patterns.back().textPath, text) << c.label;
        lineType.clearPatterns();
        // The engine clear is sent only when nothing failed, yet the list below is emptied in
        // every case.
        EXPECT_EQ(rec::count("hxr2dClearLineTypePattern"), fails ? 0u : 1u) << c.label;
        EXPECT_TRUE(lineType.impl()->patterns.empty()) << c.label;
    }
}

TEST_F(LineTypes, EqualityTolerances)
{
    auto textA = engineText("dash");
    auto textB = engineText("dash");
    auto textC = engineText("dot");
    // Builds a line type from pen lengths and a scale, so scale and length tolerances can be
    // tested separately.
    auto pens = [](std::initializer_list<float> lengths, double scale) {
        auto lineType = std::make_shared<LineType>(3);
        lineType->setScale(scale);
        for (float length : lengths)
            lineType->pushPattern(length);
        return lineType;
    };
    // Each line type built here has a 0.5 pen followed by the given element, so cases differ only
    // in that element.
    auto withElement = [](TextLineTypePatternConfig config) {
        auto lineType = std::make_shared<LineType>(4);
        lineType->pushPattern(0.5f);
        lineType->pushPattern(std::move(config));
        return lineType;
    };
    TextLineTypePatternConfig shifted = element(textA);
    // A 1e-3 shift in y is beyond the offset tolerance.
    shifted.offset = geometry::Vector2d(0.0, 1e-3);
    TextLineTypePatternConfig turned = element(textA);
    // 1e-6 is beyond the 1e-7 rotation tolerance.
    turned.rotation = 1e-6f;
    TextLineTypePatternConfig nearlyScaled = element(textA);
    // A difference of 5e-8 in element scale stays within tolerance.
    nearlyScaled.scale = 1.00000005f;

    struct Case
    {
        const char* label;
        std::shared_ptr<LineType> a, b;
        bool equal;
    };
    // Scales and pen lengths that differ by about 5e-8 compare equal, while differences of 1e-3 or
    // 1e-4 do not. "pen against text element" has two entries on each side, so only the second
    // entry's kind separates them. Texts compare by content, not by object: "dash" in two objects
    // is equal.
    const Case cases[] = {
        {"scales 1 and 1.00000005", pens({0.5f, -0.25f}, 1.0), pens({0.5f, -0.25f}, 1.00000005), true},
        {"scales 1 and 1.001", pens({0.5f, -0.25f}, 1.0), pens({0.5f, -0.25f}, 1.001), false},
        {"pens 0.1 and 0.10000005", pens({0.1f}, 1.0), pens({0.10000005f}, 1.0), true},
        {"pens 0.1 and 0.1001", pens({0.1f}, 1.0), pens({0.1001f}, 1.0), false},
        {"element counts differ", pens({0.5f}, 1.0), pens({0.5f, 0.5f}, 1.0), false},
        {"pen against text element", pens({0.5f, 0.0f}, 1.0), withElement(element(textA)), false},
        {"equal texts in two objects", withElement(element(textA)), withElement(element(textB)), true},
        {"different texts", withElement(element(textA)), withElement(element(textC)), false},
        {"text against none", withElement(element(textA)), withElement(element(nullptr)), false},
        {"no texts on either side", withElement(element(nullptr)), withElement(element(nullptr)), true},
        {"element types differ", withElement(element(textA, 1)), withElement(element(textA, 2)), false},
        {"rotation modes differ", withElement(element(textA, 1, 0)), withElement(element(textA, 1, 2)), false},
        {"offset beyond the tolerance", withElement(element(textA)), withElement(shifted), false},
        {"rotation beyond 1e-7", withElement(element(textA)), withElement(turned), false},
        {"element scale within 1e-7", withElement(element(textA)), withElement(nearlyScaled), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(*c.a == *c.b, c.equal) << c.label;

    // Name and continuence do not count; a cleared line type equals a new one.
    auto named = pens({0.5f}, 1.0);
    named->setName("A");
    named->setContinuence(true);
    auto other = pens({0.5f}, 1.0);
    other->setName("B");
    EXPECT_TRUE(*named == *other);
    named->clearPatterns();
    // The ids differ as well (3 against 9), so the id does not take part in equality either.
    EXPECT_TRUE(*named == LineType(9));
}

TEST_F(LineTypes, LineType3dKeepsItsOwnDataAwayFromTheEngine)
{
    // Id 0 makes a LineType3d invalid.
    LineType3d zero(0);
    EXPECT_FALSE(zero.isValid());
    EXPECT_EQ(zero.getType(), SceneResourceType::LineType3d);

    LineType3d lineType(7);
    // A nonzero id is enough for validity; no engine object is involved.
    EXPECT_TRUE(lineType.isValid());
    EXPECT_EQ(lineType.getId(), 7u);
    rec::clearCalls();
    lineType.setName("dashdot");
    lineType.setScale(2.0);
    lineType.pushPattern(0.5f);
    lineType.pushPattern(element(nullptr)); // an empty text path is accepted
    LineType& base = lineType;
    base.pushPattern(-0.25f); // reaches the 3D data through the base as well
    // On failure the message prints the first unexpected call.
    EXPECT_TRUE(rec::calls().empty()) << rec::lines().front();
    EXPECT_EQ(lineType.name(), "dashdot");
    EXPECT_EQ(base.name(), "dashdot");
    // The name set above lives in the 3D data, not in the base impl.
    EXPECT_EQ(lineType.impl()->name, "") << "the base's own name is untouched";
    EXPECT_TRUE(lineType.impl()->patterns.empty());
    // All three pushes, including the one made through the base reference, went to the 3D list.
    EXPECT_EQ(lineType.impl3d()->patterns.size(), 3u);
    lineType.setContinuence(true);
    EXPECT_TRUE(lineType.impl()->continuence) << "continuence is the base's";

    // Copies alias both objects; equality compares the 3D data.
    LineType3d copy = lineType;
    // The copy shares the data, so a scale set on it is read back exactly from the original.
    copy.setScale(2.00000005);
    EXPECT_EQ(lineType.getScale(), 2.00000005);
    LineType3d other(8);
    other.setScale(2.0);
    other.pushPattern(0.5f);
    other.pushPattern(element(nullptr));
    other.pushPattern(-0.25f);
    // Equal despite scale 2.0 against 2.00000005, id 8 against 7, and no name on other: only the
    // scale within tolerance and the pattern sequence are compared.
    EXPECT_TRUE(other == lineType);
    other.clearPatterns();
    EXPECT_FALSE(other == lineType);
}

TEST_F(LineTypes, RegistryCreatesReplacesAndRemoves)
{
    LineTypeManager& registry = LineTypeManager::getInstance();
    auto text = engineText("T");
    TextLineTypePatternConfig config = element(text);
    config.scale = 0.5f;
    // pen and gap leave kind at its default and are sent as pens by their length; the negative
    // length is passed through as is.
    LineTypePara pen;
    pen.length = 0.5;
    LineTypePara textPara;
    // Kind 3 makes create use textConfig and push a path element.
    textPara.kind = 3;
    textPara.textConfig = config;
    LineTypePara gap;
    gap.length = -0.25;

    rec::clearCalls();
    // create builds a new line type under the name, assigns it a nonzero id and pushes the
    // parameters in order.
    const auto first = registry.create({pen, textPara, gap}, "registry-dash-text");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "registry-dash-text");
    EXPECT_NE(first->getId(), 0u);
    const std::string path = rec::name(text->impl()->getPath()->handle());
    const std::string id = std::to_string(first->getId());
    // The business id sent is the id the registry assigned, hence the expectation built from
    // getId.
    EXPECT_EQ(styleCalls(*first),
              (std::vector<std::string>{"hxr2dCreateLineType()", "hxr2dSetLineTypeBusinessId(LT, " + id + ")",
                                        "hxr2dPushLineTypePen(LT, 0.5)",
                                        "hxr2dPushLineTypePath(LT, " + path
                                            + ", {elementType=1, rotation=0, rotationMode=0, scale=0.5, offsetX=0, "
                                              "offsetY=0})",
                                        "hxr2dPushLineTypePen(LT, -0.25)"}));
    ASSERT_EQ(first->impl()->patterns.size(), 3u);
    EXPECT_EQ(std::next(first->impl()->patterns.begin())->textPath, text) << "shared, not copied";
    EXPECT_EQ(registry.getLineType("registry-dash-text"), first);

    // Creating under a name already registered replaces the entry with a new object.
    const auto second = registry.create({pen}, "registry-dash-text");
    EXPECT_NE(second, first);
    EXPECT_EQ(registry.getLineType("registry-dash-text"), second);
    EXPECT_EQ(first->impl()->patterns.size(), 3u) << "the replaced line type lives on in its holders";

    // An empty parameter list still yields a line type, with no patterns.
    const auto empty = registry.create({}, "registry-empty");
    EXPECT_TRUE(empty->impl()->patterns.empty());

    EXPECT_EQ(registry.getLineType("registry-never"), nullptr);
    EXPECT_FALSE(registry.isLineTypeExist("registry-never"));
    // Removing an unknown name has no effect on the test; no expectation follows from it.
    registry.remove("registry-never");
    EXPECT_TRUE(registry.isLineTypeExist("registry-dash-text"));
    // Lookup is case-sensitive.
    EXPECT_FALSE(registry.isLineTypeExist("Registry-dash-text")) << "names are exact";
    registry.remove("registry-dash-text");
    registry.remove("registry-empty");
    EXPECT_FALSE(registry.isLineTypeExist("registry-dash-text"));
    EXPECT_EQ(registry.getLineType("registry-empty"), nullptr);
}

} // namespace
} // namespace mervik::SceneBridge
