// Events per second through the bus for 1, 8 and 64 handlers: synchronous sends (one answering
// handler; the count is the number of synchronous routes in the table), gather sends (every handler
// answers on the sender's thread) and asynchronous sends delivered through the Qt event loop.
#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "ZornaEventBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

void BM_SyncSend(benchmark::State& state)
{
    app();
    const auto id = ZornaEventType(900);
    std::vector<int> ids;
    ids.push_back(ZornaEventManager::registerSyncEvent(id, [](const QVariant& p) { return p.toList().value(0); }, nullptr));
    // Other routes in the table, as in a running application.
    for (int i = 1; i < state.range(0); ++i)
        ids.push_back(ZornaEventManager::registerSyncEvent(ZornaEventType(901 + i), [](const QVariant& p) { return p; }, nullptr));
    int sum = 0;
    for (auto _ : state)
        sum += ZornaEventManager::sendSyncEventValue<int>(id, 1);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    for (int rid : ids)
        ZornaEventManager::removeEvent(rid);
}
BENCHMARK(BM_SyncSend)->Arg(1)->Arg(8)->Arg(64);

// The synchronous form with many handlers: every handler answers on the sender's thread.
void BM_GatherSend(benchmark::State& state)
{
    app();
    const auto id = ZornaEventType(980);
    std::vector<int> ids;
    for (int i = 0; i < state.range(0); ++i)
        ids.push_back(ZornaEventManager::registerGatherEvent(id, [](const QVariant& p) { return p; }, nullptr));
    long long answers = 0;
    for (auto _ : state)
        answers += ZornaEventManager::sendGatherEvent(id, 1).size();
    state.SetItemsProcessed(state.iterations());
    state.counters["handler_calls_per_s"] = benchmark::Counter(double(answers), benchmark::Counter::kIsRate);
    for (int rid : ids)
        ZornaEventManager::removeEvent(rid);
}
BENCHMARK(BM_GatherSend)->Arg(1)->Arg(8)->Arg(64);

void BM_AsyncSendAndDeliver(benchmark::State& state)
{
    app();
    const auto id = ZornaEventType(1000);
    const int handlers = int(state.range(0));
    long long calls = 0;
    std::vector<int> ids;
    for (int i = 0; i < handlers; ++i)
        ids.push_back(ZornaEventManager::registerEvent(id, [&calls](const QVariant&) { ++calls; }, nullptr,
                                                       EventThreadType::GuiThread));
    constexpr int kBatch = 256;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            ZornaEventManager::sendEvent(id, i);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["handler_calls_per_s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
    for (int rid : ids)
        ZornaEventManager::removeEvent(rid);
}
BENCHMARK(BM_AsyncSendAndDeliver)->Arg(1)->Arg(8)->Arg(64);

} // namespace
