// Starts the modules of the manifest named on the command line from Modules/Core and
// Modules/Plugins beside the executable, shows a window, closes it, and stops the modules the
// way the viewer does: on the last closed window and once more after the event loop.
// Prints the statuses after the start ("started <name>=<n>"), the fixture journal ("journal <entry>") and
// the final statuses ("status <name>=<n>").
#include <ZornaModule/ZornaModuleManager.h>

#include "FixtureJournal.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class ZornaBootstrap {
public:
    static int run(int argc, char** argv);
};

namespace {

void printReport(const ZornaModuleManager& manager)
{
    for (const QString& entry : takeFixtureJournal())
        std::printf("journal %s\n", qUtf8Printable(entry));
    for (const ZornaManifestNode& node : manager.getRegistry())
        std::printf("status %s=%d\n", qUtf8Printable(node.moduleName), int(node.status));
    std::fflush(stdout);
}

} // namespace

int ZornaBootstrap::run(int argc, char** argv)
{
    QApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QDir dir(QCoreApplication::applicationDirPath());
    ZornaModuleManager& manager = ZornaModuleManager::getInstance();
    if (!manager.startup(HostPrivilegeKey(), QCoreApplication::arguments().value(1), dir.filePath("Modules/Core"),
                         dir.filePath("Modules/Plugins"), {{"BaseDelayMs", 100}})) {
        std::fprintf(stderr, "%s\n",
                     qUtf8Printable(QCoreApplication::translate(
                         "TarsilonHost", "Tarsilon could not start because a required module failed to initialize.")));
        printReport(manager);
        return -1;
    }
    for (const ZornaManifestNode& node : manager.getRegistry())
        std::printf("started %s=%d\n", qUtf8Printable(node.moduleName), int(node.status));
    std::fflush(stdout);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [&manager] { manager.shutdown(HostPrivilegeKey()); });
    QWidget window;
    window.show();
    QTimer::singleShot(100, &window, &QWidget::close);
    const int result = app.exec();
    manager.shutdown(HostPrivilegeKey());
    printReport(manager);
    return result;
}

int main(int argc, char** argv)
{
    return ZornaBootstrap::run(argc, argv);
}
