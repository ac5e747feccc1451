// A materialisation killed midway (its crash point) is finished by the Download Center at the next start.
#include "DownloadCenterItems.h"
#include "DownloadFilterProxyModel.h"
#include "MaterializationFixture.h"
#include "ResourceCenterDownloadCenterView.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>

using tarsilon::test::waitUntil;

namespace {

class DownloadCenterRecoveryTest : public MaterializationFixture
{
protected:
    static void SetUpTestSuite()
    {
        // Brings up the UI application at most once per process, before any page is built.
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
};

TEST_F(DownloadCenterRecoveryTest, APageFinishesAMaterializationAKilledProcessLeft)
{
    const QString root = downloaded(QStringLiteral("killed"), QStringLiteral("model.zip"), threeEntries());
    QProcess helper;
    // The helper is this same test binary started again with the helper arguments; its environment
    // gives it the downloaded folder and the database path.
    QProcessEnvironment env = testhelper::helperEnvironment(
        QStringLiteral("materialize"),
        {{QStringLiteral("TARSILON_TEST_HELPER_PATH"), root}, {QStringLiteral("TARSILON_TEST_HELPER_DB"), databasePath}});
    // Makes the helper crash right after writing the publication record, leaving the stored record
    // short of Ready.
    env.insert(QStringLiteral("TARSILON_TEST_CRASH_POINT"), QStringLiteral("after-publication-record"));
    helper.setProcessEnvironment(env);
    helper.start(QCoreApplication::applicationFilePath(), testhelper::helperArguments());
    // Allows up to 60 seconds for the helper to reach its crash point.
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << "the helper reached its crash point";
    ASSERT_NE(storedRecord(root).value(QStringLiteral("materializationState")).toString(), QStringLiteral("Ready"));

    // A fresh page: its first history load prepares the result again and shows the progress on the row.
    ResourceCenterDownloadCenterView page;
    // After the first history load, the record must reach Ready and the row must become Available
    // with its materialising flag cleared.
    ASSERT_TRUE(waitUntil([&] { return page.historyLoaded(); }));
    ASSERT_TRUE(waitUntil([&] {
        return storedRecord(root).value(QStringLiteral("materializationState")).toString() == QStringLiteral("Ready");
    }));
    ASSERT_TRUE(waitUntil([&] {
        const QModelIndex row = page.completedProxy()->index(0, 0);
        return row.isValid() && row.data(ResourceCenterDownloadCenter::AvailabilityRole).toString() == "Available"
               && !row.data(ResourceCenterDownloadCenter::MaterializingRole).toBool();
    }));
    EXPECT_TRUE(page.completedProxy()->index(0, 0).data(ResourceCenterDownloadCenter::CanOpenRole).toBool());
    // The extracted scene file exists, and the page reports exactly one ready materialisation.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/model/scene.ply")).isFile());
    EXPECT_EQ(page.readyMaterializations().size(), 1);
}

} // namespace
