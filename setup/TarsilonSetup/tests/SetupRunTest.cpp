// Whole setup runs: the wizard in-process drives the backend stand-in on a small package through its real
// pages, and closes a real viewer over instance IPC.
#include "BackendPackage.h"
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupEntry.h>

#include <DirAtlas.h>
#include <TarsilonInstanceRegistry.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>
#include <os/KnownFolders.h>
#include <os/QtRuntimeFolder.h>
#include <os/RegistryStore.h>

#include <FolderExchange.h>
#include <LockWaits.h>
#include <MountNamespace.h>
#include <OtherAccount.h>
#include <OwnXServer.h>
#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardItem>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace tarsilon::test;
using wizardfixture::DialogRecorder;

namespace {

QString tx(const char* source)
{
    return QCoreApplication::translate("InstallerWizard", source);
}

int colourDistance(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

class SetupRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        clearInstallation();
        clearSwitches();
        // A folder of this test's own, named as the product so that the path field keeps it.
        target = tempRoot() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/Tarsilon";
    }
    void TearDown() override
    {
        clearSwitches();
        clearInstallation();
    }
    // The records, and the entries the stand-in registers for the product.
    static void clearInstallation()
    {
        wizardfixture::clearRecords();
        for (const auto hive : {tarsilon::os::RegistryStore::Hive::LocalMachine, tarsilon::os::RegistryStore::Hive::CurrentUser})
            for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarsilon", "Software\\Tarsilon\\Tarsilon"})
                (void)tarsilon::os::RegistryStore(hive).removeKey(QString::fromLatin1(key));
    }
    static void clearSwitches()
    {
        qunsetenv("TARSILON_TEST_BACKEND_FAULT");
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    }

    static std::unique_ptr<InstallerWizard> open(const QString& package)
    {
        auto wizard = std::make_unique<InstallerWizard>(package + "/installer_manifest.json", nullptr,
                                                        QStringList{"TarsilonSetup"});
        EXPECT_TRUE(wizard->isManifestReady()) << wizard->startError().toStdString();
        return wizard;
    }

    static void next(InstallerWizard& wizard)
    {
        auto* button = wizard.findChild<QAbstractButton*>("InstallerNextButton");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }

    // Root's installation through the real maintenance program (`maintenance`), a file in root's data folder
    // (`dataRoot`) and a shared temporary folder (`shared`, sticky as /tmp) for rootsDataClearing.
    void prepareRootsDataClearing(const char* sharedName, QString* maintenance, QString* shared, QString* dataRoot)
    {
        const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
        *maintenance = target + "/TarsilonMaintenance";
        ASSERT_NO_FATAL_FAILURE(installWithTheRealMaintenanceProgram(package, *maintenance));
        *shared = freshDir(sharedName);
        ASSERT_EQ(::chmod(QFile::encodeName(*shared).constData(), 01777), 0);
        *dataRoot = QDir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))).filePath("Tarsilon");
        ASSERT_TRUE(writeFile(*dataRoot + "/settings.ini"));
    }

    // Root's own uninstall through the maintenance program with "Clear Application Data" ticked, with `shared`
    // as its temporary folder; the pages are grabbed into `grabs`.
    static QProcessEnvironment rootsDataClearing(const QString& shared, const QString& grabs)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", shared);
        // Where Qt keeps its runtime files, which would otherwise go to the temporary base.
        const QString runtime = freshDir(QFileInfo(grabs).fileName() + "-runtime");
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("LD_LIBRARY_PATH", QFileInfo(QStringLiteral(TARSILON_SETUP_PROGRAM)).absolutePath());
        environment.insert("TARSILON_TEST_CLICK_SCRIPT",
                           "MaintenanceUninstallButton,UninstallClearDataCheckBox,InstallerNextButton,InstallerNextButton");
        environment.insert("TARSILON_TEST_CLICK_GRABS", grabs);
        environment.insert("TARSILON_TEST_DIALOG_ANSWER", "Yes");
        // Root's own run, not one on behalf of an invoking user.
        for (const char* name : {"SUDO_UID", "SUDO_GID", "SUDO_USER", "PKEXEC_UID", "TARSILON_TEST_BACKEND_FAULT"})
            environment.remove(name);
        return environment;
    }

    // Options → Confirm → start, into `target`; the wizard is then on the Progress page.
    static void startThroughPages(InstallerWizard& wizard, const QString& target)
    {
        ASSERT_EQ(wizard.currentPage(), InstallerWizardPage::Options);
        if (!target.isEmpty())
            wizard.findChild<QLineEdit*>("InstallDirectoryEdit")->setText(target);
        next(wizard);
        ASSERT_EQ(wizard.currentPage(), InstallerWizardPage::Confirm) << wizard.frontendLogText().toStdString();
        next(wizard);
        ASSERT_EQ(wizard.currentPage(), InstallerWizardPage::Progress) << wizard.frontendLogText().toStdString();
    }

    // The backend has ended, the finishing phase and the bar's last run are over and the Completion page shows.
    static bool ended(InstallerWizard& wizard)
    {
        return waitUntil([&] {
            return wizard.backendRunner() == nullptr && !wizard.isFinishingRunning() && !wizard.isResultPending()
                   && wizard.currentPage() == InstallerWizardPage::Completion;
        }, 120000);
    }

    static void expectSucceeded(InstallerWizard& wizard, InstallerOperation operation)
    {
        EXPECT_EQ(wizard.operation(), operation);
        EXPECT_TRUE(wizard.operationSucceeded()) << wizard.resultMessage().toStdString();
        EXPECT_EQ(wizard.completionTitle(), tx("完成"));
    }

    // Installs into `target` through the pages; the installed maintenance program `maintenance` then becomes
    // the real one, whose libraries come from the build.
    void installWithTheRealMaintenanceProgram(const QString& package, const QString& maintenance)
    {
        {
            auto wizard = open(package);
            startThroughPages(*wizard, target);
            ASSERT_TRUE(ended(*wizard));
            expectSucceeded(*wizard, InstallerOperation::Install);
        }
        ASSERT_TRUE(QFile::remove(maintenance));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TARSILON_SETUP_PROGRAM), maintenance));
    }

    // Starts the installed maintenance program in `target` with `environment`: it hands over to its runner
    // copy and ends.
    void handOverToRunnerCopy(const QString& maintenance, const QProcessEnvironment& environment) const
    {
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(target);
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(maintenance, QStringList());
        ASSERT_TRUE(launcher.waitForFinished(180000));
        ASSERT_EQ(launcher.exitCode(), 0) << "no runner copy came up";
    }

    QString target;
};

TEST_F(SetupRun, FreshInstallThroughThePagesEndsCompleteAndRemovesItsSession)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    auto wizard = open(package);
    wizard->resize(900, 720);
    wizard->show();
    qputenv("TARSILON_TEST_BACKEND_FAULT", "slow-copy=400");
    startThroughPages(*wizard, target);
    const QString session = wizard->sessionDirectory();
    EXPECT_TRUE(QFileInfo(session).isDir());

    // The progress page while files are copied: the bar's fill covers its share of the track.
    auto* bar = wizard->findChild<UxProgressBar*>("ProgressBar");
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return bar->value() >= 30 && !wizard->isPageRebuildPending()
               && wizard->currentPage() == InstallerWizardPage::Progress;
    }, 60000)) << bar->value();
    const int value = bar->value();
    const QImage image = wizard->grab().toImage();
    EXPECT_TRUE(image.save(artifactPath("setup-progress.png")));
    const QRect rect(bar->mapTo(wizard.get(), QPoint(0, 0)), bar->size());
    const int y = rect.center().y();
    const int start = rect.left() + 4; // past the rounded end
    const QColor fill = image.pixelColor(start, y);
    int run = 0;
    while (start + run <= rect.right() && colourDistance(image.pixelColor(start + run, y), fill) < 40)
        ++run;
    const QColor track = image.pixelColor(qMin(start + run + 3, rect.right()), y);
    EXPECT_GT(colourDistance(fill, track), 60) << "fill " << fill.name().toStdString() << " track "
                                               << track.name().toStdString();
    const double share = double(run + 4) / rect.width();
    EXPECT_GT(share, value / 100.0 * 0.6) << "value " << value;
    EXPECT_LT(share, value / 100.0 + 0.03) << "value " << value;

    ASSERT_TRUE(ended(*wizard));
    qunsetenv("TARSILON_TEST_BACKEND_FAULT");
    expectSucceeded(*wizard, InstallerOperation::Install);
    EXPECT_FALSE(QFileInfo::exists(session)) << "a clean success removes its session";
    for (const char* file : {"Tarsilon", "ZornaConfig/TarsilonSettings.ini", "context-registered", "unins000"})
        EXPECT_TRUE(QFileInfo::exists(target + "/" + file)) << file;
    EXPECT_TRUE(QFileInfo::exists(target + "/Modules/Plugins/libVespiraAssets.so")) << "the cloud feature is selected at first";
    // The installation is recorded: the same package now opens on the Maintenance page.
    EXPECT_EQ(open(package)->currentPage(), InstallerWizardPage::Maintenance);
}

TEST_F(SetupRun, UpgradeModifyAndRepairRunFromTheirPages)
{
    {
        auto wizard = open(backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0"));
        startThroughPages(*wizard, target);
        ASSERT_TRUE(ended(*wizard));
        expectSucceeded(*wizard, InstallerOperation::Install);
    }
    const QString newer = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.1.0");

    // Upgrade: the Options page opens on the installed folder.
    {
        auto wizard = open(newer);
        EXPECT_TRUE(wizard->isUpgrade());
        EXPECT_EQ(wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->text(), target);
        startThroughPages(*wizard, QString());
        ASSERT_TRUE(ended(*wizard));
        expectSucceeded(*wizard, InstallerOperation::Upgrade);
    }

    // Modify from the Maintenance page: the cloud feature removed.
    {
        auto wizard = open(newer);
        ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
        EXPECT_EQ(wizard->installState().version, "1.1.0");
        auto* modify = wizard->findChild<QAbstractButton*>("MaintenanceModifyButton");
        ASSERT_TRUE(modify && modify->isEnabled());
        modify->click();
        ASSERT_EQ(wizard->operation(), InstallerOperation::Modify);
        QStandardItem* cloud = wizard->contentCheckItem("vespiraIntegration");
        ASSERT_NE(cloud, nullptr);
        ASSERT_EQ(cloud->checkState(), Qt::Checked);
        cloud->setCheckState(Qt::Unchecked);
        startThroughPages(*wizard, QString());
        ASSERT_TRUE(ended(*wizard));
        expectSucceeded(*wizard, InstallerOperation::Modify);
        EXPECT_FALSE(QFileInfo::exists(target + "/Modules/Plugins/libVespiraAssets.so"));
    }

    // Repair from the Maintenance page: a removed program file comes back, the selection stays.
    {
        ASSERT_TRUE(QFile::remove(target + "/Tarsilon"));
        auto wizard = open(newer);
        auto* repair = wizard->findChild<QAbstractButton*>("MaintenanceRepairButton");
        ASSERT_TRUE(repair && repair->isEnabled());
        repair->click();
        // The Repair page follows the integrity check's worker.
        ASSERT_TRUE(waitUntil([&] { return wizard->currentPage() == InstallerWizardPage::Repair; }));
        EXPECT_FALSE(wizard->repairIssuesBefore.isEmpty());
        next(*wizard);
        ASSERT_TRUE(ended(*wizard));
        expectSucceeded(*wizard, InstallerOperation::Repair);
        EXPECT_TRUE(QFileInfo::exists(target + "/Tarsilon"));
        EXPECT_FALSE(QFileInfo::exists(target + "/Modules/Plugins/libVespiraAssets.so"));
        EXPECT_GE(wizard->countRestoredRepairIssues(), 1);
        EXPECT_TRUE(wizard->repairIssuesAfter.isEmpty());
    }
}

// An installation kept in a folder whose path holds "%" (an earlier version's): no launcher can name its
// program, so neither the upgrade nor the repair writes the desktop shortcut. The repair's files come back
// whole, and it ends with warnings that name the shortcut, not as a repair that left files missing.
TEST_F(SetupRun, RepairInAFolderWithAPercentSignEndsWithWarningsNamingTheShortcut)
{
    const QString folder = QFileInfo(target).absolutePath() + "/Tarsilon 100%";
    const QString older = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    QString error;
    ASSERT_TRUE(wizardfixture::saveRecord(older + "/installer_manifest.json", folder,
                                          {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"contextmenu", false}, {"desktopicon", true}}, &error))
        << error.toStdString();
    const QString newer = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.1.0");
    // The next start's notice of the upgrade's unfinished steps (the shortcut) is acknowledged.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    {
        auto wizard = open(newer);
        ASSERT_TRUE(wizard->isUpgrade());
        ASSERT_EQ(wizard->findChild<QLineEdit*>("InstallDirectoryEdit")->text(), folder);
        startThroughPages(*wizard, QString());
        ASSERT_TRUE(ended(*wizard));
        ASSERT_TRUE(wizard->operationSucceeded()) << wizard->resultMessage().toStdString();
    }
    ASSERT_TRUE(QFile::remove(folder + "/Tarsilon"));

    DialogRecorder dialogs;
    auto wizard = open(newer);
    ASSERT_TRUE(waitUntil([&] { return dialogs.titles.contains(tx("Unfinished Installation Steps")); }))
        << dialogs.titles.join(", ").toStdString();
    auto* repair = wizard->findChild<QAbstractButton*>("MaintenanceRepairButton");
    ASSERT_TRUE(repair && repair->isEnabled());
    repair->click();
    ASSERT_TRUE(waitUntil([&] { return wizard->currentPage() == InstallerWizardPage::Repair; }));
    next(*wizard);
    ASSERT_TRUE(ended(*wizard));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Tarsilon"));
    EXPECT_TRUE(wizard->operationSucceeded()) << wizard->completionMessage().toStdString();
    EXPECT_EQ(wizard->completionTitle(), tx("Completed with Warnings"));
    EXPECT_TRUE(wizard->completionMessage().contains(tx("The desktop shortcut could not be verified. You can retry below.")))
        << wizard->completionMessage().toStdString();
    ASSERT_EQ(wizard->repairIssuesAfter.size(), 1);
    EXPECT_EQ(wizard->repairIssuesAfter.first().problem, IntegrityShortcutInvalid);
    EXPECT_TRUE(wizard->repairIssuesAfter.first().path.endsWith(".desktop"))
        << wizard->repairIssuesAfter.first().path.toStdString();
    EXPECT_EQ(wizard->countRestoredRepairIssues(), 1) << "the missing program file";
    const auto buttons = wizard->findChildren<QAbstractButton*>();
    EXPECT_TRUE(std::any_of(buttons.cbegin(), buttons.cend(), [](const QAbstractButton* b) {
        return b->text() == tx("Retry Desktop Shortcut") && !b->isHidden();
    }));
}

// The installed maintenance program (the real setup program) uninstalls from its Maintenance page, or
// from "--uninstall" started in the filesystem root, with a TMPDIR that does not exist or whose name is not
// UTF-8: the run moves to the setup's temporary base in the user's cache, hands only absolute session paths
// to the backend and ends "Uninstall Complete"; nothing stays in the installation, nothing is made in the
// working folder, and the cache fallback goes with the run.
TEST_F(SetupRun, UninstallWithAnUnusableTemporaryFolderCompletes)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString logs = QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT")) + "/Tarsilon/Logs/Install";
    const QString missing = tempRoot() + "/no-such-tmp";
    const QString latin1Parent = freshDir("latin1-tmp");
    const QString runtime = freshDir("uninstall-runtime");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A shared temporary folder (sticky, as /tmp) where another account's "Tarsilon_Installer", open to all,
    // is in the way. Only root can give it to another account; an account's own folder would
    // serve and pass whatever name the run took, so without root that case is left out and the test says so.
    const bool asRoot = OtherAccount::elevated();
    const QString shared = freshDir("shared-tmp");
    const QString theirs = shared + "/Tarsilon_Installer";
    constexpr uid_t kOtherAccount = OtherAccount::kUid;
    const auto ownerOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
    };
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0777), 0);
    if (asRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOtherAccount, kOtherAccount), 0);
        ASSERT_EQ(ownerOf(theirs), kOtherAccount);
    }
    struct Case
    {
        const char* label;
        QString tmpdir;   // "caf\351" below latin1Parent when empty
        bool fromRoot;    // "--uninstall" started in "/", else the Maintenance page with the installation as
                          // working folder
    };
    std::vector<Case> cases = {
        {"--uninstall from the filesystem root", missing, true},
        {"TMPDIR does not exist", missing, false},
        {"TMPDIR's name is not UTF-8", QString(), false},
    };
    if (asRoot)
        cases.push_back({"another account's Tarsilon_Installer in a shared TMPDIR", shared, false});
    const QStringList rootBefore = QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++index;
        const QString maintenance = target + "/TarsilonMaintenance";
        ASSERT_NO_FATAL_FAILURE(installWithTheRealMaintenanceProgram(package, maintenance));
        const QStringList logsBefore = QDir(logs).entryList({"bootstrapper_uninstall_*.log"}, QDir::Files);

        const QString cache = tempRoot() + QStringLiteral("/uninstall-cache-%1/cache").arg(index);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).path()));
        const QString grabs = tempRoot() + QStringLiteral("/uninstall-grabs-%1").arg(index);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CACHE_HOME", cache);
        // Where Qt keeps its runtime files, which would otherwise go to the temporary base.
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("LD_LIBRARY_PATH", QFileInfo(program).absolutePath());
        environment.insert("TARSILON_TEST_CLICK_SCRIPT", c.fromRoot ? "InstallerNextButton,InstallerNextButton"
                                                                   : "MaintenanceUninstallButton,InstallerNextButton,InstallerNextButton");
        environment.insert("TARSILON_TEST_CLICK_GRABS", grabs);
        environment.insert("TARSILON_TEST_DIALOG_ANSWER", "Yes");
        environment.remove("TARSILON_TEST_BACKEND_FAULT");
        // TMPDIR is set by the shell, which can spell a name that is not UTF-8.
        QStringList command{"/bin/sh", "-c"};
        if (c.tmpdir.isEmpty())
            command << "TMPDIR=$(printf '%s/caf\\351' \"$1\"); mkdir -m 0700 \"$TMPDIR\" && export TMPDIR; shift; exec \"$@\""
                    << "sh" << latin1Parent;
        else
            command << "TMPDIR=$1; export TMPDIR; shift; exec \"$@\"" << "sh" << c.tmpdir;
        command << maintenance;
        if (c.fromRoot)
            command << "--uninstall";
        QProcess launcher;
        launcher.setProcessEnvironment(environment);
        launcher.setWorkingDirectory(c.fromRoot ? "/" : target);
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(command.takeFirst(), command);
        ASSERT_TRUE(launcher.waitForFinished(180000));
        EXPECT_EQ(launcher.exitCode(), 0);

        // The copy runs the wizard, which ends on Finish; then its cleanup removes the copy and the fallback.
        const auto frontendLog = [&] {
            for (const QString& name : QDir(logs).entryList({"bootstrapper_uninstall_*.log"}, QDir::Files))
                if (!logsBefore.contains(name))
                    return QString::fromUtf8(readFile(logs + "/" + name));
            return QString();
        };
        ASSERT_TRUE(waitUntil([&] { return frontendLog().contains("Backend finished."); }, 180000))
            << frontendLog().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(cache); }, 180000))
            << "the cache fallback is removed once the run has left it";
        const QString log = frontendLog();
        EXPECT_TRUE(log.contains("Backend finished. operation=uninstall exitCode=0")) << log.toStdString();
        for (const char* fault : {"Operation failed.", "Operation unconfirmed.", "Operation warning.", "Operation cancelled."})
            EXPECT_FALSE(log.contains(fault)) << fault << "\n" << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target)) << "nothing stays in the installation";
        EXPECT_FALSE(QFileInfo::exists(missing));
        const QString completion = grabs + (c.fromRoot ? "/02-InstallerNextButton.png" : "/03-InstallerNextButton.png");
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(completion); }, 180000));
        QFile::copy(completion, artifactPath(QStringLiteral("setup-uninstall-unusable-tmpdir-%1.png").arg(index)));
        EXPECT_EQ(QDir("/").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), rootBefore)
            << "nothing is made in the filesystem root";
        if (c.tmpdir == shared) {
            EXPECT_TRUE(QDir(theirs).isEmpty()) << "nothing is written into another account's entry";
            EXPECT_EQ(ownerOf(theirs), kOtherAccount) << "another account's entry is kept as it was";
            // The run's own folders (its installer folder, the runner copy) go with it.
            EXPECT_TRUE(waitUntil([&] { return QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                               == QStringList{"Tarsilon_Installer"}; }, 180000))
                << QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
        }
    }
    ::rmdir(QFile::encodeName(latin1Parent).append("/caf\351").constData());
    if (!asRoot)
        TARSILON_SKIP_OR_FAIL("the case of another account's Tarsilon_Installer in a shared TMPDIR needs root to give "
                              "the folder to another account; the other cases ran");
}

// The entries of `folder` that match `pattern`, hidden ones too.
QStringList entriesOf(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A fresh folder `name`, open to this account alone, as a run's temporary folder.
QString privateTemp(const QString& name)
{
    const QString temp = freshDir(name);
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return temp;
}

// The environment of a wizard run in `temp`: Qt's runtime folder lies there too (no session's runtime folder),
// this build's libraries, and no test clicks, grabs, answers or backend faults unless the caller adds them.
QProcessEnvironment wizardRunEnvironment(const QString& program, const QString& temp)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("LD_LIBRARY_PATH", QFileInfo(program).absolutePath());
    for (const char* name : {"TARSILON_TEST_CLICK_SCRIPT", "TARSILON_TEST_CLICK_GRABS", "TARSILON_TEST_DIALOG_ANSWER",
                             "TARSILON_TEST_BACKEND_FAULT"})
        environment.remove(name);
    return environment;
}

// A shipped package with this build's wizard in it, as the package's stub runs it; empty when it cannot be made.
QString packageWithWizard(const QString& program)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString setup = package + "/TarsilonSetup";
    QFile::remove(setup);
    return QFile::copy(program, setup) ? package : QString();
}

// Starts the package's wizard through its pages into an install whose backend copies slowly (or has another
// `fault`); the run's session folder once its progress is written, or empty.
QString startSlowInstall(QProcess& wizard, QProcessEnvironment env, const QString& package, const QString& temp,
                         const QString& fault = QStringLiteral("slow-copy=300"))
{
    env.insert("TARSILON_TEST_CLICK_SCRIPT", "InstallerNextButton,InstallerNextButton");
    env.insert("TARSILON_TEST_BACKEND_FAULT", fault);
    wizard.setProcessEnvironment(env);
    wizard.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    wizard.setWorkingDirectory(package);
    wizard.start(package + "/TarsilonSetup", QStringList());
    if (!wizard.waitForStarted())
        return {};
    const QString installer = temp + "/Tarsilon_Installer";
    QString session;
    waitUntil([&] {
        const QStringList sessions = QDir(installer).entryList({"session-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        session = sessions.isEmpty() ? QString() : installer + "/" + sessions.first();
        return !session.isEmpty() && QFileInfo::exists(session + "/progress_events.jsonl");
    }, 180000);
    return QFileInfo::exists(session + "/progress_events.jsonl") ? session : QString();
}

// The X server goes away under the wizard (a session's end, a dropped forwarded link): the wizard ends
// through its own stop, not through Qt's exit(1). A run under way is waited for and its session folder goes;
// a maintenance runner copy removes itself as after a close.
TEST_F(SetupRun, ALostDisplayEndsTheWizardThroughItsOwnStop)
{
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString temp = privateTemp("lost-display-tmp");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    environment.insert("LD_LIBRARY_PATH", QFileInfo(program).absolutePath());
    environment.remove("TARSILON_TEST_CLICK_GRABS");
    environment.remove("TARSILON_TEST_DIALOG_ANSWER");

    // The installed maintenance program hands over to a runner copy, whose display then goes.
    {
        SCOPED_TRACE("maintenance runner copy on its first page");
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        const QString maintenance = wizardfixture::stageProgram(
            program, tempRoot() + "/lost-display-installed", "TarsilonMaintenance", wizardfixture::shippedManifest("1.0.0"));
        QProcessEnvironment env = environment;
        env.insert("DISPLAY", QString::fromLatin1(server.display()));
        env.remove("TARSILON_TEST_CLICK_SCRIPT");
        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.setProcessChannelMode(QProcess::ForwardedChannels);
        launcher.start(maintenance, QStringList());
        ASSERT_TRUE(launcher.waitForFinished(180000));
        ASSERT_EQ(launcher.exitCode(), 0) << "no runner copy came up";
        ASSERT_EQ(entriesOf(temp, "TarsilonRunner_Maintenance_*").size(), 1);
        ASSERT_TRUE(server.end(SIGTERM));
        EXPECT_TRUE(waitUntil([&] { return entriesOf(temp, "TarsilonRunner_*").isEmpty() && entriesOf(temp, "Tarsilon-cleanup-*").isEmpty(); },
                              180000))
            << entriesOf(temp, "*").join(' ').toStdString();
    }

    // An install from the package, its backend slowed: the display goes while files are copied.
    {
        SCOPED_TRACE("install under way");
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        const QString package = packageWithWizard(program);
        ASSERT_FALSE(package.isEmpty());
        QProcessEnvironment env = environment;
        env.insert("DISPLAY", QString::fromLatin1(server.display()));
        QProcess wizard;
        const QString session = startSlowInstall(wizard, env, package, temp);
        ASSERT_FALSE(session.isEmpty()) << "the run did not start";
        const QString installer = temp + "/Tarsilon_Installer";
        ASSERT_TRUE(server.end(SIGTERM));
        ASSERT_TRUE(wizard.waitForFinished(180000));
        EXPECT_EQ(wizard.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(wizard.exitCode(), kLostDisplayExitCode);
        EXPECT_FALSE(QFileInfo::exists(session)) << "the session of the run cut short stays";
        EXPECT_TRUE(entriesOf(installer, "session-*").isEmpty());
    }
}

// The process whose executable lies in a folder of `folder` named `prefix`* (a runner copy's), 0 when none.
pid_t processRunningFrom(const QString& folder, const QString& prefix)
{
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        const QString exe = QFile::symLinkTarget("/proc/" + name + "/exe");
        if (number && QFileInfo(exe).absolutePath().startsWith(folder + "/" + prefix))
            return pid;
    }
    return 0;
}

// Whether `pid` has ended (gone, or a zombie that no one reaps).
bool processEnded(pid_t pid)
{
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return stat.isEmpty() || (close > 0 && stat.mid(close + 2, 1) == "Z");
}

// Whether no one holds `session`'s lock any more: its backend and all that took the hold with it have ended.
// Asked of the lock: an ending process's command line reads empty once its memory is gone, before it has
// closed its descriptors.
bool sessionLockFree(const QString& session)
{
    return !tarsilon::test::flockHeld(session);
}

// The processes whose command line holds `text`.
QList<pid_t> processesWithArgument(const QString& text)
{
    QList<pid_t> found;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (number && pid != ::getpid() && readFile("/proc/" + name + "/cmdline").contains(text.toUtf8()))
            found.append(pid);
    }
    return found;
}

// The setup programs' frontend logs: the names there now, and the text of those added since `before`.
QString installLogFolder()
{
    return QString::fromLocal8Bit(qgetenv("TARSILON_MACHINE_ROOT")) + "/Tarsilon/Logs/Install";
}
QStringList frontendLogNames()
{
    return QDir(installLogFolder()).entryList({"bootstrapper_*.log"}, QDir::Files);
}
QString frontendLogSince(const QStringList& before)
{
    QString text;
    for (const QString& name : frontendLogNames())
        if (!before.contains(name))
            text += QString::fromUtf8(readFile(installLogFolder() + "/" + name));
    return text;
}

// The display goes, or SIGHUP comes (a logout), while the installed maintenance program waits for a viewer that
// does not close (it ignores the close request), before the force-quit question would come. Nothing more is
// asked: the questions are answered as their cancel without a window (the viewer is not ended although the
// test would answer "force quit"), the repair is left as Back leaves it, and the runner copy and the run's
// session folder go. SIGTERM while the close question is open, unanswered, ends it the same way, and the log
// says the program's end left it unanswered, not that the user rejected it.
TEST_F(SetupRun, ALostDisplayOrASignalDuringTheWaitForAViewerAsksNothingMoreAndLeavesNothing)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString maintenance = target + "/TarsilonMaintenance";
    ASSERT_NO_FATAL_FAILURE(installWithTheRealMaintenanceProgram(package, maintenance));
    const QString viewer = target + "/Tarsilon";
    ASSERT_TRUE(QFile::remove(viewer));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TARSILON_FAKE_VIEWER), viewer));
    const struct
    {
        const char* name;
        int signo; // 0: the display goes
        bool questionOpen;
    } cases[] = {{"display lost", 0, false}, {"SIGHUP to the runner copy", SIGHUP, false},
                 {"SIGTERM during the close question", SIGTERM, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool bySignal = c.signo != 0;
        const QString ready = tempRoot() + QStringLiteral("/lost-display-viewer-ready-%1").arg(c.signo);
        QProcess running;
        running.start(viewer, {target, "ignoreterm", ready});
        ASSERT_TRUE(running.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return QFile(ready).size() > 0; }, 20000));

        const QString temp = privateTemp(QStringLiteral("lost-display-wait-%1-tmp").arg(c.signo));
        const QStringList logsBefore = frontendLogNames();
        const auto frontendLog = [&] { return frontendLogSince(logsBefore); };
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", temp);
        environment.insert("DISPLAY", QString::fromLatin1(server.display()));
        environment.insert("LD_LIBRARY_PATH", QFileInfo(program).absolutePath());
        environment.insert("TARSILON_TEST_CLICK_SCRIPT", "MaintenanceRepairButton,InstallerNextButton");
        // Close the viewers; force quit if asked. Unanswered, the close question stays open.
        if (c.questionOpen)
            environment.remove("TARSILON_TEST_DIALOG_ANSWER");
        else
            environment.insert("TARSILON_TEST_DIALOG_ANSWER", "Ok,1024");
        environment.remove("TARSILON_TEST_CLICK_GRABS");
        environment.remove("TARSILON_TEST_BACKEND_FAULT");
        ASSERT_NO_FATAL_FAILURE(handOverToRunnerCopy(maintenance, environment));
        ASSERT_EQ(entriesOf(temp, "TarsilonRunner_Maintenance_*").size(), 1);
        const char* const reached = c.questionOpen ? "Running application close confirmation shown. operation=repair"
                                                   : "Running application graceful close requested. operation=repair";
        ASSERT_TRUE(waitUntil([&] { return frontendLog().contains(reached); }, 180000)) << frontendLog().toStdString();
        ASSERT_FALSE(entriesOf(temp + "/Tarsilon_Installer", "session-*").isEmpty()) << "the run made no session";
        if (bySignal) {
            const pid_t runner = processRunningFrom(temp, "TarsilonRunner_Maintenance_");
            ASSERT_GT(runner, 0);
            ASSERT_EQ(::kill(runner, c.signo), 0);
        } else {
            ASSERT_TRUE(server.end(SIGTERM));
        }

        EXPECT_TRUE(waitUntil([&] { return entriesOf(temp, "*").isEmpty(); }, 180000))
            << "left behind: " << entriesOf(temp, "*").join(' ').toStdString() << " "
            << entriesOf(temp + "/Tarsilon_Installer", "*").join(' ').toStdString();
        const QString log = frontendLog();
        EXPECT_FALSE(log.contains("Running application terminate confirmation shown")) << log.toStdString();
        EXPECT_FALSE(log.contains("Running application force terminate")) << log.toStdString();
        EXPECT_FALSE(log.contains("rejected by user")) << log.toStdString();
        if (c.questionOpen)
            EXPECT_TRUE(log.contains(QStringLiteral("Running application close left unanswered: the program is ending "
                                                    "(signal %1). operation=repair").arg(c.signo)))
                << log.toStdString();
        EXPECT_EQ(running.state(), QProcess::Running) << "the viewer was ended without anyone asked";
        running.kill();
        running.waitForFinished(10000);
    }
}

// SIGTERM, SIGINT and SIGHUP (a logout, a closed terminal) end the installed maintenance program's runner copy
// on its Repair page as a lost display does: the copy, its session and Qt's runtime folder go, nothing is left
// in the temporary folder. Until then the copy holds its folder.
TEST_F(SetupRun, ASignalToTheMaintenanceRunnerOnItsRepairPageLeavesNothing)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString maintenance = target + "/TarsilonMaintenance";
    ASSERT_NO_FATAL_FAILURE(installWithTheRealMaintenanceProgram(package, maintenance));
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signo));
        const QString temp = privateTemp(QStringLiteral("signal-runner-%1-tmp").arg(signo));
        const QString grabs = freshDir(QStringLiteral("signal-runner-%1-grabs").arg(signo));
        QProcessEnvironment environment = wizardRunEnvironment(program, temp);
        environment.insert("TARSILON_TEST_CLICK_SCRIPT", "MaintenanceRepairButton,@InstallerNextButton");
        environment.insert("TARSILON_TEST_CLICK_GRABS", grabs);
        ASSERT_NO_FATAL_FAILURE(handOverToRunnerCopy(maintenance, environment));
        const QStringList copies = entriesOf(temp, "TarsilonRunner_Maintenance_*");
        ASSERT_EQ(copies.size(), 1);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(grabs + "/02-@InstallerNextButton.png"); }, 180000))
            << "the Repair page did not show";
        // Its launcher has ended: the copy holds its folder with the lock it was made with, so that no sweep
        // takes it, whatever the sweep can see of the copy's process.
        EXPECT_TRUE(tarsilon::test::flockHeld(temp + "/" + copies.first())) << "the copy's folder is not held";
        const pid_t runner = processRunningFrom(temp, "TarsilonRunner_Maintenance_");
        ASSERT_GT(runner, 0);
        ASSERT_EQ(::kill(runner, signo), 0);
        ASSERT_TRUE(waitUntil([&] { return entriesOf(temp, "*").isEmpty(); }, 180000))
            << "left behind: " << entriesOf(temp, "*").join(' ').toStdString();
        EXPECT_TRUE(waitUntil([&] { return ::kill(runner, 0) != 0; }, 60000)) << "the runner copy still runs";
    }
}

// SIGTERM to the wizard while its backend installs (slowed): no question, the backend's run is waited for and
// the process ends by the signal; nothing is left in the temporary folder but a recovery record, and the next
// run finds the installation whole and repairs it.
TEST_F(SetupRun, SigtermDuringTheInstallsBackendLeavesWhatTheNextRunFinishes)
{
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString package = packageWithWizard(program);
    ASSERT_FALSE(package.isEmpty());
    const QString temp = privateTemp("signal-install-tmp");
    QProcessEnvironment environment = wizardRunEnvironment(program, temp);
    QProcess wizard;
    const QString session = startSlowInstall(wizard, environment, package, temp);
    ASSERT_FALSE(session.isEmpty()) << "the run did not start";
    const QString installer = temp + "/Tarsilon_Installer";
    ASSERT_EQ(::kill(pid_t(wizard.processId()), SIGTERM), 0);
    ASSERT_TRUE(wizard.waitForFinished(180000));
    EXPECT_EQ(wizard.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(wizard.exitCode(), SIGTERM);
    // Only a session that holds its recovery record may stay.
    for (const QString& name : entriesOf(temp, "*"))
        EXPECT_EQ(name, QStringLiteral("Tarsilon_Installer"));
    for (const QString& name : entriesOf(installer, "*"))
        EXPECT_TRUE(QFileInfo::exists(installer + "/" + name + "/recovery.json")) << "left behind: " << name.toStdString();

    // The next run: the installation the backend finished, repaired from the maintenance page.
    auto later = open(package);
    ASSERT_TRUE(later->installState().loaded) << "the install was left unfinished";
    ASSERT_EQ(later->currentPage(), InstallerWizardPage::Maintenance);
    auto* repair = later->findChild<QAbstractButton*>("MaintenanceRepairButton");
    ASSERT_TRUE(repair && repair->isEnabled());
    repair->click();
    ASSERT_TRUE(waitUntil([&] { return later->currentPage() == InstallerWizardPage::Repair; }));
    next(*later);
    ASSERT_TRUE(ended(*later));
    expectSucceeded(*later, InstallerOperation::Repair);
}

// The wizard ends while its backend runs: killed, or by SIGTERM once its stop's bound has passed (the run is left
// going). The session it leaves stays while that backend still runs with it, and goes at the first start after
// the backend has ended, with the installer folder it leaves empty.
TEST_F(SetupRun, TheSessionOfAWizardThatLeftItsBackendRunningGoesAtTheFirstStartAfterItsEnd)
{
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString package = packageWithWizard(program);
    ASSERT_FALSE(package.isEmpty());
    const struct
    {
        const char* name;
        int signo;
    } cases[] = {{"killed", SIGKILL}, {"left going at the stop's bound", SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString temp = privateTemp(QStringLiteral("left-backend-%1-tmp").arg(c.signo));
        QProcessEnvironment environment = wizardRunEnvironment(program, temp);
        environment.insert("TARSILON_TEST_STOP_WAIT_MS", "300");
        QProcess wizard;
        const QString session = startSlowInstall(wizard, environment, package, temp, "hang");
        ASSERT_FALSE(session.isEmpty()) << "the run did not start";
        const auto backendEnded = [&] {
            const QList<pid_t> left = processesWithArgument(session);
            return std::all_of(left.cbegin(), left.cend(), processEnded);
        };
        const auto release = qScopeGuard([&] {
            (void)writeFile(session + "/cancel_request.flag");
            EXPECT_TRUE(waitUntil(backendEnded, 60000));
        });
        ASSERT_EQ(::kill(pid_t(wizard.processId()), c.signo), 0);
        ASSERT_TRUE(wizard.waitForFinished(60000));
        EXPECT_EQ(wizard.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(wizard.exitCode(), c.signo);
        ASSERT_FALSE(backendEnded()) << "the stuck backend ended with the wizard";

        const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
        const auto restoreTemp = qScopeGuard([&] {
            if (hadTemp)
                qputenv("TMPDIR", oldTemp);
            else
                qunsetenv("TMPDIR");
        });
        open(package).reset();
        EXPECT_TRUE(QFileInfo::exists(session + "/progress_events.jsonl")) << "taken while its backend still runs";

        ASSERT_TRUE(writeFile(session + "/cancel_request.flag"));
        ASSERT_TRUE(waitUntil([&] { return sessionLockFree(session); }, 60000)) << "the backend holds its session still";
        open(package).reset();
        EXPECT_FALSE(QFileInfo::exists(session)) << "the session stays after its backend's end";
        EXPECT_FALSE(QFileInfo::exists(temp + "/Tarsilon_Installer"));
    }
}

// SIGTERM while the backend is stuck (it waits for a cancel request that never comes): the wizard's wait for it
// at the program's end is bounded, and a second signal ends that wait at once. Either way the wizard logs
// why, leaves the backend running with its session, and ends through its stop by the last signal.
TEST_F(SetupRun, TheWaitForAStuckBackendAfterASignalIsBoundedAndASecondSignalEndsIt)
{
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString package = packageWithWizard(program);
    ASSERT_FALSE(package.isEmpty());
    const struct
    {
        const char* name;
        const char* boundMs; // null: the program's own bound
        int second;          // 0: none
    } cases[] = {{"bound", "300", 0}, {"second signal", nullptr, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString temp = privateTemp(QStringLiteral("stuck-backend-%1-tmp").arg(c.second));
        QProcessEnvironment environment = wizardRunEnvironment(program, temp);
        if (c.boundMs)
            environment.insert("TARSILON_TEST_STOP_WAIT_MS", c.boundMs);
        const QStringList logsBefore = frontendLogNames();
        QProcess wizard;
        const QString session = startSlowInstall(wizard, environment, package, temp, "hang");
        ASSERT_FALSE(session.isEmpty()) << "the run did not start";
        // The stuck backend ends on its cancel request, also when the wizard waits for it still.
        const auto release = qScopeGuard([&] {
            ASSERT_TRUE(writeFile(session + "/cancel_request.flag"));
            EXPECT_TRUE(waitUntil([&] {
                const QList<pid_t> left = processesWithArgument(session);
                return std::all_of(left.cbegin(), left.cend(), processEnded);
            }, 60000));
            wizard.waitForFinished(60000);
        });
        const pid_t pid = pid_t(wizard.processId());
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        if (c.second) {
            ASSERT_TRUE(waitUntil([&] {
                return frontendLogSince(logsBefore).contains("Program end (signal 15): waiting for the run under way. operation=install");
            }, 60000)) << frontendLogSince(logsBefore).toStdString();
            ASSERT_EQ(::kill(pid, c.second), 0);
        }
        ASSERT_TRUE(wizard.waitForFinished(120000)) << "the wizard still waits for its backend";
        const int last = c.second ? c.second : SIGTERM;
        EXPECT_EQ(wizard.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(wizard.exitCode(), last);
        const QString log = frontendLogSince(logsBefore);
        EXPECT_TRUE(log.contains(c.second ? QStringLiteral("Program end: signal %1 ended the wait for the run under way; it is left "
                                                           "running and keeps its session. operation=install").arg(c.second)
                                          : QStringLiteral("Program end: the run under way did not end within %1 ms; it is left "
                                                           "running and keeps its session. operation=install").arg(c.boundMs)))
            << log.toStdString();
        const QByteArray said = wizard.readAllStandardError();
        EXPECT_TRUE(said.contains(QStringLiteral("TarsilonSetup: Stop done: ending by signal %1.").arg(last).toUtf8()))
            << said.toStdString();
        EXPECT_TRUE(QFileInfo::exists(session)) << "the session of the backend still running";
    }
}

// The maintenance runner copy leaves at its stop's bound while the repair's backend still runs from the copy:
// the copy, with the backend and the payload it reads, stays until that backend ends, then goes with its
// cleanup, which also leaves nothing else behind.
TEST_F(SetupRun, ARunnerCopyLeftAtTheStopsBoundStaysUntilItsBackendEnds)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString maintenance = target + "/TarsilonMaintenance";
    ASSERT_NO_FATAL_FAILURE(installWithTheRealMaintenanceProgram(package, maintenance));
    const QString temp = privateTemp("held-runner-tmp");
    QProcessEnvironment environment = wizardRunEnvironment(program, temp);
    environment.insert("TARSILON_TEST_CLICK_SCRIPT", "MaintenanceRepairButton,InstallerNextButton");
    // The backend waits for a cancel request, which the test sends once it has seen what stays.
    environment.insert("TARSILON_TEST_BACKEND_FAULT", "hang");
    environment.insert("TARSILON_TEST_STOP_WAIT_MS", "200");
    ASSERT_NO_FATAL_FAILURE(handOverToRunnerCopy(maintenance, environment));
    const QStringList copies = entriesOf(temp, "TarsilonRunner_Maintenance_*");
    ASSERT_EQ(copies.size(), 1);
    const QString copy = temp + "/" + copies.first();
    const pid_t runner = processRunningFrom(temp, "TarsilonRunner_Maintenance_");
    ASSERT_GT(runner, 0);
    // The backend: a process of the copy other than the runner.
    pid_t backend = 0;
    QString backendExe;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString exe = QFile::symLinkTarget("/proc/" + name + "/exe");
            if (name.toInt() != runner && exe.startsWith(copy + "/")) {
                backend = pid_t(name.toInt());
                backendExe = exe;
                return true;
            }
        }
        return false;
    }, 180000)) << "the repair's backend did not start";
    QString session;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList sessions = entriesOf(temp + "/Tarsilon_Installer", "session-*");
        session = sessions.isEmpty() ? QString() : temp + "/Tarsilon_Installer/" + sessions.first();
        return !session.isEmpty() && QFileInfo::exists(session + "/progress_events.jsonl");
    }, 180000)) << "the run's session did not show";
    const auto release = qScopeGuard([&] {
        writeFile(session + "/cancel_request.flag");
        EXPECT_TRUE(waitUntil([&] { return processEnded(backend); }, 60000));
    });

    ASSERT_EQ(::kill(runner, SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return processEnded(runner); }, 180000)) << "the runner copy still runs";
    // Its cleanup's remover waits on the copy's lock for the backend, or (the fault) has removed the copy under it.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(copy) || !tarsilon::test::exclusiveFlockWaiters(copy).isEmpty(); },
                          180000));
    EXPECT_TRUE(QFileInfo::exists(backendExe)) << "the copy went while its backend still ran";
    EXPECT_FALSE(processEnded(backend));

    ASSERT_TRUE(writeFile(session + "/cancel_request.flag"));
    ASSERT_TRUE(waitUntil([&] { return processEnded(backend); }, 60000));
    EXPECT_TRUE(waitUntil([&] {
        return entriesOf(temp, "TarsilonRunner_*").isEmpty() && entriesOf(temp, "Tarsilon-cleanup-*").isEmpty();
    }, 180000)) << "left behind: " << entriesOf(temp, "*").join(' ').toStdString();
}

// A signal while an uninstall that clears application data runs, at its backend's first step (the installed
// context-menu script, held there by the test) before the program is removed: the wizard waits for its
// backend, then clears this user's data as the run's end would have. The program, its data and its settings
// go, and nothing is left unrecorded in the temporary folder. When the wait's bound passes first, the backend
// is left to remove the program, and the step is recorded in the kept session: a repair that completes while
// the uninstall's worker still runs leaves that record, and the next run reports it.
TEST_F(SetupRun, ASignalDuringAnUninstallThatClearsDataLeavesNothingUnrecorded)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString maintenance = target + "/TarsilonMaintenance";
    const QString dataRoot = QDir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))).filePath("Tarsilon");
    const QString configRoot = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("Tarsilon");
    const struct
    {
        int signo;
        bool boundPasses;
    } cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        const int signo = c.signo;
        const bool boundPasses = c.boundPasses;
        SCOPED_TRACE(std::string(::strsignal(signo)) + (boundPasses ? ", the wait's bound passing" : ""));
        ASSERT_NO_FATAL_FAILURE(installWithTheRealMaintenanceProgram(package, maintenance));
        ASSERT_TRUE(writeFile(dataRoot + "/settings.ini"));
        ASSERT_TRUE(writeFile(configRoot + "/TarsilonSettings.ini"));
        const QString reached = tempRoot() + QStringLiteral("/uninstall-hold-reached-%1").arg(signo);
        const QString release = tempRoot() + QStringLiteral("/uninstall-hold-release-%1").arg(signo);
        QFile::remove(reached);
        QFile::remove(release);
        ASSERT_TRUE(writeFile(target + "/SystemIntegration/UnregisterWin11ContextMenu.sh",
                              QStringLiteral(": > '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\nrm -f \"$1/context-registered\"\n")
                                  .arg(reached, release)
                                  .toUtf8()));
        const auto releaseHold = qScopeGuard([&] { writeFile(release); });

        const QString temp = privateTemp(QStringLiteral("signal-uninstall-%1-tmp").arg(signo));
        QProcessEnvironment environment = wizardRunEnvironment(program, temp);
        environment.insert("TARSILON_TEST_CLICK_SCRIPT", "MaintenanceUninstallButton,UninstallClearDataCheckBox,InstallerNextButton");
        environment.insert("TARSILON_TEST_DIALOG_ANSWER", "Yes");
        if (boundPasses)
            environment.insert("TARSILON_TEST_STOP_WAIT_MS", "200");
        ASSERT_NO_FATAL_FAILURE(handOverToRunnerCopy(maintenance, environment));
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(reached); }, 180000)) << "the backend did not reach its first step";
        // An uninstall that clears data keeps its logs in its session.
        const QStringList sessions = entriesOf(temp + "/Tarsilon_Installer", "session-*");
        ASSERT_EQ(sessions.size(), 1);
        const QString log = temp + "/Tarsilon_Installer/" + sessions.first() + "/bootstrapper_backend_uninstall.log";
        const pid_t runner = processRunningFrom(temp, "TarsilonRunner_Maintenance_");
        ASSERT_GT(runner, 0);
        ASSERT_EQ(::kill(runner, signo), 0);
        // The backend goes on once the wizard has taken the signal in.
        EXPECT_TRUE(waitUntil([&] {
            return readFile(log).contains(
                QStringLiteral("Program end (signal %1): waiting for the run under way. operation=uninstall").arg(signo).toUtf8());
        }, 30000)) << readFile(log).toStdString();
        const QString session = temp + "/Tarsilon_Installer/" + sessions.first();
        if (boundPasses) {
            ASSERT_TRUE(waitUntil([&] { return processEnded(runner); }, 180000)) << "the runner copy still runs";
            const QJsonObject record = QJsonDocument::fromJson(readFile(session + "/recovery.json")).object();
            EXPECT_EQ(record.value("operation").toString(), "uninstall");
            EXPECT_TRUE(record.value("warnings").toObject().contains("user_data")) << readFile(session + "/recovery.json").toStdString();
            const QByteArray previousTemp = qgetenv("TMPDIR");
            qputenv("TMPDIR", QFile::encodeName(temp));
            const auto restore = qScopeGuard([&] {
                qputenv("TMPDIR", previousTemp);
                qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
            });
            // A repair completes while the uninstall's worker still runs: the record of that uninstall stays.
            {
                const QStringList repairLogsBefore = frontendLogNames();
                auto repair = open(package);
                ASSERT_EQ(repair->currentPage(), InstallerWizardPage::Maintenance);
                repair->findChild<QAbstractButton*>("MaintenanceRepairButton")->click();
                ASSERT_TRUE(waitUntil([&] { return repair->currentPage() == InstallerWizardPage::Repair; }));
                next(*repair);
                ASSERT_TRUE(ended(*repair));
                expectSucceeded(*repair, InstallerOperation::Repair);
                const QList<pid_t> worker = processesWithArgument(session);
                EXPECT_FALSE(std::all_of(worker.cbegin(), worker.cend(), processEnded)) << "the worker ended first";
                EXPECT_TRUE(QFileInfo::exists(session + "/recovery.json")) << "settled while its worker still runs";
                EXPECT_FALSE(frontendLogSince(repairLogsBefore).contains("Earlier uninstall record settled"));
            }
            ASSERT_TRUE(writeFile(release));
            ASSERT_TRUE(waitUntil([&] { return sessionLockFree(session); }, 180000)) << "the backend left running did not end";
            EXPECT_FALSE(QFileInfo::exists(target + "/Tarsilon")) << "the program stays";
            // The next run in that temporary folder reads the record: the step is reported, not lost.
            qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
            DialogRecorder dialogs;
            auto next = open(package);
            EXPECT_TRUE(next->stepWarnings().contains("user_data"));
            EXPECT_TRUE(waitUntil([&] { return dialogs.titles.contains(tx("Unfinished Installation Steps")); }))
                << dialogs.titles.join(", ").toStdString();
            clearInstallation();
            continue;
        }
        ASSERT_TRUE(writeFile(release));
        ASSERT_TRUE(waitUntil([&] { return processEnded(runner); }, 180000)) << "the runner copy still runs";

        EXPECT_FALSE(QFileInfo::exists(target + "/Tarsilon")) << "the program stays";
        EXPECT_FALSE(QFileInfo::exists(dataRoot)) << "the user's data stays";
        EXPECT_FALSE(QFileInfo::exists(configRoot)) << "the user's settings stay, unrecorded";
        // Once the runner copy has removed itself, only a session that holds its recovery record may stay.
        const auto settled = [&] {
            for (const QString& name : entriesOf(temp, "*"))
                if (name != QLatin1String("Tarsilon_Installer"))
                    return false;
            for (const QString& name : entriesOf(temp + "/Tarsilon_Installer", "*"))
                if (!QFileInfo::exists(temp + "/Tarsilon_Installer/" + name + "/recovery.json"))
                    return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(settled, 180000)) << "left behind: " << entriesOf(temp, "*").join(' ').toStdString() << " "
                                                << entriesOf(temp + "/Tarsilon_Installer", "*").join(' ').toStdString();
        clearInstallation();
    }
}

// A run whose backend failed shows its result with its session held: a second start meanwhile (the package
// launched again) leaves the request, the progress and the result whole. Once the wizard is closed its session
// stays for its diagnostics without the in-use mark, so later starts keep it too.
TEST_F(SetupRun, AFailedRunsSessionOutlivesALaterStartAndLosesItsMarkAtTheEnd)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    auto first = open(package);
    qputenv("TARSILON_TEST_BACKEND_FAULT", "exit=5");
    startThroughPages(*first, target);
    ASSERT_TRUE(ended(*first));
    qunsetenv("TARSILON_TEST_BACKEND_FAULT");
    ASSERT_FALSE(first->operationSucceeded());
    EXPECT_EQ(first->exitCode(), 5);
    const QString session = first->sessionDirectory();
    const QString mark = session + "/" + QString::fromLatin1(InstallerWizard::kSessionInUse);
    EXPECT_TRUE(QFileInfo::exists(mark));
    QMap<QString, QByteArray> files;
    for (const char* name : {"backend_request.inf", "operation_result.json", "progress_events.jsonl"}) {
        files.insert(name, readFile(session + "/" + name));
        EXPECT_FALSE(files.value(name).isEmpty()) << name;
    }
    const auto unchanged = [&](const char* when) {
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            EXPECT_TRUE(readFile(session + "/" + it.key()) == it.value()) << it.key().toStdString() << " " << when;
    };

    open(package).reset();
    unchanged("after a second start");
    EXPECT_TRUE(QFileInfo::exists(mark));
    first.reset();
    EXPECT_FALSE(QFileInfo::exists(mark)) << "the session kept on purpose keeps its mark";
    open(package).reset();
    unchanged("after the wizard's end and a later start");
}

// An uninstall that clears data, cut short before its backend removed anything, leaves its data step recorded
// in its kept session. The user then uninstalls keeping the data, and that run completes: the earlier record
// goes with it, logged in that run's log, and later starts report no unfinished step.
TEST_F(SetupRun, ACompletedUninstallSettlesTheDataStepAnEarlierOneRecorded)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    {
        auto wizard = open(package);
        startThroughPages(*wizard, target);
        ASSERT_TRUE(ended(*wizard));
        expectSucceeded(*wizard, InstallerOperation::Install);
    }
    QString earlier;
    {
        auto wizard = open(package);
        ASSERT_TRUE(wizard->createSessionDirectory());
        earlier = wizard->sessionDirectory();
        const QJsonObject failure{{"source", "Application data cleanup did not complete."},
                                  {"detail", "The installer ended before it finished."}};
        const QJsonObject record{{"version", "1.0.0"},
                                 {"operation", "uninstall"},
                                 {"warnings", QJsonObject{{"user_data", QString::fromUtf8(QJsonDocument(
                                     QJsonObject{{"cleanupFailures", QJsonArray{failure}}}).toJson(QJsonDocument::Compact))}}}};
        ASSERT_TRUE(writeFile(earlier + "/recovery.json", QJsonDocument(record).toJson()));
    }
    {
        const QStringList logsBefore = frontendLogNames();
        auto wizard = open(package);
        ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
        wizard->findChild<QAbstractButton*>("MaintenanceUninstallButton")->click();
        ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Uninstall);
        ASSERT_FALSE(wizard->findChild<QCheckBox*>("UninstallClearDataCheckBox")->isChecked());
        next(*wizard);
        ASSERT_TRUE(ended(*wizard));
        expectSucceeded(*wizard, InstallerOperation::Uninstall);
        EXPECT_FALSE(QFileInfo::exists(target + "/Tarsilon"));
        // The run's log, which outlives its session, says so.
        const QString log = frontendLogSince(logsBefore);
        EXPECT_TRUE(log.contains("Earlier uninstall record settled. session=" + earlier)) << log.toStdString();
    }
    auto later = open(package);
    EXPECT_FALSE(later->installState().loaded);
    EXPECT_TRUE(later->stepWarnings().isEmpty()) << QStringList(later->stepWarnings().keys()).join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(earlier + "/recovery.json"));
}

// A signal before the wizard's loop (right after its handlers are set, once its temporary base is chosen)
// ends the start there through the program's own stop, which logs the signal and its end, then by that
// signal, with nothing made or left.
TEST_F(SetupRun, ASignalDuringTheWizardsStartEndsItThereLeavingNothing)
{
    const QString program = QStringLiteral(TARSILON_SETUP_PROGRAM);
    const QString package = packageWithWizard(program);
    ASSERT_FALSE(package.isEmpty());
    const struct
    {
        const char* stage;
        int signo;
    } cases[] = {{"start", SIGTERM}, {"base", SIGINT}, {"base", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + ::strsignal(c.signo));
        const QString temp = privateTemp(QStringLiteral("signal-start-%1-%2-tmp").arg(c.stage).arg(c.signo));
        QProcessEnvironment environment = wizardRunEnvironment(program, temp);
        environment.insert("TARSILON_TEST_SIGNAL_AT", QStringLiteral("%1:%2").arg(c.stage).arg(c.signo));
        QProcess wizard;
        wizard.setProcessEnvironment(environment);
        wizard.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        wizard.setWorkingDirectory(package);
        wizard.start(package + "/TarsilonSetup", QStringList());
        ASSERT_TRUE(wizard.waitForFinished(180000));
        EXPECT_EQ(wizard.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(wizard.exitCode(), c.signo);
        const QByteArray said = wizard.readAllStandardError();
        const int noticed = said.indexOf(QStringLiteral("TarsilonSetup: Signal %1 received: closing the application.").arg(c.signo).toUtf8());
        const int stopped = said.indexOf(QStringLiteral("TarsilonSetup: Stop done: ending by signal %1.").arg(c.signo).toUtf8());
        EXPECT_GE(noticed, 0) << said.toStdString();
        EXPECT_GT(stopped, noticed) << said.toStdString();
        EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
}

// Root uninstalls through the installed maintenance program with "Clear Application Data" ticked, with a
// shared temporary folder (sticky, as /tmp) that holds another account's "Tarsilon" with its files, inside
// which that account keeps exchanging a folder of its own with a link to a folder of root's. The run ends
// complete, without a warning; the other account's files stay, and no file of root's is removed.
TEST_F(SetupRun, RootsDataClearingLeavesAnotherAccountsTemporaryFolderAndFollowsNoLink)
{
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: the cleanup under test is root's, beside another account's folder");
    QString maintenance;
    QString shared;
    QString dataRoot;
    ASSERT_NO_FATAL_FAILURE(prepareRootsDataClearing("shared-tmp-data", &maintenance, &shared, &dataRoot));
    const QString theirs = shared + "/Tarsilon";
    const QStringList theirFiles{theirs + "/notes/today.txt", theirs + "/Config/TarsilonSettings.ini",
                                 theirs + "/cache/x/f00.txt", theirs + "/cache/x/f01.txt"};
    for (const QString& file : theirFiles)
        ASSERT_TRUE(writeFile(file, "theirs"));
    const QString roots = freshDir("root's files");
    QStringList rootFiles;
    for (int i = 0; i < 50; ++i) {
        rootFiles << roots + QStringLiteral("/f%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(writeFile(rootFiles.last(), "root's"));
    }
    ASSERT_TRUE(QFile::link(roots, theirs + "/cache/y"));
    ASSERT_TRUE(giveTree(theirs, OtherAccount::kUid));

    const QString grabs = tempRoot() + "/clear-data-grabs";
    const QProcessEnvironment environment = rootsDataClearing(shared, grabs);
    FolderExchange exchange(theirs + "/cache", "x", "y");
    ASSERT_TRUE(exchange.started());
    ASSERT_NO_FATAL_FAILURE(handOverToRunnerCopy(maintenance, environment));
    const QString completion = grabs + "/04-InstallerNextButton.png";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(completion); }, 180000));
    // The run's own folders go with it: the runner copy, and its installer folder, which an uninstall keeps
    // while a step is unfinished. The other account's folder stays.
    EXPECT_TRUE(waitUntil([&] { return QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                       == QStringList{"Tarsilon"}; }, 180000))
        << QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    const int exchanges = exchange.exchanges();
    const QByteArray exchangeError = exchange.stop();
    EXPECT_TRUE(exchangeError.isEmpty()) << exchangeError.toStdString();
    QFile::copy(completion, artifactPath("setup-uninstall-clear-data-beside-another-account.png"));

    EXPECT_FALSE(QFileInfo::exists(dataRoot)) << "root's own data goes";
    // The exchange stopped with either name on the folder.
    const QString folderNow = QFileInfo(theirs + "/cache/x").isSymLink() ? theirs + "/cache/y/" : theirs + "/cache/x/";
    for (QString file : theirFiles) {
        file.replace(theirs + "/cache/x/", folderNow);
        EXPECT_EQ(readFile(file), "theirs") << file.toStdString();
    }
    int left = 0;
    for (const QString& file : rootFiles)
        left += QFile::exists(file) ? 1 : 0;
    EXPECT_EQ(left, rootFiles.size()) << "root's files removed through the exchanged link";
    std::printf("%d exchanges during the uninstall\n", exchanges);
}

// Root's "Clear Application Data" through the installed maintenance program, in a shared temporary folder
// where another account made 1,000 runner folders: they stay, unreported, and the run ends complete.
TEST_F(SetupRun, RootsDataClearingPassesOverAThousandFoldersOfAnotherAccount)
{
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders that belong to another account");
    QString maintenance;
    QString shared;
    QString dataRoot;
    ASSERT_NO_FATAL_FAILURE(prepareRootsDataClearing("shared-tmp-crowded", &maintenance, &shared, &dataRoot));
    QStringList theirs;
    for (int i = 0; i < 1000; ++i) {
        theirs << QStringLiteral("TarsilonRunner_Uninstall_%1").arg(i);
        const QByteArray folder = QFile::encodeName(shared + "/" + theirs.last());
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        ASSERT_EQ(::chown(folder.constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    }
    theirs.sort();

    const QProcessEnvironment environment = rootsDataClearing(shared, tempRoot() + "/clear-data-crowded-grabs");
    const QString grabs = environment.value("TARSILON_TEST_CLICK_GRABS");
    QElapsedTimer timer;
    timer.start();
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setWorkingDirectory(target);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(maintenance, QStringList());
    ASSERT_TRUE(launcher.waitForFinished(180000));
    EXPECT_EQ(launcher.exitCode(), 0);
    const QString completion = grabs + "/04-InstallerNextButton.png";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(completion); }, 180000));
    const auto left = [&] {
        QStringList names = QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    EXPECT_TRUE(waitUntil([&] { return left() == theirs; }, 180000)) << left().mid(0, 5).join(' ').toStdString();
    std::printf("uninstall with data clearing beside 1000 folders of another account: %lld ms\n",
                static_cast<long long>(timer.elapsed()));
    QFile::remove(artifactPath("setup-uninstall-clear-data-beside-1000-foreign-folders.png"));
    QFile::copy(completion, artifactPath("setup-uninstall-clear-data-beside-1000-foreign-folders.png"));
    EXPECT_FALSE(QFileInfo::exists(dataRoot)) << "root's own data goes";
}

TEST_F(SetupRun, MaintenanceRefusalsOnPreparedRecords)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString newerManifest =
        backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "9.0.0") + "/installer_manifest.json";
    const QMap<QString, bool> features{{"baseApplication", true}, {"vespiraIntegration", false}};
    const QMap<QString, bool> tasks{{"contextmenu", false}, {"desktopicon", false}};
    const auto record = [&](const QString& manifest) {
        QString error;
        EXPECT_TRUE(wizardfixture::saveRecord(manifest, target, features, tasks, &error)) << error.toStdString();
    };
    const struct
    {
        const char* label;
        std::function<void()> prepare;
        bool repair;
        const char* title;
    } rows[] = {
        {"newer version installed, modify", [&] { record(newerManifest); }, false, "无法修改功能与选项"},
        {"newer version installed, repair", [&] { record(newerManifest); }, true, "无法修复"},
        {"no backend beside the wizard, modify",
         [&] {
             record(package + "/installer_manifest.json");
             QFile::remove(package + "/backend/Tarsilon_BackendSetup");
         },
         false, "修改文件不完整"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        clearInstallation();
        row.prepare();
        auto wizard = open(package);
        const InstallerWizardPage page = wizard->currentPage();
        const InstallerOperation operation = wizard->operation();
        DialogRecorder dialogs;
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        if (row.repair)
            wizard->onStartRepair();
        else
            wizard->onStartModify();
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        EXPECT_EQ(dialogs.titles, QStringList{tx(row.title)});
        EXPECT_EQ(wizard->currentPage(), page);
        EXPECT_EQ(wizard->operation(), operation);
        EXPECT_EQ(wizard->backendRunner(), nullptr);
    }
}

TEST_F(SetupRun, CheckAgainStartsTheOperationAgainAfterAFailedClose)
{
    auto wizard = open(backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0"));
    wizard->show();
    qputenv("TARSILON_TEST_BACKEND_FAULT", "stage=close:failed");
    startThroughPages(*wizard, target);
    ASSERT_TRUE(ended(*wizard));
    qunsetenv("TARSILON_TEST_BACKEND_FAULT");
    EXPECT_FALSE(wizard->operationSucceeded());
    EXPECT_EQ(wizard->completionTitle(), tx("执行失败"));
    UxPushButton* again = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (again = wizardfixture::visibleChild<UxPushButton>(*wizard, "StepDetailsCheckAgainButton")) != nullptr; }));
    again->click();
    ASSERT_TRUE(waitUntil([&] { return wizard->currentPage() == InstallerWizardPage::Progress; }));
    ASSERT_TRUE(ended(*wizard));
    expectSucceeded(*wizard, InstallerOperation::Install);
    EXPECT_EQ(wizardfixture::visibleChild<UxPushButton>(*wizard, "StepDetailsCheckAgainButton"), nullptr);
}

// "Clear Application Data" keeps a mount point in the data folder, or the data folder itself when it is
// one, and the end screen names each kept mount point once, with that as its cause. The test runs again in
// a private mount namespace of its own, where it makes the mounts.
TEST_F(SetupRun, ClearingApplicationDataNamesEachKeptMountPointOnceWithItsCause)
{
    if (!qEnvironmentVariableIsSet("TARSILON_TEST_MOUNTS_ARE_PRIVATE")) {
        if (const QString missing = privateMountsMissing(); !missing.isEmpty())
            TARSILON_SKIP_OR_FAIL(missing.toStdString());
        const QStringList command = withPrivateMounts(
            {}, {QCoreApplication::applicationFilePath(), "--gtest_filter=SetupRun.ClearingApplicationData*"}, nullptr);
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TARSILON_TEST_MOUNTS_ARE_PRIVATE", "1");
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(command.first(), command.mid(1));
        ASSERT_TRUE(waitUntil([&] { return run.state() == QProcess::NotRunning; }, 600000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << "the run in the private mount namespace failed (its output is above)";
        return;
    }
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString mounted = tx("This is a mounted folder, and cleanup keeps mount points. Unmount it, then retry the "
                               "unfinished cleanup.");
    const struct
    {
        const char* label;
        const char* mountPoint; // below the data folder; empty: the data folder itself
    } rows[] = {
        {"a bind mount in the data folder", "Downloads/city"},
        {"the data folder bind-mounted", ""},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        clearInstallation();
        // The session the last row's uninstall kept for its unfinished steps would be offered at the start.
        ASSERT_TRUE(QDir(tarsilon::os::KnownFolders::temp() + "/Tarsilon_Installer").removeRecursively());
        {
            auto wizard = open(package);
            startThroughPages(*wizard, target);
            ASSERT_TRUE(ended(*wizard));
            expectSucceeded(*wizard, InstallerOperation::Install);
        }
        auto wizard = open(package);
        const QString root = wizard->userDataRoot();
        const QString point = QDir::cleanPath(root + "/" + row.mountPoint);
        const QString outside = tempRoot() + QStringLiteral("/outside-%1").arg(++index);
        ASSERT_TRUE(writeFile(outside + "/CANARY.txt", "canary"));
        ASSERT_TRUE(writeFile(root + "/settings.ini"));
        ASSERT_TRUE(QDir().mkpath(point));
        ASSERT_EQ(QProcess::execute("mount", {"--bind", outside, point}), 0);

        wizard->resize(900, 720);
        wizard->show();
        ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
        wizard->findChild<QAbstractButton*>("MaintenanceUninstallButton")->click();
        ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Uninstall);
        wizard->findChild<QCheckBox*>("UninstallClearDataCheckBox")->setChecked(true);
        next(*wizard);
        ASSERT_TRUE(ended(*wizard));
        EXPECT_EQ(wizard->operation(), InstallerOperation::Uninstall);
        EXPECT_EQ(readFile(outside + "/CANARY.txt"), "canary");
        EXPECT_FALSE(QFileInfo::exists(target + "/Tarsilon"));

        // The end screen's lines: each path with the cause under it.
        ASSERT_TRUE(waitUntil([&] { return !wizard->isPageRebuildPending(); }));
        const auto* issues = wizard->findChild<QWidget*>("installer_file_cleanup_issues");
        ASSERT_NE(issues, nullptr);
        QStringList paths;
        for (const QTextEdit* path : issues->findChildren<InstallerFilePathView*>())
            if (path->isVisible())
                paths << path->toPlainText();
        QStringList causes;
        for (const UxLabel* cause : issues->findChildren<UxLabel*>("CleanupIssueCause"))
            if (cause->isVisible())
                causes << cause->toolTip() + " " + cause->text();
        ASSERT_EQ(paths.size(), causes.size());
        EXPECT_EQ(paths.count(point), 1) << paths.join('\n').toStdString() << "\n" << causes.join('\n').toStdString();
        if (paths.contains(point))
            EXPECT_EQ(causes.at(paths.indexOf(point)), tx("System error %1").arg(EXDEV) + " " + mounted);
        wizard->grab().save(artifactPath(QStringLiteral("setup-clear-data-kept-mount-%1.png").arg(index)));
        ASSERT_EQ(QProcess::execute("umount", {point}), 0);
    }
}

TEST_F(SetupRun, MaintenanceSummaryEscapesTheInstalledFolder)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    const QString folder = tempRoot() + "/<b>x";
    QString error;
    ASSERT_TRUE(wizardfixture::saveRecord(package + "/installer_manifest.json", folder,
                                          {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"contextmenu", false}, {"desktopicon", false}}, &error))
        << error.toStdString();
    // Without its uninstaller the installation's folder is named in the summary's reason.
    ASSERT_TRUE(QFile::remove(folder + "/unins000"));
    auto wizard = open(package);
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
    const QString summary = InstallerWizardTestAccess::maintenanceSummary(*wizard);
    EXPECT_TRUE(summary.contains("&lt;b&gt;x")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("<b>x")) << summary.toStdString();
}

TEST_F(SetupRun, StopDuringARunCancelsOnceAndAStopAfterItsEndIsAnsweredByANotice)
{
    const QString package = backendpackage::makeShipped(TARSILON_BACKEND_SETUP, "1.0.0");
    {
        auto wizard = open(package);
        wizard->show();
        qputenv("TARSILON_TEST_BACKEND_FAULT", "slow-copy=2000");
        startThroughPages(*wizard, target);
        auto* stop = wizard->findChild<QAbstractButton*>("InstallerCancelButton");
        ASSERT_NE(stop, nullptr);
        DialogRecorder dialogs;
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Yes");
        stop->click();
        EXPECT_EQ(dialogs.titles, QStringList{tx("取消当前操作？")});
        EXPECT_TRUE(wizard->isCancelRequested());
        EXPECT_EQ(readFile(wizard->sessionFilePath("cancel_request.flag")), "cancel");
        EXPECT_FALSE(stop->isEnabled());
        // A second stop asks nothing and requests nothing.
        wizard->onCancelClicked();
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        EXPECT_EQ(dialogs.titles.size(), 1);
        ASSERT_TRUE(ended(*wizard));
        EXPECT_EQ(wizard->completionTitle(), tx("已取消"));
        EXPECT_TRUE(wizard->isCompletionCancelled());
        EXPECT_EQ(wizard->frontendLogText().count("Cancel requested."), 1);
        EXPECT_TRUE(wizard->removeInstallerSessionDirectory());
    }

    // The stop confirmation is still open when the backend ends: it closes itself and the notice follows on
    // the Completion page; nothing is cancelled.
    auto wizard = open(package);
    wizard->show();
    qputenv("TARSILON_TEST_BACKEND_FAULT", "slow-copy=300");
    startThroughPages(*wizard, tempRoot() + "/late/Tarsilon");
    DialogRecorder dialogs;
    QTimer::singleShot(100, wizard.get(), [&] {
        // The notice answers itself; the confirmation waits for the backend's end.
        QTimer::singleShot(0, [] { qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok"); });
        wizard->findChild<QAbstractButton*>("InstallerCancelButton")->click();
    });
    ASSERT_TRUE(ended(*wizard));
    ASSERT_TRUE(waitUntil([&] { return dialogs.titles.size() == 2; }, 10000)) << dialogs.titles.join(", ").toStdString();
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    EXPECT_EQ(dialogs.titles, (QStringList{tx("取消当前操作？"), tx("操作已结束")}));
    expectSucceeded(*wizard, InstallerOperation::Install);
    EXPECT_FALSE(wizard->isCompletionCancelled());
}

// The viewer the build made, with its modules and configuration, in `folder`.
bool stageViewer(const QString& folder)
{
    const QDir bin(QStringLiteral(TARSILON_BIN_DIR));
    bool ok = QDir().mkpath(folder + "/ZornaConfig") && QFile::copy(bin.filePath("Tarsilon"), folder + "/Tarsilon")
              && QFile::copy(bin.filePath("libRadianceLoader.so"), folder + "/libRadianceLoader.so");
    for (const char* sub : {"ZornaConfig", "Modules/Core", "Modules/Plugins"}) {
        const QDir from(bin.filePath(QLatin1String(sub)));
        QDir().mkpath(folder + "/" + sub);
        for (const QString& name : from.entryList(QDir::Files))
            ok = ok && QFile::copy(from.filePath(name), folder + "/" + sub + "/" + name);
    }
    return ok;
}

// Every application log record of the viewers of this run.
QString applicationLogText()
{
    QString text;
    QDirIterator it(DirAtlas::getApplicationLogDirPath(), {QStringLiteral("*.log")}, QDir::Files);
    while (it.hasNext())
        text += QString::fromUtf8(readFile(it.next()));
    return text;
}

TEST_F(SetupRun, RealViewerWithoutDownloadsIsClosedOverInstanceIpc)
{
    const QString manifest =
        wizardfixture::writeManifest(tempRoot() + "/viewer-package", wizardfixture::shippedManifest("1.0.0"));
    const QString installDir = target;
    ASSERT_TRUE(stageViewer(installDir));
    const int endsBefore = applicationLogText().count("record=SESSION event=end");
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    viewer.start(installDir + "/Tarsilon", QStringList());
    ASSERT_TRUE(viewer.waitForStarted(10000));
    // Kept: QProcess answers 0 once it has seen the process end, which the closing under test causes.
    const QString pid = QString::number(viewer.processId());
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    QString error;
    ASSERT_TRUE(waitUntil([&] { return !registry.readInstancesForInstallDir(installDir, error).isEmpty(); }, 60000))
        << error.toStdString();

    InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
    ASSERT_TRUE(wizard.createSessionDirectory());
    wizard.beginBackendRun(wizard.sessionFilePath("backend_upgrade.log"));
    wizard.showPage(InstallerWizardPage::Confirm);
    DialogRecorder dialogs;
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    EXPECT_TRUE(wizardfixture::closeRunningApplications(wizard, InstallerOperation::Upgrade, installDir));
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    // Only the consent to close; the viewer itself asks nothing.
    EXPECT_EQ(dialogs.titles, QStringList{"程序正在运行"});
    const QString log = wizard.frontendLogText();
    for (const QString& line : {"Running application IPC shutdown accepted. operation=upgrade processId=" + pid,
                                "Running application close fully covered by IPC. operation=upgrade processIds=" + pid,
                                QStringLiteral("Running application graceful close finished. operation=upgrade closed=true")})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.toStdString();
    ASSERT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(30000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    EXPECT_EQ(applicationLogText().count("record=SESSION event=end"), endsBefore + 1);
    EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
}

// Without XDG_RUNTIME_DIR each program gives Qt a private runtime folder: the one a killed viewer left goes at
// the next viewer's start, and a closing program with a folder of its own reaches the viewer over instance IPC.
TEST_F(SetupRun, RealViewerWithoutTheSessionsRuntimeFolder)
{
    const QString manifest =
        wizardfixture::writeManifest(tempRoot() + "/viewer-package", wizardfixture::shippedManifest("1.0.0"));
    const QString installDir = target;
    ASSERT_TRUE(stageViewer(installDir));
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
    qunsetenv("XDG_RUNTIME_DIR");
    const QString temporary = QDir::tempPath();
    const auto runtimeFolders = [&](const QString& pattern) {
        return QDir(temporary).entryList({pattern}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    TarsilonInstanceRegistry registry(QStringLiteral("Tarsilon"));
    const auto start = [&](QProcess& viewer) {
        viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        viewer.start(installDir + "/Tarsilon", QStringList());
        QString error;
        return viewer.waitForStarted(10000) && waitUntil([&] {
            const QList<TarsilonInstanceInfo> entries = registry.readInstancesForInstallDir(installDir, error);
            return std::any_of(entries.begin(), entries.end(),
                               [&](const TarsilonInstanceInfo& entry) { return entry.processId == viewer.processId(); });
        }, 60000);
    };

    QProcess killed;
    ASSERT_TRUE(start(killed));
    const QString killedFolder = QStringLiteral("TarsilonQtRuntime-%1.*").arg(killed.processId());
    ASSERT_EQ(runtimeFolders(killedFolder).size(), 1);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(30000));
    ASSERT_EQ(runtimeFolders(killedFolder).size(), 1);

    QProcess viewer;
    ASSERT_TRUE(start(viewer));
    const QString pid = QString::number(viewer.processId());
    EXPECT_EQ(runtimeFolders(killedFolder), QStringList());
    {
        tarsilon::os::QtRuntimeFolder runtime(freshDir("closer-runtime"));
        ASSERT_FALSE(runtime.folder().isEmpty());
        InstallerWizard wizard(manifest, nullptr, QStringList{"TarsilonSetup"});
        ASSERT_TRUE(wizard.createSessionDirectory());
        wizard.beginBackendRun(wizard.sessionFilePath("backend_repair.log"));
        wizard.showPage(InstallerWizardPage::Confirm);
        qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
        EXPECT_TRUE(wizardfixture::closeRunningApplications(wizard, InstallerOperation::Repair, installDir));
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
        const QString log = wizard.frontendLogText();
        EXPECT_TRUE(log.contains("Running application close fully covered by IPC. operation=repair processIds=" + pid))
            << log.toStdString();
        EXPECT_TRUE(wizard.removeInstallerSessionDirectory());
    }
    ASSERT_TRUE(viewer.state() == QProcess::NotRunning || viewer.waitForFinished(30000));
    EXPECT_EQ(viewer.exitCode(), 0);
    EXPECT_EQ(runtimeFolders("TarsilonQtRuntime-*"), QStringList());
    EXPECT_EQ(runtimeFolders("runtime-*"), QStringList());
}

} // namespace
