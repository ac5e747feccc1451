/*
 * Tests byte-size formatting, the disk space estimate, the size of the maintenance copy and the
 * install file list cache. The DiskSpaceTest fixture builds a required core component and an
 * optional vespira component, three content entries, and real install and temp folders inside a
 * QTemporaryDir. FakeVolumes stands in for the volume query: paths under installDir report
 * "/install-volume", other paths report "/temp-volume", or the install volume when shared is set.
 * evaluate() fills DiskSpaceInputs and calls computeDiskSpaceEstimate. Tests change FakeVolumes
 * fields or the entry list between calls to reach each status code, from 0 (passes) to 9.
 */
#include <TarsilonSetup/DiskSpace.h>
#include <TarsilonSetup/InstallFileManifest.h>

#include "ManifestFixture.h"

#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// One MiB, 1048576 bytes. Most sizes below are written as multiples of it so the expected sums
// read as whole MiB.
constexpr qint64 kMiB = 1024 * 1024;

// The boundary cases show that rounding to one decimal happens before the unit is picked. 1048524
// / 1024 = 1023.949 shows as 1023.9 KB, but 1048525 / 1024 = 1023.950 would round to 1024.0 KB, so
// it is shown as 1.0 MB instead. The qint64 maximum, about 8 × 1024^6, comes out as 8.0 EB.
TEST(FormatByteSize, OneDecimalAndNeverTenTwentyFourOfAUnit)
{
    struct Case
    {
        const char* label;
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {"zero", 0, "0.0 B"},
        {"negative counts as zero", -5, "0.0 B"},
        {"bytes", 512, "512.0 B"},
        {"just below a KB", 1023, "1023.0 B"},
        {"one and a half KB", 1536, "1.5 KB"},
        {"1023.94 KB stays", 1048524, "1023.9 KB"},
        {"1023.95 KB moves up", 1048525, "1.0 MB"},
        {"1023.96 KB moves up", 1048535, "1.0 MB"},
        {"four MiB", 4 * kMiB, "4.0 MB"},
        {"largest value", std::numeric_limits<qint64>::max(), "8.0 EB"},
    };
    // Each label is streamed into the failure message, so a failing row can be told apart from the
    // others.
    for (const Case& c : cases)
        EXPECT_EQ(formatByteSize(c.bytes).toStdString(), c.text) << c.label;
    // The number follows the given locale.
    EXPECT_EQ(formatByteSize(1536, QLocale(QStringLiteral("de_DE"))), QStringLiteral("1,5 KB"));
    // zh_CN keeps the dot as its decimal separator, while de_DE above uses a comma.
    EXPECT_EQ(formatByteSize(1536, QLocale(QStringLiteral("zh_CN"))), QStringLiteral("1.5 KB"));
}

// Two volumes: "/install-volume" and "/temp-volume", answered by a fake query.
struct FakeVolumes
{
    // Matched as a prefix: any path starting with it, including folders below it that do not exist
    // yet, belongs to the install volume.
    QString installDir;
    QString tempDir;
    // Both volumes start with 10 GiB free, which is far more than the fixture content needs. Tests
    // lower one value and restore it afterwards.
    qint64 installFree = 10 * 1024 * kMiB;
    qint64 tempFree = 10 * 1024 * kMiB;
    // When set, the query fails for paths on the install side, which leads to status 4.
    bool installMissing = false;
    // When set, temp paths also report the install volume, so the estimate sees a single shared
    // volume.
    bool shared = false;
    // Records every path passed to the query, in call order. The first test uses it to see which
    // folder was actually looked up.
    QStringList asked;

    // The lambda captures this, so it reads the field values at call time and must not outlive the
    // FakeVolumes. evaluate() builds a fresh lambda for every call.
    VolumeQuery query()
    {
        return [this](const QString& path, StorageVolume* volume) {
            asked << path;
            if (path.startsWith(installDir)) {
                if (installMissing)
                    return false;
                *volume = StorageVolume{QStringLiteral("/install-volume"), QStringLiteral("/dev/a"), installFree};
                return true;
            }
            *volume = shared ? StorageVolume{QStringLiteral("/install-volume"), QStringLiteral("/dev/a"), installFree}
                             : StorageVolume{QStringLiteral("/temp-volume"), QStringLiteral("/dev/b"), tempFree};
            return true;
        };
    }
};

class DiskSpaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // core is required and carries feature baseApplication. vespira is optional and carries
        // vespiraIntegration.
        model.components = {DeliveryComponent{QStringLiteral("core"), true, {QStringLiteral("baseApplication")}, {}},
                            DeliveryComponent{QStringLiteral("vespira"), false, {QStringLiteral("vespiraIntegration")}, {}}};
        // The desktop entry belongs to "desktopicon", which is not a component in the model. With
        // core and vespira selected it is left out, so the totals are 100 + 20 = 120 MiB over 2
        // files.
        entries = {{QStringLiteral("Tarsilon"), {QStringLiteral("core")}, 100 * kMiB},
                   {QStringLiteral("lib/libVespira.so"), {QStringLiteral("vespira")}, 20 * kMiB},
                   {QStringLiteral("share/tarsilon.desktop"), {QStringLiteral("desktopicon")}, 1024}};
        volumes.installDir = dir.filePath(QStringLiteral("install"));
        volumes.tempDir = dir.filePath(QStringLiteral("temp"));
        // Only the install and temp parents exist. Paths such as installDir + "/Tarsilon" are not
        // created, which makes the estimate look up an existing ancestor.
        QDir().mkpath(volumes.installDir);
        QDir().mkpath(volumes.tempDir);
    }
    // withList = false passes no entry list, so fileListError becomes the result's detail.
    // chosenPath = false marks the path as an installation's own folder, which skips the
    // launchability check (status 8).
    DiskSpaceEstimate evaluate(const QString& path, bool withList = true, bool chosenPath = true)
    {
        DiskSpaceInputs in;
        in.installPathText = path;
        in.chosenPath = chosenPath;
        in.entries = withList ? &entries : nullptr;
        // This error is always supplied, but it only appears in the result when entries is null.
        in.fileListError = QStringLiteral("file list broken");
        in.deliveryModel = &model;
        in.selectedIds = QStringList{QStringLiteral("core"), QStringLiteral("vespira")};
        in.tempPath = volumes.tempDir;
        in.query = volumes.query();
        return computeDiskSpaceEstimate(in);
    }

    QTemporaryDir dir;
    DeliveryModel model;
    QList<InstallContentEntry> entries;
    FakeVolumes volumes;
};

// With 10 GiB free on both volumes the estimate passes. The install side needs the selected 120
// MiB plus kDiskSpaceReserveBytes.
TEST_F(DiskSpaceTest, PassesWithSizesRootsAndTheReserve)
{
    const DiskSpaceEstimate e = evaluate(volumes.installDir + QStringLiteral("/Tarsilon"));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.installPath, volumes.installDir + QStringLiteral("/Tarsilon"));
    EXPECT_TRUE(e.sizesKnown);
    EXPECT_EQ(e.selectedBytes, 120 * kMiB);
    EXPECT_EQ(e.selectedFiles, 2);
    EXPECT_EQ(e.requiredInstallBytes, 120 * kMiB + kDiskSpaceReserveBytes);
    EXPECT_EQ(e.contentSize.requiredBytes, 100 * kMiB);
    // Optional content is keyed by feature id, not by component id.
    EXPECT_EQ(e.contentSize.optionalFeatureBytes.value(QStringLiteral("vespiraIntegration")), 20 * kMiB);
    EXPECT_EQ(e.installRoot, QStringLiteral("/install-volume"));
    EXPECT_EQ(e.tempRoot, QStringLiteral("/temp-volume"));
    EXPECT_FALSE(e.sharedStorage);
    // The folder does not exist yet: its nearest existing ancestor was asked.
    EXPECT_EQ(volumes.asked.first(), volumes.installDir);
}

// Status codes checked here: 1 no file list, 3 unusable path text, 4 install volume unknown, 5
// install volume too small, 6 temp folder unknown, 7 temp volume too small, 8 unlaunchable, 9 not
// text.
TEST_F(DiskSpaceTest, EachFailingCheckHasItsStatus)
{
    EXPECT_EQ(evaluate(volumes.installDir, false).status, 1);
    EXPECT_EQ(evaluate(volumes.installDir, false).detail, QStringLiteral("file list broken"));
    EXPECT_FALSE(evaluate(volumes.installDir, false).sizesKnown);

    // Empty, blank-only and relative paths, and paths with a newline or tab, all give status 3.
    for (const QString& path : {QStringLiteral(""), QStringLiteral("   "), QStringLiteral("relative/Tarsilon"),
                                volumes.installDir + QStringLiteral("/a\nb"), volumes.installDir + QStringLiteral("/a\tb")}) {
        const DiskSpaceEstimate e = evaluate(path);
        EXPECT_EQ(e.status, 3) << path.toStdString();
        // Sizes are computed before the path is checked, so a bad path still reports known sizes.
        EXPECT_TRUE(e.sizesKnown) << "sizes are known before the path is looked at";
    }

    // A chosen folder whose programs the desktop entries cannot start; an installation's own folder is kept.
    const QString percent = volumes.installDir + QStringLiteral("/Tarsilon 100%");
    EXPECT_EQ(evaluate(percent).status, 8);
    EXPECT_EQ(diskSpaceReasonId(8), QStringLiteral("install_path_unlaunchable"));
    // The same '%' path passes when it is not a newly chosen folder.
    EXPECT_EQ(evaluate(percent, true, false).status, 0);
    // A chosen folder whose name is not UTF-8: no desktop entry can name its programs.
    const QString notText = volumes.installDir + QStringLiteral("/Tarsilon") + QChar(0xDCE9);
    EXPECT_EQ(evaluate(notText).status, 9);
    EXPECT_EQ(diskSpaceReasonId(9), QStringLiteral("install_path_not_text"));
    // Shell and quoting characters alone are accepted.
    EXPECT_EQ(evaluate(volumes.installDir + QStringLiteral("/Tarsilon $HOME \"q\" 'a' \\ `x` ;#")).status, 0);

    volumes.installMissing = true;
    EXPECT_EQ(evaluate(volumes.installDir).status, 4);
    volumes.installMissing = false;

    volumes.installFree = 150 * kMiB;
    DiskSpaceEstimate e = evaluate(volumes.installDir);
    EXPECT_EQ(e.status, 5);
    // missingBytes is the requirement minus the free space: 120 MiB + reserve − 150 MiB.
    EXPECT_EQ(e.missingBytes, 120 * kMiB + kDiskSpaceReserveBytes - 150 * kMiB);
    volumes.installFree = 10 * 1024 * kMiB;

    volumes.tempFree = 60 * kMiB;
    e = evaluate(volumes.installDir);
    EXPECT_EQ(e.status, 7);
    // With 60 MiB free on the temp volume, 4 MiB are missing, so the temp side needs 64 MiB for
    // these inputs.
    EXPECT_EQ(e.missingBytes, 4 * kMiB);
    EXPECT_EQ(formatByteSize(e.missingBytes), QStringLiteral("4.0 MB"));

    // On one volume only the install side counts: exactly the requirement free passes.
    volumes.shared = true;
    // The temp volume's own 60 MiB is ignored here. Free space equal to the requirement passes, so
    // the comparison accepts equality.
    volumes.installFree = 120 * kMiB + kDiskSpaceReserveBytes;
    e = evaluate(volumes.installDir);
    EXPECT_EQ(e.status, 0);
    EXPECT_TRUE(e.sharedStorage);

    // A temporary folder that is unknown.
    DiskSpaceInputs in;
    in.installPathText = volumes.installDir;
    in.entries = &entries;
    in.deliveryModel = &model;
    in.selectedIds = QStringList{QStringLiteral("core")};
    in.query = volumes.query();
    EXPECT_EQ(computeDiskSpaceEstimate(in).status, 6);
}

// The appended entry repeats the path "Tarsilon", and the content-size step rejects the list
// before any sizes are known.
TEST_F(DiskSpaceTest, SizesBeyondTheRangeAreStatusTwo)
{
    // The content-size computation refuses the list.
    entries.append({QStringLiteral("Tarsilon"), {QStringLiteral("core")}, 5});
    DiskSpaceEstimate e = evaluate(volumes.installDir);
    EXPECT_EQ(e.status, 2);
    EXPECT_FALSE(e.detail.isEmpty());
    EXPECT_FALSE(e.sizesKnown);
    // The content fits the range but the reserve would not.
    entries = {{QStringLiteral("Tarsilon"), {QStringLiteral("core")}, std::numeric_limits<qint64>::max() - 10}};
    e = evaluate(volumes.installDir);
    EXPECT_EQ(e.status, 2);
    EXPECT_TRUE(e.sizesKnown);
    EXPECT_EQ(e.requiredInstallBytes, 0);
}

// The maintenance copy the backend keeps in the install folder counts towards the estimate: both manifests,
// the backend's folder, the uninstaller (a copy of the backend) and the whole payload, whatever the selection.
TEST_F(DiskSpaceTest, TheMaintenanceCopyCountsTowardsTheEstimate)
{
    // Builds a fake package folder: both manifests at the top, and a backend folder holding the
    // backend and a helper library.
    const QString package = dir.filePath(QStringLiteral("package"));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/backend")));
    // The size is cast to int for the buffer. The lambda returns true only if the file opened and
    // the whole buffer was written.
    const auto write = [](const QString& path, qint64 size) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(int(size), 'x')) == size;
    };
    ASSERT_TRUE(write(package + QStringLiteral("/installer_manifest.json"), 100));
    ASSERT_TRUE(write(package + QStringLiteral("/install_file_manifest.json"), 200));
    ASSERT_TRUE(write(package + QStringLiteral("/backend/Tarsilon_BackendSetup"), 5000));
    ASSERT_TRUE(write(package + QStringLiteral("/backend/libHelper.so"), 700));
    const qint64 payload = 120 * kMiB + 1024;
    // The backend is counted twice, once in its folder and once as the uninstaller: 100 + 200 +
    // (5000 + 700) + 5000. payload is all three entries, 120 MiB + 1024, whatever the selection.
    EXPECT_EQ(maintenanceCopyBytes(package, QStringLiteral("Tarsilon_BackendSetup"), entries),
              100 + 200 + 5000 + 700 + 5000 + payload);
    // A backend beside the manifest: no backend folder is copied, the uninstaller still is.
    QFile::rename(package + QStringLiteral("/backend/Tarsilon_BackendSetup"), package + QStringLiteral("/Tarsilon_BackendSetup"));
    QFile::remove(package + QStringLiteral("/backend/libHelper.so"));
    // Without the backend folder, only one backend copy (the uninstaller) remains: 100 + 200 +
    // 5000 + payload.
    EXPECT_EQ(maintenanceCopyBytes(package, QStringLiteral("Tarsilon_BackendSetup"), entries), 100 + 200 + 5000 + payload);

    DiskSpaceInputs in;
    in.installPathText = volumes.installDir;
    in.entries = &entries;
    in.deliveryModel = &model;
    in.selectedIds = QStringList{QStringLiteral("core")};
    in.tempPath = volumes.tempDir;
    in.query = volumes.query();
    // The maintenance bytes are added to selectedBytes: 100 MiB of core + 30 MiB = 130 MiB.
    // selectedFiles still counts only the one content file.
    in.maintenanceBytes = 30 * kMiB;
    const DiskSpaceEstimate e = computeDiskSpaceEstimate(in);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.maintenanceBytes, 30 * kMiB);
    EXPECT_EQ(e.selectedBytes, 130 * kMiB);
    EXPECT_EQ(e.requiredInstallBytes, 130 * kMiB + kDiskSpaceReserveBytes);
    EXPECT_EQ(e.selectedFiles, 1);
    // Beyond the range together with the content: status 2.
    in.maintenanceBytes = std::numeric_limits<qint64>::max() - 110 * kMiB;
    EXPECT_EQ(computeDiskSpaceEstimate(in).status, 2);
}

// parseCount() counts how often the cache actually read the file list. Each step checks whether a
// call reused the cached result or parsed again.
TEST(InstallFileListCacheTest, ParsesAgainOnlyWhenTheFileChanges)
{
    QTemporaryDir dir;
    InstallerManifest manifest;
    manifest.productKey = QStringLiteral("Tarsilon");
    manifest.deliveryModel.schemaVersion = 1;
    manifest.deliveryModel.components = {DeliveryComponent{QStringLiteral("core"), true, {}, {}}};
    // Writes a list of files f0…f(n−1), each 10 bytes and owned by core, into the temp folder for
    // the manifest's product and version.
    const auto write = [&](int files) {
        QList<setupfixture::ListedFile> list;
        for (int i = 0; i < files; ++i)
            list.append({QStringLiteral("f%1").arg(i), {QStringLiteral("core")}, 10});
        setupfixture::writeInstallFileList(dir.path(), manifest.productKey, manifest.version, list);
    };
    InstallFileListCache cache;
    const QList<InstallContentEntry>* entries = nullptr;
    QString error;
    // Missing: a failure, kept until the file appears.
    EXPECT_FALSE(cache.entries(dir.path(), manifest, &entries, &error));
    EXPECT_EQ(entries, nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(cache.entries(dir.path(), manifest, &entries, &error));
    // Two calls but only one parse: the failure for a missing file is cached and not retried while
    // the file stays absent.
    EXPECT_EQ(cache.parseCount(), 1);

    write(2);
    ASSERT_TRUE(cache.entries(dir.path(), manifest, &entries, &error)) << error.toStdString();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->size(), 2);
    EXPECT_EQ(entries->at(1).path, QStringLiteral("f1"));
    EXPECT_TRUE(cache.entries(dir.path(), manifest, &entries, &error));
    // An unchanged file is not parsed again, so the count stays at 2.
    EXPECT_EQ(cache.parseCount(), 2);

    write(3);
    EXPECT_TRUE(cache.entries(dir.path(), manifest, &entries, &error));
    EXPECT_EQ(entries->size(), 3);
    EXPECT_EQ(cache.parseCount(), 3);

    // Same size, new time.
    QFile file(dir.filePath(QLatin1String(kInstallFileManifestName)));
    // Opening ReadWrite leaves the content and size as they are. Only the modification time
    // changes, moved 5 s ahead so it is sure to differ.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(cache.entries(dir.path(), manifest, &entries, &error));
    EXPECT_EQ(cache.parseCount(), 4);

    // Kept sizes follow the kept list: a new list gives new sizes for the same ids.
    InstallContentSize size;
    ASSERT_TRUE(cache.contentSize(manifest.deliveryModel, {QStringLiteral("core")}, &size, &error)) << error.toStdString();
    EXPECT_EQ(size.selectedFileCount, 3);
    // Three files of 10 bytes each give 30.
    EXPECT_EQ(size.selectedBytes, 30);
    // The cached contentSize must follow the newly parsed two-file list, even though the selected
    // ids are the same.
    write(2);
    ASSERT_TRUE(cache.entries(dir.path(), manifest, &entries, &error));
    ASSERT_TRUE(cache.contentSize(manifest.deliveryModel, {QStringLiteral("core")}, &size, &error));
    EXPECT_EQ(size.selectedFileCount, 2);
    // An empty selection selects nothing, so no files are counted.
    ASSERT_TRUE(cache.contentSize(manifest.deliveryModel, {}, &size, &error));
    EXPECT_EQ(size.selectedFileCount, 0);
}

} // namespace
