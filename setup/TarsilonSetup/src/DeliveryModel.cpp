/*
 * Validates and reads the deliveryModel section of the installer manifest against an
 * already-parsed ProductFeatureModel. parseDeliveryModel checks the header, schema version 1 and a
 * matching edition, then seeds a Coverage from the features and hands it to parseComponents, which
 * records which component serves each feature and carries each module. checkCoverage then demands
 * that the included features and their modules, and only those, are delivered.
 * parseDeliveryDependencies matches each delivery runtime dependency one to one with the feature
 * model's, checking owners and components against the recorded coverage. Any failure returns false
 * with a message in error.
 */
#include <TarsilonSetup/ProductFeatureModel.h>

#include <TarsilonSetup/InstallerManifestReaders.h>

#include "ManifestModelReaders.h"
#include "SetupText.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

using namespace manifestdetail;

// The one component id that must be marked required, and one every model must contain.
const QString kCore = QStringLiteral("core");

template <typename List>
QSet<QString> toSet(const List& list)
{
    // Set form for comparisons that ignore order and repeats.
    return QSet<QString>(list.cbegin(), list.cend());
}

// What the components parsed so far deliver.
struct Coverage
{
    QHash<QString, const ProductFeature*> features; // feature id -> feature
    QHash<QString, QString> moduleOwners;           // module -> owning feature id
    QHash<QString, QString> servedBy;               // feature id -> delivery component id
    QSet<QString> carried;                          // modules carried by a component
};

bool readComponent(const QJsonObject& element, const QString& path, DeliveryComponent* component, QString* error)
{
    // Short-circuits on the first member that fails to read, leaving that reader's message in
    // error.
    return readManifestString(element, QStringLiteral("id"), member(path, "id"), &component->id, error)
        && readManifestBool(element, QStringLiteral("required"), member(path, "required"), &component->required, error)
        && readManifestStringList(element, QStringLiteral("featureIds"), member(path, "featureIds"),
                                  &component->featureIds, error)
        && readManifestStringList(element, QStringLiteral("modules"), member(path, "modules"), &component->modules,
                                  error);
}

bool parseComponents(const QJsonArray& array, Coverage* coverage, DeliveryModel* model, QString* error)
{
    // The member names passed to readClosedElement with each element.
    static const QSet<QString> members{QStringLiteral("id"), QStringLiteral("required"), QStringLiteral("featureIds"),
                                       QStringLiteral("modules")};
    QSet<QString> seenIds;
    for (int i = 0; i < array.size(); ++i) {
        const QString path = manifestElementPath(QStringLiteral("deliveryModel.components"), i);
        QJsonObject element;
        DeliveryComponent component;
        if (!readClosedElement(array, i, path, members, &element, error) || !readComponent(element, path, &component, error)
            || !validateDeliveryComponentId(component.id, member(path, "id"), error))
            return false;
        // Ids must be unique across the array.
        if (seenIds.contains(component.id))
            return setupFail(error, setupText("安装器 manifest 包含重复的 Delivery Component ID：%1。").arg(component.id));
        seenIds.insert(component.id);
        const bool isCore = component.id == kCore;
        // required must be true for core and false for every other id; a required optional
        // component and a non-required core both fail.
        if (component.required != isCore)
            return setupFail(error, setupText("只有 core Delivery Component 可以标记为必装：%1。").arg(component.id));
        // Core may serve several features, every other component exactly one.
        if (!isCore && component.featureIds.size() != 1)
            return setupFail(error,
                             setupText("可选 Delivery Component 必须且只能拥有一个 Product Feature：%1。").arg(component.id));
        for (const QString& featureId : qAsConst(component.featureIds)) {
            const ProductFeature* feature = coverage->features.value(featureId);
            // Each feature must exist, be included and be served by only one component. A required
            // feature must go to core, and an optional one to a non-core component.
            if (!feature || !feature->included || coverage->servedBy.contains(featureId))
                return setupFail(error, setupText("Delivery Component 的 Feature ownership 无效：%1（%2）。")
                                            .arg(component.id, featureId));
            if (feature->isRequired() != isCore)
                return setupFail(error, setupText("Product Feature 映射到了错误的 Delivery Component：%1（%2）。")
                                            .arg(featureId, component.id));
            coverage->servedBy.insert(featureId, component.id);
        }
        // Features are recorded first, so a module is accepted only when its owning feature is
        // served by this same component. With feature f owning module m and served by c1, listing
        // m under c2 fails, as does listing m twice.
        for (const QString& module : qAsConst(component.modules)) {
            const QString owner = coverage->moduleOwners.value(module);
            if (owner.isEmpty() || coverage->servedBy.value(owner) != component.id || coverage->carried.contains(module))
                return setupFail(error, setupText("Delivery Component 的 Module ownership 无效：%1（%2）。")
                                            .arg(component.id, module));
            coverage->carried.insert(module);
        }
        model->components.append(component);
    }
    return true;
}

bool checkCoverage(const ProductFeatureModel& featureModel, const Coverage& coverage, QString* error)
{
    // Checks both directions: included features and their modules must be delivered, and excluded
    // ones must not be.
    for (const ProductFeature& feature : featureModel.features) {
        if (coverage.servedBy.contains(feature.id) != feature.included)
            return setupFail(error, setupText("Product Feature 的 Delivery Component 覆盖不完整：%1。").arg(feature.id));
        for (const QString& module : feature.modules) {
            if (coverage.carried.contains(module) != feature.included)
                return setupFail(error, setupText("Runtime Module 的 Delivery Component 覆盖不完整：%1。").arg(module));
        }
    }
    return true;
}

bool parseDeliveryDependencies(const QJsonArray& array, const ProductFeatureModel& featureModel,
                               const Coverage& coverage, DeliveryModel* model, QString* error)
{
    static const QSet<QString> members{QStringLiteral("fileName"),     QStringLiteral("path"),
                                       QStringLiteral("ownerFeatures"), QStringLiteral("ownerModules"),
                                       QStringLiteral("components"),    QStringLiteral("sharedAcrossComponents")};
    // Pointers into featureModel, keyed by DependencyName::key().
    QHash<QString, const FeatureRuntimeDependency*> featureDependencies;
    for (const FeatureRuntimeDependency& dependency : featureModel.runtimeDependencies)
        featureDependencies.insert(DependencyName::of(dependency).key(), &dependency);

    QSet<QString> matched;
    for (int i = 0; i < array.size(); ++i) {
        const QString path = manifestElementPath(QStringLiteral("deliveryModel.runtimeDependencies"), i);
        QJsonObject element;
        DependencyName name;
        DeliveryRuntimeDependency dependency;
        if (!readDependencyHead(array, i, path, members,
                                setupText("Delivery 运行依赖必须且只能包含 fileName 或 path：%1。").arg(path), &element,
                                &name, &dependency, error)
            || !readManifestStringList(element, QStringLiteral("components"), member(path, "components"),
                                       &dependency.components, error)
            || !readManifestBool(element, QStringLiteral("sharedAcrossComponents"),
                                 member(path, "sharedAcrossComponents"), &dependency.sharedAcrossComponents, error))
            return false;

        const FeatureRuntimeDependency* expected = featureDependencies.value(name.key());
        // Each entry must match a feature dependency, and match it only once.
        if (!expected || matched.contains(name.key()))
            return setupFail(error, setupText("Delivery 运行依赖缺失、未知或重复：%1。").arg(name.value));
        matched.insert(name.key());

        // Owner features and modules must equal the expected ones as sets, ignoring order.
        bool consistent = toSet(dependency.ownerFeatures) == toSet(expected->ownerFeatures)
            && toSet(dependency.ownerModules) == toSet(expected->ownerModules);
        QSet<QString> servingComponents;
        // Collects the components that serve the owner features; an unserved owner makes the entry
        // inconsistent.
        for (const QString& feature : qAsConst(dependency.ownerFeatures)) {
            const QString component = coverage.servedBy.value(feature);
            consistent = consistent && !component.isEmpty();
            servingComponents.insert(component);
        }
        // The listed components must be exactly the serving ones, and sharedAcrossComponents must
        // be true only when there is more than one. Owners served by core and by a need components
        // {core, a} with shared true.
        consistent = consistent && servingComponents == toSet(dependency.components)
            && dependency.sharedAcrossComponents == (servingComponents.size() > 1);
        if (!consistent)
            return setupFail(error, setupText("Delivery 运行依赖 ownership 不一致：%1。").arg(name.value));
        model->runtimeDependencies.append(dependency);
    }
    // Every feature dependency must have been matched, so a missing one fails here.
    if (matched.size() != featureDependencies.size())
        return setupFail(error, setupText("Delivery 运行依赖覆盖不完整。"));
    return true;
}

} // namespace

bool parseDeliveryModel(const QJsonObject& root, const ProductFeatureModel& featureModel, DeliveryModel* model,
                        QString* error)
{
    static const QSet<QString> members{QStringLiteral("schemaVersion"), QStringLiteral("edition"),
                                       QStringLiteral("components"), QStringLiteral("runtimeDependencies")};
    // Both lists are emptied first; after a failure they may still hold whatever was appended
    // before it.
    model->components.clear();
    model->runtimeDependencies.clear();
    QString err;
    // Keeps any message a reader already left in err and uses messageIfNone only when none was
    // left; error may be null.
    const auto failed = [&](const QString& messageIfNone = QString()) {
        if (err.isEmpty())
            err = messageIfNone;
        if (error)
            *error = err;
        return false;
    };

    QJsonObject object;
    if (!readModelHeader(root, QStringLiteral("deliveryModel"), members, &object, &model->schemaVersion, &err))
        return failed();
    if (model->schemaVersion != 1)
        return failed(setupText("不支持的 Delivery Component manifest 版本：%1。").arg(model->schemaVersion));
    // A read failure keeps the reader's message, while a differing edition leaves err empty and so
    // reports the mismatch.
    if (!readManifestString(object, QStringLiteral("edition"), QStringLiteral("deliveryModel.edition"), &model->edition,
                            &err)
        || model->edition != featureModel.edition)
        return failed(setupText("Feature 与 Delivery Component 模型使用了不同的 Edition。"));

    Coverage coverage;
    // Indexes features and their modules before any component is parsed, because component checks
    // look both up.
    for (const ProductFeature& feature : featureModel.features) {
        coverage.features.insert(feature.id, &feature);
        for (const QString& module : feature.modules)
            coverage.moduleOwners.insert(module, feature.id);
    }

    QJsonArray components;
    if (!readManifestArray(object, QStringLiteral("components"), QStringLiteral("deliveryModel.components"), &components,
                           &err)
        || components.isEmpty())
        return failed(setupText("安装器 manifest 的 Delivery Component 数组不能为空。"));
    if (!parseComponents(components, &coverage, model, &err))
        return failed();
    // Core must be present even when every component passed its own checks.
    if (std::none_of(model->components.cbegin(), model->components.cend(),
                        [](const DeliveryComponent& c) { return c.id == kCore; }))
        return failed(setupText("安装器 manifest 的 Delivery Component 模型缺少 core。"));
    QJsonArray dependencies;
    // Coverage is checked before the dependency array is read.
    if (!checkCoverage(featureModel, coverage, &err)
        || !readManifestArray(object, QStringLiteral("runtimeDependencies"),
                              QStringLiteral("deliveryModel.runtimeDependencies"), &dependencies, &err)
        || !parseDeliveryDependencies(dependencies, featureModel, coverage, model, &err))
        return failed();
    return true;
}
