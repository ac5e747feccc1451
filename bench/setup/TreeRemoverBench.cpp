// The tree remover the cleanup script hands its trees to, run as the script runs it, on a chain of folders
// (25,000 deep with one-letter names; 1,000 deep with 255-byte names) and on 100,000 files in 100 folders:
// the wall time of one run (the tree's creation not counted) and the remover's peak resident memory, which
// cannot read below the bench's own ("floor MiB": a spawned child starts as a copy of it).
// Trees are made in the temporary folder (TMPDIR; /dev/shm takes the disk out of the figures).
// TARSILON_BENCH_TREE_REMOVER names another copy of the remover to time instead (an older one).
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QByteArray remover()
{
    const QByteArray other = qgetenv("TARSILON_BENCH_TREE_REMOVER");
    return other.isEmpty() ? QByteArray(TARSILON_SETUP_SCRIPT_DIR "/TarsilonTreeRemover") : other;
}

bool touchAt(int dirFd, const QByteArray& name)
{
    const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

// A chain of `depth` folders named `name` below the new folder `top`, by descriptors, a file at the bottom.
bool makeChain(const QByteArray& top, int depth, const QByteArray& name)
{
    if (::mkdir(top.constData(), 0755) != 0)
        return false;
    int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const int next = ::mkdirat(fd, name.constData(), 0755) == 0
                             ? ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
    }
    const bool made = fd >= 0 && touchAt(fd, "leaf");
    if (fd >= 0)
        ::close(fd);
    return made;
}

// 100 folders of 1,000 files below the new folder `top`.
bool makeFiles(const QByteArray& top)
{
    if (::mkdir(top.constData(), 0755) != 0)
        return false;
    for (int folder = 0; folder < 100; ++folder) {
        const QByteArray path = top + "/tiles-" + QByteArray::number(folder);
        if (::mkdir(path.constData(), 0755) != 0)
            return false;
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool made = fd >= 0;
        for (int file = 0; made && file < 1000; ++file)
            made = touchAt(fd, "tile_" + QByteArray::number(file) + ".bin");
        if (fd >= 0)
            ::close(fd);
        if (!made)
            return false;
    }
    return true;
}

struct Run
{
    bool removed = false;
    double seconds = 0;
    long peakKiB = 0;
};

Run removeWithTheRemover(const QByteArray& top)
{
    Run run;
    QByteArray program = remover();
    QByteArray path = top;
    char* argv[] = {program.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    timespec start {};
    timespec end {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = -1;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage {};
    const bool ended = started && ::wait4(pid, &status, 0, &usage) == pid;
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    run.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    run.peakKiB = usage.ru_maxrss;
    struct stat st {};
    run.removed = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ::lstat(top.constData(), &st) != 0;
    return run;
}

// This process's resident memory in KiB, -1 when it cannot be read.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

template<typename Make>
void timeRemoval(benchmark::State& state, Make make)
{
    long peakKiB = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QByteArray top = QFile::encodeName(dir.filePath(QStringLiteral("Tarsilon")));
        if (!make(top)) {
            state.SkipWithError("the tree cannot be made");
            return;
        }
        const Run run = removeWithTheRemover(top);
        state.SetIterationTime(run.seconds);
        peakKiB = std::max(peakKiB, run.peakKiB);
        if (!run.removed) {
            state.SkipWithError("the remover did not remove the tree");
            return;
        }
    }
    state.counters["peak MiB"] = double(peakKiB) / 1024.0;
    state.counters["floor MiB"] = double(residentKiB()) / 1024.0;
}

void BM_RemoveChain(benchmark::State& state)
{
    const int depth = int(state.range(0));
    timeRemoval(state, [depth](const QByteArray& top) { return makeChain(top, depth, "d"); });
}
BENCHMARK(BM_RemoveChain)->Arg(10000)->Arg(25000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_RemoveChainOfLongNames(benchmark::State& state)
{
    const int depth = int(state.range(0));
    timeRemoval(state, [depth](const QByteArray& top) { return makeChain(top, depth, QByteArray(255, 'n')); });
}
BENCHMARK(BM_RemoveChainOfLongNames)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Remove100000Files(benchmark::State& state)
{
    timeRemoval(state, makeFiles);
    state.counters["files/s"] = benchmark::Counter(100000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Remove100000Files)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
