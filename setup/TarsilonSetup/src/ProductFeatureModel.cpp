/*
 * Parses the manifest's "featureModel" object into a ProductFeatureModel and checks it against the
 * legacy component tree. parseProductFeatureModel reads the header, requires schemaVersion 1, and
 * reads and validates the edition. It then gathers every module named in the component tree
 * through collectModules. parseFeatures reads each feature, validates it, and records which
 * feature owns each module, and every gathered module must end up with an owner.
 * parseFeatureDependencies then checks each runtime dependency's owners against that
 * module-to-feature map. On failure, the model keeps whatever was appended before the failing
 * element.
 */
#include <TarsilonSetup/ProductFeatureModel.h>

#include <TarsilonSetup/InstallerManifestReaders.h>

#include "ManifestModelReaders.h"
#include "SetupText.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace {

using namespace manifestdetail;

// These are the only selectionPolicy values validateSelectionPolicy accepts; any other string
// fails with its own message.
const QString kRequired = QStringLiteral("required");
const QString kOptional = QStringLiteral("optional");

// The seven readers run in order and && stops at the first one that fails, so that reader's error
// is kept and the later fields of feature stay default.
bool readFeature(const QJsonObject& element, const QString& path, ProductFeature* feature, QString* error)
{
    return readManifestString(element, QStringLiteral("id"), member(path, "id"), &feature->id, error)
        && readManifestString(element, QStringLiteral("displaySourceText"), member(path, "displaySourceText"),
                              &feature->displaySourceText, error)
        && readManifestBool(element, QStringLiteral("included"), member(path, "included"), &feature->included, error)
        && readManifestString(element, QStringLiteral("selectionPolicy"), member(path, "selectionPolicy"),
                              &feature->selectionPolicy, error)
        && readManifestBool(element, QStringLiteral("visible"), member(path, "visible"), &feature->visible, error)
        && readManifestBool(element, QStringLiteral("defaultSelected"), member(path, "defaultSelected"),
                            &feature->defaultSelected, error)
        && readManifestStringList(element, QStringLiteral("modules"), member(path, "modules"), &feature->modules,
                                  error);
}

// Elements are handled in array order, and the first bad one ends the parse. moduleOwners is
// filled as a side effect, and the caller needs it afterwards for its coverage check and for
// parseFeatureDependencies.
bool parseFeatures(const QJsonArray& array, const QMap<QString, QString>& runtimeModules,
                   QMap<QString, QString>* moduleOwners, ProductFeatureModel* model, QString* error)
{
    static const QSet<QString> members{QStringLiteral("id"),      QStringLiteral("displaySourceText"),
                                       QStringLiteral("included"), QStringLiteral("selectionPolicy"),
                                       QStringLiteral("visible"),  QStringLiteral("defaultSelected"),
                                       QStringLiteral("modules")};
    // An id is inserted only after its element passes validation, so every id in the set belongs
    // to a feature that was appended to the model.
    QSet<QString> seenIds;
    for (int i = 0; i < array.size(); ++i) {
        const QString path = manifestElementPath(QStringLiteral("featureModel.features"), i);
        QJsonObject element;
        ProductFeature feature;
        if (!readClosedElement(array, i, path, members, &element, error) || !readFeature(element, path, &feature, error))
            return false;
        // This duplicate check runs before the format checks, so a repeated id is reported as a
        // duplicate even when its format is also invalid.
        if (seenIds.contains(feature.id))
            return setupFail(error, setupText("安装器 manifest 包含重复 Feature ID：%1。").arg(feature.id));
        if (!validateStableId(feature.id, member(path, "id"), error)
            || !validateDisplaySourceText(feature.displaySourceText, member(path, "displaySourceText"), error)
            || !feature.validateSelectionPolicy(QStringLiteral("%1 (%2)").arg(path, feature.id), error))
            return false;
        seenIds.insert(feature.id);
        // Each module must come from the legacy tree and have exactly one owner. For example, if
        // feature "a" lists "m" and a later feature "b" also lists "m", the parse fails naming m,
        // a and b. A module listed twice by the same feature fails the same way, naming that
        // feature twice.
        for (const QString& module : qAsConst(feature.modules)) {
            if (!runtimeModules.contains(module))
                return setupFail(error,
                                 setupText("安装器 manifest Feature 引用了未知 Module：%1（%2）。").arg(feature.id, module));
            // value() returns an empty string for an absent key, and feature ids pass
            // validateStableId, which rejects an empty string, so an empty result means the module
            // has no owner yet.
            const QString earlier = moduleOwners->value(module);
            if (!earlier.isEmpty())
                return setupFail(error, setupText("安装器 manifest Module 被多个 Feature 拥有：%1（%2、%3）。")
                                            .arg(module, earlier, feature.id));
            moduleOwners->insert(module, feature.id);
        }
        model->features.append(feature);
    }
    return true;
}

// Builds its lookup from model->features, so it must run after parseFeatures has filled them.
bool parseFeatureDependencies(const QJsonArray& array, const QMap<QString, QString>& moduleOwners,
                              ProductFeatureModel* model, QString* error)
{
    static const QSet<QString> members{QStringLiteral("fileName"), QStringLiteral("path"),
                                       QStringLiteral("ownerFeatures"), QStringLiteral("ownerModules"),
                                       QStringLiteral("sharedAcrossFeatures")};
    // Maps each feature id to its included flag, so an owner can be checked for existence and
    // inclusion with a single lookup.
    QHash<QString, bool> includedById;
    for (const ProductFeature& feature : qAsConst(model->features))
        includedById.insert(feature.id, feature.included);

    // Duplicates are detected by name.key() rather than by the raw text, so two entries with the
    // same key are rejected even if they were written differently.
    QSet<QString> seenKeys;
    for (int i = 0; i < array.size(); ++i) {
        const QString path = manifestElementPath(QStringLiteral("featureModel.runtimeDependencies"), i);
        QJsonObject element;
        DependencyName name;
        FeatureRuntimeDependency dependency;
        if (!readDependencyHead(array, i, path, members,
                                setupText("安装器 manifest 运行依赖必须且只能包含 fileName 或 path：%1。").arg(path),
                                &element, &name, &dependency, error)
            || !readManifestBool(element, QStringLiteral("sharedAcrossFeatures"), member(path, "sharedAcrossFeatures"),
                                 &dependency.sharedAcrossFeatures, error))
            return false;

        if (seenKeys.contains(name.key()))
            return setupFail(error, setupText("安装器 manifest 包含重复运行依赖：%1。").arg(name.value));
        seenKeys.insert(name.key());
        // Every listed owner feature must exist and be included in this edition.
        for (const QString& owner : qAsConst(dependency.ownerFeatures)) {
            const auto found = includedById.constFind(owner);
            if (found == includedById.constEnd())
                return setupFail(error, setupText("安装器 manifest 运行依赖引用了未知 Feature：%1（%2）。")
                                            .arg(name.value, owner));
            if (!found.value())
                return setupFail(error, setupText("安装器 manifest 运行依赖引用了未包含的 Feature：%1（%2）。")
                                            .arg(name.value, owner));
        }
        // This set collects the features that own the listed modules. Every module must already
        // have an owner, which means it was named by some feature.
        QSet<QString> ownersOfModules;
        for (const QString& module : qAsConst(dependency.ownerModules)) {
            const QString owner = moduleOwners.value(module);
            if (owner.isEmpty())
                return setupFail(error, setupText("安装器 manifest 运行依赖引用了未知 Module：%1（%2）。")
                                            .arg(name.value, module));
            ownersOfModules.insert(owner);
        }
        const QSet<QString> ownerFeatures(dependency.ownerFeatures.cbegin(), dependency.ownerFeatures.cend());
        // The declared owners and the owners implied by the modules must be the same set. Example:
        // ownerFeatures [a, b] with ownerModules [m1] where m1 belongs to a gives {a, b} versus
        // {a}, which fails. Because both sides are sets, repeated entries in either list collapse.
        if (ownerFeatures != ownersOfModules)
            return setupFail(error, setupText("安装器 manifest 运行依赖 ownership 不一致：%1。").arg(name.value));
        // The shared flag must match the number of distinct owners. For example, owners [a, a]
        // count as 1, so sharedAcrossFeatures must be false.
        if (dependency.sharedAcrossFeatures != (ownerFeatures.size() > 1))
            return setupFail(error,
                             setupText("安装器 manifest 运行依赖 sharedAcrossFeatures 不一致：%1。").arg(name.value));
        model->runtimeDependencies.append(dependency);
    }
    return true;
}

} // namespace

// Walks the tree depth-first in pre-order and maps each module name to its node id. Nodes without
// a module name add nothing, but their children are still walked.
void InstallerComponentNode::collectModules(QMap<QString, QString>& modules, QString* error) const
{
    // An error already present, whether left by an earlier sibling or an earlier top-level node,
    // stops the walk. parseProductFeatureModel relies on this when it passes one error string
    // across all nodes.
    if (error && !error->isEmpty())
        return;
    if (!moduleName.isEmpty()) {
        if (modules.contains(moduleName)) {
            setupFail(error, setupText("安装器 manifest 旧组件树包含重复 Module：%1。").arg(moduleName));
            return;
        }
        modules.insert(moduleName, id);
    }
    for (const InstallerComponentNode& child : children) {
        child.collectModules(modules, error);
        if (error && !error->isEmpty())
            return;
    }
}

// A required feature must be included, hidden and selected by default. An included optional
// feature must be visible, and its defaultSelected value is free. An excluded optional feature
// must be hidden and not selected by default.
bool ProductFeature::validateSelectionPolicy(const QString& path, QString* error) const
{
    bool valid = false;
    if (selectionPolicy == kRequired)
        valid = included && !visible && defaultSelected;
    else if (selectionPolicy == kOptional)
        valid = included ? visible : (!visible && !defaultSelected);
    else
        return setupFail(error, setupText("安装器 manifest Feature 使用了不支持的 selectionPolicy：%1（%2）。")
                                    .arg(path, selectionPolicy));
    if (!valid)
        return setupFail(error, setupText("安装器 manifest Feature 策略组合非法：%1。").arg(path));
    return true;
}

// The value must start with a lowercase ASCII letter followed only by ASCII letters and digits.
// For example, "coreRuntime" passes, while "Core", "core-runtime" and the empty string fail.
bool validateStableId(const QString& value, const QString& path, QString* error)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z][A-Za-z0-9]*$"));
    if (pattern.match(value).hasMatch())
        return true;
    return setupFail(error, setupText("安装器 manifest stable ID 格式错误：%1（%2）。").arg(path, value));
}

bool validateDeliveryComponentId(const QString& value, const QString& path, QString* error)
{
    // The C++ literal yields an escaped backslash in the pattern, so ids are lowercase
    // alphanumeric segments joined by single backslashes, each starting with a letter, such as
    // runtime\tools.
    static const QRegularExpression pattern(QStringLiteral("^[a-z][a-z0-9]*(\\\\[a-z][a-z0-9]*)*$"));
    if (pattern.match(value).hasMatch())
        return true;
    return setupFail(error, setupText("安装器 manifest Delivery Component ID 无效：%1（%2）。").arg(path, value));
}

bool validateDisplaySourceText(const QString& value, const QString& path, QString* error)
{
    // The text needs at least one ASCII letter and no character in the CJK or Hangul syllable
    // ranges. For example, "Core Files" passes, "123" fails because it has no letter, and English
    // mixed with CJK characters fails.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression cjk(QStringLiteral("[\\x{2E80}-\\x{9FFF}\\x{AC00}-\\x{D7AF}]"));
    if (latin.match(value).hasMatch() && !cjk.match(value).hasMatch())
        return true;
    return setupFail(error, setupText("安装器 manifest Feature displaySourceText 必须使用英文：%1（%2）。").arg(path, value));
}

// Errors collect in the local err and reach the caller's error only through failed(), so a null
// error is allowed.
bool parseProductFeatureModel(const QJsonObject& root, const QList<InstallerComponentNode>& components,
                              ProductFeatureModel* model, QString* error)
{
    static const QSet<QString> members{QStringLiteral("schemaVersion"), QStringLiteral("edition"),
                                       QStringLiteral("features"), QStringLiteral("runtimeDependencies")};
    // Both lists are cleared up front because parseFeatures and parseFeatureDependencies only
    // append to them.
    model->features.clear();
    model->runtimeDependencies.clear();
    QString err;
    const auto failed = [&] {
        if (error)
            *error = err;
        return false;
    };

    QJsonObject object;
    if (!readModelHeader(root, QStringLiteral("featureModel"), members, &object, &model->schemaVersion, &err))
        return failed();
    // Only version 1 is accepted; any other number is reported back in the message.
    if (model->schemaVersion != 1) {
        err = setupText("不支持的 Product Feature manifest 版本：%1。").arg(model->schemaVersion);
        return failed();
    }
    if (!readManifestString(object, QStringLiteral("edition"), QStringLiteral("featureModel.edition"), &model->edition,
                            &err)
        || !validateStableId(model->edition, QStringLiteral("featureModel.edition"), &err))
        return failed();

    // This map must be built before the features are parsed, because parseFeatures rejects any
    // module that is not in it.
    QMap<QString, QString> runtimeModules; // module -> legacy node id
    for (const InstallerComponentNode& node : components) {
        node.collectModules(runtimeModules, &err);
        if (!err.isEmpty())
            return failed();
    }

    QJsonArray features;
    if (!readManifestArray(object, QStringLiteral("features"), QStringLiteral("featureModel.features"), &features, &err))
        return failed();
    // An empty features array is rejected, whereas an empty runtimeDependencies array passes.
    if (features.isEmpty()) {
        err = setupText("安装器 manifest 数组不能为空：%1。").arg(QStringLiteral("featureModel.features"));
        return failed();
    }
    QMap<QString, QString> moduleOwners; // module -> feature id
    if (!parseFeatures(features, runtimeModules, &moduleOwners, model, &err))
        return failed();
    // Each module found in the legacy tree must be claimed by some feature. Without this check, a
    // module could be delivered with no feature controlling it.
    for (auto it = runtimeModules.constBegin(); it != runtimeModules.constEnd(); ++it) {
        if (!moduleOwners.contains(it.key())) {
            err = setupText("安装器 manifest Module 未归属任何 Feature：%1。").arg(it.key());
            return failed();
        }
    }

    // The || short-circuits, so dependencies are parsed only after the array has been read
    // successfully.
    QJsonArray dependencies;
    if (!readManifestArray(object, QStringLiteral("runtimeDependencies"), QStringLiteral("featureModel.runtimeDependencies"),
                           &dependencies, &err)
        || !parseFeatureDependencies(dependencies, moduleOwners, model, &err))
        return failed();
    return true;
}
