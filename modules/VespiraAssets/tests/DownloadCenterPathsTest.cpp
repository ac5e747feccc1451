// The Download Center's account and path rules.
#include "DownloadCenterPaths.h"
#include "DownloadStoreFixture.h"

#include "TestFiles.h"

#include <AppSettingsManager.h>
#include <DirAtlas.h>

#include <QDir>
#include <QFile>

using namespace ResourceCenterDownloadCenter;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

TEST(DownloadCenterRules, AccountVisibility)
{
    const QString a = QStringLiteral("scope-a");
    // Completed rows show whatever the account; active rows need sign-in, equal regions and equal
    // scopes. " scope-a " matches after trimming while "Scope-A" does not, so scopes compare
    // case-sensitively; a blank scope never matches, and the row labelled auto region stays hidden
    // even though both sides hold the same value.
    const struct { const char* label; bool completed, signedIn; int ctx; QString ctxScope; int row; QString rowScope; bool visible; } cases[] = {
        {"completed rows always", true, false, 0, {}, 0, {}, true},
        {"signed out", false, false, 3, a, 3, a, false},
        {"same account", false, true, 3, a, 3, QStringLiteral(" scope-a "), true},
        {"auto region", false, true, 1, a, 1, a, false},
        {"other region", false, true, 3, a, 4, a, false},
        {"blank scope", false, true, 3, QStringLiteral(" "), 3, QStringLiteral(" "), false},
        {"other account", false, true, 3, a, 3, QStringLiteral("Scope-A"), false},
    };
    // Each case passes completed, signed-in, context region and scope, then row region and scope,
    // and names its label on failure.
    for (const auto& c : cases)
        EXPECT_EQ(isVisibleForAccount(c.completed, c.signedIn, c.ctx, c.ctxScope, c.row, c.rowScope), c.visible) << c.label;
}

TEST(DownloadCenterRules, RemovesEmptyParentsButNeverTheRoot)
{
    const QString root = freshDir(QStringLiteral("dc/TarsilonDownload"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Org/Set")));
    ASSERT_TRUE(writeFile(root + QStringLiteral("/Other/keep.txt")));
    const QString removed = root + QStringLiteral("/Org/Set/model");
    // Walks up from the parent of the removed path, deleting empty folders and returning them
    // innermost first; "/nowhere" does not contain the path and is passed over, and the walk stops
    // below the matching root.
    const QStringList gone = removeEmptyParentFolders(removed, {QStringLiteral("/nowhere"), root});
    EXPECT_EQ(gone, (QStringList{root + QStringLiteral("/Org/Set"), root + QStringLiteral("/Org")}));
    EXPECT_TRUE(QFileInfo(root).isDir());

    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/A/B")));
    // A hidden file keeps A from being empty, so only B goes.
    ASSERT_TRUE(writeFile(root + QStringLiteral("/A/.hidden")));
    EXPECT_EQ(removeEmptyParentFolders(root + QStringLiteral("/A/B/model"), {root}),
              QStringList{root + QStringLiteral("/A/B")});
    // The parent of /x is the root itself, which is never removed.
    EXPECT_TRUE(removeEmptyParentFolders(root + QStringLiteral("/x"), {root}).isEmpty()) << "the root stays";
    // The given path still exists and holds keep.txt, so nothing is removed.
    EXPECT_TRUE(removeEmptyParentFolders(root + QStringLiteral("/Other"), {root}).isEmpty()) << "still exists";
    // A path under none of the roots removes nothing.
    EXPECT_TRUE(removeEmptyParentFolders(QStringLiteral("/elsewhere/x/y"), {root}).isEmpty());
}

TEST(DownloadCenterRules, FoldersTargetsAndContainedPaths)
{
    const QString base = freshDir(QStringLiteral("dc/locate"));
    ASSERT_TRUE(writeFile(base + QStringLiteral("/m/model.ply")));
    // A file resolves to its containing folder; an existing folder gives status 0, and a missing
    // or blank path gives status 1.
    EXPECT_EQ(locateDownloadFolder(base + QStringLiteral("/m/model.ply")).folderPath, base + QStringLiteral("/m"));
    EXPECT_EQ(locateDownloadFolder(base + QStringLiteral("/m")).status, 0);
    EXPECT_EQ(locateDownloadFolder(base + QStringLiteral("/none")).status, 1);
    EXPECT_EQ(locateDownloadFolder(QStringLiteral("  ")).status, 1);

    // The target's numeric fields are compared as raw numbers, and its four strings by their
    // concatenation in the order scope, resource, version, name.
    const TarsilonResourceOpen::OpenTarget t = makeCloudOpenTarget({QStringLiteral("/p.ply")}, QStringLiteral("s"),
                                                                   QStringLiteral("r"), QStringLiteral("v"), QStringLiteral("n"));
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.origin, 1);
    EXPECT_EQ(t.openMode, 0);
    EXPECT_EQ(t.source, 4);
    EXPECT_EQ(t.paths, QStringList{QStringLiteral("/p.ply")});
    EXPECT_EQ(t.cloudAccountScopeId + t.cloudResourceId + t.cloudVersion + t.displayName, QStringLiteral("srvn"));
    EXPECT_FALSE(t.hasRecentIdentity());

    const QString manifestPath = base + QStringLiteral("/m/download-manifest.json");
    // The materialisation state is accepted after trimming but compared with case, so "ready"
    // yields no file; a valid entry resolves relativeOpenablePath against the manifest's folder.
    EXPECT_EQ(openableFileFromManifest(manifestPath, {{"materializationState", " Ready "}, {"relativeOpenablePath", "model.ply"}}),
              base + QStringLiteral("/m/model.ply"));
    EXPECT_EQ(openableFileFromManifest(manifestPath, {{"materializationState", "ready"}, {"relativeOpenablePath", "model.ply"}}),
              QString());
    // Parent references, a leading ./, drive letters, absolute paths and UNC paths are all
    // refused.
    const char* refused[] = {"../m/model.ply", "./model.ply", "c:/model.ply", "/model.ply", "\\\\host\\share\\model.ply"};
    for (const char* relative : refused)
        EXPECT_EQ(openableFileFromManifest(manifestPath, {{"materializationState", "Ready"}, {"relativeOpenablePath", relative}}),
                  QString())
            << relative;
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/m/model.ply"), base + QStringLiteral("/m/linked.ply")));
    const QString outside = freshDir(QStringLiteral("dc/outside"));
    ASSERT_TRUE(writeFile(outside + QStringLiteral("/x.ply")));
    // A directory link inside the folder points elsewhere; a path through it is refused even
    // though the target file exists.
    ASSERT_TRUE(QFile::link(outside, base + QStringLiteral("/m/out")));
    EXPECT_EQ(openableFileFromManifest(manifestPath, {{"materializationState", "Ready"}, {"relativeOpenablePath", "out/x.ply"}}),
              QString())
        << "a link out of the folder";
    // Backslash separators are accepted within a relative path that stays inside the base.
    EXPECT_TRUE(ResourceCenterDownloadCenter::resolveContainedPath(base, QStringLiteral("m\\model.ply")));

    ResourceCenterDownloadDeletionJournal::Entry entry;
    entry.journalRootPath = base + QStringLiteral("/m/../m/");
    // The entry's root key drops the .. segment and the trailing slash.
    EXPECT_EQ(caseFoldedRootKey(entry), base + QStringLiteral("/m"));
}

TEST_F(DownloadStoreTest, DownloadCenterRootsAndResultFolders)
{
    const QString root = freshDir(QStringLiteral("dc2/TarsilonDownload"));
    // A stored copy makes this root known, and candidateDownloadRoots is expected to list it
    // first.
    storeCopy(root + QStringLiteral("/Org/model"), manifest(QStringLiteral("r"), root));
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(DirAtlas::getDefaultVespiraDownloadRootDirPath());
    const QStringList roots = candidateDownloadRoots();
    EXPECT_EQ(roots.first(), root);
    // The default root appears once even though it is also the configured root; the setting is
    // cleared again afterwards.
    EXPECT_EQ(roots.count(DirAtlas::getDefaultVespiraDownloadRootDirPath()), 1);
    AppSettingsManager::instance()->setVespiraDownloadRootDirectory(QString());

    ASSERT_TRUE(writeFile(root + QStringLiteral("/Org/model/a/b/m.ply")));
    // Orgs shares the prefix of Org; the test expects Orgs to give the root itself and not the
    // Org/model result folder.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Orgs")));
    EXPECT_EQ(managedRootForPath(root + QStringLiteral("/Org/model/a/b/m.ply")), root);
    // A .. step out to a sibling whose name starts with the root's name gives no root, and so does
    // a missing path.
    EXPECT_EQ(managedRootForPath(root + QStringLiteral("/../TarsilonDownloadX")), QString());
    EXPECT_EQ(managedRootForPath(root + QStringLiteral("/missing")), QString());

    // A file nested below a recorded copy maps to that copy's folder.
    EXPECT_EQ(resultFolderForPath(root + QStringLiteral("/Org/model/a/b/m.ply")), root + QStringLiteral("/Org/model"));
    EXPECT_EQ(resultFolderForPath(root + QStringLiteral("/Orgs")), root);

    // More than 32 levels below the recorded folder: the path's own folder.
    QString deep = root + QStringLiteral("/Org/model");
    // 33 extra d segments, one more than the limit.
    for (int i = 0; i < 33; ++i)
        deep += QStringLiteral("/d");
    ASSERT_TRUE(writeFile(deep + QStringLiteral("/m.ply")));
    EXPECT_EQ(resultFolderForPath(deep + QStringLiteral("/m.ply")), deep);
}
