/*
 * Checks the layout value types: applying an alignment preset sets both directions of an anchor
 * and nothing else, out-of-range presets change nothing, constructors and config types have fixed
 * defaults, and anchor equality compares every field, treating a destroyed relative widget as a
 * null entry.
 */
#include "ZornaLayoutTypes.h"

#include <gtest/gtest.h>

using H = ZornaLayoutHorizontal;
using V = ZornaLayoutVertical;
using A = ZornaLayoutAlignment;

TEST(LayoutTypes, PresetsSetBothDirections)
{
    // Each row pairs one of the nine presets with the horizontal and vertical directions it must
    // produce.
    const struct
    {
        A alignment;
        H horizontal;
        V vertical;
    } table[] = {
        {A::TopLeft, H::Left, V::Top},          {A::TopCenter, H::Center, V::Top},
        {A::TopRight, H::Right, V::Top},        {A::CenterLeft, H::Left, V::Center},
        {A::Center, H::Center, V::Center},      {A::CenterRight, H::Right, V::Center},
        {A::BottomLeft, H::Left, V::Bottom},    {A::BottomCenter, H::Center, V::Bottom},
        {A::BottomRight, H::Right, V::Bottom},
    };
    for (const auto& row : table) {
        // The anchor starts at Center/Center with offsets 3,4 and draggable set, so the checks
        // show that applyPreset rewrites only the two directions.
        ZornaLayoutAnchor anchor(H::Center, V::Center, 3, 4);
        anchor.draggable = true;
        anchor.applyPreset(row.alignment);
        EXPECT_EQ(anchor.horizontal, row.horizontal) << static_cast<int>(row.alignment);
        EXPECT_EQ(anchor.vertical, row.vertical) << static_cast<int>(row.alignment);
        EXPECT_EQ(anchor.offsetX, 3);
        EXPECT_EQ(anchor.offsetY, 4);
        EXPECT_TRUE(anchor.draggable);
    }

    ZornaLayoutAnchor anchor(H::Right, V::Center, 0, 0);
    // The values 9 and -1 lie just outside the nine presets; the anchor keeps Right/Center, so
    // invalid presets are ignored.
    anchor.applyPreset(static_cast<A>(9));
    anchor.applyPreset(static_cast<A>(-1));
    EXPECT_EQ(anchor.horizontal, H::Right);
    EXPECT_EQ(anchor.vertical, V::Center);
}

TEST(LayoutTypes, AlignmentConstructorAndDefaults)
{
    QWidget widget;
    // The alignment constructor maps BottomRight to Right and Bottom and stores the relative
    // widget list; both drag flags start false.
    const ZornaLayoutAnchor anchor(A::BottomRight, 16, 16, {&widget});
    EXPECT_EQ(anchor.horizontal, H::Right);
    EXPECT_EQ(anchor.vertical, V::Bottom);
    EXPECT_FALSE(anchor.draggable);
    EXPECT_FALSE(anchor.dragByBackgroundOnly);
    ASSERT_EQ(anchor.relativeWidgets.size(), 1);
    EXPECT_EQ(anchor.relativeWidgets.first().data(), &widget);

    EXPECT_EQ(ZornaLayoutOverlayConfig().displayMode, ZornaLayoutOverlayDisplayMode::ToolWindow);
    // The display mode's numeric value is pinned as well as its name.
    EXPECT_EQ(static_cast<int>(ZornaLayoutOverlayConfig().displayMode), 1);
    EXPECT_EQ(ZornaLayoutSlotConfig().value, 5);
    const ZornaLayoutAnchor defaults;
    EXPECT_EQ(defaults.horizontal, H::Left);
    EXPECT_EQ(defaults.vertical, V::Top);
    EXPECT_TRUE(defaults.relativeWidgets.isEmpty());
}

TEST(LayoutTypes, EqualityComparesEveryFieldAndLiveWidgets)
{
    QWidget keep;
    const ZornaLayoutAnchor base(A::Center, 2, 3, {&keep});
    ZornaLayoutAnchor other = base;
    EXPECT_TRUE(base == other);
    other.dragByBackgroundOnly = true;
    EXPECT_TRUE(base != other);
    other = base;
    other.offsetY = 4;
    EXPECT_NE(base, other);
    other = base;
    // A null entry still lengthens the list, so it makes the anchors differ.
    other.relativeWidgets.append(nullptr);
    EXPECT_NE(base, other);

    // A destroyed relative widget compares like a null entry.
    auto* gone = new QWidget;
    // Once gone is deleted, its entry must read as null for withGone to equal withNull.
    const ZornaLayoutAnchor withGone(A::TopLeft, 0, 0, {gone, &keep});
    delete gone;
    const ZornaLayoutAnchor withNull(A::TopLeft, 0, 0, {nullptr, &keep});
    EXPECT_EQ(withGone, withNull);
}
