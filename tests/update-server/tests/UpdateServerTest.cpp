/*
 * Tests the loopback update server both in-process and as an executable. The in-process test
 * writes a package and downloads it through an httplib client that verifies the test CA. It checks
 * the offer's size and digest, the redirect, an injected 404 and the 401 refusal of an unsigned
 * service request. The executable test starts the built server, reads its output up to the PACKAGE
 * line, checks the URL and CA lines, then closes standard input and expects a clean exit.
 */
#include "LoopbackUpdateServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <httplib.h>

using tarsilon::test::LoopbackUpdateServer;

namespace {

// Byte i is i*13 truncated to char (0, 13, 26, ...), so every run writes the same file with the
// same digest.
QString writePackage(const QString& name, int size)
{
    const QString path = QDir(tarsilon::test::tempRoot()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 13);
    file.write(bytes);
    return path;
}

std::unique_ptr<httplib::SSLClient> clientFor(LoopbackUpdateServer& server)
{
    // The server certificate is checked against the test CA, so a failed request here can also
    // mean broken TLS setup.
    auto client = std::make_unique<httplib::SSLClient>(server.tls().address().toStdString(), server.tls().port());
    client->set_ca_cert_path(server.caFile().toStdString().c_str());
    client->enable_server_certificate_verification(true);
    return client;
}

} // namespace

TEST(UpdateServer, ServesPackagesWithTheirFaults)
{
    LoopbackUpdateServer server;
    ASSERT_TRUE(server.start());
    const QString path = writePackage(QStringLiteral("Tarsilon-2.0.0.run"), 70000);
    const QString url = server.addPackage(QStringLiteral("Tarsilon-2.0.0.run"), path);
    EXPECT_EQ(url, server.baseUrl() + QStringLiteral("/packages/Tarsilon-2.0.0.run"));

    const QJsonObject offer = server.offerFor(QStringLiteral("Tarsilon-2.0.0.run"), QStringLiteral("2.0.0"),
                                              QStringLiteral("u-9"));
    // Compared as a string, because the offer carries fileSize as text.
    EXPECT_EQ(offer.value("fileSize").toString(), QStringLiteral("70000"));
    EXPECT_EQ(offer.value("fileUrl").toString(), url);
    auto res = clientFor(server)->Get("/packages/Tarsilon-2.0.0.run");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(QCryptographicHash::hash(QByteArray::fromStdString(res->body), QCryptographicHash::Md5).toHex(),
              offer.value("fileMd5").toString().toLatin1());
    EXPECT_NE(server.offerFor(QStringLiteral("Tarsilon-2.0.0.run"), QStringLiteral("2.0.0"), QStringLiteral("u-9"), true)
                  .value("fileMd5"),
              offer.value("fileMd5"));

    res = clientFor(server)->Get("/redirect/Tarsilon-2.0.0.run");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    EXPECT_EQ(res->get_header_value("Location"), url.toStdString());

    // The fault on the package path overrides serving the file.
    server.tls().setFault("/packages/Tarsilon-2.0.0.run", tarsilon::test::RouteFault{404, 0, false, -1});
    res = clientFor(server)->Get("/packages/Tarsilon-2.0.0.run");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);

    // Service paths refuse unsigned requests.
    res = clientFor(server)->Post(LoopbackUpdateServer::UpgradePath, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    ASSERT_EQ(server.headerFailures().size(), 1);
}

TEST(UpdateServer, ExecutablePrintsItsAddressAndEndsWithItsInput)
{
    const QString package = writePackage(QStringLiteral("Tarsilon-3.0.0.run"), 1000);
    QProcess process;
    process.start(QStringLiteral(TARSILON_TEST_BIN_DIR "/UpdateTestServer"),
                  {QStringLiteral("--dir"), tarsilon::test::tempRoot() + QStringLiteral("/e2e"), QStringLiteral("--package"),
                   package, QStringLiteral("--version"), QStringLiteral("3.0.0")});
    ASSERT_TRUE(process.waitForStarted(10000));
    QByteArray out;
    // PACKAGE is the last startup line, so once it has arrived the URL and CA lines have too.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        out += process.readAllStandardOutput();
        return out.contains("PACKAGE ");
    }, 20000)) << out.constData();
    EXPECT_TRUE(out.startsWith("URL https://127.0.0.1:"));
    // The CA path is derived from the --dir value.
    EXPECT_TRUE(out.contains("CA " + tarsilon::test::tempRoot().toUtf8() + "/e2e/loopback-tls/test-ca.pem"));
    // Closing standard input ends the server's read loop, which is what lets it exit.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
}
