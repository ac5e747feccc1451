#include "TarsilonOpenRequest.h"

#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace TarsilonOpenRequest;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {

// An absolute path below `base` of exactly `bytes` bytes (ASCII only).
QString pathOfLength(const QString& base, int bytes)
{
    QString path = base;
    while (bytes - path.size() > 202)
        path += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    path += QLatin1Char('/') + QString(bytes - path.size() - 1, QLatin1Char('e'));
    return path;
}

} // namespace

TEST(OpenRequest, CountsAndBlanksAreCheckedBeforeTheFileSystem)
{
    struct Case {
        QStringList paths;
        int status;
    };
    const Case cases[] = {
        {{}, NoPath},
        {{QStringLiteral("   ")}, BlankPath},
        {{QString()}, BlankPath},
        {{QStringLiteral("/a.ply"), QStringLiteral("/b.ply")}, SeveralPaths},
        {{QString(), QString()}, SeveralPaths},   // the count is tested before blanks
    };
    for (const Case& c : cases) {
        const ValidationResult r = validatePaths(c.paths);
        EXPECT_FALSE(r.accepted) << c.paths.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(r.status, c.status) << c.paths.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(r.subject.isEmpty());
        EXPECT_TRUE(r.paths.isEmpty());
    }
}

TEST(OpenRequest, FilesAndFoldersOverATemporaryTree)
{
    const QString root = freshDir(QStringLiteral("open-request/tree"));
    const QString one = root + QStringLiteral("/one");
    const QString two = root + QStringLiteral("/two");
    const QString empty = root + QStringLiteral("/empty");
    const QString hiddenOnly = root + QStringLiteral("/hidden");
    for (const QString& d : {one, two, empty, hiddenOnly})
        ASSERT_TRUE(QDir().mkpath(d));
    ASSERT_TRUE(writeFile(one + QStringLiteral("/a.PLY")));
    ASSERT_TRUE(writeFile(one + QStringLiteral("/notes.txt")));
    ASSERT_TRUE(QDir().mkpath(one + QStringLiteral("/sub.ply")));   // a folder named like a data file
    ASSERT_TRUE(writeFile(two + QStringLiteral("/a.ply")));
    ASSERT_TRUE(writeFile(two + QStringLiteral("/b.json")));
    ASSERT_TRUE(writeFile(hiddenOnly + QStringLiteral("/.model.ksx")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/model.spz")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/README")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/scan.Ksx")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/back\\slash.ply")));   // a backslash is an ordinary file-name character
    ASSERT_TRUE(QFile::link(one, root + QStringLiteral("/link-to-one")));

    struct Case {
        QString input;
        int status;
        QString path;      // the accepted path
        QString subject;
    };
    const Case cases[] = {
        {one, Accepted, one + QStringLiteral("/a.PLY"), QString()},
        {QStringLiteral("  ") + one + QStringLiteral("/  "), Accepted, one + QStringLiteral("/a.PLY"), QString()},
        {root + QStringLiteral("/link-to-one"), Accepted, one + QStringLiteral("/a.PLY"), QString()},
        {two, FolderWithSeveralDataFiles, QString(), two},
        {empty, FolderWithoutDataFile, QString(), empty},
        {hiddenOnly, FolderWithoutDataFile, QString(), hiddenOnly},
        {root + QStringLiteral("/model.spz"), UnsupportedFile, QString(), QStringLiteral("model.spz")},
        {root + QStringLiteral("/README"), UnsupportedFile, QString(), QStringLiteral("README")},
        {root + QStringLiteral("//one/../scan.Ksx"), Accepted, root + QStringLiteral("/scan.Ksx"), QString()},
        {root + QStringLiteral("/back\\slash.ply"), Accepted, root + QStringLiteral("/back\\slash.ply"), QString()},
        {QStringLiteral(" ") + root + QStringLiteral("/missing.ply "), Missing, QString(),
         root + QStringLiteral("/missing.ply")},
        {root + QStringLiteral("/ONE"), Missing, QString(), root + QStringLiteral("/ONE")},   // case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const ValidationResult r = validatePaths({c.input});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.accepted, c.status == Accepted);
        EXPECT_EQ(r.subject, c.subject);
        EXPECT_EQ(r.paths, c.path.isEmpty() ? QStringList() : QStringList{c.path});
    }
}

TEST(OpenRequest, RelativePathsBecomeAbsolute)
{
    const QString root = freshDir(QStringLiteral("open-request/relative"));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/m.ply")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    const ValidationResult r = validatePaths({QStringLiteral("./m.ply")});
    QDir::setCurrent(previous);
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.paths, QStringList{root + QStringLiteral("/m.ply")});
}

TEST(OpenRequest, PathLengthLimitIsThePlatformsInBytes)
{
    const QString root = freshDir(QStringLiteral("open-request/long"));
    const int limit = maximumPathBytes();
    ASSERT_EQ(limit, 4095);

    const QString longest = pathOfLength(root, limit);
    ASSERT_EQ(QFile::encodeName(longest).size(), limit);
    EXPECT_EQ(validatePaths({longest}).status, Missing);   // passes the length check, then does not exist

    const QString tooLong = pathOfLength(root, limit + 1);
    const ValidationResult r = validatePaths({tooLong});
    EXPECT_EQ(r.status, PathTooLong);
    EXPECT_EQ(r.subject, tooLong);

    // Bytes count, not characters: two-byte characters reach the limit at half the length.
    QString wide = root + QLatin1Char('/');
    while (QFile::encodeName(wide).size() <= limit)
        wide += QString(100, QChar(0x00E9)) + QLatin1Char('/');
    EXPECT_LT(wide.size(), limit);
    EXPECT_EQ(validatePaths({wide}).status, PathTooLong);
}

TEST(OpenRequest, AFolderWhoseOnlyDataFileIsTooLongNamesThatFile)
{
    const QString root = freshDir(QStringLiteral("open-request/long-entry"));
    const QString folder = pathOfLength(root, maximumPathBytes() - 100);
    ASSERT_TRUE(QDir().mkpath(folder));
    // The file's own path passes the limit, so it is made relative to its folder.
    const QString name = QString(150, QLatin1Char('f')) + QStringLiteral(".ply");
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    const int file = ::openat(dir, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(dir);
    const ValidationResult r = validatePaths({folder});
    EXPECT_EQ(r.status, PathTooLong);
    EXPECT_EQ(r.subject, folder + QLatin1Char('/') + name);
    EXPECT_TRUE(r.paths.isEmpty());
}

TEST(OpenRequest, NameHelpers)
{
    const struct {
        QString in;
        QString out;
    } prefixes[] = {
        {QStringLiteral("\\\\?\\C:\\Data\\m.ply"), QStringLiteral("C:\\Data\\m.ply")},
        {QStringLiteral("\\\\?\\UNC\\server\\share\\m.ply"), QStringLiteral("\\\\server\\share\\m.ply")},
        {QStringLiteral("\\\\?\\unc\\server"), QStringLiteral("unc\\server")},   // the prefix is case-sensitive
        {QStringLiteral("/data/m.ply"), QStringLiteral("/data/m.ply")},
    };
    for (const auto& c : prefixes)
        EXPECT_EQ(stripLongPathPrefix(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(longPathName(QStringLiteral("/data/SCAN~1.PLY")), QStringLiteral("/data/SCAN~1.PLY"));

    const struct {
        QString in;
        QString out;
    } names[] = {
        {QString(), QString()},
        {QStringLiteral("/data/scan.ply"), QStringLiteral("scan.ply")},
        {QStringLiteral("/data/models/"), QStringLiteral("models")},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    for (const auto& c : names)
        EXPECT_EQ(displayNameForPath(c.in), c.out) << c.in.toStdString();

    EXPECT_EQ(normalizePath(QStringLiteral("   ")), QString());
}
