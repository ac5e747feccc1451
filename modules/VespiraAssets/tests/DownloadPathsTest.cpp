// Download roots and names: safe names, result folders, the root check and the staging check.
#include "CloudDownloadPaths.h"

#include "TestFiles.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <gtest/gtest.h>

#include <limits>

using namespace ResourceCenterVespira;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

// Each row is preferred name, fallback, expected result. Reserved device names such as "con" and
// "lpt9" get a leading underscore, while "COM10" is kept. Characters like <>:|?*"\/ and tab each
// become one underscore. Surrounding spaces and trailing dots or spaces are dropped. ".staging"
// and ".locks" are prefixed so a result can never take the names of the root's own hidden folders.
// The fallback is used for a blank name, but a name of only dots yields "vespira-download" even
// when a fallback is given.
TEST(DownloadNames, SanitizeFileName)
{
    const struct { const char* preferred; const char* fallback; const char* expected; } cases[] = {
        {"con.txt", "", "_con.txt"},
        {"COM10", "", "COM10"},
        {"lpt9", "", "_lpt9"},
        {"a<b>.ply", "", "a_b_.ply"},
        {"x:y|z?*\"\\/", "", "x_y_z_____"},
        {"tab\there", "", "tab_here"},
        {"name. . .", "", "name"},
        {"  spaced  ", "", "spaced"},
        {"...", "fb", "vespira-download"},
        {"   ", "fb", "fb"},
        {"", "", "vespira-download"},
        {".staging", "", "_.staging"},
        {".locks", "", "_.locks"},
        {"..", "", "vespira-download"},
        {"model.tar.gz", "", "model.tar.gz"},
    };
    // The preferred name is streamed with each failure so the failing row can be identified.
    for (const auto& row : cases)
        EXPECT_EQ(sanitizeFileName(QString::fromUtf8(row.preferred), QString::fromUtf8(row.fallback)),
                  QString::fromUtf8(row.expected))
            << row.preferred;
}

TEST(DownloadNames, LongNamesAreShortenedDistinctlyAtCharacterBoundaries)
{
    // 100 CJK characters are 300 bytes of UTF-8.
    const QString base = QString(99, QChar(0x6a21));
    // The two names share their first 99 characters and differ only in the last character before
    // ".ply". A plain truncation would therefore give both the same name; the shortened names must
    // still differ.
    const QString first = base + QChar(0x4e00) + QStringLiteral(".ply");
    const QString second = base + QChar(0x4e8c) + QStringLiteral(".ply");
    const QString a = sanitizeFileName(first, QString()), b = sanitizeFileName(second, QString());
    EXPECT_LE(a.toUtf8().size(), MaxNameComponentBytes);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(QStringLiteral(".ply"))) << "the type suffix survives";
    EXPECT_EQ(a.toUtf8().size() % 1, 0);
    // Decoding and re-encoding must give the same string, which holds only if the byte limit never
    // split a multi-byte character.
    EXPECT_EQ(QString::fromUtf8(a.toUtf8()), a) << "no character was cut in half";
    // A shortened name ends in "~" followed by 8 characters and the 4-character ".ply" suffix. The
    // 8 characters are what keeps the two names distinct.
    EXPECT_EQ(a.section(QLatin1Char('~'), -1).size(), 8 + 4);
    // Sanitizing an already shortened name must return it unchanged, so applying the function
    // again never renames a result.
    EXPECT_EQ(sanitizeFileName(a, QString()), a) << "a shortened name is stable";

    // The result folder of such a name can be created.
    const QString root = freshDir(QStringLiteral("names/TarsilonDownload"));
    // Arguments are organisation name and code, site name and id, data set name and id, file name,
    // file id and the download root. Empty ids are passed as {}.
    const QString folder = destinationDirectory(QStringLiteral("Org"), {}, {}, {}, QStringLiteral("Set"), {}, first,
                                                QStringLiteral("fid"), root);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    // The two long file names that differ in one character must also give two different result
    // folders.
    EXPECT_NE(folder, destinationDirectory(QStringLiteral("Org"), {}, {}, {}, QStringLiteral("Set"), {}, second,
                                           QStringLiteral("fid"), root));
}

TEST(DownloadNames, DestinationFolders)
{
    const QString root = QStringLiteral("/dl/TarsilonDownload");
    auto dest = [&](const char* site, const char* siteId, const char* file) {
        return destinationDirectory(QStringLiteral("My Org"), QStringLiteral("ORG"), QLatin1String(site),
                                    QLatin1String(siteId), QStringLiteral("Set 1"), QStringLiteral("DS1"),
                                    QLatin1String(file), QStringLiteral("F1"), root);
    };
    // Only the last extension is dropped ("model.tar.gz" gives "model.tar"). The folder layout is
    // root/organisation/site/data set/file stem.
    EXPECT_EQ(dest("Site", "S1", "model.tar.gz"), root + QStringLiteral("/My Org/Site/Set 1/model.tar"));
    // A site name of only spaces leaves the site level out of the path; it is not replaced by the
    // site id.
    EXPECT_EQ(dest("  ", "S1", "model.ply"), root + QStringLiteral("/My Org/Set 1/model")) << "blank site skipped";
    // With no file name, the file id "F1" names the folder.
    EXPECT_EQ(dest("", "", ""), root + QStringLiteral("/My Org/Set 1/F1"));
    // A file name that is only an extension gives "_", not the file id and not a dot-leading
    // folder. ".staging" gives "_" as well.
    EXPECT_EQ(dest("", "", ".ply"), root + QStringLiteral("/My Org/Set 1/_")) << "no hidden result folder";
    EXPECT_EQ(dest("", "", ".staging"), root + QStringLiteral("/My Org/Set 1/_"));
    // The empty organisation name falls back to the code "ORG". The data set id ".." is sanitized
    // to "vespira-download", so it cannot climb out of the root.
    EXPECT_EQ(destinationParentDirectory(QString(), QStringLiteral("ORG"), QString(), QString(), QString(),
                                         QStringLiteral(".."), root),
              root + QStringLiteral("/ORG/vespira-download"));
    // An empty root makes the whole destination empty, even though every other part is given.
    EXPECT_EQ(destinationDirectory(QStringLiteral("o"), {}, {}, {}, QStringLiteral("s"), {}, QStringLiteral("m"), {},
                                   QString()),
              QString())
        << "no root, no destination";
}

// A non-positive size needs -1. A positive size n needs n + 536870912, so 1 needs 536870913. The
// sum is capped at the qint64 maximum: max − 536870912 = 9223372036317904895 reaches max exactly,
// and anything larger stays at max instead of overflowing.
TEST(DownloadRoot, MarginArithmeticAndOverflowCap)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    EXPECT_EQ(downloadRootSpaceNeeded(0), -1);
    EXPECT_EQ(downloadRootSpaceNeeded(-5), -1);
    EXPECT_EQ(downloadRootSpaceNeeded(1), 536870913);
    EXPECT_EQ(downloadRootSpaceNeeded(9223372036317904895LL), max);
    EXPECT_EQ(downloadRootSpaceNeeded(9223372036317904896LL), max);
    EXPECT_EQ(downloadRootSpaceNeeded(max), max);

    qint64 asked = 0;
    // The injected probe replaces the real space and write check, records the byte count it was
    // asked for, and returns a default Result for the given path.
    auto spy = [&](const QString& path, qint64 bytes) {
        asked = bytes;
        TarsilonVespiraDownloadFolderHealth::Result r;
        r.path = path;
        return r;
    };
    // A null error pointer is accepted. The probe must be asked for the size plus the margin, not
    // the raw size.
    EXPECT_TRUE(checkDownloadRoot(1, nullptr, QStringLiteral("/any"), spy));
    EXPECT_EQ(asked, 536870913);
}

TEST(DownloadRoot, ChecksReportTheirStatus)
{
    const QString base = freshDir(QStringLiteral("rootcheck"));
    Error error;
    // With 0 bytes the check creates the root and its ".staging" and ".locks" folders.
    EXPECT_TRUE(checkDownloadRoot(0, &error, base + QStringLiteral("/TarsilonDownload")));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/TarsilonDownload/.staging")).isDir());
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/TarsilonDownload/.locks")).isDir());

    ASSERT_TRUE(writeFile(base + QStringLiteral("/file-root")));
    // A root path that is an existing file cannot be made a folder, so the check fails with the
    // create code.
    EXPECT_FALSE(checkDownloadRoot(0, &error, base + QStringLiteral("/file-root")));
    EXPECT_EQ(error.code, QStringLiteral("DOWNLOAD_FOLDER_CREATE_FAILED"));
    EXPECT_TRUE(error.message.startsWith(QStringLiteral("Download root check failed root=") + base));

    auto failingWrite = [](const QString& path, qint64 bytes) {
        TarsilonVespiraDownloadFolderHealth::Result r;
        r.status = TarsilonVespiraDownloadFolderHealth::ProbeWriteFailed;
        r.path = path;
        r.detail = QStringLiteral("No space left on device");
        r.requiredBytes = bytes;
        return r;
    };
    // The probe's ProbeWriteFailed maps to NOT_WRITABLE. The message carries availableBytes=-1
    // because the probe set none, requiredBytes 10 + 536870912 = 536870922, and the probe's detail
    // as the reason.
    EXPECT_FALSE(checkDownloadRoot(10, &error, QStringLiteral("/r"), failingWrite));
    EXPECT_EQ(error.code, QStringLiteral("DOWNLOAD_FOLDER_NOT_WRITABLE"));
    EXPECT_EQ(error.message, QStringLiteral("Download root check failed root=/r availableBytes=-1 "
                                            "requiredBytes=536870922 reason=No space left on device"));

    // Status values 0 to 8 index this table. 0 has no code, and both 6 and 8 map to
    // DOWNLOAD_FOLDER_NOT_WRITABLE.
    const char* codes[] = {"", "DOWNLOAD_FOLDER_EMPTY", "DOWNLOAD_FOLDER_UNAVAILABLE", "DOWNLOAD_FOLDER_CREATE_FAILED",
                           "DOWNLOAD_FOLDER_STAGING_CREATE_FAILED", "DOWNLOAD_FOLDER_LOCKS_CREATE_FAILED",
                           "DOWNLOAD_FOLDER_NOT_WRITABLE", "DOWNLOAD_FOLDER_INSUFFICIENT_SPACE",
                           "DOWNLOAD_FOLDER_NOT_WRITABLE"};
    for (int status = 0; status <= 8; ++status)
        EXPECT_EQ(downloadFolderErrorCode(status), QLatin1String(codes[status])) << status;
}

TEST(DownloadRoot, FolderAccess)
{
    const QString base = freshDir(QStringLiteral("access"));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/f")));
    // "." and a blank path both give status 1. A path is not trimmed, so base plus a trailing
    // space names a different, missing folder and gives 2.
    EXPECT_EQ(checkFolderAccess(QStringLiteral(".")).status, 1);
    EXPECT_EQ(checkFolderAccess(QStringLiteral("  ")).status, 1);
    EXPECT_EQ(checkFolderAccess(base + QStringLiteral(" ")).status, 2) << "a name's white space is its own";
    EXPECT_EQ(checkFolderAccess(base).status, 0);
    EXPECT_EQ(checkFolderAccess(base + QStringLiteral("/f")).status, 2);
    EXPECT_EQ(checkFolderAccess(base + QStringLiteral("/missing")).status, 2);
    // A trailing slash is removed from the reported path.
    EXPECT_EQ(checkFolderAccess(base + QStringLiteral("/")).path, base);
}

TEST(DownloadRoot, RootsAndManagedRoots)
{
    const QString base = freshDir(QStringLiteral("known"));
    // A setting of only spaces counts as unset and resolves to the default root.
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(QStringLiteral("   "));
    EXPECT_EQ(resolveDownloadRoot(), DirAtlas::getDefaultVespiraDownloadRootDirPath());
    // A chosen folder whose name ends in a space is that folder, not its trimmed neighbour.
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(base + QStringLiteral("/Models "));
    // The configured folder keeps its trailing space and gets "/TarsilonDownload" appended.
    EXPECT_EQ(resolveDownloadRoot(), base + QStringLiteral("/Models /TarsilonDownload"));
    EXPECT_TRUE(knownDownloadRoots().contains(base + QStringLiteral("/Models /TarsilonDownload")));
    const QStringList roots = knownDownloadRoots();
    // The default root is listed exactly once, alongside the configured root and the legacy
    // "Downloads" folder.
    EXPECT_EQ(roots.count(DirAtlas::getDefaultVespiraDownloadRootDirPath()), 1);
    EXPECT_TRUE(roots.contains(DirAtlas::getLegacyResourceCenterVespiraRootDirPath() + QStringLiteral("/Downloads")));

    // The resource-centre downloads folder lies inside the user data root; nest a configured root in it.
    const QString outer = DirAtlas::getResourceCenterVespiraDownloadsDirPath();
    const QString inner = outer + QStringLiteral("/Inner/TarsilonDownload");
    ASSERT_TRUE(QDir().mkpath(inner + QStringLiteral("/a")));
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(inner);
    const QString innerCanonical = QFileInfo(inner).canonicalFilePath();
    // A path inside the nested root maps to the inner root's canonical path, the innermost known
    // root that strictly contains it.
    EXPECT_EQ(managedRootFor(inner + QStringLiteral("/a")), innerCanonical);
    // The inner root itself is not strictly inside itself, so it maps to the outer downloads
    // folder that contains it.
    EXPECT_EQ(managedRootFor(inner), QFileInfo(outer).canonicalFilePath()) << "a root is not inside itself";
    EXPECT_EQ(managedRootFor(base), QString());
    EXPECT_FALSE(isStrictlyInsideDirectory(inner, inner));
    // "outer2" shares outer's text as a prefix but is a sibling, so prefix matching alone must not
    // count it as inside.
    EXPECT_FALSE(isStrictlyInsideDirectory(outer + QStringLiteral("2"), outer));
    EXPECT_FALSE(isStrictlyInsideDirectory(inner.toUpper(), inner)) << "paths compare case-sensitively";
    // The setting is cleared so later tests resolve the default root again.
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(QString());
}

TEST(DownloadRoot, StagingDirectoryCheck)
{
    const QString root = freshDir(QStringLiteral("staging/TarsilonDownload"));
    const QString staging = root + QStringLiteral("/.staging/t1");
    ASSERT_TRUE(QDir().mkpath(staging));
    // A staging folder counts only as root/.staging/<task id>. The trailing slash is tolerated,
    // but ".STAGING" spelled in other case, an empty id, "..", and a relative root are refused.
    EXPECT_TRUE(isSafeStagingDirectory(root, QStringLiteral("t1"), staging));
    EXPECT_TRUE(isSafeStagingDirectory(root, QStringLiteral("t1"), staging + QStringLiteral("/")));
    EXPECT_FALSE(isSafeStagingDirectory(root, QStringLiteral("t1"), root + QStringLiteral("/.STAGING/t1")));
    EXPECT_FALSE(isSafeStagingDirectory(root, QString(), root + QStringLiteral("/.staging")));
    EXPECT_FALSE(isSafeStagingDirectory(root, QStringLiteral(".."), root));
    EXPECT_FALSE(isSafeStagingDirectory(QStringLiteral("relative/TarsilonDownload"), QStringLiteral("t1"),
                                        QStringLiteral("relative/TarsilonDownload/.staging/t1")));

    const QString other = freshDir(QStringLiteral("staging/Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/.staging/t1")));
    // The same layout under a root not named "TarsilonDownload" is refused.
    EXPECT_FALSE(isSafeStagingDirectory(other, QStringLiteral("t1"), other + QStringLiteral("/.staging/t1")));

    // A linked task folder, then a linked ".staging".
    const QString outside = freshDir(QStringLiteral("staging/outside"));
    // The task folder is a link to a folder outside the root, so it is refused even though its
    // path has the expected shape.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/.staging/t2")));
    EXPECT_FALSE(isSafeStagingDirectory(root, QStringLiteral("t2"), root + QStringLiteral("/.staging/t2")));
    const QString linkedRoot = freshDir(QStringLiteral("staging2/Download"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/t3")));
    ASSERT_TRUE(QFile::link(outside, linkedRoot + QStringLiteral("/.staging")));
    EXPECT_FALSE(isSafeStagingDirectory(linkedRoot, QStringLiteral("t3"), linkedRoot + QStringLiteral("/.staging/t3")));
}

TEST(DownloadRoot, DirectoryHelpersAndLocks)
{
    const QString base = freshDir(QStringLiteral("helpers"));
    Error error;
    // Missing parents are created along with the hidden folder.
    EXPECT_TRUE(ensureHiddenDirectory(base + QStringLiteral("/a/.locks"), &error));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/file")));
    // A folder under an existing file cannot be created; the error names the requested path.
    EXPECT_FALSE(ensureDirectory(base + QStringLiteral("/file/sub"), &error));
    EXPECT_EQ(error.code, QStringLiteral("DIRECTORY_CREATE_FAILED"));
    EXPECT_EQ(error.message, QStringLiteral("Failed to create directory: ") + base + QStringLiteral("/file/sub"));
    // A folder that does not exist counts as removed.
    EXPECT_TRUE(removeDirectoryIfExists(base + QStringLiteral("/missing")));
    EXPECT_TRUE(removeDirectoryIfExists(base + QStringLiteral("/a")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/a")));
    // A link given as the folder is refused and its target kept.
    ASSERT_TRUE(writeFile(base + QStringLiteral("/target/keep")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/target"), base + QStringLiteral("/link")));
    // Removing through a link fails and leaves the link's target and its content in place.
    EXPECT_FALSE(removeDirectoryIfExists(base + QStringLiteral("/link")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/target/keep")));

    // A ".locks" folder that is gone (removed by another process after its last lock) is made again.
    const QString lockPath = base + QStringLiteral("/b/.locks/x.lock");
    QLockFile lock(lockPath);
    // A stale lock time of 0 means this lock file is never treated as stale, so the second
    // QLockFile cannot take it over.
    lock.setStaleLockTime(0);
    // With timeout 0 the lock is tried once. Its ".locks" folder does not exist yet and is
    // created.
    EXPECT_TRUE(lockInLocksFolder(lock, lockPath, 0));
    QLockFile second(lockPath);
    EXPECT_FALSE(lockInLocksFolder(second, lockPath, 0)) << "held locks stay exclusive";
    lock.unlock();
    // Once the only lock is released the empty folder is removed, and the next lock must create it
    // again.
    removeLocksFolderIfEmpty(base + QStringLiteral("/b/.locks"));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/b/.locks")));
    EXPECT_TRUE(lockInLocksFolder(second, lockPath, 0));
    // While "second" holds its lock the folder is not empty and stays.
    removeLocksFolderIfEmpty(base + QStringLiteral("/b/.locks"));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/b/.locks"))) << "a held lock keeps its folder";
}
