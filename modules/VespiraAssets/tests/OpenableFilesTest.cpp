// Openable splat files, readiness of a result folder, safe relative paths, path length and identity.
#include "VespiraOpenableFiles.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>

#include <climits>

using namespace VespiraMaterialization;
using ResourceCenterVespira::Error;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {

// Writes a file of the given size filled with 'x'. A failed ASSERT here ends only this helper, not
// the calling test.
void sized(const QString& path, int bytes)
{
    ASSERT_TRUE(writeFile(path, QByteArray(bytes, 'x')));
}

} // namespace

TEST(OpenableFiles, Suffixes)
{
    // The match ignores case and looks only at the last suffix, so f.ply.tmp is rejected. A bare
    // name with no dot is rejected too.
    const struct { const char* name; bool openable; } cases[] = {
        {"a.ply", true}, {"A.PLY", true}, {"b.splat", true}, {"c.ksplat", true}, {"d.spz", true},
        {"e.KSX", true}, {"f.ply.tmp", false}, {"ply", false}, {"g.txt", false},
    };
    for (const auto& row : cases)
        EXPECT_EQ(isOpenableSplatFile(QFileInfo(QLatin1String(row.name))), row.openable) << row.name;
}

TEST(OpenableFiles, ChoosesTheLargestModelOrTheShallowestContainer)
{
    const QString root = freshDir(QStringLiteral("openable/choose"));
    sized(root + QStringLiteral("/small.ply"), 10);
    sized(root + QStringLiteral("/sub/large.spz"), 20);
    // This model is the largest, but it lies below a hidden folder and is skipped.
    sized(root + QStringLiteral("/.hidden/huge.ply"), 99);
    sized(root + QStringLiteral("/x/y/deep.ksx"), 1);
    sized(root + QStringLiteral("/b/entry.ksx"), 1);
    sized(root + QStringLiteral("/a/entry.ksx"), 1);
    sized(root + QStringLiteral("/big.ply"), 50);
    // A link to big.ply. The expected answer is the real file's path, not the link.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/big.ply"), root + QStringLiteral("/linked.ply")));
    sized(freshDir(QStringLiteral("openable/outside")) + QStringLiteral("/top.ksx"), 1);
    // 0link sorts before a and b at the same depth. Expecting a/entry.ksx therefore shows that a
    // container beyond a link leading outside the root is not taken.
    ASSERT_TRUE(QFile::link(tarsilon::test::tempRoot() + QStringLiteral("/openable/outside"), root + QStringLiteral("/0link")));

    // Type 03 takes the largest model: big.ply at 50 bytes beats 20 and 10.
    EXPECT_EQ(findOpenableSplatFile(root, QStringLiteral("03")), root + QStringLiteral("/big.ply"));
    // Type 0301 takes the shallowest KSX container. Of a/ and b/ at equal depth, a comes first,
    // and x/y/deep.ksx loses on depth.
    EXPECT_EQ(findOpenableSplatFile(root, QStringLiteral("0301")), root + QStringLiteral("/a/entry.ksx"));

    const QString onlyKsx = freshDir(QStringLiteral("openable/onlyksx"));
    sized(onlyKsx + QStringLiteral("/E.KSX"), 5);
    // The data file type picks the suffix family: a lone KSX is nothing for 03, and a lone PLY is
    // nothing for 0301.
    EXPECT_EQ(findOpenableSplatFile(onlyKsx, QStringLiteral("03")), QString());
    EXPECT_EQ(findOpenableSplatFile(onlyKsx, QStringLiteral("0301")), onlyKsx + QStringLiteral("/E.KSX"));
    const QString onlyPly = freshDir(QStringLiteral("openable/onlyply"));
    sized(onlyPly + QStringLiteral("/m.ply"), 5);
    EXPECT_EQ(findOpenableSplatFile(onlyPly, QStringLiteral("0301")), QString());
}

TEST(OpenableFiles, ReadinessOfAMaterializedResult)
{
    const QString folder = freshDir(QStringLiteral("openable/ready"));
    sized(folder + QStringLiteral("/out/m.ply"), 4);
    sized(folder + QStringLiteral("/out/e.ksx"), 4);
    // The state is accepted with spaces around it, and the listed file must match the size
    // recorded here.
    QJsonObject m{{"materializationState", " Ready "}, {"relativeOpenablePath", "out/m.ply"}, {"dataFileType", "03"},
                  {"files", QJsonArray{QJsonObject{{"path", "out/m.ply"}, {"size", 4}}}}};
    QString path;
    EXPECT_TRUE(findReadyOpenableFile(folder, m, &path));
    EXPECT_EQ(path, folder + QStringLiteral("/out/m.ply"));

    // Each row changes one key on a copy of the good manifest, so a failure points at that key
    // alone. A lowercase state counts as not ready, and a trailing space in a path is not trimmed
    // away to reach out/m.ply.
    const struct { const char* label; const char* key; QJsonValue value; } breaks[] = {
        {"not ready", "materializationState", "ready"},
        {"container for a PLY result", "relativeOpenablePath", "out/e.ksx"},
        {"escaping path", "relativeOpenablePath", "../ready/out/m.ply"},
        {"missing file", "relativeOpenablePath", "out/none.ply"},
        {"a name ending in a space is not its neighbour", "relativeOpenablePath", "out/m.ply "},
        {"size differs", "files", QJsonArray{QJsonObject{{"path", "out/m.ply"}, {"size", 5}}}},
        {"listed file missing", "files", QJsonArray{QJsonObject{{"path", "gone.bin"}}}},
        {"listed path climbs", "files", QJsonArray{QJsonObject{{"path", "out/../out/m.ply"}}}},
        {"listed path absolute", "files", QJsonArray{QJsonObject{{"path", folder + "/out/m.ply"}}}},
    };
    for (const auto& row : breaks) {
        QJsonObject broken = m;
        broken.insert(QLatin1String(row.key), row.value);
        // Called without the out-parameter, which is therefore optional.
        EXPECT_FALSE(findReadyOpenableFile(folder, broken)) << row.label;
    }
}

TEST(OpenableFiles, DownloadedDataFile)
{
    const QString folder = freshDir(QStringLiteral("openable/data"));
    sized(folder + QStringLiteral("/d.zip"), 99);
    // Only a usable size that disagrees with the file rejects it. Absent, unparsable, zero and
    // negative sizes let d.zip through, while 100 against its 99 bytes gives
    // DOWNLOADED_FILE_MISSING.
    const struct { const char* label; QJsonValue size; bool found; } cases[] = {
        {"no size", QJsonValue(), true}, {"text size", "99", true}, {"not numeric", "abc", true},
        {"zero", 0, true}, {"negative", -3, true}, {"exact", 99, true}, {"one more", 100, false},
    };
    for (const auto& row : cases) {
        QJsonObject m{{"relativeDataPath", "d.zip"}};
        if (!row.size.isUndefined())
            m.insert(QStringLiteral("sizeBytes"), row.size);
        Error error;
        const QString path = resolveDownloadedDataFile(folder, m, &error);
        EXPECT_EQ(!path.isEmpty(), row.found) << row.label;
        if (!row.found) {
            EXPECT_EQ(error.code, QStringLiteral("DOWNLOADED_FILE_MISSING")) << row.label;
        }
    }
    Error error;
    // Spaces around the name are kept, so each variant names a different file that does not exist.
    for (const char* neighbour : {"d.zip ", " d.zip"}) {
        EXPECT_TRUE(resolveDownloadedDataFile(folder, {{"relativeDataPath", neighbour}}, &error).isEmpty()) << neighbour;
        EXPECT_EQ(error.code, QStringLiteral("DOWNLOADED_FILE_MISSING")) << neighbour;
    }
    // An unsafe path is a manifest error, not a missing file. The same error object is reused, and
    // each call overwrites its code.
    EXPECT_TRUE(resolveDownloadedDataFile(folder, {{"relativeDataPath", "../x"}}, &error).isEmpty());
    EXPECT_EQ(error.code, QStringLiteral("DOWNLOAD_MANIFEST_INVALID"));
    EXPECT_EQ(error.message, QStringLiteral("Downloaded manifest contains an invalid data path."));
}

TEST(OpenableFiles, SafeRelativePathsAndContainment)
{
    // Backslashes become separators and repeated slashes collapse, but spaces stay part of the
    // components, so " /a" is relative. Refused inputs: absolute, drive and UNC forms, . and ..
    // components, blank text, and control characters such as LF, tab and DEL.
    const struct { const char* text; bool safe; const char* joined; } cases[] = {
        {"a\\b\\c.ply", true, "a/b/c.ply"}, {" a//b ", true, " a/b "}, {"a.ply ", true, "a.ply "}, {" /a", true, " /a"},
        {"/a", false, ""}, {"c:/a", false, ""},
        {"a/../b", false, ""},            {"./a", false, ""},     {"", false, ""},     {"   ", false, ""},
        {"\\\\server\\share", false, ""}, {"a\nb.ply", false, ""}, {"a\tb", false, ""}, {"x.ply\n", false, ""},
        {"a\x7f", false, ""},
    };
    for (const auto& row : cases) {
        QStringList parts;
        EXPECT_EQ(isSafeRelativePath(QLatin1String(row.text), &parts), row.safe) << row.text;
        if (row.safe) {
            EXPECT_EQ(parts.join(QLatin1Char('/')), QLatin1String(row.joined)) << row.text;
        }
    }

    const QString base = freshDir(QStringLiteral("openable/contain"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Res")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Result2")));
    // A directory counts as inside itself. The comparison works on whole components, so Result2 is
    // not inside Res although its name starts with it, and case matters.
    EXPECT_TRUE(isInsideDirectory(base + QStringLiteral("/Res"), base + QStringLiteral("/Res")));
    EXPECT_TRUE(isInsideDirectory(base + QStringLiteral("/Res"), base + QStringLiteral("/Res/x/y")));
    EXPECT_FALSE(isInsideDirectory(base + QStringLiteral("/Res"), base + QStringLiteral("/Result2")));
    EXPECT_FALSE(isInsideDirectory(base + QStringLiteral("/Res"), base + QStringLiteral("/RES"))) << "case-sensitive";
    // out inside Res now points to the sibling Result2.
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/Result2"), base + QStringLiteral("/Res/out")));
    EXPECT_FALSE(resolveContainedPath(base + QStringLiteral("/Res"), QStringLiteral("out"))) << "a link leads out";
    // A path that does not exist yet is still refused when an existing part of it leads outside.
    EXPECT_FALSE(resolveContainedPath(base + QStringLiteral("/Res"), QStringLiteral("out/not-yet")))
        << "a missing file below a link that leads out";

    // The data file's name is matched without regard to case, and .LOCKS is reserved as well.
    // model is not reserved when there is no data name.
    EXPECT_TRUE(isReservedResultEntryName(QStringLiteral(".LOCKS"), QStringLiteral("d.zip")));
    EXPECT_TRUE(isReservedResultEntryName(QStringLiteral("D.ZIP"), QStringLiteral("d.zip")));
    EXPECT_FALSE(isReservedResultEntryName(QStringLiteral("model"), QString()));
}

TEST(OpenableFiles, PathLengthBoundary)
{
    // Components of 200 bytes keep within NAME_MAX; the whole path is PATH_MAX - 1 bytes, then PATH_MAX.
    QString path;
    // Each step adds a slash and 200 characters. Where PATH_MAX is 4096, twenty components give
    // 4020; one more would make 4221, so the loop stops there.
    while (path.size() + 201 < PATH_MAX)
        path += QLatin1Char('/') + QString(200, QLatin1Char('a'));
    // Fills to PATH_MAX - 1: with PATH_MAX 4096, that is 4095 - 4020 - 1 = 74 b's after the slash.
    path += QLatin1Char('/') + QString(PATH_MAX - 1 - path.size() - 1, QLatin1Char('b'));
    ASSERT_EQ(path.toUtf8().size(), PATH_MAX - 1);
    Error error;
    EXPECT_TRUE(checkLocalPathLength(path, &error));
    EXPECT_FALSE(checkLocalPathLength(path + QLatin1Char('c'), &error));
    EXPECT_EQ(error.code, QStringLiteral("VESPIRA_OPEN_PATH_TOO_LONG"));
    // One component over NAME_MAX fails even in a short path, and a null error pointer is
    // accepted.
    EXPECT_FALSE(checkLocalPathLength(QStringLiteral("/x/") + QString(NAME_MAX + 1, QLatin1Char('n')), nullptr));
    // A path in this form comes back unchanged.
    EXPECT_EQ(toExtendedLengthPath(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
}

TEST(OpenableFiles, PublicationIdentity)
{
    const QString base = freshDir(QStringLiteral("openable/identity"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/a")));
    Error error;
    // The identity belongs to the entry, not to its path: it stays the same across the rename
    // below.
    const QString before = publicationEntryIdentity(base + QStringLiteral("/a"), &error);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QDir().rename(base + QStringLiteral("/a"), base + QStringLiteral("/b")));
    EXPECT_EQ(publicationEntryIdentity(base + QStringLiteral("/b"), &error), before);

    ASSERT_TRUE(QFile::link(base + QStringLiteral("/b"), base + QStringLiteral("/link")));
    // A symbolic link is refused rather than followed, and the message carries errno=0 and
    // reparsePoint=1 for it.
    EXPECT_TRUE(publicationEntryIdentity(base + QStringLiteral("/link"), &error).isEmpty());
    EXPECT_EQ(error.code, QStringLiteral("VESPIRA_PUBLICATION_IDENTITY_FAILED"));
    EXPECT_EQ(error.message, QStringLiteral("Cannot identify publication entry path=%1 errno=0 reparsePoint=1")
                                 .arg(base + QStringLiteral("/link")));
}
