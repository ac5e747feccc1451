/*
 * Loads the installer manifest JSON file into an InstallerManifest in two passes. First the
 * product, backend, groups, languages and component tree are read leniently through the text, flag
 * and array helpers, where a missing member or one of the wrong type reads as empty, false or an
 * empty array. Then the filled manifest is checked strictly: required fields must be non-empty,
 * folder and file names must pass validateSafeFileName, and at least one language must exist.
 * Last, the feature model and then the delivery model are parsed from the same root. Every failure
 * goes through setupFail with a message in error.
 */
#include <TarsilonSetup/InstallerManifest.h>

#include <TarsilonSetup/InstallerManifestReaders.h>

#include "SetupJson.h"
#include "SetupText.h"

#include <QFile>
#include <QJsonArray>

namespace {

// Lenient reading: a missing member or one of another type reads as empty.
QString text(const QJsonObject& object, const char* key, const QString& fallback = QString())
{
    // The fallback covers both a missing member and a non-string one, so an absent
    // logRootFolderName reads as "Logs".
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

bool flag(const QJsonObject& object, const char* key)
{
    // Any non-boolean value, including a missing one or the number 1, reads as false.
    return object.value(QLatin1String(key)).toBool(false);
}

QJsonArray array(const QJsonObject& object, const char* key)
{
    // A non-array reads as an empty array, so loops over it simply do nothing.
    return object.value(QLatin1String(key)).toArray();
}

// The nesting depth is bounded by the JSON depth limit of the parse.
InstallerComponentNode readComponentNode(const QJsonObject& object)
{
    // A child or dependency that is not an object reads as an empty object and gives a node or
    // entry with empty fields, not an error.
    InstallerComponentNode node;
    node.id = text(object, "id");
    node.title = text(object, "title");
    node.group = text(object, "group");
    node.moduleName = text(object, "moduleName");
    node.moduleType = text(object, "moduleType");
    node.moduleVersion = text(object, "moduleVersion");
    node.required = flag(object, "required");
    node.defaultSelected = flag(object, "defaultSelected");
    for (const QJsonValue& value : array(object, "runtimeDependencies")) {
        const QJsonObject dependency = value.toObject();
        node.runtimeDependencies.append({text(dependency, "source"), text(dependency, "fileName")});
    }
    for (const QJsonValue& child : array(object, "children"))
        node.children.append(readComponentNode(child.toObject()));
    return node;
}

void readProduct(const QJsonObject& product, InstallerManifest* m)
{
    m->productKey = text(product, "productKey");
    m->displayName = text(product, "displayName");
    m->version = text(product, "version");
    m->publisher = text(product, "publisher");
    m->exeName = text(product, "exeName");
    m->maintenanceExeName = text(product, "maintenanceExeName");
    m->uninstallRegKeyName = text(product, "uninstallRegKeyName");
    m->userDataFolderName = text(product, "userDataFolderName");
    m->defaultConfigFolderName = text(product, "defaultConfigFolderName");
    m->userConfigFolderName = text(product, "userConfigFolderName");
    m->settingsFileName = text(product, "settingsFileName");
    // These three names have defaults, so they pass hasRequiredFields even when the manifest
    // leaves them out; all other product fields default to empty.
    m->logRootFolderName = text(product, "logRootFolderName", QStringLiteral("Logs"));
    m->installLogFolderName = text(product, "installLogFolderName", QStringLiteral("Install"));
    m->renderLogFolderName = text(product, "renderLogFolderName", QStringLiteral("Render"));
    m->updateRootFolderName = text(product, "updateRootFolderName");
}

void readBackend(const QJsonObject& backend, InstallerManifest* m)
{
    m->engine = text(backend, "engine");
    m->payloadRoot = text(backend, "payloadRoot");
    m->backendInstaller = text(backend, "backendInstaller");
    // Non-string entries in supportedModes become empty strings rather than being skipped.
    for (const QJsonValue& mode : array(backend, "supportedModes"))
        m->supportedModes.append(mode.toString());
}

// Stops at the first empty field. exeName, version, publisher and the backend engine and payload
// root are not in this list, so they may be empty after a successful load.
bool hasRequiredFields(const InstallerManifest& m)
{
    for (const QString* field :
         {&m.productKey, &m.displayName, &m.maintenanceExeName, &m.userDataFolderName, &m.defaultConfigFolderName,
          &m.userConfigFolderName, &m.settingsFileName, &m.logRootFolderName, &m.installLogFolderName,
          &m.renderLogFolderName, &m.updateRootFolderName, &m.backendInstaller}) {
        if (field->isEmpty())
            return false;
    }
    return true;
}

} // namespace

// settingsFileName is checked together with the folder names. The label in each pair names the
// manifest member in the error message, and checking stops at the first name that fails.
bool validateProductFolderNames(const InstallerManifest& m, QString* error)
{
    const std::pair<const QString*, const char*> names[] = {
        {&m.userDataFolderName, "product.userDataFolderName"},
        {&m.defaultConfigFolderName, "product.defaultConfigFolderName"},
        {&m.userConfigFolderName, "product.userConfigFolderName"},
        {&m.settingsFileName, "product.settingsFileName"},
        {&m.logRootFolderName, "product.logRootFolderName"},
        {&m.installLogFolderName, "product.installLogFolderName"},
        {&m.renderLogFolderName, "product.renderLogFolderName"},
        {&m.updateRootFolderName, "product.updateRootFolderName"},
    };
    for (const auto& [value, label] : names) {
        if (!validateSafeFileName(*value, QLatin1String(label), error))
            return false;
    }
    return true;
}

// The manifest is reset first, but a failure after the reading steps leaves it holding whatever
// was read before the failing check.
bool loadInstallerManifest(const QString& path, InstallerManifest* manifest, QString* error)
{
    *manifest = InstallerManifest();
    if (error)
        error->clear();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return setupFail(error, setupText("无法读取安装器 manifest：%1").arg(path));
    QJsonObject root;
    QString description;
    if (!parseSetupJsonObject(file.readAll(), &root, &description))
        return setupFail(error, setupText("安装器 manifest 格式错误：%1").arg(description));

    if (!readManifestInteger(root, QStringLiteral("schemaVersion"), QStringLiteral("schemaVersion"),
                             &manifest->schemaVersion, error))
        return false;
    // Only schemaVersion 1 is accepted; readManifestInteger has already rejected a missing or
    // non-integer value.
    if (manifest->schemaVersion != 1)
        return setupFail(error, setupText("不支持的安装器 manifest 版本：%1").arg(manifest->schemaVersion));

    readProduct(root.value(QLatin1String("product")).toObject(), manifest);
    readBackend(root.value(QLatin1String("backend")).toObject(), manifest);
    for (const QJsonValue& value : array(root, "groups")) {
        const QJsonObject group = value.toObject();
        manifest->groups.append({text(group, "id"), text(group, "title")});
    }
    for (const QJsonValue& value : array(root, "languages")) {
        const QJsonObject language = value.toObject();
        manifest->languages.append({text(language, "id"), text(language, "locale"), text(language, "displayName")});
    }
    for (const QJsonValue& value : array(root, "components"))
        manifest->components.append(readComponentNode(value.toObject()));

    // Required fields are checked before names are validated, so a missing name gives the generic
    // missing-field message, not the safe-name one.
    if (!hasRequiredFields(*manifest))
        return setupFail(error, setupText("安装器 manifest 缺少必要字段。"));
    if (!validateProductFolderNames(*manifest, error))
        return false;
    if (manifest->languages.isEmpty())
        return setupFail(error, setupText("安装器 manifest 缺少语言配置。"));
    // The delivery model is parsed after the feature model because it takes the finished feature
    // model as input.
    return parseProductFeatureModel(root, manifest->components, &manifest->featureModel, error)
        && parseDeliveryModel(root, manifest->featureModel, &manifest->deliveryModel, error);
}
