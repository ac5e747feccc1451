#include "os/TreeRemoval.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using tarsilon::os::TreeRemoval;

TEST(TreeRemoval, RemovesLinksAsLinksAndReadOnlyEntries)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(tarsilon::test::writeFile(outside + QStringLiteral("/keep.txt"), "precious"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(tarsilon::test::writeFile(tree + QStringLiteral("/a/b/file.bin")));
    ASSERT_TRUE(tarsilon::test::writeFile(tree + QStringLiteral("/readonly.txt")));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/a/linkToOutside")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/keep.txt"), tree + QStringLiteral("/fileLink")));
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/readonly.txt")).constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(tree + QStringLiteral("/a/b")).constData(), 0555), 0);

    const TreeRemoval::Result r = TreeRemoval::removeTree(tree);
    EXPECT_TRUE(r.ok()) << r.path.toStdString() << ": " << r.errorText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tree));
    QFile kept(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
}

TEST(TreeRemoval, RefusesATopLevelThatIsNoRealFolder)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(tarsilon::test::writeFile(target + QStringLiteral("/keep.txt")));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString file = dir.filePath(QStringLiteral("plain.txt"));
    ASSERT_TRUE(tarsilon::test::writeFile(file));

    for (const QString& path : {link, file}) {
        const TreeRemoval::Result r = TreeRemoval::removeTree(path);
        EXPECT_EQ(r.failure, TreeRemoval::Failure::NotADirectory) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(TreeRemoval::removeTree(dir.filePath(QStringLiteral("missing/deeper"))).ok());
}

TEST(TreeRemoval, InspectTellsLinksAndMountPoints)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.path(), link));
    EXPECT_TRUE(TreeRemoval::inspect(link).isSymLink);
    EXPECT_TRUE(TreeRemoval::inspect(dir.path()).isDirectory);
    EXPECT_FALSE(TreeRemoval::inspect(dir.filePath(QStringLiteral("none"))).exists);
    // /proc is its own file system on every Linux machine.
    const TreeRemoval::PathAttributes proc = TreeRemoval::inspect(QStringLiteral("/proc"));
    EXPECT_TRUE(proc.isMountPoint);
    EXPECT_TRUE(proc.isReparsePoint());
}
