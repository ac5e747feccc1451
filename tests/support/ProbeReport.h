#pragma once

#include <QString>
#include <QStringList>

namespace tarsilon::test {

// The report a probe module writes from inside the host: one tab-separated record a line, its kind first.
struct ProbeReport
{
    QStringList lines;

    // The records of `kind`, each without its kind.
    QStringList records(const QString& kind) const
    {
        QStringList found;
        for (const QString& line : lines)
            if (line.section('\t', 0, 0) == kind)
                found << line.section('\t', 1);
        return found;
    }
};

} // namespace tarsilon::test
