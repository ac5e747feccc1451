// Diagnostic snapshots and their export, on real files in the run's folders.
#include <TarsilonSetup/InstallerDiagnostics.h>

#include "OtherAccount.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <os/FileDeletionLock.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

using namespace tarsilon::test;
using InstallerDiagnostics::SourceEntry;

namespace {

// Lowercase hex SHA-256, the same form the manifest's sha256 fields are compared against.
QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Parses the folder's diagnostics.json. A missing or unparsable file yields an empty object, so
// later lookups give empty strings and false.
QJsonObject manifestOf(const QString& folder)
{
    return QJsonDocument::fromJson(readFile(folder + "/diagnostics.json")).object();
}

// Returns the first "files" entry whose name matches exactly, or an empty object when there is
// none.
QJsonObject fileEntry(const QString& folder, const QString& name)
{
    for (const QJsonValue& value : manifestOf(folder).value("files").toArray()) {
        if (value.toObject().value("name").toString() == name)
            return value.toObject();
    }
    return {};
}

// Folders beside `folder` left by a capture (transactions, previous snapshots).
QStringList leftovers(const QString& folder)
{
    // Matches siblings named "<folder name>.<anything>", hidden ones included.
    const QFileInfo info(folder);
    return QDir(info.absolutePath()).entryList({info.fileName() + ".*"}, QDir::AllEntries | QDir::Hidden);
}

// Collects captureSnapshot's return value and both out-parameters in one value.
struct Capture
{
    bool ok = false;
    QStringList problems;
    QString error;
};

// The default summary supplies the session value that the first test reads back from the manifest.
Capture capture(const QString& folder, const QList<SourceEntry>& sources,
                const QJsonObject& summary = {{"session", "session-1-x"}})
{
    Capture c;
    c.ok = InstallerDiagnostics::captureSnapshot(folder, sources, summary, &c.problems, &c.error);
    return c;
}

// Each test gets a fresh root. The sources and snapshot paths are only named here; writeFile and
// the capture create them.
class Diagnostics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = freshDir("diagnostics");
        sources = root + "/sources";
        snapshot = root + "/logs/diagnostics_x";
    }
    // Clears the rename hook so that a hook set by one test cannot reach the next.
    void TearDown() override { InstallerDiagnostics::setBeforeRenameForTesting({}); }

    QString root, sources, snapshot;
};

TEST_F(Diagnostics, EvidenceOfAVanishedSourceIsRetainedAndChecked)
{
    ASSERT_TRUE(writeFile(sources + "/backend.log", "backend lines\n"));
    ASSERT_TRUE(writeFile(sources + "/empty.log", ""));
    const QList<SourceEntry> list{{"backend.log", sources + "/backend.log"}, {"empty.log", sources + "/empty.log"}};

    // First capture: each source is copied with its digest, and hadSnapshot is false because no
    // earlier snapshot exists. The empty file still gets the digest of zero bytes.
    Capture first = capture(snapshot, list);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    EXPECT_TRUE(first.problems.isEmpty());
    const QJsonObject backend = fileEntry(snapshot, "backend.log");
    EXPECT_EQ(backend.value("status").toString(), "copied");
    EXPECT_FALSE(backend.value("hadSnapshot").toBool());
    EXPECT_EQ(backend.value("sha256").toString(), sha("backend lines\n"));
    EXPECT_EQ(fileEntry(snapshot, "empty.log").value("sha256").toString(), sha(""));
    EXPECT_EQ(manifestOf(snapshot).value("session").toString(), "session-1-x");
    EXPECT_TRUE(manifestOf(snapshot).value("collectionComplete").toBool());
    EXPECT_TRUE(leftovers(snapshot).isEmpty()) << leftovers(snapshot).join(",").toStdString();

    // The source goes: the saved copy is kept with its digest; absence alone is no failure.
    ASSERT_TRUE(QFile::remove(sources + "/backend.log"));
    // The source is gone, but the capture still succeeds. The file is named in problems, the
    // earlier copy is marked retained with its old digest, and collectionComplete turns false.
    Capture second = capture(snapshot, list);
    EXPECT_TRUE(second.ok) << second.error.toStdString();
    EXPECT_EQ(second.problems, QStringList{"backend.log"});
    const QJsonObject retained = fileEntry(snapshot, "backend.log");
    EXPECT_EQ(retained.value("status").toString(), "retained");
    EXPECT_EQ(retained.value("sourceState").toString(), "not_found");
    EXPECT_EQ(retained.value("sha256").toString(), sha("backend lines\n"));
    EXPECT_TRUE(retained.value("hadSnapshot").toBool());
    EXPECT_FALSE(manifestOf(snapshot).value("collectionComplete").toBool());

    // The saved copy is altered: published, but the capture fails.
    ASSERT_TRUE(writeFile(snapshot + "/backend.log", "edited\n"));
    // The saved copy no longer matches the digest recorded by the previous manifest. The capture
    // fails, the manifest is still written with integrity_failed, expectedSha256 is the old
    // digest, and collectionError holds the returned error.
    Capture third = capture(snapshot, list);
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(third.error, "backend.log: Saved evidence hash no longer matches the previous manifest.");
    const QJsonObject tampered = fileEntry(snapshot, "backend.log");
    EXPECT_EQ(tampered.value("status").toString(), "integrity_failed");
    EXPECT_EQ(tampered.value("expectedSha256").toString(), sha("backend lines\n"));
    EXPECT_EQ(manifestOf(snapshot).value("collectionError").toString(), third.error);

    // The expected digest carries on; a copy removed by hand cannot be restored either.
    ASSERT_TRUE(QFile::remove(snapshot + "/backend.log"));
    // With neither the copy nor its source present, the file cannot be restored and the capture
    // fails. No transaction or backup folders are left beside the snapshot.
    Capture fourth = capture(snapshot, list);
    EXPECT_FALSE(fourth.ok);
    EXPECT_EQ(fileEntry(snapshot, "backend.log").value("snapshotError").toString(),
              "Previously saved evidence is missing and its source could not restore it.");
    EXPECT_TRUE(leftovers(snapshot).isEmpty()) << leftovers(snapshot).join(",").toStdString();
}

TEST_F(Diagnostics, SourcesThatCannotBeCopiedAreRecordedAsTheirState)
{
    // Root reads a closed folder: as root the capture runs in a child without root's rights, in a folder
    // of that account's own.
    OtherAccount account;
    const bool root = OtherAccount::elevated();
    if (root) {
        ASSERT_TRUE(account.isValid()) << account.error().toStdString();
        sources = account.path() + "/diagnostics/sources";
        snapshot = account.path() + "/diagnostics/logs/diagnostics_x";
    }
    ASSERT_TRUE(writeFile(sources + "/real.log", "real"));
    // A symbolic link to a readable file, which the capture must not follow.
    ASSERT_TRUE(QFile::link(sources + "/real.log", sources + "/link.log"));
    QDir().mkpath(sources + "/folder.log");
    ASSERT_TRUE(writeFile(sources + "/closed/inner.log", "inner"));
    if (root)
        ASSERT_TRUE(account.giveToAccount(account.path() + "/diagnostics"));
    // Clearing every permission makes inner.log unreachable for a non-root reader.
    QFile::setPermissions(sources + "/closed", QFileDevice::Permissions());
    // Runs on every exit, including a failed ASSERT, so that the folder can be removed afterwards.
    auto restore = qScopeGuard([&] { QFile::setPermissions(sources + "/closed", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });

    struct Row
    {
        const char* name;
        QString path;
        bool retainedOnly;
        const char* state;
        const char* status;
    };
    // Every row ends as "missing" and is named in problems; only the recorded sourceState differs.
    // The retained-only row points at a real, readable file and is still not copied.
    QList<Row> rows{{"missing", sources + "/none.log", false, "not_found", "missing"},
                    {"link", sources + "/link.log", false, "excluded_link", "missing"},
                    {"folder", sources + "/folder.log", false, "not_file", "missing"},
                    {"retained-only", sources + "/real.log", true, "retained_only", "missing"},
                    {"denied", sources + "/closed/inner.log", false, "access_denied", "missing"}};
    QList<SourceEntry> list;
    for (const Row& row : rows)
        list.append({row.name, row.path, row.retainedOnly});

    QByteArray answer;
    ASSERT_TRUE(OtherAccount::runStep(
        [&] {
            const Capture captured = capture(snapshot, list);
            // Serialized as three lines: outcome, error and problems joined by commas. The row
            // names contain no commas, so the split below is exact.
            return QByteArray(captured.ok ? "ok" : "failed") + '\n' + captured.error.toUtf8() + '\n'
                   + captured.problems.join(QLatin1Char(',')).toUtf8();
        },
        &answer));
    const QList<QByteArray> lines = answer.split('\n');
    ASSERT_EQ(lines.size(), 3) << answer.toStdString();
    Capture c;
    c.ok = lines[0] == "ok";
    c.error = QString::fromUtf8(lines[1]);
    c.problems = QString::fromUtf8(lines[2]).split(QLatin1Char(','));
    EXPECT_TRUE(c.ok) << c.error.toStdString();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QJsonObject entry = fileEntry(snapshot, row.name);
        EXPECT_EQ(entry.value("sourceState").toString(), row.state);
        EXPECT_EQ(entry.value("status").toString(), row.status);
        EXPECT_TRUE(c.problems.contains(row.name));
        // None of the sources, even the readable ones, are copied into the snapshot.
        EXPECT_FALSE(QFileInfo::exists(snapshot + "/" + row.name));
    }
    // The field holds the errno value, ENOENT, for the absent file.
    EXPECT_EQ(fileEntry(snapshot, "missing").value("sourceWin32Error").toInt(), ENOENT);
}

TEST_F(Diagnostics, StoppedCapturesLeaveThePublishedSnapshotAlone)
{
    ASSERT_TRUE(writeFile(sources + "/a.log", "a"));
    const QList<SourceEntry> good{{"a.log", sources + "/a.log"}};
    ASSERT_TRUE(capture(snapshot, good).ok);
    // Raw manifest bytes from the good capture. Each row below must leave them unchanged.
    const QByteArray before = readFile(snapshot + "/diagnostics.json");

    struct Row
    {
        const char* label;
        std::function<void()> arrange;
        QList<SourceEntry> sources;
        QString error;
        std::function<void()> undo;
    };
    // Declared outside the rows so that the arrange lambda can open it and the undo lambda can
    // close it.
    int fd = -1;
    const Row rows[] = {
        {"name with a slash", {}, {{"sub/a.log", sources + "/a.log"}}, "Invalid diagnostic file name.", {}},
        {"name of the manifest", {}, {{"diagnostics.json", sources + "/a.log"}}, "Invalid diagnostic file name.", {}},
        {"manifest held by a writer",
         [&] {
             // Opens the manifest and holds a shared lock on it through
             // FileDeletionLock::holdShared. The capture's replacement then fails with
             // EWOULDBLOCK, which the expected error quotes.
             fd = ::open(QFile::encodeName(snapshot + "/diagnostics.json").constData(), O_RDONLY);
             ASSERT_TRUE(tarsilon::os::FileDeletionLock::holdShared(fd, snapshot + "/diagnostics.json"));
         },
         good, QStringLiteral("Cannot replace diagnostic manifest: %1/diagnostics.json (error %2)").arg(snapshot).arg(EWOULDBLOCK),
         [&] { ::close(fd); }},
        {"publish rename fails",
         [&] {
             // Runs just before the publish rename and moves its source folder away, so the rename
             // fails and the previous snapshot has to be restored.
             InstallerDiagnostics::setBeforeRenameForTesting([this](const QString& from, const QString&) {
                 QDir().rename(from, root + "/moved-away");
             });
         },
         good, QStringLiteral("Cannot publish diagnostic manifest; previous snapshot restored: %1").arg(snapshot),
         [&] {
             InstallerDiagnostics::setBeforeRenameForTesting({});
             QDir(root + "/moved-away").removeRecursively();
         }},
        {"folder with content inside",
         [&] { ASSERT_TRUE(writeFile(snapshot + "/nested/x.log")); }, good,
         "Cannot retain diagnostic manifest evidence: nested",
         [&] { QDir(snapshot + "/nested").removeRecursively(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.arrange)
            row.arrange();
        const Capture c = capture(snapshot, row.sources);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error, row.error);
        // Undo runs before the checks, so a held lock or a moved folder does not affect reading
        // the manifest.
        if (row.undo)
            row.undo();
        EXPECT_EQ(readFile(snapshot + "/diagnostics.json"), before);
        EXPECT_TRUE(leftovers(snapshot).isEmpty()) << leftovers(snapshot).join(",").toStdString();
    }
}

TEST_F(Diagnostics, RelatedLogsCountOnlyWhenWrittenDuringTheRun)
{
    const QString a = root + "/rootA", b = root + "/rootB";
    ASSERT_TRUE(writeFile(a + "/ContextMenuRegister.log", "current"));
    ASSERT_TRUE(writeFile(b + "/ContextMenuRegister.log", "old"));
    // `since` is one minute ago, and rootB's copy gets a timestamp one hour before that, so only
    // rootA's file counts as written during the run.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-60);
    struct utimbuf old{static_cast<time_t>(since.toSecsSinceEpoch() - 3600), static_cast<time_t>(since.toSecsSinceEpoch() - 3600)};
    ASSERT_EQ(::utime(QFile::encodeName(b + "/ContextMenuRegister.log").constData(), &old), 0);

    QJsonArray report;
    const QStringList names{"ContextMenuRegister.log", "ContextMenuUnregister.log", "../escape.log"};
    QList<SourceEntry> found =
        InstallerDiagnostics::findRelatedSources({a, a + "/", "relative", b}, names, since, &report);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).name, "related_1_ContextMenuRegister.log");
    EXPECT_EQ(found.at(0).sourcePath, a + "/ContextMenuRegister.log");
    ASSERT_EQ(report.size(), 4); // two names in each of the two folders
    // Row 1 is rootA's Unregister log, which was never written. Row 2 is rootB's Register log,
    // which is stale.
    EXPECT_EQ(report.at(1).toObject().value("status").toString(), "missing_or_unreadable");
    EXPECT_EQ(report.at(2).toObject().value("status").toString(), "stale_or_excluded");
    // An invalid `since` finds nothing, even where a current file exists.
    EXPECT_TRUE(InstallerDiagnostics::findRelatedSources({a}, names, QDateTime(), &report).isEmpty());

    // A collection keeps its folders and entries; what is not found again becomes retained-only.
    InstallerDiagnostics::SourceCollection collection;
    // "relative" is dropped, so the collection records only a and finds its current log.
    QList<SourceEntry> entries = InstallerDiagnostics::collectSources(collection, {a, "relative"}, names, since, &report);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries.at(0).retainedOnly);
    ASSERT_TRUE(QFile::remove(a + "/ContextMenuRegister.log"));
    entries = InstallerDiagnostics::collectSources(collection, {b, a}, names, since, &report);
    // The known folder a keeps its place and b is appended. The earlier entry, not found again now
    // that its file is gone, comes back as retained-only; b's stale file adds nothing.
    EXPECT_EQ(collection.searchDirectories, (QStringList{a, b}));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.at(0).retainedOnly);
}

class DiagnosticsExport : public Diagnostics
{
protected:
    // The third source does not exist, yet the capture succeeds; the export then sees three
    // manifest entries but only two copied files.
    void SetUp() override
    {
        Diagnostics::SetUp();
        ASSERT_TRUE(writeFile(sources + "/backend.log", "backend"));
        ASSERT_TRUE(writeFile(sources + "/frontend.log", "frontend"));
        const Capture c = capture(snapshot, {{"backend.log", sources + "/backend.log"},
                                             {"frontend.log", sources + "/frontend.log"},
                                             {"operation_result.json", sources + "/none.json"}});
        ASSERT_TRUE(c.ok) << c.error.toStdString();
        destination = root + "/export";
    }

    QString exportNow(QString* error, QString* partial)
    {
        return InstallerDiagnostics::exportPackage(snapshot, destination, error, refresh, partial);
    }

    QString destination;
    // Passed to every export and expected back, unchanged, in the package manifest as
    // exportRefresh.
    const QJsonObject refresh{{"attempted", true}, {"status", "completed"}};
};

TEST_F(DiagnosticsExport, PackageHoldsVerifiedCopiesUnderItsFinalName)
{
    QString error, partial = "stale";
    const QString package = exportNow(&error, &partial);
    ASSERT_FALSE(package.isEmpty()) << error.toStdString();
    EXPECT_TRUE(partial.isEmpty());
    // The final name is "Tarsilon-Diagnostics-", then eight digits, six digits and eight lowercase
    // hex digits.
    EXPECT_TRUE(QRegularExpression("^Tarsilon-Diagnostics-\\d{8}-\\d{6}-[0-9a-f]{8}$")
                    .match(QFileInfo(package).fileName())
                    .hasMatch())
        << package.toStdString();
    // Only the finished package is left in the destination, with no ".partial" folder beside it.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QFileInfo(package).fileName()});
    const QJsonObject manifest = manifestOf(package);
    for (const char* name : {"backend.log", "frontend.log"})
        EXPECT_EQ(sha(readFile(package + "/" + name)), fileEntry(snapshot, name).value("sha256").toString()) << name;
    EXPECT_FALSE(QFileInfo::exists(package + "/operation_result.json"));
    // The uncopied operation_result.json is still listed, giving three entries, though no file for
    // it is in the package.
    EXPECT_EQ(manifest.value("files").toArray().size(), 3);
    EXPECT_EQ(manifest.value("exportRefresh").toObject(), refresh);
    EXPECT_TRUE(QDateTime::fromString(manifest.value("exportedAt").toString(), Qt::ISODateWithMs).isValid());

    const QString second = exportNow(&error, &partial);
    // An immediate second export still gets a distinct name, through the hex part.
    EXPECT_NE(second, package); // same second, another name
}

TEST_F(DiagnosticsExport, UnfinishedPackagesStayPartialWithTheirReason)
{
    QString error, partial;
    // A snapshot file altered after the capture.
    ASSERT_TRUE(writeFile(snapshot + "/frontend.log", "changed"));
    EXPECT_TRUE(exportNow(&error, &partial).isEmpty());
    EXPECT_EQ(error, "Diagnostic snapshot hash mismatch: frontend.log");
    EXPECT_TRUE(partial.endsWith(".partial"));
    EXPECT_TRUE(QFileInfo::exists(partial + "/backend.log"));
    ASSERT_TRUE(writeFile(snapshot + "/frontend.log", "frontend"));

    // The final name is taken when the rename comes.
    InstallerDiagnostics::setBeforeRenameForTesting([](const QString&, const QString& to) { QDir().mkdir(to); });
    EXPECT_TRUE(exportNow(&error, &partial).isEmpty());
    // Dropping the 8 characters of ".partial" gives the name the rename was aiming for.
    const QString target = partial.chopped(8);
    EXPECT_EQ(error, QStringLiteral("Cannot finalize diagnostic package: source=%1 target=%2 win32Error=%3")
                         .arg(partial, target)
                         .arg(EEXIST));
    // The partial package keeps a record of the failed step, its target and the error number.
    const QJsonObject finalization = QJsonDocument::fromJson(readFile(partial + "/export-finalization.json")).object();
    EXPECT_EQ(finalization.value("stage").toString(), "rename");
    EXPECT_EQ(finalization.value("target").toString(), target);
    EXPECT_EQ(finalization.value("win32Error").toInt(), EEXIST);
    EXPECT_TRUE(QDir(target).isEmpty());
    InstallerDiagnostics::setBeforeRenameForTesting({});

    // A member named like the manifest.
    QJsonObject manifest = manifestOf(snapshot);
    QJsonArray files = manifest.value("files").toArray();
    // A name differing from the manifest's only in letter case is refused as invalid or duplicate.
    files.append(QJsonObject{{"name", "DIAGNOSTICS.json"}, {"status", "copied"}});
    manifest.insert("files", files);
    ASSERT_TRUE(writeFile(snapshot + "/diagnostics.json", QJsonDocument(manifest).toJson()));
    EXPECT_TRUE(exportNow(&error, &partial).isEmpty());
    EXPECT_EQ(error, "Invalid or duplicate diagnostic file name.");

    // A relative destination is refused before any partial folder exists, so partial is cleared to
    // empty.
    EXPECT_TRUE(InstallerDiagnostics::exportPackage(snapshot, "relative", &error, {}, &partial).isEmpty());
    EXPECT_EQ(error, "Cannot prepare diagnostic export.");
    EXPECT_TRUE(partial.isEmpty());
}

} // namespace
