#pragma once

// A step of a test that needs an account without root's rights: as root (CI), it runs in a forked child
// that drops to uid and gid 65534 with no supplementary groups; otherwise it runs here. The folders it
// touches must be open to that user (a folder in /tmp, not the run's private root).
#include <QByteArray>

#include <cerrno>
#include <functional>

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unprivileged {

constexpr uid_t kUid = 65534;

// The bytes `step` returns; false when the child could not drop its rights or ended abnormally.
inline bool run(const std::function<QByteArray()>& step, QByteArray* output)
{
    if (::geteuid() != 0) {
        *output = step();
        return true;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        ::alarm(30);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUid) != 0 || ::setuid(kUid) != 0 || ::getuid() != kUid)
            ::_exit(3);
        const QByteArray bytes = step();
        for (qint64 done = 0; done < bytes.size();) {
            const ssize_t n = ::write(pipeFds[1], bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                ::_exit(4);
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    output->clear();
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            output->append(buffer, int(n));
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace unprivileged
