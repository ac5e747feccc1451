/*
 * Maps the service region enum to settings names, display names, settings keys and API base URLs,
 * and picks a recommended region from probe measurements. A static table indexed by region value
 * minus one backs the name and key lookups. A region's base URL is its setting when that passes
 * the https check, otherwise the table's built-in host plus a fixed API path. Reverse lookups from
 * a URL compare hosts against each probe region's current effective URL, so they follow settings
 * changes. RegionDetectionResult's constructor ranks measurements by sample count, then latency,
 * then preference and probe order.
 */
#include "VespiraRegions.h"

#include "VespiraLog.h"

#include <AppSettingsManager.h>

#include <QCoreApplication>
#include <QSet>
#include <QUrl>

namespace ResourceCenterVespira {

namespace {

// One row of kRegions. Auto's row has an empty key and host because it has no server of its own.
struct RegionRow
{
    const char* name;
    const char* displayName;
    const char* settingsKey;
    const char* defaultHost;
};

// Indexed by region value 1..5.
const RegionRow kRegions[] = {
    {"auto", QT_TRANSLATE_NOOP("VespiraRegion", "Auto"), "", ""},
    {"china", QT_TRANSLATE_NOOP("VespiraRegion", "China"), "ChinaApiBaseUrl", "cn.vespira.tarsilon.invalid"},
    {"europe", QT_TRANSLATE_NOOP("VespiraRegion", "Europe"), "EuropeApiBaseUrl", "eu.vespira.tarsilon.invalid"},
    {"japan", QT_TRANSLATE_NOOP("VespiraRegion", "Japan"), "JapanApiBaseUrl", "jp.vespira.tarsilon.invalid"},
    {"north-america", QT_TRANSLATE_NOOP("VespiraRegion", "North America"), "NorthAmericaApiBaseUrl",
     "na.vespira.tarsilon.invalid"},
};
constexpr const char* CustomName = QT_TRANSLATE_NOOP("VespiraRegion", "Custom");
constexpr const char* ApiPath = "/cloud/dim/core/api/v1";

// Region 1 (Auto) maps to kRegions[0] and 5 (NorthAmerica) to kRegions[4]. None, negatives and
// values above 5 give nullptr, so callers check the result or guard with isProbeRegion first.
const RegionRow* row(int region)
{
    return region >= Auto && region <= NorthAmerica ? &kRegions[region - 1] : nullptr;
}

QString hostOf(const QString& url)
{
    // TolerantMode accepts loosely written input. The host is decoded and lower-cased, and it is
    // empty when the text has no host, as with "not-a-url".
    return QUrl(url.trimmed(), QUrl::TolerantMode).host(QUrl::FullyDecoded).toLower();
}

} // namespace

QString serviceRegionName(int region)
{
    const RegionRow* r = row(region);
    return r ? QString::fromLatin1(r->name) : QString();
}

ServiceRegion serviceRegionFromName(const QString& name, ServiceRegion fallback)
{
    // " Europe " becomes "europe" and matches. An empty or blank name returns the fallback early.
    // The loop starts at Auto, so "auto" yields Auto.
    const QString key = name.trimmed().toLower();
    if (key.isEmpty())
        return fallback;
    for (int region = Auto; region <= NorthAmerica; ++region) {
        if (key == QLatin1String(kRegions[region - 1].name))
            return ServiceRegion(region);
    }
    return fallback;
}

QString defaultServiceRegionApiBaseUrl(int region)
{
    if (!isProbeRegion(region))
        return QString();
    return QStringLiteral("https://") + QLatin1String(row(region)->defaultHost) + QLatin1String(ApiPath);
}

QString serviceRegionApiBaseUrlKey(int region)
{
    return isProbeRegion(region) ? QString::fromLatin1(row(region)->settingsKey) : QString();
}

QString acceptedHttpsBaseUrl(const QString& configured)
{
    // StrictMode rejects malformed text. The check then rejects any scheme but https (compared
    // ignoring case), a missing host, user info, a query or a fragment. Any rejection returns
    // empty, and the caller takes that as "use the built-in address".
    const QUrl url(configured.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return QString();
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString serviceRegionApiBaseUrl(int region)
{
    if (!isProbeRegion(region))
        return QString();
    const QString key = serviceRegionApiBaseUrlKey(region);
    const QString configured = AppSettingsManager::instance()->getVespiraApiBaseUrl(key);
    // An empty setting means no override and falls back silently. Only a non-empty rejected value
    // warns.
    if (configured.isEmpty())
        return defaultServiceRegionApiBaseUrl(region);
    const QString accepted = acceptedHttpsBaseUrl(configured);
    if (accepted.isEmpty()) {
        // The static set limits the log to one warning per settings key for the life of the
        // process, however often the URL is read.
        static QSet<QString> warned;
        if (!warned.contains(key)) {
            warned.insert(key);
            qCWarning(lcVespira).noquote() << "[VespiraAssets] The setting Vespira/" + key
                                                  + " is not an https URL with a host; the built-in address is used.";
        }
        return defaultServiceRegionApiBaseUrl(region);
    }
    return accepted;
}

ServiceRegion serviceRegionFromApiBaseUrl(const QString& url)
{
    const QString host = hostOf(url);
    if (host.isEmpty())
        return None;
    for (ServiceRegion region : ProbeRegions) {
        if (host.compare(hostOf(serviceRegionApiBaseUrl(region)), Qt::CaseInsensitive) == 0)
            return region;
    }
    return None;
}

ServiceRegion serviceRegionFromIdentity(const QString& identity)
{
    // "vespira-v2|region=japan|abc" yields "japan" and so Japan. With no '|' after the name, the
    // rest of the text is the name. The prefix match is case-sensitive, but serviceRegionFromName
    // lower-cases the name, and "auto" yields Auto.
    static const QString prefix = QStringLiteral("vespira-v2|region=");
    const QString text = identity.trimmed();
    if (!text.startsWith(prefix))
        return None;
    const int end = text.indexOf(QLatin1Char('|'), prefix.size());
    const QString name = text.mid(prefix.size(), end < 0 ? -1 : end - prefix.size());
    return serviceRegionFromName(name, None);
}

QString serviceRegionDisplayName(int region)
{
    const RegionRow* r = row(region);
    // None and out-of-range values get the "Custom" text.
    return QCoreApplication::translate("VespiraRegion", r ? r->displayName : CustomName);
}

int probeOrderIndex(int region)
{
    // China (2) gives 0 and NorthAmerica (5) gives 3. Any other value sorts after every probe
    // region.
    return isProbeRegion(region) ? region - China : 4;
}

RegionDetectionResult::RegionDetectionResult(const QList<RegionProbeMeasurement>& list, int preferredRegion)
    : measurements(list)
    , detectedAtUtc(QDateTime::currentDateTimeUtc())
{
    const RegionProbeMeasurement* best = nullptr;
    for (const RegionProbeMeasurement& m : measurements) {
        // Non-probe regions, zero sample counts and negative latencies (the -1 default) are never
        // candidates.
        if (!isProbeRegion(m.region) || m.successfulSamples <= 0 || m.latencyMs < 0)
            continue;
        bool replace = !best;
        if (best) {
            // Ranking: more samples wins, then lower latency. On a full tie, the preferred region
            // wins, else the earlier probe order. Example: China and Europe both at 3 samples and
            // 200 ms with Japan preferred gives China; with Europe preferred it gives Europe.
            if (m.successfulSamples != best->successfulSamples) {
                replace = m.successfulSamples > best->successfulSamples;
            } else if (m.latencyMs != best->latencyMs) {
                replace = m.latencyMs < best->latencyMs;
            } else {
                const bool candidatePreferred = m.region == preferredRegion;
                const bool bestPreferred = best->region == preferredRegion;
                replace = (candidatePreferred && !bestPreferred)
                          || (!candidatePreferred && !bestPreferred
                              && probeOrderIndex(m.region) < probeOrderIndex(best->region));
            }
        }
        if (replace)
            best = &m;
    }
    // With no usable measurement, the result is a fallback: the preferred region when it is a
    // probe region, otherwise China.
    detected = best != nullptr;
    usedFallback = !detected;
    if (!best) {
        recommendedRegion = isProbeRegion(preferredRegion) ? preferredRegion : int(China);
        return;
    }
    recommendedRegion = best->region;
    // The preferred region overrides a faster winner when it has the same sample count and is at
    // most 30 ms slower. With China best at 3 samples and 200 ms, a preferred Europe at 3 samples
    // and 225 ms is recommended; at 231 ms China stays. Only the first entry for the preferred
    // region is checked.
    for (const RegionProbeMeasurement& m : measurements) {
        if (m.region != preferredRegion)
            continue;
        if (m.successfulSamples == best->successfulSamples && m.latencyMs >= 0 && m.latencyMs <= best->latencyMs + 30)
            recommendedRegion = preferredRegion;
        break;
    }
}

} // namespace ResourceCenterVespira
