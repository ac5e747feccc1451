// A loopback update server for end-to-end runs: serves one package offer until its standard input
// closes, and prints what the viewer needs and every upgrade reply on standard output:
//   URL <base URL>
//   CA <PEM file of the test CA>
//   PACKAGE <package URL>
//   REPLY <uuid> <status>
#include "LoopbackUpdateServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <mutex>

using tarsilon::test::LoopbackUpdateServer;

// Exits with 1 if the server cannot start; otherwise it runs until standard input reaches end of
// file and exits with 0.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback update server for tests"));
    parser.addHelpOption();
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Loopback address."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("Folder for the test CA."), QStringLiteral("dir"));
    const QCommandLineOption appKey(QStringLiteral("app-key"), QStringLiteral("App key."), QStringLiteral("key"));
    const QCommandLineOption appSecret(QStringLiteral("app-secret"), QStringLiteral("App secret."), QStringLiteral("secret"));
    const QCommandLineOption package(QStringLiteral("package"), QStringLiteral("Package file to offer."), QStringLiteral("file"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Offered version."),
                                     QStringLiteral("version"), QStringLiteral("9.9.9"));
    const QCommandLineOption uuid(QStringLiteral("uuid"), QStringLiteral("Offer uuid."), QStringLiteral("uuid"),
                                  QStringLiteral("e2e-offer"));
    parser.addOptions({address, dir, appKey, appSecret, package, version, uuid});
    parser.process(app);

    // With --dir, the test root points at that folder, made absolute, before the server is built,
    // so the test CA is written there.
    if (parser.isSet(dir))
        qputenv("TARSILON_TEST_ROOT", QFile::encodeName(QDir(parser.value(dir)).absolutePath()));
    // Key and secret keep the Options defaults unless they are given.
    LoopbackUpdateServer::Options options;
    options.address = parser.value(address);
    if (parser.isSet(appKey))
        options.appKey = parser.value(appKey);
    if (parser.isSet(appSecret))
        options.appSecret = parser.value(appSecret);
    LoopbackUpdateServer server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start: %s\n", qPrintable(error));
        return 1;
    }
    // Serializes output between the reply callback, which runs on a server thread, and the startup
    // lines; holding it through the startup block keeps any early REPLY line after PACKAGE.
    std::mutex out;
    server.onUpgradeReply([&out](const tarsilon::test::UpgradeReplyRecord& r) {
        std::lock_guard<std::mutex> lock(out);
        std::printf("REPLY %s %s\n", qPrintable(r.uuid), qPrintable(r.status));
        // Flushing each line lets a parent reading through a pipe see it at once instead of when a
        // buffer fills.
        std::fflush(stdout);
    });
    {
        std::lock_guard<std::mutex> lock(out);
        std::printf("URL %s\nCA %s\n", qPrintable(server.baseUrl()), qPrintable(server.caFile()));
        if (parser.isSet(package)) {
            const QFileInfo file(parser.value(package));
            // The package is served under its bare file name, and the offer is built from that
            // same registered file, so its size and MD5 match what is served.
            std::printf("PACKAGE %s\n", qPrintable(server.addPackage(file.fileName(), file.absoluteFilePath())));
            server.setOffer(server.offerFor(file.fileName(), parser.value(version), parser.value(uuid)));
        }
        std::fflush(stdout);
    }
    std::string line;
    // The lines read are thrown away; only the end of input matters.
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}
