#pragma once

#include <QHash>
#include <QSet>
#include <QString>

namespace mervik::updater {

// The elements one and two levels below the root of a small XML file: the names of the first level and
// the text of each "Parent/Child" pair (the first occurrence wins).
struct XmlTwoLevels
{
    QSet<QString> sections;
    QHash<QString, QString> values;

    bool has(const QString& section) const { return sections.contains(section); }
    QString text(const QString& section, const QString& child) const
    {
        return values.value(section + QLatin1Char('/') + child);
    }
};

// False when the file is missing, unreadable, larger than 1 MiB or not well-formed XML.
bool readXmlTwoLevels(const QString& path, XmlTwoLevels* out);

} // namespace mervik::updater
