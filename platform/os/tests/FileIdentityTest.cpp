/*
 * Tests three helpers. readFileIdentity gives a text identity for the object behind a path.
 * checkFolderAccess returns an errno-style code. moveNoReplaceWriteThrough moves without replacing
 * anything, and its failures are mapped to MoveOutcome classes by classifyMoveError. Each test
 * works in its own QTemporaryDir, which is removed at the end of the test.
 */
#include "os/FileIdentity.h"
#include "os/WriteThroughMove.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

using namespace tarsilon::os;

namespace {

// An ASSERT inside this void helper only returns from the helper; the calling test carries on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

// The identity text has five colon-separated fields. It survives a rename and changes when a
// folder of the same name is re-created.
TEST(FileIdentity, FollowsTheObjectNotTheName)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkdir(a));
    const FileIdentity before = readFileIdentity(a);
    ASSERT_TRUE(before.isValid()) << before.errorText.toStdString();
    EXPECT_EQ(before.text.split(QLatin1Char(':')).size(), 5);

    ASSERT_TRUE(QDir().rename(a, b));
    EXPECT_EQ(readFileIdentity(b).text, before.text) << "a rename keeps the identity";

    ASSERT_TRUE(QDir().rmdir(b));
    touch(dir.filePath(QStringLiteral("filler"))); // keeps the inode from coming straight back
    ASSERT_TRUE(QDir().mkdir(b));
    EXPECT_NE(readFileIdentity(b).text, before.text) << "a re-created folder is another object";
}

// A symbolic link is not followed: it is reported as a reparse point with errorNumber 0. A missing
// path gives ENOENT together with an error text.
TEST(FileIdentity, LinksAndMissingPathsHaveNone)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target")), link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkdir(target));
    ASSERT_TRUE(QFile::link(target, link));
    const FileIdentity linked = readFileIdentity(link);
    EXPECT_FALSE(linked.isValid());
    EXPECT_TRUE(linked.reparsePoint);
    EXPECT_EQ(linked.errorNumber, 0);

    const FileIdentity missing = readFileIdentity(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(missing.isValid());
    EXPECT_FALSE(missing.reparsePoint);
    EXPECT_EQ(missing.errorNumber, ENOENT);
    EXPECT_FALSE(missing.errorText.isEmpty());
}

// A return of 0 means a folder could be opened. A regular file gives ENOTDIR. A missing path, or
// an empty path, gives ENOENT.
TEST(FileIdentity, FolderAccessOpensOnlyFolders)
{
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("file")));
    EXPECT_EQ(checkFolderAccess(dir.path()), 0);
    EXPECT_EQ(checkFolderAccess(dir.filePath(QStringLiteral("file"))), ENOTDIR);
    EXPECT_EQ(checkFolderAccess(dir.filePath(QStringLiteral("missing"))), ENOENT);
    EXPECT_EQ(checkFolderAccess(QString()), ENOENT);
}

// An empty folder or a file at the target gives TargetExists and the source stays put. A missing
// source gives NotFound. Moving into an existing subfolder succeeds and the source disappears.
TEST(WriteThroughMove, NeverReplacesAndClassifiesFailures)
{
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src")), empty = dir.filePath(QStringLiteral("empty"));
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QDir().mkdir(src));
    ASSERT_TRUE(QDir().mkdir(empty));
    touch(file);

    // A plain rename would replace an empty folder: this one must not.
    MoveOutcome outcome = moveNoReplaceWriteThrough(src, empty);
    EXPECT_EQ(outcome.failure, MoveOutcome::TargetExists);
    EXPECT_FALSE(outcome.errorText.isEmpty());
    EXPECT_TRUE(QFileInfo(src).isDir());

    EXPECT_EQ(moveNoReplaceWriteThrough(src, file).failure, MoveOutcome::TargetExists);
    EXPECT_EQ(moveNoReplaceWriteThrough(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("x"))).failure,
              MoveOutcome::NotFound);

    const QString moved = dir.filePath(QStringLiteral("sub/moved"));
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("sub"))));
    outcome = moveNoReplaceWriteThrough(src, moved);
    EXPECT_TRUE(outcome.ok()) << outcome.errorText.toStdString();
    EXPECT_TRUE(QFileInfo(moved).isDir());
    EXPECT_FALSE(QFileInfo::exists(src));
}

TEST(WriteThroughMove, ErrorClasses)
{
    // EEXIST and ENOTEMPTY both mean the target exists. EACCES, EPERM and EROFS all mean access
    // was denied. A cross-device EXDEV falls into Other.
    const struct { int error; MoveOutcome::Failure failure; } cases[] = {
        {0, MoveOutcome::None},           {EEXIST, MoveOutcome::TargetExists}, {ENOTEMPTY, MoveOutcome::TargetExists},
        {EACCES, MoveOutcome::AccessDenied}, {EPERM, MoveOutcome::AccessDenied}, {EROFS, MoveOutcome::AccessDenied},
        {EBUSY, MoveOutcome::Busy},       {ENOENT, MoveOutcome::NotFound},     {EXDEV, MoveOutcome::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyMoveError(c.error), c.failure) << "errno " << c.error;
}
