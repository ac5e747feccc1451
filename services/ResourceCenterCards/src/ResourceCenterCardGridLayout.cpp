/*
 * Searches column counts, gaps and card sizes for a grid that fills the width and leaves the next
 * row partly visible. compute tries 8 columns down to 1, each gap from the preferred one down in
 * steps of 4 to a floor, and every card size from 244 up to the largest that fits. evaluate checks
 * each combination and measures its margins and visible rows, and offer keeps two winners: the
 * best overall and the best whose next-row fraction lies in 0.3..0.7. makeResult turns the chosen
 * winner into the public result.
 */
#include "ResourceCenterCardGridLayout.h"

#include <QtGlobal>

#include <cmath>

namespace ResourceCenterCardGridLayout {
namespace {

// Fractions closer than this count as equal, so card size and gap break the tie.
constexpr double Tolerance = 1e-4;
constexpr double BandLow = 0.3;
constexpr double BandHigh = 0.7;
// 1.328125 × 256 = 340, so card sizes never exceed LargestCard.
constexpr double LargestScale = 1.328125;

// Zero inside 0.3..0.7, otherwise the distance to the nearer bound: 0.2 gives 0.1 and 0.9 gives
// 0.2.
double bandDistance(double f)
{
    return f < BandLow ? BandLow - f : f > BandHigh ? f - BandHigh : 0.0;
}

bool inBand(double f)
{
    // The tiny slack keeps fractions computed right at a bound inside the band despite
    // floating-point rounding.
    return f >= BandLow - 1e-12 && f <= BandHigh + 1e-12;
}

// Nearer the preferred card size, then nearer the preferred gap.
bool betterOnSizeAndGap(const Candidate& a, const Candidate& b, int preferredGap)
{
    const int ja = qAbs(a.cardWidth - PreferredCard), jb = qAbs(b.cardWidth - PreferredCard);
    if (ja != jb)
        return ja < jb;
    return qAbs(a.gap - preferredGap) < qAbs(b.gap - preferredGap);
}

// True when `c` beats the tracked candidate `best` (closer to the band's middle when `byMiddle`).
bool betterByFraction(const Candidate& c, const Candidate& best, int preferredGap, bool byBandDistance)
{
    // More columns win first; then band distance, when asked; then closeness to half a row; then
    // card size and gap.
    if (c.columns != best.columns)
        return c.columns > best.columns;
    if (byBandDistance) {
        const double dc = bandDistance(c.nextRowFraction), db = bandDistance(best.nextRowFraction);
        if (db - dc > Tolerance)
            return true;
        if (dc - db > Tolerance)
            return false;
    }
    const double mc = qAbs(c.nextRowFraction - 0.5), mb = qAbs(best.nextRowFraction - 0.5);
    if (mb - mc > Tolerance)
        return true;
    if (mc - mb > Tolerance)
        return false;
    return betterOnSizeAndGap(c, best, preferredGap);
}

} // namespace

Candidate evaluate(int width, int height, int columns, int gap, int cardSize)
{
    Candidate c;
    if (columns <= 0 || cardSize <= 0)
        return c;
    const int cell = cardSize + CellPadding;
    // n cells, n + 1 gaps and one spare pixel: 4 columns of 256 px cards with gap 16 need 4 × 264
    // + 5 × 16 + 1 = 1137. qint64 keeps the product from overflowing.
    const qint64 needed = qint64(columns) * cell + qint64(columns + 1) * gap + 1;
    // A single column is accepted even when it is too wide, so the search always has a candidate.
    if (columns > 1 && width < needed)
        return c;
    c.valid = true;
    c.columns = columns;
    c.gap = gap;
    c.cardWidth = c.cardHeight = cardSize;
    c.cellWidth = c.cellHeight = cell;
    // The leftover width is split with the odd pixel going right: 7 gives 3 left and 4 right.
    const qint64 leftover = qMax<qint64>(0, width - needed);
    c.leftMargin = int(leftover / 2);
    c.rightMargin = int(leftover - c.leftMargin);
    if (height > 0) {
        // Height 600, gap 16, cell 264: (600 − 16) / 280 = 2 full rows; rest = 600 − (560 + 16) =
        // 24, so the fraction is 24/264 ≈ 0.09.
        c.fullyVisibleRows = qMax(0, (height - gap) / (gap + cell));
        const int rest = qMin(cell, height - (c.fullyVisibleRows * (gap + cell) + gap));
        c.nextRowFraction = rest >= 1 ? double(rest) / cell : 0.0;
    }
    return c;
}

Result makeResult(const Candidate& candidate, const Input& input, int width, int height)
{
    Result r;
    r.viewportWidth = width;
    r.viewportHeight = height;
    if (!candidate.valid)
        return r;
    r.columns = candidate.columns;
    r.cardWidth = candidate.cardWidth;
    r.cardHeight = candidate.cardHeight;
    r.cellWidth = candidate.cellWidth;
    r.cellHeight = candidate.cellHeight;
    // Ceiling division; zero items give zero rows.
    r.totalRows = input.itemCount > 0 ? (input.itemCount + candidate.columns - 1) / candidate.columns : 0;
    r.fullyVisibleRows = candidate.fullyVisibleRows;
    r.nextRowVisiblePercent = int(std::round(candidate.nextRowFraction * 100.0));
    r.gap = candidate.gap;
    r.horizontalPitch = r.verticalPitch = candidate.gap + CellPadding;
    r.leftMargin = candidate.leftMargin;
    r.topMargin = candidate.topMargin;
    r.rightMargin = candidate.rightMargin;
    r.bottomMargin = candidate.bottomMargin;
    return r;
}

Result compute(const Input& input)
{
    const int width = qMax(1, input.viewportWidth);
    const int height = qMax(0, input.viewportHeight);
    const int preferredGap = qMax(0, input.preferredGap);
    // Gaps never go below 4, or below the preferred gap when that is smaller.
    const int smallestGap = qMin(preferredGap, 4);

    Candidate overall, band;
    auto offer = [&](const Candidate& c) {
        if (!c.valid)
            return;
        // In fixed-size mode the visible fraction plays no part: more columns win, then card size
        // and gap.
        if (input.fixedSizeMode) {
            if (!overall.valid || c.columns > overall.columns
                || (c.columns == overall.columns && betterOnSizeAndGap(c, overall, preferredGap)))
                overall = c;
            return;
        }
        if (!overall.valid || betterByFraction(c, overall, preferredGap, true))
            overall = c;
        // Inside the band every distance is zero, so that comparison is skipped.
        if (inBand(c.nextRowFraction) && (!band.valid || betterByFraction(c, band, preferredGap, false)))
            band = c;
    };

    for (int n = 8; n >= 1; --n) {
        // A preferred gap of 16 gives 16, 12, 8, 4; a preferred gap of 6 gives 6, 4. The loop
        // stops after the floor.
        for (int v = preferredGap;; v = qMax(smallestGap, v - 4)) {
            // For 1000 px, 3 columns and gap 16: (999 − 64) / 3 = 311, so sizes run up to (311 −
            // 8) = 303.
            const int perColumn = (width - 1 - (n + 1) * v) / n;
            const int largest = int(std::floor(qMin(LargestScale, double(perColumn - CellPadding) / PreferredCard)
                                               * PreferredCard));
            if (largest >= SmallestCard) {
                for (int s = SmallestCard; s <= largest; ++s)
                    offer(evaluate(width, height, n, v, s));
            } else if (n == 1) {
                offer(evaluate(width, height, n, v, SmallestCard));
            }
            if (v == smallestGap)
                break;
        }
    }
    // The in-band winner is preferred; the overall best is used only when no candidate fell in the
    // band.
    return makeResult(band.valid ? band : overall, input, width, height);
}

} // namespace ResourceCenterCardGridLayout
