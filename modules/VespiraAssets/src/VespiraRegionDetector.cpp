/*
 * Measures round-trip latency to each probe region with HEAD requests in up to two passes, and
 * reports the median per region. startDetection bumps a generation counter, aborts older probes
 * and starts an overall timer. sendProbePass sends one request per region and records it in
 * m_pendingProbes. handleProbeFinished records a sample for each answered probe; when a pass has
 * no pending probes left, it starts the second pass or finishes. finishDetection acts once per
 * generation, called either by the last probe or by the timer.
 */
#include "VespiraRegionDetector.h"

#include "VespiraTls.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

using namespace ResourceCenterVespira;

VespiraRegionDetector::VespiraRegionDetector(QObject* parent)
    : QObject(parent)
    , m_tls(tlsConfiguration())
{
    // Registers the type under its namespaced name, so signals declared with that spelling can
    // carry it.
    qRegisterMetaType<RegionDetectionResult>("ResourceCenterVespira::RegionDetectionResult");
    m_detectionTimer.setSingleShot(true);
    m_detectionTimer.setInterval(DetectionTimeoutMs);
    // m_generation is read when the timer fires, so it always targets the current run.
    // finishDetection ignores a run that has already finished.
    connect(&m_detectionTimer, &QTimer::timeout, this, [this] { finishDetection(m_generation); });
}

VespiraRegionDetector::~VespiraRegionDetector()
{
    abortPendingProbes();
}

// The probe timeout applies only to requests created after this call.
void VespiraRegionDetector::setTimeouts(int probeTimeoutMs, int detectionTimeoutMs)
{
    m_probeTimeoutMs = probeTimeoutMs;
    m_detectionTimer.setInterval(detectionTimeoutMs);
}

void VespiraRegionDetector::startDetection(int preferredRegion)
{
    // The counter is raised first, so replies from a previous run that finish later carry an old
    // generation and are only deleted.
    ++m_generation;
    abortPendingProbes();
    m_latencySamples.clear();
    m_preferredRegion = preferredRegion;
    m_passesSent = 0;
    m_running = true;
    m_detectionTimer.start();
    emit detectionStarted();
    sendProbePass();
}

void VespiraRegionDetector::sendProbePass()
{
    if (!m_running)
        return;
    ++m_passesSent;
    const quint64 generation = m_generation;
    for (ServiceRegion region : ProbeRegions) {
        QNetworkRequest request(QUrl(serviceRegionApiBaseUrl(region)));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(m_probeTimeoutMs);
        request.setRawHeader("Cache-Control", "no-cache");
        // Asks for an uncached answer and a closed connection for each probe.
        request.setRawHeader("Connection", "close");
        request.setSslConfiguration(m_tls);
        QNetworkReply* reply = m_network.head(request);
        // The start time travels with the reply, so each latency spans from sending to the
        // finished signal.
        reply->setProperty("vespiraProbeStartedAtMsec", QDateTime::currentMSecsSinceEpoch());
        m_pendingProbes.insert(reply, region);
        connect(reply, &QNetworkReply::finished, this,
                [this, reply, generation] { handleProbeFinished(reply, generation); });
    }
}

void VespiraRegionDetector::handleProbeFinished(QNetworkReply* reply, quint64 generation)
{
    if (!reply)
        return;
    // Replies from an older run, after finishing, or already removed by an abort are only deleted.
    if (generation != m_generation || !m_running || !m_pendingProbes.contains(reply)) {
        reply->deleteLater();
        return;
    }
    const int region = m_pendingProbes.take(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any status from 200 to 499 proves the server answered, even a 404. Network errors, timeouts
    // (status 0) and 5xx add no sample.
    if (status >= 200 && status <= 499) {
        const qint64 started = reply->property("vespiraProbeStartedAtMsec").toLongLong();
        m_latencySamples[region].append(std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - started));
    }
    reply->deleteLater();
    if (!m_pendingProbes.isEmpty())
        return;
    // A second pass starts only when the first has fully completed, so each region gets at most
    // two samples unless the timer ends the run first.
    if (m_passesSent >= 2)
        finishDetection(generation);
    else
        sendProbePass();
}

void VespiraRegionDetector::finishDetection(quint64 generation)
{
    if (generation != m_generation || !m_running)
        return;
    m_running = false;
    m_detectionTimer.stop();
    abortPendingProbes();
    QList<RegionProbeMeasurement> measurements;
    for (ServiceRegion region : ProbeRegions) {
        QList<qint64> samples = m_latencySamples.value(region);
        std::sort(samples.begin(), samples.end());
        RegionProbeMeasurement m;
        m.region = region;
        // A region without samples reports 0 successful samples and keeps the default latency.
        m.successfulSamples = samples.size();
        if (!samples.isEmpty()) {
            const int mid = samples.size() / 2;
            // Median with integer division: [30, 40, 90] gives 40, and [40, 61] gives 50.
            m.latencyMs = samples.size() % 2 ? samples.at(mid) : (samples.at(mid - 1) + samples.at(mid)) / 2;
        }
        measurements.append(m);
    }
    emit detectionFinished(RegionDetectionResult(measurements, m_preferredRegion));
}

void VespiraRegionDetector::abortPendingProbes()
{
    // The map is emptied before aborting, and each reply is disconnected from this object, so
    // finished signals raised by abort() never reach handleProbeFinished.
    const QList<QNetworkReply*> replies = m_pendingProbes.keys();
    m_pendingProbes.clear();
    for (QNetworkReply* reply : replies) {
        if (!reply)
            continue;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

#include "moc_VespiraRegionDetector.cpp"
