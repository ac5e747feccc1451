// Exclusion on a result folder and the publication moves with their record and rollback.
#include "DownloadStoreFixture.h"
#include "MaterializationInventory.h"
#include "MaterializationPublication.h"
#include "TestArchives.h"
#include "VespiraOpenableFiles.h"

#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <utime.h>

using namespace VespiraMaterialization;
using ResourceCenterVespira::Error;
using tarsilon::os::MoveOutcome;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

namespace {

// Relative path → content ("<dir>" for folders) of everything below `root`.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and System flags make dot entries such as data/.hidden part of the comparison;
    // NoDotAndDotDot leaves out "." and "..".
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Keys are paths relative to root, so two snapshots of the same tree compare equal;
        // folders read "<dir>", files their content, unreadable files "?".
        tree.insert(QDir(root).relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("<dir>") : (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?")));
    }
    return tree;
}

} // namespace

class PublicationMovesTest : public DownloadStoreTest
{
protected:
    void SetUp() override
    {
        DownloadStoreTest::SetUp();
        // Each test gets its own folder named after the test, and the result folder sits two
        // levels down in Org/result.
        root = freshDir(QStringLiteral("moves/") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
               + QStringLiteral("/Org/result");
        // Staging holds three top-level entries: scene.ply, readme.txt and the data folder with a
        // hidden file and a nested file.
        staging = root + QStringLiteral("/.extracting");
        ASSERT_TRUE(writeFile(staging + "/scene.ply", "ply-data"));
        ASSERT_TRUE(writeFile(staging + "/data/.hidden", "h"));
        ASSERT_TRUE(writeFile(staging + "/data/deep/x.bin", "xx"));
        ASSERT_TRUE(writeFile(staging + "/readme.txt", "r"));
        // Stores a copy manifest for res-1 whose parent folder is Org, then reloads the stored
        // record into m.
        storeCopy(root, manifest(QStringLiteral("res-1"), QFileInfo(root).absolutePath()));
        m = storedRecord(root);
    }
    void TearDown() override
    {
        // Clears both hooks so a fake move or sleep cannot reach the next test.
        setPublicationMoveHook({});
        setPublicationRetrySleep({});
        DownloadStoreTest::TearDown();
    }

    QJsonObject prepare()
    {
        Error error;
        // Uses scene.ply as the openable file; EXPECT rather than ASSERT, so on failure the test
        // goes on with an empty record.
        EXPECT_TRUE(preparePublicationRecord(root, "scene.ply", m, &error)) << error.message.toStdString();
        return m.value("materializationPublication").toObject();
    }

    QString root, staging;
    QJsonObject m;
};

TEST_F(PublicationMovesTest, PrepareMoveRollbackLeavesStagingIdentical)
{
    const QMap<QString, QByteArray> before = snapshot(staging);
    const QJsonObject record = prepare();
    EXPECT_EQ(record.value("entries").toArray().size(), 3);
    const QJsonObject stored = storedRecord(root);
    // After prepare the stored record holds the publication record but is still NotMaterialized
    // and has no openable path.
    EXPECT_EQ(stored.value("materializationState").toString(), "NotMaterialized");
    EXPECT_EQ(stored.value("materializationPublication").toObject(), record);
    EXPECT_FALSE(stored.contains("relativeOpenablePath"));

    Error error;
    ASSERT_TRUE(moveExtractedContentsIntoVersionDir(root, record, &error)) << error.message.toStdString();
    // The move empties staging, hidden entries included, and each entry's inventory is then
    // checked at its new place.
    EXPECT_TRUE(QDir(staging).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    for (const QJsonValue& e : record.value("entries").toArray())
        EXPECT_TRUE(verifyPublicationInventory(root + "/" + e.toObject().value("name").toString(), e.toObject(), &error))
            << error.message.toStdString();

    ASSERT_TRUE(rollbackPublication(root, record, &error)) << error.message.toStdString();
    // Rollback brings staging back to exactly the earlier snapshot and removes the moved entries.
    EXPECT_EQ(snapshot(staging), before);
    EXPECT_FALSE(QFileInfo::exists(root + "/scene.ply"));

    // Each entry in both places: the rollback refuses and moves nothing.
    ASSERT_TRUE(moveExtractedContentsIntoVersionDir(root, record, &error));
    // After a second move, writing readme.txt back into staging puts that entry in both places, so
    // rollback refuses with a conflict naming the staging source and leaves the moved copy.
    ASSERT_TRUE(writeFile(staging + "/readme.txt", "copied back"));
    EXPECT_FALSE(rollbackPublication(root, record, &error));
    EXPECT_EQ(error.code, "VESPIRA_RESULT_CONFLICT");
    EXPECT_TRUE(error.message.startsWith("Publication recovery ownership conflict source=" + staging + "/readme.txt"));
    EXPECT_TRUE(QFileInfo::exists(root + "/readme.txt"));
}

TEST_F(PublicationMovesTest, AChangedEntryOrAnExistingNameStopsBeforeAnythingMoves)
{
    const QJsonObject record = prepare();
    // The first entry to move is the changed one.
    const QString first = record.value("entries").toArray().first().toObject().value("name").toString();
    // When the first entry is the data folder, a file inside it is touched instead, and the check
    // still reports the folder by its name.
    const QString touched = staging + "/" + (first == "data" ? QStringLiteral("data/.hidden") : first);
    // Setting a fixed past modification time is enough to count as changed content.
    struct utimbuf times {1600000000, 1600000000};
    ASSERT_EQ(::utime(QFile::encodeName(touched).constData(), &times), 0);
    Error error;
    EXPECT_FALSE(moveExtractedContentsIntoVersionDir(root, record, &error));
    EXPECT_EQ(error.code, "VESPIRA_RESULT_CONFLICT");
    EXPECT_EQ(error.message, "Publication content changed path=" + staging + "/" + first + "; files preserved.");
    // Keeping only names without a leading dot ignores the staging folder; an empty list means
    // nothing reached the version folder.
    EXPECT_EQ(snapshot(root).keys().filter(QRegularExpression("^[^.]")), QStringList());

    // A single move onto an existing name fails and overwrites nothing.
    ASSERT_TRUE(writeFile(root + "/taken.ply", "mine"));
    // A single move onto a taken name fails with FILE_COMMIT_FAILED, keeps the old content and
    // leaves the source in staging.
    EXPECT_FALSE(movePublicationEntry(staging + "/scene.ply", root + "/taken.ply", &error));
    EXPECT_EQ(error.code, "FILE_COMMIT_FAILED");
    QFile taken(root + "/taken.ply");
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), "mine");
    EXPECT_TRUE(QFileInfo::exists(staging + "/scene.ply"));

    // Preparing against an existing name.
    QJsonObject fresh = storedRecord(root);
    // The publication object is removed so prepare runs again, and the readme.txt now in root
    // makes it refuse.
    fresh.remove("materializationPublication");
    ASSERT_TRUE(writeFile(root + "/readme.txt", "old"));
    EXPECT_FALSE(preparePublicationRecord(root, "scene.ply", fresh, &error));
    EXPECT_EQ(error.code, "VESPIRA_RESULT_CONFLICT");
    EXPECT_EQ(error.message, "Publication destination already exists path=" + root + "/readme.txt; existing content preserved.");
}

TEST_F(PublicationMovesTest, RetriesBusyAndAccessDeniedOnly)
{
    const QJsonObject record = prepare();
    QList<int> sleeps;
    setPublicationRetrySleep([&](int ms) { sleeps << ms; });
    const QString first = staging + "/" + record.value("entries").toArray().first().toObject().value("name").toString();

    int busy = 2;
    // The hook fails the first entry's first two moves as busy, then returns nullopt, which lets
    // the real move run; the waits are 500 then 1000 ms.
    setPublicationMoveHook([&](const QString& from, const QString&) -> std::optional<MoveOutcome> {
        if (from != first || busy-- <= 0)
            return std::nullopt;
        MoveOutcome o;
        o.failure = MoveOutcome::Busy;
        o.errorNumber = EBUSY;
        return o;
    });
    Error error;
    ASSERT_TRUE(moveExtractedContentsIntoVersionDir(root, record, &error)) << error.message.toStdString();
    EXPECT_EQ(sleeps, QList<int>({500, 1000}));
    ASSERT_TRUE(rollbackPublication(root, record, &error));

    // Access denied is retried: four attempts with 500, 1000 and 2000 ms waits, then
    // FILE_COMMIT_RETRIES_EXHAUSTED; not-found fails at once after one attempt with no wait.
    const struct
    {
        MoveOutcome::Failure failure;
        const char* code;
        int attempts;
        QList<int> sleeps;
    } cases[] = {
        {MoveOutcome::AccessDenied, "FILE_COMMIT_RETRIES_EXHAUSTED", 4, {500, 1000, 2000}},
        {MoveOutcome::NotFound, "FILE_COMMIT_FAILED", 1, {}},
    };
    for (const auto& c : cases) {
        sleeps.clear();
        setPublicationMoveHook([&](const QString&, const QString&) -> std::optional<MoveOutcome> {
            MoveOutcome o;
            o.failure = c.failure;
            o.errorNumber = c.failure == MoveOutcome::NotFound ? ENOENT : EACCES;
            return o;
        });
        EXPECT_FALSE(moveExtractedContentsIntoVersionDir(root, record, &error));
        EXPECT_EQ(error.code, c.code);
        // The message lists every attempt, so the number of "attempt=" matches equals the attempt
        // count.
        EXPECT_TRUE(error.message.contains(QStringLiteral(" attempts=%1 failures=[attempt=1 ").arg(c.attempts))) << error.message.toStdString();
        EXPECT_EQ(error.message.count("attempt="), c.attempts) << error.message.toStdString();
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST_F(PublicationMovesTest, ARecordThatDoesNotFitTheStagingFolderIsRefused)
{
    QJsonObject record = prepare();
    Error error;
    const struct
    {
        const char* label;
        std::function<void(QJsonObject&)> change;
    } cases[] = {
        {"version", [](QJsonObject& r) { r.insert("version", 1); }},
        {"no entries", [](QJsonObject& r) { r.insert("entries", QJsonArray()); }},
        {"staging identity", [](QJsonObject& r) { r.insert("stagingIdentity", "1:2:3:4:5"); }},
        {"nested name", [](QJsonObject& r) {
             QJsonArray entries = r.value("entries").toArray();
             QJsonObject e = entries.first().toObject();
             e.insert("name", "a/b");
             entries.replace(0, e);
             r.insert("entries", entries);
         }},
    };
    // Each change is made to a copy of the same record: a different version, no entries, another
    // staging identity or a name containing a slash all fail the identity check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject changed = record;
        c.change(changed);
        EXPECT_FALSE(moveExtractedContentsIntoVersionDir(root, changed, &error));
        EXPECT_EQ(error.code, "VESPIRA_PUBLICATION_IDENTITY_FAILED");
        EXPECT_EQ(error.message, "Publication recovery record does not match staging path=" + staging + "; files preserved.");
    }
    // None of the refused records moved anything into the version folder.
    EXPECT_EQ(snapshot(root).keys().filter(QRegularExpression("^[^.]")), QStringList());
}

TEST_F(PublicationMovesTest, GateAndCrossProcessLock)
{
    // The gate: a second holder of the same folder waits for the first.
    std::atomic_int order{0};
    // The first gate names the folder by another spelling, root/../result, and the second thread's
    // gate on root still has to wait for it.
    auto first = std::make_unique<MaterializationPathGate>(root + "/../result");
    std::thread second([&] {
        MaterializationPathGate gate(root);
        order = order == 1 ? 2 : -1;
    });
    // order becomes 1 only after this pause and before the first gate is released, so the thread
    // writes 2 if it waited and -1 if it got through early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    order = 1;
    first.reset();
    second.join();
    EXPECT_EQ(order, 2);

    // The lock file of another process: busy after the shortened wait, naming the owner.
    QProcess helper;
    // Starts the same test binary in its "hold-lock" mode on root and waits until it prints
    // "locked", up to 20 s per read.
    helper.setProcessEnvironment(testhelper::helperEnvironment("hold-lock", {{"TARSILON_TEST_HELPER_PATH", root}}));
    helper.start(QCoreApplication::applicationFilePath(), testhelper::helperArguments());
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray out;
    while (!out.contains("locked") && helper.waitForReadyRead(20000))
        out += helper.readAllStandardOutput();
    ASSERT_TRUE(out.contains("locked")) << out.toStdString();

    std::unique_ptr<QLockFile> lock;
    Error error;
    // A 200 ms wait runs out: the busy error names the folder, QLockFile error 1 and the helper's
    // pid, and the lock pointer stays empty.
    EXPECT_FALSE(acquireMaterializationLock(root, lock, &error, 200));
    EXPECT_EQ(error.code, "VESPIRA_MATERIALIZATION_BUSY");
    EXPECT_TRUE(error.message.startsWith("Vespira materialization is already running for this download: " + root + " (QLockFile error=1 pid="
                                         + QString::number(helper.processId()) + " "))
        << error.message.toStdString();
    EXPECT_FALSE(lock);

    // Once the helper has been given end of input and has exited, the lock can be taken within 5
    // s.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(60000));
    ASSERT_TRUE(acquireMaterializationLock(root, lock, &error, 5000)) << error.message.toStdString();
    // The lock file lives in a .locks folder beside the result folder and its name starts with
    // "materialization-"; after release the whole .locks folder is gone.
    const QString locks = QFileInfo(root).absolutePath() + "/.locks";
    EXPECT_TRUE(QFileInfo::exists(materializationLockPath(root)));
    EXPECT_TRUE(QFileInfo(materializationLockPath(root)).fileName().startsWith("materialization-"));
    releaseMaterializationLock(root, lock);
    EXPECT_FALSE(QFileInfo::exists(locks));
}
