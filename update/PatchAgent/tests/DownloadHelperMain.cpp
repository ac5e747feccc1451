// Downloads one package through DownloadService: <url> <file> <size> <md5> [<read time-out s>]. Exit 0
// when the transfer completed, 1 on an error, 2 on bad arguments. The crash tests kill it on the way.
#include "src/DownloadService.h"

#include <QCoreApplication>

using namespace mervik::updater;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 6)
        return 2;
    DownloadService service;
    if (args.size() == 6)
        service.setReadTimeoutForTesting(args[5].toInt());
    QObject::connect(&service, &DownloadService::downloadFinished, &app, [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    QObject::connect(&service, &DownloadService::errorOccurred, &app, [] { QCoreApplication::exit(1); });
    service.setChecksum(args[4]);
    service.startDownload(args[1], args[2], args[3].toLongLong());
    return app.exec();
}
