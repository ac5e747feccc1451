/*
 * Reads the install file list shipped beside the installer and checks it against the installer
 * manifest. Kind, schema, hash algorithm, delivery model schema, product key and version must all
 * match before any entry is read. readEntry then validates each entry while tracking the paths
 * already seen, and the first bad entry aborts the whole load. On success, *entries receives every
 * entry in file order; on any failure it stays empty and *error holds the message.
 * integrityCategory maps an entry's category text to its integrity category.
 */
#include <TarsilonSetup/InstallFileManifest.h>

#include <TarsilonSetup/SetupPathSafety.h>

#include "SetupJson.h"
#include "SetupText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace {

// A relative path of the list: safe, and no empty component (no leading, doubled or trailing "/").
bool isListedPathSafe(const QString& path)
{
    // For example, "bin/app" passes, while "bin//app" and "bin/" split into an empty part and
    // fail.
    return isSafeRelativePath(path) && !path.split(QLatin1Char('/')).contains(QString());
}

// A whole number read as an integer, 0 when absent or not one.
int versionNumber(const QJsonValue& value)
{
    // A missing schemaVersion therefore reads as 0 and fails the check for 1.
    int number = 0;
    return jsonNumberToInt(value, &number) ? number : 0;
}

bool equalsIgnoringCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Reads one entry; false with the message of the first rule it breaks.
bool readEntry(const QJsonObject& object, const QSet<QString>& knownIds, QSet<QString>* seenPaths,
               InstallFileManifestEntry* entry, QString* error)
{
    static const QRegularExpression hashPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));

    // A backslash is an ordinary file-name character here, not a separator.
    entry->path = object.value(QLatin1String("path")).toString().trimmed();
    if (!isListedPathSafe(entry->path))
        return setupFail(error, setupText("完整安装文件清单包含无效路径：%1").arg(entry->path));
    // Paths are compared exactly, so "Bin/app" and "bin/app" are two separate entries.
    if (seenPaths->contains(entry->path))
        return setupFail(error, setupText("完整安装文件清单包含重复路径：%1").arg(entry->path));
    seenPaths->insert(entry->path);

    // Component ids are trimmed. Empty ids and case-insensitive repeats are skipped, and an id not
    // found in knownIds (matched case-sensitively) fails the entry.
    for (const QJsonValue& value : object.value(QLatin1String("components")).toArray()) {
        const QString id = value.toString().trimmed();
        if (id.isEmpty() || entry->components.contains(id, Qt::CaseInsensitive))
            continue;
        if (!knownIds.contains(id))
            return setupFail(error,
                             setupText("完整安装文件清单引用了未知 Delivery Component：%1（%2）。").arg(id, entry->path));
        entry->components.append(id);
    }

    const QString category = object.value(QLatin1String("category")).toString().trimmed();
    const QJsonValue verificationValue = object.value(QLatin1String("verification"));
    // Only an absent key defaults to contentHash; a present value that is not a string reads as
    // empty and fails the format check below.
    const QString verification =
        verificationValue.isUndefined() ? QStringLiteral("contentHash") : verificationValue.toString();
    entry->xmlWellFormed = equalsIgnoringCase(verification, QStringLiteral("xmlWellFormed"));
    const QJsonValue sizeValue = object.value(QLatin1String("size"));
    qint64 size = -1;
    // A size that cannot be read stays -1 and makes the entry malformed.
    if (!jsonNumberWholePart(sizeValue, &size))
        size = -1;
    const QString hash = object.value(QLatin1String("sha256")).toString().trimmed();

    // An entry needs a category, at least one component, a verification of contentHash or
    // xmlWellFormed (any case), a size of 0 or more, and a 64-digit hex SHA-256.
    const bool wellFormed = !category.isEmpty() && !entry->components.isEmpty()
        && (entry->xmlWellFormed || equalsIgnoringCase(verification, QStringLiteral("contentHash"))) && size >= 0
        && hashPattern.match(hash).hasMatch();
    if (!wellFormed)
        return setupFail(error, setupText("完整安装文件清单条目格式错误：%1").arg(entry->path));
    entry->category = integrityCategory(category);
    entry->size = size;
    // Hashes are kept in lower case, whatever case the list used.
    entry->sha256 = hash.toLower();
    return true;
}

} // namespace

// Matching ignores case and surrounding spaces. "ReleaseLog" and "ThirdPartyNotice" count as
// resources, and any unknown category falls back to the plain file category.
int integrityCategory(const QString& category)
{
    const QString folded = category.trimmed().toCaseFolded();
    if (folded == QLatin1String("module"))
        return IntegrityCategoryModule;
    if (folded == QLatin1String("runtime"))
        return IntegrityCategoryRuntime;
    if (folded == QLatin1String("systemintegration"))
        return IntegrityCategorySystemIntegration;
    if (folded == QLatin1String("resource") || folded == QLatin1String("releaselog")
        || folded == QLatin1String("thirdpartynotice"))
        return IntegrityCategoryResource;
    if (folded == QLatin1String("shortcut"))
        return IntegrityCategoryShortcut;
    return IntegrityCategoryFile;
}

bool loadInstallFileManifest(const QString& manifestDirectory, const InstallerManifest& manifest,
                             QList<InstallFileManifestEntry>* entries, QString* error)
{
    // Cleared first so that a failed load never leaves entries from an earlier call.
    entries->clear();
    if (error)
        error->clear();

    QFile file(QDir(manifestDirectory).filePath(QLatin1String(kInstallFileManifestName)));
    if (!file.open(QIODevice::ReadOnly))
        return setupFail(error, setupText("安装包缺少 install_file_manifest.json，无法按完整清单检查安装目录。请重新生成 "
                                          "Bootstrapper 安装包。"));
    QJsonObject root;
    QString description;
    if (!parseSetupJsonObject(file.readAll(), &root, &description))
        return setupFail(error, setupText("完整安装文件清单格式错误：%1").arg(description));

    const int schemaVersion = versionNumber(root.value(QLatin1String("schemaVersion")));
    if (schemaVersion != 1)
        return setupFail(error, setupText("不支持的完整安装文件清单版本：%1").arg(schemaVersion));
    if (root.value(QLatin1String("kind")).toString() != QLatin1String("TarsilonInstallFileManifest"))
        return setupFail(error, setupText("完整安装文件清单类型不匹配。"));
    if (!equalsIgnoringCase(root.value(QLatin1String("hashAlgorithm")).toString(), QStringLiteral("SHA256")))
        return setupFail(error, setupText("完整安装文件清单使用了不支持的哈希算法。"));
    // The list must have been built for the same delivery model schema as the installer manifest.
    if (versionNumber(root.value(QLatin1String("deliveryModelSchemaVersion"))) != manifest.deliveryModel.schemaVersion)
        return setupFail(error, setupText("完整安装文件清单的 Delivery Component 版本与当前安装器不匹配。"));
    const QJsonObject product = root.value(QLatin1String("product")).toObject();
    if (!equalsIgnoringCase(product.value(QLatin1String("productKey")).toString(), manifest.productKey)
        || !equalsIgnoringCase(product.value(QLatin1String("version")).toString(), manifest.version))
        return setupFail(error, setupText("完整安装文件清单与当前安装包不匹配。"));
    const QJsonArray files = root.value(QLatin1String("files")).toArray();
    if (files.isEmpty())
        return setupFail(error, setupText("完整安装文件清单不包含安装文件。"));

    // Besides the model's components, entries may name the two ids contextmenu and desktopicon.
    QSet<QString> knownIds{QStringLiteral("contextmenu"), QStringLiteral("desktopicon")};
    for (const DeliveryComponent& component : manifest.deliveryModel.components)
        knownIds.insert(component.id);

    QList<InstallFileManifestEntry> read;
    read.reserve(files.size());
    QSet<QString> seenPaths;
    for (const QJsonValue& value : files) {
        InstallFileManifestEntry entry;
        if (!readEntry(value.toObject(), knownIds, &seenPaths, &entry, error))
            return false;
        read.append(std::move(entry));
    }
    *entries = std::move(read);
    return true;
}
