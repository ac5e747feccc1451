/*
 * Tests FileDeletionLock. A writer takes a shared hold on a file descriptor it has open, and
 * deleteUnlessHeld removes the file only when no such hold blocks an exclusive lock. The tests
 * cover holding and releasing, a file deleted before the hold, and symbolic links.
 */
#include "os/FileDeletionLock.h"
#include "os/FileMove.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using tarsilon::os::FileDeletionLock;

namespace {

// Creates name in dir with the given content and returns the file's full path.
QString makeFile(const QString& dir, const QString& name, const QByteArray& content = "x")
{
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

} // namespace

// A shared hold makes canTakeExclusive fail with EWOULDBLOCK and blocks deletion. Closing the
// descriptor releases the hold. Deleting a path that is already gone returns false.
TEST(FileDeletionLock, HeldFileSurvivesUntilTheHolderClosesIt)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir.path(), QStringLiteral("held.log"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(FileDeletionLock::canTakeExclusive(path));
    ASSERT_TRUE(FileDeletionLock::holdShared(fd, path));

    int errorNumber = 0;
    EXPECT_FALSE(FileDeletionLock::canTakeExclusive(path, &errorNumber));
    EXPECT_EQ(errorNumber, EWOULDBLOCK);
    EXPECT_FALSE(FileDeletionLock::deleteUnlessHeld(path));
    EXPECT_TRUE(QFile::exists(path));

    ::close(fd);
    EXPECT_TRUE(FileDeletionLock::deleteUnlessHeld(path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(FileDeletionLock::deleteUnlessHeld(path));
}

// The descriptor is opened first and the file deleted afterwards, so holdShared has to notice that
// its path no longer names an existing file.
TEST(FileDeletionLock, HoldFailsWhenTheFileWasDeletedBeforeTheHold)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir.path(), QStringLiteral("raced.log"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(FileDeletionLock::deleteUnlessHeld(path));
    EXPECT_FALSE(FileDeletionLock::holdShared(fd, path));
    ::close(fd);
}

// deleteUnlessHeld refuses a symbolic link and leaves both the link and its target in place.
TEST(FileDeletionLock, SymbolicLinksAreNeitherFollowedNorDeleted)
{
    QTemporaryDir dir;
    const QString target = makeFile(dir.path(), QStringLiteral("target.log"));
    const QString link = QDir(dir.path()).filePath(QStringLiteral("link.log"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(FileDeletionLock::deleteUnlessHeld(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
}
