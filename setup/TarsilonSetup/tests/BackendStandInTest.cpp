// The backend stand-in on a small package in this run's folders, driven like the wizard drives it.
#include <TarsilonSetup/BackendLogScans.h>
#include <TarsilonSetup/BackendOperationResult.h>
#include <TarsilonSetup/BackendRequest.h>
#include <TarsilonSetup/BackendRunner.h>
#include <TarsilonSetup/DesktopShortcut.h>
#include <TarsilonSetup/InstallState.h>
#include <TarsilonSetup/InstalledProductRegistration.h>

#include "BackendPackage.h"
#include "ManifestFixture.h"
#include "MountNamespace.h"
#include "OtherAccount.h"
#include "QtPrinters.h"
#include "TestFiles.h"

#include <os/DesktopEntry.h>
#include <os/Elevation.h>
#include <os/KnownFolders.h>
#include <os/RegistryStore.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarsilon::test;
using tarsilon::os::KnownFolders;
using tarsilon::os::RegistryStore;

namespace {

// Hex SHA-256 of `bytes`, so that payload checks compare two short strings and a mismatch prints
// readably.
QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The components and tasks passed to one setup run; `run` ignores it for an uninstall.
struct Selection
{
    QStringList components;
    QStringList tasks;
};

// What one backend run left behind, read after the runner has finished. Every field keeps its
// default until `run` fills it.
struct Outcome
{
    // Stays NotStarted only if `run` never gets to read the runner's state.
    BackendRunState state = BackendRunState::NotStarted;
    int exitCode = -1;
    QString worker;
    QString details;
    // This run's own session folder. The log, the progress file and the result file are all looked
    // up below it.
    QString session;
    // Empty when the result file was missing or was not a JSON object. `status` then returns an
    // empty string for every stage.
    QJsonObject result;
    bool resultParsed = false;

    // Returns the status of the first action whose "stage" equals `stage`, or an empty string when
    // no action has that stage. A stage that shows up twice only ever reports its first entry.
    QString status(const QString& stage) const
    {
        for (const QJsonValue& action : result.value("actions").toArray()) {
            if (action.toObject().value("stage").toString() == stage)
                return action.toObject().value("status").toString();
        }
        return {};
    }
    QString log() const { return session + "/backend.log"; }
    QString progress() const { return session + "/progress_events.jsonl"; }
};

// Each test builds its own install folders and drives the backend through BackendRunner, as the
// wizard does. Repeated runs in one test are kept apart by a fresh session folder per run.
class StandIn : public ::testing::Test
{
protected:
    // The package is built once for the whole suite. Every run starts the backend from `s_package`
    // and reads the manifest there, unless a test points `s_package` somewhere else for a while.
    static void SetUpTestSuite() { s_package = backendpackage::make(TARSILON_BACKEND_SETUP); }

    // Runs one operation; `during` runs on this thread while the backend works.
    Outcome run(InstallerOperation operation, const Selection& selection, const QString& dir,
                const QByteArray& fault = {}, const std::function<void(const Outcome&)>& during = {},
                const BackendUninstallRequest* uninstall = nullptr)
    {
        // Filled step by step below. A run that fails part way still comes back with whatever was
        // read up to that point.
        Outcome outcome;
        // The counter gives each run of one test its own folder, for example session-1 for the
        // install and session-2 for the uninstall. Logs and results from earlier runs therefore
        // stay available and are not overwritten.
        outcome.session = freshDir(QStringLiteral("session-%1").arg(++m_runs));
        BackendRunner runner;
        // An uninstall goes through the installed unins000 in `dir` with uninstall arguments.
        // Every other operation starts the package's backend with a setup request.
        if (uninstall) {
            BackendUninstallRequest request = *uninstall;
            // The request's file list is taken from this run's session folder, which must already
            // exist. `freshDir` has just made it.
            request.files = backendpackage::filesIn(outcome.session);
            request.sessionDirectory = outcome.session;
            // The program comes first and its arguments follow. The optional wrapper below may put
            // a prefix in front of the whole list, such as env or a namespace launcher.
            QStringList command = QStringList{dir + "/unins000"} + buildBackendUninstallArguments(request);
            if (m_wrapUninstaller)
                command = m_wrapUninstaller(command, outcome.session);
            // takeFirst removes the program from the list, so `command` holds only the arguments.
            // The last flag is set to true for the uninstaller and to false for the backend.
            runner.configure(command.takeFirst(), command, outcome.session, true);
        } else {
            const BackendSetupRequest request = backendpackage::installRequest(
                operation, selection.components, selection.tasks, outcome.session, dir);
            // The arguments are built before the tampering below. Anything appended to the request
            // file therefore comes after the point the field comment calls hashed.
            const QStringList arguments = buildBackendSetupArguments(request);
            if (!m_tamperRequest.isEmpty()) {
                // Append mode keeps the original request content and adds the tampered bytes after
                // it. Both the open and the full-length write are checked.
                QFile file(request.requestFile);
                EXPECT_TRUE(file.open(QIODevice::Append) && file.write(m_tamperRequest) == m_tamperRequest.size());
            }
            runner.configure(s_package + "/backend/Tarsilon_BackendSetup", arguments, outcome.session, false);
        }
        // The fault switch has to be in this process's environment before start so the child
        // inherits it. An empty fault clears any value a previous run left behind.
        if (fault.isEmpty())
            qunsetenv("TARSILON_TEST_BACKEND_FAULT");
        else
            qputenv("TARSILON_TEST_BACKEND_FAULT", fault);
        // start returns while the backend keeps working. That is what lets `during` poll files or
        // drop a cancel flag before the wait.
        runner.start();
        // `during` gets the outcome with only its session set. It can find the log and progress
        // paths, but no state or result yet.
        if (during)
            during(outcome);
        // A run that takes longer than 60 seconds fails the expectation. The state and codes are
        // still read afterwards.
        EXPECT_TRUE(runner.wait(60000));
        // Cleared again straight after the wait, so a fault never leaks into later runs or into
        // processes this test starts itself.
        qunsetenv("TARSILON_TEST_BACKEND_FAULT");
        outcome.state = runner.runState();
        outcome.exitCode = runner.exitCode();
        outcome.worker = runner.workerImagePath();
        outcome.details = runner.processDetails();
        // A missing or unparsable result file gives a document that is not an object. In that case
        // resultParsed is false and result is empty.
        const QJsonDocument document = QJsonDocument::fromJson(readFile(outcome.session + "/operation_result.json"));
        outcome.resultParsed = document.isObject();
        outcome.result = document.object();
        return outcome;
    }

    // Loads the package's installer manifest. A load failure is reported with its error text but
    // does not stop the test, so callers may get a partly filled manifest.
    static InstallerManifest manifest()
    {
        InstallerManifest manifest;
        QString error;
        EXPECT_TRUE(loadInstallerManifest(s_package + "/installer_manifest.json", &manifest, &error)) << error.toStdString();
        return manifest;
    }

    // Reads the recorded install state the same way the wizard would. The manifest feeds both the
    // feature model and the state loader, and each failure is reported with its error.
    static InstallState state()
    {
        const InstallerManifest m = manifest();
        ProductFeatureSelectionModel model;
        QString error;
        EXPECT_TRUE(model.initialize(m, &error)) << error.toStdString();
        InstallState record;
        EXPECT_TRUE(loadInstallState({"Fixture", {}}, m, model, &record, &error)) << error.toStdString();
        return record;
    }

    // Lists every file below `dir`, hidden ones included, as sorted paths relative to `dir`.
    // Folders are not listed, so an empty folder never shows up.
    static QStringList tree(const QString& dir)
    {
        QStringList files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // mid drops the prefix and its slash. For example, "/r/opt/Fixture Viewer/lib/libSync.so"
        // with dir "/r/opt/Fixture Viewer" becomes "lib/libSync.so".
        while (it.hasNext())
            files.append(it.next().mid(dir.size() + 1));
        files.sort();
        return files;
    }

    // Checks only the payload files whose relative paths appear in `paths`. Installer-made files
    // such as unins000 are not payload and are skipped, so passing the whole expected tree works.
    static void expectPayload(const QString& dir, const QStringList& paths)
    {
        for (const backendpackage::PayloadFile& file : backendpackage::payload()) {
            if (paths.contains(file.path))
                EXPECT_EQ(sha(readFile(dir + "/" + file.path)), sha(file.content)) << file.path.toStdString();
        }
    }

    static int validate(const QString& path)
    {
        // Exit code of desktop-file-validate. QProcess::execute gives -2 when the program cannot
        // be started, which never equals the 0 the tests expect.
        return QProcess::execute("desktop-file-validate", {path});
    }

    static QString menuEntry() { return KnownFolders::sharedDataRoot() + "/applications/tarsilon.desktop"; }
    static QString desktopShortcut() { return KnownFolders::desktop() + "/Fixture Viewer.desktop"; }
    // The uninstall key is expected in the machine hive when elevated and in the user hive
    // otherwise.
    static RegistryStore::Hive installHive()
    {
        return tarsilon::os::Elevation::isElevated() ? RegistryStore::Hive::LocalMachine : RegistryStore::Hive::CurrentUser;
    }

    static QString s_package;
    int m_runs = 0;
    QByteArray m_tamperRequest; // appended to the request file after it was hashed
    // Turns the uninstaller's command into the one the runner starts (the run's session given), e.g. in a
    // private mount namespace.
    std::function<QStringList(const QStringList& command, const QString& session)> m_wrapUninstaller;
};

QString StandIn::s_package;

// Files the "core" component puts into the install folder.
const QStringList kCore{"FixtureMaintenance", "FixtureViewer", "Resources/Icon/tarsilon_app.png"};
// The scripts the contextmenu task adds to the install folder.
const QStringList kContext{"SystemIntegration/RegisterWin11ContextMenu.sh", "SystemIntegration/UnregisterWin11ContextMenu.sh"};

// The maintenance copy the backend keeps in the install folder: both manifests, the backend and the whole
// payload, whatever the selection.
QStringList maintenanceCopy()
{
    // Relative to the install folder. Each payload file also appears under "payload/", so these
    // paths sit beside the installed copies.
    QStringList files{"backend/Tarsilon_BackendSetup", "install_file_manifest.json", "installer_manifest.json"};
    for (const backendpackage::PayloadFile& file : backendpackage::payload())
        files << "payload/" + file.path;
    return files;
}

} // namespace

TEST_F(StandIn, InstallModifyRepairUninstall)
{
    // tempRoot keeps every install of this run inside the run's own folder.
    const QString dir = tempRoot() + "/system/opt/Fixture Viewer";
    const QString userData = KnownFolders::userDataBase() + "/Fixture";
    // A file in this user's data folder, so the uninstall can be shown to remove the data folder.
    ASSERT_TRUE(writeFile(userData + "/settings.ini"));

    // Install with both tasks.
    Outcome install = run(InstallerOperation::Install, {{"core", "features\\cloud"}, {"contextmenu", "desktopicon"}}, dir);
    ASSERT_EQ(install.state, BackendRunState::Finished);
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_EQ(install.result.value("status").toString(), "succeeded") << readFile(install.log()).toStdString();
    // Every stage an install with both tasks reports must end as completed.
    for (const char* stage : {"request_validation", "files", "module_manifest", "delivery_cleanup", "installer_state",
                              "uninstall_registry", "start_menu_shortcut", "desktop_shortcut", "contextmenu_register"})
        EXPECT_EQ(install.status(stage), "completed") << stage;
    // Besides core, the context scripts and the maintenance copy, the install folder also holds a
    // marker written by the context-menu registration, the cloud feature's library, and the
    // uninstaller with its record.
    QStringList expected = kCore + kContext + maintenanceCopy()
                           + QStringList{"context-registered", "lib/libSync.so", "unins000", "unins000.dat"};
    expected.sort();
    EXPECT_EQ(tree(dir), expected);
    expectPayload(dir, expected);
    EXPECT_EQ(install.status("maintenance_copy"), "completed");
    QString error, uninstaller;
    // The installed layout must pass the same check a later maintenance run applies, and it must
    // name the uninstaller inside `dir`.
    EXPECT_TRUE(verifyInstalledLayout(manifest(), dir, &error, &uninstaller)) << error.toStdString();
    EXPECT_EQ(uninstaller, dir + "/unins000");
    InstallState registered;
    ASSERT_TRUE(findRegisteredInstallation(manifest(), &registered));
    EXPECT_EQ(registered.version, "2.1.0");
    EXPECT_EQ(registered.installDir, dir);
    // The application path key is read from the user hive in every case, unlike the uninstall key,
    // which follows installHive().
    EXPECT_EQ(RegistryStore(RegistryStore::Hive::CurrentUser).stringValue("Software\\Fixture Works\\FixtureViewer", "Path"), dir);
    InstallState record = state();
    EXPECT_TRUE(record.loaded);
    // Both task flags are recorded as selected, and the cloud feature is recorded under the
    // feature name cloudSync.
    EXPECT_EQ(record.tasks, (QMap<QString, bool>{{"contextmenu", true}, {"desktopicon", true}}));
    EXPECT_EQ(record.features.value("cloudSync"), true);
    EXPECT_TRUE(QFileInfo::exists(KnownFolders::machineDataRoot() + "/Fixture/Installer/last_operation.json"));
    EXPECT_EQ(validate(menuEntry()), 0);
    EXPECT_EQ(validate(desktopShortcut()), 0);
    // The expected launcher: the program and icon inside `dir`, with `dir` as the working folder.
    const DesktopShortcut::Plan shortcut{desktopShortcut(), dir + "/FixtureViewer", dir,
                                                  dir + "/Resources/Icon/tarsilon_app.png", "Fixture"};
    EXPECT_TRUE(DesktopShortcut::verify(shortcut).succeeded) << DesktopShortcut::verify(shortcut).detail.toStdString();

    // Modify: drop the optional feature and the desktop shortcut.
    Outcome modify = run(InstallerOperation::Modify, {{"core"}, {"contextmenu"}}, dir);
    EXPECT_EQ(modify.exitCode, 0);
    EXPECT_EQ(modify.result.value("status").toString(), "succeeded");
    EXPECT_EQ(modify.status("desktop_shortcut_remove"), "completed");
    // Dropping features\cloud takes away its library. Everything else in the tree stays as it was.
    expected.removeAll("lib/libSync.so");
    EXPECT_EQ(tree(dir), expected);
    EXPECT_FALSE(QFileInfo::exists(desktopShortcut()));
    // The menu entry stays because only the desktop shortcut task was dropped.
    EXPECT_TRUE(QFileInfo::exists(menuEntry()));
    record = state();
    EXPECT_EQ(record.tasks.value("desktopicon"), false);
    EXPECT_EQ(record.features.value("cloudSync"), false);

    // Repair after a deleted and a corrupted file.
    ASSERT_TRUE(QFile::remove(dir + "/FixtureMaintenance"));
    ASSERT_TRUE(writeFile(dir + "/FixtureViewer", "#!/bin/sh\nexit 1\n"));
    Outcome repair = run(InstallerOperation::Repair, {{"core"}, {"contextmenu"}}, dir);
    EXPECT_EQ(repair.exitCode, 0);
    EXPECT_EQ(tree(dir), expected);
    expectPayload(dir, expected);

    // Uninstall through the installed uninstaller and its worker, clearing this user's data.
    BackendUninstallRequest request;
    request.deleteMachineData = true;
    request.userDataRoot = userData;
    request.userProfile = KnownFolders::home();
    request.userTempRoot = QDir::tempPath();
    // The selection is ignored for an uninstall. The request is copied in `run` and completed with
    // the session's files.
    Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
    ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
    EXPECT_EQ(uninstall.exitCode, 0);
    // The uninstaller may do its work in a worker copy. When it does, the worker's image is named
    // _unins.tmp.
    EXPECT_TRUE(uninstall.worker.isEmpty() || uninstall.worker.endsWith("/_unins.tmp")) << uninstall.details.toStdString();
    EXPECT_TRUE(uninstall.details.contains("workerPid="));
    EXPECT_EQ(uninstall.result.value("status").toString(), "succeeded") << readFile(uninstall.log()).toStdString();
    for (const char* stage : {"remove", "installer_state", "machine_data", "uninstall_registry", "install_dir_cleanup"})
        EXPECT_EQ(uninstall.status(stage), "completed") << stage;
    // Both the install folder and the user data folder with settings.ini are gone.
    EXPECT_FALSE(QFileInfo::exists(dir));
    EXPECT_FALSE(QFileInfo::exists(userData));
    EXPECT_FALSE(QFileInfo::exists(menuEntry()));
    EXPECT_FALSE(QFileInfo::exists(KnownFolders::machineDataRoot() + "/Fixture"));
    EXPECT_FALSE(findRegisteredInstallation(manifest(), &registered));
    EXPECT_FALSE(RegistryStore(RegistryStore::Hive::CurrentUser).keyExists("Software\\Fixture Works\\FixtureViewer"));
    // The uninstall key is checked in the same hive the install chose.
    EXPECT_FALSE(RegistryStore(installHive()).keyExists(uninstallRegistryKey("Fixture")));
    // A worker folder, if there was one, must be gone once the uninstall finishes.
    if (!uninstall.worker.isEmpty())
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(uninstall.worker).path()));
}

namespace {

// The permission bits of `path` (not following a link), or -1.
int modeOf(const QString& path)
{
    // lstat reports a symbolic link's own mode, not its target's.
    struct stat st;
    // Includes the setuid, setgid and sticky bits, so an unexpected special bit also fails an
    // exact comparison such as 0755.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Runs `program` with `arguments` as the other account; its exit code, or -1.
int runUnprivileged(const OtherAccount& account, const QString& program, const QStringList& arguments)
{
    // The process is started through the other account, so its exit code shows what that account
    // can run or read.
    QProcess process;
    account.start(process, program, arguments);
    // -1 stands for a run that does not finish within 30 seconds or that crashes. That keeps a
    // hang apart from a real exit code.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

// A machine installation is for every account: 0755 folders and programs, 0644 data, whatever umask the
// caller had and however private the unpacked package is; a folder that was there keeps its mode. The menu
// entry opens a file handed to its Exec line.
TEST_F(StandIn, AMachineInstallIsUsableByEveryAccount)
{
    // Skipped or failed, depending on the suite's setting, when the suite is not run as root.
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("a machine installation needs root");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    // Below a folder the other account can pass: the run's own folder is root's alone.
    OtherAccount account;
    // The other account provides a folder it can reach. This test runs as root, so that folder is
    // the only base where mode checks mean anything.
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    // The XXXXXX gives a unique base for each run.
    QTemporaryDir base(account.path() + "/machine-modes-XXXXXX");
    ASSERT_TRUE(base.isValid());
    // 0755 lets the other account walk down to the installation.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    // The package as the stub unpacks it: owner-only, programs executable.
    const QString package = base.path() + "/package";
    // cp -a keeps the package's links and times. The loop below then sets every mode explicitly.
    ASSERT_EQ(QProcess::execute("cp", {"-a", s_package, package}), 0);
    QDirIterator it(package, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Folders, the Fixture programs, the Tarsilon_ backend and shell scripts are made
        // executable for the owner only (0700). Everything else gets 0600, so no mode in the
        // installation can simply be inherited from the package.
        const bool program = entry.isDir() || entry.fileName().startsWith("Fixture") || entry.fileName().startsWith("Tarsilon_")
            || entry.suffix() == "sh";
        ASSERT_EQ(::chmod(QFile::encodeName(entry.filePath()).constData(), program ? 0700 : 0600), 0) << entry.filePath().toStdString();
    }
    ASSERT_TRUE(QDir().mkpath(base.path() + "/opt"));
    // 0711 marks a folder that already existed. The install must leave its mode alone.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path() + "/opt").constData(), 0711), 0);
    // "Modes Viewer" and "current" are both created by the run. The "/.." case below checks the
    // intermediate one.
    const QString dir = base.path() + "/opt/Modes Viewer/current";

    // The package path is swapped for the private copy while the run happens.
    const QString kept = s_package;
    s_package = package;
    // umask 077 would leave new files owner-only if the backend honoured it. The expected 0755 and
    // 0644 show that it does not.
    const mode_t callerMask = ::umask(077);
    // The guard restores the package path and umask even when an ASSERT returns early.
    const auto restore = qScopeGuard([&] {
        s_package = kept;
        ::umask(callerMask);
    });
    // This test has no separate session folder; the run's session comes from `run` as usual.
    const Outcome install = run(InstallerOperation::Install, {{"core"}, {}}, dir);
    ::umask(callerMask);
    ASSERT_EQ(install.exitCode, 0) << readFile(install.log()).toStdString();

    EXPECT_EQ(modeOf(base.path() + "/opt"), 0711) << "a folder the run did not create keeps its mode";
    struct Case
    {
        QString path;
        int mode;
    };
    // An empty path is the install folder itself. "/.." is the "Modes Viewer" folder that the run
    // made above it.
    const Case cases[] = {{"", 0755},
                          {"/..", 0755},
                          {"/FixtureViewer", 0755},
                          {"/Resources", 0755},
                          {"/Resources/Icon", 0755},
                          {"/Resources/Icon/tarsilon_app.png", 0644},
                          {"/backend/Tarsilon_BackendSetup", 0755},
                          {"/payload/Resources/Icon/tarsilon_app.png", 0644},
                          {"/installer_manifest.json", 0644},
                          {"/unins000", 0755}};
    for (const Case& c : cases)
        EXPECT_EQ(modeOf(QDir::cleanPath(dir + c.path)), c.mode) << c.path.toStdString() << " " << std::oct << modeOf(dir + c.path);
    EXPECT_EQ(modeOf(menuEntry()), 0644);

    // Another account runs the program and reads the data.
    EXPECT_EQ(runUnprivileged(account, dir + "/FixtureViewer", {}), 0);
    EXPECT_EQ(runUnprivileged(account, "/bin/cat", {dir + "/Resources/Icon/tarsilon_app.png"}), 0);

    // The menu entry: valid, categorised, and its Exec line with a file opens that file.
    EXPECT_EQ(validate(menuEntry()), 0);
    const QString text = QString::fromUtf8(readFile(menuEntry()));
    // The entry must carry these exact category and comment lines.
    for (const char* line : {"Categories=Graphics;3DGraphics;Viewer;\n", "Comment=View 3D Gaussian splat models\n"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
    QString exec;
    // Only the first Exec= line is taken.
    for (const QString& line : text.split('\n'))
        if (line.startsWith("Exec=") && exec.isEmpty())
            exec = line.mid(5);
    // The Exec line must end in a file field code. chopped(3) removes " %F" before the unquoting.
    ASSERT_TRUE(exec.endsWith(" %F")) << exec.toStdString();
    QStringList command;
    // The entry's own quoting rules split the Exec line into a program and its arguments.
    ASSERT_TRUE(tarsilon::os::DesktopEntry::unquoteExec(exec.chopped(3), &command)) << exec.toStdString();
    // The space in the model's name checks that a handed file reaches the viewer as one argument.
    const QString model = base.path() + "/my model.ply";
    ASSERT_TRUE(writeFile(model, "ply\n"));
    const QString record = base.path() + "/viewer-arguments.txt";
    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test expects the fixture viewer to write its arguments, one per line, into this file
    // when the variable is set.
    environment.insert("FIXTURE_VIEWER_RECORD", record);
    viewer.setProcessEnvironment(environment);
    viewer.start(command.takeFirst(), command << model);
    ASSERT_TRUE(viewer.waitForFinished(30000));
    // Exactly one argument, the model path, must have reached the program.
    EXPECT_EQ(QString::fromUtf8(readFile(record)), model + "\n");

    BackendUninstallRequest request;
    // The uninstall also runs under the private package and with the caller's umask restored.
    const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
    EXPECT_EQ(uninstall.exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(StandIn, ARequestChangedAfterItWasHashedIsRefused)
{
    const QString dir = tempRoot() + "/system/opt/Tampered";
    // The appended line adds the cloud feature after the request was built. The backend must
    // notice this and refuse.
    m_tamperRequest = "Components=core,features\\cloud\r\n";
    const Outcome outcome = run(InstallerOperation::Install, {{"core"}, {}}, dir);
    EXPECT_EQ(outcome.state, BackendRunState::Finished);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.result.value("status").toString(), "failed");
    EXPECT_EQ(outcome.status("request_validation"), "failed");
    // A refused request installs nothing, not even the install folder.
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(StandIn, UninstallRefusesADataRootOutsideTheHome)
{
    const QString dir = tempRoot() + "/system/opt/Refusal";
    // The install must succeed before the uninstall can be tested.
    ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {}}, dir).exitCode, 0);
    // freshDir places this folder in the run's folders, which are not below the home.
    const QString outside = freshDir("elsewhere/Fixture");
    ASSERT_TRUE(writeFile(outside + "/keep"));
    BackendUninstallRequest request;
    // Machine data deletion is requested, but userDataRoot points outside the home.
    request.deleteMachineData = true;
    request.userDataRoot = outside;
    const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
    // The program files are still removed. Only the data step fails.
    EXPECT_EQ(uninstall.status("remove"), "completed");
    EXPECT_EQ(uninstall.status("machine_data"), "failed");
    // The file in the refused data root survives.
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep"));
    EXPECT_FALSE(QFileInfo::exists(dir));
}

namespace {

// The machine_data action's detail of a run.
QString detailOf(const Outcome& outcome, const QString& stage)
{
    // Returns the "detail" of the first action whose stage matches, or an empty string when none
    // does. This works for any stage, not only machine_data.
    for (const QJsonValue& action : outcome.result.value("actions").toArray()) {
        if (action.toObject().value("stage").toString() == stage)
            return action.toObject().value("detail").toString();
    }
    return {};
}

} // namespace

// Clearing this user's data keeps every mount point in it, the data folder itself one included: none is
// entered or removed, each is reported as kept (the setup program reads the path and EXDEV), and the rest
// goes. The sweep of the install folder's empty folders does not enter a mount either. The uninstaller runs
// in a private mount namespace that holds the mounts.
TEST_F(StandIn, UninstallKeepsEveryMountPointInTheDataFolder)
{
    // Skipped or failed when private mount namespaces cannot be made here.
    if (const QString missing = privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    const QString root = KnownFolders::userDataBase() + "/Fixture";
    struct Layout
    {
        const char* label;
        QStringList owned;     // files of ours below the root: removed
        QStringList binds;     // below the root: each a bind mount of an outside folder holding CANARY.txt
        QStringList tmpfs;     // below the root: each a tmpfs holding CANARY2.txt
        bool rootIsBind;       // the root itself a bind mount of an outside folder with 26 entries
        QStringList kept;      // the mount points reported
    };
    // The kept list names the mount points the detail must report. "" stands for the data folder
    // itself: cleanPath(root + "/") reduces to root, so the third layout expects one entry naming
    // root.
    const Layout layouts[] = {
        {"a same-device bind mount and a tmpfs inside", {"settings.ini", "Cache/old.bin", "Downloads/own.bin"},
         {"Downloads/city"}, {"Cache/tiles"}, false, {"Cache/tiles", "Downloads/city"}},
        {"a bind mount two levels down beside files", {"a/b/one.bin", "a/two.bin"}, {"a/b/c"}, {}, false, {"a/b/c"}},
        {"the data folder itself a bind mount", {}, {}, {}, true, {""}},
    };
    int index = 0;
    // Each layout gets its own install folder and mount list. The data folder is cleared first so
    // files from the previous layout do not count.
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        const QString dir = tempRoot() + QStringLiteral("/system/opt/Mounted %1").arg(++index);
        ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {}}, dir).exitCode, 0);
        // The data folder may not exist yet. If it does, it must be removable before the layout is
        // built.
        ASSERT_TRUE(!QFileInfo::exists(root) || QDir(root).removeRecursively());
        QList<MountCall> mounts;
        QStringList canaries;
        for (const QString& owned : layout.owned)
            ASSERT_TRUE(writeFile(root + "/" + owned));
        for (const QString& bind : layout.binds) {
            // The outside folder is separate for each layout and each bind, and holds the canary
            // the uninstall must not touch.
            const QString outside = freshDir(QStringLiteral("mounted-%1/%2").arg(index).arg(bind));
            ASSERT_TRUE(writeFile(outside + "/CANARY.txt", "canary"));
            canaries << outside + "/CANARY.txt";
            // The mount point must exist before the namespace can bind over it.
            ASSERT_TRUE(QDir().mkpath(root + "/" + bind));
            mounts << MountCall{"--bind", outside, root + "/" + bind};
        }
        for (const QString& tmpfs : layout.tmpfs) {
            ASSERT_TRUE(QDir().mkpath(root + "/" + tmpfs));
            // The tmpfs exists only inside the namespace. Its canary and listing are therefore
            // made there by the wrapper script.
            mounts << MountCall{"-t", "tmpfs", "tmpfs", root + "/" + tmpfs};
        }
        // The install folder holds a bind mount of an outside folder with an empty folder in it.
        const QString library = freshDir(QStringLiteral("mounted-%1/library").arg(index));
        // A bind mount in the install folder that holds an empty folder. The sweep of empty
        // folders must not reach into it.
        ASSERT_TRUE(QDir().mkpath(library + "/empty"));
        ASSERT_TRUE(QDir().mkpath(dir + "/Library"));
        mounts << MountCall{"--bind", library, dir + "/Library"};
        if (layout.rootIsBind) {
            const QString outside = freshDir(QStringLiteral("mounted-%1/data").arg(index));
            // Odd entries are plain files and even ones are folders holding inner.bin. The 26
            // entries give 13 of each, and every one is a canary.
            for (int entry = 0; entry < 26; ++entry) {
                const QString name = outside + QStringLiteral("/entry-%1").arg(entry);
                ASSERT_TRUE(writeFile(entry % 2 ? name : name + "/inner.bin", "canary"));
                canaries << (entry % 2 ? name : name + "/inner.bin");
            }
            ASSERT_TRUE(QDir().mkpath(root));
            mounts << MountCall{"--bind", outside, root};
        }
        // Inside the namespace: the tmpfs canaries are written there, and once the worker has closed its log
        // a watcher lists each tmpfs into a file outside.
        const QString listing = freshDir(QStringLiteral("tmpfs-listing-%1").arg(index)) + "/listing.txt";
        // Captures the current layout and paths by reference. It is reset right after this
        // iteration's uninstall so no later run uses a stale layout.
        m_wrapUninstaller = [&](const QStringList& command, const QString& session) {
            QString script;
            QString list;
            for (const QString& tmpfs : layout.tmpfs) {
                const QString quoted = detail::shellQuoted(root + "/" + tmpfs);
                // Each tmpfs canary is written inside the namespace before the uninstaller starts.
                script += "printf canary > " + quoted + "/CANARY2.txt\n";
                list += "ls -A " + quoted + "; ";
            }
            // Waits in the background, for up to 1200 polls of 0.1 s, until the log says "Log
            // closed.". It then writes each tmpfs listing and "end" into `listing` outside the
            // namespace. Its standard streams are detached so it does not hold the runner's pipes.
            // `exec "$@"` then replaces the shell with the uninstaller command.
            script += "(i=0; while [ $i -lt 1200 ] && ! grep -qs 'Log closed.' " + detail::shellQuoted(session + "/backend.log")
                      + "; do sleep 0.1; i=$((i + 1)); done; { " + list + "echo end; } > "
                      + detail::shellQuoted(listing) + ") </dev/null >/dev/null 2>&1 &\nexec \"$@\"\n";
            QString whyNot;
            // "sh" becomes $0, so "$@" is exactly the uninstaller's command. An empty result means
            // the namespace could not be set up, and whyNot says why.
            const QStringList wrapped = withPrivateMounts(mounts, QStringList{"/bin/sh", "-c", script, "sh"} + command, &whyNot);
            EXPECT_FALSE(wrapped.isEmpty()) << whyNot.toStdString();
            return wrapped;
        };
        BackendUninstallRequest request;
        request.deleteMachineData = true;
        request.userDataRoot = root;
        request.userProfile = KnownFolders::home();
        const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
        m_wrapUninstaller = nullptr;
        ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
        // The listing is complete only after the watcher's "end" line, which can come after the
        // runner has finished.
        ASSERT_TRUE(waitUntil([&] { return readFile(listing).endsWith("end\n"); }, 60000));

        EXPECT_EQ(uninstall.exitCode, 0) << readFile(uninstall.log()).toStdString();
        EXPECT_EQ(uninstall.status("remove"), "completed");
        // The install folder cannot be removed while Library is mounted there. Its cleanup is
        // therefore a warning, and only Library remains.
        EXPECT_EQ(uninstall.status("install_dir_cleanup"), "warning");
        EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"Library"});
        EXPECT_TRUE(QFileInfo(library + "/empty").isDir());
        EXPECT_EQ(uninstall.status("machine_data"), "failed");
        QStringList expected;
        for (const QString& kept : layout.kept)
            expected << QStringLiteral("Kept mount point: %1 (error %2)").arg(QDir::cleanPath(root + "/" + kept)).arg(EXDEV);
        // The entries are joined by "; ". Sorting makes the comparison independent of the order
        // the backend visits them.
        QStringList reported = detailOf(uninstall, "machine_data").split("; ");
        reported.sort();
        EXPECT_EQ(reported, expected);
        // The setup program reads each kept mount point with its error, so that it tells the right cause.
        const QList<CleanupFailure> parsed = parseCleanupFailures(detailOf(uninstall, "machine_data"));
        EXPECT_EQ(parsed.size(), layout.kept.size());
        for (const CleanupFailure& failure : parsed)
            EXPECT_EQ(failure.errorNumber, EXDEV) << failure.path.toStdString();

        for (const QString& canary : canaries)
            EXPECT_EQ(readFile(canary), "canary") << canary.toStdString();
        // Each tmpfs must still hold just its canary, so its listing is one "CANARY2.txt" line per
        // tmpfs, followed by "end".
        EXPECT_EQ(readFile(listing), QByteArray("CANARY2.txt\n").repeated(layout.tmpfs.size()) + "end\n");
        for (const QString& owned : layout.owned)
            EXPECT_FALSE(QFileInfo::exists(root + "/" + owned)) << owned.toStdString();
        // The mount points themselves remain as folders.
        for (const QString& kept : layout.kept)
            EXPECT_TRUE(QFileInfo(root + "/" + kept).isDir()) << kept.toStdString();
    }
}

// The uninstaller hands its work to a copy of itself in a private folder. Where programs may not run in the
// temporary folder (a noexec mount), the copy goes to "TarsilonSetup" in the user's cache folder, then the
// runtime folder; where none will do, the run fails with a result and a log that say why, and nothing is
// removed.
TEST_F(StandIn, UninstallWithANoexecTemporaryFolder)
{
    if (const QString missing = privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    // Inside each namespace this folder is covered by a noexec tmpfs, so it becomes the unusable
    // TMPDIR.
    const QString noexec = freshDir("noexec");
    struct Case
    {
        const char* label;
        QString cache;   // XDG_CACHE_HOME of the uninstaller
        QString runtime; // XDG_RUNTIME_DIR of the uninstaller; empty: unset
        bool completes;
    };
    // Cache and runtime folders inside `noexec` sit on the noexec tmpfs. Folders made with
    // freshDir allow programs to run.
    const Case cases[] = {
        {"the cache folder takes the worker", freshDir("exec-cache"), {}, true},
        {"the runtime folder takes the worker", noexec + "/cache", freshDir("exec-runtime"), true},
        {"no folder where programs may run", noexec + "/cache", noexec + "/runtime", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString dir = tempRoot() + QStringLiteral("/system/opt/Noexec %1").arg(++index);
        ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {}}, dir).exitCode, 0);
        // A usable runtime folder is made owner-only. The noexec one gets its mode from the mkdir
        // in the namespace.
        if (!c.runtime.isEmpty() && !c.runtime.startsWith(noexec))
            ASSERT_TRUE(QFile::setPermissions(c.runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        m_wrapUninstaller = [&](const QStringList& command, const QString&) {
            // The runtime variable is cleared and then set only when the case names one. TMPDIR
            // always points at the noexec mount.
            QStringList environment{"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=" + noexec, "XDG_CACHE_HOME=" + c.cache};
            if (!c.runtime.isEmpty())
                environment << "XDG_RUNTIME_DIR=" + c.runtime;
            // The runtime folder in the noexec mount is made private there.
            const QString prepare = "mkdir -p -m 0700 " + detail::shellQuoted(noexec + "/runtime") + "; exec \"$@\"";
            QString whyNot;
            const QStringList wrapped =
                withPrivateMounts({{"-t", "tmpfs", "-o", "noexec", "tmpfs", noexec}},
                                  QStringList{"/bin/sh", "-c", prepare, "sh"} + environment + command, &whyNot);
            EXPECT_FALSE(wrapped.isEmpty()) << whyNot.toStdString();
            return wrapped;
        };
        BackendUninstallRequest request;
        const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
        m_wrapUninstaller = nullptr;
        ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
        const QString log = QString::fromUtf8(readFile(uninstall.log()));
        if (c.completes) {
            EXPECT_EQ(uninstall.exitCode, 0) << log.toStdString();
            EXPECT_EQ(uninstall.result.value("status").toString(), "succeeded") << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(dir));
            // With a runtime folder given, the worker goes there. Otherwise it goes to
            // TarsilonSetup in the cache folder, which only happens in the first case.
            const QString base = c.runtime.isEmpty() ? c.cache + "/TarsilonSetup" : c.runtime;
            EXPECT_TRUE(log.contains("Uninstall worker: " + base + "/tarsilon-unins-")) << log.toStdString();
            // The base must be left empty after the uninstall.
            EXPECT_EQ(QDir(base).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList())
                << "the worker's folder goes with it";
            continue;
        }
        // When no candidate works, the exit code is 1 and the remove stage fails with a result
        // detail that names the cause.
        EXPECT_EQ(uninstall.exitCode, 1);
        EXPECT_EQ(uninstall.result.value("status").toString(), "failed");
        EXPECT_EQ(uninstall.status("remove"), "failed");
        EXPECT_TRUE(uninstall.result.value("detail").toString().contains("no folder from which its worker may run"));
        // The log names every rejected candidate in turn: TMPDIR, then the cache fallback, then
        // the runtime folder.
        for (const QString& base : {noexec, noexec + "/cache/TarsilonSetup", noexec + "/runtime"})
            EXPECT_TRUE(log.contains(base + ": programs may not run here (mounted noexec)")) << log.toStdString();
        // The uninstaller and the program remain, so nothing was removed.
        EXPECT_TRUE(QFileInfo::exists(dir + "/unins000"));
        EXPECT_TRUE(QFileInfo::exists(dir + "/FixtureViewer"));
    }
}

// The worker's base is the setup's temporary base: TMPDIR when it serves, with nothing made in the cache
// folder; a TMPDIR that does not exist passes over to "TarsilonSetup" in the cache folder (never the
// filesystem root), made for the worker and gone with it.
TEST_F(StandIn, TheUninstallWorkerMakesAFallbackOnlyWhenItUsesOne)
{
    // No mounts here: TMPDIR either exists and serves, or does not exist at all.
    const struct
    {
        const char* label;
        QString tmpdir;
        bool fallback;
    } cases[] = {
        {"TMPDIR serves", freshDir("worker-temp"), false},
        {"TMPDIR does not exist", tempRoot() + "/worker-no-such-temp", true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString dir = tempRoot() + QStringLiteral("/system/opt/Worker base %1").arg(++index);
        // Only the cache's parent is made. The cache folder must stay absent unless the worker's
        // fallback creates it.
        const QString cache = tempRoot() + QStringLiteral("/worker-cache-%1/cache").arg(index);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
        ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {}}, dir).exitCode, 0);
        m_wrapUninstaller = [&](const QStringList& command, const QString&) {
            // XDG_RUNTIME_DIR is cleared so the cache fallback is the only choice after TMPDIR.
            return QStringList{"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=" + c.tmpdir, "XDG_CACHE_HOME=" + cache}
                   + command;
        };
        BackendUninstallRequest request;
        const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
        m_wrapUninstaller = nullptr;
        const QString log = QString::fromUtf8(readFile(uninstall.log()));
        EXPECT_EQ(uninstall.exitCode, 0) << log.toStdString();
        EXPECT_EQ(uninstall.result.value("status").toString(), "succeeded") << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir));
        // The missing TMPDIR passes the worker to cache/TarsilonSetup.
        const QString base = c.fallback ? cache + "/TarsilonSetup" : c.tmpdir;
        EXPECT_TRUE(log.contains("Uninstall worker: " + base + "/tarsilon-unins-")) << log.toStdString();
        // In the fallback case the cache folder was made and has gone again. In the other case it
        // was never made.
        EXPECT_FALSE(QFileInfo::exists(cache)) << "the cache folder is made only for a worker that runs there";
        if (!c.fallback)
            EXPECT_EQ(QDir(c.tmpdir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

// A folder or file of the installation replaced by a link to something outside, even to an identical copy:
// repair puts the real item back in the link's place and never writes through the link; uninstall never
// deletes through one.
TEST_F(StandIn, RepairReplacesLinksAndUninstallNeverReachesThroughOne)
{
    // 64 bytes of 'p', matching the payload icon, so the first case's outside copy is byte for
    // byte identical.
    const QByteArray icon = QByteArray(64, 'p'); // the payload's Resources/Icon/tarsilon_app.png
    struct Case
    {
        const char* label;
        const char* replaced;   // below the install folder
        bool targetIsFolder;    // the link leads to a folder holding Icon/tarsilon_app.png, else to a file
        QByteArray outside;     // what the link leads to holds
        // An empty onTheWay marks the case where the link takes the file's own place, so the
        // uninstall expects no link in the icon's path.
        const char* onTheWay;   // the link on the way of Resources/Icon/tarsilon_app.png; empty for a file's own place
    };
    const Case cases[] = {
        {"a folder linked to an identical outside copy", "Resources", true, icon, "Resources"},
        {"a folder linked to an outside folder", "Resources", true, "outside", "Resources"},
        {"a folder linked to an outside file", "Resources/Icon", false, "outside", "Resources/Icon"},
        {"a file linked to an outside file", "FixtureMaintenance", false, "outside", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString dir = tempRoot() + QStringLiteral("/system/opt/Linked %1").arg(++index);
        ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {}}, dir).exitCode, 0);
        const QString outside = freshDir(QStringLiteral("outside-%1").arg(index));
        // Where the link leads: a folder holding Icon/tarsilon_app.png, or a single file named
        // kept.
        const QString kept = c.targetIsFolder ? outside + "/Icon/tarsilon_app.png" : outside + "/kept";
        ASSERT_TRUE(writeFile(kept, c.outside));
        const QString replaced = dir + "/" + c.replaced;
        // A real folder is removed with its contents. A file or an earlier link is removed as an
        // entry. Then the link is placed where the item was.
        const auto plantLink = [&] {
            if (QFileInfo(replaced).isDir() && !QFileInfo(replaced).isSymLink())
                ASSERT_TRUE(QDir(replaced).removeRecursively());
            else
                ASSERT_TRUE(QFile::remove(replaced));
            ASSERT_TRUE(QFile::link(c.targetIsFolder ? outside : kept, replaced));
        };
        plantLink();

        // Repair must turn the link back into a real item holding payload content.
        const Outcome repair = run(InstallerOperation::Repair, {{"core"}, {}}, dir);
        EXPECT_EQ(repair.exitCode, 0) << repair.result.value("detail").toString().toStdString();
        EXPECT_EQ(repair.status("files"), "completed");
        EXPECT_FALSE(QFileInfo(replaced).isSymLink());
        expectPayload(dir, {"Resources/Icon/tarsilon_app.png", "FixtureMaintenance"});
        EXPECT_TRUE(QFileInfo(dir + "/Resources/Icon/tarsilon_app.png").isFile());
        // The outside target still holds exactly what was written before repair, and nothing was
        // added beside it.
        EXPECT_EQ(readFile(kept), c.outside) << "nothing behind the link changed";
        EXPECT_EQ(tree(outside).size(), 1);

        // The uninstall removes a link at most, as a link; a path through one is a failure of "remove".
        plantLink();
        const QString onTheWay = *c.onTheWay ? dir + "/" + c.onTheWay : QString();
        BackendUninstallRequest request;
        const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
        ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
        EXPECT_EQ(readFile(kept), c.outside);
        EXPECT_FALSE(QFileInfo::exists(dir + "/FixtureViewer"));
        QString removeDetail;
        // The last "remove" action's detail is kept, so it can be printed or compared.
        for (const QJsonValue& action : uninstall.result.value("actions").toArray()) {
            if (action.toObject().value("stage").toString() == "remove")
                removeDetail = action.toObject().value("detail").toString();
        }
        // A linked file is removed as a link and the uninstall completes. A link among the icon's
        // parent folders stops the remove step, which reports ELOOP and leaves the link in place.
        if (onTheWay.isEmpty()) {
            EXPECT_EQ(uninstall.status("remove"), "completed") << removeDetail.toStdString();
            EXPECT_EQ(uninstall.exitCode, 0);
            EXPECT_FALSE(QFileInfo::exists(dir));
        } else {
            EXPECT_EQ(uninstall.status("remove"), "failed");
            EXPECT_EQ(uninstall.exitCode, 1);
            EXPECT_EQ(uninstall.result.value("status").toString(), "failed");
            EXPECT_EQ(removeDetail, QStringLiteral("Cannot delete %1/Resources/Icon/tarsilon_app.png (error %2): "
                                                   "a symbolic link is on the way: %3")
                                        .arg(dir)
                                        .arg(ELOOP)
                                        .arg(onTheWay));
            EXPECT_TRUE(QFileInfo(onTheWay).isSymLink());
        }
    }
}

// Only the launchers of the desktop and the menu folder are removed, whatever else the record lists.
TEST_F(StandIn, UninstallRemovesLaunchersOnlyFromTheDesktopAndMenuFolders)
{
    const QString dir = tempRoot() + "/system/opt/Launchers";
    // With desktopicon, the record lists two launchers: the menu entry and the desktop shortcut.
    ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {"desktopicon"}}, dir).exitCode, 0);
    const QString elsewhere = freshDir("elsewhere-launchers") + "/victim.desktop";
    ASSERT_TRUE(writeFile(elsewhere, "[Desktop Entry]\n"));
    const QString recordPath = dir + "/unins000.dat";
    QJsonObject record = QJsonDocument::fromJson(readFile(recordPath)).object();
    QJsonArray entries = record.value("entries").toArray();
    EXPECT_EQ(entries.size(), 2);
    // A launcher outside the desktop and menu folders is added to the record by hand.
    entries.append(elsewhere);
    record.insert("entries", entries);
    QFile file(recordPath);  // rewritten in place: owner and mode stay
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(file.write(QJsonDocument(record).toJson()), 0);
    file.close();

    BackendUninstallRequest request;
    const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
    ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
    EXPECT_EQ(uninstall.status("remove"), "completed");
    // Refusing the foreign entry fails this step and makes the whole result
    // completed_with_warnings instead of failed.
    EXPECT_EQ(uninstall.status("desktop_shortcut_remove"), "failed");
    EXPECT_EQ(uninstall.result.value("status").toString(), "completed_with_warnings");
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(QFileInfo::exists(menuEntry()));
    EXPECT_FALSE(QFileInfo::exists(desktopShortcut()));
    // The log names the refused path.
    EXPECT_TRUE(readFile(uninstall.log()).contains("Cannot remove shortcut: " + elsewhere.toUtf8()));
}

// No desktop entry can start a program in a folder whose path holds a "%" (GIO looks for the Exec program
// before it undoes the "%%"): the menu entry and the desktop shortcut are not written, and both steps fail
// with the reason instead of passing as done. A launcher an earlier version wrote there stays recorded, so
// the uninstall still removes it.
TEST_F(StandIn, NoLauncherIsWrittenForAFolderWithAPercentSign)
{
    // The "%" in the folder name is what blocks both launchers.
    const QString dir = tempRoot() + "/system/opt/Fixture 100%";
    const Outcome install = run(InstallerOperation::Install, {{"core"}, {"desktopicon"}}, dir);
    ASSERT_EQ(install.state, BackendRunState::Finished) << install.details.toStdString();
    EXPECT_EQ(install.exitCode, 0);
    // Failed launcher steps do not fail the install: the exit code is 0 and the status carries
    // warnings.
    EXPECT_EQ(install.result.value("status").toString(), "completed_with_warnings");
    for (const char* stage : {"start_menu_shortcut", "desktop_shortcut"})
        EXPECT_EQ(install.status(stage), "failed") << stage;
    EXPECT_TRUE(readFile(install.log()).contains("the desktop cannot start a program whose path holds \"%\": " + dir.toUtf8()))
        << readFile(install.log()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(menuEntry()));
    EXPECT_FALSE(QFileInfo::exists(desktopShortcut()));

    // As an earlier version left it: the menu entry written and recorded.
    ASSERT_TRUE(writeFile(menuEntry(), "[Desktop Entry]\n"));
    const QString recordPath = dir + "/unins000.dat";
    QJsonObject record = QJsonDocument::fromJson(readFile(recordPath)).object();
    // No launcher was written, so the record lists none.
    EXPECT_EQ(record.value("entries").toArray(), QJsonArray());
    record.insert("entries", QJsonArray{menuEntry()});
    QFile file(recordPath); // rewritten in place: owner and mode stay
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(file.write(QJsonDocument(record).toJson()), 0);
    file.close();
    // Repair still refuses the menu entry but keeps the recorded entry, as the check below shows.
    const Outcome repair = run(InstallerOperation::Repair, {{"core"}, {}}, dir);
    EXPECT_EQ(repair.status("start_menu_shortcut"), "failed");
    EXPECT_EQ(QJsonDocument::fromJson(readFile(recordPath)).object().value("entries").toArray(), QJsonArray{menuEntry()});

    BackendUninstallRequest request;
    const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
    ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
    // The recorded entry is removed even though no launcher could be written for this folder.
    EXPECT_EQ(uninstall.status("desktop_shortcut_remove"), "completed");
    EXPECT_FALSE(QFileInfo::exists(menuEntry()));
    EXPECT_FALSE(QFileInfo::exists(dir));
}

// Elevated, the uninstaller reads only a record that root owns and nobody else may write.
TEST_F(StandIn, AnUntrustedRecordIsRefusedWhenElevated)
{
    // Skipped or failed when not run as root, since only root runs check the record.
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("the record's owner and mode are checked for root only, and this run is unprivileged");
    const QString dir = tempRoot() + "/system/opt/Untrusted";
    // A lax umask leaves the record the backend writes writable by nobody else all the same.
    const mode_t previousMask = ::umask(0002);
    const int installCode = run(InstallerOperation::Install, {{"core"}, {"desktopicon"}}, dir).exitCode;
    ::umask(previousMask);
    ASSERT_EQ(installCode, 0);
    const QStringList installed = tree(dir);
    const QByteArray record = QFile::encodeName(dir + "/unins000.dat");
    struct stat written {};
    ASSERT_EQ(::stat(record.constData(), &written), 0);
    EXPECT_EQ(written.st_uid, 0u);
    EXPECT_EQ(written.st_mode & 07777, 0644u);
    struct Case
    {
        const char* label;
        uid_t owner;
        mode_t mode;
        QString reason;
    };
    // Each case breaks one rule, either the owner or the group and other write bits. The log must
    // give the matching reason.
    const Case cases[] = {
        {"group-writable", 0, 0664, "group or others may write it (mode 0664)"},
        {"world-writable", 0, 0646, "group or others may write it (mode 0646)"},
        {"owned by another user", 65534, 0644, "it is owned by uid 65534, not by root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Owner and group are both set to the case's uid.
        ASSERT_EQ(::chown(record.constData(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(record.constData(), c.mode), 0);
        BackendUninstallRequest request;
        const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request);
        ASSERT_EQ(uninstall.state, BackendRunState::Finished) << uninstall.details.toStdString();
        EXPECT_EQ(uninstall.exitCode, 1);
        EXPECT_EQ(uninstall.result.value("status").toString(), "failed");
        EXPECT_EQ(uninstall.status("remove"), "failed");
        EXPECT_TRUE(readFile(uninstall.log()).contains(
            QStringLiteral("The uninstall record %1/unins000.dat is not trusted: %2").arg(dir, c.reason).toUtf8()))
            << readFile(uninstall.log()).toStdString();
        // A refused record leaves every installed file, both launchers and the uninstall key
        // untouched.
        EXPECT_EQ(tree(dir), installed);
        EXPECT_TRUE(QFileInfo::exists(menuEntry()));
        EXPECT_TRUE(QFileInfo::exists(desktopShortcut()));
        EXPECT_TRUE(RegistryStore(installHive()).keyExists(uninstallRegistryKey("Fixture")));
    }
    // With root ownership and 0644 restored, the same record is accepted and the uninstall
    // completes.
    ASSERT_EQ(::chown(record.constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(record.constData(), 0644), 0);
    BackendUninstallRequest request;
    EXPECT_EQ(run(InstallerOperation::Uninstall, {}, dir, {}, {}, &request).exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(dir));
}

TEST_F(StandIn, FaultSwitches)
{
    struct Case
    {
        const char* fault;
        int exitCode;
        // An empty string means the run leaves no result that parses as an object.
        const char* status; // of the result; "" for no readable result
        std::function<void(const Outcome&, const QString& dir)> check;
    };
    // Builds a `during` callback that waits up to 30 seconds for `marker` in the log and then
    // writes this session's cancel flag.
    const auto cancelWhen = [](const char* marker) {
        return [marker](const Outcome& outcome) {
            EXPECT_TRUE(waitUntil([&] { return readFile(outcome.log()).contains(marker); }, 30000));
            BackendCancellation cancellation;
            EXPECT_TRUE(cancellation.request(outcome.session + "/cancel_request.flag"));
        };
    };
    // Each entry names a fault switch, the exit code and result status it should cause, and an
    // optional further check.
    const Case cases[] = {
        {"exit=1223", 1223, "", [](const Outcome& o, const QString& dir) {
             // 1223 ends the backend before it writes a log or creates the install folder.
             EXPECT_FALSE(QFileInfo::exists(o.log()));
             EXPECT_FALSE(QFileInfo::exists(dir));
         }},
        {"exit=3010", 3010, "succeeded", [](const Outcome& o, const QString&) { EXPECT_TRUE(backendLogRequestsRestart(o.log())); }},
        {"exit=42", 42, "succeeded", {}},
        {"stage=files:failed", 1, "failed", [](const Outcome& o, const QString&) { EXPECT_EQ(o.status("files"), "failed"); }},
        {"stage=vcredist:cancelled", 0, "completed_with_warnings",
         [](const Outcome& o, const QString&) { EXPECT_EQ(o.status("vcredist"), "cancelled"); }},
        {"result=none", 0, "", [](const Outcome& o, const QString&) {
             // No result file at all, while the exit code is still 0.
             EXPECT_FALSE(QFileInfo::exists(o.session + "/operation_result.json"));
         }},
        {"result=malformed", 0, "", [](const Outcome& o, const QString&) {
             // A result file exists but does not parse as an object.
             EXPECT_TRUE(QFileInfo::exists(o.session + "/operation_result.json"));
         }},
        {"progress=fragments", 0, "succeeded", [](const Outcome& o, const QString&) {
             const QList<QByteArray> lines = readFile(o.progress()).split('\n');
             // More than 5 lines, with the file ending in a newline. Every complete line is a JSON
             // object even though it was written in pieces.
             EXPECT_GT(lines.size(), 5);
             EXPECT_TRUE(lines.last().isEmpty());
             for (int i = 0; i + 1 < lines.size(); ++i)
                 EXPECT_TRUE(QJsonDocument::fromJson(lines.at(i)).isObject()) << lines.at(i).toStdString();
         }},
        {"file-in-use", 5, "failed", [](const Outcome& o, const QString& dir) {
             // The log names the program file that was in use, and the exit code is 5.
             EXPECT_EQ(findLockedFileInBackendLog(o.log()), dir + "/FixtureViewer");
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A separate install folder for each case.
        const QString dir = tempRoot() + QStringLiteral("/faults/%1").arg(++index);
        const Outcome outcome = run(InstallerOperation::Install, {{"core"}, {}}, dir, c.fault);
        EXPECT_EQ(outcome.state, BackendRunState::Finished);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        // A result parses exactly when the case expects a status.
        EXPECT_EQ(outcome.resultParsed, *c.status != '\0');
        EXPECT_EQ(outcome.result.value("status").toString(), QString::fromLatin1(c.status));
        // Every readable result carries schema version 1.
        if (outcome.resultParsed)
            EXPECT_EQ(outcome.result.value("schemaVersion").toInt(), 1);
        if (c.check)
            c.check(outcome, dir);
    }

    // A hang and a slow copy both end at the cancel flag. The copy's pause is long, so a starved test
    // still cancels while files are being copied.
    struct Cancel
    {
        const char* fault;
        const char* marker;
        const char* stage;
    };
    // Both faults are ended by the cancel flag during the files stage. The run exits with 2 and a
    // cancelled status.
    for (const Cancel& c : {Cancel{"hang", "Waiting for a cancel request", "files"},
                            Cancel{"slow-copy=60000", "Dest filename:", "files"}}) {
        SCOPED_TRACE(c.fault);
        const QString dir = tempRoot() + QStringLiteral("/faults/%1").arg(++index);
        // The cloud feature is selected so there are more files to copy while the cancel arrives.
        const Outcome outcome = run(InstallerOperation::Install, {{"core", "features\\cloud"}, {}}, dir, c.fault, cancelWhen(c.marker));
        EXPECT_EQ(outcome.state, BackendRunState::Finished);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.result.value("status").toString(), "cancelled");
        EXPECT_EQ(outcome.status(c.stage), "cancelled");
    }

    // The uninstaller's worker code counts when the launcher's is 0.
    const QString dir = tempRoot() + "/faults/uninstall";
    ASSERT_EQ(run(InstallerOperation::Install, {{"core"}, {}}, dir).exitCode, 0);
    BackendUninstallRequest request;
    // The fault reaches the uninstall's worker, which exits with 3.
    const Outcome uninstall = run(InstallerOperation::Uninstall, {}, dir, "exit=3", {}, &request);
    EXPECT_EQ(uninstall.state, BackendRunState::Finished);
    EXPECT_EQ(uninstall.exitCode, 3);
    // The launcher exits with 0 and the worker with 3. The run reports 3 and names both codes in
    // its details.
    EXPECT_TRUE(uninstall.details.contains("launcherExitCode=0 workerExitCode=3")) << uninstall.details.toStdString();
}

// Progress lines written in halves with pauses reach a polling reader whole and exactly once.
TEST_F(StandIn, FragmentedProgressArrivesWholeAndOnce)
{
    BackendProgressReader reader;
    QStringList seen;
    bool sawPartial = false;
    // Runs as `during`: it starts the reader on the progress file and polls every 40 ms until the
    // result file appears or 60 seconds pass.
    const auto poll = [&](const Outcome& outcome) {
        reader.start(outcome.progress());
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(outcome.session + "/operation_result.json") && clock.elapsed() < 60000) {
            // Records whether the file was ever caught ending in half a line, which shows the
            // fragments were really seen.
            sawPartial = sawPartial || !readFile(outcome.progress()).endsWith('\n');
            // Only complete lines are expected back, each once.
            seen += reader.readNewLines();
            QThread::msleep(40);
        }
    };
    // The fragment switch is combined with a failing files stage, so the stream holds exactly one
    // failed event.
    const Outcome outcome = run(InstallerOperation::Install, {{"core"}, {}}, tempRoot() + "/fragments",
                                "progress=fragments,stage=files:failed", poll);
    // A last read with true after the run, so any lines still pending are collected.
    seen += reader.readNewLines(true);
    EXPECT_TRUE(sawPartial);
    // The file ends with a newline, so the split leaves a final empty string. It is removed before
    // comparing.
    QStringList written = QString::fromUtf8(readFile(outcome.progress())).split('\n');
    ASSERT_TRUE(written.last().isEmpty());
    written.removeLast();
    // Every written line was seen once, in the order it was written.
    EXPECT_EQ(seen, written);
    int failures = 0;
    for (const QString& line : seen) {
        const QJsonObject event = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_FALSE(event.isEmpty()) << line.toStdString();
        // The bool adds 0 or 1.
        failures += event.value("status").toString() == "failed";
    }
    EXPECT_EQ(failures, 1);
}

TEST_F(StandIn, AnUnprivilegedInstallUsesTheUserHiveAndFolders)
{
    // As root the backend runs as uid 65534; an unprivileged suite runs it as its own user.
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    // The uid the backend runs as, which later owns the hive and the state file.
    const uid_t user = OtherAccount::elevated() ? OtherAccount::kUid : ::geteuid();
    // A home of that user outside this run's private folder, with the build's libraries the backend loads.
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    // The account gets the build's libraries that the backend needs to load.
    ASSERT_TRUE(account.provideLibrariesOf(s_package + "/backend/Tarsilon_BackendSetup")) << account.error().toStdString();
    const QString root = account.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(root));
    // The package and the session are both placed inside that home, so the account can reach them.
    ASSERT_EQ(QProcess::execute("cp", {"-a", s_package, root + "/package"}), 0);
    const QString session = root + "/session";
    QDir().mkpath(session);
    const QString dir = root + "/.local/opt/Fixture Viewer";
    // The request is written in the session folder before ownership is handed over, and it must
    // exist as a file.
    const BackendSetupRequest request = backendpackage::installRequest(InstallerOperation::Install, {"core"}, {}, session, dir);
    ASSERT_TRUE(QFileInfo(request.requestFile).isFile());
    // The payload icon is set to 0644 before the tree goes to the account. The installed copy must
    // still end up 0640.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/package/payload/Resources/Icon/tarsilon_app.png").constData(), 0644), 0);
    ASSERT_TRUE(account.giveToAccount(root));
    // The home becomes 0711: the owner has full access and everyone else may only pass through.
    ASSERT_TRUE(QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ExeGroup | QFileDevice::ExeOther));

    QProcess backend;
    QProcessEnvironment environment = account.environment();
    // The fault switch is removed so this run is never faulted.
    environment.remove("TARSILON_TEST_BACKEND_FAULT");
    environment.insert("HOME", root);
    environment.insert("XDG_DATA_HOME", root + "/.local/share");
    environment.insert("XDG_CONFIG_HOME", root + "/.config");
    // The machine and system roots are redirected into the home. The checks below show that a
    // per-user install writes none of the system root and no machine hive.
    environment.insert("TARSILON_MACHINE_ROOT", root + "/machine");
    environment.insert("TARSILON_SYSTEM_ROOT", root + "/system");
    backend.setProcessEnvironment(environment);
    backend.setWorkingDirectory(session);
    // A per-user installation keeps the caller's umask.
    account.start(backend, "/bin/sh",
                  QStringList{"-c", "umask 027; exec \"$0\" \"$@\"", root + "/package/backend/Tarsilon_BackendSetup"}
                      + buildBackendSetupArguments(request));
    ASSERT_TRUE(backend.waitForFinished(60000));
    EXPECT_EQ(backend.exitCode(), 0) << readFile(session + "/backend.log").toStdString();
    const QJsonObject result = QJsonDocument::fromJson(readFile(session + "/operation_result.json")).object();
    EXPECT_EQ(result.value("status").toString(), "succeeded");
    EXPECT_TRUE(QFileInfo(dir + "/FixtureViewer").isExecutable());
    // With umask 027, folders and programs come out 0750 (0777 with 027 cleared) and data comes
    // out 0640 (0666 with 027 cleared).
    EXPECT_EQ(modeOf(root + "/.local/opt"), 0750);
    EXPECT_EQ(modeOf(dir), 0750);
    EXPECT_EQ(modeOf(dir + "/FixtureViewer"), 0750);
    EXPECT_EQ(modeOf(dir + "/Resources/Icon/tarsilon_app.png"), 0640);
    // Read as its owner: an elevated reader does not trust a hive another user owns.
    tarsilon::os::Elevation::setEffectiveUidForTesting(user);
    const auto restore = qScopeGuard([] { tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt); });
    const RegistryStore userHive(RegistryStore::Hive::CurrentUser, root + "/.local/share/Tarsilon/registry/HKCU.ini");
    // Both the uninstall key and the application path are in the user's hive inside the home.
    EXPECT_EQ(userHive.stringValue(uninstallRegistryKey("Fixture"), "InstallLocation"), dir);
    EXPECT_EQ(userHive.stringValue("Software\\Fixture Works\\FixtureViewer", "Path"), dir);
    EXPECT_FALSE(QFileInfo::exists(root + "/machine/registry/HKLM.ini"));
    EXPECT_TRUE(QFileInfo::exists(root + "/.local/share/applications/tarsilon.desktop"));
    EXPECT_FALSE(QFileInfo::exists(root + "/system"));
    // The state file under the machine root belongs to the account the backend ran as.
    EXPECT_EQ(QFileInfo(root + "/machine/Fixture/Installer/install_state.json").ownerId(), user);
}
