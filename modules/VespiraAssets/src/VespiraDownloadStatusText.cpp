/*
 * Turns download progress records into the texts of the status button and its flyout. The private
 * helpers remainingTime and speed format numbers through a unit table, so the same formatting is
 * translated once in the module's context and once in the flyout's; the public format functions
 * only pick the table. buildDownloadStatusSummary and sortedStatusItems read the active-downloads
 * table, while itemTitle and itemDetail build one flyout row.
 */
#include "VespiraDownloadStatusText.h"

#include <QCoreApplication>

#include <algorithm>

using ResourceCenterVespira::CloudDownloadProgress;
namespace RV = ResourceCenterVespira;

namespace VespiraDownloadStatusText {

namespace {

// The unit texts exist once per context, so translators see them where they are used.
struct UnitTexts
{
    // Translation context for the whole table; each other field is a source string marked with
    // QT_TRANSLATE_NOOP in that same context, so tr below finds its translation at run time.
    const char* context;
    const char* separator;
    const char* megabytes;
    const char* kilobytes;
    const char* hours;
    const char* minutes;
    const char* seconds;
};

const UnitTexts kModuleUnits = {
    "VespiraAssets",
    QT_TRANSLATE_NOOP("VespiraAssets", " · "),
    QT_TRANSLATE_NOOP("VespiraAssets", "%1 MB/s"),
    QT_TRANSLATE_NOOP("VespiraAssets", "%1 KB/s"),
    QT_TRANSLATE_NOOP("VespiraAssets", "%1 h %2 min %3 s"),
    QT_TRANSLATE_NOOP("VespiraAssets", "%1 min %2 s"),
    QT_TRANSLATE_NOOP("VespiraAssets", "%1 s"),
};

const UnitTexts kFlyoutUnits = {
    "VespiraDownloadStatusFlyout",
    QT_TRANSLATE_NOOP("VespiraDownloadStatusFlyout", " · "),
    QT_TRANSLATE_NOOP("VespiraDownloadStatusFlyout", "%1 MB/s"),
    QT_TRANSLATE_NOOP("VespiraDownloadStatusFlyout", "%1 KB/s"),
    QT_TRANSLATE_NOOP("VespiraDownloadStatusFlyout", "%1 h %2 min %3 s"),
    QT_TRANSLATE_NOOP("VespiraDownloadStatusFlyout", "%1 min %2 s"),
    QT_TRANSLATE_NOOP("VespiraDownloadStatusFlyout", "%1 s"),
};

QString tr(const UnitTexts& units, const char* text)
{
    return QCoreApplication::translate(units.context, text);
}

QString remainingTime(qint64 seconds, const UnitTexts& units)
{
    // Negative seconds count as zero. Hours appear from 3600 s on, with minutes and seconds then
    // zero-padded: 3725 s gives "1 h 02 min 05 s", 65 s gives "1 min 05 s" and 59 s gives "59 s".
    const qint64 s = qMax<qint64>(0, seconds);
    const qint64 hours = s / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 secs = s % 60;
    if (hours >= 1)
        return tr(units, units.hours)
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(secs, 2, 10, QLatin1Char('0'));
    if (minutes > 0)
        return tr(units, units.minutes).arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return tr(units, units.seconds).arg(secs);
}

QString speed(qint64 bytesPerSecond, const UnitTexts& units)
{
    // Binary units with one decimal: 2621440 B/s is 2.5 MB/s. Below 1 MB/s kilobytes are shown
    // with a floor of 0.1, so zero or a few bytes per second reads "0.1 KB/s".
    const double kilobytes = double(bytesPerSecond) / 1024.0;
    const double megabytes = kilobytes / 1024.0;
    if (megabytes >= 1.0)
        return tr(units, units.megabytes).arg(megabytes, 0, 'f', 1);
    return tr(units, units.kilobytes).arg(qMax(0.1, kilobytes), 0, 'f', 1);
}

} // namespace

bool isActiveStatus(int status)
{
    switch (status) {
    case RV::Resolving:
    case RV::Downloading:
    case RV::Paused:
    case RV::Verifying:
    case RV::Committing:
    case RV::Discarding: return true;
    default: return false;
    }
}

QString formatRemainingTime(qint64 seconds)
{
    return remainingTime(seconds, kModuleUnits);
}

QString formatSpeed(qint64 bytesPerSecond)
{
    return speed(bytesPerSecond, kModuleUnits);
}

QString flyoutFormatRemainingTime(qint64 seconds)
{
    return remainingTime(seconds, kFlyoutUnits);
}

QString flyoutFormatSpeed(qint64 bytesPerSecond)
{
    return speed(bytesPerSecond, kFlyoutUnits);
}

QString buildDownloadStatusSummary(const ActiveDownloads& downloads)
{
    int paused = 0;
    int running = 0;
    qint64 totalSpeed = 0;
    qint64 downloadingSpeed = 0;
    qint64 missingBytes = 0;
    bool remainingKnown = false;
    // Paused records are only counted. Every other active record counts as running and adds its
    // positive speed to the total. Only Downloading records with a known total feed the time
    // estimate, so the speed of resolving or verifying records never shortens the remaining time.
    for (const CloudDownloadProgress& p : downloads) {
        if (p.status == RV::Paused) {
            ++paused;
            continue;
        }
        if (!isActiveStatus(p.status))
            continue;
        ++running;
        if (p.bytesPerSecond > 0)
            totalSpeed += p.bytesPerSecond;
        if (p.status == RV::Downloading && p.bytesTotal > 0 && p.bytesReceived >= 0) {
            // Bytes received beyond the total add nothing rather than a negative amount.
            missingBytes += qMax<qint64>(0, p.bytesTotal - p.bytesReceived);
            remainingKnown = true;
            if (p.bytesPerSecond > 0)
                downloadingSpeed += p.bytesPerSecond;
        }
    }
    if (paused == 0 && running == 0)
        return QString();
    if (running == 0)
        return paused == 1 ? QCoreApplication::translate("VespiraAssets", "1 paused download") : QCoreApplication::translate("VespiraAssets", "%1 paused downloads").arg(paused);

    QStringList parts;
    parts << (running == 1 ? QCoreApplication::translate("VespiraAssets", "1 download") : QCoreApplication::translate("VespiraAssets", "%1 downloads").arg(running));
    if (totalSpeed > 0)
        parts << formatSpeed(totalSpeed);
    // Rounds up: 5000001 missing bytes at 2500000 B/s gives 3 s, not 2. Both values come from the
    // same Downloading records.
    if (downloadingSpeed > 0 && remainingKnown)
        parts << formatRemainingTime((missingBytes + downloadingSpeed - 1) / downloadingSpeed);
    return parts.join(tr(kModuleUnits, kModuleUnits.separator));
}

QList<CloudDownloadProgress> sortedStatusItems(const ActiveDownloads& downloads)
{
    QList<CloudDownloadProgress> items;
    items.reserve(downloads.size());
    // Records whose status is outside isActiveStatus, such as Downloaded or Failed, are dropped
    // before sorting.
    for (const CloudDownloadProgress& p : downloads)
        if (isActiveStatus(p.status))
            items.append(p);
    std::sort(items.begin(), items.end(), [](const CloudDownloadProgress& a, const CloudDownloadProgress& b) {
        const bool pa = a.status == RV::Paused;
        const bool pb = b.status == RV::Paused;
        // Non-paused records sort first. Within a group, the trimmed display names are compared
        // with case-sensitive QString order, and the entry id breaks ties, so the order does not
        // depend on hash iteration.
        if (pa != pb)
            return !pa;
        const QString na = a.displayName.trimmed();
        const QString nb = b.displayName.trimmed();
        if (na != nb)
            return na < nb;
        return a.entryId < b.entryId;
    });
    return items;
}

QString itemTitle(const CloudDownloadProgress& progress)
{
    const QString name = progress.displayName.trimmed();
    return name.isEmpty() ? QCoreApplication::translate("VespiraDownloadStatusFlyout", "Vespira result") : name;
}

QString itemDetail(const CloudDownloadProgress& progress, bool full)
{
    QStringList parts;
    // Statuses outside the active set add no status word, so the line may begin with a later part
    // or stay empty.
    switch (progress.status) {
    case RV::Resolving: parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Preparing"); break;
    case RV::Downloading: parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Downloading"); break;
    case RV::Paused: parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Paused"); break;
    case RV::Verifying: parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Verifying"); break;
    case RV::Committing: parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Saving"); break;
    case RV::Discarding: parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Deleting"); break;
    default: break;
    }
    if (full) {
        // The percentage appears only in full mode and only when it is non-negative, clamped to 0
        // to 100; the speed appears only when positive.
        if (progress.progressPercent >= 0)
            parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "%1%").arg(qBound(0, int(progress.progressPercent), 100));
        if (progress.bytesPerSecond > 0)
            parts << flyoutFormatSpeed(progress.bytesPerSecond);
    }
    // The remaining time shows in both modes whenever it is non-negative; zero gives "Remaining 0
    // s".
    if (progress.remainingSeconds >= 0)
        parts << QCoreApplication::translate("VespiraDownloadStatusFlyout", "Remaining %1").arg(flyoutFormatRemainingTime(progress.remainingSeconds));
    return parts.join(tr(kFlyoutUnits, kFlyoutUnits.separator));
}

} // namespace VespiraDownloadStatusText
