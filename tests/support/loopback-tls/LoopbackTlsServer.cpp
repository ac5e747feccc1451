/*
 * Runs an HTTPS server on a loopback address inside the test process. Each request is logged
 * first, then answered from a table of exact method-and-path routes that hold either a handler or
 * a file. start() builds the TLS context from the run's test CA, registers one catch-all callback
 * per method that forwards to Private::handle, and listens on a thread of its own. handle() looks
 * up the route and the path's fault under one mutex, then applies delay, stall, forced status and
 * cut in that order. Stalls wait on a condition variable that releaseStalls() and stop() wake, so
 * stop() must mark the server as stopping before it shuts the library server down.
 */
#include "LoopbackTlsServer.h"

#include "TestCertificateAuthority.h"

#include <QFile>
#include <QMap>
#include <QUrlQuery>

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace tarsilon::test {

// Scans the headers in order and returns at the first match, so "x-probe" finds a header sent as
// "X-Probe".
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

// Counting every match lets a test tell a header sent twice from one sent once.
int RecordedRequest::headerCount(const QByteArray& name) const
{
    int count = 0;
    for (const auto& h : headers)
        count += h.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

QString RecordedRequest::queryValue(const QString& name) const
{
    // Parses the raw query on each call, so a missing name and an empty value both give an empty
    // string; "a=1&b=x%20y" with "b" gives "x y".
    return QUrlQuery(QString::fromUtf8(query)).queryItemValue(name, QUrl::FullyDecoded);
}

namespace {

// route() fills only handler and serveFile() fills only file; handle() checks file first.
struct Route
{
    LoopbackTlsServer::Handler handler;
    std::shared_ptr<FileRoute> file;
};

// A file opened for one response, read with pread so that ranges need no seeking.
struct OpenFile
{
    // Held through a shared_ptr by the body provider, so the descriptor is closed when the last
    // owner of that pointer lets it go.
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// "bytes=a-b" or "bytes=a-" against a size: false when it is not one satisfiable range.
bool parseRange(const std::string& header, qint64 size, qint64* first, qint64* last)
{
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string spec = header.substr(prefix.size());
    const auto dash = spec.find('-');
    // A suffix range such as "bytes=-5" and any list of ranges are refused here, and the caller
    // answers those with 416.
    if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos)
        return false;
    try {
        size_t used = 0;
        *first = std::stoll(spec.substr(0, dash), &used);
        // stoll stops at the first non-digit, so a used count shorter than the field means
        // trailing text such as "10x-19".
        if (used != dash)
            return false;
        const std::string end = spec.substr(dash + 1);
        *last = end.empty() ? size - 1 : std::stoll(end, &used);
        if (!end.empty() && used != end.size())
            return false;
    } catch (...) {
        return false;
    }
    // A start at or past the end is unsatisfiable, so "bytes=100000-" on 100000 bytes fails here.
    // An end past the file is clipped instead: "bytes=99995-200000" becomes 99995..99999.
    if (*first < 0 || *first >= size || *last < *first)
        return false;
    *last = std::min(*last, size - 1);
    return true;
}

} // namespace

// Shared by the public members and the server threads. The callbacks hold a raw pointer to it,
// which stays valid because stop(), called from the destructor, joins the listening thread before
// d is destroyed.
struct LoopbackTlsServer::Private
{
    QString address;
    std::shared_ptr<const TestCertificateAuthority> ca;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex; // guards routes, faults, log and the stall generation
    std::condition_variable wake;
    QMap<QByteArray, Route> routes; // key: method + " " + path
    // Keyed by path alone, so a fault applies to every method on that path.
    QMap<QByteArray, RouteFault> faults;
    QList<RecordedRequest> log;
    // Bumped by releaseStalls(). A stall waits for a change from the value it saw when it began,
    // so a release wakes only stalls already waiting, not ones that start afterwards.
    quint64 releaseGeneration = 0;
    // True only while stop() runs and reset at its end, so the same server can be started again.
    bool stopping = false;

    // Counted only while handle() runs; a file body still streaming after handle() has returned is
    // not counted.
    std::atomic<int> inFlight{0};
    std::atomic<int> maxConcurrent{0};

    // Waits `ms` (or, when negative, until released); false when the server is stopping.
    bool wait(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const quint64 generation = releaseGeneration;
        // For a positive ms the generation plays no part: only stopping ends the delay early,
        // otherwise wait_for returns after ms.
        auto done = [&] { return stopping || (ms < 0 && releaseGeneration != generation); };
        if (ms < 0)
            wake.wait(lock, done);
        else
            wake.wait_for(lock, std::chrono::milliseconds(ms), done);
        // Callers return at once on false, leaving the response as it stands.
        return !stopping;
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    void serveFile(const httplib::Request& req, httplib::Response& res, const FileRoute& file, qint64 cutAfter);
};

// Only stores the address; nothing is bound until start().
LoopbackTlsServer::LoopbackTlsServer(const QString& address)
    : d(std::make_unique<Private>())
{
    d->address = address;
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    // stop() returns at once when the server was never started.
    stop();
}

bool LoopbackTlsServer::start(QString* error)
{
    // The reason is written only when the caller passed a place for it.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (d->server)
        return fail(QStringLiteral("already started"));
    // Every server in the process shares one authority, so one CA file verifies all of them.
    d->ca = TestCertificateAuthority::forThisRun();
    if (!d->ca)
        return fail(QStringLiteral("the test CA could not be made"));
    auto ca = d->ca;
    // Sets TLS 1.2 as the lowest version and installs the CA's server certificate and key;
    // returning false makes is_valid() fail below. The lambda holds its own shared_ptr, so the
    // certificate and key outlive any use by the context.
    d->server = std::make_unique<httplib::SSLServer>([ca](SSL_CTX& ctx) {
        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
        return SSL_CTX_use_certificate(&ctx, ca->serverCertificate()) == 1
               && SSL_CTX_use_PrivateKey(&ctx, ca->serverKey()) == 1;
    });
    if (!d->server->is_valid())
        return fail(QStringLiteral("the TLS context could not be made"));
    // Sixteen worker threads per server, and each stalled request holds one, so requests beyond
    // sixteen stalled ones wait in the queue.
    d->server->new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Short keep-alive, read and write timeouts keep idle or slow connections from holding workers
    // for long.
    d->server->set_keep_alive_timeout(1);
    d->server->set_read_timeout(10, 0);
    d->server->set_write_timeout(10, 0);
    Private* p = d.get();
    auto handler = [p](const httplib::Request& req, httplib::Response& res) { p->handle(req, res); };
    // These patterns match every path, so all routing, 404s included, is done by handle() and not
    // by the library.
    d->server->Get(".*", handler);
    d->server->Post(".*", handler);
    d->server->Put(".*", handler);
    d->server->Delete(".*", handler);
    // A port of zero or less means the bind failed; the server is dropped so that a later start()
    // can try again.
    d->port = d->server->bind_to_any_port(d->address.toStdString());
    if (d->port <= 0) {
        d->server.reset();
        return fail(QStringLiteral("cannot bind %1").arg(d->address));
    }
    // Polls for up to 500 × 2 ms = 1 s until the listener runs, and reports success even if that
    // time runs out.
    d->thread = std::thread([p] { p->server->listen_after_bind(); });
    for (int i = 0; i < 500 && !d->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void LoopbackTlsServer::stop()
{
    // A second stop(), or one without start(), does nothing.
    if (!d->server)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Set before the library server stops, so stalled handlers woken by notify_all return and
        // free their worker threads before join waits on the listener.
        d->stopping = true;
    }
    d->wake.notify_all();
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
    // Reset under the lock so that after a restart each wait no longer ends at once.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->stopping = false;
}

QString LoopbackTlsServer::address() const { return d->address; }
int LoopbackTlsServer::port() const { return d->port; }

QString LoopbackTlsServer::baseUrl() const
{
    const QString host = d->address.contains(QLatin1Char(':')) ? QLatin1Char('[') + d->address + QLatin1Char(']')
                                                                : d->address;
    return QStringLiteral("https://%1:%2").arg(host).arg(d->port);
}

QString LoopbackTlsServer::caFile() const
{
    // Before start() the per-run authority is fetched directly, so the path is known even for a
    // server that was never started.
    const auto ca = d->ca ? d->ca : TestCertificateAuthority::forThisRun();
    return ca ? ca->caPemFile() : QString();
}

void LoopbackTlsServer::route(const QByteArray& method, const QByteArray& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // insert replaces any route with the same method and path.
    d->routes.insert(method + ' ' + path, Route{std::move(handler), nullptr});
}

void LoopbackTlsServer::serveFile(const QByteArray& path, const FileRoute& file)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // File routes are registered for GET only, and handle() looks HEAD up as GET as well. The
    // FileRoute is copied, so later changes to the caller's object have no effect.
    d->routes.insert("GET " + path, Route{nullptr, std::make_shared<FileRoute>(file)});
}

void LoopbackTlsServer::removeRoute(const QByteArray& method, const QByteArray& path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes.remove(method + ' ' + path);
}

void LoopbackTlsServer::setFault(const QByteArray& path, const RouteFault& fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Replaces any earlier fault on the path. It applies to requests whose handle() takes the lock
    // after this call.
    d->faults.insert(path, fault);
}

void LoopbackTlsServer::clearFault(const QByteArray& path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.remove(path);
}

void LoopbackTlsServer::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.clear();
}

void LoopbackTlsServer::releaseStalls()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // Wakes only the stalls waiting now; a stall that starts afterwards waits for the next
        // release or for stop().
        ++d->releaseGeneration;
    }
    d->wake.notify_all();
}

QList<RecordedRequest> LoopbackTlsServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Returns a copy, so callers can read it while requests keep arriving.
    return d->log;
}

QList<RecordedRequest> LoopbackTlsServer::requestsTo(const QByteArray& path) const
{
    QList<RecordedRequest> result;
    // Filters a copy of the log, matching the path without its query.
    for (const RecordedRequest& r : requests()) {
        if (r.path == path)
            result.append(r);
    }
    return result;
}

void LoopbackTlsServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
}

int LoopbackTlsServer::inFlight() const { return d->inFlight.load(); }
int LoopbackTlsServer::maxConcurrent() const { return d->maxConcurrent.load(); }

void LoopbackTlsServer::Private::handle(const httplib::Request& req, httplib::Response& res)
{
    // now is this request's count. The compare-exchange loop raises maxConcurrent to it unless
    // another thread already stored a larger value; a failed exchange refreshes seen and the loop
    // tries again.
    const int now = ++inFlight;
    int seen = maxConcurrent.load();
    while (now > seen && !maxConcurrent.compare_exchange_weak(seen, now)) {
    }
    // Decrements inFlight on every return below, including the early ones after a wait.
    struct Leave { std::atomic<int>& n; ~Leave() { --n; } } leave{inFlight};

    RecordedRequest rec;
    rec.method = QByteArray::fromStdString(req.method);
    rec.path = QByteArray::fromStdString(req.path);
    // The query is cut from the raw target, so it stays undecoded until queryValue() is called.
    const auto mark = req.target.find('?');
    if (mark != std::string::npos)
        rec.query = QByteArray::fromStdString(req.target.substr(mark + 1));
    for (const auto& [name, value] : req.headers)
        rec.headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    rec.body = QByteArray::fromStdString(req.body);
    // Ranges are answered here, not by the HTTP library (which would also cut a 200 body).
    const_cast<httplib::Request&>(req).ranges.clear();

    Route route;
    RouteFault fault;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logged before any fault applies, so stalled, forced and unknown requests all appear in
        // requests().
        log.append(rec);
        // HEAD is looked up as GET, so one route answers both.
        const QByteArray method = rec.method == "HEAD" ? QByteArray("GET") : rec.method;
        const auto it = routes.constFind(method + ' ' + rec.path);
        if (it != routes.cend()) {
            route = it.value();
            known = true;
        }
        // A path without a fault gets the default RouteFault: no delay, no stall, status 0 and no
        // cut.
        fault = faults.value(rec.path);
    }
    // wait returns false only when stopping, and the request then ends without an answer being set
    // here.
    if (fault.delayMs > 0 && !wait(fault.delayMs))
        return;
    if (fault.noAnswer && !wait(-1))
        return;
    // A forced status takes precedence over both the route and the 404, and its body is an empty
    // JSON object.
    if (fault.status > 0) {
        res.status = fault.status;
        res.set_content("{}", "application/json");
        return;
    }
    if (!known) {
        res.status = 404;
        res.set_content("{}", "application/json");
        return;
    }
    if (route.file) {
        serveFile(req, res, *route.file, fault.cutAfterBytes);
        return;
    }
    // The handler runs outside the lock on a server worker thread, so it may call the server's own
    // members.
    const Reply reply = route.handler(rec);
    res.status = reply.status;
    for (const auto& h : reply.headers)
        res.set_header(h.first.toStdString(), h.second.toStdString());
    auto body = std::make_shared<std::string>(reply.body.toStdString());
    const std::string type = reply.contentType.toStdString();
    // A negative cut sends the whole body as one string.
    if (fault.cutAfterBytes < 0) {
        res.body = std::move(*body);
        res.set_header("Content-Type", type);
        return;
    }
    // Declares the full length but writes only up to cut. For a 100-byte body cut at 40, the first
    // call writes bytes 0..39 and the call at offset 40 returns false, leaving the body short. The
    // lambda's copy of the shared_ptr keeps the body alive until then.
    const size_t cut = size_t(fault.cutAfterBytes);
    res.set_content_provider(body->size(), type, [body, cut](size_t offset, size_t length, httplib::DataSink& sink) {
        if (offset >= cut)
            return false;
        return sink.write(body->data() + offset, std::min(length, cut - offset));
    });
}

void LoopbackTlsServer::Private::serveFile(const httplib::Request& req, httplib::Response& res,
                                           const FileRoute& file, qint64 cutAfter)
{
    // Shared with the provider, so the descriptor stays open for every chunk call after this
    // method returns.
    auto open = std::make_shared<OpenFile>();
    open->fd = ::open(QFile::encodeName(file.filePath).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is answered with 404 and no body.
    if (open->fd < 0) {
        res.status = 404;
        return;
    }
    // Seeking to the end gives the size. The reads below use pread with explicit offsets, so the
    // position left here does not matter.
    const qint64 size = ::lseek(open->fd, 0, SEEK_END);
    qint64 first = 0;
    qint64 last = size - 1;
    res.status = 200;
    // With ignoreRange set the Range header is not read at all, and the answer is 200 with the
    // whole file.
    if (!file.ignoreRange && req.has_header("Range")) {
        if (!parseRange(req.get_header_value("Range"), size, &first, &last)) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        // Only the start moves; a value outside the file is ignored.
        if (file.wrongRangeStart >= 0 && file.wrongRangeStart < size)
            first = file.wrongRangeStart;
        res.status = 206;
        res.set_header("Content-Range",
                       "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    res.set_header("Accept-Ranges", "bytes");
    // The body runs from first to last inclusive: 10..19 gives 10 bytes.
    const qint64 length = size > 0 ? last - first + 1 : 0;
    const qint64 stallAt = file.stallAfterBytes;
    auto stalled = std::make_shared<bool>(false);
    res.set_content_provider(
        size_t(length), "application/octet-stream",
        [this, open, first, cutAfter, stallAt, stalled](size_t offset, size_t count, httplib::DataSink& sink) {
            qint64 limit = qint64(offset + count);
            if (cutAfter >= 0)
                limit = std::min(limit, cutAfter);
            // With stallAt at 5000, earlier calls are clipped to end exactly at byte 5000. The
            // first call at offset 5000 sets stalled and waits for releaseStalls() or stop(), and
            // after that the rest streams without this limit.
            if (stallAt >= 0 && !*stalled && qint64(offset) >= stallAt) {
                *stalled = true;
                if (!wait(-1))
                    return false;
            } else if (stallAt >= 0 && !*stalled) {
                limit = std::min(limit, stallAt);
            }
            // Returning false at the limit ends the body short, which the client sees as a broken
            // transfer.
            if (qint64(offset) >= limit)
                return false;
            // At most 64 KiB per call are read into a stack buffer.
            char buffer[64 * 1024];
            const size_t n = size_t(std::min<qint64>(limit - qint64(offset), qint64(sizeof buffer)));
            // Reads at first plus offset, so a range is served from its own bytes without moving a
            // shared file position.
            const ssize_t got = ::pread(open->fd, buffer, n, first + qint64(offset));
            // Both end of file and a failed write stop the stream.
            if (got <= 0 || !sink.write(buffer, size_t(got)))
                return false;
            return true;
        });
}

} // namespace tarsilon::test
