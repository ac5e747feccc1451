#include "TarsilonFilePolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "os/KnownFolders.h"

namespace TarsilonFilePolicy {

QStringList supportedSuffixes()
{
    return {QStringLiteral("ksx"), QStringLiteral("json"), QStringLiteral("ply")};
}

QString openFileDialogFilter()
{
    QStringList patterns;
    for (const QString& suffix : supportedSuffixes())
        patterns << QStringLiteral("*.%1").arg(suffix);
    return QStringLiteral("%1 (%2);;%3 (*)")
        .arg(QCoreApplication::translate("TarsilonFilePolicy", "Supported Files"), patterns.join(QLatin1Char(' ')),
             QCoreApplication::translate("TarsilonFilePolicy", "All Files"));
}

QString normalizedDialogPath(const QString& path)
{
    QString result = path.trimmed();
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

QString defaultDialogDirectory()
{
    using tarsilon::os::KnownFolders;
    const QString home = KnownFolders::home();
    for (const QString& path : {KnownFolders::desktop(), KnownFolders::documents(), home}) {
        if (!path.isEmpty() && QFileInfo(path).isDir())
            return QDir::cleanPath(path);
    }
    return home;
}

} // namespace TarsilonFilePolicy
