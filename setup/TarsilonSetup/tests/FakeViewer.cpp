// A stand-in viewer for the closing tests: registers itself in instances.json for the install folder given
// as its first argument and behaves as its second argument says:
//   accept      answers "accepted" over instance IPC and quits
//   block       answers "blocked" with a message and stays
//   noserver    runs no IPC server and ends on SIGTERM
//   ignoreterm  runs no IPC server and ignores SIGTERM (only SIGKILL ends it)
// It writes "<pid>\n" to the file named by its third argument once it is ready.
#include <TarsilonInstanceRegistry.h>
#include <TarsilonSoloLinkServer.h>
#include <os/QtRuntimeFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTimer>

#include <csignal>

int main(int argc, char** argv)
{
    // As the viewer: without XDG_RUNTIME_DIR, Qt gets a private runtime folder of this process's.
    tarsilon::os::QtRuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString installDir = args.at(1);
    const QString mode = args.at(2);
    if (mode == QLatin1String("ignoreterm"))
        std::signal(SIGTERM, SIG_IGN);
    else
        std::signal(SIGTERM, [](int) { std::_Exit(0); });

    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    TarsilonInstanceInfo info = registry.createCurrentInstanceInfo(installDir, app.applicationFilePath());
    TarsilonSoloLinkServer server;
    QString error;
    if (mode == QLatin1String("accept") || mode == QLatin1String("block")) {
        if (!server.start(info.serverName, error))
            return 3;
        QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &server,
                         [&mode](const QString&, TarsilonSoloLinkResponse* response) {
                             if (mode == QLatin1String("block")) {
                                 response->status = QStringLiteral("blocked");
                                 response->message = QStringLiteral("Downloads are being saved.");
                                 response->payload = QJsonObject{{"blockReason", "vespiraFinalizing"}};
                             } else {
                                 response->status = QStringLiteral("accepted");
                                 response->message = QStringLiteral("Maintenance shutdown request accepted.");
                                 QTimer::singleShot(50, qApp, &QCoreApplication::quit);
                             }
                         },
                         Qt::DirectConnection);
    }
    if (!registry.upsertInstance(info, error))
        return 4;
    QFile ready(args.at(3));
    if (!ready.open(QIODevice::WriteOnly))
        return 5;
    ready.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    ready.close();
    return app.exec();
}
