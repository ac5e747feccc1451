// The materialisation run: direct and archive results, repair offers, broken archives and crash recovery.
#include "ArchiveLibrary.h"
#include "MaterializationPublication.h"
#include "MaterializationCrashPoint.h"
#include "MaterializationFixture.h"
#include "MaterializationInventory.h"
#include "ResourceIndexService.h"
#include "VespiraOpenableFiles.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>

#include <iostream>

using namespace VespiraMaterialization;
using Result = CloudMaterializationService::Result;

namespace {

// Lists the entries below root relative to it, sorted, so two trees can be compared. Hidden
// entries are left out because QDir::Hidden is not requested, which is why ".extracting" is
// checked separately with exists().
QStringList visibleTree(const QString& root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

} // namespace

// The helper process of the tests: holds a materialisation lock, or runs one materialisation on the
// given database (and dies at TARSILON_TEST_CRASH_POINT when that is set).
TEST(MaterializationHelper, DISABLED_Main)
{
    // The parent test sets both values in the helper's environment.
    const QString mode = qEnvironmentVariable("TARSILON_TEST_HELPER_MODE");
    const QString path = qEnvironmentVariable("TARSILON_TEST_HELPER_PATH");
    // Lock mode prints "locked" once the lock is held, then keeps it until its standard input
    // closes.
    if (mode == "hold-lock") {
        std::unique_ptr<QLockFile> lock;
        ResourceCenterVespira::Error error;
        ASSERT_TRUE(acquireMaterializationLock(path, lock, &error, 0)) << error.message.toStdString();
        std::cout << "locked" << std::endl;
        std::string line;
        std::getline(std::cin, line); // until the parent closes our input
        releaseMaterializationLock(path, lock);
        return;
    }
    // Otherwise the helper opens the parent's database and installs its storage port, so it reads
    // and writes the same records the parent checks afterwards.
    ResourceIndexService service(qEnvironmentVariable("TARSILON_TEST_HELPER_DB"), nullptr);
    QString error;
    ASSERT_TRUE(service.start(nullptr, &error)) << error.toStdString();
    TarsilonDownloadStorage::installPort(service.getDownloadStoragePort());
    ResourceCenterVespira::Entry entry;
    entry.entryId = "helper";
    entry.localPath = path;
    const Result r = materializeEntry("helper-op", entry, {}, {});
    // The parent searches this line; an empty code means success.
    std::cout << "result code=" << r.error.code.toStdString() << " open=" << r.openablePath.toStdString() << std::endl;
    // Uninstalls the port before the service is destroyed.
    TarsilonDownloadStorage::installPort({});
}

// Runs a materialisation in a child process, so a crash point can kill it midway and a second run
// can recover the folder.
class MaterializationRunTest : public MaterializationFixture
{
protected:
    // Runs the helper on `root`; true when it was killed by its crash point.
    bool runHelper(const QString& root, const QString& crashPoint, QByteArray* out = nullptr)
    {
        QProcess helper;
        // The child runs in "materialize" mode with the result folder and the database path.
        QProcessEnvironment env = testhelper::helperEnvironment("materialize", {{"TARSILON_TEST_HELPER_PATH", root},
                                                                                {"TARSILON_TEST_HELPER_DB", databasePath}});
        if (!crashPoint.isEmpty())
            env.insert("TARSILON_TEST_CRASH_POINT", crashPoint);
        helper.setProcessEnvironment(env);
        helper.start(QCoreApplication::applicationFilePath(), testhelper::helperArguments());
        EXPECT_TRUE(helper.waitForFinished(60000));
        if (out)
            *out = helper.readAllStandardOutput();
        // CrashExit means the crash point was reached; a normal exit gives false.
        return helper.exitStatus() == QProcess::CrashExit;
    }
};

TEST_F(MaterializationRunTest, AZipBecomesAReadyCopyAndTheArchiveGoes)
{
    const QByteArray ply(12345, 'p');
    // The archive holds one 12345-byte ply below a "model" folder.
    const QString root = downloaded("zip", "model.zip", {testarchives::file("model/scene.ply", ply)});
    const Result r = run(root);
    ASSERT_FALSE(r.error.isFailure()) << r.error.message.toStdString();
    // The openable file keeps its path from inside the archive.
    EXPECT_EQ(r.openablePath, root + "/model/scene.ply");
    EXPECT_EQ(r.cloudResourceId, "res-zip");
    const QJsonObject m = storedRecord(root);
    EXPECT_EQ(m.value("materializationState").toString(), "Ready");
    EXPECT_EQ(m.value("relativeOpenablePath").toString(), "model/scene.ply");
    // The record lists each published file with its size.
    EXPECT_EQ(m.value("files").toArray(), QJsonArray({QJsonObject{{"path", "model/scene.ply"}, {"size", 12345}}}));
    EXPECT_TRUE(m.value("archiveRemovedAfterMaterialization").toBool());
    // In a run without interruption both timestamps are equal, and no publication record is left
    // over.
    EXPECT_EQ(m.value("committedAtUtc"), m.value("materializedAtUtc"));
    EXPECT_FALSE(m.contains("materializationPublication"));
    // Success removes the archive, the staging folder and the org-level ".locks" folder.
    EXPECT_FALSE(QFileInfo::exists(root + "/model.zip"));
    EXPECT_FALSE(QFileInfo::exists(root + "/.extracting"));
    EXPECT_FALSE(QFileInfo::exists(base + "/Org/.locks"));

    // Once more: already published, nothing changes.
    const Result again = run(root);
    EXPECT_EQ(again.openablePath, r.openablePath);
    EXPECT_EQ(storedRecord(root), m);
}

TEST_F(MaterializationRunTest, DirectlyOpenableDataIsRecordedWithoutExtraction)
{
    // Whether data is opened directly depends on name and type together: "scene.KSX" of type 0301
    // is direct, but "scene.ksx" of type 03 is extracted as an archive holding inner.ply.
    const struct
    {
        const char* dataName;
        const char* type;
        bool direct;
    } cases[] = {{"scene.ply", "03", true}, {"scene.KSX", "0301", true}, {"scene.ksx", "03", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataName);
        const QString root = c.direct ? downloaded(QString::number(++n), c.dataName, {}, c.type, "raw-data")
                                      : downloaded(QString::number(++n), c.dataName, {testarchives::file("inner.ply", "ply")}, c.type);
        const Result r = run(root);
        ASSERT_FALSE(r.error.isFailure()) << r.error.message.toStdString();
        const QJsonObject m = storedRecord(root);
        if (c.direct) {
            EXPECT_EQ(r.openablePath, root + "/" + c.dataName);
            // Size 8 is the length of "raw-data".
            EXPECT_EQ(m.value("files").toArray(), QJsonArray({QJsonObject{{"path", c.dataName}, {"size", 8}}}));
            EXPECT_TRUE(QFileInfo::exists(root + "/" + c.dataName));
        } else {
            EXPECT_EQ(r.openablePath, root + "/inner.ply");
            EXPECT_FALSE(QFileInfo::exists(root + "/" + c.dataName));
        }
    }
}

TEST_F(MaterializationRunTest, WithoutTheArchiveLibraryOnlyArchivesFail)
{
    // Points the loader at a library name that cannot be found; the defaults are restored right
    // after the two runs so later tests load it normally.
    ArchiveLibrary::setDefaultFileNames({"libarchive-not-installed.so.99"});
    const QString zip = downloaded("zip", "model.zip", {testarchives::file("scene.ply", "ply")});
    const QString ply = downloaded("ply", "scene.ply", {}, "03", "ply");
    const Result failed = run(zip);
    const Result direct = run(ply);
    ArchiveLibrary::setDefaultFileNames({});
    // The zip fails at the extract stage and stays untouched with no staging folder, while the
    // plain ply still succeeds.
    EXPECT_EQ(failed.error.code, "VESPIRA_ARCHIVE_LIBRARY_MISSING");
    EXPECT_EQ(failed.error.stage, "extract");
    EXPECT_FALSE(QFileInfo::exists(zip + "/.extracting"));
    EXPECT_TRUE(QFileInfo::exists(zip + "/model.zip"));
    EXPECT_FALSE(direct.error.isFailure()) << direct.error.message.toStdString();
    EXPECT_EQ(direct.openablePath, ply + "/scene.ply");
}

TEST_F(MaterializationRunTest, EarlyFailures)
{
    // An entry with no local path fails at the save stage.
    ResourceCenterVespira::Entry empty;
    Result r = materializeEntry("op", empty, {}, {});
    EXPECT_EQ(r.error.code, "VESPIRA_DOWNLOAD_NOT_READY");
    EXPECT_EQ(r.error.stage, "save");

    // A folder with no stored manifest.
    r = run(base + "/nowhere");
    EXPECT_EQ(r.error.code, "DOWNLOAD_MANIFEST_MISSING");

    // A ".extracting" link is removed as a link; its target is untouched.
    const QString root = downloaded("linked", "model.zip", {testarchives::file("scene.ply", "ply")});
    const QString outside = base + "/outside";
    ASSERT_TRUE(tarsilon::test::writeFile(outside + "/keep.txt", "keep"));
    // A ".extracting" link pointing outside; the run removes the link, succeeds, and keeps
    // keep.txt.
    ASSERT_TRUE(QFile::link(outside, root + "/.extracting"));
    r = run(root);
    ASSERT_FALSE(r.error.isFailure()) << r.error.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));

    // A link in place of the result folder or of its ".locks" stops the run before anything changes.
    const QString real = downloaded("real", "model.zip", {testarchives::file("scene.ply", "ply")});
    // An alias link to a real result, with a copy of its record stored under the alias; the run
    // refuses it and the archive stays.
    ASSERT_TRUE(QFile::link(real, base + "/Org/alias"));
    QJsonObject m = storedRecord(real);
    storeCopy(base + "/Org/alias", m);
    r = run(base + "/Org/alias");
    EXPECT_EQ(r.error.code, "VESPIRA_RESULT_CONFLICT");
    EXPECT_TRUE(QFileInfo::exists(real + "/model.zip"));

    // A link in place of Org/.locks makes creating the lock folder fail; the link and the outside
    // folder remain as they were.
    ASSERT_TRUE(QFile::link(outside, base + "/Org/.locks"));
    r = run(real);
    EXPECT_EQ(r.error.code, "DIRECTORY_CREATE_FAILED");
    EXPECT_TRUE(QFileInfo(base + "/Org/.locks").isSymLink());
    EXPECT_EQ(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"keep.txt"}));
}

TEST_F(MaterializationRunTest, ABrokenArchiveIsNotPublishedAndItsStagingGoes)
{
    // A 100000-byte entry makes the archive large enough that cutting it in half corrupts it.
    const QString root = downloaded("broken", "model.zip", {testarchives::file("scene.ply", QByteArray(100000, 'q'))});
    QFile archive(root + "/model.zip");
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    ASSERT_TRUE(archive.resize(archive.size() / 2));
    archive.close();
    QJsonObject m = storedRecord(root);
    // Re-records the shorter size so the size check passes and the failure comes from extraction.
    m.insert("sizeBytes", QString::number(QFileInfo(archive.fileName()).size()));
    storeCopy(root, m);
    const Result r = run(root);
    EXPECT_EQ(r.error.code, "VESPIRA_EXTRACT_FAILED");
    EXPECT_EQ(r.error.stage, "extract");
    // Only the archive remains, and the record is not Ready.
    EXPECT_EQ(visibleTree(root), QStringList({"model.zip"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/.extracting"));
    EXPECT_NE(storedRecord(root).value("materializationState").toString(), "Ready");
}

// An entry name holding a line feed is refused before anything is created, and the failure reaches the
// log as one line with the path and detail quoted.
TEST_F(MaterializationRunTest, AnEntryNameWithALineFeedIsRefusedAndLoggedOnOneLine)
{
    // Static so the capture-less handler lambda can append to it.
    static QStringList warnings;
    warnings.clear();
    // Collects warnings only during the run; the previous handler is restored right after it.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg)
            warnings << m;
    });
    const QString root = downloaded("linefeed", "model.zip", {testarchives::file("a\nb.ply", "ply")});
    const Result r = run(root);
    qInstallMessageHandler(previous);
    EXPECT_EQ(r.error.code, "VESPIRA_EXTRACT_FAILED");
    // The returned message keeps the raw line feed; only the logged line escapes it as "\n".
    EXPECT_EQ(r.error.message, "Vespira archive contains an unsafe path: a\nb.ply");
    EXPECT_EQ(visibleTree(root), QStringList({"model.zip"}));
    EXPECT_FALSE(QFileInfo::exists(root + "/.extracting"));
    QString line;
    // Keeps the last warning that starts with the failure prefix.
    for (const QString& w : warnings) {
        if (w.startsWith("Vespira materialization failed"))
            line = w;
    }
    EXPECT_FALSE(line.contains('\n')) << line.toStdString();
    EXPECT_TRUE(line.contains("path=\"" + root + "\" ")) << line.toStdString();
    EXPECT_TRUE(line.contains("detail=\"Vespira archive contains an unsafe path: a\\nb.ply\" ")) << line.toStdString();
}

TEST_F(MaterializationRunTest, AnUnrecordedResultIsRepairedOnlyWithAnApprovedPlan)
{
    // The archive holds scene.ply and data/a.bin, and an unrecorded scene.ply already sits in the
    // folder.
    const QString root = downloaded("legacy", "model.zip", {testarchives::file("scene.ply", "new"), testarchives::file("data/a.bin", "a")});
    ASSERT_TRUE(tarsilon::test::writeFile(root + "/scene.ply", "old"));
    Result r = run(root);
    // The first run reports a conflict and offers a plan naming only the colliding scene.ply,
    // changing nothing.
    EXPECT_EQ(r.error.code, "VESPIRA_LEGACY_RESULT_CONFLICT");
    const QJsonObject plan = r.repairPlan;
    ASSERT_FALSE(plan.isEmpty());
    const QJsonArray entries = plan.value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().toObject().value("name").toString(), "scene.ply");
    EXPECT_EQ(visibleTree(root), QStringList({"model.zip", "scene.ply"}));

    // A plan with an altered version is refused as changed, so only the exact plan returned is
    // accepted.
    QJsonObject version2 = plan;
    version2.insert("version", 2);
    r = run(root, version2);
    EXPECT_EQ(r.error.code, "VESPIRA_REPAIR_CHANGED");
    EXPECT_EQ(visibleTree(root), QStringList({"model.zip", "scene.ply"}));

    // With the plan, the old file moves into the plan's backupDirectory and the archived one takes
    // its place.
    r = run(root, plan);
    ASSERT_FALSE(r.error.isFailure()) << r.error.message.toStdString();
    const QString backup = plan.value("backupDirectory").toString();
    QFile old(backup + "/scene.ply");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    QFile fresh(root + "/scene.ply");
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_EQ(fresh.readAll(), "new");
    EXPECT_TRUE(storedRecord(root).value("materializationRepair").toObject().value("backedUp").toBool());
}

// Archive entries whose names differ only by white space at their ends are files of their own: each is
// extracted, published, backed up and recorded as itself, and none touches its trimmed neighbour.
TEST_F(MaterializationRunTest, NamesEndingInWhiteSpaceAreTheirOwnEntries)
{
    using Files = QList<std::pair<QString, QByteArray>>;
    // Per case: archived entries, files already in the folder, the expected openable file, and the
    // one entry a repair should back up. The openable file is the largest archived one, e.g. "
    // a.ply" at 3000 bytes.
    const struct
    {
        const char* label;
        Files archived;
        Files present;      // in the result folder before the run
        QString openable;
        QString backedUp;   // the one entry a repair moves aside, if any
    } cases[] = {
        {"three names", {{" a.ply", QByteArray(3000, 'l')}, {"a.ply", QByteArray(1000, 'm')}, {"a.ply ", QByteArray(2000, 't')}},
         {}, " a.ply", {}},
        {"two folders", {{"m /s.ply", QByteArray(60, 's')}, {"m/s.ply", QByteArray(50, 'p')}}, {}, "m /s.ply", {}},
        {"beside a file already there", {{" a.ply", QByteArray(200, 'n')}, {"a.ply ", "t"}}, {{"a.ply", "mine"}}, " a.ply", {}},
        {"repaired beside a file already there", {{" a.ply", QByteArray(200, 'n')}, {"a.ply ", "t"}},
         {{" a.ply", "old"}, {"a.ply", "mine"}}, " a.ply", " a.ply"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QList<testarchives::Item> items;
        for (const auto& f : c.archived)
            items << testarchives::file(f.first, f.second);
        const QString root = downloaded(QString::number(++n), "model.zip", items);
        // Files written before the run are unrecorded, so a name shared with an archive entry
        // forces a repair.
        for (const auto& f : c.present)
            ASSERT_TRUE(tarsilon::test::writeFile(root + "/" + f.first, f.second));

        Result r = run(root);
        QString backup;
        // When a repair is expected, the first run must return a conflict whose plan names exactly
        // that entry, then the plan is applied.
        if (!c.backedUp.isEmpty()) {
            ASSERT_EQ(r.error.code, "VESPIRA_LEGACY_RESULT_CONFLICT") << r.error.message.toStdString();
            const QJsonArray entries = r.repairPlan.value("entries").toArray();
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries.first().toObject().value("name").toString(), c.backedUp);
            backup = r.repairPlan.value("backupDirectory").toString();
            r = run(root, r.repairPlan);
        }
        ASSERT_FALSE(r.error.isFailure()) << r.error.code.toStdString() << " " << r.error.message.toStdString();
        EXPECT_EQ(r.openablePath, root + "/" + c.openable);
        QStringList recorded;
        // Every archived entry holds its own bytes under its untrimmed name.
        for (const auto& f : c.archived) {
            EXPECT_EQ(tarsilon::test::readFile(root + "/" + f.first), f.second) << f.first.toStdString();
            recorded << f.first;
        }
        for (const auto& f : c.present) {
            // Pre-existing files stay in place, except the backed-up one, which must be found in
            // the backup folder.
            const QString path = (f.first == c.backedUp ? backup : root) + "/" + f.first;
            EXPECT_EQ(tarsilon::test::readFile(path), f.second) << path.toStdString();
        }
        const QJsonObject m = storedRecord(root);
        EXPECT_EQ(m.value("relativeOpenablePath").toString(), c.openable);
        QStringList listed;
        for (const QJsonValue& file : m.value("files").toArray())
            listed << file.toObject().value("path").toString();
        listed.sort();
        recorded.sort();
        // The record lists exactly the archived names, not the untouched neighbours.
        EXPECT_EQ(listed, recorded);
        QString ready;
        // The stored record alone must lead back to the same openable file.
        EXPECT_TRUE(findReadyOpenableFile(root, m, &ready));
        EXPECT_EQ(ready, root + "/" + c.openable);
        EXPECT_EQ(run(root).openablePath, r.openablePath) << "published: the next run finds the same file";
    }
}

// A run killed amid publishing entries named " a.ply", "a.ply" and "a.ply " is finished by the next
// one, each entry moved as itself.
TEST_F(MaterializationRunTest, AKilledRunOfNamesEndingInWhiteSpaceIsFinishedByTheNextOne)
{
    const QList<testarchives::Item> items{testarchives::file(" a.ply", QByteArray(3000, 'l')),
                                          testarchives::file("a.ply", QByteArray(1000, 'm')),
                                          testarchives::file("a.ply ", QByteArray(2000, 't'))};
    // Kills the helper after the first and after the second move of a published entry.
    for (const char* point : {"after-move-1", "after-move-2"}) {
        SCOPED_TRACE(point);
        const QString root = downloaded(point, "model.zip", items);
        // The first helper must die at its point; the second runs without one and must exit
        // normally.
        ASSERT_TRUE(runHelper(root, point)) << "the helper reached its crash point";
        QByteArray out;
        ASSERT_FALSE(runHelper(root, QString(), &out));
        // The recovery run succeeds with " a.ply", the largest entry, as the openable file.
        EXPECT_TRUE(out.contains("result code= open=" + root.toUtf8() + "/ a.ply\n")) << out.toStdString();
        EXPECT_EQ(visibleTree(root), QStringList({" a.ply", "a.ply", "a.ply "}));
        for (const auto& item : items)
            EXPECT_EQ(tarsilon::test::readFile(root + "/" + item.name), item.data) << item.name.toStdString();
        EXPECT_EQ(storedRecord(root).value("materializationState").toString(), "Ready");
    }
}

TEST_F(MaterializationRunTest, AKilledRunIsFinishedByTheNextOne)
{
    // An uninterrupted reference run gives the expected file list and tree.
    const QString reference = downloaded("reference", "model.zip", threeEntries());
    ASSERT_FALSE(run(reference).error.isFailure());
    const QJsonArray expectedFiles = storedRecord(reference).value("files").toArray();

    // One crash point for each step from extraction to deleting the archive.
    for (const char* point : {"after-extraction", "after-publication-record", "after-move-1", "after-move-2", "after-ready-write",
                              "before-archive-delete"}) {
        SCOPED_TRACE(point);
        const QString root = downloaded(point, "model.zip", threeEntries());
        ASSERT_TRUE(runHelper(root, point)) << "the helper reached its crash point";

        // Left behind: the archive, or a Ready record of the whole content.
        const QJsonObject left = storedRecord(root);
        const bool ready = left.value("materializationState").toString() == "Ready";
        EXPECT_TRUE(QFileInfo::exists(root + "/model.zip") || ready);
        if (ready) {
            EXPECT_TRUE(verifyMaterializedFiles(root, left));
        }

        QByteArray out;
        // The recovery run must end exactly like the reference.
        ASSERT_FALSE(runHelper(root, QString(), &out));
        EXPECT_TRUE(out.contains("result code= open=" + root.toUtf8() + "/model/scene.ply")) << out.toStdString();
        const QJsonObject m = storedRecord(root);
        EXPECT_EQ(m.value("materializationState").toString(), "Ready");
        EXPECT_EQ(m.value("files").toArray(), expectedFiles);
        EXPECT_TRUE(m.value("archiveRemovedAfterMaterialization").toBool());
        EXPECT_FALSE(m.contains("materializationPublication"));
        EXPECT_EQ(visibleTree(root), visibleTree(reference));
        EXPECT_FALSE(QFileInfo::exists(root + "/.extracting"));
    }
}

TEST_F(MaterializationRunTest, UnrecordedStagingContentIsRolledBack)
{
    const QString root = downloaded("intruder", "model.zip", threeEntries());
    bool planted = false;
    // The hook runs on each publication move; on its first call it drops an unrecorded file into
    // the staging folder, then returns nullopt so the move goes ahead normally.
    setPublicationMoveHook([&](const QString&, const QString&) -> std::optional<tarsilon::os::MoveOutcome> {
        if (!planted)
            planted = tarsilon::test::writeFile(root + "/.extracting/intruder.txt", "i");
        return std::nullopt;
    });
    const Result r = run(root);
    setPublicationMoveHook({});
    // The stray file stops publication with a conflict; moved entries return to ".extracting",
    // leaving only the archive visible.
    EXPECT_EQ(r.error.code, "VESPIRA_RESULT_CONFLICT");
    EXPECT_TRUE(r.error.message.startsWith("Unrecorded publication staging content path=" + root + "/.extracting; files preserved."));
    EXPECT_TRUE(r.error.message.endsWith("; rollback=succeeded recoveryDirectory=" + root + "/.extracting")) << r.error.message.toStdString();
    EXPECT_EQ(visibleTree(root), QStringList({"model.zip"}));
    EXPECT_TRUE(QFileInfo::exists(root + "/.extracting/model/scene.ply"));
    // The publication record is kept in the store.
    EXPECT_TRUE(storedRecord(root).contains("materializationPublication"));
}

TEST_F(MaterializationRunTest, AFailedArchiveRemovalRecordDoesNotFailAPublishedResult)
{
    const QString root = downloaded("record", "model.zip", {testarchives::file("scene.ply", "ply")});
    // Fails only the StoreCopy that marks the archive as removed and passes every other request
    // through.
    intercept = [](const TarsilonDownloadStorage::Request& request) -> std::optional<TarsilonDownloadStorage::Result> {
        if (request.operation != TarsilonDownloadStorage::StoreCopy
            || !request.metadata.value("archiveRemovedAfterMaterialization").toBool())
            return std::nullopt;
        TarsilonDownloadStorage::Result failed;
        failed.error = "database is locked";
        return failed;
    };
    Result r = run(root);
    intercept = nullptr;
    // The result still counts as published and Ready, with the removal flag left false.
    ASSERT_FALSE(r.error.isFailure()) << r.error.message.toStdString();
    EXPECT_EQ(r.openablePath, root + "/scene.ply");
    EXPECT_EQ(storedRecord(root).value("materializationState").toString(), "Ready");
    EXPECT_FALSE(storedRecord(root).value("archiveRemovedAfterMaterialization").toBool());

    // A second run with the store working records the removal.
    r = run(root);
    ASSERT_FALSE(r.error.isFailure()) << r.error.message.toStdString();
    EXPECT_TRUE(storedRecord(root).value("archiveRemovedAfterMaterialization").toBool());
}
