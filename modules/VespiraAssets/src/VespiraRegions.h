#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

namespace ResourceCenterVespira {

enum ServiceRegion : int {
    None = 0,
    Auto = 1,
    China = 2,
    Europe = 3,
    Japan = 4,
    NorthAmerica = 5,
};

// The four probe regions in probe order.
inline constexpr ServiceRegion ProbeRegions[] = {China, Europe, Japan, NorthAmerica};

// True for one of the four probe regions.
inline bool isProbeRegion(int region)
{
    return region >= China && region <= NorthAmerica;
}

// Settings name ("auto", "china", "europe", "japan", "north-america"); empty for None and values
// outside 1..5. Pure.
QString serviceRegionName(int region);
// The region whose settings name equals the trimmed, lower-cased `name`; `fallback` otherwise. Pure.
ServiceRegion serviceRegionFromName(const QString& name, ServiceRegion fallback);
// The regional API base URL: the [Vespira] setting of the region ("ChinaApiBaseUrl" and so on) when it
// is an https URL with a host, else the built-in default (with a warning); empty for None, Auto and
// values outside 1..5. Reads the settings: call on the GUI thread.
QString serviceRegionApiBaseUrl(int region);
// The built-in base URL of a probe region ("https://<host>/cloud/dim/core/api/v1"), empty otherwise.
QString defaultServiceRegionApiBaseUrl(int region);
// The [Vespira] settings key of a probe region's base URL, empty otherwise.
QString serviceRegionApiBaseUrlKey(int region);
// `configured` trimmed, without trailing slashes, when it is an https URL with a host; else empty.
QString acceptedHttpsBaseUrl(const QString& configured);
// The probe region whose base URL has the same host (ignoring case); None when none has.
ServiceRegion serviceRegionFromApiBaseUrl(const QString& url);
// The region named in a cloud resource id ("vespira-v2|region=<name>|..."); None when there is none.
ServiceRegion serviceRegionFromIdentity(const QString& identity);
// The display name translated in the context "VespiraRegion"; "Custom" outside 1..5.
QString serviceRegionDisplayName(int region);
// 0 China, 1 Europe, 2 Japan, 3 North America, 4 for every other value.
int probeOrderIndex(int region);

struct RegionProbeMeasurement
{
    int region = None;
    int successfulSamples = 0;
    qint64 latencyMs = -1;

    bool operator==(const RegionProbeMeasurement& o) const
    {
        return region == o.region && successfulSamples == o.successfulSamples && latencyMs == o.latencyMs;
    }
};

// The outcome of one detection. The constructor applies the choice rule: most samples, then lowest
// median latency; the preferred region is kept when it has as many samples and is at most 30 ms slower.
struct RegionDetectionResult
{
    RegionDetectionResult() = default;
    RegionDetectionResult(const QList<RegionProbeMeasurement>& measurements, int preferredRegion);

    QList<RegionProbeMeasurement> measurements;
    int recommendedRegion = China;
    bool detected = false;
    bool usedFallback = false;
    QDateTime detectedAtUtc;
};

} // namespace ResourceCenterVespira

Q_DECLARE_METATYPE(ResourceCenterVespira::RegionDetectionResult)
