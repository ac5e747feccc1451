/*
 * Runs the built helper as a separate process from throwaway installation folders. Each folder
 * holds the helper, its runtime file and, under the host's name, a program from copyProcessProbe;
 * that program writes a record of how it was started to the file named in
 * TARSILON_TEST_PROBE_RECORD. Tests wait for the record's closing "end" line after the helper has
 * exited, then compare the program, arguments, user id or runtime folder it lists. Around this
 * they check refusals, names that are not UTF-8, where Qt's runtime folder goes when
 * XDG_RUNTIME_DIR is unset, and how signals end the helper. Cases for another account run only
 * when OtherAccount::elevated() is true, and one test needs private mounts.
 */
#include <MountNamespace.h>
#include <OtherAccount.h>
#include <ProcessProbe.h>
#include <RuntimeFolders.h>
#include <os/FileNames.h>
#include <TestFiles.h>

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>

#include <csignal>
#include <cstdio>
#include <optional>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tarsilon::test;

namespace {

// An installation folder with the helper, its runtime file and a recorder named after the host.
QString makeInstallation(const QString& name, const QByteArray& runtimeText)
{
    // The folder name holds a blank, so every path the helper builds from its own location holds
    // one too.
    const QString dir = freshDir(name) + "/Install Dir";
    QDir().mkpath(dir + "/SystemIntegration");
    EXPECT_TRUE(QFile::copy(TARSILON_EXPLORER_VERB, dir + "/TarsilonExplorerVerb"));
    // The helper copy is left readable and executable for its owner only.
    QFile::setPermissions(dir + "/TarsilonExplorerVerb", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(writeFile(dir + "/SystemIntegration/ContextMenuRuntime.ini", runtimeText));
    // The record writer sits beside the helper under the name "Tarsilon", so whatever the helper
    // starts there writes the record.
    EXPECT_TRUE(copyProcessProbe(dir + "/Tarsilon"));
    return dir;
}

// An installation with the shipped runtime file.
QString makeShippedInstallation(const QString& name)
{
    // The file is read from the build tree through TARSILON_BIN_DIR. An empty read is reported as
    // a failure but still yields an installation.
    const QByteArray shipped = readFile(TARSILON_BIN_DIR "/SystemIntegration/ContextMenuRuntime.ini");
    EXPECT_FALSE(shipped.isEmpty());
    return makeInstallation(name, shipped);
}

// Returns the helper's exit code. It returns -1 when the helper ended abnormally and -2 when it
// had not ended within 30 seconds. The record path reaches the started host through the
// environment the helper inherits.
int runHelper(const QString& dir, const QStringList& arguments, const QString& record)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TARSILON_TEST_PROBE_RECORD", record);
    helper.setProcessEnvironment(environment);
    helper.start(dir + "/TarsilonExplorerVerb", arguments);
    if (!helper.waitForFinished(30000))
        return -2;
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

} // namespace

TEST(ExplorerVerbHelper, StartsTheHostBesideItWithScreenPointAndFirstPath)
{
    const QString dir = makeShippedInstallation("helper-launch");
    const QString model = dir + "/../模型 \"one\".ply";
    ASSERT_TRUE(writeFile(model, "ply\n"));
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    // The cursor position is polled until it reads back, because the launch point the helper
    // passes must equal it.
    QCursor::setPos(37, 41);
    ASSERT_TRUE(waitUntil([] { return QCursor::pos() == QPoint(37, 41); }, 5000));

    const QString record = dir + "/../record.txt";
    // Two items are selected but only the first may reach the host; second.ply is never even
    // created.
    ASSERT_EQ(runHelper(dir, {model, dir + "/../second.ply"}, record), 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(record).endsWith("end\n"); }, 10000));
    const QStringList lines = QString::fromUtf8(readFile(record)).split('\n');
    // The host is the "Tarsilon" beside the helper, named by its full path.
    EXPECT_EQ(lines.at(0), "program=" + dir + "/Tarsilon");
    const QStringList arguments = lines.filter(QRegularExpression("^arg="));
    // The model path is expected exactly as given, with its "/../", quotes and Chinese letters, so
    // the helper passes the selected path on without normalising it.
    QStringList expected{"arg=--tarsilon-launch-point=37,41", "arg=" + model};
    const QString screen = QGuiApplication::screenAt(QPoint(37, 41))->name();
    // The screen argument is expected only when the screen under the point has a name, just as
    // buildLaunchArguments drops an empty screen.
    if (!screen.isEmpty())
        expected.prepend("arg=--tarsilon-launch-screen=" + screen);
    EXPECT_EQ(arguments, expected);
}

// A selected name that is not UTF-8, as a path or as a file URL, reaches the viewer as its bytes.
TEST(ExplorerVerbHelper, HandsOnANameThatIsNotTextAsItsBytes)
{
    tarsilon::os::FileNames::installCodec(); // this test's own arguments go as bytes too
    const QString dir = makeInstallation("helper-bytes", readFile(TARSILON_BIN_DIR "/SystemIntegration/ContextMenuRuntime.ini"));
    // The \xe9 byte makes the name invalid UTF-8, and model keeps it as raw bytes for the
    // comparison below.
    const QByteArray model = QFile::encodeName(dir) + "/../lat\xe9.ply";
    ASSERT_TRUE(writeFile(QFile::decodeName(model), "ply\n"));
    const QString record = dir + "/../record.txt";
    // The same name is selected once as a decoded path and once as a file URL percent-encoded
    // except for '/', so both forms of selection are covered.
    for (const QString& selected : {QFile::decodeName(model), QString::fromLatin1("file://" + model.toPercentEncoding("/"))}) {
        SCOPED_TRACE(selected.toStdString());
        // Removing the record between rounds ensures the wait below sees only this round's
        // writing.
        QFile::remove(record);
        ASSERT_EQ(runHelper(dir, {selected}, record), 0);
        ASSERT_TRUE(waitUntil([&] { return readFile(record).endsWith("end\n"); }, 10000));
        // The comparison is made on bytes, so the argument must carry the name's original bytes.
        EXPECT_TRUE(readFile(record).split('\n').contains("arg=" + model)) << readFile(record).toStdString();
    }
}

// Installed in a folder whose name is not text, the helper finds its runtime file and the viewer beside it.
TEST(ExplorerVerbHelper, StartsTheHostFromAnInstallationFolderWhoseNameIsNotText)
{
    tarsilon::os::FileNames::installCodec(); // this test's own paths keep their bytes
    const QString dir = makeShippedInstallation(QFile::decodeName("helper-folder\xe9"));
    ASSERT_TRUE(tarsilon::os::FileNames::holdsKeptBytes(dir)) << "the locale's codec is not UTF-8";
    const QString model = dir + "/../a.ply";
    ASSERT_TRUE(writeFile(model, "ply\n"));
    const QString record = dir + "/../record.txt";
    ASSERT_EQ(runHelper(dir, {model}, record), 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(record).endsWith("end\n"); }, 10000));
    const QList<QByteArray> lines = readFile(record).split('\n');
    // Both lines are compared against the folder's encoded bytes, so the \xe9 in the folder name
    // must survive into the path the helper builds.
    EXPECT_EQ(lines.value(0), "program=" + QFile::encodeName(dir) + "/Tarsilon");
    EXPECT_TRUE(lines.contains("arg=" + QFile::encodeName(model))) << readFile(record).toStdString();
}

TEST(ExplorerVerbHelper, RefusesWithoutExecutableNameOrLocalPath)
{
    // The runtime text has a title but no ExecutableName, so even a valid folder selection must
    // end with exit code 1.
    const QString dir = makeInstallation("helper-refusals", "[ContextMenu]\nMenuTitle=x\n");
    const QString record = dir + "/../record.txt";
    EXPECT_EQ(runHelper(dir, {dir}, record), 1) << "no ExecutableName";
    // From here on the runtime file names the host, so the next two refusals come only from the
    // selection: a remote URL and an empty one.
    ASSERT_TRUE(writeFile(dir + "/SystemIntegration/ContextMenuRuntime.ini", "ExecutableName=Tarsilon\n"));
    EXPECT_EQ(runHelper(dir, {"sftp://host/a.ply"}, record), 1) << "no local path";
    EXPECT_EQ(runHelper(dir, {}, record), 1) << "nothing selected";
    // A short wait gives a host started by mistake time to write its record before the record's
    // absence is checked.
    spin(300);
    EXPECT_FALSE(QFile::exists(record));
}

// Without XDG_RUNTIME_DIR the helper leaves no runtime folder in the temporary folder: neither Qt's own
// "runtime-<user>" nor a private one; for this account and, under root, for another one.
TEST(ExplorerVerbHelper, LeavesNoRuntimeFolderBehind)
{
    const QByteArray shipped = readFile(TARSILON_BIN_DIR "/SystemIntegration/ContextMenuRuntime.ini");
    ASSERT_FALSE(shipped.isEmpty());
    // This matches both "runtime-" and "TarsilonQtRuntime-" entries, hidden and system ones
    // included.
    const auto leftOvers = [](const QString& temporary) {
        return QDir(temporary).entryList({"runtime-*", "TarsilonQtRuntime-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };

    {
        SCOPED_TRACE("this account");
        const QString dir = makeInstallation("helper-runtime", shipped);
        const QString temporary = freshDir("helper-runtime-tmp");
        ASSERT_TRUE(writeFile(temporary + "/model.ply", "ply\n"));
        QProcess helper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With XDG_RUNTIME_DIR removed and TMPDIR set to a fresh folder, any runtime folder made
        // under TMPDIR would show up in leftOvers.
        environment.remove("XDG_RUNTIME_DIR");
        environment.insert("TMPDIR", temporary);
        environment.insert("TARSILON_TEST_PROBE_RECORD", temporary + "/record.txt");
        helper.setProcessEnvironment(environment);
        helper.start(dir + "/TarsilonExplorerVerb", {temporary + "/model.ply"});
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        // Waiting for the record first ensures the listing is taken after the host has run.
        EXPECT_TRUE(waitUntil([&] { return readFile(temporary + "/record.txt").endsWith("end\n"); }, 10000));
        EXPECT_EQ(leftOvers(temporary), QStringList());
    }

    // The second half needs elevation; without it the test ends here without failing.
    if (!OtherAccount::elevated())
        return;
    SCOPED_TRACE("another account");
    ASSERT_EQ(OtherAccount::unavailableReason(), QString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString helperCopy = account.copyProgram(TARSILON_EXPLORER_VERB);
    ASSERT_FALSE(helperCopy.isEmpty()) << account.error().toStdString();
    const QString bin = QFileInfo(helperCopy).path();
    ASSERT_TRUE(writeFile(bin + "/SystemIntegration/ContextMenuRuntime.ini", shipped));
    // The other account must be able to enter the folder and read the runtime file, hence 0755 and
    // 0644; the model gets 0644 below for the same reason.
    ASSERT_EQ(::chmod(QFile::encodeName(bin + "/SystemIntegration").constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(bin + "/SystemIntegration/ContextMenuRuntime.ini").constData(), 0644), 0);
    ASSERT_TRUE(copyProcessProbe(bin + "/Tarsilon"));
    // TMPDIR lies inside the other account's folder, so that is where leftovers are looked for.
    const QString temporary = account.path() + "/tmp";
    const QString model = account.path() + "/model.ply";
    ASSERT_TRUE(writeFile(model, "ply\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(model).constData(), 0644), 0);
    QProcess helper;
    QProcessEnvironment environment = account.environment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", temporary);
    environment.insert("TARSILON_TEST_PROBE_RECORD", temporary + "/record.txt");
    helper.setProcessEnvironment(environment);
    account.start(helper, helperCopy, {model});
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // The record must show uid 65534, so the host ran under that id rather than the test's own;
    // only then is the folder listed.
    EXPECT_TRUE(waitUntil([&] { return readFile(temporary + "/record.txt").contains("uid=65534\n"); }, 10000));
    EXPECT_EQ(leftOvers(temporary), QStringList());
}

// Without XDG_RUNTIME_DIR, with a TMPDIR no base serves from (a name that is not UTF-8, a missing folder,
// another account's shared folder) and no cache fallback, Qt's runtime folder is a private one in the setup's
// last fallback, /tmp, gone with the helper: Qt makes no "runtime-<user>" in the refused folder nor at "/";
// for this account and, under root, for another one.
TEST(ExplorerVerbHelper, WhereNoBaseServesQtsRuntimeFolderIsTheSetupsLastFallback)
{
    const QByteArray shipped = readFile(TARSILON_BIN_DIR "/SystemIntegration/ContextMenuRuntime.ini");
    ASSERT_FALSE(shipped.isEmpty());
    // Under root, a third TMPDIR case, a folder owned by another id, can be set up.
    const bool root = ::geteuid() == 0;
    // Built once before any run, so unchanged() compares "/" with its state at the start of the
    // test.
    const RootRuntimeFolders atRoot;
    // TMPDIR as bytes, through a shell: an environment passed as text cannot carry a name that is not UTF-8.
    const auto escaped = [](const QByteArray& bytes) {
        QString text;
        // Bytes of 0x80 and above, and the backslash, become printf %b octal escapes; other ASCII
        // characters pass through as themselves. For example, 0xE9 (233 = 3·64 + 5·8 + 1) becomes
        // "\0351".
        for (const char c : bytes)
            text += (uchar(c) < 0x80 && c != '\\') ? QString(QLatin1Char(c)) : QString::asprintf("\\0%03o", uint(uchar(c)));
        return text;
    };
    // In the shell, $1 is the escaped TMPDIR: printf decodes it into the variable, which is then
    // exported. shift drops it, and exec runs the remaining arguments, the helper and the model.
    const QString setTemporary = QStringLiteral("TMPDIR=$(printf '%b' \"$1\"); export TMPDIR; shift; exec \"$@\"");

    for (const bool other : {false, true}) {
        // The other account's round needs elevation; break ends the loop after this account's
        // round.
        if (other && !OtherAccount::elevated())
            break;
        SCOPED_TRACE(other ? "another account" : "this account");
        std::optional<OtherAccount> account;
        QString program;
        QString folder; // the refused folders, the model and the cache's file
        QString record;
        if (other) {
            ASSERT_EQ(OtherAccount::unavailableReason(), QString());
            account.emplace();
            ASSERT_TRUE(account->isValid()) << account->error().toStdString();
            program = account->copyProgram(TARSILON_EXPLORER_VERB);
            ASSERT_FALSE(program.isEmpty()) << account->error().toStdString();
            const QString bin = QFileInfo(program).path();
            ASSERT_TRUE(writeFile(bin + "/SystemIntegration/ContextMenuRuntime.ini", shipped));
            ASSERT_EQ(::chmod(QFile::encodeName(bin + "/SystemIntegration").constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(bin + "/SystemIntegration/ContextMenuRuntime.ini").constData(), 0644), 0);
            ASSERT_TRUE(copyProcessProbe(bin + "/Tarsilon"));
            folder = account->path() + "/tmp";
        } else {
            program = makeInstallation("helper-no-base", shipped) + "/TarsilonExplorerVerb";
            folder = freshDir("helper-no-base-tmp");
        }
        record = folder + "/record.txt";
        const QByteArray base = QFile::encodeName(folder);
        const QByteArray notUtf8 = base + "/caf\xe9";
        // An existing folder private to the runner, so only its name keeps it from serving as a
        // base.
        ASSERT_EQ(::mkdir(notUtf8.constData(), 0700), 0);
        const QString model = folder + "/model.ply";
        ASSERT_TRUE(writeFile(model, "ply\n"));
        // "file" is a regular file, so the XDG_CACHE_HOME set below it, folder/file/cache, can
        // never be created, which removes the cache fallback.
        ASSERT_TRUE(writeFile(folder + "/file", "x"));
        if (other)
            ASSERT_TRUE(account->giveToAccount(folder));
        const QByteArray others = base + "/others";
        if (root) {
            ASSERT_EQ(::mkdir(others.constData(), 0700), 0);
            // Under root, "others" becomes a sticky folder open to everyone (01777) and owned by
            // id 4242 rather than by the account running the helper. The mode is set with chmod
            // because mkdir's mode is subject to the umask.
            ASSERT_EQ(::chmod(others.constData(), 01777), 0);
            ASSERT_EQ(::chown(others.constData(), 4242, 4242), 0);
        }

        // These are the three TMPDIR values from which no base can be served: a name that is not
        // UTF-8, a folder that does not exist, and another account's shared folder.
        for (const QByteArray& tmpdir : {notUtf8, base + "/missing", others}) {
            SCOPED_TRACE(tmpdir.toStdString());
            if (tmpdir == others && !root) {
                std::printf("another account's folder: needs root to give it to that account\n");
                continue;
            }
            QFile::remove(record);
            QProcessEnvironment environment = other ? account->environment() : QProcessEnvironment::systemEnvironment();
            environment.remove("XDG_RUNTIME_DIR");
            // TARSILON_PRIVATE_RUNTIME is removed as well, so the helper does not inherit it from
            // the test's own environment.
            environment.remove("TARSILON_PRIVATE_RUNTIME");
            environment.insert("XDG_CACHE_HOME", folder + "/file/cache");
            environment.insert("TARSILON_TEST_PROBE_RECORD", record);
            QProcess helper;
            helper.setProcessEnvironment(environment);
            // sh -c receives the script, "sh" as $0, the escaped TMPDIR as $1, and then the helper
            // and the model.
            const QStringList arguments{"-c", setTemporary, "sh", escaped(tmpdir), program, model};
            if (other)
                account->start(helper, "/bin/sh", arguments);
            else
                helper.start("/bin/sh", arguments);
            ASSERT_TRUE(helper.waitForFinished(30000));
            EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
            ASSERT_TRUE(waitUntil([&] { return readFile(record).endsWith("end\n"); }, 10000));
            // The viewer it started inherited the helper's folder for Qt.
            const QRegularExpressionMatch runtime =
                QRegularExpression("^runtime=(.*)$", QRegularExpression::MultilineOption).match(readFile(record));
            // The runtime line is what the host inherited from the helper, a private folder under
            // /tmp. The next line requires that folder to be gone once the helper has ended.
            EXPECT_TRUE(runtime.captured(1).startsWith("/tmp/TarsilonQtRuntime-")) << readFile(record).toStdString();
            EXPECT_FALSE(QFileInfo::exists(runtime.captured(1))) << runtime.captured(1).toStdString();
            // Qt's runtime entries must appear neither in the refused TMPDIR nor at "/".
            EXPECT_EQ(qtRuntimeEntries(tmpdir), std::string());
            EXPECT_TRUE(atRoot.unchanged()) << qtRuntimeEntries("/");
        }
    }
}

// Where not even the last fallback can take Qt's runtime folder (a /tmp other accounts may change, in a mount
// namespace of the test's own, the test's folder reached through a second mount of it), the helper says so
// and ends before Qt makes "runtime-<user>" there, and starts no viewer.
TEST(ExplorerVerbHelper, WithNoFolderForQtAtAllItSaysSoAndStops)
{
    // When private mounts are unavailable the test goes no further, and TARSILON_SKIP_OR_FAIL
    // decides whether that counts as a skip or a failure.
    if (const QString why = privateMountsMissing(); !why.isEmpty())
        TARSILON_SKIP_OR_FAIL(why.toStdString());
    const QString dir = makeShippedInstallation("helper-no-folder");
    // This is the installation as reached through the second mount, with tempRoot() mounted at
    // /mnt; the script below uses only this path.
    const QString moved = "/mnt" + dir.mid(tempRoot().size());
    ASSERT_TRUE(writeFile(dir + "/../model.ply", "ply\n"));
    // The build's libraries may lie below /tmp too: they are reached through the second mount as well.
    const QString libraries = dir + "/../libraries";
    // An empty folder that serves as the mount point for the build folder.
    ASSERT_TRUE(QDir().mkpath(libraries));
    // Every base is taken away: no XDG_RUNTIME_DIR, no TMPDIR, no TARSILON_PRIVATE_RUNTIME, and a
    // cache home under /dev/null that cannot be made. The script then prints the helper's exit
    // code and lists /tmp, so an output of "exit=1" alone also means /tmp was left empty.
    const QString script = QStringLiteral(
        "env -u XDG_RUNTIME_DIR -u TMPDIR -u TARSILON_PRIVATE_RUNTIME XDG_CACHE_HOME=/dev/null/cache "
        "LD_LIBRARY_PATH=\"$1/../libraries\" "
        "TARSILON_TEST_PROBE_RECORD=\"$1/../record.txt\" \"$1/TarsilonExplorerVerb\" \"$1/../model.ply\"\n"
        "echo \"exit=$?\"\nls -A /tmp\n");
    QString whyNot;
    // TARSILON_BIN_DIR is bound onto the libraries folder, and tempRoot() is mounted recursively
    // at /mnt. /tmp is replaced by a tmpfs of mode 0777, writable by everyone and without the
    // sticky bit.
    const QStringList command = withPrivateMounts({{"--bind", TARSILON_BIN_DIR, libraries},
                                                   {"--rbind", tempRoot(), "/mnt"},
                                                   {"-t", "tmpfs", "-o", "mode=0777", "tmpfs", "/tmp"}},
                                                  {"/bin/sh", "-c", script, "sh", moved}, &whyNot);
    ASSERT_FALSE(command.isEmpty()) << whyNot.toStdString();
    QProcess run;
    run.start(command.first(), command.mid(1));
    ASSERT_TRUE(run.waitForFinished(60000));
    const std::string said = run.readAllStandardError().toStdString();
    // Any name printed by ls after the exit line would make this comparison fail.
    EXPECT_EQ(run.readAllStandardOutput().toStdString(), "exit=1\n") << said;
    EXPECT_NE(said.find("XDG_RUNTIME_DIR is unset, and no private folder for Qt's runtime files could be made"),
              std::string::npos) << said;
    // "$1/../record.txt" under /mnt is this same file, so its absence shows that no host was
    // started.
    EXPECT_FALSE(QFile::exists(dir + "/../record.txt"));
}

// SIGTERM, SIGINT and SIGHUP (a logout, a closed terminal) end the helper through its stop wherever they come:
// no viewer is started after one, Qt's runtime folder goes, the stop logs its end, and the process ends by the
// signal.
TEST(ExplorerVerbHelper, ASignalEndsItThroughItsStopByThatSignal)
{
    const QString dir = makeShippedInstallation("helper-signals");
    const QString model = dir + "/../model.ply";
    ASSERT_TRUE(writeFile(model, "ply\n"));
    // Each case names the stage at which the signal comes, which signal it is, and whether the
    // host has been started by then.
    const struct
    {
        const char* stage;
        int signo;
        bool viewerStarted;
    } cases[] = {{"start", SIGINT, false}, {"application", SIGTERM, false}, {"started", SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stage) + " " + ::strsignal(c.signo));
        const QString temp = freshDir(QStringLiteral("helper-signal-%1-tmp").arg(c.stage));
        // The temporary folder is private to its owner, and the record lives in its parent, so the
        // folder itself must end up empty.
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString record = temp + "/../helper-signal-" + c.stage + ".txt";
        QFile::remove(record);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TARSILON_TEST_PROBE_RECORD", record);
        environment.insert("TMPDIR", temp);
        environment.remove("XDG_RUNTIME_DIR");
        // The stage and signal number reach the helper as "stage:signo" in
        // TARSILON_TEST_SIGNAL_AT.
        environment.insert("TARSILON_TEST_SIGNAL_AT", QStringLiteral("%1:%2").arg(c.stage).arg(c.signo));
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.start(dir + "/TarsilonExplorerVerb", {model});
        ASSERT_TRUE(helper.waitForFinished(30000));
        // A signal ending must show as a crash exit whose exit code equals the signal number.
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(helper.exitCode(), c.signo);
        const QByteArray said = helper.readAllStandardError();
        // The log line about starting the host may appear only in the "started" stage.
        EXPECT_EQ(said.contains("[ExplorerVerb] Started"), c.viewerStarted) << said.toStdString();
        const int noticed = said.indexOf(QStringLiteral("[ExplorerVerb] Signal %1 received: closing the application.").arg(c.signo).toUtf8());
        const int stopped = said.indexOf(QStringLiteral("[ExplorerVerb] Stop done: ending by signal %1.").arg(c.signo).toUtf8());
        // The notice is logged only in the two stages before the host starts, and the stop line
        // must follow it. In the "started" stage, where indexOf gives -1, the stop line need only
        // be present.
        EXPECT_EQ(noticed >= 0, !c.viewerStarted) << said.toStdString();
        EXPECT_GT(stopped, noticed) << said.toStdString();
        // A host started before the signal must still finish its record.
        if (c.viewerStarted)
            EXPECT_TRUE(waitUntil([&] { return readFile(record).endsWith("end\n"); }, 10000));
        // Qt's runtime folder under TMPDIR must be gone after the signal, leaving the folder
        // empty.
        EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            << QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
    }
}
