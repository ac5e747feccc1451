/*
 * Tests ConfinedPath, which reaches a relative path below a root folder to remove files, open or
 * create folders, and prune empty ones. The walk must refuse at a symbolic link, at a non-folder
 * or at a "..", and name the component where it stopped. The first test builds a root whose links
 * point into an outside folder and checks that nothing outside is changed or created. The second
 * covers creation, idempotent removal, pruning that stops at a non-empty folder or at the root,
 * and a root that is itself a link.
 */
#include "os/ConfinedPath.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using tarsilon::os::ConfinedPath;

TEST(ConfinedPath, NeverWalksThroughALinkBelowTheRoot)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(tarsilon::test::writeFile(outside + QStringLiteral("/sub/keep.txt"), "precious"));
    ASSERT_TRUE(tarsilon::test::writeFile(root + QStringLiteral("/real/file.txt")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/real/folderLink")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/sub/keep.txt"), root + QStringLiteral("/real/fileLink")));

    // One refusal: the path asked for, the prefix the failure must name, and the expected errno.
    struct Row
    {
        const char* relative;
        const char* refused; // the path the failure names, below the root
        int error;
    };
    // The ".." row names the whole path with EINVAL, so it is refused before any component is
    // walked. The other rows stop at the first link (ELOOP) or at a file used as a folder
    // (ENOTDIR).
    const Row refusals[] = {
        {"real/folderLink/sub/keep.txt", "real/folderLink", ELOOP},
        {"real/fileLink/keep.txt", "real/fileLink", ELOOP},
        {"real/file.txt/x", "real/file.txt", ENOTDIR},
        {"real/../outside/sub/keep.txt", "real/../outside/sub/keep.txt", EINVAL},
    };
    for (const Row& row : refusals) {
        SCOPED_TRACE(row.relative);
        // Removing and opening with create set must fail alike, and openFolder signals this with
        // -1.
        const ConfinedPath::Failure removed = ConfinedPath::removeFile(root, QLatin1String(row.relative));
        EXPECT_EQ(removed.errorNumber, row.error);
        EXPECT_EQ(removed.path, root + QLatin1Char('/') + QLatin1String(row.refused));
        ConfinedPath::Failure opened;
        EXPECT_EQ(ConfinedPath::openFolder(root, QLatin1String(row.relative), true, &opened), -1);
        EXPECT_EQ(opened.errorNumber, row.error);
    }
    EXPECT_EQ(ConfinedPath::removeFile(root, QStringLiteral("real/folderLink/sub/keep.txt")).reason,
              QStringLiteral("a symbolic link is on the way"));
    EXPECT_EQ(tarsilon::test::readFile(outside + QStringLiteral("/sub/keep.txt")), "precious");
    // Create mode must not have made anything through the links inside the outside tree.
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/sub/keep.txt/x")));

    // A link in the entry's own place goes as the link; its target stays.
    EXPECT_TRUE(ConfinedPath::removeFile(root, QStringLiteral("real/fileLink")).ok());
    // Removing the link's own entry takes the link itself, without following it into outside.
    EXPECT_TRUE(ConfinedPath::removeFile(root, QStringLiteral("real/folderLink")).ok());
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/real/folderLink")).isSymLink());
    EXPECT_EQ(tarsilon::test::readFile(outside + QStringLiteral("/sub/keep.txt")), "precious");

    // Removing empty folders stops at the first link or non-empty folder and never takes the root.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/sub"), root + QStringLiteral("/real/subLink")));
    QDir().mkpath(outside + QStringLiteral("/sub/empty"));
    // The walk meets subLink before "empty", so nothing is removed: the outside folder survives
    // and the link stays.
    ConfinedPath::removeEmptyFolders(root, QStringLiteral("real/subLink/empty"));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/sub/empty")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/real/subLink")).isSymLink());
}

TEST(ConfinedPath, CreatesAndRemovesRealFolders)
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    QDir().mkpath(root);
    ConfinedPath::Failure failure;
    // With create set, the missing a, b and c are made one below the other.
    const int fd = ConfinedPath::openFolder(root, QStringLiteral("a/b/c"), true, &failure);
    ASSERT_GE(fd, 0) << failure.reason.toStdString();
    ::close(fd);
    EXPECT_TRUE(failure.ok());
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/a/b/c")).isDir());
    // Without create, a missing component fails with ENOENT.
    EXPECT_EQ(ConfinedPath::openFolder(root, QStringLiteral("a/none"), false, &failure), -1);
    EXPECT_EQ(failure.errorNumber, ENOENT);

    ASSERT_TRUE(tarsilon::test::writeFile(root + QStringLiteral("/a/b/c/file")));
    ASSERT_TRUE(tarsilon::test::writeFile(root + QStringLiteral("/a/other")));
    EXPECT_TRUE(ConfinedPath::removeFile(root, QStringLiteral("a/b/c/file")).ok());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/a/b/c/file")));
    // Removing something already gone counts as success, whether the file or its folders are
    // missing.
    EXPECT_TRUE(ConfinedPath::removeFile(root, QStringLiteral("a/b/c/file")).ok()) << "missing is no failure";
    EXPECT_TRUE(ConfinedPath::removeFile(root, QStringLiteral("x/y/z")).ok()) << "a missing folder neither";
    // A folder given to removeFile is refused with EISDIR rather than removed.
    EXPECT_EQ(ConfinedPath::removeFile(root, QStringLiteral("a/b")).errorNumber, EISDIR);
    // Pruning takes c and then b, and stops at a because a still holds "other".
    ConfinedPath::removeEmptyFolders(root, QStringLiteral("a/b/c"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/a/b")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/a/other")));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/a/other")));
    // Once a is empty it goes, but the root itself always stays.
    ConfinedPath::removeEmptyFolders(root, QStringLiteral("a"));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/a")));
    EXPECT_TRUE(QFileInfo::exists(root));

    // The root itself must be no link.
    const QString linkedRoot = dir.filePath(QStringLiteral("linkedRoot"));
    ASSERT_TRUE(QFile::link(root, linkedRoot));
    // An empty relative path opens the root itself, which is refused with ELOOP when the root is a
    // link.
    EXPECT_EQ(ConfinedPath::openFolder(linkedRoot, QString(), false, &failure), -1);
    EXPECT_EQ(failure.errorNumber, ELOOP);
}
