// Whether Qt's GUI can start: the platforms as Qt picks them, X11 and Wayland asked for real.
#include "os/DisplayCheck.h"

#include "OwnXServer.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tarsilon::os::DisplayCheck;

namespace {

// Each variable the check reads; Environment saves, sets and restores exactly these, and ignores
// any other keys.
const char* const kVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORM_PLUGIN_PATH",
                                  "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "XDG_RUNTIME_DIR"};

// Sets the variables the check reads for one scope (a null value unsets one), restoring them afterwards.
class Environment
{
public:
    // Each listed variable is first saved if set, then set from values or unset, so a case sees
    // only what it names.
    explicit Environment(const QMap<QByteArray, QByteArray>& values)
    {
        for (const char* name : kVariables) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.insert(name, qgetenv(name));
            if (values.contains(name))
                qputenv(name, values.value(name));
            else
                qunsetenv(name);
        }
    }
    // Variables that were unset before are unset again rather than left empty.
    ~Environment()
    {
        for (const char* name : kVariables) {
            if (m_saved.contains(name))
                qputenv(name, m_saved.value(name));
            else
                qunsetenv(name);
        }
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

// A Unix socket that accepts connections, as a compositor's does; closed and removed at the end.
struct ListeningSocket
{
    // The zeroed address keeps sun_path terminated, since at most its size minus one bytes are
    // copied. listening is false if socket, bind or listen failed.
    explicit ListeningSocket(const QString& path) : path(QFile::encodeName(path))
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, this->path.constData(), sizeof(address.sun_path) - 1);
        listening = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0
                    && ::listen(fd, 4) == 0;
    }
    // The socket file is removed even when binding failed.
    ~ListeningSocket()
    {
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.constData());
    }
    QByteArray path;
    int fd = -1;
    bool listening = false;
};

TEST(DisplayCheck, FollowsQtsChoiceOfPlatform)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        GTEST_SKIP() << "needs the X server of its own that run-on-display.sh gives each test program";
    const QByteArray noServer = tarsilon::test::displayWithoutServer().toLatin1();
    const QString runtime = tarsilon::test::freshDir(QStringLiteral("display-check-runtime"));
    const QString plugins = tarsilon::test::freshDir(QStringLiteral("display-check-plugins"));
    // Only the file's presence in the plug-in path matters to the cases that point
    // QT_QPA_PLATFORM_PLUGIN_PATH here.
    ASSERT_TRUE(tarsilon::test::writeFile(plugins + "/libqwayland-generic.so", "plug-in"));
    // Something listens at wayland-7; nothing exists at wayland-8, which stands for a session
    // whose compositor is gone.
    const ListeningSocket compositor(runtime + "/wayland-7");
    ASSERT_TRUE(compositor.listening);
    const QByteArray runtimeDir = QFile::encodeName(runtime);
    const QByteArray pluginDir = QFile::encodeName(plugins);

    // available and shownDisplay are what the check must report; waylandSet is whether it must see
    // WAYLAND_DISPLAY as set.
    const struct
    {
        const char* label;
        QMap<QByteArray, QByteArray> variables;
        std::vector<const char*> arguments;
        bool available;
        QString shownDisplay;
        bool waylandSet;
    } cases[] = {
        {"an X server that answers", {{"DISPLAY", display}}, {}, true, QString::fromLocal8Bit(display), false},
        {"no DISPLAY", {}, {}, false, "", false},
        {"a DISPLAY without a server", {{"DISPLAY", noServer}}, {}, false, QString::fromLatin1(noServer), false},
        {"control characters shown as ?", {{"DISPLAY", ":9\x1b[2J"}}, {}, false, ":9?[2J", false},
        {"another platform is Qt's affair", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true, "", false},
        {"the -platform argument", {{"QT_QPA_PLATFORM", "xcb"}}, {"-platform", "offscreen"}, true, "", false},
        {"a list falls back to X11", {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", display}}, {}, true,
         QString::fromLocal8Bit(display), false},
        {"a Wayland session without a Wayland plug-in",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", runtimeDir},
          {"QT_QPA_PLATFORM_PLUGIN_PATH", "/nonexistent"}},
         {}, false, "", true},
        {"a Wayland session with plug-in and compositor",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", runtimeDir},
          {"QT_QPA_PLATFORM_PLUGIN_PATH", pluginDir}},
         {}, true, "", false},
        {"a Wayland plug-in but no compositor",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-8"}, {"XDG_RUNTIME_DIR", runtimeDir},
          {"QT_QPA_PLATFORM_PLUGIN_PATH", pluginDir}},
         {}, false, "", true},
        {"GNOME's Wayland session is X11 to Qt",
         {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"WAYLAND_DISPLAY", "wayland-7"},
          {"XDG_RUNTIME_DIR", runtimeDir}, {"QT_QPA_PLATFORM_PLUGIN_PATH", pluginDir}},
         {}, false, "", true},
    };
    // Each case gets a fresh Environment and an argv starting with a program name, plus any
    // -platform arguments.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Environment environment(c.variables);
        std::vector<char*> argv{const_cast<char*>("program")};
        for (const char* argument : c.arguments)
            argv.push_back(const_cast<char*>(argument));
        const DisplayCheck::Result result = DisplayCheck::check(int(argv.size()), argv.data());
        EXPECT_EQ(result.available, c.available);
        EXPECT_EQ(result.display.toStdString(), c.shownDisplay.toStdString());
        EXPECT_EQ(result.waylandSet, c.waylandSet);
    }
}

// A server with no other client resets when the check leaves it, and the application connecting at that
// moment fails: the check keeps its connection until the result lets it go, after the application has
// connected, so the server never sees its last client leave.
TEST(DisplayCheck, HoldsItsConnectionUntilTheApplicationHasItsOwn)
{
    // The server must run without -noreset, so that losing its last client would reset it.
    tarsilon::test::OwnXServer server; // no -noreset: resets as its last client leaves
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    const Environment environment({{"DISPLAY", server.display()}});
    std::vector<char*> argv{const_cast<char*>("program")};

    DisplayCheck::Result result = DisplayCheck::check(int(argv.size()), argv.data());
    ASSERT_TRUE(result.available);
    // Exactly one connection, the check's own, must still be open after check returns.
    EXPECT_EQ(server.connectionsFromThisProcess(), 1) << "the check left the server: it resets under the application";

    // The application connects while the check's connection is still there, then the check lets go.
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    ASSERT_TRUE(xcb);
    // The xcb functions are looked up at run time, as the application's own connection would be
    // made.
    const auto connect = reinterpret_cast<void* (*)(const char*, int*)>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<int (*)(void*)>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<void (*)(void*)>(::dlsym(xcb, "xcb_disconnect"));
    // The application connects while the check still holds its connection, so the server never
    // drops to zero clients.
    void* application = connect(server.display().constData(), nullptr);
    ASSERT_EQ(hasError(application), 0);
    // Releasing the held connection leaves the application's connection working and the server
    // running.
    result.heldConnection.reset();
    EXPECT_EQ(server.connectionsFromThisProcess(), 1);
    EXPECT_EQ(hasError(application), 0);
    EXPECT_TRUE(server.running());
    disconnect(application);
    ::dlclose(xcb);

    // A server that does not answer holds nothing.
    const Environment none({{"DISPLAY", tarsilon::test::displayWithoutServer().toLatin1()}});
    // When no server answers, the result must hold no connection.
    const DisplayCheck::Result refused = DisplayCheck::check(int(argv.size()), argv.data());
    EXPECT_FALSE(refused.available);
    EXPECT_FALSE(refused.heldConnection);
}

} // namespace
