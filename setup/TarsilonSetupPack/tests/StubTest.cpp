#include <TarsilonSetupPack/PackageBuilder.h>

#include <InstalledLocale.h>
#include <LockWaits.h>
#include <OtherAccount.h>
#include <MountNamespace.h>
#include <PidNamespace.h>
#include <QtPrinters.h>
#include <TestFiles.h>
#include <ScreenWindows.h>
#include <TestSupport.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarsilon::setuppack;
using namespace tarsilon::test;

namespace {

// A folder with sh, every program of the coreutils package, tar, gzip and flock, nothing else.
QString limitedPath()
{
    static const QString dir = [] {
        const QString path = freshDir("stub-path");
        QStringList programs{"/bin/sh", "/bin/tar", "/bin/gzip", QStandardPaths::findExecutable("flock")};
        for (const QByteArray& line : readFile("/var/lib/dpkg/info/coreutils.list").split('\n')) {
            if (line.contains("/bin/") && QFileInfo(QString::fromUtf8(line)).isExecutable()
                && !QFileInfo(QString::fromUtf8(line)).isDir())
                programs << QString::fromUtf8(line);
        }
        for (const QString& program : programs)
            QFile::link(program, path + "/" + QFileInfo(program).fileName());
        return path;
    }();
    return dir;
}

// A package whose payload holds the fake wizard as TarsilonSetup and a small install tree.
QString makePackage(const QString& name)
{
    const QString dir = freshDir("stub-package-" + name);
    const QString tree = dir + "/tree";
    EXPECT_TRUE(QDir().mkpath(tree + "/payload/platforms"));
    EXPECT_TRUE(QFile::copy(TARSILON_FAKE_WIZARD, tree + "/TarsilonSetup"));
    EXPECT_TRUE(writeFile(tree + "/installer_manifest.json", "{}"));
    EXPECT_TRUE(writeFile(tree + "/payload/libOurs.so.1", QByteArray(200000, 'o')));
    EXPECT_TRUE(QFile::link("libOurs.so.1", tree + "/payload/libOurs.so"));
    EXPECT_TRUE(writeFile(tree + "/payload/LIBUPPER.SO", "u"));
    EXPECT_TRUE(writeFile(tree + "/payload/platforms/libqxcb.so", "x"));
    EXPECT_TRUE(writeFile(tree + "/payload/Modules/Core/libMainChrome.so", "m"));
    QList<ArchiveMember> members;
    QDirIterator it(tree, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        members.append({QDir(tree).relativeFilePath(path), path});
    }
    std::sort(members.begin(), members.end(), [](const ArchiveMember& a, const ArchiveMember& b) { return a.path < b.path; });
    QString error;
    EXPECT_TRUE(writePayloadArchive(dir + "/payload.tar.gz", members, &error)) << qPrintable(error);
    EXPECT_TRUE(writePackageFile(TARSILON_SETUP_STUB, dir + "/payload.tar.gz", dir + "/Tarsilon-1.0.0.run", &error))
        << qPrintable(error);
    return dir + "/Tarsilon-1.0.0.run";
}

struct StubResult
{
    int code = -1;
    QString errors;
};

// The stub's environment: the limited PATH, this run's HOME, `temp` as TMPDIR and the test's display;
// `extra` adds variables, and a null value removes one.
QProcessEnvironment stubEnvironment(const QString& temp, const QMap<QString, QString>& extra)
{
    QProcessEnvironment environment;
    environment.insert("PATH", limitedPath());
    environment.insert("HOME", QDir::homePath());
    environment.insert("TMPDIR", temp);
    if (qEnvironmentVariableIsSet("DISPLAY"))
        environment.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (it.value().isNull())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    return environment;
}

// Runs the package; with `umask` set, through sh with that umask; with `mounts`, in a private mount
// namespace where they have been made.
StubResult runStub(const QString& package, const QString& temp, const QStringList& arguments = {},
                   const QMap<QString, QString>& extra = {}, const QString& umask = QString(),
                   const QList<MountCall>& mounts = {})
{
    QProcess process;
    process.setProcessEnvironment(stubEnvironment(temp, extra));
    QStringList command = QStringList{package} + arguments;
    if (!umask.isEmpty())
        command = QStringList{"/bin/sh", "-c", "umask " + umask + "; exec \"$0\" \"$@\""} + command;
    if (!mounts.isEmpty())
        command = withPrivateMounts(mounts, command, nullptr);
    process.start(command.first(), command.mid(1));
    StubResult run;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        run.code = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList namesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString damagedCopy(const QString& package, const QString& name, bool truncate)
{
    QByteArray bytes = readFile(package);
    if (truncate) {
        bytes.chop(bytes.size() / 3);
    } else {
        const int payloadByte = int(readFile(TARSILON_SETUP_STUB).size()) + 1000;
        bytes[payloadByte] = char(bytes[payloadByte] ^ 0x01);
    }
    const QString path = QFileInfo(package).absolutePath() + "/" + name;
    EXPECT_TRUE(writeFile(path, bytes));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return path;
}

// A tmpfs at `at` from which no program may run.
MountCall noexecMount(const QString& at)
{
    return MountCall{"-t", "tmpfs", "-o", "noexec,mode=0700", "tmpfs", at};
}

// A fresh folder of mode 0755: not private to the user.
QString sharedFolder(const QString& name)
{
    const QString folder = freshDir(name);
    EXPECT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    return folder;
}

const QString kNoBase = QStringLiteral(
    "Cannot start the installer: no temporary folder can hold it. TMPDIR chooses the folder: set it to an existing "
    "folder of your own with free space where programs may run, then start the package again.");
const QString kNoBaseChinese = QString::fromUtf8(
    "无法启动安装器：没有可以容纳它的临时文件夹。所用的文件夹由 TMPDIR 决定：请将其设为您自己的、有可用空间且允许运行程序的"
    "现有文件夹，然后重新运行安装包。");
const QString kExtractionFailed = QString::fromUtf8("安装包解压失败，请重新下载安装包。");
const QString kExtractionFailedEnglish = QStringLiteral("The setup package could not be unpacked. Please download it again.");

} // namespace

TEST(SetupStub, SelfTestAndDamagedPackagesUnderCoreutilsOnly)
{
    const QString package = makePackage("selftest");
    const QString temp = freshDir("stub-temp-selftest");
    EXPECT_EQ(runStub(package, temp, {"--self-test-package"}).code, 0);
    EXPECT_EQ(runStub(package, temp, {"x--self-test-package-y"}).code, 0) << "inside a longer argument";

    for (const bool truncate : {false, true}) {
        const QString damaged = damagedCopy(package, truncate ? "truncated.run" : "flipped.run", truncate);
        EXPECT_EQ(runStub(damaged, temp, {"--self-test-package"}).code, 2) << qPrintable(damaged);
        const QString record = temp + "/../wizard-never.txt";
        const StubResult run = runStub(damaged, temp, {}, {{"TARSILON_TEST_WIZARD_RECORD", record}});
        EXPECT_EQ(run.code, 255) << qPrintable(damaged);
        // No locale: both languages.
        EXPECT_TRUE(run.errors.contains(kExtractionFailed)) << qPrintable(run.errors);
        EXPECT_TRUE(run.errors.contains(kExtractionFailedEnglish)) << qPrintable(run.errors);
        EXPECT_FALSE(QFile::exists(record));
        // Nothing was unpacked, and the work folder with the payload's copy is gone.
        EXPECT_TRUE(namesIn(temp).isEmpty()) << qPrintable(namesIn(temp).join(' '));
    }
}

// Every message follows the locale: English or Chinese, both when the locale is neither.
TEST(SetupStub, MessagesFollowTheLocale)
{
    const QString package = makePackage("locale");
    const QString damaged = damagedCopy(package, "flipped.run", false);
    const QString temp = freshDir("stub-temp-locale");
    struct Case
    {
        const char* label;
        QMap<QString, QString> locale;
        bool english;
        bool chinese;
    };
    const Case cases[] = {{"en_US", {{"LANG", "en_US.UTF-8"}}, true, false},
                          {"zh_CN", {{"LANG", "zh_CN.UTF-8"}}, false, true},
                          {"LC_ALL over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, false, true},
                          {"C", {{"LANG", "C"}}, true, true},
                          {"de_DE", {{"LC_MESSAGES", "de_DE.UTF-8"}}, true, true},
                          {"none", {}, true, true}};
    for (const Case& c : cases) {
        const StubResult run = runStub(damaged, temp, {}, c.locale);
        EXPECT_EQ(run.code, 255) << c.label;
        EXPECT_EQ(run.errors.contains(kExtractionFailedEnglish), c.english) << c.label << ": " << qPrintable(run.errors);
        EXPECT_EQ(run.errors.contains(kExtractionFailed), c.chinese) << c.label << ": " << qPrintable(run.errors);
    }
    EXPECT_TRUE(namesIn(temp).isEmpty());
}

// Without a display the wizard cannot start: one line says so, nothing is unpacked, and the exit is an
// ordinary failure rather than Qt's abort.
TEST(SetupStub, WithoutADisplayOneLineAndAFailure)
{
    const QString package = makePackage("nodisplay");
    const QString temp = freshDir("stub-temp-nodisplay");
    const QString record = freshDir("stub-record-nodisplay") + "/wizard.txt";
    const StubResult run = runStub(package, temp, {}, {{"DISPLAY", QString()}, {"TARSILON_TEST_WIZARD_RECORD", record}});
    EXPECT_EQ(run.code, 255);
    EXPECT_NE(run.code, 134);
    EXPECT_EQ(run.errors.count('\n'), 1) << qPrintable(run.errors);
    EXPECT_TRUE(run.errors.contains("a graphical session is needed")) << qPrintable(run.errors);
    EXPECT_FALSE(QFile::exists(record));
    EXPECT_TRUE(namesIn(temp).isEmpty());
    EXPECT_EQ(runStub(package, temp, {"--self-test-package"}, {{"DISPLAY", QString()}}).code, 0)
        << "the self-test needs no display";
}

// The refusal's window: the text in UTF-8, wrapped inside the window. xmessage draws with the X server's
// core fonts: where none has Chinese, the window says it in English alone (stderr has both).
TEST(SetupStub, DamagedPackageShowsItsMessageInAWrappedWindow)
{
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    const QString xmessage = QStandardPaths::findExecutable("xmessage");
    if (xmessage.isEmpty())
        GTEST_SKIP() << "xmessage is not installed";
    const QString package = makePackage("window");
    const QString damaged = damagedCopy(package, "cut.run", true);
    const QString temp = freshDir("stub-temp-window");
    const QString tools = freshDir("stub-window-tools");
    ASSERT_TRUE(QFile::link(xmessage, tools + "/xmessage"));
    if (const QString fonts = QStandardPaths::findExecutable("xlsfonts"); !fonts.isEmpty())
        ASSERT_TRUE(QFile::link(fonts, tools + "/xlsfonts"));
    QProcess stub;
    stub.setProcessEnvironment(stubEnvironment(temp, {{"PATH", limitedPath() + ":" + tools}}));
    stub.start(damaged, QStringList{});
    ASSERT_TRUE(stub.waitForStarted());

    // The window is xmessage's, a child of the stub: found through /proc, ended by its pid after the grab.
    qint64 windowPid = 0;
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        windowPid = tarsilon::test::childProcessNamed(stub.processId(), "xmessage");
        return windowPid > 0;
    }, 30000));
    // The window is drawn once the screen is no longer the empty root window.
    QImage screen;
    QRect window;
    ASSERT_TRUE(tarsilon::test::waitUntil([&] {
        window = tarsilon::test::drawnArea(&screen);
        return window.width() > 100 && window.height() > 40;
    }, 30000));
    tarsilon::test::spin(300);
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.copy(window.adjusted(-4, -4, 4, 4)).save(tarsilon::test::artifactPath("setup-stub-refusal.png")));
    // Wrapped: the window is far narrower than the longest message line would be unwrapped on one line.
    EXPECT_LT(window.width(), 700) << window.width();
    EXPECT_GT(window.height(), 60) << window.height();
    ::kill(pid_t(windowPid), SIGTERM);
    ASSERT_TRUE(stub.waitForFinished(30000));
    EXPECT_EQ(stub.exitCode(), 255);
    const QString errors = QString::fromUtf8(stub.readAllStandardError());
    EXPECT_TRUE(errors.contains(kExtractionFailed) && errors.contains(kExtractionFailedEnglish)) << qPrintable(errors);
    EXPECT_TRUE(namesIn(temp).isEmpty()) << qPrintable(namesIn(temp).join(' '));
}

// xmessage draws an empty window in a locale that is not installed: the window then gets C.UTF-8 and the
// English text, while an installed locale is kept. Stand-ins record what xmessage is given; the X server is
// said to have a Chinese font, so only the locale decides.
TEST(SetupStub, AWindowInALocaleThatIsNotInstalledGetsCUtf8AndEnglish)
{
    const QString locale = QStandardPaths::findExecutable("locale");
    if (locale.isEmpty())
        TARSILON_SKIP_OR_FAIL("the locale program (libc-bin) is not installed");
    const QString package = makePackage("window-locale");
    const QString damaged = damagedCopy(package, "flipped.run", false);
    const QString temp = freshDir("stub-temp-window-locale");
    const QString tools = freshDir("stub-window-locale-tools");
    const QString record = tools + "/../xmessage.txt";
    ASSERT_TRUE(QFile::link(locale, tools + "/locale"));
    ASSERT_TRUE(writeFile(tools + "/xmessage", "#!/bin/sh\nprintf '%s\\n' \"$LC_ALL\" >\"$XMESSAGE_RECORD\"\ncat >>\"$XMESSAGE_RECORD\"\n"));
    ASSERT_TRUE(writeFile(tools + "/xlsfonts", "#!/bin/sh\necho '-isas-song ti-medium-r-normal--16-160-72-72-c-160-gb2312.1980-0'\n"));
    for (const char* tool : {"/xmessage", "/xlsfonts"})
        QFile::setPermissions(tools + tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    const QString installed = installedUtf8Locale(locale);
    ASSERT_FALSE(installed.isEmpty()) << "locale -a did not finish";
    const struct
    {
        const char* label;
        QMap<QString, QString> locale;
        QString windowLocale;
        bool english;
        bool chinese;
    } cases[] = {
        {"Chinese, not installed", {{"LANG", "zh_XX.UTF-8"}}, "C.UTF-8", true, false},
        {"not installed, before an installed one", {{"LC_ALL", "zh_XX.utf8"}, {"LANG", installed}}, installed, true, false},
        {"installed", {{"LANG", installed}}, installed, !installed.startsWith("zh"), !installed.startsWith("en")},
    };
    for (const auto& c : cases) {
        QFile::remove(record);
        QMap<QString, QString> extra = c.locale;
        extra.insert("PATH", limitedPath() + ":" + tools);
        extra.insert("DISPLAY", ":31999");
        extra.insert("XMESSAGE_RECORD", record);
        EXPECT_EQ(runStub(damaged, temp, {}, extra).code, 255) << c.label;
        const QStringList lines = QString::fromUtf8(readFile(record)).split('\n');
        ASSERT_GT(lines.size(), 1) << c.label;
        EXPECT_EQ(lines.first(), c.windowLocale) << c.label;
        const QString text = lines.mid(1).join('\n');
        EXPECT_EQ(text.contains(kExtractionFailedEnglish), c.english) << c.label << ": " << qPrintable(text);
        EXPECT_EQ(text.contains(kExtractionFailed), c.chinese) << c.label << ": " << qPrintable(text);
    }
    EXPECT_TRUE(namesIn(temp).isEmpty());
}

// The refusal names TMPDIR's folder, whose name need not be UTF-8 (here a Latin-1 byte): xmessage, which
// shows nothing at all for text that is not UTF-8, gets the message and the path with U+FFFD for that byte.
TEST(SetupStub, ARefusalWindowShowsATemporaryFolderNameThatIsNotUtf8)
{
    if (const QString missing = privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    const QString package = makePackage("latin1");
    const QString mounted = freshDir("stub-temp-latin1");
    const QString cache = freshDir("stub-cache-latin1");
    const QString shared = sharedFolder("stub-shared-runtime-latin1");
    const QString tools = freshDir("stub-latin1-tools");
    const QString record = tools + "/../xmessage-latin1.txt";
    ASSERT_TRUE(writeFile(tools + "/xmessage", "#!/bin/sh\ncat >\"$XMESSAGE_RECORD\"\n"));
    QFile::setPermissions(tools + "/xmessage", QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    QProcess process;
    process.setProcessEnvironment(stubEnvironment(mounted, {{"PATH", limitedPath() + ":" + tools},
                                                            {"DISPLAY", ":31999"},
                                                            {"XDG_CACHE_HOME", cache},
                                                            {"XDG_RUNTIME_DIR", shared},
                                                            {"XMESSAGE_RECORD", record}}));
    // The folder is made inside the noexec mount, under a name only the shell can spell here.
    QString whyNot;
    const QStringList command = withPrivateMounts(
        {noexecMount(mounted), noexecMount(cache)},
        {"/bin/sh", "-c",
         "TMPDIR=$(printf '%s/caf\\351' \"$1\"); shift; mkdir -m 0700 \"$TMPDIR\" && export TMPDIR && exec \"$@\"",
         "sh", mounted, package},
        &whyNot);
    ASSERT_FALSE(command.isEmpty()) << qPrintable(whyNot);
    process.start(command.first(), command.mid(1));
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 255) << process.readAllStandardError().toStdString();

    const QByteArray bytes = readFile(record);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    EXPECT_EQ(state.invalidChars, 0) << bytes.toStdString();
    EXPECT_TRUE(text.startsWith("Cannot start the installer: no temporary folder can hold it.")) << qPrintable(text);
    EXPECT_TRUE(text.contains(mounted + QString::fromUtf8("/caf\uFFFD: its name is not valid UTF-8\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(shared + ": not a private folder of this user")) << qPrintable(text);
}

// The stub works privately (its folder 0700 whatever the caller's umask); the wizard gets the caller's umask
// back, so that what it installs follows it.
TEST(SetupStub, TheWizardRunsWithTheCallersUmask)
{
    const QString package = makePackage("umask");
    const QString temp = freshDir("stub-temp-umask");
    for (const QString& mask : {QStringLiteral("0022"), QStringLiteral("0027")}) {
        const QString record = freshDir("stub-record-umask-" + mask) + "/wizard.txt";
        EXPECT_EQ(runStub(package, temp, {}, {{"TARSILON_TEST_WIZARD_RECORD", record}}, mask).code, 0);
        const QStringList lines = QString::fromUtf8(readFile(record)).split('\n');
        EXPECT_TRUE(lines.contains("umask=" + mask)) << qPrintable(lines.join(' '));
        EXPECT_TRUE(lines.contains("cwdmode=0700")) << qPrintable(lines.join(' '));
    }
}

TEST(SetupStub, RunsTheWizardInItsWorkFolderAndPassesItsExitCode)
{
    const QString package = makePackage("run");
    const QString temp = freshDir("stub-temp-run");
    const QString record = freshDir("stub-record") + "/wizard.txt";
    const StubResult run = runStub(package, temp, {"APPDIR=/somewhere", "--verysilent"},
                                {{"TARSILON_TEST_WIZARD_RECORD", record}, {"TARSILON_TEST_WIZARD_EXIT", "7"}});
    EXPECT_EQ(run.code, 7) << qPrintable(run.errors);
    const QStringList lines = QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(0), "argc=1");
    const QRegularExpression workName("^cwd=" + QRegularExpression::escape(temp) + "/TarsilonSetup_\\d+_\\d+$");
    EXPECT_TRUE(workName.match(lines.at(1)).hasMatch()) << qPrintable(lines.at(1));
    // The wizard's runtime beside it: "lib*.so*" of the payload and its Qt plug-in folders, nothing else.
    const QStringList entries = lines.mid(2);
    for (const char* present : {"entry=TarsilonSetup", "entry=libOurs.so", "entry=libOurs.so.1", "entry=platforms",
                                "entry=payload", "entry=installer_manifest.json"})
        EXPECT_TRUE(entries.contains(present)) << present;
    for (const char* absent : {"entry=LIBUPPER.SO", "entry=Modules"})
        EXPECT_FALSE(entries.contains(absent)) << absent;
    EXPECT_TRUE(namesIn(temp).isEmpty()) << qPrintable(namesIn(temp).join(' '));

    EXPECT_EQ(runStub(package, temp, {}, {{"TARSILON_TEST_WIZARD_EXIT", "-1"}}).code, 255);
    EXPECT_TRUE(namesIn(temp).isEmpty());
}

TEST(SetupStub, MissingQtRuntimeStopsBeforeUnpacking)
{
    const QString package = makePackage("runtime");
    const QString temp = freshDir("stub-temp-runtime");
    const QString libraries = freshDir("stub-libraries");
    ASSERT_TRUE(writeFile(libraries + "/libQt5Core.so.5"));
    const StubResult run = runStub(package, temp, {}, {{"TARSILON_TEST_QT_LIBRARY_DIRS", libraries}});
    EXPECT_NE(run.code, 0);
    for (const char* debian : {"libqt5gui5", "libqt5widgets5", "libqt5sql5-sqlite", "libisal2"})
        EXPECT_TRUE(run.errors.contains(debian)) << qPrintable(run.errors);
    EXPECT_FALSE(run.errors.contains("libqt5core5a")) << "present libraries are not named";
    EXPECT_FALSE(run.errors.contains("util-linux")) << "flock is there";
    EXPECT_TRUE(namesIn(temp).isEmpty());

    // Without flock the stub cannot tell whether a folder is held: it names its package.
    const QString withoutFlock = freshDir("stub-path-without-flock");
    for (const QString& name : namesIn(limitedPath()))
        if (name != "flock")
            ASSERT_TRUE(QFile::link(QFile::symLinkTarget(limitedPath() + "/" + name), withoutFlock + "/" + name));
    const StubResult noFlock = runStub(package, temp, {}, {{"PATH", withoutFlock}});
    EXPECT_EQ(noFlock.code, 255);
    EXPECT_TRUE(noFlock.errors.contains("sudo apt install util-linux\n")) << qPrintable(noFlock.errors);
    EXPECT_TRUE(namesIn(temp).isEmpty());
}

// The sweep asks each folder's lock alone: every folder of the user's own that nobody holds goes, whatever
// its name says (pids 1 and 2 run in every pid namespace, a leftover's pid may be another process's now);
// one that a run, its wizard or a backend holds stays, as do links and other accounts' folders.
TEST(SetupStub, SweepTakesEveryUnheldFolderOfItsOwnUserWhateverItsName)
{
    const QString package = makePackage("sweep");
    const QString temp = freshDir("stub-temp-sweep");
    QProcess ended;
    ended.start("/bin/sh", {"-c", "echo $$"});
    ASSERT_TRUE(ended.waitForFinished());
    const QString dead = QString::fromLatin1(ended.readAllStandardOutput().trimmed());
    ASSERT_FALSE(dead.isEmpty());
    QProcess live;
    live.start("/bin/sleep", {"30"});
    ASSERT_TRUE(live.waitForStarted());
    const auto endLive = qScopeGuard([&] {
        live.kill();
        live.waitForFinished();
    });
    const QString alive = QString::number(live.processId());
    struct Folder
    {
        QString name;
        bool kept;
    };
    QList<Folder> folders{{"TarsilonSetup_1_1001", false},
                          {"TarsilonSetup_2_1002", false},
                          {"TarsilonSetup_" + alive + "_1", false},
                          {"TarsilonSetup_" + dead + "_1", false},
                          {"TarsilonSetup_x_1", false},
                          {"TarsilonSetup_nounderscore", false},
                          {"TarsilonSetup_1_1003", true},
                          {"Other_" + dead + "_1", true}};
    for (const Folder& folder : folders)
        ASSERT_TRUE(writeFile(temp + "/" + folder.name + "/file"));
    // Held as a live run holds its folder, in whatever pid namespace (a shared flock).
    const int held = ::open(QFile::encodeName(temp + "/TarsilonSetup_1_1003").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const auto release = qScopeGuard([&] { ::close(held); });
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    // A link named like a leftover: neither the link nor its target is touched.
    const QString target = freshDir("stub-link-target");
    ASSERT_TRUE(writeFile(target + "/keep"));
    ASSERT_TRUE(QFile::link(target, temp + "/TarsilonSetup_" + dead + "_9"));
    if (::geteuid() == 0) {
        const QString foreign = temp + "/TarsilonSetup_" + dead + "_3";
        ASSERT_TRUE(writeFile(foreign + "/file"));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        folders.append({"TarsilonSetup_" + dead + "_3", true});
    }

    EXPECT_EQ(runStub(package, temp).code, 0);
    for (const Folder& folder : folders)
        EXPECT_EQ(QFileInfo::exists(temp + "/" + folder.name + "/file"), folder.kept) << qPrintable(folder.name);
    EXPECT_TRUE(QFileInfo(temp + "/TarsilonSetup_" + dead + "_9").isSymLink());
    EXPECT_TRUE(QFile::exists(target + "/keep"));
}

// A run whose new folder a sweep takes before the run holds it (another run's sweep, between the making and
// the lock) makes another and goes on there, in the same temporary folder. The moment is held by a flock
// that first removes the folder as a sweep would.
TEST(SetupStub, ARunWhoseNewFolderASweepTookStartsAgainUnderANewName)
{
    const QString package = makePackage("taken");
    const QString temp = freshDir("stub-temp-taken");
    const QString marks = freshDir("stub-marks-taken");
    const QString path = freshDir("stub-path-taken");
    for (const QString& name : namesIn(limitedPath()))
        if (name != "flock")
            ASSERT_TRUE(QFile::link(QFile::symLinkTarget(limitedPath() + "/" + name), path + "/" + name));
    const QString flock = QStandardPaths::findExecutable("flock");
    ASSERT_TRUE(writeFile(path + "/flock",
                          "#!/bin/sh\n"
                          "if [ \"$1 $2\" = '-s 9' ] && mkdir \"$TAKEN_MARK\" 2>/dev/null; then\n"
                          "    folder=$(readlink /proc/self/fd/9)\n"
                          "    printf '%s\\n' \"$folder\" >\"$TAKEN_MARK/folder\"\n"
                          "    { " + flock.toUtf8() + " -n -x 8 && rm -rf -- \"$folder\"; } 8<\"$folder\"\n"
                          "fi\n"
                          "exec " + flock.toUtf8() + " \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(path + "/flock", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString record = marks + "/wizard.txt";
    const StubResult run = runStub(package, temp, {},
                                   {{"PATH", path}, {"TAKEN_MARK", marks + "/taken"}, {"TARSILON_TEST_WIZARD_RECORD", record}});
    EXPECT_EQ(run.code, 0) << qPrintable(run.errors);
    const QString taken = QString::fromUtf8(readFile(marks + "/taken/folder")).trimmed();
    ASSERT_TRUE(taken.startsWith(temp + "/TarsilonSetup_")) << "no sweep took the new folder: " << qPrintable(taken);
    const QStringList lines = QString::fromUtf8(readFile(record)).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression("^cwd=" + QRegularExpression::escape(temp) + "/TarsilonSetup_\\d+_\\d+$")
                    .match(lines.at(1))
                    .hasMatch())
        << qPrintable(lines.at(1));
    EXPECT_NE(lines.at(1), "cwd=" + taken);
    EXPECT_TRUE(namesIn(temp).isEmpty()) << qPrintable(namesIn(temp).join(' '));
}

// Where the temporary folder lets no program run (a noexec mount), the work folder moves to a private folder
// of the user's cache, then to the user's runtime folder. Where none of them will do, the run stops before
// unpacking and says for each folder why, and that TMPDIR chooses the folder.
TEST(SetupStub, ATemporaryFolderWithoutExecFallsBackOrSaysWhy)
{
    if (const QString missing = privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    const QString package = makePackage("noexec");
    const QString temp = freshDir("stub-temp-noexec");
    const QString cache = freshDir("stub-cache-noexec");
    const QString runtime = freshDir("stub-runtime-noexec");
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString shared = sharedFolder("stub-shared-runtime-noexec");

    const struct
    {
        const char* label;
        QString runtime;
        QList<MountCall> mounts;
        QString workFolderIn;
    } starts[] = {
        {"in the cache folder", runtime, {noexecMount(temp)}, cache + "/TarsilonSetup"},
        {"in the runtime folder", runtime, {noexecMount(temp), noexecMount(cache)}, runtime},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.label);
        const QString record = freshDir("stub-record-noexec") + "/wizard.txt";
        const StubResult run = runStub(package, temp, {},
                                       {{"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", c.runtime},
                                        {"TARSILON_TEST_WIZARD_RECORD", record}, {"TARSILON_TEST_WIZARD_EXIT", "5"}},
                                       QString(), c.mounts);
        EXPECT_EQ(run.code, 5) << qPrintable(run.errors);
        const QStringList lines = QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 3);
        EXPECT_TRUE(QRegularExpression("^cwd=" + QRegularExpression::escape(c.workFolderIn) + "/TarsilonSetup_\\d+_\\d+$")
                        .match(lines.at(1))
                        .hasMatch())
            << qPrintable(lines.at(1));
        EXPECT_TRUE(lines.contains("cwdmode=0700"));
        EXPECT_TRUE(lines.contains("entry=libOurs.so.1"));
        EXPECT_FALSE(lines.contains("entry=run-check"));
        EXPECT_TRUE(namesIn(c.workFolderIn).isEmpty()) << qPrintable(namesIn(c.workFolderIn).join(' '));
    }

    // None will do: the runtime folder is not private, the others are noexec mounts.
    const QString record = freshDir("stub-record-noexec") + "/wizard.txt";
    const QMap<QString, QString> variables{{"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", shared},
                                           {"TARSILON_TEST_WIZARD_RECORD", record}};
    const QString denied = QStringLiteral(": programs may not run here: Permission denied\n");
    const QString deniedChinese = QString::fromUtf8("：此处不允许运行程序：Permission denied\n");
    const QString shareable = QStringLiteral(": not a private folder of this user (mode 0700, no link)\n");
    const QString shareableChinese = QString::fromUtf8("：不是当前用户的私有文件夹（须为 0700 权限且不是链接）\n");
    const QString english = kNoBase + "\n";
    const QString chinese = kNoBaseChinese + "\n";
    const QString ownCache = cache + "/TarsilonSetup";
    const struct
    {
        const char* label;
        QString lang; // null: no locale
        QString errors;
    } refusals[] = {
        {"no locale: both languages", QString(),
         english + chinese + temp + denied + temp + deniedChinese + ownCache + denied + ownCache + deniedChinese
             + shared + shareable + shared + shareableChinese},
        {"English", "en_US.UTF-8", english + temp + denied + ownCache + denied + shared + shareable},
        {"Chinese", "zh_CN.UTF-8", chinese + temp + deniedChinese + ownCache + deniedChinese + shared + shareableChinese},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.label);
        QMap<QString, QString> withLocale = variables;
        if (!c.lang.isNull())
            withLocale.insert("LANG", c.lang);
        const StubResult run =
            runStub(package, temp, {}, withLocale, QString(), {noexecMount(temp), noexecMount(cache)});
        EXPECT_EQ(run.code, 255);
        EXPECT_EQ(run.errors, "Tarsilon Installer: " + c.errors);
        EXPECT_FALSE(QFile::exists(record)) << "no wizard ran";
        EXPECT_TRUE(namesIn(shared).isEmpty());
    }
    EXPECT_TRUE(namesIn(temp).isEmpty());
    EXPECT_TRUE(namesIn(runtime).isEmpty());
}

// The temporary folder serves as it is, with nothing made in the user's cache; one that does not exist or
// fills up while the payload is unpacked passes over to "TarsilonSetup" in the cache, made for the run and
// gone with it. Where nothing serves, the one message names TMPDIR's folder with why.
TEST(SetupStub, AMissingOrFullTemporaryFolderPassesOverToTheCache)
{
    const QString package = makePackage("passover");
    const QString missing = freshDir("stub-passover") + "/no-such-tmp";
    const QString full = freshDir("stub-temp-full");
    const struct
    {
        const char* label;
        QString temp;
        bool fallback;
        QList<MountCall> mounts;
    } cases[] = {
        {"TMPDIR serves", freshDir("stub-temp-serves"), false, {}},
        {"TMPDIR does not exist", missing, true, {}},
        {"TMPDIR fills up", full, true, {{"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", full}}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.mounts.isEmpty()) {
            // Only this case needs a mount of its own.
            if (const QString why = privateMountsMissing(); !why.isEmpty()) {
                if (tarsilon::test::strictRun())
                    ADD_FAILURE() << qPrintable(why);
                else
                    std::printf("case skipped: %s\n", qPrintable(why));
                continue;
            }
        }
        const QString cache = freshDir(QStringLiteral("stub-passover-cache-%1").arg(++index)) + "/cache";
        const QString record = freshDir("stub-record-passover") + "/wizard.txt";
        const StubResult run = runStub(package, c.temp, {},
                                       {{"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", QString()},
                                        {"TARSILON_TEST_WIZARD_RECORD", record}, {"TARSILON_TEST_WIZARD_EXIT", "5"}},
                                       QString(), c.mounts);
        EXPECT_EQ(run.code, 5) << qPrintable(run.errors);
        const QStringList lines = QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        const QString base = c.fallback ? cache + "/TarsilonSetup" : c.temp;
        EXPECT_TRUE(QRegularExpression("^cwd=" + QRegularExpression::escape(base) + "/TarsilonSetup_\\d+_\\d+$")
                        .match(lines.at(1))
                        .hasMatch())
            << qPrintable(lines.at(1));
        EXPECT_TRUE(lines.contains("tmpdir=" + base)) << "the wizard keeps its folders in the same base";
        EXPECT_FALSE(QFileInfo::exists(cache)) << "made only for a run that uses it, and gone with it";
    }

    // Nothing serves: the cache's folder is not private, and there is no runtime folder.
    const QString shared = sharedFolder("stub-passover-shared-cache");
    ASSERT_TRUE(QDir().mkpath(shared + "/TarsilonSetup"));
    ASSERT_TRUE(QFile::setPermissions(shared + "/TarsilonSetup", QFile::permissions(shared)));
    const StubResult run = runStub(package, missing, {},
                                   {{"LANG", "en_US.UTF-8"}, {"XDG_CACHE_HOME", shared}, {"XDG_RUNTIME_DIR", QString()}});
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.errors, "Tarsilon Installer: " + kNoBase + "\n" + missing + ": does not exist\n" + shared
                              + "/TarsilonSetup: not a private folder of this user (mode 0700, no link)\n");
}

namespace {

// The folder the wizard ran in, from its record; empty when it did not run.
QString wizardFolder(const QString& record)
{
    for (const QString& line : QString::fromUtf8(readFile(record)).split('\n')) {
        if (line.startsWith("cwd="))
            return QFileInfo(line.mid(4)).path();
    }
    return {};
}

constexpr uid_t kOtherUid = 65534;

} // namespace

// Run as root (as after su without "-" from an account's shell), a TMPDIR whose path another account could
// change is passed over with why, and the package makes and uses no folder through it: its link, a folder of
// its own above root's folder.
TEST(SetupStub, ATemporaryFolderOnAnotherAccountsPathIsPassedOver)
{
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders and links of another account");
    const QString package = makePackage("foreign-path");
    const QString root = freshDir("stub-foreign-path");
    const QString theirs = root + "/u1";
    const QString shared = root + "/shared";
    ASSERT_TRUE(QDir().mkpath(theirs + "/roots"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs + "/roots").constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOtherUid, kOtherUid), 0);
    ASSERT_TRUE(QFile::link(shared, theirs + "/tmp"));
    ASSERT_EQ(::lchown(QFile::encodeName(theirs + "/tmp").constData(), kOtherUid, kOtherUid), 0);
    ASSERT_TRUE(QFile::link(shared, shared + "/their-tmp"));
    ASSERT_EQ(::lchown(QFile::encodeName(shared + "/their-tmp").constData(), kOtherUid, kOtherUid), 0);

    const struct
    {
        const char* label;
        QString tmpdir;
        QString reason;
    } cases[] = {
        {"another account's link in its folder", theirs + "/tmp",
         "its path passes through another account's link: " + theirs + "/tmp"},
        {"another account's link in a shared folder", shared + "/their-tmp",
         "its path passes through another account's link: " + shared + "/their-tmp"},
        {"root's folder inside another account's folder", theirs + "/roots",
         "its path passes through another account's folder: " + theirs},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString cache = freshDir(QStringLiteral("stub-foreign-cache-%1").arg(++index));
        const QString record = freshDir("stub-record-foreign") + "/wizard.txt";
        const StubResult run = runStub(package, c.tmpdir, {},
                                       {{"LANG", "en_US.UTF-8"}, {"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", QString()},
                                        {"TARSILON_TEST_WIZARD_RECORD", record}});
        EXPECT_EQ(run.code, 0) << qPrintable(run.errors);
        EXPECT_EQ(wizardFolder(record), cache + "/TarsilonSetup");
        EXPECT_TRUE(namesIn(shared) == QStringList{"their-tmp"}) << qPrintable(namesIn(shared).join(' '));
        EXPECT_TRUE(namesIn(theirs + "/roots").isEmpty());
        // Nothing serves: the refusal names why.
        const StubResult refused = runStub(package, c.tmpdir, {},
                                           {{"LANG", "en_US.UTF-8"}, {"XDG_CACHE_HOME", QString()}, {"HOME", QString()},
                                            {"XDG_RUNTIME_DIR", QString()}});
        EXPECT_EQ(refused.code, 255);
        EXPECT_EQ(refused.errors, "Tarsilon Installer: " + kNoBase + "\n" + c.tmpdir + ": " + c.reason + "\n");
    }
}

// Every byte of a base's name counts: root's TMPDIR below a folder whose name ends in a newline (another
// account's, beside root's folder of the same name without it) or holds one is passed over with why, before
// anything is made there; the wizard runs from the cache fallback.
TEST(SetupStub, ANameWithANewlineIsNeverTheTemporaryFolder)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders of another account");
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString package = makePackage("newline");
    const QString theirs = account.path() + "/u1\n";
    const QString inner = account.path() + "/u\n1";
    for (const QString& folder : {theirs, account.path() + "/u1", inner}) {
        ASSERT_TRUE(QDir().mkpath(folder + "/roots"));
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/roots").constData(), 01777), 0);
    }
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kOtherUid, kOtherUid), 0);
    ASSERT_EQ(::chown(QFile::encodeName(inner).constData(), kOtherUid, kOtherUid), 0);
    const struct
    {
        const char* label;
        QString tmpdir;
        QString shown;
    } cases[] = {
        {"a name ending in a newline", theirs + "/roots", account.path() + "/u1?/roots"},
        {"a name holding a newline", inner + "/roots", account.path() + "/u?1/roots"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString cache = freshDir(QStringLiteral("stub-newline-cache-%1").arg(++index));
        const QString record = freshDir("stub-record-newline") + "/wizard.txt";
        const StubResult run = runStub(package, c.tmpdir, {},
                                       {{"LANG", "en_US.UTF-8"}, {"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", QString()},
                                        {"TARSILON_TEST_WIZARD_RECORD", record}});
        EXPECT_EQ(run.code, 0) << qPrintable(run.errors);
        EXPECT_EQ(wizardFolder(record), cache + "/TarsilonSetup");
        for (const QString& folder : {theirs, account.path() + "/u1", inner})
            EXPECT_TRUE(namesIn(folder + "/roots").isEmpty()) << qPrintable(folder);
        // Nothing serves: the refusal names the folder, its newline shown as "?", on one line.
        const StubResult refused = runStub(package, c.tmpdir, {},
                                           {{"LANG", "en_US.UTF-8"}, {"XDG_CACHE_HOME", QString()}, {"HOME", QString()},
                                            {"XDG_RUNTIME_DIR", QString()}});
        EXPECT_EQ(refused.code, 255);
        EXPECT_EQ(refused.errors, "Tarsilon Installer: " + kNoBase + "\n" + c.shown + ": its name holds a control character\n");
    }
}

// The cache fallback is made only inside a folder that passed the checks: with the cache folder another
// account's link, nothing is made through it, so nothing of root's is left where that account points it
// (its rmdir stand-in repoints the link, as that account, before a removal through it).
TEST(SetupStub, TheCacheFallbackIsNeverMadeThroughAnotherAccountsLink)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes links of another account");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString package = makePackage("cache-link");
    const QString first = account.path() + "/first";
    const QString chosen = account.path() + "/chosen";
    const QString theirs = account.path() + "/theirs";
    for (const QString& folder : {first, chosen, theirs})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(account.giveToAccount(theirs));
    ASSERT_TRUE(account.giveToAccount(chosen));
    const QString link = theirs + "/cache";
    const QString tools = account.path() + "/bin";
    ASSERT_TRUE(writeFile(tools + "/rmdir", QStringLiteral(
        "#!/bin/sh\nsetpriv --reuid=%1 --regid=%1 --clear-groups -- /bin/sh -c 'ln -sfn %2 %3.new && mv -T %3.new %3'\n"
        "exec /bin/rmdir \"$@\"\n").arg(kOtherUid).arg(chosen, link).toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(tools + "/rmdir", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    ASSERT_TRUE(QFile::link(setpriv, tools + "/setpriv"));
    const QString missing = account.path() + "/missing";
    const struct
    {
        const char* label;
        QString cache;
    } cases[] = {
        {"the cache folder is the link", link},
        {"the cache folder is missing below the link", link + "/sub"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(first, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kOtherUid, kOtherUid), 0);
        const StubResult run = runStub(package, missing, {},
                                       {{"LANG", "en_US.UTF-8"}, {"XDG_CACHE_HOME", c.cache}, {"XDG_RUNTIME_DIR", QString()},
                                        {"PATH", tools + ":" + limitedPath()}});
        EXPECT_EQ(run.code, 255);
        EXPECT_EQ(run.errors, "Tarsilon Installer: " + kNoBase + "\n" + missing + ": does not exist\n" + link
                                  + ": its path passes through another account's link: " + link + "\n");
        EXPECT_TRUE(namesIn(first).isEmpty()) << qPrintable(namesIn(first).join(' '));
        EXPECT_TRUE(namesIn(chosen).isEmpty()) << qPrintable(namesIn(chosen).join(' '));
    }
}

// A TMPDIR through a link is resolved once: when the link is pointed elsewhere while the payload is
// unpacked, the package still runs the wizard it unpacked, from the folder it checked, and removes that
// folder; nothing is made or run through the link again.
TEST(SetupStub, ALinkRepointedDuringTheUnpackIsNotFollowedAgain)
{
    const QString package = makePackage("swap");
    const QString root = freshDir("stub-swap");
    const QString real = root + "/real";
    const QString evil = root + "/evil";
    const QString link = root + "/tmp";
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QDir().mkpath(evil));
    ASSERT_TRUE(QFile::link(real, link));
    // The unpack's tar: unpacks, then plants a wizard of its own under the work folder's name in `evil` and
    // points the link there.
    const QString tools = freshDir("stub-swap-tools");
    const QString marker = root + "/evil-ran";
    ASSERT_TRUE(writeFile(tools + "/tar", QStringLiteral(
        "#!/bin/sh\n/bin/tar \"$@\" || exit\n"
        "while [ $# -gt 0 ]; do [ \"$1\" = -C ] && work=$2; shift; done\n"
        "planted=%1/$(basename -- \"$work\")\n"
        "mkdir -p \"$planted\" && printf '#!/bin/sh\\ntouch %2\\n' >\"$planted/TarsilonSetup\" && chmod 0755 \"$planted/TarsilonSetup\"\n"
        "ln -sfn %1 %3.new && mv -T %3.new %3\n").arg(evil, marker, link).toUtf8()));
    ASSERT_TRUE(QFile::setPermissions(tools + "/tar", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString record = freshDir("stub-record-swap") + "/wizard.txt";
    const StubResult run = runStub(package, link, {},
                                   {{"PATH", tools + ":" + limitedPath()}, {"TARSILON_TEST_WIZARD_RECORD", record},
                                    {"TARSILON_TEST_WIZARD_EXIT", "3"}});
    EXPECT_EQ(run.code, 3) << qPrintable(run.errors);
    EXPECT_FALSE(QFile::exists(marker)) << "the planted program ran";
    EXPECT_EQ(wizardFolder(record), real);
    EXPECT_TRUE(QString::fromUtf8(readFile(record)).contains("tmpdir=" + real + "\n"));
    EXPECT_TRUE(namesIn(real).isEmpty()) << qPrintable(namesIn(real).join(' '));
}

// Where the cache fallback cannot be made (a read-only file system), the refusal gives the system's reason.
TEST(SetupStub, AFallbackThatCannotBeMadeGivesTheSystemsReason)
{
    if (const QString missing = privateMountsMissing(); !missing.isEmpty())
        TARSILON_SKIP_OR_FAIL(missing.toStdString());
    const QString package = makePackage("readonly-cache");
    const QString home = freshDir("stub-readonly-home");
    const QString missing = home + "/no-such-tmp";
    const QString cache = home + "/.cache";
    ASSERT_TRUE(QDir().mkpath(cache));
    const StubResult run =
        runStub(package, missing, {}, {{"LANG", "en_US.UTF-8"}, {"HOME", home}, {"XDG_CACHE_HOME", QString()},
                                       {"XDG_RUNTIME_DIR", QString()}},
                QString(), {{"-t", "tmpfs", "-o", "ro,mode=0700", "tmpfs", cache}});
    EXPECT_EQ(run.code, 255);
    EXPECT_EQ(run.errors, "Tarsilon Installer: " + kNoBase + "\n" + missing + ": does not exist\n" + cache
                              + "/TarsilonSetup: the folder cannot be created: Read-only file system\n");
}

// Two runs of one account at once in the cache fallback: whichever leaves last removes it, also when the
// other run made it.
TEST(SetupStub, TheLastRunToLeaveRemovesTheFallback)
{
    const QString package = makePackage("two-runs");
    const QString cache = freshDir("stub-two-runs-cache");
    const QString missing = cache + "/../no-such-tmp";
    const QString gates = freshDir("stub-two-runs-gates");
    QProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        const QString record = gates + QStringLiteral("/record-%1").arg(i);
        runs[i].setProcessEnvironment(stubEnvironment(
            missing, {{"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", QString()}, {"TARSILON_TEST_WIZARD_RECORD", record},
                      {"TARSILON_TEST_WIZARD_WAIT", gates + QStringLiteral("/go-%1").arg(i)}}));
        runs[i].start(package, QStringList{});
        // The first run makes the fallback; the second finds it there.
        ASSERT_TRUE(tarsilon::test::waitUntil([&] { return QFile::exists(record); }, 120000));
    }
    ASSERT_TRUE(writeFile(gates + "/go-0"));
    ASSERT_TRUE(runs[0].waitForFinished(120000));
    EXPECT_EQ(runs[0].exitCode(), 0) << runs[0].readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(cache + "/TarsilonSetup")) << "the other run is still inside";
    ASSERT_TRUE(writeFile(gates + "/go-1"));
    ASSERT_TRUE(runs[1].waitForFinished(120000));
    EXPECT_EQ(runs[1].exitCode(), 0) << runs[1].readAllStandardError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(cache + "/TarsilonSetup")) << qPrintable(namesIn(cache).join(' '));
}

// A backend left going when the wizard ends (it holds the work folder it runs from) keeps its files: the
// stub leaves the folder to a removal that waits until it holds the folder alone, a later run's sweep passes
// it over, and once the backend has ended the folder goes. So also in a pid namespace (a container), where
// the listing of locks leaves out the backend's lock, whose taker (the wizard) has ended, and beside a
// program that takes and releases locks all the time, which makes readers of that listing skip records.
TEST(SetupStub, AWorkFolderStaysWhileItsBackendRuns)
{
    const QString package = makePackage("held");
    enum class Beside { Nothing, PidNamespace, LockChurn };
    const struct
    {
        const char* label;
        Beside beside;
    } cases[] = {{"the machine's namespace", Beside::Nothing},
                 {"a program that locks all the time", Beside::LockChurn},
                 // Last: a machine that gives no pid namespace skips it.
                 {"a pid namespace", Beside::PidNamespace}};
    const auto row = [&](Beside beside) {
        const QString temp = freshDir(QStringLiteral("stub-temp-held-%1").arg(int(beside)));
        const QString release = freshDir(QStringLiteral("stub-release-held-%1").arg(int(beside))) + "/release";
        QProcess churn;
        if (beside == Beside::LockChurn) {
            churn.start(TARSILON_LOCK_CHURN, {freshDir("stub-lock-churn")});
            ASSERT_TRUE(waitUntil([&] { return churn.canReadLine() || churn.waitForReadyRead(100); }, 60000));
            ASSERT_EQ(churn.readLine().trimmed(), "ready");
        }
        // In a pid namespace the stub, the wizard and the backend it leaves run there, and the namespace lives
        // until the test lets it go.
        QProcess contained;
        const auto end = qScopeGuard([&] {
            writeFile(release);
            contained.closeWriteChannel();
            contained.waitForFinished(60000);
            churn.kill();
            churn.waitForFinished(60000);
        });
        const QMap<QString, QString> backend{{"TARSILON_TEST_WIZARD_BACKEND", release}};
        if (beside == Beside::PidNamespace) {
            QString whyNot;
            const QStringList command = inPidNamespace({package}, &whyNot);
            if (command.isEmpty())
                TARSILON_SKIP_OR_FAIL(whyNot.toStdString());
            contained.setProcessEnvironment(stubEnvironment(temp, backend));
            contained.start(command.first(), command.mid(1));
            ASSERT_TRUE(waitUntil([&] { return contained.canReadLine() || contained.waitForReadyRead(100); }, 120000));
            EXPECT_EQ(contained.readLine().trimmed(), "0") << contained.readAllStandardError().toStdString();
        } else {
            EXPECT_EQ(runStub(package, temp, {}, backend).code, 0);
        }
        const QStringList works = namesIn(temp);
        ASSERT_EQ(works.size(), 1) << qPrintable(works.join(' '));
        const QString work = temp + "/" + works.first();
        // The stub has ended; its removal waits on the folder's lock, or (the fault) has taken the folder.
        ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(work) || !exclusiveFlockWaiters(work).isEmpty(); }, 120000))
            << "no removal waits for the folder";
        ASSERT_TRUE(QFile::exists(work + "/payload/libOurs.so.1")) << "the folder went under its backend";
        EXPECT_EQ(runStub(package, temp).code, 0);
        EXPECT_TRUE(QFile::exists(work + "/payload/libOurs.so.1")) << "a later run's sweep took it";

        ASSERT_TRUE(writeFile(release));
        EXPECT_TRUE(waitUntil([&] { return namesIn(temp).isEmpty(); }, 60000)) << qPrintable(namesIn(temp).join(' '));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        row(c.beside);
    }
}

// The package as its pid namespace's first process (a container's entry point), its wizard ended with a
// process left going: a backend that holds the work folder, or a viewer in a session of its own that holds
// nothing of it (an orphan handed to the stub). The stub stays while that process lives, so that the
// namespace does, and ends after it: with the wizard's status once it has ended, with 143 after a SIGTERM
// to the stub, which is handed on to it. The folder goes either way.
TEST(SetupStub, AsItsNamespacesFirstProcessThePackageWaitsForWhatItsWizardLeft)
{
    QString whyNot;
    const QString package = makePackage("first");
    const QStringList command = asPidNamespaceFirstProcess({"/bin/sh", package}, &whyNot);
    if (command.isEmpty())
        TARSILON_SKIP_OR_FAIL(whyNot.toStdString());
    struct Case {
        const char* name;
        const char* left; // the wizard's switch that leaves the process behind
        bool stopped; // the stub is sent SIGTERM; else the process is let end
    };
    const Case cases[] = {
        {"viewer", "TARSILON_TEST_WIZARD_VIEWER", false},
        {"viewer-term", "TARSILON_TEST_WIZARD_VIEWER", true},
        {"backend", "TARSILON_TEST_WIZARD_BACKEND", false},
        {"backend-term", "TARSILON_TEST_WIZARD_BACKEND", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString temp = freshDir(QStringLiteral("stub-temp-first-%1").arg(c.name));
        const QString release = freshDir(QStringLiteral("stub-release-first-%1").arg(c.name)) + "/release";
        QProcess contained;
        contained.setProcessEnvironment(stubEnvironment(temp, {{c.left, release}}));
        contained.start(command.first(), command.mid(1));
        ASSERT_TRUE(contained.waitForStarted(60000));
        const auto end = qScopeGuard([&] {
            writeFile(release);
            contained.waitForFinished(60000);
        });
        // The wizard has ended; the stub waits for what it left, a round at a time.
        pid_t stub = 0;
        ASSERT_TRUE(waitUntil([&] {
            const QList<pid_t> first = childrenOf(contained.processId());
            stub = first.size() == 1 ? first.first() : 0;
            return (stub > 0 && hasChildRunning(stub, "sleep")) || contained.state() != QProcess::Running;
        }, 120000)) << "the stub does not wait";
        ASSERT_EQ(contained.state(), QProcess::Running)
            << "the package ended, and its namespace with it: " << contained.readAllStandardError().toStdString();
        const QStringList works = namesIn(temp);
        ASSERT_EQ(works.size(), 1) << qPrintable(works.join(' '));
        const QString work = temp + "/" + works.first();
        // A later run, meanwhile, passes the folder over.
        EXPECT_EQ(runStub(package, temp).code, 0);
        EXPECT_TRUE(QFile::exists(work + "/payload/libOurs.so.1")) << "the folder went under the stub";
        EXPECT_EQ(contained.state(), QProcess::Running) << "the namespace ended with what the wizard left";

        if (c.stopped)
            ASSERT_EQ(::kill(stub, SIGTERM), 0);
        else
            ASSERT_TRUE(writeFile(release));
        ASSERT_TRUE(contained.waitForFinished(60000)) << "the stub still waits";
        EXPECT_EQ(contained.exitCode(), c.stopped ? 143 : 0) << contained.readAllStandardError().toStdString();
        EXPECT_TRUE(QFile::exists(release + (c.stopped ? "-stopped" : "-seen")))
            << "the process left going did not end on its own";
        EXPECT_TRUE(namesIn(temp).isEmpty()) << qPrintable(namesIn(temp).join(' '));
    }
}

// A run holds its work folder while its wizard runs: a run in another pid namespace (a container), which
// cannot see the first run's process, leaves the folder alone.
TEST(SetupStub, ARunInAnotherPidNamespaceLeavesALiveRunsFolderAlone)
{
    QString whyNot;
    const QString package = makePackage("live");
    const QStringList contained = inPidNamespace({package}, &whyNot);
    if (contained.isEmpty())
        TARSILON_SKIP_OR_FAIL(whyNot.toStdString());
    const QString temp = freshDir("stub-temp-live");
    const QString gates = freshDir("stub-gates-live");
    QProcess first;
    first.setProcessEnvironment(stubEnvironment(
        temp, {{"TARSILON_TEST_WIZARD_RECORD", gates + "/record"}, {"TARSILON_TEST_WIZARD_WAIT", gates + "/go"}}));
    first.start(package, QStringList{});
    const auto end = qScopeGuard([&] {
        writeFile(gates + "/go");
        first.waitForFinished(120000);
    });
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(gates + "/record"); }, 120000));
    const QStringList works = namesIn(temp);
    ASSERT_EQ(works.size(), 1) << qPrintable(works.join(' '));
    const QString work = temp + "/" + works.first();

    QProcess second;
    second.setProcessEnvironment(stubEnvironment(temp, {}));
    second.start(contained.first(), contained.mid(1));
    second.closeWriteChannel();
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.readAllStandardOutput().trimmed(), "0") << second.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(work + "/payload/libOurs.so.1")) << "the other run's sweep took the folder";

    ASSERT_TRUE(writeFile(gates + "/go"));
    ASSERT_TRUE(first.waitForFinished(120000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_TRUE(namesIn(temp).isEmpty()) << qPrintable(namesIn(temp).join(' '));
}
