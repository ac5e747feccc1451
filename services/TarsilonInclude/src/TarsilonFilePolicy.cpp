#include "TarsilonFilePolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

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
    const QStandardPaths::StandardLocation locations[] = {QStandardPaths::DesktopLocation,
                                                          QStandardPaths::DocumentsLocation,
                                                          QStandardPaths::HomeLocation};
    for (QStandardPaths::StandardLocation location : locations) {
        const QString path = normalizedDialogPath(QStandardPaths::writableLocation(location));
        if (!path.isEmpty())
            return QDir::cleanPath(path);
    }
    return QString();
}

} // namespace TarsilonFilePolicy
