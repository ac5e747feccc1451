#include <TarsilonVerbPackage/RegistrationData.h>

#include <os/KnownFolders.h>
#include <TestFiles.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tarsilon::test;
using namespace tarsilon::verbpackage;
using tarsilon::os::DesktopEntry;
using tarsilon::os::KnownFolders;

namespace {

const QString kIntegration = QStringLiteral(TARSILON_BIN_DIR "/SystemIntegration");

struct ScriptRun
{
    int code = -1;
    QString output;
};

ScriptRun run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ScriptRun result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    result.output = QString::fromUtf8(process.readAll()).trimmed();
    return result;
}

// The environment of the scripts and of the queries: no desktop session, so xdg-mime answers from the
// freedesktop databases of the install scope.
QProcessEnvironment environment()
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        e.remove(name);
    return e;
}

QProcessEnvironment queryEnvironment()
{
    QProcessEnvironment e = environment();
    e.insert("XDG_DATA_HOME", KnownFolders::sharedDataRoot());
    e.insert("XDG_DATA_DIRS", "/usr/share");
    return e;
}

// An installation with the build's SystemIntegration folder and a stand-in helper; the folder name
// holds characters that the Exec quoting must carry.
QString makeInstallation()
{
    const QString dir = freshDir("registration") + "/Tarsilon $HOME \"q\" 100%";
    for (const char* name : {"ContextMenuRuntime.ini", "RegisterWin11ContextMenu.sh", "UnregisterWin11ContextMenu.sh", "ContextMenuScriptCommon.sh",
                             "tarsilon-open.desktop", "tarsilon-mime.xml"})
        EXPECT_TRUE(writeFile(dir + "/SystemIntegration/" + name, readFile(kIntegration + "/" + name))) << name;
    EXPECT_TRUE(writeFile(dir + "/TarsilonExplorerVerb", "#!/bin/sh\n"));
    QFile::setPermissions(dir + "/TarsilonExplorerVerb", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return dir;
}

ScriptRun runScript(const QString& dir, const char* script, const QProcessEnvironment& e = environment())
{
    return run("/bin/sh", {dir + "/SystemIntegration/" + script, "InstallDir=" + dir, "LogPath=" + dir + "/../register.log"}, e);
}

} // namespace

TEST(VerbRegistrationData, TitlesTargetsAndMimePackage)
{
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
    ASSERT_EQ(targets.size(), 5);
    EXPECT_FALSE(parseRegistrationTargets("{\"targets\": [{}]}", &targets, &error));
    EXPECT_FALSE(parseRegistrationTargets("[]", &targets, &error));

    DesktopEntry entry;
    ASSERT_TRUE(DesktopEntry::parse(QString::fromUtf8(readFile(kIntegration + "/tarsilon-open.desktop")), &entry, &error));
    // Folder backgrounds have no freedesktop entry: four MIME types for five targets.
    EXPECT_EQ(entry.mimeTypes, (QStringList{"application/x-tarsilon-ksx", "application/json", "application/x-tarsilon-ply",
                                            "inode/directory"}));
    ASSERT_EQ(entry.actions.size(), 2);
    // The keys without a locale are English, for every locale without its own; Chinese comes with [zh_CN].
    EXPECT_EQ(entry.name, QStringLiteral("Open with Tarsilon"));
    EXPECT_EQ(entry.actions.at(1).name, QStringLiteral("Open this folder with Tarsilon"));
    const QString text = QString::fromUtf8(readFile(kIntegration + "/tarsilon-open.desktop"));
    for (const char* line : {"NoDisplay=true\n", "Name=Open with Tarsilon\n", "Comment=Open the selected file or folder with Tarsilon\n",
                             "Name[en]=Open with Tarsilon\n", "Name[zh_CN]=使用Tarsilon打开\n",
                             "Comment[zh_CN]=使用 Tarsilon 打开选中的文件或文件夹\n",
                             "Exec=@TARSILON_INSTALL_DIR@/TarsilonExplorerVerb %F\n", "Name[en]=Open this folder with Tarsilon\n",
                             "Name[zh_CN]=使用Tarsilon打开该文件夹\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line;
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("^(Name|Comment)=.*[^\\x{0}-\\x{7f}]"),
                                                  QRegularExpression::MultilineOption)))
        << "no Chinese in the untranslated keys";
    const QByteArray mime = readFile(kIntegration + "/tarsilon-mime.xml");
    EXPECT_TRUE(mime.contains("<glob pattern=\"*.ply\"/>") && mime.contains("<glob pattern=\"*.ksx\"/>")) << mime.constData();
    EXPECT_FALSE(mime.contains("*.json"));
}

TEST(VerbRegistration, RegistersQueriesAndUnregistersInTheInstallScope)
{
    const QString dir = makeInstallation();
    const QString scope = KnownFolders::sharedDataRoot();
    const QString entryPath = scope + "/applications/tarsilon-open.desktop";
    const ScriptRun registered = runScript(dir, "RegisterWin11ContextMenu.sh");
    ASSERT_EQ(registered.code, 0) << qPrintable(registered.output);

    const ScriptRun validation = run("desktop-file-validate", {entryPath}, environment());
    EXPECT_EQ(validation.code, 0) << qPrintable(validation.output);
    DesktopEntry entry;
    QString error;
    ASSERT_TRUE(DesktopEntry::parse(QString::fromUtf8(readFile(entryPath)), &entry, &error)) << qPrintable(error);
    EXPECT_EQ(entry.exec, QStringList{dir + "/TarsilonExplorerVerb"});
    EXPECT_EQ(entry.actions.at(0).exec, QStringList{dir + "/TarsilonExplorerVerb"});
    EXPECT_EQ(entry.icon, dir + "/Resources/Icon/tarsilon_app.png");

    const QString samples = freshDir("registration-samples");
    ASSERT_TRUE(writeFile(samples + "/model.ply", "ply\nformat binary_little_endian 1.0\nend_header\n"));
    ASSERT_TRUE(writeFile(samples + "/scene.ksx", QByteArray(64, '\0')));
    const struct
    {
        const char* arguments;
        const char* answer;
    } queries[] = {{"query filetype model.ply", "application/x-tarsilon-ply"},
                   {"query filetype scene.ksx", "application/x-tarsilon-ksx"},
                   {"query default application/x-tarsilon-ply", "tarsilon-open.desktop"},
                   {"query default application/x-tarsilon-ksx", "tarsilon-open.desktop"}};
    for (const auto& q : queries) {
        QStringList arguments = QString::fromLatin1(q.arguments).split(' ');
        if (arguments.at(1) == "filetype")
            arguments[2] = samples + "/" + arguments[2];
        EXPECT_EQ(run("xdg-mime", arguments, queryEnvironment()).output, q.answer) << q.arguments;
    }

    const ScriptRun removed = runScript(dir, "UnregisterWin11ContextMenu.sh");
    EXPECT_EQ(removed.code, 0) << qPrintable(removed.output);
    EXPECT_FALSE(QFile::exists(entryPath));
    EXPECT_FALSE(QFile::exists(scope + "/mime/packages/tarsilon-mime.xml"));
    EXPECT_NE(run("xdg-mime", {"query", "filetype", samples + "/scene.ksx"}, queryEnvironment()).output,
              "application/x-tarsilon-ksx");
    EXPECT_NE(run("xdg-mime", {"query", "default", "application/x-tarsilon-ply"}, queryEnvironment()).output,
              "tarsilon-open.desktop");
    EXPECT_TRUE(readFile(dir + "/../register.log").contains("[ContextMenuRegister] Entries written"));
}

TEST(VerbRegistration, MissingCacheToolOrBrokenInstallation)
{
    const QString dir = makeInstallation();
    // A PATH with the base tools but neither cache tool.
    const QString tools = freshDir("registration-tools");
    for (const char* tool : {"id", "date", "dirname", "mkdir", "mktemp", "chmod", "mv", "rm", "cat", "sed"}) {
        const QString target = QStandardPaths::findExecutable(tool);
        ASSERT_FALSE(target.isEmpty()) << tool;
        ASSERT_TRUE(QFile::link(target, tools + "/" + tool));
    }
    QProcessEnvironment limited = environment();
    limited.insert("PATH", tools);
    EXPECT_EQ(runScript(dir, "RegisterWin11ContextMenu.sh", limited).code, 10);
    EXPECT_TRUE(QFile::exists(KnownFolders::sharedDataRoot() + "/applications/tarsilon-open.desktop"));
    EXPECT_EQ(runScript(dir, "UnregisterWin11ContextMenu.sh", limited).code, 10);
    EXPECT_FALSE(QFile::exists(KnownFolders::sharedDataRoot() + "/applications/tarsilon-open.desktop"));

    QFile::remove(dir + "/SystemIntegration/tarsilon-mime.xml");
    const ScriptRun broken = runScript(dir, "RegisterWin11ContextMenu.sh");
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.output.contains("tarsilon-mime.xml")) << qPrintable(broken.output);
    const ScriptRun relative = run("/bin/sh", {dir + "/SystemIntegration/RegisterWin11ContextMenu.sh", "relative/dir"}, environment());
    EXPECT_EQ(relative.code, 1);
}
