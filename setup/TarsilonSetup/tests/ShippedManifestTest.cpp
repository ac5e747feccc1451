/*
 * Loads the packaged installer manifest from the source tree and checks it against fixed
 * expectations and against the Modules.xml module list kept beside it. A
 * ProductFeatureSelectionModel initialised from the manifest shows which features are required and
 * optional and which delivery components are chosen by default. The component tree is walked
 * recursively to collect module names and types. The comparison runs both ways: each module in
 * Modules.xml must be in the tree with the same type, and each tree module must be in Modules.xml
 * unless kModulesAheadOfModulesXml names it.
 */
#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/ProductFeatureSelectionModel.h>

#include <QtPrinters.h>

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The path is fixed at build time from TARSILON_TEST_SOURCE_DIR.
const QString kShippedManifest = QStringLiteral(TARSILON_TEST_SOURCE_DIR "/package/installer_manifest.json");

// Modules the template already distributes that the shipped Modules.xml does not list yet. Remove a
// name here when its module joins Modules.xml.
const QSet<QString> kModulesAheadOfModulesXml = {};

// moduleName -> moduleType of resources/ZornaConfig/Modules.xml.
QMap<QString, QString> shippedModules()
{
    QFile file(QStringLiteral(TARSILON_SOURCE_DIR "/resources/ZornaConfig/Modules.xml"));
    // If the file cannot be opened, nothing is read and an empty map comes back, which the module
    // test rejects.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QMap<QString, QString> modules;
    // Holds the last moduleName read; each moduleType is stored under it, so a module's name must
    // come before its type, and a type with no name before it is stored under an empty name.
    QString name;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("moduleName"))
            name = xml.readElementText().trimmed();
        else if (xml.isStartElement() && xml.name() == QLatin1String("moduleType"))
            modules.insert(name, xml.readElementText().trimmed());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return modules;
}

// Walks the tree depth first and records moduleName to moduleType for each node that has a module;
// a name seen twice keeps the type of the last node visited.
void collectTreeModules(const QList<InstallerComponentNode>& nodes, QMap<QString, QString>* modules)
{
    for (const InstallerComponentNode& node : nodes) {
        if (!node.moduleName.isEmpty())
            modules->insert(node.moduleName, node.moduleType);
        collectTreeModules(node.children, modules);
    }
}

// A load failure is reported with its error text, but the manifest is still returned, so later
// checks in the calling test also report.
InstallerManifest shippedManifest()
{
    InstallerManifest m;
    QString error;
    EXPECT_TRUE(loadInstallerManifest(kShippedManifest, &m, &error)) << error.toStdString();
    return m;
}

} // namespace

TEST(ShippedManifest, LoadsAndGivesRequiredContent)
{
    const InstallerManifest m = shippedManifest();
    EXPECT_EQ(m.productKey, "Tarsilon");
    EXPECT_EQ(m.displayName, "Tarsilon");
    EXPECT_EQ(m.exeName, "Tarsilon");
    EXPECT_EQ(m.maintenanceExeName, "TarsilonMaintenance");
    EXPECT_EQ(m.backendInstaller, "Tarsilon_BackendSetup");
    // The assertion stops the test before languages[1] is read from a shorter list.
    ASSERT_EQ(m.languages.size(), 2);
    EXPECT_EQ(m.languages[0].id, "chinesesimp");
    EXPECT_EQ(m.languages[0].locale, "zh_CN");
    EXPECT_EQ(m.languages[1].id, "english");
    EXPECT_EQ(m.languages[1].locale, "en_US");

    ProductFeatureSelectionModel model;
    QString error;
    ASSERT_TRUE(model.initialize(m, &error)) << error.toStdString();
    ASSERT_NE(model.feature("baseApplication"), nullptr);
    EXPECT_TRUE(model.feature("baseApplication")->isRequired());
    ASSERT_NE(model.feature("vespiraIntegration"), nullptr);
    EXPECT_FALSE(model.feature("vespiraIntegration")->isRequired());
    EXPECT_EQ(model.feature("vespiraIntegration")->modules, QStringList({"VespiraAssets"}));

    const ProductFeatureSelection selection = model.selection();
    ASSERT_FALSE(selection.deliveryComponents.isEmpty());
    EXPECT_EQ(selection.deliveryComponents.first(), "core");
    EXPECT_FALSE(m.deliveryModel.components.first().modules.isEmpty());

    // The installer tasks are top-level components without module or children.
    for (const char* task : {"contextmenu", "desktopicon"}) {
        // Tasks are looked up by id among top-level components only; nested nodes are not
        // searched.
        const auto it = std::find_if(m.components.cbegin(), m.components.cend(),
                                     [&](const InstallerComponentNode& n) { return n.id == task; });
        ASSERT_NE(it, m.components.cend()) << task;
        EXPECT_TRUE(it->moduleName.isEmpty() && it->children.isEmpty()) << task;
    }
}

TEST(ShippedManifest, NamesExactlyTheShippedModules)
{
    const InstallerManifest m = shippedManifest();
    QMap<QString, QString> treeModules;
    collectTreeModules(m.components, &treeModules);
    // The union of all features' modules must equal the tree's module names, so every module
    // belongs to some feature and every feature module exists in the tree.
    QSet<QString> featureModules;
    for (const ProductFeature& feature : m.featureModel.features)
        featureModules.unite(QSet<QString>(feature.modules.cbegin(), feature.modules.cend()));
    EXPECT_EQ(featureModules, QSet<QString>(treeModules.keyBegin(), treeModules.keyEnd()));

    const QMap<QString, QString> shipped = shippedModules();
    ASSERT_FALSE(shipped.isEmpty());
    for (auto it = shipped.cbegin(); it != shipped.cend(); ++it) {
        EXPECT_TRUE(treeModules.contains(it.key())) << "Modules.xml lists " << it.key().toStdString()
                                                    << " but the installer manifest does not";
        EXPECT_EQ(treeModules.value(it.key()), it.value()) << it.key().toStdString();
        // Keeps the ahead-of-Modules.xml set current: a name that now appears in Modules.xml must
        // be taken out of the set.
        EXPECT_FALSE(kModulesAheadOfModulesXml.contains(it.key()))
            << it.key().toStdString() << " is in Modules.xml now: drop it from the list of modules ahead of it";
    }
    for (auto it = treeModules.cbegin(); it != treeModules.cend(); ++it) {
        EXPECT_TRUE(shipped.contains(it.key()) || kModulesAheadOfModulesXml.contains(it.key()))
            << "the installer manifest names " << it.key().toStdString() << ", which Modules.xml does not list";
    }
    // Every feature but the cloud one lives in the base application.
    for (const ProductFeature& feature : m.featureModel.features)
        EXPECT_EQ(feature.modules.contains("VespiraAssets"), feature.id == "vespiraIntegration") << feature.id.toStdString();
}
