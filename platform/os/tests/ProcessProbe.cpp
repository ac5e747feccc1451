// A small program for the process tests, without project libraries so that copies of it run anywhere.
//   wait [ignore-term]  prints "ready", then waits for a signal (SIGTERM ignored with ignore-term)
//   record <file>       appends what it was started with to <file> and exits
// With TARSILON_TEST_PROBE_RECORD set, any other start records into that file.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int record(const char* file, int argc, char** argv)
{
    std::string text = "program=" + std::string(argv[0]) + "\n";
    text += "uid=" + std::to_string(::getuid()) + "\n";
    const char* home = std::getenv("HOME");
    text += "home=" + std::string(home ? home : "") + "\n";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    text += "runtime=" + std::string(runtime ? runtime : "") + "\n";
    const char* temporary = std::getenv("TMPDIR");
    text += "tmpdir=" + std::string(temporary ? temporary : "") + "\n";
    for (int i = 1; i < argc; ++i)
        text += "arg=" + std::string(argv[i]) + "\n";
    text += "end\n";
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return 2;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "wait") == 0) {
        if (argc >= 3 && std::strcmp(argv[2], "ignore-term") == 0)
            std::signal(SIGTERM, SIG_IGN);
        std::printf("ready\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (argc >= 3 && std::strcmp(argv[1], "record") == 0)
        return record(argv[2], argc, argv);
    if (const char* file = std::getenv("TARSILON_TEST_PROBE_RECORD"))
        return record(file, argc, argv);
    return 1;
}
