/*
 * Tests ProductFeatureSelectionModel against the fixture manifest, whose features are
 * baseApplication (required, selected), cloudSync (optional, off by default) and labTools (listed
 * but not included). Each test calls initialize first, and every other call reads or changes the
 * selection that initialize builds. The cases cover the first selection, toggling, the delivery
 * components a selection yields, saved selections that are applied or refused, conversion from
 * legacy component ids, and broken manifests that initialize refuses, which must leave the model
 * empty.
 */
#include "ManifestFixture.h"

#include <TarsilonSetup/ProductFeatureSelectionModel.h>

#include <gtest/gtest.h>

#include <functional>

using namespace setupfixture;

namespace {

using Selection = QMap<QString, bool>;

} // namespace

TEST(SelectionModel, InitialSelectionFollowsPolicies)
{
    ProductFeatureSelectionModel model;
    QString error;
    ASSERT_TRUE(model.initialize(fixtureManifest(), &error)) << error.toStdString();
    // All three features are counted, even though labTools is excluded and can never be selected.
    ASSERT_EQ(model.features().size(), 3);
    EXPECT_TRUE(model.isFeatureSelected("baseApplication"));
    EXPECT_FALSE(model.isFeatureSelected("cloudSync"));
    EXPECT_FALSE(model.isFeatureSelected("labTools"));
    EXPECT_FALSE(model.isFeatureSelected("ghost"));
    ASSERT_NE(model.feature("labTools"), nullptr);
    EXPECT_FALSE(model.feature("labTools")->included);
    EXPECT_EQ(model.feature("ghost"), nullptr);
    // The set holds parent nodes such as app, cloud and extra alongside their children, as well as
    // contextmenu and desktopicon.
    EXPECT_EQ(model.legacyComponentIds(),
              QSet<QString>({"app", "app.core", "app.view", "cloud", "cloud.sync", "extra", "extra.lab", "contextmenu",
                             "desktopicon"}));

    ProductFeatureSelectionModel selectedByDefault;
    // Overriding features[1].defaultSelected turns cloudSync on at initialize, so the starting
    // state comes from the manifest.
    ASSERT_TRUE(selectedByDefault.initialize(fixtureManifest({{"featureModel.features[1].defaultSelected", QJsonValue(true)}}),
                                             &error));
    EXPECT_TRUE(selectedByDefault.isFeatureSelected("cloudSync"));
}

TEST(SelectionModel, TogglesOnlyOptionalIncludedFeatures)
{
    ProductFeatureSelectionModel model;
    ASSERT_TRUE(model.initialize(fixtureManifest(), nullptr));
    // The call returns false for a required feature, an excluded feature and an unknown id, and
    // the selection stays as it was.
    EXPECT_FALSE(model.setFeatureSelected("baseApplication", false));
    EXPECT_FALSE(model.setFeatureSelected("labTools", true));
    EXPECT_FALSE(model.setFeatureSelected("ghost", true));
    EXPECT_TRUE(model.isFeatureSelected("baseApplication"));
    EXPECT_FALSE(model.isFeatureSelected("labTools"));
    EXPECT_TRUE(model.setFeatureSelected("cloudSync", false)) << "unchanged value is still accepted";

    // The map leaves out the excluded labTools. Delivery components are only core while cloudSync
    // is off, and features\cloud is appended once it is on.
    EXPECT_EQ(model.selection(), (ProductFeatureSelection{{{"baseApplication", true}, {"cloudSync", false}}, {"core"}}));
    ASSERT_TRUE(model.setFeatureSelected("cloudSync", true));
    EXPECT_EQ(model.selection(),
              (ProductFeatureSelection{{{"baseApplication", true}, {"cloudSync", true}}, {"core", "features\\cloud"}}));
}

TEST(SelectionModel, DeliveryComponentsInModelOrder)
{
    ProductFeatureSelectionModel model;
    ASSERT_TRUE(model.initialize(fixtureManifest(), nullptr));
    // Turning baseApplication off in the map still yields core, so the component of the required
    // feature stays in.
    EXPECT_EQ(model.selectedDeliveryComponents({}), QStringList({"core"}));
    EXPECT_EQ(model.selectedDeliveryComponents({{"cloudSync", true}}), QStringList({"core", "features\\cloud"}));
    EXPECT_EQ(model.selectedDeliveryComponents({{"cloudSync", false}, {"baseApplication", false}}),
              QStringList({"core"}));
}

TEST(SelectionModel, SavedSelections)
{
    struct Row
    {
        const char* label;
        Selection saved;
        const char* source; // null: accepted
        QString arg;
    };
    // Each row goes through both validateSavedSelection and applySavedSelection. labTools is
    // refused even when it is saved as false, and the stray key zzz is reported ahead of the
    // missing cloudSync.
    const QList<Row> rows = {
        {"complete", {{"baseApplication", true}, {"cloudSync", true}}, nullptr, {}},
        {"excluded feature, even off", {{"baseApplication", true}, {"cloudSync", true}, {"labTools", false}},
         "Installation state contains an unknown or unavailable Product Feature for this Edition: %1.", "labTools"},
        {"stray key reported before a missing feature", {{"baseApplication", true}, {"zzz", true}},
         "Installation state contains an unknown or unavailable Product Feature for this Edition: %1.", "zzz"},
        {"missing feature", {{"baseApplication", true}}, "Installation state is missing Product Feature: %1.", "cloudSync"},
        {"required feature off", {{"baseApplication", false}, {"cloudSync", true}},
         "Installation state cannot disable required Product Feature: %1.", "baseApplication"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ProductFeatureSelectionModel model;
        ASSERT_TRUE(model.initialize(fixtureManifest(), nullptr));
        QString error;
        EXPECT_EQ(model.validateSavedSelection(row.saved, &error), row.source == nullptr);
        const bool applied = model.applySavedSelection(row.saved, &error);
        if (!row.source) {
            EXPECT_TRUE(applied);
            // cloudSync is off after initialize, so finding it on proves that the saved map was
            // applied.
            EXPECT_TRUE(model.isFeatureSelected("cloudSync"));
            continue;
        }
        EXPECT_FALSE(applied);
        // No partial apply happened: cloudSync keeps its initial off state.
        EXPECT_FALSE(model.isFeatureSelected("cloudSync")) << "a refused selection changes nothing";
        expectSetupMessage(
            [&] {
                QString message;
                EXPECT_FALSE(model.validateSavedSelection(row.saved, &message));
                return message;
            },
            row.source, {row.arg});
    }
}

TEST(SelectionModel, LegacyConversion)
{
    ProductFeatureSelectionModel model;
    ASSERT_TRUE(model.initialize(fixtureManifest(), nullptr));
    const Selection expectedWithFallback = {{"baseApplication", true}, {"cloudSync", true}, {"labTools", false}};
    // With no legacy entries, the second argument decides cloudSync: true here and false on the
    // next line.
    EXPECT_EQ(model.selectionFromLegacyComponents({}, true), expectedWithFallback);
    EXPECT_EQ(model.selectionFromLegacyComponents({}, false)["cloudSync"], false);
    EXPECT_EQ(model.selectionFromLegacyComponents({{"cloud.sync", false}}, true)["cloudSync"], false);
    // app.core saved as false still gives baseApplication true, because the feature is required.
    // cloud.sync true turns cloudSync on even though the fallback is false.
    EXPECT_EQ(model.selectionFromLegacyComponents({{"cloud.sync", true}, {"app.core", false}}, false),
              (Selection{{"baseApplication", true}, {"cloudSync", true}, {"labTools", false}}));
    // A parent node carries no module: its entry is not consulted.
    EXPECT_EQ(model.selectionFromLegacyComponents({{"cloud", false}}, true)["cloudSync"], true);
}

TEST(SelectionModel, InitializeRefusesBrokenModelsAndLeavesItEmpty)
{
    struct Row
    {
        const char* label;
        std::function<void(InstallerManifest&)> breakIt;
        const char* source;
        QString arg;
    };
    // source is the message template, and arg fills its %1. For the empty-id row, arg is empty.
    const QList<Row> rows = {
        {"empty id", [](InstallerManifest& m) { m.featureModel.features[1].id.clear(); },
         "无法初始化 Product Feature 选择模型：Feature ID 无效或重复（%1）。", ""},
        {"repeated id", [](InstallerManifest& m) { m.featureModel.features[1].id = "baseApplication"; },
         "无法初始化 Product Feature 选择模型：Feature ID 无效或重复（%1）。", "baseApplication"},
        {"module not in the legacy tree", [](InstallerManifest& m) { m.featureModel.features[1].modules << "Ghost"; },
         "无法初始化 Product Feature 选择模型：Module ownership 无效（%1）。", "Ghost"},
        {"module owned twice", [](InstallerManifest& m) { m.featureModel.features[1].modules << "Core"; },
         "无法初始化 Product Feature 选择模型：Module ownership 无效（%1）。", "Core"},
        {"legacy module without a feature", [](InstallerManifest& m) { m.featureModel.features[2].modules.clear(); },
         "无法初始化 Product Feature 选择模型：Module 未映射（%1）。", "Lab"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        InstallerManifest manifest = fixtureManifest();
        row.breakIt(manifest);
        ProductFeatureSelectionModel model;
        expectSetupMessage(
            [&] {
                // The model is first filled from the good manifest, so the empty state checked
                // after the refused second call shows that a failed initialize clears earlier
                // contents.
                EXPECT_TRUE(model.initialize(fixtureManifest(), nullptr));
                QString error;
                EXPECT_FALSE(model.initialize(manifest, &error));
                return error;
            },
            row.source, {row.arg});
        EXPECT_TRUE(model.features().isEmpty());
        EXPECT_TRUE(model.legacyComponentIds().isEmpty());
        EXPECT_FALSE(model.isFeatureSelected("baseApplication"));
        EXPECT_TRUE(model.selection().deliveryComponents.isEmpty());
    }
}
