#pragma once

#include "VespiraRegions.h"

#include <QHash>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QTimer>

class QNetworkReply;

// Measures how each regional API server answers HEAD requests (two passes of four parallel probes,
// at most 2500 ms) and recommends a region. A new start cancels the running detection silently.
// GUI thread only; reads and writes no settings.
class VespiraRegionDetector : public QObject
{
    Q_OBJECT
public:
    static constexpr int DetectionTimeoutMs = 2500;
    static constexpr int ProbeTimeoutMs = 1000;

    explicit VespiraRegionDetector(QObject* parent = nullptr);
    ~VespiraRegionDetector() override;

    void startDetection(int preferredRegion);
    bool isRunning() const { return m_running; }
    // The bounds of one probe and of a whole detection (ProbeTimeoutMs and DetectionTimeoutMs unless
    // set); set them before a start. Tests lengthen them to hold a detection open until they release
    // the probes, whatever the machine's speed.
    void setTimeouts(int probeTimeoutMs, int detectionTimeoutMs);
    int probeTimeoutMs() const { return m_probeTimeoutMs; }
    int detectionTimeoutMs() const { return m_detectionTimer.interval(); }

signals:
    void detectionStarted();
    void detectionFinished(const ResourceCenterVespira::RegionDetectionResult& result);

private:
    void sendProbePass();
    void handleProbeFinished(QNetworkReply* reply, quint64 generation);
    void finishDetection(quint64 generation);
    void abortPendingProbes();

    QNetworkAccessManager m_network;
    QTimer m_detectionTimer;
    QHash<QNetworkReply*, int> m_pendingProbes;
    QMap<int, QList<qint64>> m_latencySamples;
    QSslConfiguration m_tls;
    int m_preferredRegion = ResourceCenterVespira::None;
    quint64 m_generation = 0;
    int m_passesSent = 0;
    int m_probeTimeoutMs = ProbeTimeoutMs;
    bool m_running = false;
};
