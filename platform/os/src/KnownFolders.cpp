#include "os/KnownFolders.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace tarsilon::os {

namespace {

const char kSystemMachineRoot[] = "/var/lib/tarsilon";

QString userFolder(QStandardPaths::StandardLocation location, const char* fallbackName)
{
    // Qt reads $XDG_CONFIG_HOME/user-dirs.dirs, the same table xdg-user-dir reads.
    QString path = QStandardPaths::writableLocation(location).trimmed();
    if (path.isEmpty() && !QDir::homePath().isEmpty())
        path = QDir(QDir::homePath()).filePath(QString::fromLatin1(fallbackName));
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace

QString KnownFolders::userDataBase()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString KnownFolders::userConfigBase()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString KnownFolders::machineDataRoot()
{
    const QString fromEnv = qEnvironmentVariable("TARSILON_MACHINE_ROOT").trimmed();
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    if (::access(kSystemMachineRoot, W_OK | X_OK) == 0)
        return QString::fromLatin1(kSystemMachineRoot);
    const QString base = userDataBase();
    if (base.isEmpty())
        return QString();
    return QDir::cleanPath(base + QStringLiteral("/Tarsilon/machine"));
}

QString KnownFolders::downloads()
{
    return userFolder(QStandardPaths::DownloadLocation, "Downloads");
}

QString KnownFolders::documents()
{
    return userFolder(QStandardPaths::DocumentsLocation, "Documents");
}

QString KnownFolders::desktop()
{
    return userFolder(QStandardPaths::DesktopLocation, "Desktop");
}

QString KnownFolders::home()
{
    return QDir::homePath();
}

QString KnownFolders::temp()
{
    return QDir::tempPath();
}

} // namespace tarsilon::os
