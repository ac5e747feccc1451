/*
 * Tests how a backend setup or uninstall run becomes a request file and a command line. It covers
 * the CRLF request text and its hash, the ordered setup tokens plus the removal tokens chosen from
 * task and baseline state, and the uninstall tokens. It also covers the logged form of the
 * arguments, argument passing through a real process, and the one-shot cancel flag. baseRequest
 * supplies the shared starting request that each test alters.
 */
#include <TarsilonSetup/BackendRequest.h>
#include <TarsilonSetup/BackendRunner.h>

#include "TestFiles.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

using namespace tarsilon::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Returns empty bytes when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

BackendSetupRequest baseRequest(const QString& folder)
{
    BackendSetupRequest request;
    // "aaa" is on and cloudSync off, so the features token lists only enabled keys in key order:
    // aaa,baseApplication.
    request.requested.features = {{"baseApplication", true}, {"cloudSync", false}, {"aaa", true}};
    request.requested.tasks = {{"contextmenu", true}, {"desktopicon", true}};
    request.requested.deliveryComponents = QStringList{"core", "features\\cloud"};
    request.requested.checkedTasks = QStringList{"contextmenu", "desktopicon"};
    request.requested.languageId = "english";
    // A folder whose name ends in a space goes on as it is.
    request.installDirectory = "/opt/Fixture Viewer ";
    request.requestFile = folder + "/backend_request.inf";
    request.files = {folder + "/backend_install.log", folder + "/progress_events.jsonl",
                     folder + "/operation_result.json", folder + "/cancel_request.flag"};
    return request;
}

} // namespace

TEST(BackendRequest, RequestFileIsSixCrlfLinesAndItsHashIsOnTheCommandLine)
{
    const QString folder = freshDir("request");
    const QString empty = buildBackendRequestText({}, {}, "chinesesimp", "Fixture Viewer");
    // Even with no components or tasks, the text keeps all six keys, the empty ones as
    // "Components=" and "Tasks=".
    EXPECT_EQ(empty.toUtf8(), QByteArray("[Setup]\r\nLang=chinesesimp\r\nGroup=Fixture Viewer\r\nSetupType=custom\r\n"
                                         "Components=\r\nTasks=\r\n"));
    const QString text = buildBackendRequestText({"core", "features\\cloud"}, {"desktopicon"}, "english", "Fixture Viewer");
    BackendSetupRequest request = baseRequest(folder);
    QString error;
    ASSERT_TRUE(writeInstallerRequestFile(request.requestFile, text, &error)) << error.toStdString();
    const QByteArray bytes = readAll(request.requestFile);
    EXPECT_EQ(bytes.count("\r\n"), 6);
    // Six CRLF pairs and twelve CR or LF bytes in all mean no bare line break was written.
    EXPECT_EQ(bytes.count('\r') + bytes.count('\n'), 12);
    EXPECT_TRUE(bytes.endsWith("Tasks=desktopicon\r\n"));
    EXPECT_TRUE(bytes.contains("Components=core,features\\cloud\r\n"));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    // The token holds the hex SHA-256 of the exact bytes on disk, so any byte change in the
    // request file changes it.
    EXPECT_TRUE(buildBackendSetupArguments(request).contains("/TARSILON_REQUEST_SHA256=" + sha));

    request.requestFile = folder + "/missing.inf";
    // With the request file gone the token is still present, with an empty value.
    EXPECT_TRUE(buildBackendSetupArguments(request).contains("/TARSILON_REQUEST_SHA256="));
    EXPECT_FALSE(writeInstallerRequestFile(folder + "/no/such/folder/x.inf", text, &error));
    // The error message carries the unwritable path through its %1 placeholder.
    EXPECT_EQ(error, QString::fromUtf8("无法写入文件：%1").arg(folder + "/no/such/folder/x.inf"));
}

TEST(BackendRequest, SetupArgumentsAreTokensInOrderWithTheOptionalRemovals)
{
    const QString folder = freshDir("setup-args");
    BackendSetupRequest request = baseRequest(folder);
    const QStringList full = buildBackendSetupArguments(request);
    // Twenty-four tokens in a fixed order. The hash is empty because this folder never got a
    // request file, and the install folder keeps its trailing space.
    const QStringList expected{
        "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/RESTARTEXITCODE=3010", "/TARSILON_FEATURES=aaa,baseApplication",
        "/TARSILON_REQUEST_CONTRACT=1", "/TARSILON_REQUEST_SHA256=",
        "/TARSILON_EXPECTED_COMPONENTS=core,features\\cloud", "/TARSILON_EXPECTED_TASKS=contextmenu,desktopicon",
        "/TYPE=custom", "/COMPONENTS=core,features\\cloud", "/TASKS=contextmenu,desktopicon", "/LANG=english",
        "/TARSILON_VERIFY_DESKTOP_SHORTCUT=1", "/CLOSEAPPLICATIONS", "/FORCECLOSEAPPLICATIONS", "/LOGCLOSEAPPLICATIONS",
        "/DIR=/opt/Fixture Viewer ", "/LOADINF=" + folder + "/backend_request.inf", "/LOG=" + folder + "/backend_install.log",
        "/TARSILON_PROGRESS_EVENT_PATH=" + folder + "/progress_events.jsonl",
        "/TARSILON_OPERATION_RESULT_PATH=" + folder + "/operation_result.json", "/TARSILON_BACKEND_MODE=install",
        "/TARSILON_CANCEL_REQUEST_PATH=" + folder + "/cancel_request.flag"};
    EXPECT_EQ(full, expected);

    const QString installed = freshDir("installed");
    const QString unregister = installed + "/SystemIntegration/UnregisterWin11ContextMenu.sh";
    struct Case
    {
        const char* label;
        InstallerOperation operation;
        QMap<QString, bool> tasks;
        QMap<QString, bool> baseline;
        bool restore;
        bool script;
        bool desktopRemoval;
        bool contextRemoval;
    };
    // Desktop removal is added whenever desktopicon is missing or false. Context menu removal is
    // added when a modify drops a task the baseline had on, or when settings are restored and the
    // installed folder holds the unregister script.
    const Case cases[] = {
        {"both tasks", InstallerOperation::Install, {{"contextmenu", true}, {"desktopicon", true}}, {}, false, false, false, false},
        {"no desktopicon entry", InstallerOperation::Install, {{"contextmenu", true}}, {}, false, false, true, false},
        {"desktopicon false", InstallerOperation::Install, {{"contextmenu", true}, {"desktopicon", false}}, {}, false, false, true, false},
        {"modify drops context menu", InstallerOperation::Modify, {{"desktopicon", true}}, {{"contextmenu", true}}, false, false, false, true},
        {"modify never had it", InstallerOperation::Modify, {{"desktopicon", true}}, {{"contextmenu", false}}, false, false, false, false},
        {"restore with script", InstallerOperation::Install, {{"desktopicon", true}}, {}, true, true, false, true},
        {"restore without script", InstallerOperation::Install, {{"desktopicon", true}}, {}, true, false, false, false},
        {"script without restore", InstallerOperation::Install, {{"desktopicon", true}}, {}, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The script is removed before each case so one case's file never carries into the next.
        QFile::remove(unregister);
        if (c.script)
            ASSERT_TRUE(writeFile(unregister));
        BackendSetupRequest r = baseRequest(folder);
        r.operation = c.operation;
        r.requested.tasks = c.tasks;
        r.baseline.tasks = c.baseline;
        r.settingsRestore = c.restore;
        r.installedDirectory = installed;
        const QStringList arguments = buildBackendSetupArguments(r);
        EXPECT_EQ(arguments.mid(0, 24).size(), 24);
        EXPECT_EQ(arguments.contains("/TARSILON_REMOVE_DESKTOP_SHORTCUT=1"), c.desktopRemoval);
        EXPECT_EQ(arguments.contains("/TARSILON_REMOVE_CONTEXT_MENU=1"), c.contextRemoval);
        // Each removal token is added on top of the base 24, so the count is 24 plus one per
        // removal.
        EXPECT_EQ(arguments.size(), 24 + int(c.desktopRemoval) + int(c.contextRemoval));
    }

    request.operation = InstallerOperation::Upgrade;
    EXPECT_TRUE(buildBackendSetupArguments(request).contains("/TARSILON_BACKEND_MODE=upgrade"));
    // An operation value outside the enum falls back to "install".
    EXPECT_EQ(installerOperationWord(static_cast<InstallerOperation>(9)), "install");
}

TEST(BackendRequest, UninstallArgumentsAndTheLogLine)
{
    BackendUninstallRequest request;
    request.files = {"/s/backend_uninstall.log", "/s/p.jsonl", "/s/r.json", "/s/c.flag"};
    request.sessionDirectory = "/s";
    request.userDataRoot = "/home/u/.local/share/Fixture";
    request.userProfile = "/home/u";
    request.userTempRoot = "/tmp";
    QStringList arguments = buildBackendUninstallArguments(request);
    // Fifteen tokens, with the uninstall marker at index 6 and no restart exit code token.
    EXPECT_EQ(arguments.size(), 15);
    EXPECT_EQ(arguments.at(6), "/TARSILON_BACKEND_UNINSTALL=1");
    EXPECT_FALSE(arguments.join(' ').contains("RESTARTEXITCODE"));
    request.deleteMachineData = request.deleteAllUsersData = true;
    arguments = buildBackendUninstallArguments(request);
    // With both delete flags on, their tokens sit at indices 11 and 12, and the user temp root
    // stays last.
    EXPECT_EQ(arguments.mid(11, 2), QStringList({"/TARSILON_DELETE_MACHINE_DATA=1", "/TARSILON_DELETE_ALL_USERS_DATA=1"}));
    EXPECT_EQ(arguments.last(), "/TARSILON_USER_TEMP_ROOT=/tmp");

    const QString line = backendArgumentsForLog({"/VERYSILENT", "/COMPONENTS=", "/TASKS=a,b", "/DIR=/opt/x y", "/LANG=english"});
    // In this line the empty value and the values with a comma or a space are quoted; bare tokens
    // and plain values are not.
    EXPECT_EQ(line, "/VERYSILENT /COMPONENTS=\"\" /TASKS=\"a,b\" /DIR=\"/opt/x y\" /LANG=english");
}

TEST(BackendRequest, AHostilePathArrivesAsOneArgumentAndRunsNothing)
{
    const QString folder = freshDir("hostile");
    // The folder name holds a quote, a newline, command substitutions and a semicolon. If any of
    // them reached a shell, x, y or z would be created.
    const QString dir = folder + "/a\"b\nc $(touch x) `touch y`; touch z";
    BackendSetupRequest request = baseRequest(folder);
    request.installDirectory = dir;
    const QStringList arguments = buildBackendSetupArguments(request);
    const QString record = folder + "/args.bin";
    BackendRunner runner;
    runner.configure(TARSILON_RUNNER_PROBE, QStringList{"args", record} + arguments, folder, false);
    runner.start();
    ASSERT_TRUE(runner.wait(30000));
    ASSERT_EQ(runner.runState(), BackendRunState::Finished);
    // The probe records one NUL-terminated entry per argument, so the empty piece after the last
    // NUL is dropped before counting.
    QList<QByteArray> received = readAll(record).split('\0');
    received.removeLast();
    ASSERT_EQ(received.size(), arguments.size());
    // Index 17 is the /DIR token, which must arrive byte for byte as a single argument.
    EXPECT_EQ(QString::fromUtf8(received.at(17)), "/DIR=" + dir);
    for (const char* name : {"x", "y", "z"})
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + name)) << name;
}

TEST(BackendRequest, CancellationWritesTheFlagOnce)
{
    const QString flag = freshDir("cancel") + "/cancel_request.flag";
    BackendCancellation cancellation;
    QString error;
    EXPECT_TRUE(cancellation.request(flag, &error));
    EXPECT_TRUE(cancellation.isRequested());
    EXPECT_EQ(readAll(flag), QByteArray("cancel"));
    QFile::remove(flag);
    // A second request returns false and does not write the flag again.
    EXPECT_FALSE(cancellation.request(flag, &error));
    EXPECT_FALSE(QFileInfo::exists(flag));
}
