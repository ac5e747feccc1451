#include <TarsilonSetupPack/PackageBuilder.h>

#include <TestFiles.h>

#include <QDateTime>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace tarsilon::setuppack;
using namespace tarsilon::test;

namespace {

// A folder with sh, every program of the coreutils package, tar and gzip, nothing else.
QString limitedPath()
{
    static const QString dir = [] {
        const QString path = freshDir("stub-path");
        QStringList programs{"/bin/sh", "/bin/tar", "/bin/gzip"};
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

StubResult runStub(const QString& package, const QString& temp, const QStringList& arguments = {},
                const QMap<QString, QString>& extra = {})
{
    QProcessEnvironment environment;
    environment.insert("PATH", limitedPath());
    environment.insert("HOME", QDir::homePath());
    environment.insert("TMPDIR", temp);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(package, arguments);
    StubResult run;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        run.code = process.exitCode();
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList entriesOf(const QString& dir)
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

const QString kExtractionFailed = QString::fromUtf8("安装包解压失败，请重新下载安装包。");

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
        EXPECT_TRUE(run.errors.contains(kExtractionFailed)) << qPrintable(run.errors);
        EXPECT_FALSE(QFile::exists(record));
        // Nothing was unpacked: at most the payload copy lies in the work folder left behind.
        for (const QString& work : entriesOf(temp))
            EXPECT_TRUE(entriesOf(temp + "/" + work).filter(QRegularExpression("^(?!bootstrapper_payload\\.tar\\.gz$)")).isEmpty())
                << qPrintable(work);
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
    EXPECT_TRUE(entriesOf(temp).isEmpty()) << qPrintable(entriesOf(temp).join(' '));

    EXPECT_EQ(runStub(package, temp, {}, {{"TARSILON_TEST_WIZARD_EXIT", "-1"}}).code, 255);
    EXPECT_TRUE(entriesOf(temp).isEmpty());
}

TEST(SetupStub, MissingQtRuntimeStopsBeforeUnpacking)
{
    const QString package = makePackage("runtime");
    const QString temp = freshDir("stub-temp-runtime");
    const QString libraries = freshDir("stub-libraries");
    ASSERT_TRUE(writeFile(libraries + "/libQt5Core.so.5"));
    const StubResult run = runStub(package, temp, {}, {{"TARSILON_TEST_QT_LIBRARY_DIRS", libraries}});
    EXPECT_NE(run.code, 0);
    for (const char* debian : {"libqt5gui5", "libqt5widgets5", "libqt5sql5-sqlite"})
        EXPECT_TRUE(run.errors.contains(debian)) << qPrintable(run.errors);
    EXPECT_FALSE(run.errors.contains("libqt5core5a")) << "present libraries are not named";
    EXPECT_TRUE(entriesOf(temp).isEmpty());
}

TEST(SetupStub, SweepRemovesOnlyStaleFoldersOfItsOwnUser)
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
    const QString alive = QString::number(live.processId());
    const QDateTime now = QDateTime::currentDateTime();
    struct Folder
    {
        QString name;
        qint64 ageHours;
        bool kept;
    };
    QList<Folder> folders{{"TarsilonSetup_" + dead + "_1", 0, false},
                          {"TarsilonSetup_" + alive + "_1", 30, true},
                          {"TarsilonSetup_x_1", 25, false},
                          {"TarsilonSetup_0_1", 25, false},
                          {"TarsilonSetup_nounderscore", 23, true},
                          {"TarsilonSetup_x_2", 23, true},
                          {"Other_" + dead + "_1", 30, true}};
    for (const Folder& folder : folders) {
        ASSERT_TRUE(writeFile(temp + "/" + folder.name + "/file"));
        const time_t when = now.addSecs(-folder.ageHours * 3600).toSecsSinceEpoch();
        const utimbuf times{when, when};
        ASSERT_EQ(::utime(QFile::encodeName(temp + "/" + folder.name).constData(), &times), 0);
    }
    // A link named like a dead owner's folder: neither the link nor its target is touched.
    const QString target = freshDir("stub-link-target");
    ASSERT_TRUE(writeFile(target + "/keep"));
    ASSERT_TRUE(QFile::link(target, temp + "/TarsilonSetup_" + dead + "_9"));
    if (::geteuid() == 0) {
        const QString foreign = temp + "/TarsilonSetup_" + dead + "_3";
        ASSERT_TRUE(writeFile(foreign + "/file"));
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        folders.append({"TarsilonSetup_" + dead + "_3", 0, true});
    }

    EXPECT_EQ(runStub(package, temp).code, 0);
    for (const Folder& folder : folders)
        EXPECT_EQ(QFileInfo::exists(temp + "/" + folder.name + "/file"), folder.kept) << qPrintable(folder.name);
    EXPECT_TRUE(QFileInfo(temp + "/TarsilonSetup_" + dead + "_9").isSymLink());
    EXPECT_TRUE(QFile::exists(target + "/keep"));
    live.kill();
    live.waitForFinished();
}
