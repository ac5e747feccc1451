/*
 * Exercises the Linetype and LinetypeDash data model and its rules. The tests cover a new
 * element's defaults, how flag setters change flag bits and element type, and bounds checks on
 * dashAt and dashView. They also check that copying into a sink that is too small returns false
 * and leaves count 0. Elements built by textDash carry strings holding zero bytes, so the copy,
 * assignment, move and view round-trip tests would see any loss of bytes after the first zero. The
 * move tests pin down what moved-from linetypes and elements still hold.
 */
#include "ShapeKernel/Linetype.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using mervik::geometry::ArraySink;
using mervik::geometry::ArrayView;

namespace {

// Built with an explicit length so all 4 bytes, zero bytes included, stay in the string.
const std::string kZeroText("a\0b\0", 4);

// Fills every string field, some with zero bytes, plus the offset, style handle and complex symbol
// fields. A copy path that drops any of them then fails the comparisons.
LinetypeDash textDash(double length)
{
    LinetypeDash d;
    d.setLength(length);
    d.setEmbeddedTextString(true);
    d.setTextString(kZeroText);
    d.setTextStyleFileName(std::string("f\0nt", 4));
    d.setTextStyleBigFontFileName(std::string("\0", 1));
    d.setTextStyleTypeface("face");
    d.setShapeOffset(0.5, -0.25);
    d.setStyleHandle(42);
    ComplexSymbolView cs;
    cs.kind = 7;
    cs.data2 = 99;
    d.setComplexSymbolView(cs);
    return d;
}

// Compares the four string fields through their views, which carry a size and so include any zero
// bytes.
void expectSameStrings(const LinetypeDash& a, const LinetypeDash& b)
{
    EXPECT_EQ(a.textStringView(), b.textStringView());
    EXPECT_EQ(a.textStyleFileNameView(), b.textStyleFileNameView());
    EXPECT_EQ(a.textStyleBigFontFileNameView(), b.textStyleBigFontFileNameView());
    EXPECT_EQ(a.textStyleTypefaceView(), b.textStyleTypefaceView());
}

} // namespace

TEST(LinetypeModel, NewDashHasTheDefaults)
{
    const LinetypeDash d;
    EXPECT_EQ(d.elementType(), LinetypeDash::Dash);
    EXPECT_EQ(d.length(), 0.0);
    EXPECT_EQ(d.shapeScale(), 1.0);
    EXPECT_EQ(d.shapeRotation(), 0.0);
    // A new element has no flag bit set. Its complex symbol defaults to scale 1 and kind 0, and a
    // default view starts with scale 1 as well.
    EXPECT_EQ(d.flags(), 0);
    EXPECT_TRUE(d.textStringView().empty());
    EXPECT_TRUE(d.textStyleTypefaceView().empty());
    EXPECT_EQ(d.complexSymbolView().scale, 1.0);
    EXPECT_EQ(d.complexSymbolView().kind, 0);
    const LinetypeDashView v;
    EXPECT_EQ(v.shapeScale, 1.0);
    EXPECT_EQ(v.complexSymbol.scale, 1.0);
}

TEST(LinetypeModel, FlagSettersAndElementType)
{
    LinetypeDash d;
    d.setEmbeddedTextString(true);
    // Embedded text is bit 0x2 and also makes the element a Text.
    EXPECT_EQ(d.flags(), 0x2);
    EXPECT_EQ(d.elementType(), LinetypeDash::Text);
    d.setEmbeddedTextString(false);
    EXPECT_EQ(d.flags(), 0);
    // Clearing the flag removes the bit but leaves elementType at Text.
    EXPECT_EQ(d.elementType(), LinetypeDash::Text) << "clearing keeps the type";

    d.setComplexSymbol(false);
    EXPECT_EQ(d.elementType(), LinetypeDash::Text) << "a Text is not a complex symbol";
    d.setComplexSymbol(true);
    EXPECT_TRUE(d.isComplexSymbol());
    d.setComplexSymbol(false);
    // Turning the complex-symbol flag on and then off returns the element to Dash, which a bare
    // clear on a Text does not.
    EXPECT_EQ(d.elementType(), LinetypeDash::Dash);

    LinetypeDash r;
    r.setRotationUpright(true);
    r.setRotationAbsolute(true);
    // Upright and absolute give 0x9. The shape flag adds 0x4 and makes it a Shape, and clearing
    // upright drops 0x8, leaving 0x5.
    EXPECT_EQ(r.flags(), 0x9);
    r.setEmbeddedShape(true);
    EXPECT_EQ(r.flags(), 0xD);
    EXPECT_EQ(r.elementType(), LinetypeDash::Shape);
    r.setRotationUpright(false);
    EXPECT_EQ(r.flags(), 0x5);
    r.setFlags(0xF0F0);
    EXPECT_EQ(r.flags(), 0xF0F0) << "other bits are kept";
}

TEST(LinetypeModel, DashAtAndDashViewBounds)
{
    Linetype lt;
    lt.appendDash(textDash(1.0));
    // Both -1 and the first index past the end throw std::out_of_range.
    EXPECT_THROW(lt.dashAt(-1), std::out_of_range);
    EXPECT_THROW(lt.dashAt(1), std::out_of_range);
    try {
        lt.dashAt(1);
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
    LinetypeDashView v;
    EXPECT_TRUE(lt.dashView(0, v));
    EXPECT_EQ(v.textString, kZeroText);
    // An out-of-range index returns false and resets the view to its defaults, scale 1 and empty
    // text.
    EXPECT_FALSE(lt.dashView(1, v));
    EXPECT_EQ(v.shapeScale, 1.0);
    EXPECT_TRUE(v.textString.empty());
}

TEST(LinetypeModel, SinksThatAreTooSmallGiveFalseAndCountZero)
{
    Linetype lt;
    lt.appendDash(textDash(1.0));
    lt.appendDash(LinetypeDash());
    std::vector<LinetypeDashView> one(1);
    ArraySink<LinetypeDashView> small(one.data(), one.size());
    // The count preset to 5 is reset to 0 when two elements do not fit in one slot.
    small.count = 5;
    EXPECT_FALSE(lt.copyDashViews(small));
    EXPECT_EQ(small.count, 0u);
    ArraySink<LinetypeDashView> none;
    EXPECT_FALSE(lt.copyDashViews(none));
    EXPECT_EQ(none.count, 0u);
    // A default sink has no room, which fails for two elements but succeeds for an empty linetype.
    EXPECT_TRUE(Linetype().copyDashViews(none)) << "no elements always fit";

    const LinetypeDash& d = lt.dashAt(0);
    std::vector<char> exact(4), three(3);
    ArraySink<char> fits(exact.data(), exact.size());
    // The 4-byte text fits a 4-slot sink exactly, while 3 slots fail and write nothing.
    EXPECT_TRUE(d.copyTextString(fits));
    EXPECT_EQ(std::string(exact.data(), fits.count), kZeroText);
    ArraySink<char> tooSmall(three.data(), three.size());
    EXPECT_FALSE(d.copyTextString(tooSmall));
    EXPECT_EQ(tooSmall.count, 0u);
    // A null buffer fails even with a stated capacity of 10.
    ArraySink<char> noData(nullptr, 10);
    EXPECT_FALSE(d.copyTextStyleTypeface(noData));
    EXPECT_EQ(noData.count, 0u);
    ArraySink<char> emptyOk;
    EXPECT_TRUE(LinetypeDash().copyTextStyleFileName(emptyOk));
}

TEST(LinetypeModel, ZeroBytesSurviveEveryCopyPath)
{
    const LinetypeDash original = textDash(-0.5);
    LinetypeDash copied(original);
    LinetypeDash assigned;
    assigned = original;
    // Moved from a temporary copy, so all three paths start from the same record.
    LinetypeDash moved{LinetypeDash(original)};
    for (const LinetypeDash* d : {&copied, &assigned, &moved}) {
        expectSameStrings(*d, original);
        EXPECT_EQ(d->textStringView().size(), 4u);
    }

    Linetype lt;
    lt.setPatternLength(3.0);
    lt.appendDash(original);
    lt.appendDash(textDash(2.0));
    std::vector<LinetypeDashView> views(2);
    ArraySink<LinetypeDashView> sink(views.data(), views.size());
    // The copied views round-trip through setDashes into a fresh linetype, which must keep the
    // strings, the complex symbol's data2 and the style handle.
    ASSERT_TRUE(lt.copyDashViews(sink));
    Linetype rebuilt;
    rebuilt.setDashes(ArrayView<LinetypeDashView>(views.data(), sink.count));
    ASSERT_EQ(rebuilt.dashCount(), 2u);
    expectSameStrings(rebuilt.dashAt(0), original);
    EXPECT_EQ(rebuilt.dashAt(0).complexSymbolView().data2, 99u);
    EXPECT_EQ(rebuilt.dashAt(0).styleHandle(), 42u);

    // Views into the linetype's own elements, written back into it.
    lt.setDashes(ArrayView<LinetypeDashView>(views.data(), sink.count));
    ASSERT_EQ(lt.dashCount(), 2u);
    expectSameStrings(lt.dashAt(0), original);

    // Copy construction and assignment both keep the elements and the pattern length 3.
    const Linetype copy(lt);
    Linetype assignedLt;
    assignedLt = lt;
    for (const Linetype* t : std::vector<const Linetype*>{&copy, &assignedLt}) {
        ASSERT_EQ(t->dashCount(), 2u);
        expectSameStrings(t->dashAt(0), original);
        EXPECT_EQ(t->patternLength(), 3.0);
    }
}

TEST(LinetypeModel, MovesLeaveThePartsStates)
{
    Linetype lt;
    lt.setPatternLength(4.5);
    lt.appendDash(textDash(1.0));
    Linetype taken(std::move(lt));
    EXPECT_EQ(taken.dashCount(), 1u);
    EXPECT_EQ(taken.patternLength(), 4.5);
    // Moving out empties the source's elements, making it continuous, while its pattern length
    // stays 4.5.
    EXPECT_TRUE(lt.isContinuous());
    EXPECT_EQ(lt.patternLength(), 4.5) << "the source keeps its pattern length";

    Linetype target;
    target.appendDash(LinetypeDash());
    target.appendDash(LinetypeDash());
    // Move assignment replaces target's two elements with taken's one and leaves taken with none.
    target = std::move(taken);
    EXPECT_EQ(target.dashCount(), 1u);
    EXPECT_EQ(taken.dashCount(), 0u);
    EXPECT_EQ(taken.patternLength(), 4.5);

    // A moved-from element can take a record again by move assignment.
    LinetypeDash a = textDash(1.0);
    LinetypeDash b(std::move(a));
    a = std::move(b);
    EXPECT_EQ(a.textStringView(), kZeroText);
}

TEST(LinetypeModel, SetDashesWithAnEmptyViewKeepsThePatternLength)
{
    Linetype lt;
    lt.setPatternLength(2.0);
    lt.appendDash(LinetypeDash());
    LinetypeDashView v;
    // A null view, even with count 3, clears the elements and leaves the pattern length at 2.
    lt.setDashes(ArrayView<LinetypeDashView>(nullptr, 3));
    EXPECT_TRUE(lt.isContinuous());
    EXPECT_EQ(lt.patternLength(), 2.0);
    lt.setDashes(ArrayView<LinetypeDashView>(&v, 1));
    // A one-element view of a default view gives one element, and numDashes reports 1.
    EXPECT_EQ(lt.numDashes(), 1);
    // A zero-count view clears the elements again.
    lt.setDashes(ArrayView<LinetypeDashView>(&v, 0));
    EXPECT_TRUE(lt.isContinuous());
}
