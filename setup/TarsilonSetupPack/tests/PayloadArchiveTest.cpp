/*
 * Tests the payload archive side of the package builder. It checks member paths and link targets
 * case by case, then writes a gzip tar archive, unpacks it with the system's tar and checks that
 * content and a relative link survive. It also checks that an archive whose member list holds any
 * bad member is refused with an error and no file. Finally it reads an ELF file's needed libraries
 * and rewrites its run path in place.
 */
#include <TarsilonSetupPack/PackageBuilder.h>

#include <TestFiles.h>

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tarsilon::setuppack;
using namespace tarsilon::test;

TEST(PayloadArchive, MemberPathsAndLinks)
{
    const struct
    {
        const char* path;
        bool safe;
    } paths[] = {{"payload/Tarsilon", true}, {"payload/", true}, {"TarsilonSetup", true}, {"a/../b", false},
                 {"..", false}, {"/etc/passwd", false}, {"a//b", false}, {"./a", false}, {"", false},
                 {"a/\nb", false}, {"a/..", false}, {"..a/b..", true}};
    for (const auto& p : paths)
        EXPECT_EQ(isSafeMemberPath(QString::fromLatin1(p.path)), p.safe) << p.path;

    const struct
    {
        const char* member;
        const char* target;
        bool safe;
    } links[] = {{"payload/libA.so", "libA.so.1", true},
                 {"payload/sub/x", "../libA.so", true},
                 {"payload/sub/x", "../../TarsilonSetup", true},
                 {"payload/x", "../../outside", false},
                 {"x", "../x", false},
                 {"payload/x", "/usr/lib/libc.so.6", false},
                 {"payload/x", "a/../../..", false},
                 {"payload/x", "", false}};
    for (const auto& l : links)
        EXPECT_EQ(isSafeLinkTarget(QString::fromLatin1(l.member), QString::fromLatin1(l.target)), l.safe)
            << l.member << " -> " << l.target;
}

TEST(PayloadArchive, WritesFilesAndLinksAndRefusesUnsafeMembersFirst)
{
    const QString dir = freshDir("archive");
    ASSERT_TRUE(writeFile(dir + "/src/payload/libA.so.1", QByteArray(100000, 'a')));
    // A relative link inside the tree, which must survive as a link.
    ASSERT_TRUE(QFile::link("libA.so.1", dir + "/src/payload/libA.so"));
    // An absolute link, kept out of `good` and used below as a refused member.
    ASSERT_TRUE(QFile::link("/etc/passwd", dir + "/src/payload/out"));
    // The folder's own entry comes before its contents.
    const QList<ArchiveMember> good{{"payload", dir + "/src/payload"},
                                    {"payload/libA.so.1", dir + "/src/payload/libA.so.1"},
                                    {"payload/libA.so", dir + "/src/payload/libA.so"}};
    QString error;
    ASSERT_TRUE(writePayloadArchive(dir + "/good.tar.gz", good, &error)) << qPrintable(error);
    QDir().mkpath(dir + "/x");
    // Unpacking with the system's tar shows the output is an ordinary gzip tar.
    ASSERT_EQ(QProcess::execute("tar", {"-xzf", dir + "/good.tar.gz", "-C", dir + "/x"}), 0);
    EXPECT_EQ(readFile(dir + "/x/payload/libA.so"), QByteArray(100000, 'a'));
    // symLinkTarget resolves the link, so an absolute path inside the unpacked folder means the
    // link stayed relative and points to libA.so.1.
    EXPECT_EQ(QFileInfo(dir + "/x/payload/libA.so").symLinkTarget(), dir + "/x/payload/libA.so.1");

    const struct
    {
        const char* label;
        ArchiveMember member;
    } refused[] = {{"absolute member", {"/payload/libA.so.1", dir + "/src/payload/libA.so.1"}},
                   {"dot-dot member", {"payload/../../libA.so.1", dir + "/src/payload/libA.so.1"}},
                   {"link pointing out", {"payload/out", dir + "/src/payload/out"}},
                   {"missing source", {"payload/missing", dir + "/src/payload/missing"}}};
    for (const auto& r : refused) {
        QList<ArchiveMember> members = good;
        // The bad member comes after the good ones, so a writer that checked members only as it
        // wrote them would already have output for the good ones.
        members.append(r.member);
        EXPECT_FALSE(writePayloadArchive(dir + "/bad.tar.gz", members, &error)) << r.label;
        EXPECT_FALSE(error.isEmpty()) << r.label;
        // A refused write leaves no file behind.
        EXPECT_FALSE(QFile::exists(dir + "/bad.tar.gz")) << r.label;
    }
}

TEST(PayloadArchive, NeededLibrariesOfAnElfFile)
{
    QStringList names;
    // The test program itself is an ELF file linked against Qt 5 Core.
    ASSERT_TRUE(neededLibraries(QCoreApplication::applicationFilePath(), &names));
    EXPECT_TRUE(names.contains("libQt5Core.so.5")) << qPrintable(names.join(' '));
    const QString dir = freshDir("elf");
    ASSERT_TRUE(writeFile(dir + "/script", "#!/bin/sh\n"));
    EXPECT_FALSE(neededLibraries(dir + "/script", &names));
    // The first 200 bytes of a real ELF file: the header is there but the tables it points to are
    // not.
    ASSERT_TRUE(writeFile(dir + "/truncated", readFile(QCoreApplication::applicationFilePath()).left(200)));
    EXPECT_FALSE(neededLibraries(dir + "/truncated", &names));
}

TEST(PayloadArchive, RunPathIsRewrittenInPlace)
{
    const QString dir = freshDir("runpath");
    // A library of the build tree: its run path names the build's bin folder.
    QString source;
    QString runPath;
    for (const QString& name : QDir(TARSILON_BIN_DIR).entryList({"lib*.so"}, QDir::Files, QDir::Name)) {
        // 13 is the length of "$ORIGIN/../..": the rewrite is done in place, so the old run path
        // must be at least that long.
        if (readRunPath(TARSILON_BIN_DIR "/" + name, &runPath) && runPath.size() >= 13) {
            source = TARSILON_BIN_DIR "/" + name;
            break;
        }
    }
    ASSERT_FALSE(source.isEmpty()) << "no library with a run path in " TARSILON_BIN_DIR;
    const QString copy = dir + "/library.so";
    ASSERT_TRUE(QFile::copy(source, copy));
    QStringList before;
    ASSERT_TRUE(neededLibraries(copy, &before));
    QString error;
    ASSERT_TRUE(setRunPath(copy, "$ORIGIN/../..", &error)) << qPrintable(error);
    ASSERT_TRUE(readRunPath(copy, &runPath));
    EXPECT_EQ(runPath, "$ORIGIN/../..");
    QStringList names;
    EXPECT_TRUE(neededLibraries(copy, &names));
    // The rewrite left the needed-library entries reading the same.
    EXPECT_EQ(names, before) << "the needed names are untouched";
    // 64 characters no longer fit into the 13-character string just written.
    EXPECT_FALSE(setRunPath(copy, QByteArray(64, 'x'), &error)) << "longer than the old string";
    ASSERT_TRUE(writeFile(dir + "/text", "not elf"));
    EXPECT_FALSE(setRunPath(dir + "/text", "$ORIGIN", &error));
}
