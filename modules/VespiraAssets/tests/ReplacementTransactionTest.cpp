// The replacement transaction: eligibility of earlier copies, journaling and takeover, promotion of the
// new copy, the default no-replace move, and the states a crash at each step leaves for reconciliation.
#include "JournalFixture.h"
#include "ResourceIndexService.h"
#include "TestArchives.h"
#include "VespiraDownloadReplacementTransaction.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <iostream>

namespace R = VespiraDownloadReplacementTransaction;

namespace {

// Every request and candidate in these tests shares this one identity, so a candidate stays
// eligible unless a test changes one of its fields, as the skip cases in the eligibility test do
// one field at a time.
R::Identity identity()
{
    return {"europe", "scope", "res", "md5=a|size=4", "fid"};
}

// Places the published copy under root/.staging/task/complete with the openable and data files
// inside it; SetUp writes both files. No destinationPath is set, so promotion goes to the first
// taken-over copy's folder if there is one, and otherwise nothing is promoted.
R::Request requestFor(const QString& root)
{
    R::Request request;
    request.publishedPath = root + "/.staging/task/complete";
    request.openablePath = request.publishedPath + "/model/scene.ply";
    request.dataFilePath = request.publishedPath + "/model.zip";
    request.displayName = "Result";
    request.entryId = "entry-1";
    request.identity = identity();
    return request;
}

// Downloaded and with the shared identity, and openableResultReady and dataFileComplete left at
// their defaults, which the eligibility test shows must not be true; such a candidate is eligible
// as long as its folder exists.
R::Candidate candidateAt(const QString& root, const QString& folder)
{
    R::Candidate c;
    c.rootPath = root;
    c.directoryPath = folder;
    c.identity = identity();
    c.downloaded = true;
    return c;
}

// Substitute operations that do the real moves but record every call.
struct Recorder
{
    // Each entry names the operation and its key argument in call order, so a test can compare the
    // whole sequence with one QStringList.
    QStringList calls;
    // When set, the journal write fails with a text that the transaction reports as the failure
    // message.
    bool failJournal = false;
    bool failMove = false;

    // The lambdas capture this, so the Recorder must outlive every use of the returned Operations;
    // each test keeps both in the same scope.
    R::Operations operations()
    {
        R::Operations ops;
        ops.writeJournalEntry = [this](const J::Entry& e, QString* error) {
            // The takeoverCompleted flag is logged as 0 or 1, which shows the journal written once
            // before the takeover move and once after it.
            calls << QString("write:%1").arg(e.takeoverCompleted);
            if (failJournal)
                *error = "journal refused";
            return !failJournal;
        };
        ops.moveDirectory = [this](const QString& from, const QString& to, QString* error) {
            // Only the target's last path component is logged: the backup folder's name for a
            // takeover, the candidate folder's name for a promotion.
            calls << "move:" + QFileInfo(to).fileName();
            if (failMove)
                return false; // no text: the transaction names the paths itself
            // A real rename, so files do move; on failure the comma expression sets the error text
            // and yields false.
            return QDir().rename(from, to) || (*error = "rename failed", false);
        };
        ops.updateJournalStatus = [this](const J::Entry&, J::Status status, const QString& message) {
            // Logs the numeric status and the first 20 characters of the message, enough to match
            // the start of the failure text.
            calls << QString("status:%1:%2").arg(status).arg(message.left(20));
            return true;
        };
        return ops;
    }
};

} // namespace

// Helper process: runs one replacement ("replace") or deletes the first taken-over copy ("delete") on
// the root TARSILON_TEST_HELPER_PATH with the database TARSILON_TEST_HELPER_DB.
TEST(ReplacementHelper, DISABLED_Main)
{
    // Started as a child process by runHelper, which only checks whether this process crashed; the
    // printed lines are for reading by hand.
    ResourceIndexService service(qEnvironmentVariable("TARSILON_TEST_HELPER_DB"), nullptr);
    QString error;
    ASSERT_TRUE(service.start(nullptr, &error)) << error.toStdString();
    // The download storage port comes from this service for the run and is reset to empty at the
    // end.
    TarsilonDownloadStorage::installPort(service.getDownloadStoragePort());
    const QString root = qEnvironmentVariable("TARSILON_TEST_HELPER_PATH");
    if (qEnvironmentVariable("TARSILON_TEST_HELPER_MODE") == "replace") {
        R::Request request = requestFor(root);
        request.candidates = {candidateAt(root, root + "/Org/result")};
        const R::Result r = R::execute(request, R::getDefaultOperations());
        std::cout << "failures=" << r.failures.size() << std::endl;
    } else {
        // value(0) gives a default entry on an empty journal; the crash test runs this mode only
        // after a replace run has left one entry.
        J::Entry e = J::loadJournalEntries(root).value(0);
        // Marking the entry committed is what allows deleteReplacedCopy to remove the backup;
        // without it the delete refuses.
        e.replacementMetadataCommitted = true;
        ASSERT_TRUE(J::writeEntry(e, &error)) << error.toStdString();
        std::cout << "deleted=" << R::deleteReplacedCopy(e) << std::endl;
    }
    TarsilonDownloadStorage::installPort({});
}

class ReplacementTest : public JournalTest
{
protected:
    void SetUp() override
    {
        // Each test starts with a usable published copy, with both files present and non-empty
        // inside publishedPath.
        JournalTest::SetUp();
        request = requestFor(root);
        writeFile(request.openablePath, "ply");
        writeFile(request.dataFilePath, "zip");
    }
    QString earlierCopy(const QString& name = "Org/result")
    {
        // An earlier copy is a folder whose one child is a partial data file; the crash test
        // relies on that single child when it finds the backup empty.
        const QString folder = root + "/" + name;
        writeFile(folder + "/model.zip.partial", "part");
        return folder;
    }
    // Runs the helper; true when it died at its crash point.
    bool runHelper(const QString& mode, const QString& crashPoint)
    {
        // Reruns this test binary, filtered to the disabled helper test, with the root and
        // database passed through the environment. The 60 s wait bounds a hung child, and
        // CrashExit tells a crash apart from a normal exit or a failed assertion.
        QProcess helper;
        QProcessEnvironment env = testhelper::helperEnvironment(mode, {{"TARSILON_TEST_HELPER_PATH", root},
                                                                       {"TARSILON_TEST_HELPER_DB", databasePath}});
        env.insert("TARSILON_TEST_CRASH_POINT", crashPoint);
        helper.setProcessEnvironment(env);
        helper.start(QCoreApplication::applicationFilePath(), testhelper::helperArguments("ReplacementHelper.DISABLED_Main"));
        EXPECT_TRUE(helper.waitForFinished(60000));
        return helper.exitStatus() == QProcess::CrashExit;
    }

    // Rebuilt by SetUp for each test, so tests may change it freely.
    R::Request request;
};

TEST_F(ReplacementTest, AnUnusablePublishedCopyMovesNothing)
{
    // Each case spoils one property on its own copy of the request. The transaction must refuse
    // before any journal or move call and leave the candidate in place.
    const QString folder = earlierCopy();
    request.candidates = {candidateAt(root, folder)};
    const struct { const char* name; std::function<void(R::Request&)> spoil; } cases[] = {
        {"openable file missing", [](R::Request& r) { r.openablePath += ".missing"; }},
        {"openable file empty", [](R::Request& r) { writeFile(r.publishedPath + "/empty.ply", ""); r.openablePath = r.publishedPath + "/empty.ply"; }},
        {"openable file outside", [this](R::Request& r) { writeFile(base + "/outside.ply"); r.openablePath = base + "/outside.ply"; }},
        {"data file outside", [this](R::Request& r) { r.dataFilePath = base + "/outside.zip"; }},
    };
    for (const auto& c : cases) {
        R::Request r = request;
        c.spoil(r);
        Recorder recorder;
        const R::Result result = R::execute(r, recorder.operations());
        ASSERT_EQ(result.failures.size(), 1) << c.name;
        EXPECT_EQ(result.failures[0].stage, R::invalidPublishedCopy) << c.name;
        EXPECT_EQ(result.failures[0].message, "Published Vespira copy is not usable for replacement.");
        EXPECT_TRUE(recorder.calls.isEmpty()) << c.name;
    }
    EXPECT_TRUE(QFileInfo::exists(folder + "/model.zip.partial"));
}

TEST_F(ReplacementTest, OnlyEligibleCopiesAreTakenOverAndTheNewCopyTakesTheFirstPlace)
{
    // With no candidates the transaction calls no operation and returns the published path
    // unchanged.
    Recorder recorder;
    EXPECT_TRUE(R::execute(request, recorder.operations()).failures.isEmpty());
    EXPECT_TRUE(recorder.calls.isEmpty()) << "no candidates: nothing happens";
    EXPECT_EQ(R::execute(request, recorder.operations()).publishedPath, request.publishedPath);

    // The only eligible candidate is put last, so the result also shows that the skipped ones
    // ahead of it do not stop the scan.
    const QString first = earlierCopy("Org/first");
    QList<R::Candidate> skipped;
    auto add = [&](const char* name, std::function<void(R::Candidate&)> change) {
        R::Candidate c = candidateAt(root, earlierCopy(QString("Org/skip-%1").arg(name)));
        change(c);
        skipped << c;
    };
    // The skip cases are: the folder is the published copy itself, the copy is not downloaded, the
    // result is already ready or the data already complete, the fid is blank, the cloudVersion
    // differs, or the folder does not exist.
    add("published", [&](R::Candidate& c) { c.directoryPath = request.publishedPath; });
    add("notDownloaded", [](R::Candidate& c) { c.downloaded = false; });
    add("ready", [](R::Candidate& c) { c.openableResultReady = true; });
    add("complete", [](R::Candidate& c) { c.dataFileComplete = true; });
    add("blankPart", [](R::Candidate& c) { c.identity.fid = " "; });
    add("otherVersion", [](R::Candidate& c) { c.identity.cloudVersion = "v2"; });
    add("missing", [&](R::Candidate& c) { c.directoryPath = root + "/Org/none"; });
    request.candidates = skipped + QList<R::Candidate>{candidateAt(root, first)};

    const R::Result result = R::execute(request, recorder.operations());
    EXPECT_TRUE(result.failures.isEmpty());
    ASSERT_EQ(result.takenOver.size(), 1);
    const J::Entry& e = result.takenOver[0];
    EXPECT_TRUE(e.takeoverCompleted);
    EXPECT_TRUE(e.replacementCleanup);
    // The journal is written with the takeover not done, then the candidate moves to the backup,
    // then the journal marks the takeover done, and only then does the new copy move into the
    // freed folder. A crash between any two of these steps leaves a journal entry that says where
    // the data is.
    EXPECT_EQ(recorder.calls, QStringList({"write:0", "move:" + QFileInfo(e.deletingDirPath).fileName(), "write:1",
                                           "move:first"}));
    EXPECT_EQ(result.publishedPath, first);
    EXPECT_EQ(result.openablePath, first + "/model/scene.ply");
    EXPECT_EQ(result.dataFilePath, first + "/model.zip");
    EXPECT_EQ(readFile(first + "/model/scene.ply"), "ply");
    // The taken-over partial data survives under the backup path until a committed delete removes
    // it.
    EXPECT_EQ(readFile(e.deletingDirPath + "/model.zip.partial"), "part");
}

TEST_F(ReplacementTest, CandidateFailuresAreRecordedAndTheNewCopyIsStillPromoted)
{
    const QString folder = earlierCopy();
    request.candidates = {candidateAt(root, folder)};
    request.destinationPath = root + "/Org/Fresh/result";

    // The journal write fails before any move, so the candidate keeps its data, yet the new copy
    // still moves to destinationPath.
    Recorder journalFails;
    journalFails.failJournal = true;
    R::Result r = R::execute(request, journalFails.operations());
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].stage, R::journalWrite);
    EXPECT_EQ(r.failures[0].message, "journal refused");
    EXPECT_EQ(r.publishedPath, request.destinationPath) << "promoted all the same";
    EXPECT_TRUE(QFileInfo::exists(folder + "/model.zip.partial"));

    // The first run moved the published copy to destinationPath, so the openable file is written
    // again at publishedPath for the request to pass validation.
    request = requestFor(root);
    writeFile(request.openablePath, "ply");
    request.candidates = {candidateAt(root, folder)};
    Recorder moveFails;
    moveFails.failMove = true;
    r = R::execute(request, moveFails.operations());
    ASSERT_EQ(r.failures.size(), 1) << "no destination: nothing to promote";
    EXPECT_EQ(r.failures[0].stage, R::candidateTakeover);
    // The recorder gives no error text, so the transaction names the paths itself and ends the
    // message with nativeError=unavailable.
    EXPECT_TRUE(r.failures[0].message.startsWith("Failed to take ownership of incomplete Vespira local data. source=["));
    EXPECT_TRUE(r.failures[0].message.endsWith("nativeError=unavailable"));
    // The failure is also written to the journal entry's status; the recorder keeps its first 20
    // characters.
    EXPECT_TRUE(moveFails.calls.contains("status:1:Failed to take owner"));

    request.destinationPath = root + "/Org/target";
    // With moveDirectory cleared and no candidates, only promotion is left to try. It fails in its
    // own stage, and the result keeps the original published path.
    R::Operations noMove = moveFails.operations();
    noMove.moveDirectory = nullptr;
    request.candidates.clear();
    r = R::execute(request, noMove);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].stage, R::publishedPromotion);
    EXPECT_EQ(r.publishedPath, request.publishedPath);

    // A plain file named blocker means blocker/inside cannot be created as a folder. Parent
    // creation therefore fails before any move and reports the parent as missing.
    writeFile(base + "/blocker");
    request.destinationPath = base + "/blocker/inside/target";
    r = R::execute(request, moveFails.operations());
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].stage, R::destinationParentCreate);
    EXPECT_TRUE(r.failures[0].message.contains("parentState=missing")) << r.failures[0].message.toStdString();
}

TEST_F(ReplacementTest, TheDefaultMoveNeverReplacesAFolderAndSaysWhy)
{
    const QString folder = earlierCopy();
    request.candidates = {candidateAt(root, folder)};
    // Occupy the backup name the entry will get: any existing target must make the move fail.
    R::Operations ops = R::getDefaultOperations();
    R::Operations blocking = ops;
    blocking.moveDirectory = [&](const QString& from, const QString& to, QString* error) {
        QDir().mkpath(to); // an empty folder, which a plain rename would replace
        return ops.moveDirectory(from, to, error);
    };
    // There is only one failure: the takeover fails first, and without a destination there is
    // nothing to promote.
    const R::Result r = R::execute(request, blocking);
    ASSERT_EQ(r.failures.size(), 1);
    EXPECT_EQ(r.failures[0].stage, R::candidateTakeover);
    const QString message = r.failures[0].message;
    // The message carries errno with its text and the source folder's state as queried after the
    // failed move.
    EXPECT_TRUE(message.contains("errno=17 errnoMessage=[File exists]")) << message.toStdString();
    EXPECT_TRUE(message.contains("sourceState=exists sourceAttributes=0x41ed sourceQueryError=0")) << message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "/model.zip.partial"));
    // The failed takeover is stored in the journal as DeleteFailed with the same error text, while
    // the candidate's data stays where it was.
    const QList<J::Entry> stored = J::loadJournalEntries(root);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].status, J::DeleteFailed);
    EXPECT_TRUE(stored[0].errorMessage.contains("File exists"));
}

TEST_F(ReplacementTest, AReplacedCopyIsDeletedOnlyOnceTheNewOneIsCommitted)
{
    const QString folder = earlierCopy();
    request.candidates = {candidateAt(root, folder)};
    const R::Result r = R::execute(request, R::getDefaultOperations());
    ASSERT_TRUE(r.failures.isEmpty());
    J::Entry e = r.takenOver.value(0);

    // Without replacementMetadataCommitted the delete refuses. It keeps the backup and stores
    // DeleteFailed with the preserved-copy message on the entry.
    EXPECT_FALSE(R::deleteReplacedCopy(e));
    EXPECT_TRUE(QFileInfo::exists(e.deletingDirPath));
    const QList<J::Entry> stored = J::loadJournalEntries(root);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].status, J::DeleteFailed);
    EXPECT_EQ(stored[0].errorMessage, "Replacement metadata is not committed; the previous copy is preserved.");

    // Once the stored entry is committed and Deleting, the delete removes the backup, drops the
    // journal entry and leaves no deletion record.
    e.replacementMetadataCommitted = true;
    e.status = J::Deleting;
    QString error;
    ASSERT_TRUE(J::writeEntry(e, &error));
    EXPECT_TRUE(R::deleteReplacedCopy(e));
    EXPECT_FALSE(QFileInfo::exists(e.deletingDirPath));
    EXPECT_TRUE(J::loadJournalEntries(root).isEmpty());
    EXPECT_TRUE(deletionRecords().isEmpty());
}

TEST_F(ReplacementTest, ACrashAtEachStepLeavesAStateReconciliationKeepsSafe)
{
    struct Case
    {
        const char* point;
        // Whether the candidate's folder is still at its original path after the crash; when
        // false, its data sits at the backup path instead.
        bool sourceLeft;
        // The takeoverCompleted value expected in the journal after reconciliation.
        bool takeover;
        int status;
    };
    // There is one crash point after each step before promotion. After the first journal write the
    // candidate has not moved; after the move it is in the backup but not marked; after the mark
    // it is both moved and marked.
    const Case cases[] = {
        {"replacement-after-journal-write", true, false, J::DeleteFailed},
        {"replacement-after-takeover-move", false, false, J::DeleteFailed},
        {"replacement-after-takeover-mark", false, true, J::DeleteFailed},
    };
    for (const Case& c : cases) {
        // Each round starts from an empty root and journal, so an earlier round's entry cannot
        // count toward the single expected entry.
        QDir(root).removeRecursively();
        J::saveJournalEntries(root, {}, nullptr);
        QDir().mkpath(root);
        writeFile(request.openablePath, "ply");
        const QString folder = earlierCopy();
        ASSERT_TRUE(runHelper("replace", c.point)) << c.point;

        QString error;
        // Reconciliation runs in this process after the child died. Whatever step the crash hit,
        // it turns the entry left behind into DeleteFailed with the preserved-copy message.
        ASSERT_TRUE(J::collectPendingCleanup({}, &error)) << error.toStdString();
        const QList<J::Entry> stored = J::loadJournalEntries(root);
        ASSERT_EQ(stored.size(), 1) << c.point;
        EXPECT_EQ(stored[0].status, c.status) << c.point;
        EXPECT_EQ(stored[0].takeoverCompleted, c.takeover) << c.point;
        EXPECT_EQ(stored[0].errorMessage, "Replacement metadata is not committed; the previous copy is preserved.");
        EXPECT_EQ(QFileInfo::exists(folder), c.sourceLeft) << c.point;
        // Exactly one of the two places holds the data: the original folder or the backup.
        EXPECT_NE(QFileInfo::exists(stored[0].deletingDirPath), c.sourceLeft) << c.point;
        EXPECT_FALSE(R::deleteReplacedCopy(stored[0])) << "never deleted uncommitted";
        EXPECT_TRUE(QFileInfo::exists(c.sourceLeft ? folder : stored[0].deletingDirPath) ) << c.point;
    }

    // Committed, then killed half way through deleting the backup: the entry stays Deleting with its
    // backup, and the next cleanup finishes it.
    ASSERT_TRUE(runHelper("delete", "backup-delete-midway"));
    QString error;
    ASSERT_TRUE(J::collectPendingCleanup({}, &error)) << error.toStdString();
    // The delete mode ran on the entry the last crash case left, which has takeoverCompleted set;
    // after reconciliation it is the one entry with valid paths.
    const QList<J::Entry> valid = J::entriesWithValidPaths();
    ASSERT_EQ(valid.size(), 1);
    EXPECT_TRUE(valid[0].takeoverCompleted);
    EXPECT_TRUE(valid[0].replacementMetadataCommitted);
    EXPECT_TRUE(QDir(valid[0].deletingDirPath).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "its only child went before the crash";
    // With the backup already empty, the delete finishes and removes the journal entry.
    EXPECT_TRUE(R::deleteReplacedCopy(valid[0]));
    EXPECT_TRUE(J::loadJournalEntries(root).isEmpty());
}
