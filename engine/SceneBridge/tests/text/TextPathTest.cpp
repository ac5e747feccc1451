// The text path resource: its defaults, validity per backend, equality over the layout properties,
// and buildMesh in text or in placed coordinates.
#include "text/TextFonts.h"

#include "SceneResource/OwnedMeshConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace mervik::SceneBridge {
namespace {

using test::meshText;
using test::TextFonts;

// A fresh Mesh-backend text with id 7 is expected to have size 12, line height ratio 1, no width
// limit and no font type. It should be opaque white, left-aligned at the origin, and have no
// decoration or linetype-marker geometry.
TEST(TextPath, ANewTextHasTheDocumentedDefaults)
{
    const TextPath text(7, TextPathBackend::Mesh);
    EXPECT_EQ(text.getId(), 7u);
    EXPECT_EQ(text.getType(), SceneResourceType::TextPath);
    EXPECT_EQ(text.getTextType(), TextType::Text);
    EXPECT_EQ(text.getFontSize(), 12.0);
    EXPECT_EQ(text.getLineHeightRatio(), 1.0);
    EXPECT_EQ(text.getWidthLimit(), 0.0);
    EXPECT_EQ(text.getFontType(), FontTypeManager::INVALID_ID);
    EXPECT_EQ(text.getXScale(), 1.0f);
    EXPECT_EQ(text.getTrackPresent(), 1.0f);
    EXPECT_EQ(text.getColor(), (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(text.getHorizontalAlign(), TextHorizontalAlignment::Left);
    EXPECT_EQ(int(text.getVerticalAlign()), 0);
    EXPECT_EQ(text.getPosition().x, 0.0);
    EXPECT_EQ(text.getPosition().y, 0.0);
    EXPECT_TRUE(text.getOverlines().empty());
    EXPECT_TRUE(text.getStrikethrough().empty());
    EXPECT_TRUE(text.getUnderline().empty());
    EXPECT_TRUE(text.getLinetypeMarkerOutlinePolylines().empty());
}

// The Mesh backend needs non-empty content and a usable size, and rejects both 0 and NaN.
// EnginePath and the unnamed value 5 count as valid even with empty content and size 0.
TEST(TextPath, ValidityDependsOnTheBackend)
{
    struct Case
    {
        const char* label;
        TextPathBackend backend;
        std::string content;
        double size;
        bool valid;
    };
    const Case cases[] = {
        {"mesh, empty content", TextPathBackend::Mesh, "", 12, false},
        {"mesh, size 0", TextPathBackend::Mesh, "a", 0, false},
        {"mesh, size NaN", TextPathBackend::Mesh, "a", std::nan(""), false},
        {"mesh, one character at 12", TextPathBackend::Mesh, "a", 12, true},
        {"engine path: valid with its engine path", TextPathBackend::EnginePath, "", 0, true},
        {"a backend value other than 1 is the engine path", TextPathBackend(5), "", 0, true},
    };
    for (const Case& c : cases) {
        TextPath text(1, c.backend);
        text.setContent(c.content);
        text.setFontSize(c.size);
        EXPECT_EQ(text.isValid(), c.valid) << c.label;
    }
}

// a and b differ in id and backend yet compare equal, so neither takes part in equality, and font
// type, colour, shape and the underline switch are ignored as well. Every layout property is
// compared exactly, so even a 1e-12 shift in y or a 1e-9 change in size breaks equality.
TEST(TextPath, EqualityComparesTheLayoutPropertiesExactly)
{
    struct Case
    {
        const char* label;
        std::function<void(TextPath&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"font type", [](TextPath& t) { t.setFontType(99); }, true},
        {"colour", [](TextPath& t) { t.setColor({1, 0, 0, 1}); }, true},
        {"shape", [](TextPath& t) { t.setShape("BOX"); }, true},
        {"decoration switch", [](TextPath& t) { t.enableUnderline(true); }, true},
        {"position y", [](TextPath& t) { t.setPosition({0, 1e-12}); }, false},
        {"content", [](TextPath& t) { t.setContent("Ab"); }, false},
        {"font size", [](TextPath& t) { t.setFontSize(12.000000001); }, false},
        {"track", [](TextPath& t) { t.setTrackPresent(1.5f); }, false},
        {"bold", [](TextPath& t) { t.setBold(true); }, false},
        {"oblique", [](TextPath& t) { t.setOblique(10); }, false},
        {"horizontal alignment", [](TextPath& t) { t.setHorizontalAlign(TextHorizontalAlignment::Right); }, false},
        {"text type", [](TextPath& t) { t.setTextType(TextType::PerGlyph); }, false},
    };
    for (const Case& c : cases) {
        TextPath a(1, TextPathBackend::Mesh), b(2, TextPathBackend::EnginePath);
        a.setContent("AB");
        b.setContent("AB");
        c.change(b);
        EXPECT_EQ(a == b, c.equal) << c.label;
    }
    // A NaN font size makes the text unequal to itself and to its copy, because NaN compares
    // unequal under floating-point ==.
    TextPath nan(3, TextPathBackend::Mesh);
    nan.setFontSize(std::numeric_limits<double>::quiet_NaN());
    const TextPath alias = nan;
    EXPECT_FALSE(nan == nan) << "a NaN is never equal, not even to itself";
    EXPECT_FALSE(alias == nan);
    // Copying a TextPath shares one text: content set through shared is read back from copy.
    TextPath copy(4, TextPathBackend::Mesh);
    TextPath shared = copy;
    shared.setContent("changed through the copy");
    EXPECT_EQ(copy.getContent(), "changed through the copy") << "copies alias one text";
}

// The last buildMesh argument picks text coordinates (true) or placed coordinates (false), and
// only the placed output moves with setPosition.
TEST(TextPath, BuildMeshPlacesByThePositionUnlessAskedForTextCoordinates)
{
    TextPath text = meshText("IL", TextFonts::get().ttf, 10.0);
    // Returns the first vertex's x and y. An empty mesh returns NaNs, which compare unequal, so
    // the checks below fail rather than pass on an empty mesh.
    auto firstX = [&](bool local) {
        MeshConfig config;
        EXPECT_EQ(text.buildMesh(0, geometry::Vector3d::kZAxis, 0.01, config, local), ResultCode::Success);
        OwnedMeshConfig owned = OwnedMeshConfig::adopt(config);
        return owned.positionCount ? std::array<float, 2>{owned.positions[0], owned.positions[1]}
                                   : std::array<float, 2>{NAN, NAN};
    };
    const auto local = firstX(true), placed = firstX(false);
    text.setPosition({100, -20});
    EXPECT_EQ(firstX(true), local) << "text coordinates do not follow the position";
    // Example: a placed first vertex at (x, y) must move to (x + 100, y - 20) after
    // setPosition({100, -20}).
    const auto moved = firstX(false);
    EXPECT_FLOAT_EQ(moved[0], placed[0] + 100.0f);
    EXPECT_FLOAT_EQ(moved[1], placed[1] - 20.0f);

    MeshConfig config;
    // Empty content is invalid for the Mesh backend, as tested above, so buildMesh returns
    // InvalidArgument and leaves config.positions null.
    text.setContent("");
    EXPECT_EQ(text.buildMesh(0, geometry::Vector3d::kZAxis, 0.01, config, true), ResultCode::InvalidArgument);
    EXPECT_EQ(config.positions, nullptr);
}

} // namespace
} // namespace mervik::SceneBridge
