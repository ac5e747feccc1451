#pragma once
// An X server (Xvfb) of a test's own, to be ended under a program or to start with options the shared
// one lacks. It picks a free display number itself (-displayfd). Without -noreset among `options` it
// resets whenever its last client leaves, as a kiosk's or an xinit session's server does.

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarsilon::test {

class OwnXServer
{
public:
    explicit OwnXServer(const QStringList& options = {})
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
        for (const QString& option : options)
            words.push_back(option.toStdString());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 3);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execvp("Xvfb", argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        QByteArray number;
        char c = 0;
        pollfd wait{fds[0], POLLIN, 0};
        while (m_pid > 0 && ::poll(&wait, 1, 60000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.isEmpty())
            m_display = ":" + number;
    }
    ~OwnXServer() { end(SIGTERM); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Empty when the server did not start.
    QByteArray display() const { return m_display; }
    pid_t pid() const { return m_pid; }

    // Ends the server with `signo` and waits for it; true once it is gone.
    bool end(int signo)
    {
        if (m_pid <= 0)
            return true;
        ::kill(m_pid, signo);
        int status = 0;
        const bool gone = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return gone;
    }

    // True while the server process runs (it ends itself only on a fatal error or with -terminate).
    bool running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }

    // How many sockets of this process are connected to the server.
    int connectionsFromThisProcess() const
    {
        if (m_display.isEmpty())
            return 0;
        const std::string path = "/tmp/.X11-unix/X" + m_display.mid(1).toStdString();
        int count = 0;
        DIR* folder = ::opendir("/proc/self/fd");
        if (!folder)
            return 0;
        while (const dirent* entry = ::readdir(folder)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] == '.' || fd == ::dirfd(folder))
                continue;
            sockaddr_un peer{};
            socklen_t length = sizeof(peer);
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX)
                continue;
            const std::size_t offset = offsetof(sockaddr_un, sun_path);
            if (length <= offset)
                continue;
            std::string name(peer.sun_path, length - offset);
            if (!name.empty() && name[0] == '\0')
                name.erase(0, 1); // abstract address
            while (!name.empty() && name.back() == '\0')
                name.pop_back();
            if (name == path)
                ++count;
        }
        ::closedir(folder);
        return count;
    }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
};

} // namespace tarsilon::test
