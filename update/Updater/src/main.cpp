#include "UpdaterRun.h"

#include <os/FileNames.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // Before Qt takes the command line: the viewer's path keeps the bytes it came with.
    tarsilon::os::FileNames::installCodec();
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return tarsilon::updater::runUpdater(arguments);
}
