/*
 * Checks the update build configuration in three ways: the readiness test that names blank fields,
 * the fixed identity values the build carries, and agreement of the organisation and product names
 * with the installer manifest kept in the source tree.
 */
#include "ReleaseWatchTestSupport.h"
#include "UpdateBuildConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

TEST(UpdateBuildConfigTest, ReadinessNamesTheBlankFieldsInOrder)
{
    loadUpdateSettings(QString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    UpdateBuildConfig config = updateBuildConfig();
    // The list starts non-empty to show that a ready config clears it rather than leaving it
    // alone.
    QStringList missing{QStringLiteral("stale")};
    EXPECT_TRUE(isUpdateBuildConfigReady(config, &missing));
    EXPECT_TRUE(missing.isEmpty());

    // A whitespace-only value counts as blank, and the expected list puts markName before
    // appSecret.
    config.markName = QStringLiteral("  ");
    config.appSecret.clear();
    EXPECT_FALSE(isUpdateBuildConfigReady(config, &missing));
    EXPECT_EQ(missing, (QStringList{QStringLiteral("markName"), QStringLiteral("appSecret")}));
    // A null list is accepted and gives the same verdict.
    EXPECT_FALSE(isUpdateBuildConfigReady(config, nullptr));
}

TEST(UpdateBuildConfigTest, RecordIsStableAndCarriesTheBuildIdentity)
{
    loadUpdateSettings(QString(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    const UpdateBuildConfig a = updateBuildConfig();
    // Two calls compare equal, so the record does not change between reads.
    EXPECT_TRUE(a == updateBuildConfig());
    EXPECT_EQ(a.markName, QStringLiteral("Tarsilon-ZH"));
    EXPECT_EQ(a.language, QStringLiteral("zh-CN"));
    EXPECT_EQ(a.timeOut, 3500);
    EXPECT_FALSE(a.isTestEnvironment);
    EXPECT_EQ(a.deviceSn.size(), 32);
    EXPECT_FALSE(a.appKey.isEmpty());
    EXPECT_EQ(a.appSecret.size(), 32);

    // Without a secret in the settings the build default (empty here) applies and the config is not ready.
    loadUpdateSettings(QString(), QString());
    QStringList missing;
    EXPECT_FALSE(isUpdateBuildConfigReady(updateBuildConfig(), &missing));
    EXPECT_EQ(missing, QStringList{QStringLiteral("appSecret")});
}

// The updater finds the installed folder under HKCU "Software\<organisation>\<product>" "Path", which the
// installation writes with the shipped installer manifest's publisher and product name.
TEST(UpdateBuildConfigTest, OrganisationAndProductMatchTheShippedInstallerManifest)
{
    QFile file(QStringLiteral(TARSILON_SOURCE_DIR "/setup/TarsilonSetup/package/installer_manifest.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Missing keys give empty strings, which the comparisons below then report as mismatches.
    const QJsonObject product = QJsonDocument::fromJson(file.readAll()).object().value("product").toObject();
    const UpdateBuildConfig config = updateBuildConfig();
    EXPECT_EQ(config.organizationName, product.value("publisher").toString());
    EXPECT_EQ(config.productName, product.value("exeName").toString());
    // Both exeName and productKey must equal productName.
    EXPECT_EQ(config.productName, product.value("productKey").toString());
}
