/*
 * Runs each update-service request on a std::thread of its own, one worker per slot (server-hosts
 * lookup, upgrade check, upgrade reply, feedback page), and posts the outcome back to the owner
 * thread, where deliver() turns it into signals. A check or feedback request takes two steps:
 * requestServerUrl sends the hosts GET, deliver emits handleGetServerUrlResponse, and the queued
 * connection made in the constructor runs onHandleGetServerUrlResponse, which sends the follow-up
 * POST. A shared CloudRequestTicket links each thread to the client so that it can be cancelled.
 * The m_stops counter makes a lookup answer that arrives after a stop start nothing.
 */
#include "CloudService.h"

#include "CloudServiceProtocol.h"
#include "HttpsRequest.h"
#include "PatchAgentLog.h"

#include <QDateTime>
#include <QMetaObject>
#include <QRandomGenerator64>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace mervik::updater {

// Shared between the client and one request thread. The thread posts its result only while the
// ticket is not cancelled, under the mutex that cancel() takes, so a cancelled request stays silent.
struct CloudRequestTicket
{
    // Guards cancelled, finished and client; the worker thread and the owner thread both read and
    // write them under it.
    std::mutex mutex;
    // Signalled once finished is set, so stopSlots can wait on it with a deadline.
    std::condition_variable done;
    // Set only by cancel(); once true, no result of this request reaches deliver().
    bool cancelled = false;
    // Set by the worker thread as its last step; stopSlots and start use it to choose between join
    // and detach.
    bool finished = false;
    // Non-null only while Get or Post is running, so cancel() never calls stop on a client that
    // has not started or has already been destroyed.
    httplib::SSLClient* client = nullptr; // the running request's client, owned by the thread

    void cancel()
    {
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        if (client)
            client->stop(); // aborts the exchange; safe from another thread
    }
    bool isCancelled()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cancelled;
    }
};

// What one request produced: replied is true when any HTTP answer came back, whatever its status.
struct CloudService::Outcome
{
    bool replied = false;
    int status = 0;
    QByteArray body;
};

// A self-contained copy of everything the thread needs, so a detached thread never reads the
// service's members.
struct CloudService::Request
{
    CloudServiceConfig config;
    QString baseUrl;
    // True selects the GET with a type query parameter (the hosts lookup); false selects a POST of
    // body.
    bool get = false;
    std::string path;
    QByteArray body;
    // Carried through the lookup so its answer knows which follow-up to send; start() ignores it
    // for other slots.
    CloudRequestType type = CloudRequestType::UpgradeCheck;
};

namespace {

// Log name for a Slot value; the array order matches the enum values 0 to 3.
const char* slotName(int slot)
{
    static const char* names[] = {"server-hosts", "upgrade-check", "upgrade-reply", "feedback-url"};
    return names[slot];
}

} // namespace

CloudService::CloudService(const CloudServiceConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config)
{
    // The function-local static runs the registration once per process; each type is registered
    // under its short and its namespaced name so queued signals and invokeMethod calls can carry
    // it in either spelling.
    static const int registered = [] {
        qRegisterMetaType<CloudRequestType>("CloudRequestType");
        qRegisterMetaType<CloudRequestType>("mervik::updater::CloudRequestType");
        qRegisterMetaType<CloudServiceError>("CloudServiceError");
        qRegisterMetaType<CloudServiceError>("mervik::updater::CloudServiceError");
        qRegisterMetaType<RemotePackageInfo>("RemotePackageInfo");
        qRegisterMetaType<RemotePackageInfo>("mervik::updater::RemotePackageInfo");
        return 0;
    }();
    Q_UNUSED(registered)
    connect(this, &CloudService::handleGetServerUrlResponse, this, &CloudService::onHandleGetServerUrlResponse,
            Qt::QueuedConnection);
}

CloudService::~CloudService()
{
    stopRequests();
}

void CloudService::checkForUpgrade()
{
    requestServerUrl(CloudRequestType::UpgradeCheck);
}

// Records the current stop count and starts the GET; a lookup already running in HostsSlot is
// superseded by start().
void CloudService::requestServerUrl(CloudRequestType type)
{
    Request r;
    r.config = m_config;
    r.baseUrl = m_config.baseUrl;
    r.get = true;
    r.path = m_config.serverHostsPath.toStdString();
    r.type = type;
    // A stopRequests() or stopCheckRequests() after this point raises m_stops above m_lookupStops,
    // and the answer is then dropped.
    m_lookupStops = m_stops;
    start(HostsSlot, std::move(r));
}

void CloudService::sendUpgradeReply(const QString& uuid, int status, const QString& message,
                                    const QString& serviceBaseUrl)
{
    Request r;
    r.config = m_config;
    // The override applies only to the copy in r; m_config keeps its service URL.
    if (!serviceBaseUrl.isEmpty())
        r.config.serviceBaseUrl = serviceBaseUrl;
    r.baseUrl = r.config.serviceBaseUrl;
    r.path = r.config.proactiveUpgradeReplyPath.toStdString();
    r.body = upgradeReplyBody(r.config, uuid, status, message);
    start(ReplySlot, std::move(r));
}

void CloudService::onHandleGetServerUrlResponse(const QByteArray& data, CloudRequestType type)
{
    // Example: the lookup starts with m_stops at 3 and stopCheckRequests() raises it to 4, so an
    // answer already queued is dropped here.
    if (m_lookupStops != m_stops)
        return;
    const QString url = parseServerUrl(data);
    // A lookup with no usable public URL leaves the previous service URL, which starts equal to
    // the base URL, in place.
    if (!url.isEmpty())
        m_config.serviceBaseUrl = url;
    Request r;
    r.config = m_config;
    r.baseUrl = m_config.serviceBaseUrl;
    r.type = type;
    // Any other type sends nothing.
    if (type == CloudRequestType::UpgradeCheck) {
        r.path = m_config.proactiveUpgradePath.toStdString();
        r.body = upgradeCheckBody(m_config);
        start(CheckSlot, std::move(r));
    } else if (type == CloudRequestType::FeedbackUrl) {
        r.path = m_config.dynamicUrlsPath.toStdString();
        r.body = feedbackBody(m_config);
        start(FeedbackSlot, std::move(r));
    }
}

void CloudService::stopRequests()
{
    stopSlots({HostsSlot, CheckSlot, ReplySlot, FeedbackSlot});
}

void CloudService::stopCheckRequests()
{
    stopSlots({HostsSlot, CheckSlot});
}

// Cancels every listed slot first, so the threads abort in parallel, then joins or detaches each
// one.
void CloudService::stopSlots(std::initializer_list<Slot> which)
{
    // Raised before cancelling, so a lookup answer already queued on this thread is ignored as
    // well.
    ++m_stops;
    // One deadline for all slots together: the whole call waits about kStopWaitMs at most, not
    // that long per slot.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    for (Slot slot : which) {
        if (m_workers[slot].ticket)
            m_workers[slot].ticket->cancel();
    }
    for (Slot slot : which) {
        Worker& w = m_workers[slot];
        // An empty or already-stopped slot has no thread; a joinable thread always has a ticket,
        // set together in start().
        if (!w.thread.joinable())
            continue;
        bool finished = false;
        {
            std::unique_lock<std::mutex> lock(w.ticket->mutex);
            // The predicate is checked under the ticket's mutex, the same one the thread holds
            // while it sets finished and notifies, so the wake-up cannot be missed.
            finished = w.ticket->done.wait_until(lock, deadline, [&] { return w.ticket->finished; });
        }
        if (finished) {
            w.thread.join();
        } else {
            qCWarning(lcPatchAgent) << "update-service request" << slotName(slot) << "still running after"
                                    << kStopWaitMs << "ms; left to end alone";
            // A detached thread keeps its own ticket and request copy through its captured
            // shared_ptr and moved Request.
            w.thread.detach();
        }
        // Dropping the reference leaves the ticket alive only as long as the thread holds it.
        w.ticket.reset();
    }
}

void CloudService::start(Slot slot, Request request)
{
    Worker& w = m_workers[slot];
    // Only one thread per slot: a finished one is joined; a running one is cancelled and detached,
    // so its result is never delivered.
    if (w.thread.joinable()) {
        bool finished = false;
        {
            std::lock_guard<std::mutex> lock(w.ticket->mutex);
            finished = w.ticket->finished;
        }
        if (finished) {
            w.thread.join();
        } else {
            // A newer request of the same kind supersedes the running one.
            w.ticket->cancel();
            w.thread.detach();
        }
    }
    auto ticket = std::make_shared<CloudRequestTicket>();
    w.ticket = ticket;
    // Nonce and time are taken on the owner thread, so m_clock is only ever called there; both
    // feed the signed headers.
    const quint64 nonce = QRandomGenerator64::global()->generate64();
    const qint64 curTime = m_clock ? m_clock() : QDateTime::currentSecsSinceEpoch();
    w.thread = std::thread([this, slot, ticket, nonce, curTime, request = std::move(request)] {
        Outcome outcome;
        HttpsTarget target;
        // A base URL that does not parse leaves outcome.replied false, so deliver() reports
        // NetworkError unless the request was cancelled.
        if (!parseHttpsUrl(request.baseUrl, &target)) {
            qCWarning(lcPatchAgent) << "update-service request" << slotName(slot)
                                    << "has no usable https service address";
        } else {
            HttpsTimeouts timeouts;
            timeouts.connectSec = request.config.timeoutSec;
            timeouts.connectMsec = request.config.timeoutMsec;
            auto client = makeHttpsClient(target, timeouts, systemProxyFor(request.baseUrl));
            httplib::Headers headers;
            for (auto& [name, value] : signedHeaders(request.config, nonce, curTime))
                headers.emplace(name, value);
            // The request path is appended to any path in the base URL.
            const std::string path = target.path + request.path;
            bool go = false;
            {
                std::lock_guard<std::mutex> lock(ticket->mutex);
                go = !ticket->cancelled;
                if (go)
                    ticket->client = client.get();
            }
            // Starts as a failed result, so a skipped send reads as no reply.
            httplib::Result result{nullptr, httplib::Error::Canceled};
            if (go) {
                if (request.get) {
                    httplib::Params params{{"type", request.config.serverHostsType.toStdString()}};
                    result = client->Get(path, params, headers);
                } else {
                    result = client->Post(path, headers, request.body.toStdString(), std::string());
                }
                // The pointer is cleared before client goes out of scope at the end of this
                // branch, so a later cancel() cannot touch a destroyed client.
                std::lock_guard<std::mutex> lock(ticket->mutex);
                ticket->client = nullptr;
            }
            // True for any HTTP answer, including non-200 statuses; deliver() sorts those out.
            if (result) {
                outcome.replied = true;
                outcome.status = result->status;
                outcome.body = QByteArray::fromStdString(result->body);
            } else if (go) {
                qCWarning(lcPatchAgent).noquote()
                    << "update-service request" << slotName(slot) << "to" << QString::fromStdString(target.host)
                    << "failed:" << QString::fromStdString(httplib::to_string(result.error()));
            }
        }
        // Posting under the ticket lock means cancel() happens either before the post, so nothing
        // is posted, or after it, which the check inside the posted call catches.
        std::lock_guard<std::mutex> lock(ticket->mutex);
        if (!ticket->cancelled) {
            const CloudRequestType type = request.type;
            QMetaObject::invokeMethod(
                this,
                [this, slot, ticket, type, outcome = std::move(outcome)] {
                    // Catches a cancel that comes between posting and running on the owner thread.
                    if (!ticket->isCancelled())
                        deliver(static_cast<Slot>(slot), outcome, type);
                },
                Qt::QueuedConnection);
        }
        // Set last and under the lock, so a waiting stopSlots sees it only after any post has been
        // made.
        ticket->finished = true;
        ticket->done.notify_all();
    });
}

void CloudService::deliver(Slot slot, const Outcome& outcome, CloudRequestType type)
{
    // Example: a 404 answer logs "answered 404" and emits NetworkError; no reply at all emits the
    // same error without the log line.
    if (!outcome.replied || outcome.status != 200) {
        if (outcome.replied)
            qCWarning(lcPatchAgent) << "update-service request" << slotName(slot) << "answered" << outcome.status;
        emit errorOccurred(CloudServiceError::NetworkError);
        return;
    }
    switch (slot) {
    case HostsSlot:
        // Goes through the queued self-connection to onHandleGetServerUrlResponse, so the
        // follow-up starts on a later event-loop pass.
        emit handleGetServerUrlResponse(outcome.body, type);
        break;
    case CheckSlot: {
        const UpgradeCheckAnswer answer = parseUpgradeCheck(outcome.body);
        if (answer.kind == UpgradeCheckAnswer::Package)
            emit packageInfoReceived(answer.package);
        else if (answer.kind == UpgradeCheckAnswer::LatestAlready)
            emit latestVersionAlready();
        else {
            qCWarning(lcPatchAgent) << "upgrade-check answer not understood";
            emit checkAnswerNotUnderstood();
        }
        break;
    }
    case FeedbackSlot:
        // A body that does not parse, or whose code is not SUCCESS, emits nothing and no error
        // either.
        if (const auto url = parseFeedbackUrl(outcome.body))
            emit feedbackUrlReceived(*url);
        break;
    // A successful reply emits nothing; only failures are reported, through errorOccurred.
    case ReplySlot:
        break;
    }
}

} // namespace mervik::updater

#include "moc_CloudService.cpp"
