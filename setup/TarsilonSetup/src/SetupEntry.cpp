#include <TarsilonSetup/SetupEntry.h>
#include <TarsilonSetup/InstallerRetryReport.h>

#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupTranslation.h>
#include <TarsilonSetup/ShellScriptRunner.h>

#include "FirstProcess.h"
#include "PackageHold.h"
#include "RunnerReadiness.h"
#include "SetupScriptRun.h"
#include "SetupText.h"

#include <os/DisplayCheck.h>
#include <os/DisplayWatch.h>
#include <os/FileNames.h>
#include <os/KnownFolders.h>
#include <os/PrivateFolder.h>
#include <os/ProcessTable.h>
#include <os/QtRuntimeFolder.h>
#include <os/StopSignals.h>
#include <os/TemporaryBase.h>
#include <os/TreeRemoval.h>

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxToolTipManager.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kUninstallFlag = QStringLiteral("--uninstall");
const QString kTempUninstallFlag = QStringLiteral("--temp-uninstall-runner");
const QString kTempMaintenanceFlag = QStringLiteral("--temp-maintenance-runner");
const QString kChannelPrefix = QStringLiteral("--report-channel=");
const QString kProcessPrefix = QStringLiteral("--report-process=");
// How long a started runner copy may take to show its window, and to end once killed.
constexpr int kRunnerReadyTimeoutMs = 60000;
constexpr int kRunnerEndWaitMs = 5000;
// Names, for a runner copy, the outermost fallback folder its launcher made for the copy's temporary base:
// the copy's cleanup removes it once it is empty.
constexpr char kMadeBaseVariable[] = "TARSILON_SETUP_MADE_BASE";
// The making name of a runner copy's folder: its launcher locks it before it gets its name.
constexpr char kRunnerMakingPrefix[] = ".TarsilonRunner-making-";
// This process's temporary base and the outermost fallback folder made for it (empty: none).
QString g_temporaryBase;
QString g_madeBase;
// A copy handed over to by the first process of a pid namespace, which waits for it: its pid, its base and
// the fallback folder made for that base (empty: none).
pid_t g_waitedCopy = 0;
QString g_waitedCopyBase;
QString g_waitedCopyMade;

bool hasArgument(const QStringList& arguments, const QString& flag)
{
    for (const QString& argument : arguments) {
        if (argument.compare(flag, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString applicationDirectory()
{
    return QCoreApplication::applicationDirPath();
}

QString temporaryDirectory()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

quint32 toProcessId(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}

QString cleanupFailureMessage()
{
    return QCoreApplication::translate("InstallerWizard",
                                       "Temporary installer files could not be cleared. Close any programs using "
                                       "these files and remove the directory shown below.");
}

QString setsidProgram()
{
    for (const char* candidate : {"/usr/bin/setsid", "/bin/setsid"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            return QString::fromLatin1(candidate);
    }
    return QString();
}

} // namespace

SetupCommandLine parseSetupCommandLine(const QStringList& arguments)
{
    SetupCommandLine line;
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--retry-install-state")
        && arguments.at(2).startsWith(kChannelPrefix) && arguments.at(3).startsWith(kProcessPrefix)) {
        line.mode = SetupProcessMode::InstallStateRetry;
        line.reportChannel = arguments.at(2).mid(kChannelPrefix.size());
        line.reportProcess = toProcessId(arguments.at(3).mid(kProcessPrefix.size()));
        return line;
    }
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--retry-desktop-shortcut")) {
        if (arguments.size() == 2) {
            line.mode = SetupProcessMode::DesktopShortcutRetry;
        } else if (arguments.size() == 4 && arguments.at(2).startsWith(kChannelPrefix)
                   && arguments.at(3).startsWith(kProcessPrefix)) {
            line.mode = SetupProcessMode::DesktopShortcutRetry;
            line.reportChannel = arguments.at(2).mid(kChannelPrefix.size());
            line.reportProcess = toProcessId(arguments.at(3).mid(kProcessPrefix.size()));
        } else {
            line.mode = SetupProcessMode::MalformedRetry;
        }
    }
    return line;
}

bool uninstallHandOverRequested(const QStringList& arguments)
{
    return hasArgument(arguments, kUninstallFlag) && !hasArgument(arguments, kTempUninstallFlag);
}

bool maintenanceHandOverAllowed(const QStringList& arguments)
{
    return !hasArgument(arguments, kUninstallFlag) && !hasArgument(arguments, kTempUninstallFlag)
           && !hasArgument(arguments, kTempMaintenanceFlag);
}

QString runnerDirectoryName(const QString& kind, qint64 msSinceEpoch, qint64 pid)
{
    return QStringLiteral("TarsilonRunner%1%2%3").arg(kind).arg(msSinceEpoch).arg(pid);
}

bool isRunnerDirectoryName(const QString& name)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\ATarsilon[A-Za-z0-9_-]*_(Uninstall|Maintenance)_[0-9]+\\z"));
    return pattern.match(name).hasMatch();
}

bool isRunnerDirectory(const QString& appDir, const QString& tempDir)
{
    const QFileInfo info(QDir::cleanPath(appDir));
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(tempDir) && isRunnerDirectoryName(info.fileName());
}

bool copyDirectoryTree(const QString& sourceDir, const QString& targetDir)
{
    if (!QDir().mkpath(targetDir))
        return false;
    const QDir source(sourceDir);
    const QDir target(targetDir);
    QDirIterator it(sourceDir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = source.relativeFilePath(path);
        // Hidden entries, and everything below a hidden folder, stay behind.
        if (relative.startsWith(QLatin1Char('.')) || relative.contains(QLatin1String("/.")))
            continue;
        const QString destination = target.filePath(relative);
        if (info.isDir()) {
            if (!QDir().mkpath(destination))
                return false;
            continue;
        }
        if (QFileInfo::exists(destination) && !QFile::remove(destination))
            return false;
        if (!QFile::copy(path, destination))
            return false;
    }
    return true;
}

namespace {

// The bytes of the files below `dir`: the room a copy of it needs.
qint64 treeBytes(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

void removeLeftOverRunners(const QString& base)
{
    const QByteArray folder = base.isEmpty() ? QByteArray() : tarsilon::os::TemporaryBase::closedFolder(QFile::encodeName(base));
    if (folder.isEmpty())
        return;
    const QStringList names = QDir(QFile::decodeName(folder)).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::Hidden
                                                                         | QDir::NoDotAndDotDot);
    const int parentFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parentFd < 0)
        return;
    for (const QString& name : names) {
        if (!isRunnerDirectoryName(name) && !name.startsWith(QLatin1String(kRunnerMakingPrefix)))
            continue;
        const QByteArray native = QFile::encodeName(name);
        // Unless it is held: by its launcher (making it, copying into it), by the copy that runs from it (in any
        // pid namespace), or by a backend or retry worker the copy started from it. The lock alone tells.
        const int fd = tarsilon::os::openUnheldFolder(parentFd, native);
        if (fd < 0)
            continue;
        (void)tarsilon::os::TreeRemoval::removeTreeAt(parentFd, native, fd, folder);
    }
    ::close(parentFd);
}

namespace {

// A runner copy's folder made for the launcher, held (a shared lock) from before it has its name; the lock
// goes on with the copy once that has started, until it ends.
struct RunnerFolder
{
    ~RunnerFolder()
    {
        if (lock >= 0)
            ::close(lock);
    }
    bool make(const QString& base, const QString& kind)
    {
        const int parentFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (parentFd < 0)
            return false;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QByteArray name = tarsilon::os::makeLockedFolder(
            parentFd, kRunnerMakingPrefix,
            [&](int tries) {
                return QFile::encodeName(runnerDirectoryName(kind, now + tries, QCoreApplication::applicationPid()));
            },
            LOCK_SH, &lock);
        ::close(parentFd);
        if (name.isEmpty())
            return false;
        path = QDir(base).filePath(QFile::decodeName(name));
        return true;
    }
    QString path;
    int lock = -1;
};

} // namespace

bool launchTemporaryRunner(const QString& kind, const QString& runnerFlag)
{
    // The setup's temporary base where programs may run, never inside the folder being copied; none: the
    // run goes on in place.
    tarsilon::os::TemporaryBase::Request request;
    request.use = tarsilon::os::TemporaryBase::Use::Programs;
    request.outside = applicationDirectory();
    request.neededBytes = treeBytes(applicationDirectory());
    const tarsilon::os::TemporaryBase::Choice base = tarsilon::os::TemporaryBase::choose(request);
    if (!base.ok())
        return false;
    // Copies left by a killed or crashed run go first.
    removeLeftOverRunners(base.path);
    // Exclusive and private: an existing entry of that name (a folder or a planted link) is never reused.
    RunnerFolder folder;
    if (!folder.make(base.path, kind)) {
        tarsilon::os::TemporaryBase::releaseMade(base.path, base.made.value(0));
        return false;
    }
    const QString runnerDir = folder.path;
    // A copy that does not come up (cut short, a full disk, a temporary folder mounted noexec, a library it
    // cannot load) would never remove itself: it goes at once, and the run goes on in place. The removal
    // enters no link or mount.
    const auto discard = [&runnerDir, &base] {
        (void)tarsilon::os::TreeRemoval::removeTree(runnerDir);
        tarsilon::os::TemporaryBase::releaseMade(base.path, base.made.value(0));
        return false;
    };
    // A signal during the copy ends the program here, without a copy started.
    if (!copyDirectoryTree(applicationDirectory(), runnerDir) || tarsilon::os::StopSignals::received() != 0)
        return discard();
    QStringList arguments = QCoreApplication::arguments().mid(1);
    arguments << runnerFlag;
    const QString program = QDir(runnerDir).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    RunnerReadyChannel ready;
    if (!ready.isValid())
        return discard();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(runnerDir);
    // The copy keeps its session beside its folder, where its cleanup looks for it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), base.path);
    environment.remove(QLatin1String(kMadeBaseVariable));
    const QString made = !base.made.isEmpty() ? base.made.first() : base.path == g_temporaryBase ? g_madeBase : QString();
    if (!made.isEmpty())
        environment.insert(QLatin1String(kMadeBaseVariable), made);
    // The copy holds its folder from here on, with the lock that held it while it was made.
    process.setProcessEnvironment(environmentWithRunnerHold(ready.environmentForCopy(environment), folder.lock));
    qint64 pid = 0;
    const bool started = process.startDetached(&pid);
    ready.closeWriteEnd();
    keepRunnerHold(folder.lock);
    if (!started)
        return discard();
    switch (ready.await(kRunnerReadyTimeoutMs)) {
    case RunnerReadyChannel::Outcome::Ready:
        // As the namespace's first process this one is the copy's reaper and must outlive it
        // (runSetupProgram waits).
        if (isPidNamespaceFirstProcess()) {
            g_waitedCopy = pid_t(pid);
            g_waitedCopyBase = base.path;
            g_waitedCopyMade = made;
        }
        return true;
    case RunnerReadyChannel::Outcome::Ended:
        break;
    case RunnerReadyChannel::Outcome::TimedOut: {
        // Stuck before its window: ended, so that it cannot come up later beside the wizard run in place.
        tarsilon::os::ProcessEntry copy;
        if (tarsilon::os::ProcessTable::read(pid, copy) && copy.executablePath == program)
            (void)tarsilon::os::ProcessTable::signalVerified(copy, SIGKILL);
        (void)ready.await(kRunnerEndWaitMs);
        break;
    }
    }
    std::fprintf(stderr, "TarsilonSetup: the runner copy did not start; the run goes on in place.\n");
    return discard();
}

bool relaunchUninstallRunner()
{
    if (!uninstallHandOverRequested(QCoreApplication::arguments()))
        return false;
    return launchTemporaryRunner(QStringLiteral("_Uninstall_"), kTempUninstallFlag);
}

bool relaunchMaintenanceRunner(const QString& manifestPath)
{
    if (!maintenanceHandOverAllowed(QCoreApplication::arguments()))
        return false;
    InstallerManifest manifest;
    QString error;
    if (!loadInstallerManifest(manifestPath, &manifest, &error))
        return false;
    const QString maintenanceName = QFileInfo(manifest.maintenanceExeName).fileName();
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (maintenanceName.isEmpty() || maintenanceName != running)
        return false;
    return launchTemporaryRunner(QStringLiteral("_Maintenance_"), kTempMaintenanceFlag);
}

QString locateInstallerManifest()
{
    return QDir(applicationDirectory()).filePath(QStringLiteral("installer_manifest.json"));
}

void ensureThemeConfiguration()
{
    const QDir appDir(applicationDirectory());
    const QString configDir = appDir.filePath(QStringLiteral("ZornaConfig"));
    const QDir config(configDir);
    if (QFileInfo::exists(config.filePath(QStringLiteral("SystemColor.ini")))
        && QFileInfo::exists(config.filePath(QStringLiteral("ThemeConfigure.ini")))
        && QFileInfo::exists(appDir.filePath(QStringLiteral("ThemeConfigure.ini"))))
        return;
    QString source = appDir.filePath(QStringLiteral("payload/ZornaConfig"));
    if (!QFileInfo(source).isDir()) {
        if (!QFileInfo(configDir).isDir())
            return;
        source = configDir;
    }
    if (source != configDir)
        (void)copyDirectoryTree(source, configDir);
    const QString sourceTheme = QDir(source).filePath(QStringLiteral("ThemeConfigure.ini"));
    const QString appTheme = appDir.filePath(QStringLiteral("ThemeConfigure.ini"));
    if (QFileInfo::exists(sourceTheme) && !QFileInfo::exists(appTheme))
        QFile::copy(sourceTheme, appTheme);
}

QString startupInstallerLanguageId(const QString& manifestPath)
{
    const QString detected = detectInstallerLanguageId();
    InstallerManifest manifest;
    QString error;
    if (!loadInstallerManifest(manifestPath, &manifest, &error))
        return detected;
    for (const InstallerManifestLanguage& language : manifest.languages) {
        if (language.id.compare(detected, Qt::CaseInsensitive) == 0)
            return language.id;
    }
    return manifest.languages.isEmpty() ? detected : manifest.languages.first().id;
}

QString uiLibraryLanguageFor(const QString& manifestPath, const QString& languageId)
{
    InstallerManifest manifest;
    QString error;
    if (loadInstallerManifest(manifestPath, &manifest, &error)) {
        for (const InstallerManifestLanguage& language : manifest.languages) {
            if (language.id.compare(languageId, Qt::CaseInsensitive) == 0 && !language.locale.isEmpty())
                return language.locale;
        }
    }
    return languageId.compare(QLatin1String("chinesesimp"), Qt::CaseInsensitive) == 0 ? QStringLiteral("zh_CN")
                                                                                       : QStringLiteral("en_US");
}

void initializeSetupApplication(const QString& manifestPath)
{
    static bool initialized = false;
    if (initialized)
        return;
    ensureThemeConfiguration();
    UxApplication::init();
    UxToolTipManager::install(0);
    const QString languageId = startupInstallerLanguageId(manifestPath);
    installBootstrapperTranslator(languageId);
    UxApplication::setLanguage(uiLibraryLanguageFor(manifestPath, languageId));
    initialized = true;
}

QSize setupWindowSize(const QSize& available)
{
    const int width = qBound(8, available.width() - 32, 800) / 8 * 8;
    const int height = qBound(8, available.height() - 32, 720) / 8 * 8;
    return QSize(width, height);
}

void showRunnerCleanupFailure(const QString& runnerDir)
{
    // Without a display the dialog could never be answered; after a signal nothing more is asked.
    if (InstallerWizard::programEnding()) {
        std::fprintf(stderr, "TarsilonSetup: %s\n%s\n", cleanupFailureMessage().toUtf8().constData(),
                     QFile::encodeName(runnerDir).constData());
        return;
    }
    initializeSetupApplication(QDir::cleanPath(locateInstallerManifest()));
    UxMessageDialog::showMessageDialog(nullptr, QStringLiteral("Tarsilon"), cleanupFailureMessage(),
                                       wrappableDisplayPath(runnerDir), QMessageBox::Ok, QMessageBox::Ok, 0, 1);
}

void showNoTemporaryBase(const tarsilon::os::TemporaryBase::Choice& choice)
{
    initializeSetupApplication(QDir::cleanPath(locateInstallerManifest()));
    const QString text = QCoreApplication::translate(
        "InstallerWizard", "No temporary folder can be used. TMPDIR chooses the first one: set it to an existing "
                           "folder of your own with free space, then start the installer again.");
    const QStringList refusals = choice.translatedRefusals();
    std::fprintf(stderr, "TarsilonSetup: %s\n%s\n", text.toUtf8().constData(),
                 refusals.join(QLatin1Char('\n')).toUtf8().constData());
    QStringList shown;
    for (const QString& refusal : refusals)
        shown << wrappableDisplayPath(refusal);
    UxMessageDialog::showMessageDialog(nullptr, QStringLiteral("Tarsilon"), text, shown.join(QLatin1Char('\n')),
                                       QMessageBox::Ok, QMessageBox::Ok, 0, 1);
}

void scheduleRunnerCleanup(const QString& madeBase)
{
    const QString appDir = applicationDirectory();
    const QString temp = temporaryDirectory();
    if (!isRunnerDirectory(appDir, temp))
        return;
    const QString scriptPath = QDir(temp).filePath(
        QStringLiteral("Tarsilon-cleanup-%1.sh").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()));
    QFile resource(QStringLiteral(":/installer/RemoveInstallerTemporaryRunner.sh"));
    QFile script(scriptPath);
    const QString launcher = setsidProgram();
    if (!resource.open(QIODevice::ReadOnly) || !script.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || launcher.isEmpty()) {
        if (script.isOpen()) {
            script.close();
            script.remove();
        }
        showRunnerCleanupFailure(appDir);
        return;
    }
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = resource.readAll();
    // The tree remover the script hands the copy to, beside it under the script's own name.
    const QString removerPath = scriptPath.chopped(3) + QStringLiteral("-remover");
    const bool good = script.write(bytes) == resource.size() && script.flush()
                      && writeSetupResource(QStringLiteral(":/installer/TarsilonTreeRemover"), removerPath,
                                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    script.close();

    // The machine's installer log folder of this product, when the manifest beside the program names it.
    // Never a folder in the shared temporary folder, where another account could plant the log file.
    QString logFile;
    InstallerManifest manifest;
    QString error;
    if (loadInstallerManifest(locateInstallerManifest(), &manifest, &error) && !manifest.productKey.isEmpty()) {
        const QString logDir = QDir(tarsilon::os::KnownFolders::machineDataRoot())
                                   .filePath(manifest.productKey + QLatin1Char('/') + manifest.logRootFolderName
                                             + QLatin1Char('/') + manifest.installLogFolderName);
        if (QDir().mkpath(logDir))
            logFile = QDir(logDir).filePath(QStringLiteral("runner_cleanup.log"));
    }
    ShellScriptParameters parameters{
        {QStringLiteral("RunnerDirectory"), appDir},
        {QStringLiteral("TempRoot"), temp},
        {QStringLiteral("OwnerProcessId"), QString::number(QCoreApplication::applicationPid())},
        {QStringLiteral("OwnerStartTicks"),
         QString::number(tarsilon::os::ProcessTable::startTicks(QCoreApplication::applicationPid()))},
        {QStringLiteral("FailureMessage"), cleanupFailureMessage()},
    };
    if (!logFile.isEmpty())
        parameters.insert(QStringLiteral("LogFile"), logFile);
    if (!madeBase.isEmpty())
        parameters.insert(QStringLiteral("MadeRoot"), madeBase);

    // A new session, so the script outlives this process and its terminal.
    QProcess process;
    process.setProgram(launcher);
    process.setArguments(QStringList{shellScriptProgram()} + buildShellScriptArguments(scriptPath, parameters));
    process.setWorkingDirectory(temp);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (!good || !process.startDetached()) {
        QFile::remove(scriptPath);
        QFile::remove(removerPath);
        showRunnerCleanupFailure(appDir);
    }
}

InstallerHostWindow::InstallerHostWindow(QWidget* parent, int titleBarButtons)
    : UxFramelessWidget(parent, titleBarButtons)
{
}

BootstrapperWindow::BootstrapperWindow(InstallerWizard* wizard, int titleBarButtons)
    : InstallerHostWindow(nullptr, titleBarButtons), m_wizard(wizard)
{
}

void BootstrapperWindow::closeEvent(QCloseEvent* event)
{
    if (m_wizard && !m_wizard->requestClose()) {
        event->ignore();
        return;
    }
    InstallerHostWindow::closeEvent(event);
}

BootstrapperWindow* createBootstrapperWindow(InstallerWizard* wizard)
{
    auto* window = new BootstrapperWindow(wizard, UxFramelessWidget::MinimizeButton | UxFramelessWidget::CloseButton);
    window->setCentralWidget(wizard);
    window->setRightTitleBarWidget(wizard->titleBarWidget(), 16);
    window->setWindowTitle(wizard->windowTitleText());
    window->setWindowIcon(QIcon(QStringLiteral(":/installer/tarsilon_titlebar.svg")));
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = setupWindowSize(screen ? screen->availableGeometry().size() : QSize(800, 720));
    window->setResizable(false);
    window->setFixedSize(size);
    QObject::connect(wizard, &InstallerWizard::titleBarTextChanged, window, &QWidget::setWindowTitle);
    return window;
}

QString noDisplayLine(const tarsilon::os::DisplayCheck::Result& display, const QString& languageId)
{
    const bool chinese = languageId.compare(QLatin1String("chinesesimp"), Qt::CaseInsensitive) == 0;
    QString reason;
    if (!display.display.isEmpty())
        reason = chinese ? QString::fromUtf8("无法连接到显示 %1").arg(display.display)
                         : QStringLiteral("cannot connect to display %1").arg(display.display);
    else if (display.waylandSet)
        reason = chinese ? QString::fromUtf8("未设置 DISPLAY，Qt 也无法使用 Wayland")
                         : QStringLiteral("DISPLAY is not set, and Qt cannot use Wayland");
    else
        reason = chinese ? QString::fromUtf8("未设置 DISPLAY") : QStringLiteral("DISPLAY is not set");
    return chinese ? QString::fromUtf8("Tarsilon Installer: 需要图形会话才能运行安装器（%1）。").arg(reason)
                   : QStringLiteral("Tarsilon Installer: a graphical session is needed to run the installer (%1).")
                         .arg(reason);
}

namespace {
int runWizardMode(QApplication& app, tarsilon::os::StopSignals& stopSignals,
                  const tarsilon::os::TemporaryBase::Choice& temporaryBase, const QString& inheritedMadeBase,
                  int readyDescriptor, tarsilon::os::QtRuntimeFolder* runtime);

// Whether a question may be shown: the display answers and no signal asked the program to end.
bool questionsAnswered()
{
    return tarsilon::os::StopSignals::received() == 0 && tarsilon::os::DisplayWatch::confirmDisplay();
}
} // namespace

int runSetupProgram(int argc, char** argv)
{
    // Set only in a runner copy: the launcher waits for word that the window is up, and hands over its hold
    // of the copy's folder.
    int readyDescriptor = takeRunnerReadyDescriptor();
    takeRunnerHold();
    // Started by the setup package: its work folder is held for this process's whole life.
    takePackageHold();
    // Before Qt takes the program's path and the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    // The retry workers need no display.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    const SetupProcessMode rawMode = parseSetupCommandLine(rawArguments).mode;
    if (rawMode == SetupProcessMode::InstallStateRetry || rawMode == SetupProcessMode::DesktopShortcutRetry) {
        QCoreApplication app(argc, argv);
        const SetupCommandLine line = parseSetupCommandLine(QCoreApplication::arguments());
        if (line.mode == SetupProcessMode::InstallStateRetry)
            return runInstallationRecordRetryWorker(line.reportChannel, line.reportProcess);
        return runDesktopShortcutRetryWorker(line.reportChannel, line.reportProcess);
    }
    if (rawMode == SetupProcessMode::MalformedRetry)
        return kMalformedRetryExitCode;
    // From here on SIGTERM, SIGINT and SIGHUP (a logout, a closed terminal) end the wizard as a lost display
    // does: nothing more is asked, the run under way is waited for, the session, Qt's runtime folder and the
    // runner copy go; then the process ends by the signal. Before the loop a signal is only remembered.
    auto stopSignals = std::make_unique<tarsilon::os::StopSignals>(QStringLiteral("TarsilonSetup:"));
    tarsilon::os::StopSignals::reachedTestStage("start");
    // Without a display Qt would abort: one line in the user's language, the package's no-display code.
    tarsilon::os::DisplayCheck::Result display = tarsilon::os::DisplayCheck::check(argc, argv);
    if (!display.available) {
        std::fprintf(stderr, "%s\n", noDisplayLine(display, detectInstallerLanguageId()).toUtf8().constData());
        tarsilon::os::StopSignals::endAsReceived();
        return kNoDisplayExitCode;
    }
    // One temporary base for the session, the logs, the runner copy and every program started from here,
    // Qt's own temporary folders included (TMPDIR names it from now on, before the application object); a
    // fallback made for it goes again when it is left empty.
    const QString inheritedMadeBase = qEnvironmentVariable(kMadeBaseVariable);
    qunsetenv(kMadeBaseVariable);
    const tarsilon::os::TemporaryBase::Choice temporaryBase =
        tarsilon::os::TemporaryBase::adopt(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
    tarsilon::os::StopSignals::reachedTestStage("base");
    // 1.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    // Without XDG_RUNTIME_DIR, Qt would leave "runtime-<user>" in the base (a cache fallback then never goes),
    // or in Qt's own temporary folder where no base serves: it gets a private folder in the base (TMPDIR names
    // it now), or in the last fallback, for the run, which the wizard mode's end removes; none in a folder
    // another account may change. Where none can be made, the program says so and ends before Qt makes its own.
    tarsilon::os::QtRuntimeFolder runtime;
    const auto releaseBase = [&] {
        runtime.release();
        tarsilon::os::TemporaryBase::releaseMade(temporaryBase.path, temporaryBase.made.isEmpty()
                                                                         ? inheritedMadeBase
                                                                         : temporaryBase.made.first());
    };
    if (const QString missing = runtime.missingText(); !missing.isEmpty()) {
        releaseBase();
        std::fprintf(stderr, "TarsilonSetup: %s\n", qPrintable(missing));
        tarsilon::os::StopSignals::endAsReceived();
        return 1;
    }
    std::optional<QApplication> app;
    {
        // A display gone since the check fails Qt's connection: the same line and exit code, not Qt's abort.
        const tarsilon::os::PlatformStartGuard platformGuard(argc, argv, [&](const tarsilon::os::DisplayCheck::Result& gone) {
            releaseBase();
            std::fprintf(stderr, "%s\n", noDisplayLine(gone, detectInstallerLanguageId()).toUtf8().constData());
            return kNoDisplayExitCode;
        });
        app.emplace(argc, argv);
    }
    // The application has its own connection now: the check's may go without the server resetting.
    display.heldConnection.reset();
    Q_INIT_RESOURCE(TarsilonSetup);
    Q_INIT_RESOURCE(TarsilonSetupScripts);

    // 2, 3.
    const SetupCommandLine line = parseSetupCommandLine(QCoreApplication::arguments());
    switch (line.mode) {
    case SetupProcessMode::InstallStateRetry:
        return runInstallationRecordRetryWorker(line.reportChannel, line.reportProcess);
    case SetupProcessMode::DesktopShortcutRetry:
        return runDesktopShortcutRetryWorker(line.reportChannel, line.reportProcess);
    case SetupProcessMode::MalformedRetry:
        return kMalformedRetryExitCode;
    case SetupProcessMode::Wizard:
        break;
    }

    // A lost display, or one of the signals, ends the wizard as a close would, without asking anyone: every
    // event loop is left, the run under way is waited for, and its runner copy still removes itself. Qt's own
    // teardown, which needs the display that is gone, is skipped.
    tarsilon::os::DisplayWatch displayWatch(QStringLiteral("TarsilonSetup:"));
    QObject::connect(&displayWatch, &tarsilon::os::DisplayWatch::sigDisplayLost, &*app,
                     [] { QCoreApplication::exit(kLostDisplayExitCode); });
    stopSignals->listen();
    QObject::connect(stopSignals.get(), &tarsilon::os::StopSignals::sigShutdownRequested, &*app,
                     [] { QCoreApplication::exit(kLostDisplayExitCode); });
    // Every question asked after the loss or a signal is answered as its cancel, without a window.
    UxDialog::setDisplayCheck(&questionsAnswered);
    int result = runWizardMode(*app, *stopSignals, temporaryBase, inheritedMadeBase, readyDescriptor, &runtime);
    // As its pid namespace's first process (a container's entry point) the program ends only once nothing
    // else runs in the namespace, which its end would end: the runner copy it handed over to, whose end is
    // then its own, the copy's cleanup, a viewer started from the wizard. Signals are handed on meanwhile; the
    // stop below follows as on every other way out.
    if (isPidNamespaceFirstProcess()) {
        const std::optional<int> copyEnd = reapUntilAlone(g_waitedCopy);
        if (g_waitedCopy > 0) {
            // A copy that could not remove its folder (killed) holds it no longer: it goes now.
            removeLeftOverRunners(g_waitedCopyBase);
            tarsilon::os::TemporaryBase::releaseMade(g_waitedCopyBase, g_waitedCopyMade);
            result = copyEnd.value_or(result);
        }
    }
    stopSignals.reset();
    if (tarsilon::os::DisplayWatch::displayLost()) {
        tarsilon::os::StopSignals::endAsReceived();
        std::fflush(nullptr);
        ::_exit(result);
    }
    if (tarsilon::os::StopSignals::received() != 0) {
        app.reset();
        tarsilon::os::StopSignals::endAsReceived();
    }
    return result;
}

namespace {

int runWizardMode(QApplication& app, tarsilon::os::StopSignals& stopSignals,
                  const tarsilon::os::TemporaryBase::Choice& temporaryBase, const QString& inheritedMadeBase,
                  int readyDescriptor, tarsilon::os::QtRuntimeFolder* runtime)
{
    // 8. Whatever way the wizard-mode start is left, the runner cleanup comes last; Qt's runtime folder in the
    // base goes first, so that a base made for the run is left empty.
    struct CleanupAtEnd
    {
        QString base;
        QString made;
        tarsilon::os::QtRuntimeFolder* runtime;
        ~CleanupAtEnd()
        {
            runtime->release();
            scheduleRunnerCleanup(made);
            tarsilon::os::TemporaryBase::releaseMade(base, made);
        }
    } cleanup{temporaryBase.path, temporaryBase.made.isEmpty() ? inheritedMadeBase : temporaryBase.made.first(),
              runtime};
    g_temporaryBase = cleanup.base;
    g_madeBase = cleanup.made;
    try {
        // A signal during the start ends it at its next step, before anything more is made or shown.
        const auto ending = [&stopSignals] {
            return stopSignals.shutdownRequested() || tarsilon::os::DisplayWatch::displayLost();
        };
        if (ending())
            return kLostDisplayExitCode;
        if (!temporaryBase.ok()) {
            showNoTemporaryBase(temporaryBase);
            return 1;
        }
        // 4, 5.
        if (relaunchUninstallRunner())
            return 0;
        const QString manifestPath = QDir::cleanPath(locateInstallerManifest());
        if (relaunchMaintenanceRunner(manifestPath))
            return 0;
        // Also one during a runner's copy, which then was not started.
        if (ending())
            return kLostDisplayExitCode;
        // 6, 7.
        initializeSetupApplication(manifestPath);
        int result = 0;
        {
            auto* wizard = new InstallerWizard(manifestPath);
            QScopedPointer<BootstrapperWindow> window(createBootstrapperWindow(wizard));
            // A window made on a connection that broke unnoticed fails inside the GL library.
            if (!ending() && tarsilon::os::DisplayWatch::confirmDisplay()) {
                window->show();
                announceRunnerReady(readyDescriptor);
            }
            // A loss or a signal seen before the loop starts would otherwise be forgotten by it.
            result = tarsilon::os::DisplayWatch::displayLost() || !stopSignals.beginEventLoop() ? kLostDisplayExitCode
                                                                                                 : app.exec();
            // A run under way, or one whose start the loss or signal stopped (its session made, no question
            // answered), leaves nothing unrecorded behind; its waits are bounded and a second signal ends them.
            if (InstallerWizard::programEnding())
                wizard->leaveRunAtProgramEnd();
        }
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TarsilonSetup: %s\n", e.what());
        return 1;
    }
}

} // namespace

#include "TarsilonSetup/moc_SetupEntry.cpp"
