// The deletion journal: entries and their path rules, backup removal, the takeover check, storage per
// root, the older journal file, the read-failure guard and the cross-process lock.
#include "JournalFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace TarsilonDownloadStorage;

// Helper process: holds a lock file until its input closes.
TEST(JournalHelper, DISABLED_Main)
{
    // The DISABLED_ prefix keeps this test out of a normal run. lockholder::start launches this
    // binary with this test's name so that it holds a journal lock, and closeWriteChannel on the
    // parent side ends it.
    lockholder::holdUntilInputCloses();
}

TEST_F(JournalTest, CreateEntryNamesABackupAndRejectsSourcesNotStrictlyInside)
{
    // storeCopy stores a manifest for the folder. Its cloudResourceId carries the region that
    // createEntry copies into serviceRegion, which is checked below.
    const QString folder = root + "/Org/result";
    writeFile(folder + "/scene.ply");
    storeCopy(folder, QJsonObject{{"accountScopeId", "scope"}, {"cloudResourceId", "vespira-v2|region=europe|org=o|dataset=d|fid=f"},
                                  {"cloudVersion", "v1"}, {"relativeDataPath", "scene.ply"}});
    // Both calls receive identical arguments for the same folder. The check that their ids differ
    // shows that an id is not derived from the path or the arguments.
    const J::Entry a = J::createEntry(root, folder, folder + "/download-manifest.json", {}, "R", "e", "scope", "res", "v1", false);
    const J::Entry b = J::createEntry(root, folder, folder + "/download-manifest.json", {}, "R", "e", "scope", "res", "v1", false);
    // An id is 32 lowercase hex characters.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(a.journalId).hasMatch()) << a.journalId.toStdString();
    EXPECT_NE(a.journalId, b.journalId);
    EXPECT_EQ(a.status, J::Deleting);
    EXPECT_EQ(a.sourceRelativePath, "Org/result");
    // A backup is named `.deleting/<folder name>.<first 12 characters of the id>.<17
    // digits>.deleting`. The 17 digits are the timestamp that timestampFromDeletingName decodes.
    EXPECT_TRUE(QRegularExpression(QString("^\\.deleting/result\\.%1\\.\\d{17}\\.deleting$").arg(a.journalId.left(12)))
                    .match(a.deletingRelativePath).hasMatch()) << a.deletingRelativePath.toStdString();
    EXPECT_EQ(a.deletingDirPath, root + "/" + a.deletingRelativePath);
    // A stored copy record exists for the folder, so a revision of 0 or more is recorded. In
    // verifyTakeover, -1 stands for "no stored revision".
    EXPECT_GE(a.copyRevision, 0);
    EXPECT_EQ(a.serviceRegion, "europe"); // from the stored manifest
    EXPECT_EQ(a.localPath, folder + "/scene.ply");
    EXPECT_EQ(a.cloudResourceId, "res"); // identity stays the caller's

    // Each case is refused: the root itself, a sibling beside the root, and a path that leaves the
    // root through "..". The source must lie strictly inside the root, and a refused entry comes
    // back with an empty journalId.
    for (const QString& bad : {root, base + "/elsewhere", root + "/../elsewhere"}) {
        QDir().mkpath(bad);
        EXPECT_TRUE(J::createEntry(root, bad, {}, {}, {}, {}, {}, {}, {}, false).journalId.isEmpty()) << bad.toStdString();
    }

    // A copy whose name ends in a space beside `folder`: its entry names it, never its trimmed neighbour.
    const QString spaced = folder + " ";
    // The trailing space must survive in the source path, the relative path and the backup name
    // alike. Otherwise the entry would point at the neighbouring `result` folder.
    writeFile(spaced + "/scene.ply");
    storeCopy(spaced, QJsonObject{{"accountScopeId", "scope"}, {"cloudResourceId", "vespira-v2|region=europe|org=o|dataset=d|fid=f"},
                                  {"cloudVersion", "v1"}, {"relativeDataPath", "scene.ply"}});
    J::Entry c = J::createEntry(root, spaced, spaced + "/download-manifest.json", {}, "R", "e", "scope", "res", "v1", false);
    EXPECT_EQ(c.sourceDirPath, spaced);
    EXPECT_EQ(c.sourceRelativePath, "Org/result ");
    EXPECT_TRUE(c.deletingRelativePath.startsWith(".deleting/result ." + c.journalId.left(12))) << c.deletingRelativePath.toStdString();
    EXPECT_EQ(c.localPath, spaced + "/scene.ply");
    QString invalid;
    EXPECT_TRUE(J::validateEntryPaths(c, &invalid)) << invalid.toStdString();
    // rebaseEntryPaths rewrites sourceDirPath under the canonical root and keeps the trailing
    // space.
    ASSERT_TRUE(J::rebaseEntryPaths(c));
    EXPECT_EQ(c.sourceDirPath, QFileInfo(root).canonicalFilePath() + "/Org/result ");
}

TEST_F(JournalTest, RelativePathsAndBackupTimestamps)
{
    // Each case pairs an input with its normalised form, or with nullptr where it must be refused.
    // Backslashes become slashes, doubled slashes collapse and surrounding spaces stay. Absolute
    // paths, drive letters, "." or ".." segments, and empty, blank or slash-only inputs are
    // refused.
    const struct { const char* text; const char* expected; } relative[] = {
        {"a\\b\\c", "a/b/c"}, {" a//b/ ", " a/b/ "}, {"m /s", "m /s"}, {"/a", nullptr}, {"c:/a", nullptr},
        {"a/./b", nullptr}, {"a/../b", nullptr}, {"", nullptr}, {"  ", nullptr}, {"//", nullptr},
    };
    for (const auto& c : relative) {
        QString out;
        EXPECT_EQ(J::normalizeRelativePath(c.text, &out), c.expected != nullptr) << c.text;
        if (c.expected) {
            EXPECT_EQ(out, c.expected);
        }
    }
    // The 17 digits read as year, month, day, hour, minute, second and milliseconds: 2026 01 02 03
    // 04 05 678 gives 2026-01-02T03:04:05.678Z.
    EXPECT_EQ(J::timestampFromDeletingName("result.0123456789ab.20260102030405678.deleting"), "2026-01-02T03:04:05.678Z");
    // Only 16 digits, so no timestamp is returned.
    EXPECT_EQ(J::timestampFromDeletingName("result.0123456789ab.2026010203040567.deleting"), "");
    EXPECT_EQ(J::timestampFromDeletingName("result.0123456789ab.20261302030405678.deleting"), ""); // month 13
}

TEST_F(JournalTest, ValidationRefusesLinksAndPathsOutsideTheirRoot)
{
    // No case may delete through a link: keep.txt outside the root must still exist once all cases
    // have run.
    const QString outside = base + "/outside";
    writeFile(outside + "/keep.txt");
    struct Case
    {
        const char* name;
        std::function<void(J::Entry&)> arrange;
        const char* message;
    };
    // An empty message marks the one case that must pass validation. Every other case must fail
    // with exactly that text.
    const Case cases[] = {
        {"valid", [](J::Entry&) {}, ""},
        {"symlinked .deleting", [&](J::Entry&) { QFile::link(outside, root + "/.deleting"); },
         "Managed .deleting root must not be a symbolic link or mount point."},
        {"backup is a link", [&](J::Entry& e) {
             // .deleting is created first so that the backup path inside it can be made a link.
             QDir().mkpath(root + "/.deleting");
             QFile::link(outside, e.deletingDirPath);
         }, "Download deletion target must not be a symbolic link or mount point."},
        {"source relative path into .deleting", [](J::Entry& e) { e.sourceRelativePath = ".deleting/x"; },
         "Download deletion source escaped the managed download root."},
        {"backup relative path outside .deleting", [](J::Entry& e) { e.deletingRelativePath = "other/x"; },
         "Download deletion target escaped the managed .deleting directory."},
        {"source reached through a link", [&](J::Entry& e) {
             // With the relative path cleared, validation has only sourceDirPath to go on, and it
             // resolves through the link to a place outside the root.
             QFile::link(outside, root + "/linked");
             e.sourceRelativePath.clear();
             e.sourceDirPath = root + "/linked";
         }, "Download deletion source resolved outside the canonical managed root."},
        {"no root", [](J::Entry& e) { e.journalRootPath.clear(); }, "Download deletion journal paths are incomplete."},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh root. The links a case made are also removed by name
        // before the next case builds its entry.
        QDir(root).removeRecursively();
        QFile::remove(root + "/.deleting");
        QDir().mkpath(root);
        J::Entry e = folderEntry();
        ASSERT_FALSE(e.journalId.isEmpty());
        c.arrange(e);
        // The error is preset to "stale", so the equality check afterwards shows that a passing
        // validation clears it.
        QString error = "stale";
        EXPECT_EQ(J::validateEntryPaths(e, &error), QString(c.message).isEmpty()) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        QFile::remove(root + "/.deleting");
        QFile::remove(root + "/linked");
    }
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
}

// refreshEntryStatus judges an entry only from the folders it finds on disk and the entry's own
// flags. Each case recreates the state left by a crash at one point of a deletion.
TEST_F(JournalTest, RefreshGivesTheStateEachCrashLeaves)
{
    struct Case
    {
        const char* name;
        bool moved;        // the folder went into its backup
        bool removed;      // the backup went too
        bool takeoverMark; // the entry says it was taken over
        // The entry was made for a replacement copy.
        bool replacement;
        // The replacement's metadata was committed.
        bool committed;
        // The expected status after refresh.
        int status;
        // The expected takeoverCompleted after refresh.
        bool takeover;
        // The expected error message; empty when there is none.
        const char* message;
    };
    // Once the folder has moved, takeover counts as complete whether or not the mark was written.
    // A missing backup reads as Deleted. An uncommitted replacement turns into DeleteFailed even
    // after the move.
    const Case cases[] = {
        {"before the move", false, false, false, false, false, J::DeleteFailed, false,
         "The previous delete operation did not take ownership of the folder."},
        {"after the move, before the mark", true, false, false, false, false, J::Deleting, true, ""},
        {"after the mark", true, false, true, false, false, J::Deleting, true, ""},
        {"backup gone before the final write", true, true, true, false, false, J::Deleted, true, ""},
        {"uncommitted replacement", true, false, true, true, false, J::DeleteFailed, true,
         "Replacement metadata is not committed; the previous copy is preserved."},
        {"committed replacement", true, false, true, true, true, J::Deleting, true, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder (Org/r0, Org/r1, …) so that no backups collide.
        J::Entry e = folderEntry(QString("Org/r%1").arg(n++), c.replacement);
        e.replacementMetadataCommitted = c.committed;
        e.takeoverCompleted = c.takeoverMark;
        if (c.moved)
            takeOver(e);
        if (c.removed)
            QDir(e.deletingDirPath).removeRecursively();
        const J::Entry r = J::refreshEntryStatus(e);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.takeoverCompleted, c.takeover) << c.name;
        EXPECT_EQ(r.errorMessage, c.message) << c.name;
    }
}

TEST_F(JournalTest, DeleteBackupRemovesLinksNotTheirTargetsAndReadOnlyFiles)
{
    const QString outside = base + "/outside";
    writeFile(outside + "/keep.txt", "precious");
    J::Entry e = folderEntry();
    takeOver(e);
    // A link inside the backup that points outside the root: it must go, but its target must stay.
    ASSERT_TRUE(QFile::link(outside, e.deletingDirPath + "/linkToOutside"));
    // A read-only file (0444) inside a read-only directory (0555); deleteBackup must still remove
    // both.
    writeFile(e.deletingDirPath + "/sub/readonly.bin");
    ::chmod(QFile::encodeName(e.deletingDirPath + "/sub/readonly.bin").constData(), 0444);
    ::chmod(QFile::encodeName(e.deletingDirPath + "/sub").constData(), 0555);

    QString error = "stale";
    EXPECT_TRUE(J::deleteBackup(e, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(e.deletingDirPath));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "precious");
    // The backup is already gone, so this second call still reports success.
    EXPECT_TRUE(J::deleteBackup(e, &error)) << "a missing backup counts as removed";

    // An uncommitted replacement makes deleteBackup refuse and keep the backup, with the same
    // message that refresh gives.
    J::Entry replacement = folderEntry("Org/other", true);
    takeOver(replacement);
    EXPECT_FALSE(J::deleteBackup(replacement, &error));
    EXPECT_EQ(error, "Replacement metadata is not committed; the previous copy is preserved.");
    EXPECT_TRUE(QFileInfo::exists(replacement.deletingDirPath));
}

TEST_F(JournalTest, VerifyTakeoverMarksOnlyTheRevisionItSaw)
{
    const QString folder = root + "/Org/result";
    writeFile(folder + "/scene.ply");
    storeCopy(folder, manifest());
    // No manifest path is given, yet the stored copy record still gives the entry a revision.
    J::Entry e = J::createEntry(root, folder, {}, {}, "R", "e", "scope-1", "res-1", "md5=abc|size=3", false);
    ASSERT_GE(e.copyRevision, 0);
    takeOver(e);
    QString error;
    // Takeover cannot be verified while the backup is still on disk.
    EXPECT_FALSE(J::verifyTakeover(e, &error));
    EXPECT_EQ(error, "The deletion backup still exists.");
    QDir(e.deletingDirPath).removeRecursively();

    J::Entry untouched = e;
    // With no stored revision, verification succeeds without any request to the storage port. The
    // intercept counts those requests.
    untouched.copyRevision = -1;
    int calls = 0;
    intercept = [&](const Request&) -> std::optional<Result> { ++calls; return std::nullopt; };
    EXPECT_TRUE(J::verifyTakeover(untouched, &error));
    EXPECT_EQ(calls, 0) << "no stored revision: the port is not asked";

    J::Entry stale = e;
    // A stored revision different from the one the entry saw means a newer copy. Verification
    // still succeeds but leaves that record's state alone.
    stale.copyRevision = e.copyRevision + 5;
    EXPECT_TRUE(J::verifyTakeover(stale, &error));
    EXPECT_NE(storedRecord(folder).value("state").toString(), "Deleted") << "a newer copy is left alone";

    // With the matching revision, the stored record's state becomes Deleted.
    EXPECT_TRUE(J::verifyTakeover(e, &error)) << error.toStdString();
    EXPECT_EQ(storedRecord(folder).value("state").toString(), "Deleted");
}

TEST_F(JournalTest, EntriesAreStoredPerRootWithMarkerAndGoWithTheLastOne)
{
    J::Entry a = folderEntry("Org/a");
    J::Entry b = folderEntry("Org/b");
    QString error;
    ASSERT_TRUE(J::writeEntry(a, &error)) << error.toStdString();
    ASSERT_TRUE(J::writeEntry(b, &error)) << error.toStdString();
    // Both entries share one deletion record for the root. Its transactionId is the canonical root
    // path.
    QList<QJsonObject> records = deletionRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("transactionId").toString(), J::canonicalPath(root));
    EXPECT_EQ(records[0].value("version").toInt(), 1);
    const QJsonArray stored = records[0].value("entries").toArray();
    ASSERT_EQ(stored.size(), 2);
    // A serialised entry has 21 keys.
    EXPECT_EQ(stored[0].toObject().keys().size(), 21);
    // The marker is 26 characters plus a newline, 27 bytes in all.
    EXPECT_EQ(readFile(J::markerFilePath(root)), QByteArray("TarsilonDownloadDeletionV1\n"));
    EXPECT_EQ(readFile(J::markerFilePath(root)).size(), 27);

    a.takeoverCompleted = true;
    // The backup must exist so that this entry stays pending. It also keeps .deleting in place
    // after the last removal.
    takeOver(a);
    ASSERT_TRUE(J::updateEntryStatus(a, J::Deleting, "  ", &error));
    // This list stays empty until collectPendingCleanup has run, because only reconciliation
    // learns the roots.
    EXPECT_TRUE(J::entriesWithValidPaths().isEmpty()) << "roots are known only after a reconciliation";
    ASSERT_TRUE(J::collectPendingCleanup({}, &error)) << error.toStdString();
    EXPECT_TRUE(J::entriesWithValidPaths().size() == 1 && J::entriesWithValidPaths()[0].journalId == a.journalId);

    // Removing one of the two entries keeps the record.
    ASSERT_TRUE(J::removeEntry({root, b.journalId}, &error));
    EXPECT_EQ(deletionRecords().size(), 1);
    // Removing the last entry drops the record and the marker file.
    ASSERT_TRUE(J::removeEntry({root, a.journalId}, &error));
    EXPECT_TRUE(deletionRecords().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(J::markerFilePath(root)));
    EXPECT_TRUE(QFileInfo::exists(root + "/.deleting")) << "a folder that still holds a backup stays";
    EXPECT_TRUE(J::removeEntry({root, ""}, &error)) << "an empty id changes nothing";
    // An unreachable root fails with a fixed message.
    EXPECT_FALSE(J::removeEntry({base + "/gone", "x"}, &error));
    EXPECT_EQ(error, "Download deletion journal root is unavailable.");
}

TEST_F(JournalTest, AnOlderJournalFileIsReadThenMigratedByTheNextWrite)
{
    J::Entry old = folderEntry("Org/old");
    J::Entry fresh = folderEntry("Org/new");
    // The older file has the same shape as a record: version 1 and an entries array.
    writeFile(J::legacyJournalFilePath(root),
              QJsonDocument(QJsonObject{{"version", 1}, {"entries", QJsonArray{J::entryToJson(old)}}}).toJson());
    // With no record stored, loadJournalEntries reads the older file.
    const QList<J::Entry> loaded = J::loadJournalEntries(root);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].journalId, old.journalId);

    QString error;
    // The next write moves the old entry into the record beside the new one, then removes the
    // older file.
    ASSERT_TRUE(J::writeEntry(fresh, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(J::legacyJournalFilePath(root)));
    const QList<QJsonObject> records = deletionRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("entries").toArray().size(), 2);
}

TEST_F(JournalTest, AnUnreadableStoreNeverLetsASaveOverwriteTheJournal)
{
    J::Entry a = folderEntry("Org/a");
    QString error;
    ASSERT_TRUE(J::writeEntry(a, &error));
    // Listing transactions fails. writeEntry must then refuse, rather than store a record built
    // from an empty list that would drop entry a.
    intercept = [](const Request& r) -> std::optional<Result> {
        if (r.operation == ListTransactions)
            return Result{false, false, false, {}, "disk I/O error"};
        return std::nullopt;
    };
    EXPECT_FALSE(J::writeEntry(folderEntry("Org/b"), &error));
    EXPECT_EQ(error, "Download transaction storage could not be read; no journal was overwritten.");
    // The intercept is cleared so that deletionRecords can read the store.
    intercept = nullptr;
    const QList<QJsonObject> records = deletionRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("entries").toArray().size(), 1);
}

TEST_F(JournalTest, AnotherProcessHoldingTheLockDelaysWritesAndIsReportedByReconciliation)
{
    const QString other = base + "/other";
    QDir().mkpath(other);
    J::Entry here = folderEntry("Org/here");
    writeFile(other + "/Org/there/scene.ply");
    // An entry under a second root, stored in that root's own record and not covered by the held
    // lock.
    J::Entry there = J::createEntry(other, other + "/Org/there", {}, {}, "T", "e", "s", "r", "v", false);
    QString error;
    ASSERT_TRUE(J::writeEntry(here, &error));
    ASSERT_TRUE(J::writeEntry(there, &error));

    QProcess helper;
    // The helper process holds the first root's lock until its input closes.
    ASSERT_TRUE(lockholder::start(helper, J::lockFilePath(root), "JournalHelper.DISABLED_Main"));
    QElapsedTimer timer;
    timer.start();
    // writeEntry waits for the lock, at least 4.5 s here, and then fails with a timeout that names
    // the lock file.
    EXPECT_FALSE(J::writeEntry(here, &error));
    EXPECT_GE(timer.elapsed(), 4500);
    EXPECT_EQ(error, "Timed out waiting for the cross-process download deletion journal lock: " + J::lockFilePath(root));

    QHash<QString, QString> failures;
    timer.restart();
    // Reconciliation does not wait for a held lock. It reports the locked root with its path as a
    // prefix, lists it in failures by canonical path, and still processes the other root.
    EXPECT_FALSE(J::collectPendingCleanup({}, &error, &failures));
    EXPECT_LT(timer.elapsed(), 4000) << "reconciliation does not wait";
    EXPECT_EQ(error, root + ": Timed out waiting for the cross-process download deletion journal lock: "
                         + J::lockFilePath(root));
    EXPECT_EQ(failures.keys(), QStringList{J::canonicalPath(root)});
    // The other root was reconciled: its untouched source reads DeleteFailed now.
    const QList<J::Entry> all = J::entries();
    const auto it = std::find_if(all.begin(), all.end(), [&](const J::Entry& e) { return e.journalId == there.journalId; });
    ASSERT_NE(it, all.end());
    // The other root's source folder never moved, so refresh gives DeleteFailed, as in the "before
    // the move" case.
    EXPECT_EQ(it->status, J::DeleteFailed);
    // Closing the helper's input ends it; up to 60 s are allowed.
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(60000));
}
