/*
 * Tests the update state file kept by UpdateStateStore, byte for byte and through its read calls.
 * The helpers read and write raw bytes at the path from DirAtlas, and SetUp wipes that folder
 * before each test, so every test starts with no file and no set-aside copies. The tests cover the
 * file's exact layout, that one save keeps the other records, trimming, wrong JSON types,
 * unparsable and unreadable files, a missing folder, and a writer killed mid-save.
 */
#include "UpdateStateStore.h"

#include <DirAtlas.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include "TestSupport.h"

#include <csignal>
#include <sys/types.h>

namespace {

// Every helper and test uses this one path, so removing its folder in SetUp is enough to isolate
// the tests.
QString statePath()
{
    return DirAtlas::getUpdateStateFilePath();
}

// Creates the folder first because SetUp removed it; the ASSERT inside this void helper only
// leaves the helper, so the test goes on with whatever was written.
void writeRaw(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(statePath()).absolutePath());
    QFile file(statePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// A missing or unopenable file gives an empty array, so a byte comparison fails plainly instead of
// erroring.
QByteArray readRaw()
{
    QFile file(statePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lists the set-aside copies next to the state file; their count shows whether a save moved a
// damaged file out of the way.
QStringList damagedCopies()
{
    return QFileInfo(statePath()).dir().entryList({QStringLiteral("update_state.json.damaged-*")}, QDir::Files);
}

class UpdateStateStoreTest : public ::testing::Test
{
protected:
    // Removes the folder recursively, so leftover damaged copies and a symlink left by an earlier
    // test go too; the damaged-file test also calls it once per loop round.
    void SetUp() override { QDir(QFileInfo(statePath()).absolutePath()).removeRecursively(); }
};

} // namespace

// Keys come out sorted, indented by four spaces and ended with CRLF, and an empty lastError record
// is still written with empty code and message; startedAt is written without a time zone and reads
// back equal to the saved value.
TEST_F(UpdateStateStoreTest, FileLayoutIsSortedIndentedWithCrLfAndNoSchemaVersion)
{
    const QDateTime when(QDate(2026, 9, 15), QTime(14, 3, 27));
    UpdateStateStore::saveInstallPendingState(QStringLiteral("9.9.9"), QStringLiteral("/tmp/p.tar"), when);
    const QByteArray expected = "{\r\n"
                                "    \"installPending\": {\r\n"
                                "        \"packagePath\": \"/tmp/p.tar\",\r\n"
                                "        \"startedAt\": \"2026-09-15T14:03:27\",\r\n"
                                "        \"version\": \"9.9.9\"\r\n"
                                "    },\r\n"
                                "    \"lastError\": {\r\n"
                                "        \"code\": \"\",\r\n"
                                "        \"message\": \"\"\r\n"
                                "    }\r\n"
                                "}\r\n";
    EXPECT_EQ(readRaw(), expected);
    const auto pending = UpdateStateStore::readInstallPendingState();
    EXPECT_EQ(pending.startedAt, when);
}

// Saving the pending install after the error keeps the error. Only the code is trimmed ("  2001 "
// becomes "2001"); the message and the package path keep their spaces. An invalid QDateTime is
// written as an empty string and reads back invalid.
TEST_F(UpdateStateStoreTest, EachSaveKeepsTheOtherRecordAndTrimsOnlyCodesAndVersions)
{
    UpdateStateStore::saveLastError(QStringLiteral("  2001 "), QStringLiteral("  keep spaces "));
    UpdateStateStore::saveInstallPendingState(QStringLiteral("1.2.3"), QStringLiteral(" /a b "), QDateTime());

    UpdateStateStore::InstallPendingState pending;
    UpdateErrorInfo error;
    UpdateStateStore::readState(&pending, &error);
    EXPECT_EQ(error.code, QStringLiteral("2001"));
    EXPECT_EQ(error.message, QStringLiteral("  keep spaces "));
    EXPECT_EQ(pending.packagePath, QStringLiteral(" /a b "));
    EXPECT_FALSE(pending.startedAt.isValid());
    EXPECT_TRUE(readRaw().contains("\"startedAt\": \"\""));

    UpdateStateStore::saveLastError(QString(), QString());
    EXPECT_EQ(UpdateStateStore::readInstallPendingState().version, QStringLiteral("1.2.3"));
}

// The failed check is kept, untranslated, through the saves of the other records, and written only while set:
// a cleared one leaves the file as it was before.
TEST_F(UpdateStateStoreTest, ACheckFailureOutlivesOtherSavesUntilCleared)
{
    // Only recorded, never written: a package path inside the run's own folder.
    const QString package = tarsilon::test::tempRoot() + QStringLiteral("/p.tar");
    UpdateStateStore::saveInstallPendingState(QStringLiteral("9.9.9"), package, QDateTime());
    // Captured so that clearing both error records at the end can be checked to restore these
    // exact bytes.
    const QByteArray before = readRaw();
    UpdateStateStore::saveLastCheckError(
        UpdateErrorInfo{QStringLiteral(" 1 "), QStringLiteral("translated"), QByteArray("Network connection failed.")});
    UpdateStateStore::saveLastError(QStringLiteral("CheckFailed"), QStringLiteral("m"));
    UpdateStateStore::saveInstallPendingState(QStringLiteral("9.9.9"), package, QDateTime());
    const UpdateErrorInfo check = UpdateStateStore::readLastCheckError();
    EXPECT_EQ(check.code, QStringLiteral("1"));
    EXPECT_EQ(check.sourceText, QByteArray("Network connection failed."));
    // Only the untranslated source text is stored; the translated message never reaches the file.
    EXPECT_FALSE(readRaw().contains("translated"));
    UpdateErrorInfo error;
    // A null pending pointer fills only the error. The last error stays separate from the check
    // failure saved before it.
    UpdateStateStore::readState(nullptr, &error);
    EXPECT_EQ(error.code, QStringLiteral("CheckFailed"));

    UpdateStateStore::saveLastError(QString(), QString());
    UpdateStateStore::saveLastCheckError(UpdateErrorInfo());
    EXPECT_TRUE(UpdateStateStore::readLastCheckError().code.isEmpty());
    EXPECT_EQ(readRaw(), before);
}

TEST_F(UpdateStateStoreTest, ReadTrimsVersionAndTreatsWrongTypesAsEmpty)
{
    writeRaw(R"({"installPending": {"version": "  2.0.0 ", "packagePath": "  /x ", "startedAt": 5},
                 "lastError": {"code": 7, "message": ["x"]}})");
    UpdateStateStore::InstallPendingState pending;
    // Pre-filled so the test shows that a file that parses overwrites both fields with empty,
    // unlike a missing file, which leaves them untouched.
    UpdateErrorInfo error{QStringLiteral("old"), QStringLiteral("old"), {}};
    UpdateStateStore::readState(&pending, &error);
    EXPECT_EQ(pending.version, QStringLiteral("2.0.0"));
    EXPECT_EQ(pending.packagePath, QStringLiteral("  /x "));
    // A number where a date string belongs reads as an invalid date, as a number code and an array
    // message read as empty strings.
    EXPECT_FALSE(pending.startedAt.isValid());
    EXPECT_TRUE(error.code.isEmpty());
    EXPECT_TRUE(error.message.isEmpty());
}

// An unparsable text and a top-level array both count as damaged. Reading leaves the caller's
// record unchanged ("keep" survives), and the next save first moves the bad bytes, unchanged, into
// one damaged copy and then writes a fresh file.
TEST_F(UpdateStateStoreTest, UnparsableFileReadsAsNothingAndIsKeptAsideBeforeTheNextSave)
{
    for (const QByteArray& bad : {QByteArray("{"), QByteArray("[1, 2]")}) {
        SetUp();
        writeRaw(bad);
        UpdateStateStore::InstallPendingState pending{QStringLiteral("keep"), QString(), QDateTime()};
        UpdateStateStore::readState(&pending, nullptr);
        EXPECT_EQ(pending.version, QStringLiteral("keep")) << bad.constData();
        EXPECT_TRUE(UpdateStateStore::readInstallPendingState().version.isEmpty());

        UpdateStateStore::saveLastError(QStringLiteral("ConfigNotReady"), QStringLiteral("m"));
        const QStringList aside = damagedCopies();
        ASSERT_EQ(aside.size(), 1) << bad.constData();
        QFile kept(QFileInfo(statePath()).dir().filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bad);
        UpdateErrorInfo error;
        UpdateStateStore::readState(nullptr, &error);
        EXPECT_EQ(error.code, QStringLiteral("ConfigNotReady"));
    }
}

// A symlink to /proc/self/mem (Linux only) makes every save's read fail. The store neither moves
// the file aside nor replaces it: the link still points at the same target, no damaged copy
// appears, and writeState reports false.
TEST_F(UpdateStateStoreTest, AFileTheSystemCannotReadIsNeitherKeptAsideNorReplaced)
{
    // Reading /proc/self/mem from its start fails with EIO: the system's failure, not the file's.
    QDir().mkpath(QFileInfo(statePath()).absolutePath());
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), statePath()));
    UpdateStateStore::saveLastError(QStringLiteral("CheckFailed"), QStringLiteral("m"));
    UpdateStateStore::saveInstallPendingState(QStringLiteral("9.9.9"), tarsilon::test::tempRoot() + QStringLiteral("/p.tar"),
                                              QDateTime());
    UpdateStateStore::saveLastCheckError(UpdateErrorInfo{QStringLiteral("1"), {}, QByteArray("x")});
    EXPECT_FALSE(UpdateStateStore::writeState({}, {}));
    EXPECT_EQ(QFileInfo(statePath()).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    EXPECT_TRUE(damagedCopies().isEmpty());
}

// Without a file, readState leaves the given error as it was, and writeState with empty records
// creates both the folder and the file.
TEST_F(UpdateStateStoreTest, MissingFileLeavesRecordsAndFirstSaveCreatesTheFolder)
{
    UpdateErrorInfo error{QStringLiteral("x"), QStringLiteral("y"), {}};
    UpdateStateStore::readState(nullptr, &error);
    EXPECT_EQ(error.code, QStringLiteral("x"));
    EXPECT_TRUE(UpdateStateStore::writeState({}, {}));
    EXPECT_TRUE(QFileInfo::exists(statePath()));
}

// A helper process rewriting the file is killed with SIGKILL at random moments: the file on disk is
// always one complete record, never a torn one.
TEST_F(UpdateStateStoreTest, KilledWriterLeavesTheOldOrTheNewFile)
{
    // The five rounds sleep 60, 97, 134, 171 and 208 ms after the ready line, so the kill falls at
    // different points of the writer's loop.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QProcess writer;
        writer.start(QStringLiteral(STATE_WRITER_PATH), QStringList());
        ASSERT_TRUE(writer.waitForStarted());
        // The helper prints its ready line only after its first full record is on disk, so a file
        // always exists when the kill comes; the wait is limited to 10 s.
        ASSERT_TRUE(writer.waitForReadyRead(10000));
        QThread::msleep(60 + 37 * attempt);
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished();

        UpdateErrorInfo error;
        UpdateStateStore::readState(nullptr, &error);
        EXPECT_TRUE(error.code == QLatin1String("odd") || error.code == QLatin1String("even")) << attempt;
        // The writer's message is its tag followed by 64 Ki 'm' characters, so the size is 65539
        // for "odd" and 65540 for "even". A torn file would fail this check or the code check.
        EXPECT_EQ(error.message.size(), 64 * 1024 + error.code.size());
        EXPECT_TRUE(damagedCopies().isEmpty());
    }
}
