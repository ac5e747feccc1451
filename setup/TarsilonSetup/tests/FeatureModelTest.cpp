/*
 * Tests the validation done by loadInstallerManifest on the feature model and the delivery model.
 * Each expectRefusals case gives a label, edits at dotted JSON paths applied to the fixture's
 * baseManifest(), the expected message template, and its arguments. loadError returns the load
 * error for an edited manifest, empty when it is accepted. Cases whose labels say a member is
 * missing pass an empty value for it. Going by the expected arguments, the base manifest has
 * features baseApplication (required), cloudSync (optional) and labTools (excluded), and
 * components core and features\cloud.
 */
#include "ManifestFixture.h"

#include <TarsilonSetup/InstallerManifest.h>

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace setupfixture;

namespace {

// Shared template for invalid policy combinations. Its only argument is the feature's JSON path
// followed by its id in parentheses.
const char* const kPolicyCombination = "安装器 manifest Feature 策略组合非法：%1。";

} // namespace

// Checks that unknown members are rejected, that required members have the right type and that
// arrays are not empty. Feature and edition ids must start with a lowercase letter and continue
// with letters or digits. Component ids are lowercase segments joined by single backslashes.
TEST(FeatureModel, ClosedObjectsAndIdPatterns)
{
    // Unlisted members are reported as two arguments, the object's path and the member name. Type
    // errors name the field and the expected JSON type.
    expectRefusals({
        {"version 2", {{"featureModel.schemaVersion", QJsonValue(2)}}, "不支持的 Product Feature manifest 版本：%1。", {"2"}},
        {"unlisted member of a feature", {{"featureModel.features[1].note", QJsonValue("x")}},
         "安装器 manifest 包含不支持的字段：%1.%2。", {"featureModel.features[1]", "note"}},
        {"unlisted member of a feature dependency", {{"featureModel.runtimeDependencies[0].extra", QJsonValue(1)}},
         "安装器 manifest 包含不支持的字段：%1.%2。", {"featureModel.runtimeDependencies[0]", "extra"}},
        {"unlisted member of a component", {{"deliveryModel.components[0].title", QJsonValue("x")}},
         "安装器 manifest 包含不支持的字段：%1.%2。", {"deliveryModel.components[0]", "title"}},
        {"missing member of a feature", {{"featureModel.features[0].visible", {}}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel.features[0].visible", "boolean"}},
        {"feature not an object", {{"featureModel.features[1]", QJsonValue("cloudSync")}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel.features[1]", "object"}},
        {"features missing", {{"featureModel.features", {}}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel.features", "array"}},
        {"features empty", {{"featureModel.features", QJsonArray()}}, "安装器 manifest 数组不能为空：%1。",
         {"featureModel.features"}},
        {"edition with a capital", {{"featureModel.edition", QJsonValue("Standard")}},
         "安装器 manifest stable ID 格式错误：%1（%2）。", {"featureModel.edition", "Standard"}},
        {"id with a capital", {{"featureModel.features[1].id", QJsonValue("CloudSync")}},
         "安装器 manifest stable ID 格式错误：%1（%2）。", {"featureModel.features[1].id", "CloudSync"}},
        {"id with a digit first", {{"featureModel.features[1].id", QJsonValue("2cloud")}},
         "安装器 manifest stable ID 格式错误：%1（%2）。", {"featureModel.features[1].id", "2cloud"}},
        {"id with an underscore first", {{"featureModel.features[1].id", QJsonValue("_cloud")}},
         "安装器 manifest stable ID 格式错误：%1（%2）。", {"featureModel.features[1].id", "_cloud"}},
        {"repeated feature id", {{"featureModel.features[1].id", QJsonValue("baseApplication")}},
         "安装器 manifest 包含重复 Feature ID：%1。", {"baseApplication"}},
        {"display text only digits", {{"featureModel.features[1].displaySourceText", QJsonValue("2024")}},
         "安装器 manifest Feature displaySourceText 必须使用英文：%1（%2）。",
         {"featureModel.features[1].displaySourceText", "2024"}},
        {"display text with Chinese", {{"featureModel.features[1].displaySourceText", QJsonValue("Cloud 同步")}},
         "安装器 manifest Feature displaySourceText 必须使用英文：%1（%2）。",
         {"featureModel.features[1].displaySourceText", "Cloud 同步"}},
        {"component id with a capital", {{"deliveryModel.components[1].id", QJsonValue("Features\\cloud")}},
         "安装器 manifest Delivery Component ID 无效：%1（%2）。", {"deliveryModel.components[1].id", "Features\\cloud"}},
        {"component id with a doubled backslash", {{"deliveryModel.components[1].id", QJsonValue("features\\\\cloud")}},
         "安装器 manifest Delivery Component ID 无效：%1（%2）。",
         {"deliveryModel.components[1].id", "features\\\\cloud"}},
        {"component id with a slash", {{"deliveryModel.components[1].id", QJsonValue("features/cloud")}},
         "安装器 manifest Delivery Component ID 无效：%1（%2）。", {"deliveryModel.components[1].id", "features/cloud"}},
    });

    // Ids that pass.
    EXPECT_EQ(loadError({{"featureModel.features[1].id", QJsonValue("cloudSyncTools2")},
                         {"featureModel.runtimeDependencies[0].ownerFeatures[1]", QJsonValue("cloudSyncTools2")},
                         {"deliveryModel.components[1].featureIds[0]", QJsonValue("cloudSyncTools2")},
                         {"deliveryModel.runtimeDependencies[0].ownerFeatures[0]", QJsonValue("cloudSyncTools2")},
                         {"deliveryModel.components[1].id", QJsonValue("features\\cloud2\\sync")},
                         {"deliveryModel.runtimeDependencies[0].components[1]", QJsonValue("features\\cloud2\\sync")},
                         {"featureModel.features[1].displaySourceText", QJsonValue("Cloud Sync 2.0 (beta)!")}}),
              QString());
}

// A required feature must be hidden, selected by default and included. An optional included
// feature must be visible. An optional excluded feature must be hidden and not selected by
// default.
TEST(FeatureModel, PolicyCombinations)
{
    expectRefusals({
        {"unknown policy", {{"featureModel.features[1].selectionPolicy", QJsonValue("maybe")}},
         "安装器 manifest Feature 使用了不支持的 selectionPolicy：%1（%2）。", {"featureModel.features[1] (cloudSync)", "maybe"}},
        {"required and visible", {{"featureModel.features[0].visible", QJsonValue(true)}}, kPolicyCombination,
         {"featureModel.features[0] (baseApplication)"}},
        {"required, not selected by default", {{"featureModel.features[0].defaultSelected", QJsonValue(false)}},
         kPolicyCombination, {"featureModel.features[0] (baseApplication)"}},
        {"required and excluded", {{"featureModel.features[0].included", QJsonValue(false)}}, kPolicyCombination,
         {"featureModel.features[0] (baseApplication)"}},
        {"optional, included and hidden", {{"featureModel.features[1].visible", QJsonValue(false)}}, kPolicyCombination,
         {"featureModel.features[1] (cloudSync)"}},
        {"optional, excluded and visible", {{"featureModel.features[2].visible", QJsonValue(true)}}, kPolicyCombination,
         {"featureModel.features[2] (labTools)"}},
        {"optional, excluded and selected by default", {{"featureModel.features[2].defaultSelected", QJsonValue(true)}},
         kPolicyCombination, {"featureModel.features[2] (labTools)"}},
    });
    // An included optional feature may be selected by default or not.
    EXPECT_EQ(loadError({{"featureModel.features[1].defaultSelected", QJsonValue(true)}}), QString());
}

// Every module has exactly one owning feature, in both the legacy component tree and the feature
// model. Each included feature and each module must be delivered by exactly one suitable
// component: required features in core, each optional feature in its own component.
TEST(FeatureModel, ModuleOwnershipAndCoverage)
{
    expectRefusals({
        {"legacy tree names a module twice", {{"components[2].children[0].moduleName", QJsonValue("Core")}},
         "安装器 manifest 旧组件树包含重复 Module：%1。", {"Core"}},
        {"feature names an unknown module", {{"featureModel.features[1].modules", QJsonArray{"Sync", "Ghost"}}},
         "安装器 manifest Feature 引用了未知 Module：%1（%2）。", {"cloudSync", "Ghost"}},
        {"module owned by two features", {{"featureModel.features[1].modules", QJsonArray{"Sync", "View"}}},
         "安装器 manifest Module 被多个 Feature 拥有：%1（%2、%3）。", {"View", "baseApplication", "cloudSync"}},
        {"legacy module owned by no feature",
         {{"components[1].children[1]", QJsonObject{{"id", "cloud.more"}, {"moduleName", "Orphan"}}}},
         "安装器 manifest Module 未归属任何 Feature：%1。", {"Orphan"}},
        {"component delivers an excluded feature", {{"deliveryModel.components[1].featureIds[0]", QJsonValue("labTools")}},
         "Delivery Component 的 Feature ownership 无效：%1（%2）。", {"features\\cloud", "labTools"}},
        {"component delivers an unknown feature", {{"deliveryModel.components[1].featureIds[0]", QJsonValue("ghost")}},
         "Delivery Component 的 Feature ownership 无效：%1（%2）。", {"features\\cloud", "ghost"}},
        {"feature delivered twice", {{"deliveryModel.components[1].featureIds[0]", QJsonValue("baseApplication")}},
         "Delivery Component 的 Feature ownership 无效：%1（%2）。", {"features\\cloud", "baseApplication"}},
        {"optional feature in core", {{"deliveryModel.components[0].featureIds", QJsonArray{"baseApplication", "cloudSync"}}},
         "Product Feature 映射到了错误的 Delivery Component：%1（%2）。", {"cloudSync", "core"}},
        {"required feature outside core",
         {{"deliveryModel.components", QJsonArray{QJsonObject{{"id", "base"}, {"required", false},
                                                              {"featureIds", QJsonArray{"baseApplication"}},
                                                              {"modules", QJsonArray{"Core"}}}}}},
         "Product Feature 映射到了错误的 Delivery Component：%1（%2）。", {"baseApplication", "base"}},
        {"module carried by the wrong component", {{"deliveryModel.components[0].modules", QJsonArray{"Core", "View", "Sync"}}},
         "Delivery Component 的 Module ownership 无效：%1（%2）。", {"core", "Sync"}},
        {"excluded module carried", {{"deliveryModel.components[1].modules", QJsonArray{"Sync", "Lab"}}},
         "Delivery Component 的 Module ownership 无效：%1（%2）。", {"features\\cloud", "Lab"}},
        {"no core", {{"deliveryModel.components[0]", {}}}, "安装器 manifest 的 Delivery Component 模型缺少 core。", {}},
        {"included feature not delivered", {{"deliveryModel.components[1]", {}}},
         "Product Feature 的 Delivery Component 覆盖不完整：%1。", {"cloudSync"}},
        {"module not delivered", {{"deliveryModel.components[0].modules", QJsonArray{"Core"}}},
         "Runtime Module 的 Delivery Component 覆盖不完整：%1。", {"View"}},
    });
}

// Checks the delivery model header and the component rules. Schema and edition must match the
// feature model. Component ids must be unique. Only core may be required, and each optional
// component carries exactly one feature.
TEST(FeatureModel, DeliveryModelRules)
{
    expectRefusals({
        {"version 3", {{"deliveryModel.schemaVersion", QJsonValue(3)}}, "不支持的 Delivery Component manifest 版本：%1。", {"3"}},
        {"other edition", {{"deliveryModel.edition", QJsonValue("premium")}},
         "Feature 与 Delivery Component 模型使用了不同的 Edition。", {}},
        {"edition not a string keeps the reader's message", {{"deliveryModel.edition", QJsonValue(5)}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"deliveryModel.edition", "string"}},
        {"no components", {{"deliveryModel.components", QJsonArray()}},
         "安装器 manifest 的 Delivery Component 数组不能为空。", {}},
        {"components not an array keeps the reader's message", {{"deliveryModel.components", QJsonObject()}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"deliveryModel.components", "array"}},
        {"repeated component id", {{"deliveryModel.components[1].id", QJsonValue("core")}},
         "安装器 manifest 包含重复的 Delivery Component ID：%1。", {"core"}},
        {"core not required", {{"deliveryModel.components[0].required", QJsonValue(false)}},
         "只有 core Delivery Component 可以标记为必装：%1。", {"core"}},
        {"optional component required", {{"deliveryModel.components[1].required", QJsonValue(true)}},
         "只有 core Delivery Component 可以标记为必装：%1。", {"features\\cloud"}},
        {"optional component with two features",
         {{"deliveryModel.components[1].featureIds", QJsonArray{"cloudSync", "baseApplication"}}},
         "可选 Delivery Component 必须且只能拥有一个 Product Feature：%1。", {"features\\cloud"}},
    });
}

// Each runtime dependency names exactly one of fileName or path. Its owner features must match the
// owners of its owner modules, and its sharedAcrossFeatures flag must match whether more than one
// feature owns it. The delivery model must list each feature dependency exactly once, with the
// same owners and matching components.
TEST(FeatureModel, RuntimeDependencyConsistency)
{
    const QString featureDep = QStringLiteral("featureModel.runtimeDependencies[0]");
    const QString deliveryDep = QStringLiteral("deliveryModel.runtimeDependencies[0]");
    // A copy of the first feature dependency, libshared.so, is placed at a new index below so it
    // appears twice. repeatedDelivery does the same for the delivery list.
    const QJsonObject repeated = baseManifest()["featureModel"].toObject()["runtimeDependencies"].toArray()[0].toObject();
    const QJsonObject repeatedDelivery = baseManifest()["deliveryModel"].toObject()["runtimeDependencies"].toArray()[0].toObject();
    expectRefusals({
        {"feature dependencies missing", {{"featureModel.runtimeDependencies", {}}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"featureModel.runtimeDependencies", "array"}},
        {"fileName and path", {{featureDep + ".path", QJsonValue("lib")}},
         "安装器 manifest 运行依赖必须且只能包含 fileName 或 path：%1。", {featureDep}},
        {"neither fileName nor path", {{featureDep + ".fileName", {}}},
         "安装器 manifest 运行依赖必须且只能包含 fileName 或 path：%1。", {featureDep}},
        {"repeated feature dependency", {{"featureModel.runtimeDependencies[2]", repeated}},
         "安装器 manifest 包含重复运行依赖：%1。", {"libshared.so"}},
        {"unknown owner feature", {{featureDep + ".ownerFeatures[1]", QJsonValue("ghost")}},
         "安装器 manifest 运行依赖引用了未知 Feature：%1（%2）。", {"libshared.so", "ghost"}},
        {"excluded owner feature", {{featureDep + ".ownerFeatures[1]", QJsonValue("labTools")}},
         "安装器 manifest 运行依赖引用了未包含的 Feature：%1（%2）。", {"libshared.so", "labTools"}},
        {"unknown owner module", {{featureDep + ".ownerModules[1]", QJsonValue("Ghost")}},
         "安装器 manifest 运行依赖引用了未知 Module：%1（%2）。", {"libshared.so", "Ghost"}},
        {"owner features differ from the modules' owners", {{featureDep + ".ownerModules", QJsonArray{"Core"}}},
         "安装器 manifest 运行依赖 ownership 不一致：%1。", {"libshared.so"}},
        {"sharedAcrossFeatures false for two features", {{featureDep + ".sharedAcrossFeatures", QJsonValue(false)}},
         "安装器 manifest 运行依赖 sharedAcrossFeatures 不一致：%1。", {"libshared.so"}},
        {"sharedAcrossFeatures true for one feature",
         {{"featureModel.runtimeDependencies[1].sharedAcrossFeatures", QJsonValue(true)}},
         "安装器 manifest 运行依赖 sharedAcrossFeatures 不一致：%1。", {"runtime/codecs"}},
        {"delivery dependencies missing", {{"deliveryModel.runtimeDependencies", {}}},
         "安装器 manifest 字段类型错误：%1，预期 %2。", {"deliveryModel.runtimeDependencies", "array"}},
        {"delivery fileName and path", {{deliveryDep + ".path", QJsonValue("lib")}},
         "Delivery 运行依赖必须且只能包含 fileName 或 path：%1。", {deliveryDep}},
        {"delivery dependency unknown", {{deliveryDep + ".fileName", QJsonValue("libother.so")}},
         "Delivery 运行依赖缺失、未知或重复：%1。", {"libother.so"}},
        {"delivery dependency repeated", {{"deliveryModel.runtimeDependencies[1]", repeatedDelivery}},
         "Delivery 运行依赖缺失、未知或重复：%1。", {"libshared.so"}},
        {"delivery owner modules differ", {{deliveryDep + ".ownerModules", QJsonArray{"Core"}}},
         "Delivery 运行依赖 ownership 不一致：%1。", {"libshared.so"}},
        {"delivery components differ", {{deliveryDep + ".components", QJsonArray{"core"}}},
         "Delivery 运行依赖 ownership 不一致：%1。", {"libshared.so"}},
        {"sharedAcrossComponents false for two components", {{deliveryDep + ".sharedAcrossComponents", QJsonValue(false)}},
         "Delivery 运行依赖 ownership 不一致：%1。", {"libshared.so"}},
        {"feature dependency not delivered", {{"deliveryModel.runtimeDependencies[1]", {}}},
         "Delivery 运行依赖覆盖不完整。", {}},
    });

    // Empty dependency lists in both models are valid.
    EXPECT_EQ(loadError({{"featureModel.runtimeDependencies", QJsonArray()},
                         {"deliveryModel.runtimeDependencies", QJsonArray()}}),
              QString());
    // Names that differ only in letter case are two files: not a duplicate, but then undelivered.
    EXPECT_EQ(loadError({{"featureModel.runtimeDependencies[2]",
                          QJsonObject{{"fileName", "LIBSHARED.so"}, {"ownerFeatures", QJsonArray{"cloudSync"}},
                                      {"ownerModules", QJsonArray{"Sync"}}, {"sharedAcrossFeatures", false}}}}),
              QString::fromUtf8("Delivery 运行依赖覆盖不完整。"));
}

// An invalid id on the third feature stops the parse after two features were appended. The
// delivery model, parsed after the feature model, is never reached and stays empty.
TEST(FeatureModel, FailedParseKeepsWhatWasAppendedBefore)
{
    const QJsonObject root = edited(baseManifest(), {{"featureModel.features[2].id", QJsonValue("Bad")}});
    InstallerManifest m;
    QString error;
    ASSERT_FALSE(loadInstallerManifest(writeManifest(root), &m, &error));
    ASSERT_EQ(m.featureModel.features.size(), 2);
    EXPECT_EQ(m.featureModel.features[1].id, "cloudSync");
    EXPECT_TRUE(m.deliveryModel.components.isEmpty());
}

// Passing already-filled models back to the parsers must not double their contents. The counts
// stay 3 features, 2 components and 2 dependencies, which shows each parser clears its output
// before filling it.
TEST(FeatureModel, ParsersClearTheirOutputFirst)
{
    InstallerManifest m;
    QString error;
    ASSERT_TRUE(loadInstallerManifest(writeManifest(baseManifest()), &m, &error));
    const QJsonObject root = baseManifest();
    ProductFeatureModel features = m.featureModel;
    DeliveryModel delivery = m.deliveryModel;
    // The feature parser checks against the legacy component tree m.components, and the delivery
    // parser checks against the freshly parsed features, so they must run in this order.
    ASSERT_TRUE(parseProductFeatureModel(root, m.components, &features, &error));
    ASSERT_TRUE(parseDeliveryModel(root, features, &delivery, &error));
    EXPECT_EQ(features.features.size(), 3);
    EXPECT_EQ(delivery.components.size(), 2);
    EXPECT_EQ(delivery.runtimeDependencies.size(), 2);
}
