/*
 * Tests how an installed product is found from its uninstall registry entries, how its uninstaller
 * is resolved, and how an install folder's layout is checked. The helpers build a fake install
 * folder and write a Fixture entry into the machine or user hive. Each test first clears the
 * entries in both hives, so results depend only on what that test registers.
 * findRegisteredInstallation fills an InstallState, resolveInstalledUninstaller also reports which
 * source answered, and verifyInstalledLayout gives an error for the first missing piece.
 */
#include <TarsilonSetup/InstalledProductRegistration.h>

#include "ManifestFixture.h"
#include "TestFiles.h"

#include <os/Elevation.h>
#include <os/RegistryStore.h>

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarsilon::test;
using setupfixture::fixtureManifest;
using tarsilon::os::Elevation;
using tarsilon::os::RegistryStore;

namespace {

// An install folder with the application, the maintenance program and `pairs` uninstaller pairs.
QString installFolder(const QString& name, int pairs = 1, bool maintenance = true)
{
    const QString dir = freshDir(name);
    writeFile(dir + "/FixtureViewer");
    if (maintenance)
        writeFile(dir + "/FixtureMaintenance");
    for (int i = 0; i < pairs; ++i) {
        // Pair names are zero-padded to three digits, so i = 1 gives unins001 and unins001.dat.
        writeFile(dir + QStringLiteral("/unins%1").arg(i, 3, 10, QChar('0')));
        writeFile(dir + QStringLiteral("/unins%1.dat").arg(i, 3, 10, QChar('0')));
    }
    return dir;
}

// Removes the whole entry first, so each call replaces any earlier entry in that hive. A null
// argument leaves its value unset, while an empty string writes an empty value.
void registerAt(RegistryStore::Hive hive, const QString& version, const QString& location, const QString& uninstaller = {})
{
    RegistryStore store(hive);
    const QString key = uninstallRegistryKey("Fixture");
    ASSERT_TRUE(store.removeKey(key));
    if (!version.isNull())
        ASSERT_TRUE(store.setValue(key, "DisplayVersion", version));
    if (!location.isNull())
        ASSERT_TRUE(store.setValue(key, "InstallLocation", location));
    if (!uninstaller.isNull())
        ASSERT_TRUE(store.setValue(key, "TarsilonUninstallExe", uninstaller));
}

void clearRegistrations()
{
    for (auto hive : {RegistryStore::Hive::LocalMachine, RegistryStore::Hive::CurrentUser})
        ASSERT_TRUE(RegistryStore(hive).removeKey(uninstallRegistryKey("Fixture")));
}

} // namespace

TEST(InstalledProductRegistration, MachineEntryComesBeforeTheUserEntry)
{
    clearRegistrations();
    const InstallerManifest manifest = fixtureManifest();
    const QString machineDir = installFolder("reg-machine");
    // A location whose name ends in a space is that folder, not its trimmed neighbour.
    const QString userDir = installFolder("reg-user ");
    InstallState state;
    EXPECT_FALSE(findRegisteredInstallation(manifest, &state));

    // The user entry's version has spaces that the lookup is expected to trim. The machine entry
    // has an empty location, so the user entry is expected to answer.
    registerAt(RegistryStore::Hive::CurrentUser, " 2.0.0 ", userDir);
    registerAt(RegistryStore::Hive::LocalMachine, "2.1.0", "");
    ASSERT_TRUE(findRegisteredInstallation(manifest, &state));
    EXPECT_EQ(state.version, "2.0.0");
    EXPECT_EQ(state.installDir, userDir);
    // No uninstaller value was written, so the expected path comes from the folder's single
    // unins000 pair.
    EXPECT_EQ(state.uninstallExe, userDir + "/unins000");

    // Once a complete machine entry exists, it is expected to win over the user entry.
    registerAt(RegistryStore::Hive::LocalMachine, "2.1.0", machineDir, machineDir + "/unins000");
    ASSERT_TRUE(findRegisteredInstallation(manifest, &state));
    EXPECT_TRUE(state.loaded);
    EXPECT_EQ(state.productKey, "Fixture");
    EXPECT_EQ(state.displayName, "Fixture Viewer");
    EXPECT_EQ(state.version, "2.1.0");
    EXPECT_EQ(state.installDir, machineDir);
    EXPECT_EQ(state.maintenanceExe, machineDir + "/FixtureMaintenance");
    EXPECT_TRUE(state.features.isEmpty());

    InstallerManifest unnamed = manifest;
    unnamed.uninstallRegKeyName.clear();
    // With no uninstall key name in the manifest, nothing is looked up.
    EXPECT_FALSE(findRegisteredInstallation(unnamed, &state));
}

TEST(InstalledProductRegistration, UninstallerComesFromTheMatchingEntryElseTheOnlyPair)
{
    clearRegistrations();
    const InstallerManifest manifest = fixtureManifest();
    const QString dir = installFolder("reg-resolve", 2);
    QString error, source;
    // With two pairs and no registry entry, the pair fallback has no unique answer, so it returns
    // an empty path and an error.
    EXPECT_TRUE(resolveInstalledUninstaller(manifest, dir, &error, &source).isEmpty());
    EXPECT_EQ(source, "unique_pair_fallback");
    EXPECT_TRUE(error.startsWith("Multiple uninstallers were found in")) << error.toStdString();

    // A matching machine entry without the value lets the user entry answer.
    registerAt(RegistryStore::Hive::LocalMachine, "2.1.0", dir + "/", "");
    // The machine entry's trailing slash still matches dir, but its uninstaller value is empty, so
    // the user entry's unins001 is expected.
    registerAt(RegistryStore::Hive::CurrentUser, "2.1.0", dir, dir + "/unins001");
    EXPECT_EQ(resolveInstalledUninstaller(manifest, dir, &error, &source), dir + "/unins001");
    EXPECT_EQ(source, "inno_registry");
    // Paths compare exactly.
    EXPECT_TRUE(resolveInstalledUninstaller(manifest, dir.toUpper(), &error, &source).isEmpty());
    // The uppercased path matches neither entry, so the ambiguous two-pair fallback answers again.
    EXPECT_EQ(source, "unique_pair_fallback");

    QString uninstaller;
    // The layout check takes its uninstaller from the same resolution, which here gives the user
    // entry's unins001.
    EXPECT_TRUE(verifyInstalledLayout(manifest, dir, &error, &uninstaller)) << error.toStdString();
    EXPECT_EQ(uninstaller, dir + "/unins001");
    EXPECT_FALSE(verifyInstalledLayout(manifest, dir + " ", &error, &uninstaller)) << "another, missing folder";
    const QString noMaintenance = installFolder("reg-nomaint", 1, false);
    // A folder without the maintenance program fails the check, and the uninstaller output is left
    // empty.
    EXPECT_FALSE(verifyInstalledLayout(manifest, noMaintenance, &error, &uninstaller));
    EXPECT_EQ(error, QString::fromUtf8("安装未生成维护程序：%1").arg(noMaintenance + "/FixtureMaintenance"));
    EXPECT_TRUE(uninstaller.isEmpty());
    EXPECT_FALSE(verifyInstalledLayout(manifest, dir + "/gone", &error));
    EXPECT_EQ(error, QString::fromUtf8("安装目录未生成：%1").arg(dir + "/gone"));
    QFile::remove(dir + "/FixtureViewer");
    EXPECT_FALSE(verifyInstalledLayout(manifest, dir, &error));
    EXPECT_EQ(error, "The installed application is missing: " + dir + "/FixtureViewer");
}

TEST(InstalledProductRegistration, ElevatedReadsIgnoreAHiveOthersOwn)
{
    clearRegistrations();
    const InstallerManifest manifest = fixtureManifest();
    const QString dir = installFolder("reg-elevated");
    registerAt(RegistryStore::Hive::LocalMachine, "2.1.0", dir, dir + "/unins000");
    const QByteArray hive = QFile::encodeName(RegistryStore::hivePath(RegistryStore::Hive::LocalMachine));
    // Only a real root run needs to give the hive file to another owner. Otherwise the file
    // already belongs to the non-root test user.
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(hive.constData(), 65534, 65534), 0);
    // Pretends the process is elevated. The guard undoes this and returns the hive file to root,
    // so later tests can still read it.
    Elevation::setEffectiveUidForTesting(0);
    auto restore = qScopeGuard([&] {
        Elevation::setEffectiveUidForTesting(std::nullopt);
        if (::geteuid() == 0)
            ::chown(hive.constData(), 0, 0);
    });
    InstallState state;
    // An elevated read is expected to ignore a machine hive that another user owns, so the
    // complete entry written above is not found.
    EXPECT_FALSE(findRegisteredInstallation(manifest, &state));
}
