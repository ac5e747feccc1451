/*
 * Resolves the program's folder and file paths as strings, without creating anything or caching a
 * result. Three bases are found again on each call: the user root, the config folder and the
 * machine root. Every other getter joins fixed names onto one of these or onto the application
 * folder. The version comes from an XML identity file with a built-in fallback, and a user-picked
 * download root is normalised by its own rule.
 */
#include "DirAtlas.h"

#include "os/KnownFolders.h"
#include "os/SystemPath.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QVector>
#include <QXmlStreamReader>
#include <QtGlobal>

using tarsilon::os::KnownFolders;

namespace {

const char kProductFolder[] = "Tarsilon";
const char kProductVersion[] = "1.0.0";
const char kSettingsFileName[] = "TarsilonSettings.ini";
const char kDefaultConfigFolder[] = "ZornaConfig";
const char kDownloadFolder[] = "Download";
const char kUserDownloadFolder[] = "TarsilonDownload";

// Children are fixed Latin-1 names without separators, so a cleaned parent gives a clean result.
QString join(const QString& parent, const char* child)
{
    return QDir(parent).filePath(QString::fromLatin1(child));
}

QString getWritableDataBasePath()
{
    // Each fallback is tried only when the previous one is empty. The warning comes only with the
    // temporary folder, and again on every call because nothing is cached.
    QString base = KnownFolders::userDataBase();
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        qWarning().noquote() << QStringLiteral(
            "DirAtlas::getWritableDataBasePath() - 无法获取系统用户数据目录，临时退回到系统临时目录。");
        base = KnownFolders::temp();
    }
    // Cleaning drops a trailing or doubled separator from the environment: a base of "/r/data/"
    // gives a user root of "/r/data/<product folder>".
    return QDir::cleanPath(base);
}

QString userRoot()
{
    return QDir::cleanPath(join(getWritableDataBasePath(), kProductFolder));
}

// An empty machine root from the known folders is logged and replaced by a "machine" folder under
// the user root.
QString machineRoot()
{
    const QString root = KnownFolders::machineDataRoot();
    if (!root.isEmpty())
        return QDir::cleanPath(root);
    qWarning().noquote() << QStringLiteral(
        "DirAtlas::getMachineDataBasePath() - 无法获取机器级数据目录，临时退回到用户数据目录。");
    return QDir::cleanPath(join(userRoot(), "machine"));
}

} // namespace

QString DirAtlas::getProductVersionFromFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened, or is larger than 1 MiB, gives an empty result without being
    // parsed.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > 1024 * 1024)
        return QString();
    QXmlStreamReader xml(&file);
    const QStringList names = {QStringLiteral("MajorVersion"), QStringLiteral("MinorVersion"),
                               QStringLiteral("BuildVersion")};
    QVector<QString> parts(names.size());
    // depth counts open elements: the root is 1, its children 2, and their children 3. Only a
    // depth-2 element named Version, under a root of any name, opens the search, and only its
    // direct children at depth 3 are matched.
    int depth = 0;
    bool inVersion = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // Reset at every depth-2 start, so number elements inside a later sibling of Version
            // are not taken.
            if (depth == 2)
                inVersion = xml.name() == QLatin1String("Version");
            const int index = depth == 3 && inVersion ? names.indexOf(xml.name().toString()) : -1;
            // The first occurrence of each name wins. readElementText consumes the element's end
            // tag, so depth is lowered here, where no end-element event will follow.
            if (index >= 0 && parts[index].isEmpty()) {
                parts[index] = xml.readElementText().trimmed();
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // A parse error anywhere, such as an unclosed element, discards the values already read.
    if (xml.hasError())
        return QString();
    QStringList numbers;
    // Each of the three parts must be a non-negative base-10 integer, and a missing part is empty
    // and fails toInt. Printing the numbers again normalises the text: "2", " 05" and "11" give
    // "2.5.11".
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0)
            return QString();
        numbers << QString::number(value);
    }
    return numbers.join(QLatin1Char('.'));
}

QString DirAtlas::getProductDataFolderName() { return QString::fromLatin1(kProductFolder); }
QString DirAtlas::getProductDisplayName() { return QString::fromLatin1(kProductFolder); }
QString DirAtlas::getProductVersion()
{
    // Read again on every call; an empty result, for any of the reasons above, gives the built-in
    // constant.
    const QString fromFile =
        getProductVersionFromFile(QCoreApplication::applicationDirPath() + QStringLiteral("/product/product.xml"));
    return fromFile.isEmpty() ? QString::fromLatin1(kProductVersion) : fromFile;
}

QString DirAtlas::getUserDataRootPath() { return userRoot(); }

QString DirAtlas::getUserConfigDirPath()
{
    const QString base = KnownFolders::userConfigBase();
    // Without a config base, the folder sits under the user root as "Config"; otherwise the
    // product folder name is added to the base and the result is cleaned.
    if (base.isEmpty())
        return join(userRoot(), "Config");
    return QDir::cleanPath(join(base, kProductFolder));
}

QString DirAtlas::getSettingsFilePath() { return join(getUserConfigDirPath(), kSettingsFileName); }

QString DirAtlas::getDefaultConfigDirPath()
{
    return join(QCoreApplication::applicationDirPath(), kDefaultConfigFolder);
}

QString DirAtlas::getUserLogRootDirPath() { return join(userRoot(), "Logs"); }
QString DirAtlas::getApplicationLogDirPath() { return join(getUserLogRootDirPath(), "Application"); }
QString DirAtlas::getDiagnosticLogDirPath() { return join(getUserLogRootDirPath(), "Diagnostics"); }
QString DirAtlas::getRenderLogDirPath() { return join(getUserLogRootDirPath(), "Render"); }

QString DirAtlas::getMachineDataRootPath() { return machineRoot(); }
QString DirAtlas::getMachineLogRootDirPath() { return join(machineRoot(), "Logs"); }
QString DirAtlas::getInstallLogDirPath() { return join(getMachineLogRootDirPath(), "Install"); }

QString DirAtlas::getResourceCenterRootDirPath() { return join(userRoot(), "ResourceCenter"); }
QString DirAtlas::getResourceIndexDirPath() { return join(getResourceCenterRootDirPath(), "Index"); }
QString DirAtlas::getResourceIndexDatabaseFilePath() { return join(getResourceIndexDirPath(), "resource-index.db"); }
QString DirAtlas::getResourceCenterCacheDirPath() { return join(getResourceCenterRootDirPath(), "Cache"); }
QString DirAtlas::getResourcePreviewThumbnailCacheDirPath() { return join(getResourceCenterCacheDirPath(), "Thumbnails"); }

QString DirAtlas::getResourceCenterVespiraRootDirPath() { return join(userRoot(), kDownloadFolder); }
QString DirAtlas::getResourceCenterVespiraDownloadsDirPath() { return getResourceCenterVespiraRootDirPath(); }
QString DirAtlas::getResourceCenterVespiraStagingDirPath() { return join(getResourceCenterVespiraRootDirPath(), ".staging"); }
QString DirAtlas::getResourceCenterVespiraLocksDirPath() { return join(getResourceCenterVespiraRootDirPath(), ".locks"); }
QString DirAtlas::getLegacyResourceCenterVespiraRootDirPath() { return join(getResourceCenterRootDirPath(), "Vespira"); }
QString DirAtlas::getVespiraDownloadRootFolderName() { return QString::fromLatin1(kDownloadFolder); }
QString DirAtlas::getVespiraUserDownloadFolderName() { return QString::fromLatin1(kUserDownloadFolder); }

QString DirAtlas::getVespiraUserDownloadRootDirPath(const QString& root)
{
    // On Linux a backslash is an ordinary file-name character: it is kept, not read as a separator. White
    // space at either end belongs to a name as well; it only makes a blank root.
    if (root.trimmed().isEmpty() || QDir::cleanPath(root) == QLatin1String("."))
        return QString();
    QString path = root;
    if (QDir::isRelativePath(path)) {
        // Never against the current folder, which depends on how the program was started.
        const QString home = KnownFolders::home();
        // A home folder that is empty or relative cannot anchor the root, so the result is empty.
        if (home.isEmpty() || QDir::isRelativePath(home))
            return QString();
        path = QDir(home).filePath(path);
    }
    // A ".." after a link is the parent of its target, as the system takes it when the folders are made.
    path = tarsilon::os::SystemPath::cleanToMake(path);
    // Only the folder of that exact name is the program's own: "tarsilondownload" is another folder, which
    // the download store's checks would not take for a root.
    if (QDir(path).dirName() == QLatin1String(kUserDownloadFolder))
        return path;
    return join(path, kUserDownloadFolder);
}

QString DirAtlas::getDefaultVespiraDownloadRootDirPath()
{
    return getVespiraUserDownloadRootDirPath(KnownFolders::downloads());
}

QString DirAtlas::getUpdateRootPath() { return join(userRoot(), "Update"); }
QString DirAtlas::getUpdaterFilesDirPath() { return join(getUpdateRootPath(), "bin"); }
QString DirAtlas::getUpdateDownloadCacheDirPath() { return join(getUpdateRootPath(), "download_cache"); }
QString DirAtlas::getUpdateStateFilePath() { return join(getUpdateRootPath(), "update_state.json"); }
