// The install road: the 1.0.0 package, run as a user would, installs through its wizard (driven by the click
// script, each page kept as build/artifacts/e2e-setup-*.png) into this run's fresh folders; the installed
// helper opens the sample; the installed maintenance program modifies, repairs and uninstalls. The steps run
// in order on one installation; a step whose start is missing skips.
#include "SetupRoad.h"

#include <DesktopDefaults.h>
#include <OtherAccount.h>
#include <TestFiles.h>
#include <TestSupport.h>
#include <os/DesktopEntry.h>
#include <os/KnownFolders.h>
#include <os/RegistryStore.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace setuproad;
using tarsilon::os::KnownFolders;
using tarsilon::os::RegistryStore;
using tarsilon::test::OtherAccount;
using tarsilon::test::waitUntil;

namespace {

const QString kVersion = QStringLiteral(TARSILON_PACKAGE_VERSION);
const QString kUninstallKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarsilon");
const QString kUpdaterKey = QStringLiteral("Software\\Tarsilon\\Tarsilon");

RegistryStore::Hive installHive()
{
    return ::geteuid() == 0 ? RegistryStore::Hive::LocalMachine : RegistryStore::Hive::CurrentUser;
}

QString menuEntry()
{
    return KnownFolders::sharedDataRoot() + QStringLiteral("/applications/tarsilon.desktop");
}

// What GIO sees for an account with a fresh home: the install scope before the system's data folders.
QProcessEnvironment desktopEnvironment()
{
    QProcessEnvironment e = tarsilon::test::desktopQueryEnvironment();
    const QString fresh = tarsilon::test::tempRoot() + QStringLiteral("/fresh-account");
    e.insert(QStringLiteral("HOME"), fresh);
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), fresh + QStringLiteral("/.config"));
    e.insert(QStringLiteral("XDG_CONFIG_DIRS"), fresh + QStringLiteral("/xdg"));
    const bool machine = ::geteuid() == 0;
    e.insert(QStringLiteral("XDG_DATA_HOME"), machine ? fresh + QStringLiteral("/.local/share") : KnownFolders::sharedDataRoot());
    e.insert(QStringLiteral("XDG_DATA_DIRS"),
             (machine ? KnownFolders::sharedDataRoot() + QLatin1Char(':') : QString()) + QStringLiteral("/usr/share"));
    return e;
}

const QStringList kForeignTypes{QStringLiteral("inode/directory"), QStringLiteral("application/json")};

QString desktopShortcut()
{
    return KnownFolders::desktop() + QStringLiteral("/Tarsilon.desktop");
}

// The permission bits of `path` (not following a link), or -1.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The bytes of the regular files below `dir`.
qint64 folderBytes(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            total += it.fileInfo().size();
    }
    return total;
}

// The selected bytes of the last passed disk-space preflight in the installer logs, or -1.
qint64 estimatedBytes()
{
    const QString logs = QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT")) + QStringLiteral("/Tarsilon/Logs/Install");
    const QRegularExpression passed(QStringLiteral("Disk space preflight passed\\..* selectedBytes=(\\d+) "));
    qint64 found = -1;
    QDirIterator it(logs, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        auto match = passed.globalMatch(QString::fromUtf8(tarsilon::test::readFile(it.next())));
        while (match.hasNext())
            found = match.next().captured(1).toLongLong();
    }
    return found;
}

class InstallRoad : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        prepareEnvironment();
        // As root the installation is the machine's, which another account starts its viewer from: the system
        // root lies in a folder that account can reach, and only that.
        if (::geteuid() == 0) {
            account = std::make_unique<OtherAccount>();
            const QString system = account->path() + QStringLiteral("/system");
            if (account->isValid() && QDir().mkpath(system) && ::chmod(QFile::encodeName(system).constData(), 0755) == 0)
                qputenv("TARSILON_SYSTEM_ROOT", QFile::encodeName(system));
        }
        prefix = defaultPrefix();
        temporaryBefore = QDir(tempFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (tarsilon::test::gioAvailable()) {
            for (const QString& type : kForeignTypes)
                defaultsBefore.insert(type, tarsilon::test::gioDefaultApplication(type, desktopEnvironment()));
        }
    }

    static void TearDownTestSuite() { account.reset(); }

    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        ASSERT_TRUE(QFileInfo(packagePath(kVersion)).isExecutable()) << packagePath(kVersion).toStdString();
    }

    // Starts the installed maintenance program with `clicks` and waits until its runner copy has ended and
    // cleaned up after itself.
    void runMaintenance(const QStringList& clicks, const QString& stem)
    {
        const QString grabs = tarsilon::test::tempRoot() + QStringLiteral("/grabs-") + stem;
        const QString program = prefix + QStringLiteral("/TarsilonMaintenance");
        ASSERT_TRUE(QFileInfo(program).isExecutable());
        EXPECT_EQ(runToEnd(program, {}, drivenEnvironment(clicks.join(QLatin1Char(',')), grabs), kRunMs), 0);
        // The launcher ends at once; its copy runs the wizard and removes itself once done.
        EXPECT_TRUE(waitUntil([&] { return leftoverRunners().isEmpty(); }, kRunMs))
            << leftoverRunners().join(QLatin1Char(' ')).toStdString();
        const QStringList kept = keepGrabs(grabs, stem);
        EXPECT_EQ(kept.size(), clicks.size()) << kept.join(QLatin1Char(' ')).toStdString();
    }

    static inline QString prefix;
    static inline bool installed = false;
    // What the temporary folder held before the first start.
    static inline QStringList temporaryBefore;
    // As root: the other account, whose folder holds the system root.
    static inline std::unique_ptr<OtherAccount> account;
    // The default openers of folders and JSON before the installation ("gio mime").
    static inline QMap<QString, QString> defaultsBefore;
};

} // namespace

TEST_F(InstallRoad, PackageInstallsEveryListedFileRegistersAndStartsTheViewer)
{
    const QString grabs = tarsilon::test::tempRoot() + QStringLiteral("/grabs-install");
    const QStringList clicks = wizardInstallClicks(QStringLiteral("TarsilonSetup"), true);
    EXPECT_EQ(runToEnd(packagePath(kVersion), {}, drivenEnvironment(clicks.join(QLatin1Char(',')), grabs), kRunMs), 0);
    const QStringList kept = keepGrabs(grabs, QStringLiteral("install"));
    EXPECT_EQ(kept.size(), clicks.size()) << kept.join(QLatin1Char(' ')).toStdString();

    ASSERT_TRUE(QFileInfo(prefix).isDir()) << prefix.toStdString();
    const QStringList problems = installedFileProblems(prefix, kVersion);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

    // The installation record, the registry entries, the menu entry and the shortcut.
    const QJsonObject state = readJson(installStatePath());
    EXPECT_EQ(state.value(QStringLiteral("version")).toString(), kVersion);
    EXPECT_EQ(QDir::cleanPath(state.value(QStringLiteral("installDir")).toString()), prefix);
    const RegistryStore uninstall(installHive());
    EXPECT_EQ(uninstall.stringValue(kUninstallKey, QStringLiteral("DisplayVersion")), kVersion);
    EXPECT_EQ(QDir::cleanPath(uninstall.stringValue(kUninstallKey, QStringLiteral("InstallLocation"))), prefix);
    EXPECT_EQ(QDir::cleanPath(RegistryStore(RegistryStore::Hive::CurrentUser).stringValue(kUpdaterKey, QStringLiteral("Path"))),
              prefix);
    for (const QString& entry : {menuEntry(), desktopShortcut()}) {
        ASSERT_TRUE(QFile::exists(entry)) << entry.toStdString();
        EXPECT_EQ(desktopFileComplaints(entry), QString()) << entry.toStdString();
        EXPECT_TRUE(tarsilon::test::readFile(entry).contains(("Exec=" + prefix + "/Tarsilon").toUtf8()))
            << entry.toStdString();
    }

    // The completion page started the installed viewer as this account.
    const QString viewer = prefix + QStringLiteral("/Tarsilon");
    ASSERT_TRUE(waitUntil([&] { return !processesOf(viewer).isEmpty(); }, 60000));
    for (qint64 pid : processesOf(viewer)) {
        EXPECT_EQ(processUid(pid), long(::getuid()));
        EXPECT_TRUE(endProcess(pid));
    }
    EXPECT_TRUE(leftoverRunners().isEmpty()) << leftoverRunners().join(QLatin1Char(' ')).toStdString();

    // The estimate the wizard checked the space with is what the installation takes, maintenance copy included.
    const qint64 estimate = estimatedBytes();
    const qint64 used = folderBytes(prefix);
    ASSERT_GT(estimate, 0) << "no passed preflight in the installer logs";
    EXPECT_LE(qAbs(estimate - used), used / 20) << "estimated " << estimate << ", installed " << used;
    installed = !HasFailure();
}

// As root the package installs for every account, whatever umask it is run with: folders and programs 0755,
// data 0644, and another account starts the installed viewer.
TEST_F(InstallRoad, AMachineInstallationIsUsableByAnotherAccount)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("a per-user installation: the machine modes apply to root's installations");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    const struct
    {
        const char* path;
        int mode;
    } cases[] = {{"", 0755},
                 {"/..", 0755},
                 {"/Tarsilon", 0755},
                 {"/TarsilonExplorerVerb", 0755},
                 {"/Modules/Plugins", 0755},
                 {"/ZornaConfig/Modules.xml", 0644},
                 {"/Resources/Icon/tarsilon_app.png", 0644},
                 {"/ThirdPartyReadme/README.txt", 0644},
                 {"/ThirdPartyReadme/zlib1g/copyright", 0644},
                 {"/installer_manifest.json", 0644},
                 {"/unins000", 0755}};
    for (const auto& c : cases) {
        const QString path = QDir::cleanPath(prefix + QLatin1String(c.path));
        EXPECT_EQ(modeOf(path), c.mode) << c.path << " is 0" << std::oct << modeOf(path);
    }
    EXPECT_EQ(modeOf(menuEntry()), 0644);
    QStringList loose;
    QDirIterator it(prefix, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const int mode = modeOf(path);
        if (!it.fileInfo().isSymLink() && mode != 0755 && mode != 0644)
            loose << QStringLiteral("%1 0%2").arg(path).arg(mode, 0, 8);
    }
    EXPECT_TRUE(loose.isEmpty()) << loose.join(QLatin1Char('\n')).toStdString();

    // The system root lies in the account's folder; its home, temporary and runtime folders are its own there.
    ASSERT_TRUE(account && account->isValid()) << (account ? account->error().toStdString() : std::string());
    ASSERT_TRUE(prefix.startsWith(account->path() + QLatin1Char('/'))) << prefix.toStdString();
    const QString home = account->path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(account->giveToAccount(home));
    QProcessEnvironment environment = account->environment();
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TARSILON_SYSTEM_ROOT"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("TARSILON_MACHINE_ROOT"), home + QStringLiteral("/machine"));
    const QString viewer = prefix + QStringLiteral("/Tarsilon");
    QProcess other;
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    account->start(other, viewer, {});
    ASSERT_TRUE(other.waitForStarted());
    EXPECT_TRUE(waitUntil([&] { return windowOnScreen(QStringLiteral("Tarsilon")).isValid() || other.state() != QProcess::Running; },
                          120000)
                && other.state() == QProcess::Running)
        << "the viewer of another account shows no window";
    EXPECT_EQ(other.state(), QProcess::Running) << "the viewer ended with " << other.exitCode();
    const QList<qint64> started = processesOf(viewer);
    EXPECT_FALSE(started.isEmpty());
    for (qint64 pid : started) {
        EXPECT_EQ(processUid(pid), 65534L);
        EXPECT_TRUE(endProcess(pid));
    }
    other.waitForFinished(30000);
}

// Installed, Tarsilon is what the desktop opens .ply and .ksx files with, and folders and JSON files open with
// what opened them before, for a fresh account.
TEST_F(InstallRoad, InstallationIsTheDefaultOpenerOfItsOwnTypesOnly)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    if (!tarsilon::test::gioAvailable())
        TARSILON_SKIP_OR_FAIL("gio (libglib2.0-bin) is not installed");
    const QProcessEnvironment environment = desktopEnvironment();
    for (const QString& type : kForeignTypes)
        EXPECT_EQ(tarsilon::test::gioDefaultApplication(type, environment).toStdString(), defaultsBefore.value(type).toStdString())
            << type.toStdString();
    const QString samples = tarsilon::test::freshDir(QStringLiteral("default-openers"));
    ASSERT_TRUE(tarsilon::test::writeFile(samples + QStringLiteral("/scene.ksx"), "{}"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply"), samples + QStringLiteral("/model.ply")));
    for (const char* name : {"/scene.ksx", "/model.ply"}) {
        const QString type = tarsilon::test::gioContentType(samples + QLatin1String(name), environment);
        EXPECT_EQ(tarsilon::test::gioDefaultApplication(type, environment).toStdString(), "tarsilon-open.desktop")
            << name << " is " << type.toStdString();
        QFile::remove(samples + QLatin1String(name));
    }
}

// The file manager's entry for a folder (KDE's service menu) opens the model in it in the installed viewer.
TEST_F(InstallRoad, FolderMenuEntryOpensTheSampleInTheInstalledViewer)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    const QString viewer = prefix + QStringLiteral("/Tarsilon");
    const QString folder = tarsilon::test::freshDir(QStringLiteral("folder-entry"));
    const QString sample = folder + QStringLiteral("/tarsilon-sample.ply");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply"), sample));
    const QString menu = KnownFolders::sharedDataRoot() + QStringLiteral("/kio/servicemenus/tarsilon-open-folder.desktop");
    const QString text = QString::fromUtf8(tarsilon::test::readFile(menu));
    ASSERT_TRUE(text.contains(QStringLiteral("\nMimeType=inode/directory;\n"))) << menu.toStdString();
    QStringList command;
    ASSERT_TRUE(tarsilon::os::DesktopEntry::unquoteExec(
        QRegularExpression(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption).match(text).captured(1), &command));
    ASSERT_EQ(command, QStringList{prefix + QStringLiteral("/TarsilonExplorerVerb")});
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(command.constFirst(), {folder});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return !processesOf(viewer).isEmpty(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return windowOnScreen(QStringLiteral("Tarsilon")).isValid(); }, 120000));

    // The model shows once loaded: once no dialog-sized window of the viewer (the start-up screen, the loading
    // dialog, a message) is on screen, the screen is read until the window's centre differs from its
    // background, the commonest colour of the window's middle band.
    QImage shot;
    QString background;
    const auto overlaid = [&] {
        for (qint64 pid : processesOf(viewer)) {
            const QList<QSize> sizes = visibleWindowSizes(pid);
            if (std::any_of(sizes.cbegin(), sizes.cend(), [](const QSize& s) { return s.width() > 300 && s.width() <= 600; }))
                return true;
        }
        return false;
    };
    const auto modelShown = [&] {
        if (overlaid())
            return false;
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(windowOnScreen(QStringLiteral("Tarsilon")));
        if (shot.width() < 100 || shot.height() < 100)
            return false;
        QHash<QRgb, int> counts;
        const QRect band(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
        for (int y = band.top(); y <= band.bottom(); y += 2)
            for (int x = band.left(); x <= band.right(); x += 2)
                ++counts[shot.pixel(x, y)];
        QRgb common = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(common))
                common = it.key();
        background = QColor::fromRgb(common).name();
        int differing = 0;
        const QPoint centre = shot.rect().center();
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QColor c = shot.pixelColor(centre + QPoint(dx, dy));
                const QColor b = QColor::fromRgb(common);
                differing += qAbs(c.red() - b.red()) + qAbs(c.green() - b.green()) + qAbs(c.blue() - b.blue()) > 30;
            }
        return differing >= 40;
    };
    EXPECT_TRUE(waitUntil(modelShown, 120000)) << "the window's centre shows the background " << background.toStdString();
    EXPECT_TRUE(shot.save(tarsilon::test::artifactPath(QStringLiteral("e2e-installed-viewer.png"))));
    endProcessesOf(viewer);
    QFile::remove(sample);
}

TEST_F(InstallRoad, MaintenanceModifyDropsTheCloudFeatureAndTheShortcut)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    QStringList clicks{QStringLiteral("MaintenanceModifyButton"), QStringLiteral("InstallationContentTree/vespiraIntegration"),
                       QStringLiteral("InstallationContentTree/desktopicon"), QStringLiteral("InstallerNextButton"),
                       QStringLiteral("InstallerNextButton"), QStringLiteral("CompletionLaunchCheckBox"),
                       QStringLiteral("InstallerNextButton")};
    for (QString& click : clicks)
        click.prepend(QStringLiteral("TarsilonMaintenance:"));
    runMaintenance(clicks, QStringLiteral("modify"));

    const QStringList problems = installedFileProblems(prefix, kVersion, {QStringLiteral("vespira")});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(prefix + QStringLiteral("/Modules/Plugins/libVespiraAssets.so")));
    EXPECT_FALSE(QFileInfo::exists(desktopShortcut()));
    EXPECT_TRUE(QFileInfo::exists(menuEntry()));
    EXPECT_TRUE(processesOf(prefix + QStringLiteral("/Tarsilon")).isEmpty());
}

TEST_F(InstallRoad, MaintenanceRepairRestoresADeletedAndACorruptedFile)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    const QString deleted = prefix + QStringLiteral("/Resources/Icon/tarsilon_app.png");
    const QString corrupted = prefix + QStringLiteral("/Modules/Plugins/libPerfWatch.so");
    ASSERT_TRUE(QFile::remove(deleted));
    QByteArray bytes = tarsilon::test::readFile(corrupted);
    ASSERT_GT(bytes.size(), 5000);
    bytes[4096] = char(bytes[4096] ^ 0x5a);
    ASSERT_TRUE(tarsilon::test::writeFile(corrupted, bytes));
    ASSERT_FALSE(installedFileProblems(prefix, kVersion, {QStringLiteral("vespira")}).isEmpty());
    // The core modules' folder replaced by a link to an identical copy outside the installation.
    const QString modules = prefix + QStringLiteral("/Modules/Core");
    const QString outside = tarsilon::test::freshDir(QStringLiteral("outside-modules")) + QStringLiteral("/Core");
    ASSERT_TRUE(QDir().rename(modules, outside));
    ASSERT_TRUE(QFile::link(outside, modules));
    const QStringList outsideFiles = QDir(outside).entryList(QDir::Files);

    QStringList clicks{QStringLiteral("MaintenanceRepairButton"), QStringLiteral("InstallerNextButton"),
                       QStringLiteral("CompletionLaunchCheckBox"), QStringLiteral("InstallerNextButton")};
    for (QString& click : clicks)
        click.prepend(QStringLiteral("TarsilonMaintenance:"));
    runMaintenance(clicks, QStringLiteral("repair"));

    const QStringList problems = installedFileProblems(prefix, kVersion, {QStringLiteral("vespira")});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo(modules).isSymLink());
    EXPECT_TRUE(QFileInfo(modules).isDir());
    EXPECT_EQ(QDir(outside).entryList(QDir::Files), outsideFiles) << "the copy outside is left alone";
    QDir(outside).removeRecursively();
}

// Without XDG_RUNTIME_DIR the viewer and the maintenance program each give Qt a private runtime folder; the
// repair still reaches the viewer's instance socket, and the viewer's answer covers the close.
TEST_F(InstallRoad, MaintenanceRepairWithoutTheSessionsRuntimeFolderClosesTheViewerOverIpc)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
    qunsetenv("XDG_RUNTIME_DIR");
    const QString logs = QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT"));
    const auto frontendLogs = [&] {
        QMap<QString, QByteArray> texts;
        QDirIterator it(logs, {QStringLiteral("bootstrapper_*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            texts.insert(path, tarsilon::test::readFile(path));
        }
        return texts;
    };
    const QMap<QString, QByteArray> before = frontendLogs();

    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(prefix + QStringLiteral("/Tarsilon"), QStringList());
    ASSERT_TRUE(viewer.waitForStarted(30000));
    const QString pid = QString::number(viewer.processId());
    const QString registry = KnownFolders::userDataBase() + QStringLiteral("/Tarsilon/SoloLink/instances.json");
    ASSERT_TRUE(waitUntil([&] { return tarsilon::test::readFile(registry).contains("\"processId\": \"" + pid.toUtf8() + '"'); },
                          60000))
        << "the viewer did not register";

    QStringList clicks{QStringLiteral("MaintenanceRepairButton"), QStringLiteral("InstallerNextButton"),
                       QStringLiteral("CompletionLaunchCheckBox"), QStringLiteral("InstallerNextButton")};
    for (QString& click : clicks)
        click.prepend(QStringLiteral("TarsilonMaintenance:"));
    QProcessEnvironment environment = drivenEnvironment(clicks.join(QLatin1Char(',')), QString());
    // The consent to close the running viewer.
    environment.insert(QStringLiteral("TARSILON_TEST_DIALOG_ANSWER"), QStringLiteral("Ok"));
    EXPECT_EQ(runToEnd(prefix + QStringLiteral("/TarsilonMaintenance"), {}, environment, kRunMs), 0);
    EXPECT_TRUE(waitUntil([&] { return leftoverRunners().isEmpty(); }, kRunMs))
        << leftoverRunners().join(QLatin1Char(' ')).toStdString();
    QString log;
    const QMap<QString, QByteArray> after = frontendLogs();
    for (auto it = after.constBegin(); it != after.constEnd(); ++it)
        log += QString::fromUtf8(it.value().mid(before.value(it.key()).size()));
    EXPECT_TRUE(log.contains(QStringLiteral("Running application close fully covered by IPC. operation=repair processIds=") + pid))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("WM_CLOSE fallback"))) << log.toStdString();
    EXPECT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(30000));
}

TEST_F(InstallRoad, MaintenanceUninstallClearsUserDataAndKeepsOnlyLogsAndDownloads)
{
    if (!installed)
        TARSILON_SKIP_OR_FAIL("no installation: the install step did not pass");
    const QString userData = KnownFolders::userDataBase() + QStringLiteral("/Tarsilon");
    const QString userConfig = KnownFolders::userConfigBase() + QStringLiteral("/Tarsilon");
    ASSERT_TRUE(QFileInfo(userData).isDir() || QFileInfo(userConfig).isDir()) << "the viewer ran and left user data";

    QStringList clicks{QStringLiteral("MaintenanceUninstallButton"), QStringLiteral("UninstallClearDataCheckBox"),
                       QStringLiteral("InstallerNextButton"), QStringLiteral("InstallerNextButton")};
    for (QString& click : clicks)
        click.prepend(QStringLiteral("TarsilonMaintenance:"));
    runMaintenance(clicks, QStringLiteral("uninstall"));

    EXPECT_FALSE(QFileInfo::exists(prefix));
    EXPECT_FALSE(QFileInfo::exists(menuEntry()));
    // The run's data folder had no desktop or MIME caches before: what the registration made of them is gone.
    for (const char* made : {"/applications/tarsilon-open.desktop", "/applications/mimeinfo.cache", "/mime", "/kio"})
        EXPECT_FALSE(QFileInfo::exists(KnownFolders::sharedDataRoot() + QLatin1String(made))) << made;
    EXPECT_FALSE(RegistryStore(installHive()).keyExists(kUninstallKey));
    EXPECT_FALSE(RegistryStore(RegistryStore::Hive::CurrentUser).keyExists(kUpdaterKey));
    EXPECT_FALSE(QFileInfo::exists(userData));
    EXPECT_FALSE(QFileInfo::exists(userConfig));
    EXPECT_FALSE(QFileInfo::exists(installStatePath()));
    // What stays: the installer logs and the default download folder.
    const QString logs = QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT")) + QStringLiteral("/Tarsilon/Logs/Install");
    EXPECT_FALSE(QDir(logs).isEmpty()) << logs.toStdString();
    EXPECT_TRUE(leftoverRunners().isEmpty()) << leftoverRunners().join(QLatin1Char(' ')).toStdString();
    // With a TMPDIR that serves, no fallback folder is made in the user's cache.
    const QString cache = qEnvironmentVariableIsEmpty("XDG_CACHE_HOME") ? KnownFolders::home() + QStringLiteral("/.cache")
                                                                       : qEnvironmentVariable("XDG_CACHE_HOME");
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/TarsilonSetup")));
    // Nothing else of ours remains in the run's folder or the system root (the desktop and MIME caches the
    // registration made included): only the graphics driver's shader cache. Each file is judged by the inner
    // of the two that holds it (as root the system root lies in the other account's folder).
    const QStringList allowed{QStringLiteral("machine/Tarsilon/Logs/Install/"), QStringLiteral("machine/registry/"),
                              QStringLiteral("home/.cache/mesa_shader_cache/"), QStringLiteral("grabs-")};
    const QString runRoot = QDir(tarsilon::test::tempRoot()).absolutePath();
    const QString systemRoot = QDir(qEnvironmentVariable("TARSILON_SYSTEM_ROOT")).absolutePath();
    for (const QString& root : QSet<QString>{runRoot, systemRoot}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (root == runRoot && systemRoot != runRoot && file.startsWith(systemRoot + QLatin1Char('/')))
                continue;
            const QString path = QDir(root).relativeFilePath(file);
            const bool expected = std::any_of(allowed.cbegin(), allowed.cend(), [&](const QString& p) { return path.startsWith(p); });
            EXPECT_TRUE(expected) << "left behind: " << file.toStdString();
        }
    }
    // Nor in what the run added to the temporary folder, which may hold more than the run's (the test wrappers'
    // own).
    const QDir temporary(tempFolder());
    for (const QString& name : temporary.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (temporaryBefore.contains(name))
            continue;
        QStringList files{temporary.filePath(name)};
        if (QFileInfo(files.first()).isDir() && !QFileInfo(files.first()).isSymLink()) {
            files.clear();
            QDirIterator it(temporary.filePath(name), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        }
        for (const QString& file : files)
            ADD_FAILURE() << "left behind: " << file.toStdString();
    }
}

// The package where the wizard cannot open a display: the stub's own line without any display; the wizard's
// line for a display without a server and for Wayland named without a usable Wayland. One line each, 255,
// no abort, and the work folder is gone.
TEST(SetupPackage, WithoutAUsableDisplayOneLineAnd255)
{
    const QString package = packagePath(kVersion);
    ASSERT_TRUE(QFileInfo(package).isExecutable()) << package.toStdString();
    const QString noServer = tarsilon::test::displayWithoutServer();
    const QString runtime = tarsilon::test::freshDir(QStringLiteral("package-no-display-runtime"));
    const struct
    {
        const char* label;
        QMap<QString, QString> variables;
        QString reason;
    } cases[] = {
        {"no server on DISPLAY", {{"DISPLAY", noServer}}, "cannot connect to display " + noServer},
        {"no display at all", {}, "DISPLAY is not set"},
        {"only WAYLAND_DISPLAY, in a Wayland session", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
         "DISPLAY is not set, and Qt cannot use Wayland"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString temp = tarsilon::test::freshDir(QStringLiteral("package-no-display-%1").arg(++index));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "LANGUAGE",
                                 "LC_MESSAGES", "LANG"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8")); // the stub's and the wizard's English
        environment.insert(QStringLiteral("TMPDIR"), temp);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        for (auto it = c.variables.cbegin(); it != c.variables.cend(); ++it)
            environment.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(package, QStringList());
        ASSERT_TRUE(process.waitForFinished(kRunMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 255);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
                  "Tarsilon Installer: a graphical session is needed to run the installer (" + c.reason + ").\n");
        EXPECT_TRUE(QDir(temp).isEmpty()) << QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
}
