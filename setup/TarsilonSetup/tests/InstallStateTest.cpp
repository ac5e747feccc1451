/*
 * Tests the installation-state record. The cases cover saving and loading it under an
 * InstallStateLocation, converting schema 1 records and refusing malformed ones. They also cover
 * comparing version strings, finding the uninstaller, and refusing records under elevation when
 * root does not own them. SetUp loads the base installer manifest, initializes a
 * ProductFeatureSelectionModel from it, and points the location at a temporary root holding an
 * "app" install folder. The order matters, since the model, the location and the record versions
 * all come from the loaded manifest. Helpers write records straight to the state or pending-state
 * path and load them back.
 */
#include "ManifestFixture.h"

#include <TarsilonSetup/InstallState.h>

#include <os/Elevation.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace setupfixture;

namespace {

class InstallStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(loadInstallerManifest(writeManifest(baseManifest()), &manifest, &error)) << error.toStdString();
        ASSERT_TRUE(model.initialize(manifest, &error)) << error.toStdString();
        // The location pairs the product key with the temporary root, so every state file lands
        // inside the QTemporaryDir and is deleted with it.
        location = {manifest.productKey, root.path()};
        installDir = root.filePath("app");
        QDir().mkpath(installDir);
    }

    // Schema 2 carries edition, features and tasks. Schema 1 carries only a components map, which
    // loading must convert: VersionOneRecordsConvert expects app true to give baseApplication
    // true, desktopicon true to stay true, and contextmenu, absent from the map, to become false.
    QJsonObject record(int schema = 2) const
    {
        QJsonObject o{{"schemaVersion", schema},
                      {"productKey", "Fixture"},
                      {"displayName", "Fixture"},
                      {"version", manifest.version},
                      {"installDir", installDir},
                      {"buildConfig", "Release"},
                      {"installedAt", "2026-01-01T10:00:00"},
                      {"backend", QJsonObject{{"engine", "e"}, {"uninstallExe", installDir + "/unins000"},
                                              {"maintenanceExe", installDir + "/m"}}}};
        if (schema == 2) {
            o.insert("edition", "standard");
            o.insert("features", QJsonObject{{"baseApplication", true}, {"cloudSync", false}});
            o.insert("tasks", QJsonObject{{"contextmenu", true}, {"desktopicon", false}});
        } else {
            o.insert("components", QJsonObject{{"app", true}, {"desktopicon", true}});
        }
        return o;
    }

    // The record is written directly rather than through saveInstallState, so the state directory
    // is created first. The pending flag targets the pending-state file, letting
    // removeInstallState's cleanup of it be checked.
    void write(const QJsonObject& o, bool pending = false) const
    {
        QDir().mkpath(installStateDirectory(location));
        QFile file(pending ? pendingInstallStateFilePath(location) : installStateFilePath(location));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(o).toJson());
    }

    // A missing record is not an error: the first load in SaveLoadRoundTripAndRemove returns an
    // empty message with loaded left false.
    QString load(InstallState* state, bool pending = false) const
    {
        QString error;
        const bool ok = loadInstallState(location, manifest, model, state, &error, pending);
        EXPECT_EQ(ok, error.isEmpty()) << error.toStdString();
        return error;
    }

    // Writes one byte by default; passing "" creates an empty file, which resolveUninstaller does
    // not accept as a matching .dat.
    void touch(const QString& name, const QByteArray& bytes = "x") const
    {
        QFile file(installDir + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir root;
    InstallerManifest manifest;
    ProductFeatureSelectionModel model;
    InstallStateLocation location;
    QString installDir;
};

} // namespace

TEST_F(InstallStateTest, SaveLoadRoundTripAndRemove)
{
    InstallState state;
    EXPECT_EQ(load(&state), QString());
    EXPECT_FALSE(state.loaded);

    QString error;
    const QMap<QString, bool> features{{"baseApplication", true}, {"cloudSync", true}};
    const QMap<QString, bool> tasks{{"contextmenu", false}, {"desktopicon", true}};
    // The language " ENGLISH " is stored trimmed and lower-cased, as the load below shows.
    ASSERT_TRUE(saveInstallState(location, manifest, model, installDir, "Release", " ENGLISH ", features, tasks,
                                 installDir + "/unins000", &error))
        << error.toStdString();
    EXPECT_EQ(load(&state), QString());
    EXPECT_TRUE(state.loaded);
    EXPECT_EQ(state.schemaVersion, 2);
    EXPECT_EQ(state.maintenanceLanguageId, "english");
    EXPECT_EQ(state.features, features);
    EXPECT_EQ(state.tasks, tasks);
    EXPECT_EQ(state.uninstallExe, installDir + "/unins000");
    // maintenanceExe is not passed to saveInstallState; it is derived from the install folder and
    // the manifest's maintenanceExeName.
    EXPECT_EQ(state.maintenanceExe, installDir + "/" + manifest.maintenanceExeName);

    EXPECT_FALSE(saveInstallState(location, manifest, model, installDir, "Release", "klingon", features, tasks,
                                  installDir + "/unins000", &error));
    EXPECT_EQ(error, "Installation state maintenance language is unavailable: klingon.");
    // An uninstaller path in a subfolder of the install folder is refused as well.
    EXPECT_FALSE(saveInstallState(location, manifest, model, installDir, "Release", "english", features, tasks,
                                  installDir + "/sub/unins000", &error));

    write(record(), true);
    QFile(installStateDirectory(location) + "/last_operation.json").open(QIODevice::WriteOnly);
    // Removes the record, the pending record and last_operation.json, leaving no file, hidden ones
    // included; the second call, with nothing left to remove, still succeeds.
    EXPECT_TRUE(removeInstallState(location, &error));
    EXPECT_TRUE(QDir(installStateDirectory(location)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(removeInstallState(location, &error));
}

TEST_F(InstallStateTest, VersionOneRecordsConvert)
{
    write(record(1));
    InstallState state;
    EXPECT_EQ(load(&state), QString());
    EXPECT_TRUE(state.loaded);
    EXPECT_EQ(state.edition, "standard");
    EXPECT_EQ(state.tasks, (QMap<QString, bool>{{"contextmenu", false}, {"desktopicon", true}}));
    EXPECT_TRUE(state.features.value("baseApplication"));
}

// Each case starts from a valid schema 2 record and overwrites one top-level key, so each message
// shows the one rule tripped. schemaVersion 2.5 and "2" are type errors, while 3 is an unsupported
// version. A task missing from tasks is refused rather than defaulted, unlike in schema 1
// conversion.
TEST_F(InstallStateTest, RefusedRecords)
{
    struct Case
    {
        const char* label;
        QString key;
        QJsonValue value;
        QString message;
    };
    const QList<Case> cases = {
        {"other product", "productKey", "Other", "Installation state Product Key is incompatible with this package: Other."},
        {"blank product", "productKey", "  ", "Installation state field cannot be empty: productKey."},
        {"other edition", "edition", "pro", "Installation state Edition is incompatible with this package: pro."},
        {"task not boolean", "tasks", QJsonObject{{"contextmenu", 1}, {"desktopicon", true}},
         "Installation state field is missing or has the wrong type: tasks.contextmenu."},
        {"task missing", "tasks", QJsonObject{{"contextmenu", true}},
         "Installation state is missing Installer Task: desktopicon."},
        {"bad version", "version", "2.1.0b", "Installation state version has an invalid format: 2.1.0b."},
        {"fractional schema", "schemaVersion", 2.5, "Installation state field is missing or has the wrong type: schemaVersion."},
        {"schema 3", "schemaVersion", 3, "Unsupported installation state version: 3."},
        {"schema text", "schemaVersion", "2", "Installation state field is missing or has the wrong type: schemaVersion."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject o = record();
        o.insert(c.key, c.value);
        write(o);
        InstallState state;
        EXPECT_EQ(load(&state), c.message);
        // A refused record must never leave the state marked as loaded.
        EXPECT_FALSE(state.loaded);
    }
    // The last case replaces the whole file with a JSON array to reach the root-type check.
    QFile file(installStateFilePath(location));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[1]");
    file.close();
    InstallState state;
    EXPECT_EQ(load(&state), "Installation state JSON root must be an object.");
}

TEST_F(InstallStateTest, VersionComparison)
{
    // r starts at 9 so a result of 0 is visibly written by the call.
    int r = 9;
    // Parts compare as numbers, so "1.10" is newer than "1.9" and gives 1; "1.0" and "1.0.0"
    // compare equal. Empty input, a leading space, an empty part, a letter and an eleven-digit
    // part are refused.
    EXPECT_TRUE(compareInstallerVersions("1.10", "1.9", &r));
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(compareInstallerVersions("1.0", "1.0.0", &r));
    EXPECT_EQ(r, 0);
    for (const char* bad : {"", " 1.0", "1..0", "1.a", "99999999999"})
        EXPECT_FALSE(compareInstallerVersions(bad, "1", &r)) << bad;
}

// Without a registered path, the install folder is scanned for an uninstaller with a non-empty
// matching .dat. A registered path must name that file inside the install folder itself, so a copy
// in sub is refused. A folder reached through a symbolic link yields nothing, and two valid
// candidates are refused as ambiguous.
TEST_F(InstallStateTest, ResolveUninstaller)
{
    QString error;
    const QString native = QDir::toNativeSeparators(installDir);
    EXPECT_EQ(resolveUninstaller(installDir, "", &error), QString());
    EXPECT_EQ(error, QString("No complete uninstaller (EXE and DAT) was found in %1.").arg(native));

    touch("unins000");
    touch("unins000.dat", "");
    touch("uninst");
    touch("uninst.dat");
    touch("unins12");
    touch("unins12.dat");
    // Only unins000's .dat is empty at this point; uninst and unins12 have both files with content
    // and are still never chosen.
    EXPECT_EQ(resolveUninstaller(installDir, "", &error), QString()) << "an empty data file";
    touch("unins000.dat");
    EXPECT_EQ(resolveUninstaller(installDir, "", &error), installDir + "/unins000");
    EXPECT_EQ(resolveUninstaller(installDir, installDir + "/unins000", &error), installDir + "/unins000");

    QDir().mkpath(installDir + "/sub");
    QFile::copy(installDir + "/unins000", installDir + "/sub/unins000");
    QFile::copy(installDir + "/unins000.dat", installDir + "/sub/unins000.dat");
    EXPECT_EQ(resolveUninstaller(installDir, installDir + "/sub/unins000", &error), QString());
    EXPECT_EQ(error, QString("The registered uninstaller is invalid or missing its matching DAT file: %1")
                         .arg(QDir::toNativeSeparators(installDir + "/sub/unins000")));

    const QString linked = root.filePath("linked");
    ASSERT_TRUE(QFile::link(installDir, linked));
    EXPECT_EQ(resolveUninstaller(linked, "", &error), QString()) << "a directory reached through a link";

    touch("unins001");
    touch("unins001.dat");
    EXPECT_EQ(resolveUninstaller(installDir, "", &error), QString());
    EXPECT_EQ(error, QString("Multiple uninstallers were found in %1. Run repair or reinstall to restore the "
                             "uninstall information.")
                         .arg(native));
}

TEST_F(InstallStateTest, ElevatedRefusesRecordsOthersCouldWrite)
{
    write(record());
    // Forces the code to behave as elevated; a record owned by anyone but root must then be
    // refused.
    tarsilon::os::Elevation::setEffectiveUidForTesting(0);
    InstallState state;
    // Only a real root run can own the file as root, so it first loads successfully and is then
    // handed to another owner before the refusal check.
    if (::geteuid() == 0) {
        EXPECT_EQ(load(&state), QString());
        EXPECT_TRUE(state.loaded);
        ASSERT_EQ(::chown(QFile::encodeName(installStateFilePath(location)).constData(), 65534, 65534), 0);
    }
    // Owned by someone other than root (the test's own user when it runs unprivileged).
    EXPECT_TRUE(load(&state).startsWith("Cannot read installation state:"));
    EXPECT_FALSE(state.loaded);
    // Clears the override so later tests see the real effective user id.
    tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt);
}
