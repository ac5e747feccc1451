// TarsilonExplorerVerb: the desktop entry's Exec ("%F"). Starts the host executable named by the
// runtime file, beside this helper, detached, with the screen and point under the cursor and the first
// selected path. No window; failures go to stderr with exit code 1.
#include <TarsilonExplorerVerb/ExplorerVerbCore.h>
#include <os/FileNames.h>
#include <os/QtRuntimeFolder.h>
#include <os/StopSignals.h>

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <cstdio>
#include <optional>

using namespace tarsilon::explorerverb;
using tarsilon::os::StopSignals;

namespace {

int failWith(const QString& message)
{
    std::fprintf(stderr, "[ExplorerVerb] %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // A logout's or a closed terminal's SIGTERM, SIGINT or SIGHUP ends the helper at its next step, through
    // its stop; no viewer is started after one.
    StopSignals stopSignals(QStringLiteral("[ExplorerVerb]"));
    StopSignals::reachedTestStage("start");
    // Before Qt takes the helper's path and the selection: names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    // Without XDG_RUNTIME_DIR, Qt would leave "runtime-<user>" in the temporary folder, or at "/": a private
    // folder in the account's temporary base, or in the setup's last fallback, serves the run instead and goes
    // with it; where none can be made, the helper says so and ends before Qt makes its own.
    tarsilon::os::QtRuntimeFolder runtime;
    if (const QString missing = runtime.missingText(); !missing.isEmpty()) {
        StopSignals::endAsReceived();
        return failWith(missing);
    }
    std::optional<QGuiApplication> application;
    application.emplace(argc, argv);
    // The stop sequence; a signal received then ends the process as its default action would.
    const auto finish = [&](int code) {
        application.reset();
        runtime.release();
        StopSignals::endAsReceived();
        return code;
    };
    StopSignals::reachedTestStage("application");
    if (stopSignals.shutdownRequested())
        return finish(1);

    const QString helperDirectory = QCoreApplication::applicationDirPath();
    const MenuConfiguration configuration = loadMenuConfigurationBeside(helperDirectory, currentUiLocale());
    QString path;
    QString error;
    if (!pathFromSelection(QCoreApplication::arguments().mid(1), &path, &error))
        return finish(failWith(error));
    QString program;
    if (!resolveApplicationPath(helperDirectory, configuration, &program, &error))
        return finish(failWith(error));

    std::optional<QPoint> cursor;
    QString screenName;
    if (QGuiApplication::primaryScreen()) {
        cursor = QCursor::pos();
        const QScreen* screen = QGuiApplication::screenAt(*cursor);
        if (!screen)
            screen = QGuiApplication::primaryScreen(); // the nearest one
        screenName = screen->name();
    }
    const QStringList arguments = buildLaunchArguments(path, cursor, screenName);
    const QString logLine = commandLineForLog(program, arguments);
    if (stopSignals.shutdownRequested())
        return finish(1);
    if (!QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath()))
        return finish(failWith(QStringLiteral("Cannot start ") + logLine));
    std::fprintf(stderr, "[ExplorerVerb] Started %s\n", qPrintable(logLine));
    StopSignals::reachedTestStage("started");
    return finish(0);
}
