#pragma once

#include "CloudDownloadTypes.h"

#include <QHash>
#include <QList>
#include <QString>

// Texts of the canvas status item for active cloud downloads. Pure functions over the module's table of
// active downloads (task key -> latest progress); translated in the context "VespiraAssets" unless a
// function says otherwise. GUI thread (translation) only.
namespace VespiraDownloadStatusText {

using ActiveDownloads = QHash<QString, ResourceCenterVespira::CloudDownloadProgress>;

// Resolving, Downloading, Paused, Verifying, Committing or Discarding.
bool isActiveStatus(int status);

// "1 download · 2.5 MB/s · 2 s", "2 paused downloads"; empty when no record is active.
QString buildDownloadStatusSummary(const ActiveDownloads& downloads);
// The active records: non-paused first, then by trimmed display name, then by entry id.
QList<ResourceCenterVespira::CloudDownloadProgress> sortedStatusItems(const ActiveDownloads& downloads);

// "1 h 02 min 05 s", "1 min 05 s", "59 s". The flyout variants translate in "VespiraDownloadStatusFlyout".
QString formatRemainingTime(qint64 seconds);
QString formatSpeed(qint64 bytesPerSecond);
QString flyoutFormatRemainingTime(qint64 seconds);
QString flyoutFormatSpeed(qint64 bytesPerSecond);

// The flyout's texts of one record: its title ("Vespira result" without a name), and its detail line,
// full (single record: percentage and speed) or short.
QString itemTitle(const ResourceCenterVespira::CloudDownloadProgress& progress);
QString itemDetail(const ResourceCenterVespira::CloudDownloadProgress& progress, bool full);

} // namespace VespiraDownloadStatusText
