// Registration under contention: N processes upsert their entry into one registry at the same moment.
// Reported per round: the longest time one of them took (its wait for the lock included) and how many
// failed. Run it on an idle machine and beside a parallel build to see what the lock's time limit
// (TarsilonInstanceRegistry::LockTimeoutMs, the longest one holder may keep the lock) has to cover.
#include "TarsilonInstanceRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Outcome
{
    std::int32_t ok = 0;
    std::int64_t ms = 0;
};

// Starts the writers blocked on a pipe, lets them go together, and collects what each took.
std::vector<Outcome> registerTogether(int writers, const QString& product, const QString& executable)
{
    int go[2];
    int results[2];
    if (::pipe(go) != 0 || ::pipe(results) != 0)
        return {};
    std::vector<pid_t> children;
    for (int i = 0; i < writers; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(results[0]);
            char byte;
            while (::read(go[0], &byte, 1) > 0) {
            }
            QElapsedTimer timer;
            timer.start();
            TarsilonInstanceRegistry registry(product);
            QString error;
            Outcome outcome;
            outcome.ok = registry.upsertInstance(registry.createCurrentInstanceInfo("/opt/Tarsilon", executable), error);
            outcome.ms = timer.elapsed();
            const ssize_t written = ::write(results[1], &outcome, sizeof outcome);
            ::_exit(written == sizeof outcome ? 0 : 1);
        }
        if (pid > 0)
            children.push_back(pid);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(go[1]); // every writer starts now
    std::vector<Outcome> outcomes;
    Outcome outcome;
    while (::read(results[0], &outcome, sizeof outcome) == sizeof outcome)
        outcomes.push_back(outcome);
    ::close(results[0]);
    for (const pid_t pid : children)
        ::waitpid(pid, nullptr, 0);
    return outcomes;
}

void ConcurrentRegistration(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "SoloLinkRegistryBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const int writers = int(state.range(0));

    std::int64_t longest = 0;
    std::int64_t failed = 0;
    int round = 0;
    for (auto _ : state) {
        const std::vector<Outcome> outcomes =
            registerTogether(writers, QStringLiteral("Bench%1").arg(round++), executable);
        if (int(outcomes.size()) != writers) {
            state.SkipWithError("a writer did not report");
            break;
        }
        for (const Outcome& o : outcomes) {
            longest = std::max(longest, o.ms);
            failed += o.ok ? 0 : 1;
        }
    }
    state.counters["longest_ms"] = double(longest);
    state.counters["failed"] = double(failed);
}

} // namespace

BENCHMARK(ConcurrentRegistration)->Arg(2)->Arg(8)->Arg(16)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
