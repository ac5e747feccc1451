/*
 * Decides, before Qt starts its platform, whether any platform Qt would try can reach a display,
 * and lets the caller end the program cleanly when none can. check() builds the candidate list the
 * way the comment above platformCandidates describes: command line, then QT_QPA_PLATFORM, then a
 * session-based default. For xcb it connects to the X server through libxcb; for Wayland it looks
 * for a plug-in and a compositor socket; any other platform is accepted. PlatformStartGuard
 * installs a message handler that holds every non-fatal message. On a fatal message it runs
 * check() again and either passes everything to the previous handler or exits with noDisplay's
 * status. State lives in one global, so only one guard may exist at a time.
 */
#include "os/DisplayCheck.h"
#include "os/QtRuntimeFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace tarsilon::os {

namespace {

// The platforms Qt tries, in order, each without its ":arguments".
QStringList platformCandidates(int argc, char* argv[])
{
    QByteArray names;
    // `i + 1 < argc` ignores a trailing "-platform" that has no value; when the option appears
    // more than once, the last one wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            names = argv[i + 1];
    }
    if (names.isEmpty())
        names = qgetenv("QT_QPA_PLATFORM");
    if (names.isEmpty()) {
        names = "xcb";
        // Only a Wayland session that is not GNOME gets Wayland first. For example,
        // XDG_CURRENT_DESKTOP=KDE gives "wayland;xcb", while "ubuntu:GNOME" stays "xcb".
        if (qgetenv("XDG_SESSION_TYPE") == "wayland") {
            const QByteArray desktops = qgetenv("XDG_CURRENT_DESKTOP").toLower() + ' ' + qgetenv("XDG_SESSION_DESKTOP").toLower();
            if (!desktops.contains("gnome"))
                names = "wayland;xcb";
        }
    }
    QStringList candidates;
    for (const QString& entry : QString::fromLocal8Bit(names).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        candidates << entry.section(QLatin1Char(':'), 0, 0).trimmed();
    return candidates;
}

// Connects to the X server through the library Qt's X11 platform uses anyway. The connection is kept in
// `held` while it answers: a server that resets when its last client leaves would otherwise reset as this
// one leaves, just as the application connects. When the library cannot be loaded the decision is left to Qt.
bool xServerAnswers(const QByteArray& display, std::shared_ptr<void>* held)
{
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    // A null return means the library could not be loaded, and that is treated as "answers" so
    // that Qt makes the decision.
    if (!xcb)
        return true;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    if (!connect || !hasError || !disconnect) {
        ::dlclose(xcb);
        return true;
    }
    void* connection = connect(display.constData(), nullptr);
    const bool answers = connection && hasError(connection) == 0;
    if (!answers) {
        if (connection)
            disconnect(connection);
        ::dlclose(xcb);
        return false;
    }
    // `held` now owns both the connection and the library handle; both are released when the last
    // copy of the shared pointer goes.
    held->reset(connection, [xcb, disconnect](void* c) {
        disconnect(c);
        ::dlclose(xcb);
    });
    return true;
}

// A Wayland platform plug-in where Qt looks for platform plug-ins.
bool waylandPluginInstalled()
{
    QStringList folders;
    if (const QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !path.isEmpty())
        folders << path;
    for (const QString& path : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << path + QStringLiteral("/platforms");
    folders << QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    // Covers platform plug-ins shipped in a "platforms" folder next to the executable.
    const QString executable = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!executable.isEmpty())
        folders << QFileInfo(executable).absolutePath() + QStringLiteral("/platforms");
    for (const QString& folder : folders) {
        if (!QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// A compositor accepts a connection on the socket WAYLAND_DISPLAY names ("wayland-0" when unset),
// relative to XDG_RUNTIME_DIR unless absolute.
bool compositorAnswers()
{
    QByteArray name = qgetenv("WAYLAND_DISPLAY");
    if (name.isEmpty())
        name = "wayland-0";
    QByteArray path = name;
    if (!name.startsWith('/')) {
        const QByteArray runtime = QtRuntimeFolder::userRuntimeFolder();
        // Without a runtime folder, a relative socket name cannot be resolved, so no compositor is
        // assumed.
        if (runtime.isEmpty())
            return false;
        path = runtime + '/' + name;
    }
    sockaddr_un address{};
    // The zeroed address supplies the terminating zero only if the path is shorter than sun_path;
    // a longer path is rejected rather than truncated.
    if (path.size() >= int(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true; // cannot tell: left to Qt
    // A successful connect shows that something listens on the socket; the socket is closed at
    // once.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

// Owned copies of a message, because the context's strings are only borrowed for the duration of
// the handler call.
struct HeldMessage
{
    QtMsgType type;
    int line;
    QByteArray file;
    QByteArray function;
    QByteArray category;
    QString text;
};

// The guard's state; main thread only (Qt's platform start runs there).
struct StartGuardState
{
    int argc = 0;
    char** argv = nullptr;
    std::function<int(const DisplayCheck::Result&)> noDisplay;
    QtMessageHandler previous = nullptr;
    std::vector<HeldMessage> held;

    void passHeldOn() const
    {
        for (const HeldMessage& m : held)
            previous(m.type, QMessageLogContext(m.file.constData(), m.line, m.function.constData(), m.category.constData()),
                     m.text);
    }
};
StartGuardState* g_startGuard = nullptr;

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    StartGuardState* guard = g_startGuard;
    // Non-fatal messages are buffered rather than printed, so that when there is no display only
    // noDisplay's output is seen.
    if (type != QtFatalMsg) {
        guard->held.push_back({type, context.line, QByteArray(context.file), QByteArray(context.function),
                            QByteArray(context.category), text});
        return;
    }
    // The fatal message is taken as the moment Qt's platform start failed; the display is checked
    // again at that point to decide who explains the failure.
    const DisplayCheck::Result display = DisplayCheck::check(guard->argc, guard->argv);
    if (display.available) {
        // Not the display: Qt's own report, with what it said before.
        guard->passHeldOn();
        guard->held.clear();
        guard->previous(type, context, text);
        return;
    }
    const int result = guard->noDisplay(display);
    // All streams are flushed because _exit skips the exit handlers that would otherwise flush
    // them.
    std::fflush(nullptr);
    ::_exit(result);
}

// Control characters become '?', so a DISPLAY value containing a newline is shown on one line.
QString printable(const QByteArray& text)
{
    QString shown = QString::fromLocal8Bit(text);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    }
    return shown;
}

} // namespace

DisplayCheck::Result DisplayCheck::check(int argc, char* argv[])
{
    const QByteArray display = qgetenv("DISPLAY");
    Result result;
    result.display = printable(display);
    const QStringList candidates = platformCandidates(argc, argv);
    // An empty list only happens when the names given contain nothing but separators.
    result.available = candidates.isEmpty(); // nothing named: left to Qt
    for (const QString& platform : candidates) {
        if (platform == QLatin1String("xcb")) {
            // An empty DISPLAY skips xcb without trying to connect. A successful connection stays
            // in result.heldConnection for the caller to keep.
            if (!display.isEmpty() && xServerAnswers(display, &result.heldConnection)) {
                result.available = true;
                break;
            }
        } else if (platform.startsWith(QLatin1String("wayland"))) {
            if (waylandPluginInstalled() && compositorAnswers()) {
                result.available = true;
                break;
            }
        } else {
            result.available = true;
            break;
        }
    }
    // Set only when no platform was found, to tell apart a failed Wayland attempt.
    result.waylandSet = !result.available && !qgetenv("WAYLAND_DISPLAY").isEmpty();
    return result;
}

PlatformStartGuard::PlatformStartGuard(int argc, char* argv[], std::function<int(const DisplayCheck::Result&)> noDisplay)
{
    Q_ASSERT(!g_startGuard);
    auto* state = new StartGuardState;
    state->argc = argc;
    state->argv = argv;
    state->noDisplay = std::move(noDisplay);
    g_startGuard = state;
    // The previous handler is kept for passHeldOn and for the destructor to restore.
    state->previous = qInstallMessageHandler(&onStartMessage);
}

PlatformStartGuard::~PlatformStartGuard()
{
    StartGuardState* state = g_startGuard;
    // The handler is restored before the held messages are passed on, so they reach the previous
    // handler in their original order.
    qInstallMessageHandler(state->previous);
    g_startGuard = nullptr;
    state->passHeldOn();
    delete state;
}

} // namespace tarsilon::os
