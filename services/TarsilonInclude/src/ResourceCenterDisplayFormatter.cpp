/*
 * Turns raw values into short display strings for a resource list: byte counts in binary units,
 * file format labels, data type names, relative "opened" times and a "folder > file" location.
 * Every user-visible text goes through QCoreApplication::translate under the
 * "ResourceCenterDisplayFormatter" context. formatLastOpened wraps formatRelativeTime, using the
 * current UTC time as "now". The two *TextShapes functions return one sample per output form, each
 * at its widest, so that callers can reserve room for any value the matching formatter can
 * produce.
 */
#include "ResourceCenterDisplayFormatter.h"

#include "TarsilonFilePolicy.h"

#include <os/FileNames.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace ResourceCenterDisplayFormatter {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ResourceCenterDisplayFormatter", text);
}

} // namespace

QString formatByteSize(qint64 bytes, int decimals)
{
    // A negative count yields an empty string rather than a size.
    if (bytes < 0)
        return QString();
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double x = double(bytes);
    int unit = 0;
    // Divides by 1024 at most four times, so anything from 1 PB upward stays in TB; for example,
    // 2^50 bytes shows as 1024 TB.
    while (x >= 1024.0 && unit < 4) {
        x /= 1024.0;
        ++unit;
    }
    // Counts below 1024 are printed as a whole number with no decimals, for example "1023 B".
    if (unit == 0)
        return QStringLiteral("%1 B").arg(bytes);
    // The decimals are clamped to 0..4 and the separator follows the default locale; for example,
    // 1536 bytes with 2 decimals gives "1.50 KB".
    return QStringLiteral("%1 %2").arg(QLocale().toString(x, 'f', std::clamp(decimals, 0, 4)),
                                       QLatin1String(units[unit]));
}

QStringList byteSizeTextShapes(int decimals)
{
    // The largest count of each unit rounds up to four whole digits.
    QStringList shapes{formatByteSize(1023, decimals)};
    // next takes the values 2^20, 2^30, 2^40 and 2^50; for example, 2^20 - 1 = 1048575 divides
    // once to 1023.999 and stays in KB, so the list holds one sample each for B, KB, MB, GB and
    // TB.
    for (qint64 next = qint64(1) << 20; next <= (qint64(1) << 50); next <<= 10)
        shapes.append(formatByteSize(next - 1, decimals));
    return shapes;
}

QString formatFileFormat(const QString& format)
{
    QString text = format.trimmed();
    // A single leading dot is dropped, so ".ply" and "ply" give the same label.
    if (text.startsWith(QLatin1Char('.')))
        text.remove(0, 1);
    const QString folded = text.toCaseFolded();
    // The comparison uses case folding, so "3DTiles", ".3dtiles" and "3D TILES" all become "3D
    // Tiles".
    if (folded == QLatin1String("3dtiles") || folded == QLatin1String("3d tiles"))
        return QStringLiteral("3D Tiles");
    static const QStringList known = {"ply", "zip", "json", "las", "laz", "e57",
                                      "obj", "osgb", "tif", "tiff", "spz"};
    // Known suffixes are shown in upper case, for example ".laz" gives "LAZ"; an unknown one is
    // returned trimmed and without its dot, in its own case.
    if (known.contains(folded))
        return folded.toUpper();
    return text;
}

QString formatDataType(const QString& dataTypeId)
{
    const QString id = dataTypeId.trimmed();
    if (!id.isEmpty()) {
        // The id is matched case-insensitively and the first match wins; both a blank display name
        // and no match give "Model".
        for (const TarsilonFilePolicy::SupportedFormat& type : TarsilonFilePolicy::supportedFormats()) {
            if (type.id.compare(id, Qt::CaseInsensitive) != 0)
                continue;
            const QString name = type.displayName.trimmed();
            return name.isEmpty() ? tr("Model") : name;
        }
    }
    return tr("Model");
}

QString formatRelativeTime(const QDateTime& time, const QDateTime& now)
{
    // A time in the future counts as zero seconds and shows as "Just now".
    const qint64 seconds = std::max<qint64>(0, time.secsTo(now));
    if (seconds < 60)
        return tr("Just now");
    // Minutes are rounded down; for example, 125 s gives "2 minutes ago".
    if (seconds < 3600)
        return tr("%1 minutes ago").arg(seconds / 60);
    // Past the first hour, local calendar days are compared rather than elapsed time; for example,
    // 23:00 seen at 02:00 the next day gives "Yesterday 23:00".
    const QDateTime local = time.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QDate day = local.date();
    if (day == today)
        return tr("Today %1").arg(local.toString(QStringLiteral("HH:mm")));
    if (day.addDays(1) == today)
        return tr("Yesterday %1").arg(local.toString(QStringLiteral("HH:mm")));
    // Seven to 29 days are shown in whole weeks rounded down, so 20 days gives "2 weeks ago"; from
    // 30 days on, the date is shown.
    const qint64 days = std::max<qint64>(0, day.daysTo(today));
    if (days < 7)
        return tr("%1 days ago").arg(days);
    if (days < 30)
        return tr("%1 weeks ago").arg(std::max<qint64>(1, days / 7));
    return local.toString(QStringLiteral("yyyy/MM/dd"));
}

QString formatLastOpened(const QDateTime& time)
{
    // An invalid time gives an empty string, not an "Opened" text.
    if (!time.isValid())
        return QString();
    return tr("Opened %1").arg(formatRelativeTime(time, QDateTime::currentDateTimeUtc()));
}

QStringList lastOpenedTextShapes()
{
    const QString lastMinute = QStringLiteral("23:59");
    // Each entry is the widest output of one branch of formatRelativeTime: 59 minutes, 6 days, and
    // 4 weeks, since 29 / 7 = 4; the last entry stands for the fixed-width date form.
    const QStringList relative{tr("Just now"),
                               tr("%1 minutes ago").arg(59),
                               tr("Today %1").arg(lastMinute),
                               tr("Yesterday %1").arg(lastMinute),
                               tr("%1 days ago").arg(6),
                               tr("%1 weeks ago").arg(4),
                               QStringLiteral("2026/12/31")};
    QStringList shapes;
    for (const QString& text : relative)
        shapes.append(tr("Opened %1").arg(text));
    return shapes;
}

QString formatLocation(const QString& path, const QString& fallbackName)
{
    const QString name = fallbackName.trimmed();
    // The path as it is: white space at the ends of its names belongs to them.
    const QString cleaned = path.trimmed().isEmpty() ? QString() : QDir::cleanPath(path);
    // A blank path, or one that cleans to ".", falls back to the trimmed fallback name.
    if (cleaned.isEmpty() || cleaned == QLatin1String("."))
        return name;
    const QFileInfo info(cleaned);
    const QString file = info.fileName();
    // When the cleaned path has no file name, as with the root "/", the fallback name is used, or
    // the path itself if that name is blank.
    if (file.isEmpty())
        return name.isEmpty() ? cleaned : name;
    // Only the immediate parent folder is named; for example, "/data/scans/site.ply" gives "scans
    // > site.ply".
    const QString folder = info.dir().dirName();
    // Bytes of a name that are not text show as U+FFFD.
    if (folder.isEmpty() || folder == QLatin1String("."))
        return tarsilon::os::FileNames::readable(file);
    return tarsilon::os::FileNames::readable(QStringLiteral("%1 > %2").arg(folder, file));
}

} // namespace ResourceCenterDisplayFormatter
