// The pure layout functions of the card views: column widths of a table row and the card grid.
#include "ResourceCenterCardGridLayout.h"
#include "ResourceCenterColumnWidths.h"

#include <gtest/gtest.h>

namespace {

// Joins the values into one comma-separated string, such as "60,40", so a failed comparison prints
// the whole row at once.
QString str(const QList<int>& v)
{
    QStringList parts;
    for (int i : v)
        parts << QString::number(i);
    return parts.join(',');
}

// The recent table's columns; the actions column fixed at `actions`.
QList<DownloadColumnSpec> homeColumns(int actions)
{
    // Going by the case labels, each spec reads minimum, preferred, maximum, grow weight and
    // shrink weight; only the first and seventh columns grow (3 : 4), and the preferred widths add
    // up to 1720 px.
    return {{200, 280, 480, 3, 3}, {80, 160, 160, 0, 2}, {80, 160, 160, 0, 2}, {160, 200, 200, 0, 2},
            {80, 160, 160, 0, 1},  {80, 160, 160, 0, 2}, {200, 320, 720, 4, 4}, {actions, actions, actions, 0, 0}};
}

TEST(ColumnWidths, SharesSurplusAndDeficitByWeightWithinLimits)
{
    struct Case {
        const char* label;
        int available;
        QList<DownloadColumnSpec> columns;
        QList<int> widths;
        int slack;
        int overflow;
    };
    // Worked cases: at 1790 px the 70 px surplus splits 3 : 4 into 30 and 40; at 2420 px the first
    // column's 300 px share stops at its 480 maximum and the seventh takes 400, leaving 100 slack;
    // at 600 px the minimums alone need 1160, so 560 overflows; 5 px split 1 : 1 floors the first
    // column to 2 and carries its half pixel, giving the second 3.
    const QList<Case> cases{
        {"empty list", 100, {}, {}, 100, 0},
        {"empty list, negative width", -5, {}, {}, 0, 5},
        {"3 : 2 split", 100, {{0, 0, 1000, 3, 0}, {0, 0, 1000, 2, 0}}, {60, 40}, 0, 0},
        {"remainder carries into the next column", 5, {{0, 0, 1000, 1, 0}, {0, 0, 1000, 1, 0}}, {2, 3}, 0, 0},
        {"one free pixel goes where the carry lands", 1, {{0, 0, 1000, 1, 0}, {0, 0, 1000, 1, 0}}, {0, 1}, 0, 0},
        {"no grow weight leaves slack", 100, {{10, 50, 80, 0, 0}}, {50}, 50, 0},
        {"preferred above maximum starts at the maximum", 500, {{10, 200, 100, 1, 0}}, {100}, 400, 0},
        {"maximum below minimum starts at the minimum", 500, {{50, 200, 20, 1, 0}}, {50}, 450, 0},
        {"minimums kept with overflow", 100, {{100, 200, 300, 0, 1}, {100, 200, 300, 0, 1}}, {100, 100}, 0, 100},
        {"negative width shrinks to the minimums", -10, {{0, 10, 10, 0, 1}}, {0}, 0, 10},
        {"a full grower hands on to the others", 2420, homeColumns(280), {480, 160, 160, 200, 160, 160, 720, 280}, 100, 0},
        {"small surplus 3 : 4 to Name and Path", 1790, homeColumns(280), {310, 160, 160, 200, 160, 160, 360, 280}, 0, 0},
        {"deficit by shrink weights", 1280, homeColumns(280), {200, 102, 102, 160, 131, 102, 203, 280}, 0, 0},
        {"below every minimum", 600, homeColumns(280), {200, 80, 80, 160, 80, 80, 200, 280}, 0, 560},
    };
    for (const Case& c : cases) {
        const DownloadColumnWidths r = distributeColumnWidths(c.available, c.columns);
        EXPECT_EQ(str(r.widths), str(c.widths)) << c.label;
        EXPECT_EQ(r.slack, c.slack) << c.label;
        EXPECT_EQ(r.overflow, c.overflow) << c.label;
    }
}

using namespace ResourceCenterCardGridLayout;

TEST(CardGridLayout, ChoosesColumnsCardSizeAndGap)
{
    struct Case {
        const char* label;
        // By the labels, an input holds the view's width, its height, the item count, the
        // preferred gap and whether the size is fixed.
        Input input;
        int columns, card, gap, left, right;
    };
    // More sums of the same form: at 300 px one 264 px cell, two 16 px gaps and 1 px take 297,
    // leaving 3 split 1 : 2; with the gap clamped to 0, five 255 px cells take 1276 of 1280,
    // leaving 2 per side; at 270 px a 4 px gap lets a 253 px card fill it exactly.
    const QList<Case> cases{
        // 4 x 264 + 5 x 16 + 1 = 1137: 143 px left over, the odd one on the right.
        {"width only: most columns, 256 px cards, preferred gap", {1280, 0, 12, 16, false}, 4, 256, 16, 71, 72},
        {"too narrow for two cards: one 244 px column", {256, 0, 3, 16, false}, 1, 244, 16, 0, 0},
        {"a smaller gap buys a card nearer 256 px", {270, 0, 3, 16, false}, 1, 253, 4, 0, 0},
        {"one column with room: centred", {300, 0, 3, 16, false}, 1, 256, 16, 1, 2},
        {"fixed size ignores the height", {1280, 600, 12, 16, true}, 4, 256, 16, 71, 72},
        {"negative gap counts as 0: five 247 px cards fit", {1280, 0, 12, -4, false}, 5, 247, 0, 2, 2},
    };
    for (const Case& c : cases) {
        const Result r = compute(c.input);
        EXPECT_EQ(r.columns, c.columns) << c.label;
        EXPECT_EQ(r.cardWidth, c.card) << c.label;
        EXPECT_EQ(r.cardHeight, c.card) << c.label;
        // In every case the cell is 8 px wider than the card and the pitch 8 px more than the gap.
        EXPECT_EQ(r.cellWidth, c.card + 8) << c.label;
        EXPECT_EQ(r.gap, c.gap) << c.label;
        EXPECT_EQ(r.horizontalPitch, c.gap + 8) << c.label;
        EXPECT_EQ(r.leftMargin, c.left) << c.label;
        EXPECT_EQ(r.rightMargin, c.right) << c.label;
    }
}

TEST(CardGridLayout, PrefersAHalfVisibleLastRowAndCountsRows)
{
    // 256 px cards at gap 16 would show 9 % of a third row; the band finds a size and gap that show 30-70 %.
    const Result banded = compute({1280, 600, 10, 16, false});
    EXPECT_EQ(banded.columns, 4);
    EXPECT_GE(banded.nextRowVisiblePercent, 30);
    EXPECT_LE(banded.nextRowVisiblePercent, 70);
    EXPECT_EQ(banded.totalRows, 3);
    // The chosen result must report the same full rows as evaluate gives for its own columns, gap
    // and card width.
    const Candidate chosen = evaluate(1280, 600, banded.columns, banded.gap, banded.cardWidth);
    EXPECT_EQ(banded.fullyVisibleRows, chosen.fullyVisibleRows);

    // The item count does not change the choice; no items, no rows.
    const Result empty = compute({1280, 600, 0, 16, false});
    EXPECT_EQ(empty.totalRows, 0);
    EXPECT_EQ(empty.cardWidth, banded.cardWidth);
    EXPECT_EQ(empty.gap, banded.gap);

    // Candidates: invalid without columns or size, or when too narrow for several columns.
    EXPECT_FALSE(evaluate(1280, 0, 0, 16, 256).valid);
    EXPECT_FALSE(evaluate(1280, 0, 2, 16, 0).valid);
    // Two 252 px cells need 2 × 252 + 3 × 16 + 1 = 553 px, more than 400; a single column stays
    // valid even when wider than the view.
    EXPECT_FALSE(evaluate(400, 0, 2, 16, 244).valid);
    EXPECT_TRUE(evaluate(100, 0, 1, 16, 244).valid);
    const Candidate c = evaluate(1000, 600, 3, 16, 256);
    EXPECT_EQ(c.fullyVisibleRows, 2); // (600 - 16) / 280
    // 600 − 16 = 584 leaves 24 px after two 280 px rows, and 24 over the 264 px cell height is the
    // part of the third row in view.
    EXPECT_NEAR(c.nextRowFraction, 24.0 / 264.0, 1e-9);
}

} // namespace
