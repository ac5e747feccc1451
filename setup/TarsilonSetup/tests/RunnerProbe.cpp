// Launchers and workers for the runner tests (no Qt):
//   exit CODE                       ends with CODE
//   touch FILE                      creates FILE and ends with 0
//   launch CODE WORKER_CODE MS      starts a copy of itself named "_unins.tmp" that sleeps MS ms and ends
//                                   with WORKER_CODE, then ends with CODE at once
//   adopt MS                        starts a "_unins.tmp" copy that sleeps MS ms, prints its pid and waits
//                                   for stdin to close (a worker of another parent)
//   sleep MS CODE                   sleeps, then ends with CODE
//   args FILE ...                   writes the remaining arguments to FILE, each ended by a NUL byte
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string selfPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// Copies this program to a fresh folder as "_unins.tmp"; its path, or empty.
std::string workerCopy()
{
    // Under the test program's own temporary folder, which its runner removes.
    const char* temp = std::getenv("TMPDIR");
    std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/tarsilon-probe-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return {};
    const std::string target = std::string(folder) + "/_unins.tmp";
    FILE* in = std::fopen(selfPath().c_str(), "rb");
    FILE* out = std::fopen(target.c_str(), "wb");
    if (!in || !out)
        return {};
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
        std::fwrite(chunk, 1, n, out);
    std::fclose(in);
    std::fclose(out);
    ::chmod(target.c_str(), 0755);
    return target;
}

pid_t startWorker(const std::string& path, const char* ms, const char* code)
{
    char mode[] = "sleep";
    std::string program = path;
    char* argv[] = {program.data(), mode, const_cast<char*>(ms), const_cast<char*>(code), nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "touch" && argc > 2) {
        FILE* f = std::fopen(argv[2], "w");
        return f && std::fclose(f) == 0 ? 0 : 1;
    }
    if (mode == "args" && argc > 2) {
        FILE* f = std::fopen(argv[2], "wb");
        for (int i = 3; f && i < argc; ++i)
            std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, f);
        return f && std::fclose(f) == 0 ? 0 : 1;
    }
    if (mode == "sleep" && argc > 3) {
        ::usleep(useconds_t(std::atoi(argv[2])) * 1000);
        return std::atoi(argv[3]);
    }
    if (mode == "launch" && argc > 4) {
        const std::string worker = workerCopy();
        if (worker.empty() || startWorker(worker, argv[4], argv[3]) < 0)
            return 99;
        return std::atoi(argv[2]);
    }
    if (mode == "adopt" && argc > 2) {
        const std::string worker = workerCopy();
        const pid_t pid = worker.empty() ? -1 : startWorker(worker, argv[2], "0");
        std::printf("%d\n", int(pid));
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        return 0;
    }
    return 98;
}
