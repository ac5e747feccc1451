// A program that takes and releases flocks all the time, as a busy database or a build tool beside the
// tests does: it makes COUNT files (300 when not given) in FOLDER, locks them all, prints "ready", then
// releases and takes them again in a loop until it is ended.
// Usage: lock-churn FOLDER [COUNT]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: lock-churn FOLDER [COUNT]\n");
        return 2;
    }
    // Ends with the test that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int count = argc == 3 ? std::atoi(argv[2]) : 300;
    std::vector<int> files;
    for (int i = 0; i < count; ++i) {
        const std::string path = std::string(argv[1]) + "/lock-" + std::to_string(i);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        files.push_back(fd);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        for (const int fd : files)
            (void)::flock(fd, LOCK_UN);
        for (const int fd : files)
            (void)::flock(fd, LOCK_EX);
    }
}
