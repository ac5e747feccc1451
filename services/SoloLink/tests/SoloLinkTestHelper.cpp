// Second process for the SoloLink tests.
//   register <product> <installDir>   upsert this process, print "ok" or the error, stay until stdin closes
//   hold-lock <path> [until-killed]   take an exclusive flock on <path>, print "locked", hold it until stdin
//                                     closes (or until the process is killed)
//   connect-as <uid> <socket> <line>  become <uid>, connect, send <line>, print what came back
//   serve-as <uid> <socket>           become <uid>, listen on <socket> (open to all), print "listening",
//                                     answer one request "accepted" with its request id
//   serve <name>                      an instance's server under <name>: print "listening <socket path as
//                                     clients find it>" (or "failed <why>"), serve until asked to close
//   serve-registered <product> <installDir>
//                                     as serve, under this process's instance name, registered as a viewer is
//   ask <name>                        ask the instance under <name> to close; print its status or the error
#include "TarsilonInstanceRegistry.h"
#include "TarsilonSoloLinkClient.h"
#include "TarsilonSoloLinkServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void waitForStdinClosed()
{
    char buffer[64];
    while (::read(0, buffer, sizeof(buffer)) > 0) {
    }
}

// Drops to `uid` (group and user); says so and returns false when it cannot.
bool becomeAccount(uid_t uid)
{
    if (::setgid(uid) == 0 && ::setuid(uid) == 0)
        return true;
    std::printf("setuid-failed %d\n", errno);
    return false;
}

sockaddr_un unixAddress(const char* socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath, sizeof(address.sun_path) - 1);
    return address;
}

int connectAs(uid_t uid, const char* socketPath, const char* line)
{
    if (!becomeAccount(uid))
        return 2;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(socketPath);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        std::printf("connect-failed %d\n", errno);
        return 0;
    }
    const std::string request = std::string(line) + "\n";
    // A server that refuses the peer may close before the request is written: that is a close, not a
    // crash of this helper by SIGPIPE.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        if (errno == EPIPE || errno == ECONNRESET) {
            std::printf("closed 0\n");
            ::close(fd);
            return 0;
        }
        std::printf("write-failed %d\n", errno);
        return 0;
    }
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string received;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
        received.append(buffer, size_t(n));
    const bool closed = n == 0 || errno == ECONNRESET;
    std::printf("%s %zu\n", closed ? "closed" : "timeout", received.size());
    ::close(fd);
    return 0;
}

int serveAs(uid_t uid, const char* socketPath)
{
    if (!becomeAccount(uid))
        return 2;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = unixAddress(socketPath);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0
        || ::chmod(socketPath, 0777) != 0) {
        std::printf("listen-failed %d\n", errno);
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::string line;
    char c = 0;
    while (peer >= 0 && ::read(peer, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    const QByteArray answer = QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                                        {"requestId", request.value("requestId")},
                                                        {"status", "accepted"}})
                                  .toJson(QJsonDocument::Compact)
        + '\n';
    if (peer >= 0)
        (void)::send(peer, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
    ::unlink(socketPath);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "connect-as" && argc == 5)
        return connectAs(uid_t(std::stoul(argv[2])), argv[3], argv[4]);
    if (mode == "serve-as" && argc == 4)
        return serveAs(uid_t(std::stoul(argv[2])), argv[3]);

    QCoreApplication app(argc, argv);
    if (mode == "register" && argc == 4) {
        TarsilonInstanceRegistry registry(QString::fromLocal8Bit(argv[2]));
        QString error;
        const TarsilonInstanceInfo info =
            registry.createCurrentInstanceInfo(QString::fromLocal8Bit(argv[3]), QCoreApplication::applicationFilePath());
        const bool ok = registry.upsertInstance(info, error);
        std::printf("%s\n", ok ? "ok" : qPrintable(error));
        std::fflush(stdout);
        waitForStdinClosed();
        return ok ? 0 : 1;
    }
    const bool registered = mode == "serve-registered" && argc == 4;
    if ((mode == "serve" && argc == 3) || registered) {
        TarsilonInstanceRegistry registry(QString::fromLocal8Bit(argv[2]));
        const TarsilonInstanceInfo info = registered ? registry.createCurrentInstanceInfo(
                                              QString::fromLocal8Bit(argv[3]), QCoreApplication::applicationFilePath())
                                                     : TarsilonInstanceInfo();
        const QString name = registered ? info.serverName : QString::fromLocal8Bit(argv[2]);
        TarsilonSoloLinkServer server;
        QString error;
        if (!server.start(name, error) || (registered && !registry.upsertInstance(info, error))) {
            std::printf("failed %s\n", qPrintable(error));
            return 1;
        }
        QObject::connect(&server, &TarsilonSoloLinkServer::maintenanceShutdownRequested, &app,
                         [&](const QString&, TarsilonSoloLinkResponse*) { QTimer::singleShot(0, &app, &QCoreApplication::quit); },
                         Qt::DirectConnection);
        // Never outlives a test that failed before asking.
        QTimer::singleShot(120000, &app, &QCoreApplication::quit);
        std::printf("listening %s\n", qPrintable(TarsilonSoloLinkServer::socketPath(name)));
        std::fflush(stdout);
        app.exec();
        server.stop();
        return 0;
    }
    if (mode == "ask" && argc == 3) {
        TarsilonSoloLinkResponse response;
        QString error;
        const bool sent = TarsilonSoloLinkClient().sendMaintenanceShutdown(QString::fromLocal8Bit(argv[2]),
                                                                           QStringLiteral("test"), 10000, response, error);
        std::printf("%s\n", qPrintable(sent ? response.status : error));
        return sent ? 0 : 1;
    }
    if (mode == "hold-lock" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "until-killed"))) {
        const int fd = ::open(argv[2], O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            return 1;
        std::printf("locked\n");
        std::fflush(stdout);
        if (argc == 4) {
            for (;;)
                ::pause();
        }
        waitForStdinClosed();
        return 0;
    }
    std::fprintf(stderr, "usage: %s register|hold-lock|connect-as|serve-as|serve|serve-registered|ask ...\n", argv[0]);
    return 2;
}
