// Races of our own that ThreadSanitizer must report through scripts/tsan.supp, one per run (the runs halt
// on the first report):
//   TsanCanary qt      one int written from a std::thread and from a QTimer slot under the Qt event loop
//   TsanCanary spdlog  one int written from main and from a sink of ours that a logger calls on a std::thread
// with nothing ordering the two writes.
#include <QCoreApplication>
#include <QTimer>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

int g_unguarded = 0;

__attribute__((noinline)) void writeFromWorker()
{
    g_unguarded = 1;
}

__attribute__((noinline)) void writeFromTimerSlot()
{
    g_unguarded = 2;
}

__attribute__((noinline)) void writeFromSink()
{
    g_unguarded = 3;
}

class CanarySink : public spdlog::sinks::base_sink<std::mutex>
{
protected:
    void sink_it_(const spdlog::details::log_msg&) override { writeFromSink(); }
    void flush_() override {}
};

int raceUnderQt(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::atomic<bool> stop{false};
    std::thread worker([&stop] {
        writeFromWorker();
        while (!stop.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QTimer::singleShot(100, [] { writeFromTimerSlot(); });
    QTimer::singleShot(200, &app, &QCoreApplication::quit);
    app.exec();
    stop = true;
    worker.join();
    return g_unguarded == 2 ? 0 : 1; // read, so that the writes are kept
}

int raceUnderSpdlog()
{
    auto logger = std::make_shared<spdlog::logger>("tsan_canary", std::make_shared<CanarySink>());
    std::thread worker([&logger] { logger->info("canary"); });
    writeFromWorker();
    worker.join();
    return g_unguarded != 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "qt") == 0)
        return raceUnderQt(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "spdlog") == 0)
        return raceUnderSpdlog();
    std::fprintf(stderr, "usage: TsanCanary qt|spdlog\n");
    return 2;
}
