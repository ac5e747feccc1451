/*
 * Checks the generated registration files in the build's SystemIntegration folder, then the shell
 * scripts that install them. The first test parses the install config and reads the desktop entry,
 * both service menus and the MIME package. The other tests copy those files into a fresh
 * installation folder, run RegisterWin11ContextMenu.sh and UnregisterWin11ContextMenu.sh under
 * /bin/sh with a controlled environment, and ask GIO which type a sample has and which entry opens
 * it. Exit codes, the log, and snapshots of the scope taken before and after decide whether
 * registering touched only the types it owns and whether unregistering restored the scope.
 */
#include <TarsilonVerbPackage/RegistrationData.h>

#include <DesktopDefaults.h>
#include <OtherAccount.h>
#include <os/KnownFolders.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tarsilon::test;
using namespace tarsilon::verbpackage;
using tarsilon::os::DesktopEntry;
using tarsilon::os::KnownFolders;
using tarsilon::test::OtherAccount;

namespace {

// The build's output folder that every installation copies its SystemIntegration files from.
const QString kIntegration = QStringLiteral(TARSILON_BIN_DIR "/SystemIntegration");

// `code` stays -1 when the process did not finish in time or did not exit normally, so a test
// expecting 0 or 10 fails instead of reading an exit code that does not exist.
struct ScriptRun
{
    int code = -1;
    QString output;
};

// Waits up to 60 seconds. The output is read whether or not the process finished, and trimmed so
// it prints cleanly in failure messages.
ScriptRun finish(QProcess& process)
{
    ScriptRun result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    result.output = QString::fromUtf8(process.readAll()).trimmed();
    return result;
}

// Merged channels put the scripts' stderr into `output` together with stdout, so one string
// carries every message a test looks for.
ScriptRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return finish(process);
}

// Returned by value, so each caller gets its own copy and can insert variables without changing
// what other runs see.
QProcessEnvironment environment()
{
    return desktopQueryEnvironment();
}

// An installation with the build's SystemIntegration folder and a stand-in helper, in `base` (readable by
// everyone); the folder name holds characters that the Exec quoting must carry. (GIO looks for the Exec
// program before it undoes the "%%" of a "%": registering refuses a path that holds one.)
QString makeInstallation(const QString& base = freshDir("registration"), const QString& name = "Tarsilon $HOME \"q\" 100")
{
    // Lays out `dir/SystemIntegration/<files>` plus `dir/TarsilonExplorerVerb`, the same shape the
    // scripts expect under InstallDir.
    const QString dir = base + "/" + name;
    // EXPECT rather than ASSERT: a missing file is named, and the remaining files are still
    // copied.
    for (const char* name : {"ContextMenuRuntime.ini", "RegisterWin11ContextMenu.sh", "UnregisterWin11ContextMenu.sh", "ContextMenuScriptCommon.sh",
                             "tarsilon-open.desktop", "tarsilon-open-file.desktop", "tarsilon-open-folder.desktop", "tarsilon-mime.xml"})
        EXPECT_TRUE(writeFile(dir + "/SystemIntegration/" + name, readFile(kIntegration + "/" + name))) << name;
    // The helper is only a shell header. Its permissions give read and execute to owner and
    // others, so another account can start it, but no write to the owner; a test that rewrites it
    // must add WriteOwner first.
    EXPECT_TRUE(writeFile(dir + "/TarsilonExplorerVerb", "#!/bin/sh\n"));
    QFile::setPermissions(dir + "/TarsilonExplorerVerb", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                             | QFileDevice::ExeOther);
    return dir;
}

QStringList scriptArguments(const QString& dir, const char* script, const QString& log)
{
    // The script path comes first because /bin/sh runs it; the script takes its inputs as
    // key=value words.
    return {dir + "/SystemIntegration/" + script, "InstallDir=" + dir, "LogPath=" + log};
}

ScriptRun runScript(const QString& dir, const char* script, const QProcessEnvironment& e = environment())
{
    // The log sits beside the installation folder, not inside it.
    return run("/bin/sh", scriptArguments(dir, script, dir + "/../register.log"), e);
}

// The files below `dir`, relative, with their bytes.
QMap<QString, QByteArray> filesBelow(const QString& dir)
{
    // Keys are paths relative to `dir` (the path minus `dir` and one separator), so two snapshots
    // of one scope compare by name. Hidden files are included.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(dir.size() + 1), readFile(path));
    }
    return files;
}

} // namespace

TEST(VerbRegistrationData, TitlesTargetsAndMimePackage)
{
    // Each title with its expected plain text: a trailing "(&C)" goes together with the space
    // before it, "&&" collapses to one "&", and a title without a mark is returned unchanged.
    const struct
    {
        const char* title;
        const char* plain;
    } titles[] = {{"使用Tarsilon打开(&C)", "使用Tarsilon打开"}, {"Open with Tarsilon (&C)", "Open with Tarsilon"},
                  {"&Open && close", "Open & close"}, {"No mark", "No mark"}};
    for (const auto& t : titles)
        EXPECT_EQ(withoutAccelerator(QString::fromUtf8(t.title)), QString::fromUtf8(t.plain)) << t.title;

    QList<RegistrationTarget> targets;
    QString error;
    ASSERT_TRUE(parseRegistrationTargets(readFile(kIntegration + "/ContextMenuInstall.config.json"), &targets, &error)) << qPrintable(error);
    // The shipped config must yield exactly five targets.
    ASSERT_EQ(targets.size(), 5);
    // A target object without its fields is refused, and so is a top-level array instead of an
    // object; the error text is not checked.
    EXPECT_FALSE(parseRegistrationTargets("{\"targets\": [{}]}", &targets, &error));
    EXPECT_FALSE(parseRegistrationTargets("[]", &targets, &error));

    DesktopEntry entry;
    ASSERT_TRUE(DesktopEntry::parse(QString::fromUtf8(readFile(kIntegration + "/tarsilon-open.desktop")), &entry, &error));
    // Our own types only: a type listed here makes the entry a default opener of it.
    EXPECT_EQ(entry.mimeTypes, (QStringList{"application/x-tarsilon-ksx", "application/x-tarsilon-ply"}));
    ASSERT_EQ(entry.actions.size(), 2);
    // The keys without a locale are English, for every locale without its own; Chinese comes with [zh_CN].
    EXPECT_EQ(entry.name, QStringLiteral("Open with Tarsilon"));
    EXPECT_EQ(entry.actions.at(1).name, QStringLiteral("Open this folder with Tarsilon"));
    const QString text = QString::fromUtf8(readFile(kIntegration + "/tarsilon-open.desktop"));
    // Raw lines are searched because the parsed entry does not keep localized keys. The Exec line
    // still holds the @TARSILON_INSTALL_DIR@ placeholder; after registering, the entry names the
    // helper's real path.
    for (const char* line : {"NoDisplay=true\n", "Name=Open with Tarsilon\n", "Comment=Open the selected file or folder with Tarsilon\n",
                             "Name[en]=Open with Tarsilon\n", "Name[zh_CN]=使用Tarsilon打开\n",
                             "Comment[zh_CN]=使用 Tarsilon 打开选中的文件或文件夹\n",
                             "Exec=@TARSILON_INSTALL_DIR@/TarsilonExplorerVerb %F\n", "Name[en]=Open this folder with Tarsilon\n",
                             "Name[zh_CN]=使用Tarsilon打开该文件夹\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    // Matches any line that starts with exactly "Name=" or "Comment=" and holds a character above
    // 0x7F; localized keys such as "Name[zh_CN]=" never match because "[" follows the key.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("^(Name|Comment)=.*[^\\x{0}-\\x{7f}]"),
                                                  QRegularExpression::MultilineOption)))
        << "no Chinese in the untranslated keys";
    // The service menus offer files and folders (folder backgrounds have no freedesktop menu of their own).
    const struct
    {
        const char* file;
        const char* mimeTypes;
        const char* name;
        const char* chineseName;
    } menus[] = {{"tarsilon-open-file.desktop", "application/x-tarsilon-ksx;application/json;application/x-tarsilon-ply;",
                  "Open with Tarsilon", "使用Tarsilon打开"},
                 {"tarsilon-open-folder.desktop", "inode/directory;", "Open this folder with Tarsilon", "使用Tarsilon打开该文件夹"}};
    for (const auto& m : menus) {
        const QString menu = QString::fromUtf8(readFile(kIntegration + "/" + m.file));
        // The file menu's MimeType also lists application/json, which the desktop entry does not,
        // so JSON files get the menu entry without the entry becoming their default opener.
        for (const QString& line : {QStringLiteral("Type=Service"), "MimeType=" + QString::fromLatin1(m.mimeTypes),
                                    "Name=" + QString::fromLatin1(m.name), "Name[zh_CN]=" + QString::fromUtf8(m.chineseName),
                                    QStringLiteral("Exec=@TARSILON_INSTALL_DIR@/TarsilonExplorerVerb %F")})
            EXPECT_TRUE(menu.contains(QRegularExpression("^" + QRegularExpression::escape(line) + "$", QRegularExpression::MultilineOption)))
                << m.file << ": " << line.toStdString();
    }
    const QByteArray mime = readFile(kIntegration + "/tarsilon-mime.xml");
    // The MIME package declares globs for .ply and .ksx only; JSON keeps the type the system
    // already gives it.
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.ply\"/>") && mime.contains("<glob pattern=\"*.ksx\"/>")) << mime.constData();
    EXPECT_FALSE(mime.contains("*.json"));
}

// Registered as root's install (the machine's scope, for every account) and as an account's own, in a scope
// that has no desktop or MIME caches yet and in one that has: GIO then opens our types with the entry and
// folders and JSON with what opened them before (a stand-in file manager, or nothing); the service menus offer
// folders and JSON files; unregistering leaves the scope as it was.
TEST(VerbRegistration, OnlyOurTypesGetTheDefaultAndUnregisteringRestoresTheScope)
{
    // These two checks skip the test, or fail it where the test support requires that, when the
    // tools or a second account are not available.
    if (!gioAvailable())
        TARSILON_SKIP_OR_FAIL("gio (libglib2.0-bin) is not installed");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    // Made inside the other account's folder so that account can reach it when it runs the
    // scripts; this name leaves out the " 100".
    const QString dir = makeInstallation(account.path() + "/installation", "Tarsilon $HOME \"q\"");
    const QString helper = dir + "/TarsilonExplorerVerb";

    // A file manager of the system that opens folders and JSON.
    const QString system = freshDir("registration-system");
    // A desktop entry outside both scopes that claims folders and JSON. update-desktop-database
    // builds its cache so GIO sees it whenever this folder is in XDG_DATA_DIRS.
    ASSERT_TRUE(writeFile(system + "/applications/files.desktop",
                          "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\nMimeType=inode/directory;application/json;\n"));
    ASSERT_EQ(run("update-desktop-database", {system + "/applications"}, environment()).code, 0);
    const QString samples = freshDir("registration-samples");
    // Samples whose types GIO reports before and after registering.
    ASSERT_TRUE(writeFile(samples + "/model.ply", "ply\nformat binary_little_endian 1.0\nend_header\n"));
    ASSERT_TRUE(writeFile(samples + "/scene.ksx", QByteArray(64, '\0')));
    ASSERT_TRUE(writeFile(samples + "/tileset.json", "{}"));

    const struct
    {
        bool machine;
        bool cachesBefore;
        bool fileManager;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, true}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.machine ? "machine" : "account") << " scope, caches before: " << c.cachesBefore
                                        << ", file manager: " << c.fileManager);
        // Numbers the folders of each case so every case starts from fresh ones.
        const QString run_ = QString::number(index++);
        // The scope the scripts write to and the environment they run in: root's below a system root, an
        // account's in its data folder.
        QProcessEnvironment scripts = environment();
        QString scope;
        const QString home = account.path() + "/home-" + run_;
        ASSERT_TRUE(QDir().mkpath(home));
        // Without root the machine cases are skipped with `continue`; the account cases still run,
        // and the end of the test reports that only those ran.
        if (c.machine) {
            if (!OtherAccount::elevated())
                continue;
            const QString root = freshDir("registration-root-" + run_);
            // TARSILON_SYSTEM_ROOT moves the machine scope below a fresh folder, so the scripts
            // write `<root>/usr/local/share` instead of the real system folder.
            scripts.insert("TARSILON_SYSTEM_ROOT", root);
            scope = root + "/usr/local/share";
        } else {
            scope = home + "/.local/share";
            scripts = account.environment(scripts);
            scripts.insert("XDG_DATA_HOME", scope);
        }
        scripts.insert("HOME", home);
        // Creates an unrelated entry and MIME package with their caches. The check after
        // unregistering then requires mimeinfo.cache and mime.cache to return to exactly these
        // bytes; in the other cases both must be absent again.
        if (c.cachesBefore) {
            ASSERT_TRUE(writeFile(scope + "/applications/viewer.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %F\nMimeType=text/x-other;\n"));
            ASSERT_TRUE(writeFile(scope + "/mime/packages/other.xml",
                                  "<?xml version=\"1.0\"?>\n<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                                  "  <mime-type type=\"text/x-other\"><glob pattern=\"*.other\"/></mime-type>\n</mime-info>\n"));
            ASSERT_EQ(run("update-desktop-database", {scope + "/applications"}, environment()).code, 0);
            ASSERT_EQ(run("update-mime-database", {scope + "/mime"}, environment()).code, 0);
        }
        if (!c.machine)
            ASSERT_TRUE(account.giveToAccount(home));
        // In the machine scope the scripts run as this process (root); in an account's scope they
        // run as the other account. Both write to `home/register.log`.
        const auto runAs = [&](const char* script) {
            QProcess process;
            process.setProcessEnvironment(scripts);
            process.setProcessChannelMode(QProcess::MergedChannels);
            const QStringList arguments = scriptArguments(dir, script, home + "/register.log");
            if (c.machine)
                process.start("/bin/sh", arguments);
            else
                account.start(process, "/bin/sh", arguments);
            return finish(process);
        };

        // What any account of the machine, or the account itself, sees.
        QProcessEnvironment query = environment();
        const QString queryHome = freshDir("registration-query-" + run_);
        query.insert("HOME", queryHome);
        query.insert("XDG_CONFIG_HOME", queryHome + "/.config");
        query.insert("XDG_CONFIG_DIRS", queryHome + "/xdg");
        query.insert("XDG_DATA_HOME", c.machine ? queryHome + "/.local/share" : scope);
        query.insert("XDG_DATA_DIRS", (c.machine ? scope + ":" : QString()) + (c.fileManager ? system + ":" : QString()) + "/usr/share");
        // The desktop ids GIO names, as text gtest prints.
        const auto opener = [&](const char* type) { return gioDefaultApplication(type, query).toStdString(); };
        const auto typeOf = [&](const char* file) { return gioContentType(samples + file, query).toStdString(); };
        // Recorded before registering so the checks afterwards can require that folders and JSON
        // keep this opener.
        const std::string folderBefore = opener("inode/directory");
        const std::string jsonBefore = opener("application/json");
        EXPECT_EQ(folderBefore, c.fileManager ? "files.desktop" : "");
        // Snapshot of every file in the scope; after unregistering, the file names must match it
        // exactly.
        const QMap<QString, QByteArray> before = filesBelow(scope);

        const ScriptRun registered = runAs("RegisterWin11ContextMenu.sh");
        ASSERT_EQ(registered.code, 0) << qPrintable(registered.output);
        const QString entryPath = scope + "/applications/tarsilon-open.desktop";
        // The installed entry must pass desktop-file-validate, with its output shown on failure.
        const ScriptRun validation = run("desktop-file-validate", {entryPath}, environment());
        EXPECT_EQ(validation.code, 0) << qPrintable(validation.output);
        DesktopEntry entry;
        QString error;
        ASSERT_TRUE(DesktopEntry::parse(QString::fromUtf8(readFile(entryPath)), &entry, &error)) << qPrintable(error);
        // The parsed Exec is exactly the helper path, placeholder replaced, so the "$HOME" and
        // quotes in the folder name came through the Exec quoting unchanged. The first action does
        // the same.
        EXPECT_EQ(entry.exec, QStringList{helper});
        EXPECT_EQ(entry.actions.at(0).exec, QStringList{helper});
        EXPECT_EQ(entry.icon, dir + "/Resources/Icon/tarsilon_app.png");

        EXPECT_EQ(typeOf("/model.ply"), "application/x-tarsilon-ply");
        EXPECT_EQ(typeOf("/scene.ksx"), "application/x-tarsilon-ksx");
        EXPECT_EQ(opener("application/x-tarsilon-ply"), "tarsilon-open.desktop");
        EXPECT_EQ(opener("application/x-tarsilon-ksx"), "tarsilon-open.desktop");
        // Only our two types get the new entry; folders and JSON keep their earlier opener, or
        // none.
        EXPECT_EQ(opener("inode/directory"), folderBefore);
        EXPECT_EQ(opener("application/json"), jsonBefore);
        EXPECT_EQ(typeOf("/tileset.json"), "application/json");

        // The service menus run the helper as the entry does, for files and for folders; KDE reads an
        // account's own only when they are executable.
        const QRegularExpression execLine(QStringLiteral("^Exec=.*$"), QRegularExpression::MultilineOption);
        const QString expectedExec = execLine.match(QString::fromUtf8(readFile(entryPath))).captured(0);
        for (const char* name : {"tarsilon-open-file.desktop", "tarsilon-open-folder.desktop"}) {
            const QString menu = scope + "/kio/servicemenus/" + name;
            EXPECT_EQ(execLine.match(QString::fromUtf8(readFile(menu))).captured(0), expectedExec) << name;
            EXPECT_EQ(QFileInfo(menu).permissions() & QFileDevice::ExeOther, QFileDevice::ExeOther) << name;
        }
        EXPECT_TRUE(readFile(scope + "/kio/servicemenus/tarsilon-open-folder.desktop").contains("\nMimeType=inode/directory;\n"));

        // Registering again (a repair, the wizard's retry) keeps the record of what the first one created.
        const ScriptRun again = runAs("RegisterWin11ContextMenu.sh");
        ASSERT_EQ(again.code, 0) << qPrintable(again.output);

        const ScriptRun removed = runAs("UnregisterWin11ContextMenu.sh");
        EXPECT_EQ(removed.code, 0) << qPrintable(removed.output);
        // After unregistering, .ksx no longer gets our type, and the .ply type has no opener.
        EXPECT_NE(typeOf("/scene.ksx"), "application/x-tarsilon-ksx");
        EXPECT_EQ(opener("application/x-tarsilon-ply"), "");
        EXPECT_EQ(opener("inode/directory"), folderBefore);
        const QMap<QString, QByteArray> after = filesBelow(scope);
        // The key lists are joined into one string so gtest prints both sides when they differ.
        EXPECT_EQ(QStringList(after.keys()).join(' ').toStdString(), QStringList(before.keys()).join(' ').toStdString());
        // The kio folder, which only registering created, must be gone entirely.
        EXPECT_FALSE(QFileInfo::exists(scope + "/kio"));
        for (const QString& cache : {QStringLiteral("applications/mimeinfo.cache"), QStringLiteral("mime/mime.cache")})
            EXPECT_EQ(after.value(cache), before.value(cache)) << cache.toStdString();
        EXPECT_TRUE(readFile(home + "/register.log").contains("[ContextMenuRegister] Entries written"));
    }
    // Reached after every case; without root this records that the machine cases were not tried.
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("the machine's scope needs root: only the account's was tried");
}

TEST(VerbRegistration, MissingCacheToolOrBrokenInstallation)
{
    const QString dir = makeInstallation();
    // A PATH with the base tools but neither cache tool.
    const QString tools = freshDir("registration-tools");
    for (const char* tool : {"id", "date", "dirname", "mkdir", "mktemp", "chmod", "mv", "rm", "rmdir", "cat", "sed"}) {
        const QString target = QStandardPaths::findExecutable(tool);
        ASSERT_FALSE(target.isEmpty()) << tool;
        ASSERT_TRUE(QFile::link(target, tools + "/" + tool));
    }
    QProcessEnvironment limited = environment();
    limited.insert("PATH", tools);
    // Without the cache tools, registering exits with 10 but still installs the entry in the
    // shared data root, with Exec naming the helper.
    EXPECT_EQ(runScript(dir, "RegisterWin11ContextMenu.sh", limited).code, 10);
    const QString entryPath = KnownFolders::sharedDataRoot() + "/applications/tarsilon-open.desktop";
    DesktopEntry entry;
    QString error;
    ASSERT_TRUE(DesktopEntry::parse(QString::fromUtf8(readFile(entryPath)), &entry, &error)) << qPrintable(error);
    EXPECT_EQ(entry.exec, QStringList{dir + "/TarsilonExplorerVerb"});
    // Unregistering without the cache tools also exits with 10, yet it removes the entry.
    EXPECT_EQ(runScript(dir, "UnregisterWin11ContextMenu.sh", limited).code, 10);
    EXPECT_FALSE(QFile::exists(entryPath));

    // With the MIME package missing from the installation, registering fails with 1 and names the
    // missing file.
    QFile::remove(dir + "/SystemIntegration/tarsilon-mime.xml");
    const ScriptRun broken = runScript(dir, "RegisterWin11ContextMenu.sh");
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.output.contains("tarsilon-mime.xml")) << qPrintable(broken.output);
    // A bare relative path instead of InstallDir=… is refused with 1.
    const ScriptRun relative = run("/bin/sh", {dir + "/SystemIntegration/RegisterWin11ContextMenu.sh", "relative/dir"}, environment());
    EXPECT_EQ(relative.code, 1);
}

// An install folder whose path holds a "%" is refused with code 11 and its reason, before anything is written:
// GIO looks for an Exec program before it undoes the "%%" of a "%", so no entry could start the helper. A folder
// with every other character the Exec quoting has to carry registers, GIO names the entry as the opener of our
// types, and the desktop's open starts the installation's helper with the file.
TEST(VerbRegistration, APercentSignIsRefusedEveryOtherCharacterStartsTheHelper)
{
    if (!gioAvailable())
        TARSILON_SKIP_OR_FAIL("gio (libglib2.0-bin) is not installed");
    const QString samples = freshDir("registration-characters-samples");
    const QString model = samples + "/model.ply";
    ASSERT_TRUE(writeFile(model, "ply\nformat binary_little_endian 1.0\nend_header\n"));
    const struct
    {
        const char* name;
        int code;
    } cases[] = {{"Tarsilon 100%", 11},
                 {"Tarsilon %f", 11},
                 {"Tarsilon $HOME \"q\" 'a' \\b `x` ;#&|<>*?~=(中文)", 0}};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString run_ = QString::number(index++);
        const QString dir = makeInstallation(freshDir("registration-characters-" + run_), QString::fromUtf8(c.name));
        const QString helper = dir + "/TarsilonExplorerVerb";
        const QString started = freshDir("registration-characters-started-" + run_) + "/started";
        // Adds the owner's write permission, which makeInstallation leaves out, so the helper can
        // be rewritten next.
        ASSERT_TRUE(QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
        // The new helper writes `$0` and its arguments one per line to "started.new", then renames
        // it. A single rename means waitUntil never sees a half-written file.
        ASSERT_TRUE(writeFile(helper, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >'" + started.toUtf8() + ".new' && mv -f '"
                                          + started.toUtf8() + ".new' '" + started.toUtf8() + "'\n"));
        // The scope this account registers in: root's below a system root of its own, else its data folder.
        const QString system = freshDir("registration-characters-system-" + run_);
        const QString data = freshDir("registration-characters-data-" + run_);
        QProcessEnvironment scripts = environment();
        // Both variables are set: root registers in the machine scope below `system`, any other
        // account in `data`, and `scope` follows the same choice.
        scripts.insert("TARSILON_SYSTEM_ROOT", system);
        scripts.insert("XDG_DATA_HOME", data);
        const QString scope = OtherAccount::elevated() ? system + "/usr/local/share" : data;
        const QString log = dir + "/../register.log";

        const ScriptRun registered = run("/bin/sh", scriptArguments(dir, "RegisterWin11ContextMenu.sh", log), scripts);
        ASSERT_EQ(registered.code, c.code) << qPrintable(registered.output);
        // A refused run must report the reason both on its output and in the log, and must leave
        // the scope with no files at all.
        if (c.code != 0) {
            EXPECT_TRUE(registered.output.contains("InstallDir contains \"%\"")) << qPrintable(registered.output);
            EXPECT_TRUE(readFile(log).contains("InstallDir contains \"%\""));
            EXPECT_EQ(QStringList(filesBelow(scope).keys()), QStringList()) << "nothing is registered";
            continue;
        }
        // GIO sees only the scope and /usr/share, with a fresh home, so its answer comes from our
        // entry alone.
        QProcessEnvironment query = environment();
        const QString home = freshDir("registration-characters-home-" + run_);
        query.insert("HOME", home);
        query.insert("XDG_CONFIG_HOME", home + "/.config");
        query.insert("XDG_CONFIG_DIRS", home + "/xdg");
        query.insert("XDG_DATA_HOME", scope);
        query.insert("XDG_DATA_DIRS", "/usr/share");
        EXPECT_EQ(gioDefaultApplication("application/x-tarsilon-ply", query), QStringLiteral("tarsilon-open.desktop"));
        QProcess open;
        open.setProcessEnvironment(query);
        open.setProcessChannelMode(QProcess::MergedChannels);
        // `gio open` on the model must exit with 0.
        open.start("gio", {"open", model});
        const ScriptRun opened = finish(open);
        EXPECT_EQ(opened.code, 0) << qPrintable(opened.output);
        // The helper runs on its own once GIO has started it.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(started); })) << "the helper did not start";
        // The helper reports its own path and the model path exactly, one per line, proving that
        // the Exec line carried the folder name intact.
        EXPECT_EQ(QString::fromUtf8(readFile(started)), helper + "\n" + model + "\n");
        // Unregistering this installation must succeed with 0.
        EXPECT_EQ(run("/bin/sh", scriptArguments(dir, "UnregisterWin11ContextMenu.sh", log), scripts).code, 0);
    }
}
