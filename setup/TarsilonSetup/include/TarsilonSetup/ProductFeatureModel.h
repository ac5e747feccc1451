#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// One file a legacy component node depends on, carried as read.
struct InstallerComponentRuntimeDependency
{
    QString source;
    QString fileName;
};

// A node of the manifest's legacy component tree; it owns its children by value. A node with a
// module name stands for one runtime module of the product.
struct InstallerComponentNode
{
    QString id;
    QString title;
    QString group;
    QString moduleName;
    QString moduleType;
    QString moduleVersion;
    bool required = false;
    bool defaultSelected = false;
    QList<InstallerComponentRuntimeDependency> runtimeDependencies;
    QList<InstallerComponentNode> children;

    // Adds this node's module (module name -> node id), then its children's, depth first in file
    // order. Does nothing once *error is non-empty; a module already in the map sets the
    // duplicate-module message and ends the walk.
    void collectModules(QMap<QString, QString>& modules, QString* error) const;
};

// The name the wizard's side uses for a legacy tree node.
using ManifestComponent = InstallerComponentNode;

struct ProductFeature
{
    QString id;
    QString displaySourceText; // English
    bool included = false;
    QString selectionPolicy; // "required" or "optional"
    bool visible = false;
    bool defaultSelected = false;
    QStringList modules; // runtime modules this feature owns, never empty after loading

    bool isRequired() const { return selectionPolicy == QLatin1String("required"); }

    // The policy must be "required" or "optional", in one of the three valid combinations with
    // included, visible and defaultSelected. `path` names the feature in the message.
    [[nodiscard]] bool validateSelectionPolicy(const QString& path, QString* error) const;
};

// A file or folder (exactly one of fileName and path is set) that the owner modules need at run time.
struct FeatureRuntimeDependency
{
    QString fileName;
    QString path;
    QStringList ownerFeatures;
    QStringList ownerModules;
    bool sharedAcrossFeatures = false;
};

struct ProductFeatureModel
{
    int schemaVersion = 0;
    QString edition;
    QList<ProductFeature> features;
    QList<FeatureRuntimeDependency> runtimeDependencies;
};

struct DeliveryComponent
{
    QString id;
    bool required = false; // true exactly for "core"
    QStringList featureIds;
    QStringList modules;
};

struct DeliveryRuntimeDependency
{
    QString fileName;
    QString path;
    QStringList ownerFeatures;
    QStringList ownerModules;
    QStringList components;
    bool sharedAcrossComponents = false;
};

struct DeliveryModel
{
    int schemaVersion = 0;
    QString edition;
    QList<DeliveryComponent> components;
    QList<DeliveryRuntimeDependency> runtimeDependencies;
};

// Reads root["featureModel"] strictly and checks it against the legacy component tree: every runtime
// module owned by exactly one feature, runtime dependencies consistent with module ownership.
// Clears the output lists first; on failure they hold what was appended before the failing element.
[[nodiscard]] bool parseProductFeatureModel(const QJsonObject& root, const QList<InstallerComponentNode>& components,
                                            ProductFeatureModel* model, QString* error);

// Reads root["deliveryModel"] strictly and checks it against the parsed feature model: "core" is the one
// required component, every included feature and its modules are delivered by exactly one component,
// the runtime dependencies repeat the feature model's. Output as for parseProductFeatureModel.
[[nodiscard]] bool parseDeliveryModel(const QJsonObject& root, const ProductFeatureModel& featureModel,
                                      DeliveryModel* model, QString* error);

// A lower-case letter followed by letters and digits.
[[nodiscard]] bool validateStableId(const QString& value, const QString& path, QString* error);
// Lower-case segments (a letter, then letters and digits) separated by single backslashes.
[[nodiscard]] bool validateDeliveryComponentId(const QString& value, const QString& path, QString* error);
// At least one Latin letter and no CJK or Hangul character.
[[nodiscard]] bool validateDisplaySourceText(const QString& value, const QString& path, QString* error);
