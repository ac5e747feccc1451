/*
 * Tests FileMove. moveNoReplace renames a file only when nothing exists at the target.
 * keepDamagedSetAside renames a database file together with its companion files under one new
 * ".damaged-" name, and returns that name. An empty returned name signals failure, with the reason
 * in the optional error argument.
 */
#include "os/FileMove.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarsilon::os::FileMove;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

} // namespace

// A refused move fills in the error and leaves both files' contents unchanged. The error pointer
// is optional, since the second call omits it.
TEST(FileMove, MovesButNeverReplacesAnExistingTarget)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    const QString c = dir.filePath(QStringLiteral("c"));
    writeFile(a, "first");
    writeFile(b, "second");

    QString error;
    EXPECT_FALSE(FileMove::moveNoReplace(a, b, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(a), "first");
    EXPECT_EQ(readAll(b), "second");

    EXPECT_TRUE(FileMove::moveNoReplace(a, c));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(readAll(c), "first");
}

// Only the companions that exist are moved: the missing "-shm" is skipped without failing. Each
// companion keeps its suffix after the new base name.
TEST(FileMove, KeepsADamagedSetTogetherUnderOneName)
{
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("index.db"));
    writeFile(db, "main");
    writeFile(db + QStringLiteral("-wal"), "wal");

    QString error;
    const QString aside = FileMove::keepDamagedSetAside(db, {QStringLiteral("-wal"), QStringLiteral("-shm")}, &error);
    ASSERT_FALSE(aside.isEmpty()) << error.toStdString();
    EXPECT_TRUE(aside.startsWith(db + QStringLiteral(".damaged-")));
    EXPECT_FALSE(QFile::exists(db));
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("-wal")));
    EXPECT_EQ(readAll(aside), "main");
    EXPECT_EQ(readAll(aside + QStringLiteral("-wal")), "wal");
    EXPECT_FALSE(QFile::exists(aside + QStringLiteral("-shm")));

    // A second damaged set in the same second gets a name of its own.
    writeFile(db, "again");
    writeFile(db + QStringLiteral("-shm"), "shm");
    // This second call gets a different name and leaves the first set aside untouched.
    const QString second = FileMove::keepDamagedSetAside(db, {QStringLiteral("-wal"), QStringLiteral("-shm")}, &error);
    ASSERT_FALSE(second.isEmpty()) << error.toStdString();
    EXPECT_NE(second, aside);
    EXPECT_EQ(readAll(second), "again");
    EXPECT_EQ(readAll(second + QStringLiteral("-shm")), "shm");
    EXPECT_EQ(readAll(aside), "main");
}
