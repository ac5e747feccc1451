// TarsilonExplorerVerb: the desktop entry's Exec ("%F"). Starts the host executable named by the
// runtime file, beside this helper, detached, with the screen and point under the cursor and the first
// selected path. No window; failures go to stderr with exit code 1.
#include <TarsilonExplorerVerb/ExplorerVerbCore.h>
#include <os/FileNames.h>

#include <os/QtRuntimeFolder.h>

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <cstdio>

using namespace tarsilon::explorerverb;

namespace {

int failWith(const QString& message)
{
    std::fprintf(stderr, "[ExplorerVerb] %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    // Without XDG_RUNTIME_DIR, Qt would leave "runtime-<user>" in the temporary folder: a private folder serves
    // the run instead and goes with it (declared first, so that it outlives the application object).
    tarsilon::os::QtRuntimeFolder runtime(QDir::tempPath());
    QGuiApplication application(argc, argv);
    // The selected names reach the viewer as the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    const QString helperDirectory = QCoreApplication::applicationDirPath();
    const MenuConfiguration configuration = loadMenuConfigurationBeside(helperDirectory, currentUiLocale());

    QString path;
    QString error;
    if (!pathFromSelection(application.arguments().mid(1), &path, &error))
        return failWith(error);
    QString program;
    if (!resolveApplicationPath(helperDirectory, configuration, &program, &error))
        return failWith(error);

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
    if (!QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath()))
        return failWith(QStringLiteral("Cannot start ") + logLine);
    std::fprintf(stderr, "[ExplorerVerb] Started %s\n", qPrintable(logLine));
    return 0;
}
