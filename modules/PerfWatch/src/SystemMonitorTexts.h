#pragma once

#include "SystemMetricsCollectors.h"

#include <QString>

// The texts and levels the monitor shows for its values.
namespace perfwatch {

// "N/A": the text of a value that is not known.
QString notAvailableText();
// The status-button level of a frame rate: 1 unknown (< 0), 0 from 50, 1 from 30, 2 below.
int frameRateLevel(double fps);
// "N/A" below 0, else "%1 FPS" without decimals.
QString frameRateText(double fps);
// "N/A" when not finite or <= -1, else "%1%" limited to 0..100 without decimals.
QString percentText(double percent);
// "N/A" when not finite or <= 0, else "%1 GHz" with two decimals.
QString gigahertzText(double ghz);
// "used / total GB (percent)", "N/A / total GB" with an unknown use, or "N/A".
QString memoryText(const MetricValue& value);
// "cores / logical processors", or "N/A" when either is below 1.
QString coresText(int cores, int logical);

} // namespace perfwatch
