/*
 * Tests the loopback TLS server end to end with a real HTTPS client. The certificate must verify
 * on each loopback address with the test CA and be refused without it. File routes must answer
 * ranges, ignored ranges and cuts as FileRoute and RouteFault describe. Requests must be logged
 * while faults, stalls and stop() act on requests in progress. Each test starts its own server,
 * and the file test writes its data file under the test root first.
 */
#include "LoopbackTlsServer.h"
#include "TestCertificateAuthority.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>

using tarsilon::test::FileRoute;
using tarsilon::test::LoopbackTlsServer;
using tarsilon::test::Reply;
using tarsilon::test::RouteFault;

namespace {

// Verification is on in both cases; trustTestCa only decides whether the test CA file is given, so
// an untrusted client relies on the library's default trust.
std::unique_ptr<httplib::SSLClient> clientFor(const LoopbackTlsServer& server, bool trustTestCa)
{
    auto client = std::make_unique<httplib::SSLClient>(server.address().toStdString(), server.port());
    client->enable_server_certificate_verification(true);
    if (trustTestCa)
        client->set_ca_cert_path(server.caFile().toStdString().c_str());
    client->set_connection_timeout(5, 0);
    client->set_read_timeout(10, 0);
    return client;
}

// Byte i is (31 i + 7) mod 256, so a slice taken from the wrong offset differs from the expected
// one: byte 10 is 61 and byte 11 is 92.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xff);
    return bytes;
}

} // namespace

TEST(LoopbackTls, CertificateVerifiesForEveryLoopbackAddressOnlyWithTheTestCa)
{
    const char* addresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "::1"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        LoopbackTlsServer server(QString::fromLatin1(address));
        QString error;
        // A failed start is accepted only for "::1"; a failure on any IPv4 address fails the test.
        if (!server.start(&error)) {
            ASSERT_STREQ(address, "::1") << error.toStdString(); // IPv6 may be off in a container
            continue;
        }
        server.route("GET", "/hello", [](const auto&) { return Reply{200, "hi", "text/plain", {}}; });

        auto trusted = clientFor(server, true);
        const httplib::Result ok = trusted->Get("/hello");
        ASSERT_TRUE(ok) << httplib::to_string(ok.error());
        EXPECT_EQ(ok->status, 200);
        EXPECT_EQ(ok->body, "hi");

        // Same server and certificate but no CA file, so the handshake must fail on verification,
        // not on the connection.
        auto untrusted = clientFor(server, false);
        const httplib::Result refused = untrusted->Get("/hello");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
    }
    // The CA file made on the first start is still on disk after every server has stopped.
    EXPECT_TRUE(QFile::exists(tarsilon::test::TestCertificateAuthority::forThisRun()->caPemFile()));
}

TEST(LoopbackTls, FileRouteRangesIgnoredRangesAndCuts)
{
    const QByteArray content = patternBytes(100000);
    const QString path = QDir(tarsilon::test::tempRoot()).filePath(QStringLiteral("file-route.bin"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();

    LoopbackTlsServer server;
    ASSERT_TRUE(server.start());
    // Each case gives the request's Range, the route and fault settings, and the expected outcome;
    // size is the expected body length taken from content starting at from.
    struct Case {
        const char* label;
        const char* range;
        bool ignoreRange;
        qint64 cutAfter;
        bool answered;
        int status;
        qint64 from;
        qint64 size;
        const char* contentRange;
    };
    // "bytes=1000-" asks for 99000 bytes, so a cut at 500 body bytes falls inside the range;
    // "bytes=100000-" starts at the file size and gets 416.
    const Case cases[] = {
        {"whole file", nullptr, false, -1, true, 200, 0, 100000, ""},
        {"closed range", "bytes=10-19", false, -1, true, 206, 10, 10, "bytes 10-19/100000"},
        {"open range", "bytes=99990-", false, -1, true, 206, 99990, 10, "bytes 99990-99999/100000"},
        {"range past the end is clipped", "bytes=99995-200000", false, -1, true, 206, 99995, 5,
         "bytes 99995-99999/100000"},
        {"unsatisfiable range", "bytes=100000-", false, -1, true, 416, 0, 0, "bytes */100000"},
        {"ignored range", "bytes=10-19", true, -1, true, 200, 0, 100000, ""},
        {"cut after 5000 bytes", nullptr, false, 5000, false, 0, 0, 0, ""},
        {"cut inside a range", "bytes=1000-", false, 500, false, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The route is registered again for each case, replacing the last one, and the fault is
        // set or cleared so that one case's cut does not carry over to the next.
        server.serveFile("/file.bin", FileRoute{path, c.ignoreRange, -1});
        if (c.cutAfter >= 0)
            server.setFault("/file.bin", RouteFault{0, 0, false, c.cutAfter});
        else
            server.clearFault("/file.bin");
        httplib::Headers headers;
        if (c.range)
            headers.emplace("Range", c.range);
        // A new client per case, so a connection broken by a cut does not affect the next case.
        const httplib::Result res = clientFor(server, true)->Get("/file.bin", headers);
        // A cut leaves the body shorter than its declared length, so the client reports an error
        // instead of a response.
        ASSERT_EQ(bool(res), c.answered);
        if (!c.answered)
            continue;
        EXPECT_EQ(res->status, c.status);
        // No Content-Range is sent with a 200 answer, and get_header_value then returns an empty
        // string.
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
        // The body of a 416 answer is not checked.
        if (c.status != 416)
            EXPECT_EQ(QByteArray::fromStdString(res->body), content.mid(int(c.from), int(c.size)));
    }
}

TEST(LoopbackTls, RecordsRequestsAndAppliesFaultsWhileRunning)
{
    LoopbackTlsServer server;
    ASSERT_TRUE(server.start());
    server.route("POST", "/echo", [](const tarsilon::test::RecordedRequest& r) {
        // Echoes the body and a header looked up in lower case, which tests the case-blind lookup.
        return Reply{201, r.body, "application/json", {{"X-Seen", r.header("x-probe")}}};
    });

    httplib::Headers headers{{"X-Probe", "one"}};
    // The query is recorded raw, and queryValue() decodes "x%20y".
    auto res = clientFor(server, true)->Post("/echo?a=1&b=x%20y", headers, "{\"k\":1}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 201);
    EXPECT_EQ(res->body, "{\"k\":1}");
    EXPECT_EQ(res->get_header_value("X-Seen"), "one");
    const auto recorded = server.requestsTo("/echo");
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].queryValue(QStringLiteral("b")), QStringLiteral("x y"));
    EXPECT_EQ(recorded[0].header("x-probe"), "one");
    EXPECT_EQ(recorded[0].body, "{\"k\":1}");

    // The forced status answers before the handler runs, so 503 comes with "{}" and not with the
    // echo.
    server.setFault("/echo", RouteFault{503, 0, false, -1});
    res = clientFor(server, true)->Post("/echo", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);

    // Two stalled requests are counted as concurrent and answered once released.
    server.setFault("/echo", RouteFault{0, 0, true, -1});
    auto post = [&] { return clientFor(server, true)->Post("/echo", "{}", "application/json"); };
    auto first = std::async(std::launch::async, post);
    auto second = std::async(std::launch::async, post);
    // Both requests stall inside handle(), so inFlight reaches 2; the wait is bounded by 30000 ms.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return server.inFlight() == 2; }, 30000));
    // No answer within 100 ms shows that the stall holds.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Cleared first so that later requests do not stall. The two released requests read their
    // fault before stalling, and its status is 0, so they go on to the handler and get 201.
    server.clearFault("/echo");
    server.releaseStalls();
    EXPECT_EQ(first.get()->status, 201);
    EXPECT_EQ(second.get()->status, 201);
    // Holds the peak, so it is still 2 after both requests have finished.
    EXPECT_EQ(server.maxConcurrent(), 2);

    // A request stalled when the server stops is let go.
    server.setFault("/echo", RouteFault{0, 0, true, -1});
    auto stalled = std::async(std::launch::async, post);
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return server.inFlight() == 1; }, 30000));
    // stop() sets stopping, so the stalled wait returns false and handle() ends. The test checks
    // only that the client call finishes within 10 s, not what it returns.
    server.stop();
    EXPECT_EQ(stalled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
