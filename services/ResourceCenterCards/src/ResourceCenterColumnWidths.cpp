/*
 * Fits column widths to an available width. Each column starts at its preferred width clamped
 * between its minimum and maximum. The difference from the target is then grown or shrunk across
 * columns by grow or shrink weights, and the result reports the leftover slack or the overflow
 * against the available width.
 */
#include "ResourceCenterColumnWidths.h"

#include <QtGlobal>

namespace {

// One direction of the fit: hands out `amount` px (taken away when `shrinking`) by the direction's
// weights, a pass at a time, until nothing is left or no column has room.
void spread(QList<int>& widths, const QList<DownloadColumnSpec>& columns, qint64 amount, bool shrinking)
{
    const int n = columns.size();
    auto weightOf = [&](int i) { return shrinking ? columns[i].shrinkWeight : columns[i].growWeight; };
    auto roomOf = [&](int i) -> qint64 {
        return shrinking ? qint64(widths[i]) - columns[i].minimum : qint64(columns[i].maximum) - widths[i];
    };
    // Each pass shares out what is still owed among the columns that have weight and room. Columns
    // capped by their room leave the excess for the next pass.
    while (amount > 0) {
        qint64 weightSum = 0;
        for (int i = 0; i < n; ++i)
            if (weightOf(i) > 0 && roomOf(i) > 0)
                weightSum += weightOf(i);
        if (weightSum <= 0)
            return;
        qint64 distributed = 0;
        qint64 remainder = 0;
        for (int i = 0; i < n; ++i) {
            const qint64 room = roomOf(i);
            if (weightOf(i) <= 0 || room <= 0)
                continue;
            // Carrying the remainder from column to column makes the integer shares add up to the
            // amount. For example, 10 px over weights 1,1,1 gives 3 (remainder 1), then 11/3 = 3
            // (remainder 2), then 12/3 = 4.
            const qint64 numerator = amount * weightOf(i) + remainder;
            const qint64 share = numerator / weightSum;
            remainder = numerator % weightSum;
            const qint64 step = qMin(room, share);
            if (step > 0) {
                widths[i] += int(shrinking ? -step : step);
                distributed += step;
            }
        }
        // When every share rounds down to zero, one pixel goes to the heaviest column with room,
        // with ties going to the lowest index. This guarantees each pass makes progress.
        if (distributed == 0) {
            int best = -1;
            for (int i = 0; i < n; ++i)
                if (weightOf(i) > 0 && roomOf(i) > 0 && (best < 0 || weightOf(i) > weightOf(best)))
                    best = i;
            if (best < 0)
                return;
            widths[best] += shrinking ? -1 : 1;
            distributed = 1;
        }
        amount -= distributed;
    }
}

} // namespace

DownloadColumnWidths distributeColumnWidths(int available, const QList<DownloadColumnSpec>& columns)
{
    DownloadColumnWidths result;
    // A negative available width is fitted as 0.
    const qint64 target = qMax(0, available);
    result.widths.reserve(columns.size());
    qint64 sum = 0;
    for (const DownloadColumnSpec& c : columns) {
        const int lo = qMax(0, c.minimum);
        const int hi = qMax(lo, c.maximum);
        const int width = qMax(lo, qMin(c.preferred, hi));
        result.widths.append(width);
        sum += width;
    }
    if (target > sum)
        spread(result.widths, columns, target - sum, false);
    else if (sum > target)
        spread(result.widths, columns, sum - target, true);

    qint64 total = 0;
    for (int w : qAsConst(result.widths))
        total += w;
    // Slack remains when the columns cannot grow enough; overflow remains when they cannot shrink
    // enough. At most one of the two is non-zero.
    result.slack = int(qMax<qint64>(0, qint64(available) - total));
    result.overflow = int(qMax<qint64>(0, total - qint64(available)));
    return result;
}
