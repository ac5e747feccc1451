/*
 * Checks the UpgradeRecords types: the status and error texts, the UpgradeConfig fields and its
 * one-argument writers, the empty RemotePackageInfo, and copyUpdater. copyUpdater moves only the
 * Updater program from the application folder into a private updater folder. It copies again only
 * when the existing copy is older. It refuses an updater folder that is a symbolic link. File
 * modes are read with lstat, so a link is judged by its own mode.
 */
#include <PatchAgent/UpgradeRecords.h>

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mervik::updater;

TEST(UpgradeRecords, StatusDescriptions)
{
    struct Row { int status; const char* text; };
    // Only some statuses have text; every other value, including -1, gives an empty string.
    const Row rows[] = {
        {0, ""}, {1, "Checking for updates..."}, {2, "Check for updates failed"}, {3, ""},
        {4, "You are using the latest version"}, {5, ""}, {6, "Downloading..."}, {7, ""},
        {8, "Download failed"}, {9, ""}, {10, ""}, {11, "Validating..."}, {12, ""}, {13, "Validation failed"},
        {14, ""}, {15, ""}, {16, ""}, {17, ""}, {18, ""}, {19, ""}, {20, ""}, {-1, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UpgradeStatus::statusDescription(UpgradeStatus::Status(r.status)), QLatin1String(r.text)) << r.status;
    EXPECT_EQ(UpgradeStatus().status(), UpgradeStatus::Idle);
}

TEST(UpgradeRecords, ErrorCodeDescriptions)
{
    struct Row { int code; const char* text; };
    // Codes without a text, such as 2 and -5, fall back to "Unknown error".
    const Row rows[] = {
        {0, "Unknown error"}, {1, "Network error"}, {1001, "Update information parse error"},
        {2001, "File operation error"}, {2002, "File size error"}, {2003, "File validation failed"},
        {3001, "Install error"}, {2, "Unknown error"}, {-5, "Unknown error"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UpgradeError::errorCodeDescription(UpgradeError::ErrorCode(r.code)), QLatin1String(r.text)) << r.code;
    EXPECT_EQ(UpgradeError().getErrorCode(), UpgradeError::NoError);
    EXPECT_EQ(UpgradeError(UpgradeError::InstallError).getErrorCode(), UpgradeError::InstallError);
}

TEST(UpgradeRecords, ConfigKeepsArgumentsAndWritersAssign)
{
    ProductInfo product;
    product.setProductName(QStringLiteral("Tarsilon"));
    UpgradeConfig config(product, QStringLiteral("/root-not-stored"), QStringLiteral("key"), QStringLiteral("secret"),
                         QStringLiteral("/dl"), QStringLiteral("/upd"), QStringLiteral("zh_CN"), QStringLiteral("2.0.0"),
                         QStringLiteral("sn"), QStringLiteral("mark"), 3500, true, false);
    EXPECT_EQ(config.productInfo().getProductName(), QStringLiteral("Tarsilon"));
    EXPECT_EQ(config.appKey(), QStringLiteral("key"));
    EXPECT_EQ(config.appSecret(), QStringLiteral("secret"));
    EXPECT_EQ(config.downloadPath(), QStringLiteral("/dl"));
    EXPECT_EQ(config.updaterPath(), QStringLiteral("/upd"));
    EXPECT_EQ(config.language(), QStringLiteral("zh_CN"));
    EXPECT_EQ(config.ignoredVersion(), QStringLiteral("2.0.0"));
    EXPECT_EQ(config.deviceSn(), QStringLiteral("sn"));
    EXPECT_EQ(config.testMarkName(), QStringLiteral("mark"));
    EXPECT_EQ(config.timeOut(), 3500);
    EXPECT_TRUE(config.autoCheckUpdate());
    EXPECT_FALSE(config.isTestEnvironment());

    // The copy is independent, so writing through its setters leaves the original unchanged.
    UpgradeConfig copy = config;
    copy.language(QStringLiteral("en_US"));
    copy.timeOut(10);
    copy.autoCheckUpdate(false);
    copy.ignoredVersion(QString());
    EXPECT_EQ(copy.language(), QStringLiteral("en_US"));
    EXPECT_EQ(copy.timeOut(), 10);
    EXPECT_FALSE(copy.autoCheckUpdate());
    EXPECT_TRUE(copy.ignoredVersion().isEmpty());
    EXPECT_EQ(config.language(), QStringLiteral("zh_CN"));

    // A default package info has empty strings and zero numbers.
    const RemotePackageInfo empty;
    EXPECT_TRUE(empty.uuid.isEmpty() && empty.fileMd5.isEmpty());
    EXPECT_EQ(empty.fileSize, 0);
    EXPECT_EQ(empty.versionCode, 0);
}

namespace {

void writeFileWithPermissions(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Permissions are set after the file is closed, once its bytes are written.
    file.setPermissions(permissions);
}

// Uses lstat, so a link reports its own mode; if lstat fails the zeroed struct gives 0. The mask
// keeps the setuid, setgid and sticky bits as well as the permissions.
int modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 07777);
}

} // namespace

TEST(UpgradeRecords, CopyUpdaterCopiesOnceIntoPrivateFolders)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("app"));
    const QString downloads = dir.filePath(QStringLiteral("update/download_cache"));
    const QString updater = dir.filePath(QStringLiteral("update/bin"));
    QDir().mkpath(app);
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    writeFileWithPermissions(app + QStringLiteral("/Updater"), "updater v2", exec);
    writeFileWithPermissions(app + QStringLiteral("/Tarsilon"), "host", exec);
    // The download and updater folders do not exist yet, so copyUpdater must create them.
    UpgradeConfig config(ProductInfo(), QString(), QString(), QString(), downloads, updater, QString(), QString(),
                         QString(), QString(), 3500, true, false);

    ASSERT_TRUE(config.copyUpdater(app));
    // Both created folders are private to the owner.
    EXPECT_EQ(modeOf(updater), 0700);
    EXPECT_EQ(modeOf(downloads), 0700);
    const QString copied = updater + QStringLiteral("/Updater");
    EXPECT_TRUE(QFileInfo(copied).isExecutable());
    // Other programs in the application folder are not copied.
    EXPECT_FALSE(QFile::exists(updater + QStringLiteral("/Tarsilon")));
    // The copy keeps the source's modification time, which the later runs compare against.
    EXPECT_EQ(QFileInfo(copied).lastModified(), QFileInfo(app + QStringLiteral("/Updater")).lastModified());

    // Same modification time: the second run copies nothing (a marker written into the copy survives).
    const QDateTime stamp = QFileInfo(copied).lastModified();
    {
        QFile f(copied);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("marker");
        f.close();
        // Writing the marker changed the modification time, so it is set back to match the source.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(config.copyUpdater(app));
    QFile kept(copied);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("marker"));
    kept.close();

    // An older copy is replaced.
    {
        QFile f(copied);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // An hour older than the source, so the next run must replace the copy.
        ASSERT_TRUE(f.setFileTime(stamp.addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(config.copyUpdater(app));
    QFile replaced(copied);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), QByteArray("updater v2"));
}

TEST(UpgradeRecords, CopyUpdaterRefusesALinkedOrForeignFolder)
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("app"));
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(app);
    QDir().mkpath(elsewhere);
    writeFileWithPermissions(app + QStringLiteral("/Updater"), "u", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString updater = dir.filePath(QStringLiteral("bin"));
    // The updater folder is a symbolic link to another folder.
    ASSERT_TRUE(QFile::link(elsewhere, updater));
    UpgradeConfig config(ProductInfo(), QString(), QString(), QString(), dir.filePath(QStringLiteral("dl")), updater,
                         QString(), QString(), QString(), QString(), 3500, true, false);
    // The copy is refused and nothing reaches the link's target.
    EXPECT_FALSE(config.copyUpdater(app));
    EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/Updater")));
}
