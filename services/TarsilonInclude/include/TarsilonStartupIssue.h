#pragma once

#include <QMetaType>
#include <QString>

// A problem found while the system starts, shown to the user once the way is clear.
struct TarsilonStartupIssue
{
    QString title;
    QString text;
    QString detailText;

    bool operator==(const TarsilonStartupIssue& o) const
    {
        return title == o.title && text == o.text && detailText == o.detailText;
    }
    bool operator!=(const TarsilonStartupIssue& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(TarsilonStartupIssue)
