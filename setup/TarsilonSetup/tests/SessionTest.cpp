// The installer session: folders, log names and lines, the pre-run records, snapshots and the removal.
#include "WizardFixture.h"

#include <TarsilonSetup/BackendRequest.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <os/KnownFolders.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarsilon::test;
using tarsilon::os::KnownFolders;

namespace {

// Unanchored search: a pattern matches anywhere in the text unless it has its own ^ and $, as
// every pattern below does.
bool matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

// Sets an environment variable for one scope.
struct ScopedEnv
{
    // Records the old value and, separately, whether the variable was set at all, so that an unset
    // variable is unset again afterwards rather than left set to an empty value.
    ScopedEnv(const char* name, const QByteArray& value) : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    // Restores in the destructor, so the variable is also put back when an ASSERT returns early
    // from the test.
    ~ScopedEnv()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    const char* name;
    QByteArray old;
    // Tells "was unset" apart from "was set to empty", which qgetenv alone cannot do because both
    // return an empty QByteArray.
    bool had;
};

// Each test gets its own temporary folder, deleted with the fixture, and a shipped manifest for
// version 1.0.0 written under its "package" folder.
class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("1.0.0"));
    }

    QTemporaryDir dir;
    QString manifest;
};

TEST_F(Session, FoldersAndLogNames)
{
    // The frontend log sits next to the backend log and takes its file name with "bootstrapper_"
    // put in front; an empty backend path gives an empty frontend path.
    EXPECT_EQ(frontendLogPathFor("/var/lib/tarsilon/Tarsilon/Logs/Install/repair_20250312_101502_047.log"),
              "/var/lib/tarsilon/Tarsilon/Logs/Install/bootstrapper_repair_20250312_101502_047.log");
    EXPECT_EQ(frontendLogPathFor(""), "");

    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    EXPECT_EQ(wizard.sessionDirectory(), KnownFolders::temp() + "/Tarsilon_Installer/" + wizard.sessionName());
    // "session-", a run of digits, then 36 characters of hex digits and hyphens: the length of a
    // UUID in its usual textual form.
    EXPECT_TRUE(matches("^session-\\d+-[0-9a-f-]{36}$", wizard.sessionName()));
    EXPECT_EQ(wizard.installLogDirectory(), KnownFolders::machineDataRoot() + "/Tarsilon/Logs/Install");
    EXPECT_EQ(wizard.temporaryLogDirectory(), KnownFolders::temp() + "/Tarsilon_Installer/Logs");
    // With a usable install log folder, the given file name is not used: the file is named after
    // the operation plus an 8-6-3 digit timestamp, for example repair_<8>_<6>_<3>.log.
    const QString backendLog = wizard.installLogFilePath("repair", "backend_repair.log", wizard.sessionDirectory());
    EXPECT_TRUE(matches("^" + QRegularExpression::escape(wizard.installLogDirectory()) + "/repair_\\d{8}_\\d{6}_\\d{3}\\.log$",
                        backendLog))
        << backendLog.toStdString();

    // A log folder that cannot be created: the fallbacks.
    ASSERT_TRUE(writeFile(dir.filePath("blocker")));
    {
        // The machine root lies beneath a regular file, so the install log folder cannot be made
        // and the given fallback folder is joined with the given file name instead.
        ScopedEnv root("TARSILON_MACHINE_ROOT", QFile::encodeName(dir.filePath("blocker/machine")));
        EXPECT_EQ(wizard.installLogFilePath("repair", "backend_repair.log", wizard.sessionDirectory()),
                  wizard.sessionDirectory() + "/backend_repair.log");
        // The same fallback applies to any operation name and to the temporary log folder as the
        // fallback.
        EXPECT_EQ(wizard.installLogFilePath("desktop_shortcut_repair", "desktop_shortcut_1.log",
                                            wizard.temporaryLogDirectory()),
                  wizard.temporaryLogDirectory() + "/desktop_shortcut_1.log");
    }

    // No product key: no installer log folder at all.
    const QString keyless = wizardfixture::writeManifest(
        dir.filePath("keyless"), wizardfixture::shippedManifest("1.0.0", [](QJsonObject& root) {
            // Only the product key is emptied; the rest of the shipped manifest stays as it was.
            QJsonObject product = root.value("product").toObject();
            product.insert("productKey", "");
            root.insert("product", product);
        }));
    InstallerWizard noKey(keyless, nullptr, QStringList{"TarsilonSetup"});
    // Without a product key no install log folder is derived, so every log path goes to the
    // fallback folder.
    EXPECT_EQ(noKey.installLogDirectory(), "");
    EXPECT_EQ(noKey.installLogFilePath("install", "backend_install.log", "/fallback"), "/fallback/backend_install.log");
}

TEST_F(Session, FrontendLogAndShortcutRecords)
{
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    // Before beginBackendRun no frontend log path exists, so this line has no file to go to.
    wizard.appendFrontendLog("before any run");
    EXPECT_EQ(wizard.frontendLogPath(), "");

    const QString logs = dir.filePath("logs");
    // Starting a run fixes the frontend log path from the backend log path, in the same way
    // frontendLogPathFor derives it.
    wizard.beginBackendRun(logs + "/install_20250312_101502_047.log");
    EXPECT_EQ(wizard.frontendLogPath(), logs + "/bootstrapper_install_20250312_101502_047.log");
    wizard.appendFrontendLog("first line\nsecond line");
    // One appended text gets one timestamp prefix (date and time to the second) and one trailing
    // newline; an embedded newline is kept as is and the second line gets no prefix of its own.
    EXPECT_TRUE(matches("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d first line\nsecond line\n$", wizard.frontendLogText()))
        << wizard.frontendLogText().toStdString();

    // An unselected shortcut task is "skipped" and still names what was expected.
    wizard.setDesktopShortcutLogPath(logs + "/desktop_shortcut_install_1.log");
    // Fields in order: shortcut path, target, working directory, icon, and a fifth value that the
    // records below do not check.
    DesktopShortcut::Plan shortcutPlan{"/home/u/Desktop/Tarsilon.desktop", "/opt/Tarsilon/Tarsilon",
                                                 "/opt/Tarsilon", "/opt/Tarsilon/icon.png", "tarsilon"};
    // Not selected and with a default Result: one JSON record line in the shortcut log, ending in
    // CRLF, and a copy of it in the frontend log after "Desktop shortcut check: ".
    wizard.logDesktopShortcutCheck("before_install", shortcutPlan, DesktopShortcut::Result(), false);
    const QByteArray line = readFile(logs + "/desktop_shortcut_install_1.log");
    EXPECT_TRUE(line.endsWith("}\r\n"));
    const QJsonObject record = QJsonDocument::fromJson(line.trimmed()).object();
    EXPECT_EQ(record.value("status").toString(), "skipped");
    EXPECT_FALSE(record.value("selected").toBool());
    EXPECT_EQ(record.value("path").toString(), shortcutPlan.shortcutPath);
    EXPECT_EQ(record.value("expectedTarget").toString(), shortcutPlan.targetPath);
    EXPECT_EQ(record.value("expectedWorkingDirectory").toString(), shortcutPlan.workingDirectory);
    EXPECT_EQ(record.value("expectedIcon").toString(), shortcutPlan.iconPath);
    EXPECT_EQ(record.value("phase").toString(), "before_install");
    EXPECT_EQ(record.value("scope").toString(), "public_desktop");
    // The retry worker's log is named in the record even when the task was skipped, and it lies in
    // the install log folder.
    EXPECT_EQ(record.value("retryWorkerLog").toString(),
              wizard.installLogDirectory() + "/desktop_shortcut_retry_worker.log");
    EXPECT_TRUE(wizard.frontendLogText().contains("Desktop shortcut check: " + QString::fromUtf8(line.trimmed())));

    // The pre-run records: identity of the request file and the request line.
    const QString request = dir.filePath("session/backend_request.inf");
    // "[Setup]\r\n" is 9 bytes, which the identity line below must report as bytes=9.
    ASSERT_TRUE(writeFile(request, "[Setup]\r\n"));
    ::chmod(QFile::encodeName(request).constData(), 0640);
    // With this feature off, only baseApplication is left in productFeatureIds.
    ASSERT_TRUE(wizard.featureModel().setFeatureSelected("vespiraIntegration", false));
    wizard.logBackendRequestPrepared(request, {"core"}, {"desktopicon"});
    const QString text = wizard.frontendLogText();
    // elevated follows whether the effective user is root; only the text up to "user=" is checked,
    // so the user value itself may be anything.
    EXPECT_TRUE(text.contains(QStringLiteral("Request identity: session=%1 bytes=9 sha256=%2 elevated=%3 attributes=100640 "
                                             "windowsError=0 user=")
                                  .arg(wizard.sessionName(), fileSha256Hex(request),
                                       ::geteuid() == 0 ? "true" : "false")))
        << text.toStdString();
    // desktopiconChecked is true because "desktopicon" is among the tasks; the one candidate is
    // the planned desktop shortcut path, marked missing_before_install because nothing exists
    // there yet.
    EXPECT_TRUE(text.contains(QStringLiteral("Backend setup request prepared. operation=install inf=%1 "
                                             "productFeatureIds=\"baseApplication\" productFeatureTitles=\"%2\" "
                                             "deliveryComponents=\"core\" tasks=\"desktopicon\" desktopiconChecked=true "
                                             "contextmenuChecked=false desktopShortcutCandidates=\"%3:missing_before_install\"")
                                  .arg(request, productFeatureTitle("baseApplication"),
                                       wizard.desktopShortcutPath(nullptr))))
        << text.toStdString();
}

TEST_F(Session, OneSnapshotFolderPerRun)
{
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    // The session folder must exist first; it is the fallback for the backend log, and the
    // snapshot reads from the run's files.
    ASSERT_TRUE(wizard.createSessionDirectory());
    const QString backendLog = wizard.installLogFilePath("install", "backend_install.log", wizard.sessionDirectory());
    wizard.beginBackendRun(backendLog);
    ASSERT_TRUE(writeFile(backendLog, "backend\n"));
    wizard.appendFrontendLog("frontend");
    // A snapshot copies the backend log to backend.log and the frontend log to frontend.log,
    // writes diagnostics.json with the session and operation, and notes files it could not find,
    // such as operation_result.json.
    wizard.captureDiagnostics(false);
    const QString first = wizard.diagnosticsDirectory();
    // Folder name: diagnostics_, a millisecond timestamp, then the session name, inside the
    // install log folder.
    EXPECT_TRUE(matches("^" + QRegularExpression::escape(wizard.installLogDirectory()) + "/diagnostics_\\d{8}_\\d{6}_\\d{3}_"
                            + QRegularExpression::escape(wizard.sessionName()) + "$",
                        first))
        << first.toStdString();
    EXPECT_EQ(readFile(first + "/backend.log"), "backend\n");
    EXPECT_TRUE(readFile(first + "/frontend.log").endsWith(" frontend\n"));
    EXPECT_TRUE(wizard.diagnosticMissingItems().contains("operation_result.json"));
    const QJsonObject context = QJsonDocument::fromJson(readFile(first + "/diagnostics.json")).object();
    EXPECT_EQ(context.value("session").toString(), wizard.sessionName());
    EXPECT_EQ(context.value("operation").toString(), "install");

    // A retry of the same run refreshes the same folder; the next run starts another.
    ASSERT_TRUE(writeFile(backendLog, "backend\nretried\n"));
    // Within the same run (no new beginBackendRun) the snapshot goes back into the same folder and
    // overwrites its copies with the current logs.
    wizard.captureDiagnostics(false);
    EXPECT_EQ(wizard.diagnosticsDirectory(), first);
    EXPECT_EQ(readFile(first + "/backend.log"), "backend\nretried\n");
    // Waiting 2 ms lets the next run's millisecond timestamp differ; otherwise the new run could
    // get the same timestamp and so the same snapshot folder name.
    QThread::msleep(2);
    wizard.beginBackendRun(wizard.installLogFilePath("install", "backend_install.log", wizard.sessionDirectory()));
    wizard.captureDiagnostics(false);
    EXPECT_NE(wizard.diagnosticsDirectory(), first);
    EXPECT_TRUE(QFileInfo(wizard.diagnosticsDirectory() + "/diagnostics.json").isFile());
    // Removes the session folder made at the start, so the test leaves no files behind.
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
}

TEST_F(Session, SessionFolderRemovalStaysInsideItsOwnFolder)
{
    // A temporary folder of its own: another test process's session would keep the shared parent.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tmp")));
    ScopedEnv privateTemp("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    const QString session = wizard.sessionDirectory();
    const QString parent = QFileInfo(session).absolutePath();
    // Removing a session folder that was never made counts as success.
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory()); // already gone
    ASSERT_TRUE(wizard.createSessionDirectory());
    // Making the folder a second time fails: the call needs the folder not to exist yet.
    EXPECT_FALSE(wizard.createSessionDirectory()); // exclusive
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(session).constData(), &st), 0);
    // Both the session folder and the product's installer folder above it are owner-only, mode
    // 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(parent).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Another session of the product keeps its folder, and so the parent stays.
    ASSERT_TRUE(writeFile(session + "/sub/file.log"));
    ASSERT_TRUE(writeFile(parent + "/session-1-other/keep.log"));
    // The session goes with all its content, but a sibling session folder is left alone, and with
    // it the shared parent.
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
    EXPECT_FALSE(QFileInfo::exists(session));
    EXPECT_TRUE(QFileInfo::exists(parent + "/session-1-other/keep.log"));
    QDir(parent + "/session-1-other").removeRecursively();
    ASSERT_TRUE(wizard.createSessionDirectory());
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
    // Once the last session is gone and the parent is empty, the parent goes as well.
    EXPECT_FALSE(QFileInfo::exists(parent)); // left empty: removed

    // The product's folder in the temporary folder is a symbolic link: refused, nothing removed.
    const QString elsewhere = dir.filePath("elsewhere");
    // The link's target holds a folder with this very session name, so following the link would
    // reach and delete keep.log.
    ASSERT_TRUE(writeFile(elsewhere + "/" + wizard.sessionName() + "/keep.log"));
    ASSERT_TRUE(QFile::link(elsewhere, parent));
    EXPECT_FALSE(wizard.removeInstallerSessionDirectory());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/" + wizard.sessionName() + "/keep.log"));
    // Creating also refuses when the installer folder is a link.
    EXPECT_FALSE(wizard.createSessionDirectory());
    // QFile::remove on a link removes only the link itself, not the folder it points to.
    QFile::remove(parent);
}

// Two installers share "<productKey>_Installer": while one creates and removes its session, another keeps
// adding its own session and removing the parent. Each step of the first still succeeds.
TEST_F(Session, AnotherInstallerAtTheSameTimeIsNoFailure)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tmp")));
    ScopedEnv privateTemp("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    const QByteArray parent = QFile::encodeName(QFileInfo(wizard.sessionDirectory()).absolutePath());
    const QByteArray other = parent + "/session-2-other";
    std::atomic<bool> stop{false};
    // The neighbour makes the parent, adds and takes away its own session, then tries to remove
    // the parent; the parent therefore keeps appearing and disappearing between the wizard's
    // steps.
    std::thread neighbour([&] {
        while (!stop) {
            ::mkdir(parent.constData(), 0700);
            if (::mkdir(other.constData(), 0700) == 0)
                ::rmdir(other.constData());
            ::rmdir(parent.constData());
        }
    });
    // A failed create skips the removal for that round, so the two counts never overlap.
    int createFailures = 0, removeFailures = 0;
    for (int i = 0; i < 500; ++i) {
        if (!wizard.createSessionDirectory()) {
            ++createFailures;
            continue;
        }
        if (!wizard.removeInstallerSessionDirectory())
            ++removeFailures;
    }
    // The thread reads stop on every loop, and join waits for its last round before the counts are
    // checked.
    stop = true;
    neighbour.join();
    EXPECT_EQ(createFailures, 0);
    EXPECT_EQ(removeFailures, 0);
    EXPECT_FALSE(QFileInfo::exists(wizard.sessionDirectory()));
}

// In a shared temporary folder (sticky, as /tmp) another account's "Tarsilon_Installer", a folder or a link,
// stops no session: this account's installer folder has a name no one can take first, drawn anew when
// another account took it after all; nothing is written into another account's entry.
TEST_F(Session, AnotherAccountsInstallerFolderInASharedTemporaryFolderStopsNoSession)
{
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("needs root: only root makes entries of another account");
    // The uid of another, unprivileged account that will own the foreign entries.
    const uid_t other = 65534;
    const QString shared = dir.filePath("shared-tmp");
    ASSERT_TRUE(QDir().mkpath(shared));
    // 01777 is world-writable with the sticky bit, as on /tmp, so other accounts can add entries
    // but not remove ours.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString theirs = dir.filePath("theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    // The link target belongs to the other account and is open to all; if the wizard followed the
    // link, it would write here.
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), other, other), 0);
    ScopedEnv sharedTemp("TMPDIR", QFile::encodeName(shared));
    const QString fixed = shared + "/Tarsilon_Installer";
    // The same check runs twice: once with the fixed name as the other account's real folder and
    // once as that account's link to `theirs`.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        if (link) {
            ASSERT_TRUE(QFile::link(theirs, fixed));
            ASSERT_EQ(::lchown(QFile::encodeName(fixed).constData(), other, other), 0);
        } else {
            ASSERT_TRUE(QDir().mkpath(fixed));
            ASSERT_EQ(::chmod(QFile::encodeName(fixed).constData(), 0777), 0);
            ASSERT_EQ(::chown(QFile::encodeName(fixed).constData(), other, other), 0);
        }
        InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
        // Another account takes the name this wizard drew, before its first session.
        const QString taken = QFileInfo(wizard.sessionDirectory()).absolutePath();
        ASSERT_TRUE(QDir().mkpath(taken));
        ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), other, other), 0);

        // Creation still succeeds, in a new folder directly in the shared folder that is neither
        // the fixed name nor the taken one, starts with "Tarsilon_Installer-<euid>-", is owned by
        // this account and has mode 0700.
        ASSERT_TRUE(wizard.createSessionDirectory());
        const QString session = wizard.sessionDirectory();
        const QString parent = QFileInfo(session).absolutePath();
        EXPECT_EQ(QFileInfo(parent).path(), shared);
        EXPECT_NE(parent, fixed);
        EXPECT_NE(parent, taken);
        EXPECT_TRUE(QFileInfo(parent).fileName().startsWith(QStringLiteral("Tarsilon_Installer-%1-").arg(::geteuid())))
            << parent.toStdString();
        // The temporary log folder moves along with the newly drawn installer folder.
        EXPECT_EQ(wizard.temporaryLogDirectory(), parent + "/Logs");
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(parent).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        // Both of the other account's entries stay empty: nothing was written into them.
        EXPECT_TRUE(QDir(theirs).isEmpty());
        EXPECT_TRUE(QDir(taken).isEmpty());
        EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
        EXPECT_FALSE(QFileInfo::exists(parent));
        // The fixed entry, whether folder or link, survives the removal of this account's own
        // installer folder.
        EXPECT_TRUE(QFileInfo(fixed).isSymLink() || QFileInfo(fixed).isDir());
        // Removes the taken folder so that the next round starts from the fixed entry alone.
        EXPECT_TRUE(QDir(taken).rmdir(taken));
        if (link)
            QFile::remove(fixed);
        else
            QDir().rmdir(fixed);
    }
}

// What a killed or crashed run left (its session without its holder, still marked as in use) goes at the next
// start; a session held by a live run, one let go on purpose, one holding a recovery record, another
// account's, a link and other names stay.
TEST_F(Session, SessionsAKilledRunLeftGoAtTheNextStart)
{
    const QString temp = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(temp));
    // An owner-only temporary folder, as the wizard's own installer folders are.
    ASSERT_TRUE(QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ScopedEnv privateTemp("TMPDIR", QFile::encodeName(temp));
    const QString installer = temp + "/Tarsilon_Installer";
    const auto present = [](const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    // The in-use mark, put inside a session folder.
    const QString in = "/" + QString::fromLatin1(InstallerWizard::kSessionInUse);
    struct Row
    {
        QString path;
        bool left;
        const char* why;
    };
    // A live run's session, and one its run let go on purpose (kept for its diagnostics). Each is made a
    // second time, as a run's start and a cleanup retry ask for it again: found there, it stays held.
    InstallerWizard live(manifest, nullptr, QStringList{"TarsilonSetup"});
    ASSERT_TRUE(live.createSessionDirectory());
    // The second create returns false but does not undo the first: the session stays held.
    EXPECT_FALSE(live.createSessionDirectory());
    ASSERT_TRUE(writeFile(live.sessionDirectory() + "/progress_events.jsonl"));
    QString kept;
    {
        // This wizard is destroyed at the end of the block; after that its session folder exists
        // without the in-use mark.
        InstallerWizard ended(manifest, nullptr, QStringList{"TarsilonSetup"});
        ASSERT_TRUE(ended.createSessionDirectory());
        EXPECT_FALSE(ended.createSessionDirectory());
        kept = ended.sessionDirectory();
        ASSERT_TRUE(writeFile(kept + "/backend_install.log"));
    }
    EXPECT_FALSE(QFileInfo::exists(kept + in)) << "a session kept on purpose keeps its mark";
    const QString uuid = "-0f8a2b4c-1d2e-4f30-8a9b-0c1d2e3f4a5b";
    std::vector<Row> rows{
        {live.sessionDirectory() + "/progress_events.jsonl", true, "a live run's"},
        {kept + "/backend_install.log", true, "let go on purpose"},
        {installer + "/session-4312" + uuid + in, false, "a killed run's"},
        {installer + "/session-4313" + uuid + "/recovery.json", true, "holding a recovery record"},
        {installer + "/.session-making-AbC123/x", false, "left while being made"},
        {installer + "/session-4314" + uuid + "/backend_install.log", true, "of an older version (no mark)"},
        {installer + "/session-1-other" + in, true, "not a session's name"},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(writeFile(row.path));
    // The recovery-record session also gets an in-use mark, so the recovery record alone is what
    // keeps it.
    ASSERT_TRUE(writeFile(installer + "/session-4313" + uuid + in));
    const QString target = dir.filePath("target");
    ASSERT_TRUE(writeFile(target + in));
    // A session-shaped name that is a link to a folder holding an in-use mark.
    ASSERT_TRUE(QFile::link(target, installer + "/session-4315" + uuid));
    rows.push_back({target + in, true, "behind a link"});
    rows.push_back({installer + "/session-4315" + uuid, true, "a link"});
    if (::geteuid() == 0) {
        const QString other = installer + "/session-4316" + uuid;
        ASSERT_TRUE(writeFile(other + in));
        // Only root can hand an entry to another account, so this row exists only when running as
        // root.
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
        rows.push_back({other + in, true, "another account's"});
    }

    // Only the wizard's construction runs between setup and the checks, so constructing it is what
    // sweeps the left-over sessions.
    InstallerWizard next(manifest, nullptr, QStringList{"TarsilonSetup"});
    for (const Row& row : rows)
        EXPECT_EQ(present(row.path), row.left) << row.why;
    // The whole folder of the killed run goes, not only its mark.
    EXPECT_FALSE(present(installer + "/session-4312" + uuid)) << "the killed run's session stays";
    // Cleanup: the live session is still held and is removed by its own wizard.
    EXPECT_TRUE(live.removeInstallerSessionDirectory());
}

TEST_F(Session, RemovalNeverFollowsLinksOrEntersMounts)
{
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(writeFile(outside + "/precious.txt"));
    const QString tree = dir.filePath("tree");
    ASSERT_TRUE(writeFile(tree + "/a/b.log"));
    ASSERT_TRUE(QFile::link(outside, tree + "/a/to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/precious.txt", tree + "/to-file"));
    // Links inside the tree are removed as links: the folder and the file they point to outside
    // the tree stay.
    EXPECT_TRUE(removePathNoFollow(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));

    // A path that does not exist counts as removed.
    EXPECT_TRUE(removePathNoFollow(dir.filePath("never-there")));
    ASSERT_TRUE(QFile::link(outside, dir.filePath("top-link")));
    // A link at the top is refused with false, not removed.
    EXPECT_FALSE(removePathNoFollow(dir.filePath("top-link")));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    ASSERT_TRUE(writeFile(dir.filePath("single.log")));
    // A plain file as the top entry is removed like a tree.
    EXPECT_TRUE(removePathNoFollow(dir.filePath("single.log")));

    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("bind mounts need root");
    const QString mounted = dir.filePath("tree2/mnt");
    QDir().mkpath(mounted);
    if (QProcess::execute("mount", {"--bind", outside, mounted}) != 0)
        TARSILON_SKIP_OR_FAIL("mount is not permitted here");
    // The guard unmounts even when a later ASSERT ends the test early, so no bind mount is left
    // behind.
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mounted}); });
    // The tree holds a mount point, so removal fails and nothing in the mounted folder is touched,
    // seen both through the mount and at its source.
    EXPECT_FALSE(removePathNoFollow(dir.filePath("tree2")));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    EXPECT_TRUE(QFileInfo::exists(mounted + "/precious.txt"));
}

} // namespace
