// The wizard of the stub tests. Appends to $TARSILON_TEST_WIZARD_RECORD: "argc=<n>", "cwd=<folder>",
// "umask=<octal>", "tmpdir=<TMPDIR>", "cwdmode=<octal>" and "entry=<name>" for each entry of that folder
// (sorted), waits while $TARSILON_TEST_WIZARD_WAIT names a file that does not exist yet, then exits with
// $TARSILON_TEST_WIZARD_EXIT. With $TARSILON_TEST_WIZARD_BACKEND it first leaves a backend behind, as a run
// left going would: a child that holds the folder (a shared flock) until that file exists, then writes
// "<that file>-seen" and ends; the lock is taken on the highest processor the wizard may use. With
// $TARSILON_TEST_WIZARD_VIEWER it leaves a viewer behind, as Finish's launch does: a child in a session of
// its own that holds nothing of the folder and lives the same way. Either child, sent SIGTERM, writes
// "<that file>-stopped" and ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stopped = 0;

// A child that lives until `release` exists, then writes "<release>-seen"; sent SIGTERM, it writes
// "<release>-stopped" instead. Forked with the handler already in place; the wizard keeps its own.
void leaveChild(const char* release, bool ownSession)
{
    struct sigaction stop {};
    stop.sa_handler = [](int) { g_stopped = 1; };
    struct sigaction before {};
    ::sigaction(SIGTERM, &stop, &before);
    if (::fork() != 0) {
        ::sigaction(SIGTERM, &before, nullptr);
        return;
    }
    if (ownSession)
        ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(null, fd);
    struct stat file;
    while (!g_stopped && ::stat(release, &file) != 0)
        ::usleep(10000);
    if (FILE* mark = std::fopen((std::string(release) + (g_stopped ? "-stopped" : "-seen")).c_str(), "w"))
        std::fclose(mark);
    ::_exit(0);
}

} // namespace

int main(int argc, char**)
{
    const char* recordPath = std::getenv("TARSILON_TEST_WIZARD_RECORD");
    if (recordPath) {
        std::string text = "argc=" + std::to_string(argc) + "\n";
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd))
            text += std::string("cwd=") + cwd + "\n";
        const mode_t mask = ::umask(0);
        ::umask(mask);
        char octal[16];
        std::snprintf(octal, sizeof octal, "%04o", unsigned(mask));
        text += std::string("umask=") + octal + "\n";
        if (const char* temp = std::getenv("TMPDIR"))
            text += std::string("tmpdir=") + temp + "\n";
        struct stat folder;
        if (::stat(".", &folder) == 0) {
            std::snprintf(octal, sizeof octal, "%04o", unsigned(folder.st_mode & 07777));
            text += std::string("cwdmode=") + octal + "\n";
        }
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(".")) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            text += "entry=" + name + "\n";
        if (FILE* file = std::fopen(recordPath, "a")) {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
    }
    if (const char* release = std::getenv("TARSILON_TEST_WIZARD_BACKEND")) {
        // Taken on the highest processor this process may use: the kernel lists locks processor by processor,
        // lowest first, so every lock another program takes and releases comes before this one there.
        cpu_set_t allowed;
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
                if (CPU_ISSET(cpu, &allowed)) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    (void)::sched_setaffinity(0, sizeof one, &one);
                    break;
                }
            }
        }
        const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::flock(folder, LOCK_SH) != 0)
            return 99;
        leaveChild(release, false);
        ::close(folder);
    }
    if (const char* release = std::getenv("TARSILON_TEST_WIZARD_VIEWER"))
        leaveChild(release, true);
    if (const char* wait = std::getenv("TARSILON_TEST_WIZARD_WAIT")) {
        struct stat file;
        while (::stat(wait, &file) != 0)
            ::usleep(10000);
    }
    const char* code = std::getenv("TARSILON_TEST_WIZARD_EXIT");
    return code ? std::atoi(code) : 0;
}
