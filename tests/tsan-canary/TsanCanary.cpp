// Writes one int from a std::thread and from a QTimer slot under the Qt event loop, with nothing
// ordering the two. Under ThreadSanitizer this must be reported.
#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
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

} // namespace

int main(int argc, char** argv)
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
