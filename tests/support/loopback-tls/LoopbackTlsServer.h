#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace tarsilon::test {

class TestCertificateAuthority;

// One request as the server received it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query; // raw, after "?"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first value of a header (name compared without regard to case), or empty.
    QByteArray header(const QByteArray& name) const;
    int headerCount(const QByteArray& name) const;
    // A decoded query parameter, or empty.
    QString queryValue(const QString& name) const;
};

struct Reply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
};

// Faults of one path, changeable while the server runs. They apply in this order: the delay, the
// stall (no answer until releaseStalls() or stop()), a forced status (with an empty JSON body), and a
// cut of the connection after `cutAfterBytes` bytes of the body.
struct RouteFault
{
    int status = 0;
    int delayMs = 0;
    bool noAnswer = false;
    qint64 cutAfterBytes = -1;
};

// A file served by GET with single byte ranges ("Range: bytes=a-b" or "bytes=a-" answered 206 with
// Content-Range; unsatisfiable ranges 416). `ignoreRange` answers every request 200 with the whole
// file; `stallAfterBytes` sends that many bytes of the body and then nothing until releaseStalls()
// or stop(). `wrongRangeStart` (>= 0) answers a range request 206 from that byte instead of the one asked.
struct FileRoute
{
    QString filePath;
    bool ignoreRange = false;
    qint64 stallAfterBytes = -1;
    qint64 wrongRangeStart = -1;
};

// A TLS server on a loopback address and an ephemeral port, run in-process by a test, with a
// certificate of the run's test CA (TestCertificateAuthority::forThisRun). Every request is recorded;
// routes are exact paths, answered by handlers that run on the server's threads. All members are
// thread-safe.
class LoopbackTlsServer
{
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;

    // `address`: 127.0.0.1 to 127.0.0.5 or ::1.
    explicit LoopbackTlsServer(const QString& address = QStringLiteral("127.0.0.1"));
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    // Binds an ephemeral port and serves on a thread of its own; false (with a reason) when the CA,
    // the TLS context or the bind failed.
    bool start(QString* error = nullptr);
    // Releases stalls, stops serving and waits for the server's threads.
    void stop();

    QString address() const;
    int port() const;
    // "https://<address>:<port>" (IPv6 in brackets).
    QString baseUrl() const;
    QString caFile() const;

    void route(const QByteArray& method, const QByteArray& path, Handler handler);
    void serveFile(const QByteArray& path, const FileRoute& file);
    void removeRoute(const QByteArray& method, const QByteArray& path);

    void setFault(const QByteArray& path, const RouteFault& fault);
    void clearFault(const QByteArray& path);
    void clearFaults();
    void releaseStalls();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QByteArray& path) const;
    void clearRequests();
    int inFlight() const;
    // The most requests that were being handled at the same time.
    int maxConcurrent() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tarsilon::test
