// Inventories and the repair plan that moves blocking entries into a backup folder.
#include "DownloadStoreFixture.h"
#include "MaterializationInventory.h"
#include "MaterializationPublication.h"

#include "TestFiles.h"

#include <QDir>
#include <QFile>

#include <utime.h>

using namespace VespiraMaterialization;
using ResourceCenterVespira::Error;
using tarsilon::os::MoveOutcome;
using tarsilon::test::freshDir;
using tarsilon::test::writeFile;

class RepairPlanTest : public DownloadStoreTest
{
protected:
    // Each test starts with root (…/Org/result) holding the archive model.zip and an .extracting
    // folder with new scene.ply, data/x.bin and other.txt. Root already holds an old scene.ply and
    // data/x.bin, so only "data" and "scene.ply" collide. The stored record links the copy to the
    // archive and to completion id c-1, and the plan is built from that record.
    void SetUp() override
    {
        DownloadStoreTest::SetUp();
        root = freshDir(QStringLiteral("repair/") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()))
               + "/Org/result";
        archive = root + "/model.zip";
        ASSERT_TRUE(writeFile(archive, "zip-bytes"));
        ASSERT_TRUE(writeFile(root + "/.extracting/scene.ply", "new"));
        ASSERT_TRUE(writeFile(root + "/.extracting/data/x.bin", "new"));
        ASSERT_TRUE(writeFile(root + "/.extracting/other.txt", "new"));
        ASSERT_TRUE(writeFile(root + "/scene.ply", "old"));
        ASSERT_TRUE(writeFile(root + "/data/x.bin", "old"));
        QJsonObject m = manifest("res-1", QFileInfo(root).absolutePath());
        m.insert("relativeDataPath", "model.zip");
        m.insert("downloadCompletionId", "c-1");
        storeCopy(root, m);
        stored = storedRecord(root);
        Error error;
        plan = buildRepairPlan(root, archive, stored, &error);
        ASSERT_FALSE(plan.isEmpty()) << error.message.toStdString();
    }
    void TearDown() override
    {
        // The move hook is cleared here so a failing hook set by one test cannot affect the next.
        setPublicationMoveHook({});
        DownloadStoreTest::TearDown();
    }

    QString backup() const { return plan.value("backupDirectory").toString(); }

    QString root, archive;
    QJsonObject stored, plan;
};

TEST_F(RepairPlanTest, InventoryOfAFileAndOfAFolderWithHiddenContent)
{
    QJsonArray inventory;
    Error error;
    ASSERT_TRUE(collectPublicationInventory(root + "/scene.ply", &inventory, &error));
    ASSERT_EQ(inventory.size(), 1);
    const QJsonObject item = inventory.first().toObject();
    // Inventory paths are relative to the inventoried entry, so a single file is recorded under
    // the empty path.
    EXPECT_EQ(item.value("path").toString(), "");
    EXPECT_FALSE(item.value("directory").toBool());
    EXPECT_EQ(item.value("size").toInt(), 3);
    EXPECT_FALSE(item.value("modifiedMsecs").toString().isEmpty());
    EXPECT_FALSE(item.value("identity").toString().isEmpty());

    ASSERT_TRUE(writeFile(root + "/data/.hidden", "h"));
    ASSERT_TRUE(collectPublicationInventory(root + "/data", &inventory, &error));
    QStringList paths;
    for (const QJsonValue& v : inventory)
        paths << v.toObject().value("path").toString();
    // A folder lists itself first as "", then its contents, hidden files included.
    EXPECT_EQ(paths, QStringList({"", "x.bin", ".hidden"}));

    const QJsonObject recorded{{"inventory", inventory}};
    struct utimbuf times {1600000000, 1600000000};
    ASSERT_EQ(::utime(QFile::encodeName(root + "/data/.hidden").constData(), &times), 0);
    // Changing only the modification time of one recorded file is enough to make verification
    // fail.
    EXPECT_FALSE(verifyPublicationInventory(root + "/data", recorded, &error));
    EXPECT_EQ(error.message, "Publication content changed path=" + root + "/data; files preserved.");

    ASSERT_TRUE(QFile::link(root + "/scene.ply", root + "/data/link"));
    // A symbolic link inside the folder makes inventory collection fail with an identity error.
    EXPECT_FALSE(collectPublicationInventory(root + "/data", &inventory, &error));
    EXPECT_EQ(error.code, "VESPIRA_PUBLICATION_IDENTITY_FAILED");
}

TEST_F(RepairPlanTest, ThePlanNamesOnlyTheBlockingEntries)
{
    QStringList names;
    for (const QJsonValue& v : plan.value("entries").toArray())
        names << v.toObject().value("name").toString();
    EXPECT_EQ(names, QStringList({"data", "scene.ply"}));
    EXPECT_EQ(plan.value("version").toInt(), 1);
    // The backup folder sits beside root, inside Org, and is named ".vespira-repair-…".
    EXPECT_EQ(QFileInfo(backup()).absolutePath(), QFileInfo(root).absolutePath());
    EXPECT_TRUE(QFileInfo(backup()).fileName().startsWith(".vespira-repair-"));
    EXPECT_EQ(plan.value("copyIdentity").toObject().value("downloadCompletionId").toString(), "c-1");
}

TEST_F(RepairPlanTest, AnInterruptedRepairResumesAndIsNotAppliedTwice)
{
    // The second move fails: the first entry is already in the backup folder.
    setPublicationMoveHook([](const QString& from, const QString&) -> std::optional<MoveOutcome> {
        if (!from.endsWith("scene.ply"))
            return std::nullopt;
        MoveOutcome o;
        o.failure = MoveOutcome::Other;
        o.errorNumber = EIO;
        return o;
    });
    Error error;
    QJsonObject m = stored;
    EXPECT_FALSE(applyRepairBackup(root, archive, m, plan, &error));
    EXPECT_EQ(error.code, "FILE_COMMIT_FAILED");
    EXPECT_TRUE(QFileInfo::exists(backup() + "/data/x.bin"));
    // The stored record keeps the repair with its backupIdentity but backedUp false, which is what
    // lets a later call resume.
    QJsonObject recorded = storedRecord(root).value("materializationRepair").toObject();
    EXPECT_FALSE(recorded.value("backupIdentity").toString().isEmpty());
    EXPECT_FALSE(recorded.value("backedUp").toBool());

    setPublicationMoveHook({});
    m = storedRecord(root);
    // An empty plan argument resumes from the repair stored in the record, and only the remaining
    // entry is moved.
    ASSERT_TRUE(applyRepairBackup(root, archive, m, QJsonObject(), &error)) << error.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(backup() + "/scene.ply"));
    EXPECT_FALSE(QFileInfo::exists(root + "/scene.ply"));
    EXPECT_TRUE(storedRecord(root).value("materializationRepair").toObject().value("backedUp").toBool());

    // Applied again: nothing to do, nothing touched.
    ASSERT_TRUE(writeFile(root + "/scene.ply", "newer"));
    m = storedRecord(root);
    EXPECT_TRUE(applyRepairBackup(root, archive, m, plan, &error));
    EXPECT_TRUE(QFileInfo::exists(root + "/scene.ply"));
}

TEST_F(RepairPlanTest, AStaleOrForeignPlanTouchesNothing)
{
    // Every refusal has code VESPIRA_REPAIR_CHANGED and this message, where %1 is the plan's
    // backup folder and %2 is the reason.
    const QString detailOf = "Repair stopped directory=" + root + " backup=%1 detail=%2; files preserved.";
    const struct
    {
        const char* label;
        std::function<void(QJsonObject& plan, QJsonObject& manifest)> change;
        QString detail;
    } cases[] = {
        {"another download", [](QJsonObject&, QJsonObject& m) { m.insert("downloadCompletionId", "c-2"); },
         "The approved copy identity or backup location changed"},
        {"version 2", [](QJsonObject& p, QJsonObject&) { p.insert("version", 2); },
         "The approved copy identity or backup location changed"},
        {"backup elsewhere", [&](QJsonObject& p, QJsonObject&) { p.insert("backupDirectory", root + "/.vespira-repair-x"); },
         "The approved copy identity or backup location changed"},
        {"reserved name", [](QJsonObject& p, QJsonObject&) {
             QJsonArray e = p.value("entries").toArray();
             QJsonObject first = e.first().toObject();
             first.insert("name", ".Locks");
             e.replace(0, first);
             p.insert("entries", e);
         },
         "The repair record contains an invalid entry"},
        {"archive name", [](QJsonObject& p, QJsonObject&) {
             QJsonArray e = p.value("entries").toArray();
             QJsonObject first = e.first().toObject();
             first.insert("name", "model.zip");
             e.replace(0, first);
             p.insert("entries", e);
         },
         "The repair record contains an invalid entry"},
    };
    // Each case changes one copy of the plan or record. It is then refused without creating the
    // backup folder and without moving scene.ply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QJsonObject p = plan;
        QJsonObject m = stored;
        c.change(p, m);
        Error error;
        EXPECT_FALSE(applyRepairBackup(root, archive, m, p, &error));
        EXPECT_EQ(error.code, "VESPIRA_REPAIR_CHANGED");
        EXPECT_EQ(error.message, detailOf.arg(p.value("backupDirectory").toString(), c.detail));
        EXPECT_FALSE(QFileInfo::exists(p.value("backupDirectory").toString()));
        EXPECT_TRUE(QFileInfo::exists(root + "/scene.ply"));
    }

    // A backup folder that already exists is refused as well and is left empty.
    ASSERT_TRUE(QDir().mkpath(backup()));
    QJsonObject m = stored;
    Error error;
    EXPECT_FALSE(applyRepairBackup(root, archive, m, plan, &error));
    EXPECT_EQ(error.message, detailOf.arg(backup(), "The exclusive backup location already exists"));
    EXPECT_TRUE(QDir(backup()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(root + "/scene.ply"));
}
