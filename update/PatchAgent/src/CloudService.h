#pragma once

#include <PatchAgent/CloudServiceConfig.h>
#include <PatchAgent/UpgradeRecords.h>

#include <QByteArray>
#include <QObject>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

namespace mervik::updater {

enum class CloudRequestType : quint8 { UpgradeCheck = 1, FeedbackUrl = 2 };
enum class CloudServiceError : quint8 { NetworkError = 1 };

struct CloudRequestTicket;

// Client of the update service. Every request runs on a thread of its own (one slot per kind:
// server-hosts lookup, upgrade check, upgrade reply, feedback page), signed with the app key and
// secret; results come back as signals on the owner thread (the thread that created the client).
// All public operations must be called on the owner thread.
//
// Stopping is bounded: stopRequests() cancels every running request, waits about two seconds for the
// threads, then leaves the ones still running to end alone (they hold only their own copies); a
// cancelled request never emits anything, also when its answer arrives later.
class CloudService : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStopWaitMs = 2000;

    explicit CloudService(const CloudServiceConfig& config, QObject* parent = nullptr);
    ~CloudService() override;

    // The server-hosts lookup, then the upgrade check.
    void checkForUpgrade();
    // The server-hosts lookup, then the follow-up request of `type`.
    void requestServerUrl(CloudRequestType type);
    // Reports what became of package `uuid`; `serviceBaseUrl`, when not empty, replaces the service
    // URL for this one request.
    void sendUpgradeReply(const QString& uuid, int status, const QString& message, const QString& serviceBaseUrl);
    void stopRequests();
    // stopRequests() for the lookup and the upgrade check only: a reply still being sent goes on.
    void stopCheckRequests();

    // The current service URL: the base URL, or the public server found by the last lookup.
    QString serviceBaseUrl() const { return m_config.serviceBaseUrl; }
    const CloudServiceConfig& config() const { return m_config; }
    // The clock that stamps CurTime (seconds since the epoch); the system clock unless replaced.
    void setClock(std::function<qint64()> nowSeconds) { m_clock = std::move(nowSeconds); }

signals:
    void packageInfoReceived(const mervik::updater::RemotePackageInfo& packageInfo);
    void latestVersionAlready();
    // A status-200 answer of the upgrade check that is neither an offer nor "latest already".
    void checkAnswerNotUnderstood();
    void feedbackUrlReceived(const QString& url);
    void errorOccurred(mervik::updater::CloudServiceError error);
    void handleGetServerUrlResponse(const QByteArray& data, mervik::updater::CloudRequestType type);

private slots:
    void onHandleGetServerUrlResponse(const QByteArray& data, mervik::updater::CloudRequestType type);

private:
    enum Slot { HostsSlot = 0, CheckSlot = 1, ReplySlot = 2, FeedbackSlot = 3 };
    struct Outcome;
    struct Request;
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<CloudRequestTicket> ticket;
    };

    void start(Slot slot, Request request);
    void stopSlots(std::initializer_list<Slot> which);
    void deliver(Slot slot, const Outcome& outcome, CloudRequestType type);

    CloudServiceConfig m_config;
    std::function<qint64()> m_clock;
    // stopRequests() calls so far, and their count when the last lookup started: a lookup answer
    // that arrives after a stop starts no follow-up.
    quint64 m_stops = 0;
    quint64 m_lookupStops = 0;
    std::array<Worker, 4> m_workers;
};

} // namespace mervik::updater

Q_DECLARE_METATYPE(mervik::updater::CloudRequestType)
Q_DECLARE_METATYPE(mervik::updater::CloudServiceError)
