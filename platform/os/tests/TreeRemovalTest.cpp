#include "os/TreeRemoval.h"
#include "DescriptorExhaustion.h"
#include "OpenFaults.h"
#include "OtherAccount.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

// Keeping mount points, a walk collects every failure and goes on: an account that may not change two
// folders of root's keeps them with their files and loses everything else it owns.
TEST(TreeRemoval, KeepingMountsCollectsEveryFailureAndRemovesTheRest)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders another account may not change");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString tree = account.path() + QStringLiteral("/tree");
    for (const char* file : {"/a/locked/keep.bin", "/a/mine.bin", "/b/locked/keep.bin", "/c/d/mine.bin", "/z.bin"})
        ASSERT_TRUE(tarsilon::test::writeFile(tree + QLatin1String(file)));
    ASSERT_TRUE(account.giveToAccount(tree));
    for (const char* locked : {"/a/locked", "/b/locked"}) {
        for (const QString& path : {tree + QLatin1String(locked), tree + QLatin1String(locked) + QStringLiteral("/keep.bin")})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, 0), 0);
    }

    QByteArray output;
    ASSERT_TRUE(OtherAccount::runStep(
        [&tree] {
            const TreeRemoval::Report report = TreeRemoval::removeTreeKeepingMounts(tree);
            QStringList lines;
            for (const TreeRemoval::Result& failure : report.failures)
                lines << QStringLiteral("%1 %2").arg(failure.path).arg(failure.errorNumber);
            lines.sort();
            lines << QStringLiteral("kept: %1").arg(report.keptMountPoints.join(QLatin1Char(',')));
            return lines.join(QLatin1Char('\n')).toUtf8();
        },
        &output));
    EXPECT_EQ(QString::fromUtf8(output), QStringLiteral("%1/a/locked/keep.bin %2\n%1/b/locked/keep.bin %2\nkept: ").arg(tree).arg(EACCES));
    EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("/a/locked/keep.bin")));
    EXPECT_TRUE(QFileInfo::exists(tree + QStringLiteral("/b/locked/keep.bin")));
    for (const char* gone : {"/a/mine.bin", "/c", "/z.bin"})
        EXPECT_FALSE(QFileInfo::exists(tree + QLatin1String(gone))) << gone;
}

// Names are bytes from the call to the system: a folder named in Latin-1 goes by its own bytes, and a sibling
// named as those bytes would read after a round trip through UTF-8 (U+FFFD in place of 0xE9) stays whole.
TEST(TreeRemoval, NamesKeepTheirBytes)
{
    using tarsilon::test::existsNative;
    QTemporaryDir dir;
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray latin = base + "/caf\xe9";
    const QByteArray replaced = base + "/caf\xef\xbf\xbd";
    for (const QByteArray& folder : {latin, replaced}) {
        for (const QByteArray& entry : {folder, folder + "/jos\xe9", folder + "/jos\xe9/deeper"})
            ASSERT_EQ(::mkdir(entry.constData(), 0755), 0);
        ASSERT_EQ(::symlink(replaced.constData(), (folder + "/link \xe9").constData()), 0);
    }
    ASSERT_TRUE(tarsilon::test::writeFile(QFile::decodeName(replaced) + QStringLiteral("/keep.txt")));

    TreeRemoval::CleanOptions options;
    options.nativePreserved = {latin + "/jos\xe9/deeper"};
    const TreeRemoval::CleanReport kept = TreeRemoval::cleanNativeTree(latin, options);
    ASSERT_EQ(kept.items.size(), 1);
    EXPECT_EQ(kept.items.first().nativePath, latin + "/link \xe9");
    EXPECT_TRUE(existsNative(latin + "/jos\xe9/deeper")) << "a preserved path given as bytes";

    const TreeRemoval::Result removed = TreeRemoval::removeNativeTree(latin);
    EXPECT_TRUE(removed.ok()) << removed.nativePath.toStdString() << ": " << removed.errorText.toStdString();
    EXPECT_FALSE(existsNative(latin));
    for (const QByteArray& entry : {replaced + "/jos\xe9/deeper", replaced + "/link \xe9", replaced + "/keep.txt"})
        EXPECT_TRUE(existsNative(entry)) << entry.toStdString();
}

// A chain of 25,000 folders, with a file beside each, goes in every walk, at the usual descriptor limit and
// with a handful of descriptors left: the walk holds a bounded number open and finds its way back up.
TEST(TreeRemoval, ADeepTreeGoesWithAFewDescriptors)
{
    constexpr int kDepth = 25000;
    QTemporaryDir dir(tarsilon::test::memoryTempTemplate());
    const QByteArray base = QFile::encodeName(dir.path());
    const struct
    {
        const char* label;
        std::function<QString(const QString&)> remove; // the first failure, empty when none
    } walks[] = {
        {"removeTree",
         [](const QString& path) {
             const TreeRemoval::Result r = TreeRemoval::removeTree(path);
             return r.ok() ? QString() : r.path + QStringLiteral(": ") + r.errorText;
         }},
        {"removeTreeKeepingMounts",
         [](const QString& path) {
             const TreeRemoval::Report r = TreeRemoval::removeTreeKeepingMounts(path);
             return r.ok() ? QString() : r.failures.value(0).path + QStringLiteral(": ") + r.failures.value(0).errorText;
         }},
        {"cleanTree",
         [](const QString& path) {
             const TreeRemoval::CleanReport r = TreeRemoval::cleanTree(path, {});
             return r.items.isEmpty() ? QString() : r.items.first().path + QStringLiteral(": ") + r.items.first().errorText;
         }},
    };
    int round = 0;
    for (const auto& walk : walks) {
        for (const int spare : {0, 6}) {
            const QByteArray top = base + "/tree" + QByteArray::number(++round);
            ASSERT_TRUE(tarsilon::test::makeDeepTree(top, kDepth, "d", "beside")) << walk.label;
            QString failure;
            {
                std::optional<tarsilon::test::DescriptorExhaustion> exhaustion;
                if (spare > 0)
                    exhaustion.emplace(spare);
                ASSERT_TRUE(spare == 0 || exhaustion->active());
                failure = walk.remove(QFile::decodeName(top));
            }
            EXPECT_EQ(failure, QString()) << walk.label << " with " << spare << " spare descriptors";
            EXPECT_FALSE(tarsilon::test::existsNative(top)) << walk.label << " with " << spare << " spare descriptors";
        }
    }
}

// Root removes a tree of another account's with two chains deeper than the walk keeps descriptors for. Held at
// the open of the first chain's deepest folder, the account moves that chain's top folder into a shared folder of
// root's (sticky, open to all) holding a folder of root's named as the other chain. Back up, ".." of the moved
// folder leads to the shared folder: the walk opens the tree again by name and goes on there, and removes
// nothing of root's, in each walk.
TEST(TreeRemoval, AFolderMovedToAnotherParentDuringTheWalkLeadsNoRemovalThere)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: the move runs as another account beside root's walk");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const struct
    {
        const char* label;
        std::function<void(const QString&)> remove;
    } walks[] = {
        {"removeTree", [](const QString& path) { (void)TreeRemoval::removeTree(path); }},
        {"removeTreeKeepingMounts", [](const QString& path) { (void)TreeRemoval::removeTreeKeepingMounts(path); }},
        {"cleanTree", [](const QString& path) { (void)TreeRemoval::cleanTree(path, {}); }},
    };
    int round = 0;
    for (const auto& walk : walks) {
        SCOPED_TRACE(walk.label);
        const QString base = account.path() + QStringLiteral("/round-%1").arg(++round);
        const QString tree = base + QStringLiteral("/tree");
        // Each chain ends in "<chain>-hold", 40 folders below its top: the tree's own descriptor is closed there.
        for (const char* chain : {"a", "b"})
            ASSERT_TRUE(QDir().mkpath(tree + QLatin1Char('/') + QLatin1String(chain) + QStringLiteral("/d").repeated(40)
                                      + QLatin1Char('/') + QLatin1String(chain) + QStringLiteral("-hold")));
        ASSERT_TRUE(account.giveToAccount(tree));
        // Where each chain goes: a shared folder holding root's folder named as the other chain.
        QStringList rootFiles;
        for (const char* chain : {"a", "b"}) {
            const QString shared = base + QStringLiteral("/shared-") + QLatin1String(chain);
            const QString other = QLatin1String(*chain == 'a' ? "b" : "a");
            for (int i = 1; i <= 5; ++i) {
                rootFiles << shared + QLatin1Char('/') + other + QStringLiteral("/root-%1").arg(i);
                ASSERT_TRUE(tarsilon::test::writeFile(rootFiles.last(), "root's"));
            }
            ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(base).constData(), 0755), 0);

        bool moved = false;
        QByteArray moverOutput;
        tarsilon::test::beforeOpen("-hold", [&](const char* path) {
            const QString chain = QString::fromUtf8(path).left(1);
            moved = OtherAccount::runStep(
                [&] {
                    const QByteArray from = QFile::encodeName(tree + QLatin1Char('/') + chain);
                    const QByteArray to = QFile::encodeName(base + QStringLiteral("/shared-") + chain + QLatin1Char('/') + chain);
                    return ::rename(from.constData(), to.constData()) == 0 ? QByteArray("moved")
                                                                            : QByteArray("rename: ").append(std::strerror(errno));
                },
                &moverOutput);
        });
        walk.remove(tree);
        tarsilon::test::beforeOpen({}, {});
        ASSERT_TRUE(moved && moverOutput == "moved") << moverOutput.toStdString();
        for (const QString& file : rootFiles)
            EXPECT_TRUE(QFileInfo::exists(file)) << "root's file removed in the folder the moved one was put in: "
                                                 << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(tree));
    }
}
