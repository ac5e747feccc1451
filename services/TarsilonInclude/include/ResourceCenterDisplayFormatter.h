#pragma once

#include <QString>

// Display texts of the resource centre shared by the home page and the cloud views. Pure; reads the
// application's default QLocale.
namespace ResourceCenterDisplayFormatter {

// Empty for a negative size; "<n> B" below 1024; otherwise the size in KB, MB, GB or TB (at most four
// steps of 1024) in the default locale's fixed notation with `decimals` (clamped to 0..4), a blank
// and the unit ("1.50 KB").
QString formatByteSize(qint64 bytes, int decimals = 2);

} // namespace ResourceCenterDisplayFormatter
