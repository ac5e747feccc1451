// The real viewer, every module of it, ends the three ways it ends in use: SIGTERM, the main window's
// close button (confirmed in its question), and the X server going away under it; at home or with a
// model shown, with the settings panel closed or open. Each time it must end through its stop sequence:
// exit code 0, the session's end record, and no report of a sanitizer on its error output (a sanitized
// build aborts at its first report). Each case runs on an X server of its own.
#include "HostApplication.h"
#include "OwnXServer.h"
#include "SessionLog.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

enum class End { Signal, Quit, LostDisplay };

// The report of UndefinedBehaviorSanitizer or AddressSanitizer in `errors`, from its first line on (leaks
// are not looked for: scripts/sanitize.sh leaves them out).
QByteArray sanitizerReport(const QByteArray& errors)
{
    for (const char* mark : {"runtime error:", "ERROR: AddressSanitizer"}) {
        const int at = errors.indexOf(mark);
        if (at >= 0)
            return errors.mid(qMax(0, errors.lastIndexOf('\n', at) + 1), 6000);
    }
    return {};
}

TEST(ViewerEnd, EveryEndOfTheRealViewerRunsItsStopSequence)
{
    QTemporaryDir app;
    ASSERT_TRUE(tarsilon::test::prepareHostApplication(QDir(app.path()),
                                                       TARSILON_TEST_BIN_DIR "/road-fixtures/libViewerEndProbe.so",
                                                       "ViewerEndProbe", "PrefsSheet"));
    const QString sample = QStringLiteral(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply");
    const struct
    {
        const char* label;
        bool model;
        QStringList steps;
        End end;
    } cases[] = {
        {"SIGTERM at home", false, {}, End::Signal},
        {"SIGTERM with the settings panel open over a model", true, {"loaded", "settings"}, End::Signal},
        {"SIGTERM while the quit question is open", false, {"ask"}, End::Signal},
        {"quit at home", false, {"ask", "quit"}, End::Quit},
        {"quit with the settings panel open over a model", true, {"loaded", "settings", "ask", "quit"}, End::Quit},
        {"display lost with the settings panel open over a model", true, {"loaded", "settings"}, End::LostDisplay},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tarsilon::test::OwnXServer server;
        ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
        const QString report = QDir(app.path()).filePath(QStringLiteral("report-%1").arg(++run));
        QProcess viewer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(server.display()));
        env.insert("TARSILON_TEST_END_REPORT", report);
        env.insert("TARSILON_TEST_END_STEPS", c.steps.join('\n'));
        viewer.setProcessEnvironment(env);
        viewer.setProcessChannelMode(QProcess::SeparateChannels);
        viewer.setStandardOutputFile(QProcess::nullDevice());
        viewer.start(QDir(app.path()).filePath("Tarsilon"), c.model ? QStringList{sample} : QStringList());
        ASSERT_TRUE(viewer.waitForStarted(10000));
        const qint64 pid = viewer.processId();
        const auto reported = [&](const char* record) {
            return tarsilon::test::readFile(report).split('\n').contains(record);
        };
        const char* awaited = c.end == End::Quit ? "quit" : "ready";
        const bool reached = tarsilon::test::waitUntil(
            [&] { return reported(awaited) || viewer.state() == QProcess::NotRunning; }, 240000);
        EXPECT_TRUE(reached && reported(awaited)) << "the steps did not run: " << tarsilon::test::readFile(report).constData();
        QElapsedTimer ending;
        ending.start();
        if (c.end == End::Signal && viewer.state() == QProcess::Running)
            EXPECT_EQ(::kill(pid_t(pid), SIGTERM), 0);
        else if (c.end == End::LostDisplay)
            EXPECT_TRUE(server.end(SIGTERM));
        if (!viewer.waitForFinished(120000)) {
            ADD_FAILURE() << "the viewer runs on";
            viewer.kill();
            viewer.waitForFinished(10000);
            continue;
        }
        std::printf("viewer end: %s: exit %s %d, %lld ms after the end began\n", c.label,
                    viewer.exitStatus() == QProcess::NormalExit ? "code" : "by signal", viewer.exitCode(),
                    static_cast<long long>(ending.elapsed()));
        const QByteArray errors = viewer.readAllStandardError();
        const QByteArray sanitizer = sanitizerReport(errors);
        EXPECT_TRUE(sanitizer.isEmpty()) << sanitizer.constData();
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << "ended by signal " << viewer.exitCode();
        EXPECT_EQ(viewer.exitCode(), 0);
        EXPECT_TRUE(tarsilon::test::sessionEnded(pid)) << "no session end record";
        if (c.end == End::LostDisplay)
            EXPECT_TRUE(tarsilon::test::applicationLogText().contains(QStringLiteral("The connection to the display was lost")));
    }
}

} // namespace
