// The setup backend stand-in: installs, modifies, repairs and uninstalls from the package beside it.
#include "BackendModes.h"
#include "BackendSupport.h"

#include <os/Elevation.h>
#include <os/FileNames.h>

#include <QCoreApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    // Before Qt takes the program's path and the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
    const setupbackend::CommandLine commandLine(arguments);
    if (commandLine.flag(QStringLiteral("/TARSILON_BACKEND_UNINSTALL"))) {
        if (QFileInfo(self).fileName() == QLatin1String(setupbackend::kWorkerName))
            return setupbackend::runUninstallWorker(commandLine, self);
        return setupbackend::runUninstallLauncher(arguments, self);
    }
    setupbackend::applyInstallUmask(tarsilon::os::Elevation::isElevated());
    return setupbackend::runInstall(commandLine, self);
}
