/*
 * Tests the setup program's entry logic with plain inputs: how the argument list picks the process
 * mode, report channel and process id, and whether an uninstall or maintenance hand-over applies.
 * Runner copy folders get their names from a kind plus two numbers, are recognised by their name
 * and their parent, and are swept at launch unless a shared flock on the folder shows that they
 * are held. The tree copy skips dot entries, replaces existing files and fails when a target entry
 * cannot be written. The window size is derived from the available screen, and the UI library
 * language comes from the manifest locale or, failing that, from the language id.
 */
#include "WizardFixture.h"

#include <TarsilonSetup/SetupEntry.h>

#include <LockWaits.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

using tarsilon::test::writeFile;

TEST(SetupEntryTest, CommandLineDecidesTheProcessMode)
{
    struct Case
    {
        QStringList arguments;
        SetupProcessMode mode;
        QString channel;
        quint32 pid;
        bool uninstallHandOver;
    };
    const QString p = QStringLiteral("TarsilonSetup");
    // Each case gives the expected mode, channel, pid and uninstall hand-over; an empty channel
    // with pid 0 means no report target was taken.
    const QList<Case> cases{
        {{p}, SetupProcessMode::Wizard, {}, 0, false},
        {{p, "--retry-install-state", "--report-channel=c1", "--report-process=42"},
         SetupProcessMode::InstallStateRetry, "c1", 42, false},
        {{p, "--retry-install-state", "--report-channel=c1", "--report-process=abc"},
         SetupProcessMode::InstallStateRetry, "c1", 0, false},
        // One or two more arguments: no retry mode, the wizard opens.
        {{p, "--retry-install-state"}, SetupProcessMode::Wizard, {}, 0, false},
        {{p, "--retry-install-state", "--report-channel=c1"}, SetupProcessMode::Wizard, {}, 0, false},
        {{p, "--RETRY-INSTALL-STATE", "--report-channel=c1", "--report-process=1"}, SetupProcessMode::Wizard, {}, 0,
         false},
        {{p, "--retry-desktop-shortcut"}, SetupProcessMode::DesktopShortcutRetry, {}, 0, false},
        {{p, "--retry-desktop-shortcut", "--report-channel=x", "--report-process=7"},
         SetupProcessMode::DesktopShortcutRetry, "x", 7, false},
        {{p, "--retry-desktop-shortcut", "--report-channel=x"}, SetupProcessMode::MalformedRetry, {}, 0, false},
        {{p, "--retry-desktop-shortcut", "--report-process=7", "--report-channel=x"}, SetupProcessMode::MalformedRetry,
         {}, 0, false},
        {{p, "--uninstall"}, SetupProcessMode::Wizard, {}, 0, true},
        {{p, "--quiet", "--UNINSTALL"}, SetupProcessMode::Wizard, {}, 0, true},
        {{p, "--uninstall", "--Temp-Uninstall-Runner"}, SetupProcessMode::Wizard, {}, 0, false},
    };
    for (const Case& c : cases) {
        const SetupCommandLine line = parseSetupCommandLine(c.arguments);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.mode, c.mode) << label;
        EXPECT_EQ(line.reportChannel, c.channel) << label;
        EXPECT_EQ(line.reportProcess, c.pid) << label;
        EXPECT_EQ(uninstallHandOverRequested(c.arguments), c.uninstallHandOver) << label;
    }
    EXPECT_EQ(kMalformedRetryExitCode, 87);
    // Maintenance hand-over is refused for the maintenance runner marker and for an uninstall
    // option in any letter case.
    EXPECT_FALSE(maintenanceHandOverAllowed({p, "--temp-maintenance-runner"}));
    EXPECT_FALSE(maintenanceHandOverAllowed({p, "--Uninstall"}));
    EXPECT_TRUE(maintenanceHandOverAllowed({p, "--other"}));
}

TEST(SetupEntryTest, RunnerNamesAndWhichFoldersAreCleanedUp)
{
    // Prefix, the kind as given, then the two numbers' digits back to back with no separator
    // between them.
    EXPECT_EQ(runnerDirectoryName("_Maintenance_", 1733988000123, 4567),
              QStringLiteral("TarsilonRunner_Maintenance_17339880001234567"));
    const struct
    {
        const char* name;
        bool runner;
    } names[] = {
        {"TarsilonRunner_Maintenance_17339880001234567", true},
        {"TarsilonRunner_Uninstall_1", true},
        {"Tarsilon_Uninstall_12", true},
        {"TarsilonRunner_Uninstall_", false},     // no digits
        {"TarsilonRunner_uninstall_12", false},   // kinds compare exactly
        {"TarsilonRunner_Repair_12", false},
        {"Tarsilon Runner_Uninstall_12", false},
        {"XTarsilonRunner_Uninstall_12", false},
        {"TarsilonRunner_Uninstall_12x", false},
        {"TarsilonRunner_Uninstall_12\n", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(isRunnerDirectoryName(QString::fromUtf8(n.name)), n.runner) << n.name;

    // The folder must be a direct child of the base; a trailing slash on either path makes no
    // difference.
    EXPECT_TRUE(isRunnerDirectory("/tmp/t/TarsilonRunner_Uninstall_5", "/tmp/t"));
    EXPECT_TRUE(isRunnerDirectory("/tmp/t/TarsilonRunner_Uninstall_5/", "/tmp/t/"));
    EXPECT_FALSE(isRunnerDirectory("/tmp/t/sub/TarsilonRunner_Uninstall_5", "/tmp/t"));
    EXPECT_FALSE(isRunnerDirectory("/opt/Tarsilon", "/tmp/t"));
}

// The runner copy (the whole program) and what it holds stay when it was killed or crashed: the next launch in
// that base removes it, unless it is held: by its launcher, or by a program that runs from it, which the lock
// alone tells (in any pid namespace). Another account's copy, a link and other names stay.
TEST(SetupEntryTest, LeftOverRunnerCopiesGoUnlessHeld)
{
    const QString base = tarsilon::test::freshDir(QStringLiteral("runner-left-overs"));
    const auto present = [](const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
    // The folder in `base` that holds `file`.
    const auto folderOf = [&](const QString& file) { return base + '/' + file.mid(base.size() + 1).section('/', 0, 0); };
    struct Row
    {
        QString path;
        bool left;
        const char* why;
    };
    std::vector<Row> rows{
        {base + "/TarsilonRunner_Maintenance_17339880001231234/bin/TarsilonSetup", false, "a killed copy's"},
        {base + "/TarsilonRunner_Maintenance_17339880001241234/bin/TarsilonSetup", true, "its launcher holds it"},
        {base + "/TarsilonRunner_Uninstall_17339880001251234/bin/sleep", true, "a program runs from it, holding it"},
        {base + "/TarsilonRunner_Repair_17339880001261234/kept", true, "not a runner copy's name"},
        {base + "/.TarsilonRunner-making-AbC123/kept", false, "left while being made"},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(writeFile(row.path));
    // A shared flock on the folder's own descriptor stands for a launcher holding its copy;
    // O_DIRECTORY makes the open fail if the path is not a folder.
    const int held = ::open(QFile::encodeName(folderOf(rows[1].path)).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    const auto unlock = qScopeGuard([&] { ::close(held); });
    // The copy's file is replaced by a real program, so that a process actually runs from inside
    // the copy.
    ASSERT_TRUE(QFile::remove(rows[2].path) && QFile::copy(QStringLiteral("/bin/sleep"), rows[2].path));
    ASSERT_TRUE(QFile::setPermissions(rows[2].path, QFile::ReadOwner | QFile::ExeOwner));
    QProcess running;
    // flock -s takes a shared lock on the copy folder and runs the program from it, keeping the
    // lock for as long as the program lives.
    running.start(QStringLiteral("flock"), {QStringLiteral("-s"), folderOf(rows[2].path), rows[2].path, QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted(10000));
    // Waits until the lock is really taken before sweeping; otherwise the copy could be removed
    // before its holder locks it.
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return tarsilon::test::flockHeld(folderOf(rows[2].path)); }, 60000));
    const auto stop = qScopeGuard([&] {
        running.kill();
        running.waitForFinished(10000);
    });
    const QString target = base + "/target";
    ASSERT_TRUE(writeFile(target + "/kept"));
    // A runner-shaped name that is a link to a folder outside the runner copies.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(base + "/TarsilonRunner_Uninstall_17339880001271234").constData()),
              0);
    rows.push_back({target + "/kept", true, "behind a link"});
    if (::geteuid() == 0) {
        const QString other = base + "/TarsilonRunner_Uninstall_17339880001281234";
        ASSERT_TRUE(writeFile(other + "/kept"));
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
        rows.push_back({other + "/kept", true, "another account's"});
    }

    // Removes the unheld runner copies and the half-made one; the held, linked, foreign and
    // wrongly named folders stay.
    removeLeftOverRunners(base);
    for (const Row& row : rows)
        EXPECT_EQ(present(row.path), row.left) << row.why;
    // The killed copy's whole folder goes, not only the file inside it.
    EXPECT_FALSE(present(folderOf(rows[0].path))) << "the killed copy's folder stays";
}

TEST(SetupEntryTest, CopyDirectoryTreeLeavesHiddenEntriesAndStopsOnFailure)
{
    QTemporaryDir root;
    const QString source = root.filePath("source");
    ASSERT_TRUE(writeFile(source + "/TarsilonSetup", "program"));
    ASSERT_TRUE(writeFile(source + "/lib/libA.so", "a"));
    ASSERT_TRUE(writeFile(source + "/.hidden", "h"));
    ASSERT_TRUE(writeFile(source + "/.cache/inside", "c"));
    ASSERT_TRUE(writeFile(source + "/lib/.secret", "s"));
    const QString target = root.filePath("deep/target");
    ASSERT_TRUE(writeFile(target + "/TarsilonSetup", "old")); // replaced
    // An existing target file is overwritten, and missing parent folders of the target are made.
    ASSERT_TRUE(copyDirectoryTree(source, target));
    QFile copied(target + "/TarsilonSetup");
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("program"));
    EXPECT_TRUE(QFile::exists(target + "/lib/libA.so"));
    // Every entry whose name starts with a dot is left out, at any depth, together with all it
    // contains.
    for (const char* hidden : {"/.hidden", "/.cache", "/.cache/inside", "/lib/.secret"})
        EXPECT_FALSE(QFileInfo::exists(target + hidden)) << hidden;

    // A target entry that cannot be replaced (a non-empty folder where a file goes) fails the copy.
    const QString blocked = root.filePath("blocked");
    ASSERT_TRUE(writeFile(blocked + "/TarsilonSetup/keep", "k"));
    // The copy returns false, and the folder in the way keeps its content.
    EXPECT_FALSE(copyDirectoryTree(source, blocked));
    EXPECT_TRUE(QFile::exists(blocked + "/TarsilonSetup/keep"));
    // A target that cannot be created fails at once.
    ASSERT_TRUE(writeFile(root.filePath("file"), "f"));
    // The target's parent is a regular file, so the target folder cannot be made.
    EXPECT_FALSE(copyDirectoryTree(source, root.filePath("file/target")));
}

TEST(SetupEntryTest, WindowSizeFollowsTheAvailableScreen)
{
    const struct
    {
        QSize available;
        QSize window;
    } cases[] = {
        {{1920, 1040}, {800, 720}},
        {{700, 500}, {664, 464}},
        {{30, 30}, {8, 8}},
        {{833, 753}, {800, 720}},
        {{831, 751}, {792, 712}},
        {{0, 0}, {8, 8}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setupWindowSize(c.available), c.window) << c.available.width() << "x" << c.available.height();
}

TEST(SetupEntryTest, UiLibraryLanguageComesFromTheManifestLocaleOrTheId)
{
    QTemporaryDir dir;
    const QString manifest = wizardfixture::writeManifest(
        dir.path(), wizardfixture::shippedManifest("1.0.0", [](QJsonObject& root) {
            // After these changes, entry 0 has locale zh_TW and entry 1 has an empty locale.
            QJsonArray languages = root.value("languages").toArray();
            QJsonObject english = languages.at(1).toObject();
            english.insert("locale", "");
            languages.replace(1, english);
            QJsonObject chinese = languages.at(0).toObject();
            chinese.insert("locale", "zh_TW");
            languages.replace(0, chinese);
            root.insert("languages", languages);
        }));
    // The id matches the manifest's language regardless of letter case, and the manifest's locale
    // wins.
    EXPECT_EQ(uiLibraryLanguageFor(manifest, "CHINESESIMP"), QStringLiteral("zh_TW"));
    // An empty locale in the manifest gives en_US.
    EXPECT_EQ(uiLibraryLanguageFor(manifest, "english"), QStringLiteral("en_US")); // empty locale
    // Without a readable manifest, a known id still maps to its locale and an unknown id falls
    // back to en_US.
    EXPECT_EQ(uiLibraryLanguageFor(dir.filePath("missing.json"), "chinesesimp"), QStringLiteral("zh_CN"));
    EXPECT_EQ(uiLibraryLanguageFor(dir.filePath("missing.json"), "klingon"), QStringLiteral("en_US"));
}
