#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Display texts of the resource centre shared by the home page and the cloud views. Stateless; texts
// are translated in the context "ResourceCenterDisplayFormatter" and use no plural forms.
namespace ResourceCenterDisplayFormatter {

// Empty for a negative size; "<n> B" below 1024; otherwise the size in KB, MB, GB or TB (at most four
// steps of 1024) in the default locale's fixed notation with `decimals` (clamped to 0..4), a blank
// and the unit ("1.50 KB").
QString formatByteSize(qint64 bytes, int decimals = 2);
// One text of each shape formatByteSize gives, each with its most digits ("1023 B", "1,024.00 KB" ...):
// what a column must hold to show any size below 1024 TB whole.
QStringList byteSizeTextShapes(int decimals = 2);

// "3D Tiles" for "3dtiles"/"3d tiles"; a known suffix (one leading dot dropped, any case) in upper
// case ("PLY", "E57"); any other text trimmed with its own case.
QString formatFileFormat(const QString& format);
// The display name of a known data type (id compared ignoring case), else "Model".
QString formatDataType(const QString& dataTypeId);
// "Just now", "<n> minutes ago", "Today HH:mm", "Yesterday HH:mm", "<n> days ago", "<n> weeks ago" or
// the local date "yyyy/MM/dd"; calendar days compare in local time. A future time reads "Just now".
QString formatRelativeTime(const QDateTime& time, const QDateTime& now);
// "Opened <relative time>" against the current time; empty for an invalid time.
QString formatLastOpened(const QDateTime& time);
// One text of each form formatLastOpened gives, each with its most digits ("Opened 59 minutes ago",
// "Opened Yesterday 23:59", "Opened 2026/12/31" ...).
QStringList lastOpenedTextShapes();
// "<folder> > <file>" from the cleaned path, its names as they are (white space at their ends kept); the
// file name alone at a root; the trimmed fallback name when the path gives no file name (or the path
// itself when there is no fallback either).
QString formatLocation(const QString& path, const QString& fallbackName);

} // namespace ResourceCenterDisplayFormatter
