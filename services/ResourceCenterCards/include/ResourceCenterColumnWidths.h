#pragma once

#include <QList>

// One column of a row fitted by distributeColumnWidths. A weight of 0 or less keeps the column out of
// that direction.
struct DownloadColumnSpec
{
    int minimum = 0;
    int preferred = 0;
    int maximum = 0;
    int growWeight = 0;
    int shrinkWeight = 0;
};

struct DownloadColumnWidths
{
    QList<int> widths; // one per column, in the order of the column specs
    int slack = 0;     // available width the columns leave over, 0 or more
    int overflow = 0;  // width by which the columns exceed the available width, 0 or more

    bool operator==(const DownloadColumnWidths& o) const
    {
        return widths == o.widths && slack == o.slack && overflow == o.overflow;
    }
};

// Fits the columns into `available` px: each starts at its preferred width clamped to its limits; a
// surplus goes to the growing columns and a deficit comes from the shrinking ones, in proportion to their
// weights and within their limits. Pure; allocates only the result.
DownloadColumnWidths distributeColumnWidths(int available, const QList<DownloadColumnSpec>& columns);
