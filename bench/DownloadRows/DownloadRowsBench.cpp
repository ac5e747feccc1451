// Painting 1,000 Download Center rows offscreen, one repaint of a full window of rows (budget: 16 ms on
// the GUI thread), and applyCompletedDownloads over 2,000 history records.
#include "DownloadCenterItems.h"
#include "ResourceCenterDownloadCenterView.h"
#include "ResourceCenterDownloadItemDelegate.h"
#include "VespiraRegions.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxListView.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace ResourceCenterDownloadCenter;
using namespace ResourceCenterVespira;

namespace {

// The number of rows in the model; the offscreen paint benchmark draws every one of them per
// iteration.
constexpr int kRows = 1000;
constexpr int kRecords = 2000;
// The budget is only reported as a counter and printed; exceeding it does not fail the run.
constexpr double kFrameBudgetMs = 16.0;

// Even i gives completed history rows and odd i gives active tasks. Odd multiples of 3 are
// Verifying with progress -1, and other odd rows are Downloading. For example, i = 3 gives task:3,
// Verifying; i = 4 gives history:4, Downloaded; i = 5 gives Downloading at 5%.
ResourceCenterDownloadItem row(int i)
{
    ResourceCenterDownloadItem item;
    const bool completed = i % 2 == 0;
    item.key = QStringLiteral("%1:%2").arg(completed ? "history" : "task").arg(i);
    item.entryId = QStringLiteral("entry-%1").arg(i);
    item.fileName = QStringLiteral("Survey block %1 of the northern harbour.ply").arg(i);
    item.resultTypeId = QStringLiteral("3DGS");
    item.dataFormatName = QStringLiteral("PLY");
    item.orgName = QStringLiteral("Survey Co");
    item.siteName = QStringLiteral("Pier %1").arg(i % 17);
    item.dataSetName = QStringLiteral("Harbour 2026");
    item.completed = completed;
    item.status = completed ? Downloaded : (i % 3 == 0 ? Verifying : Downloading);
    item.totalBytes = 512ll * 1024 * 1024;
    // The 512ll literal keeps the product in 64 bits before the division; for example, i = 50
    // gives 536,870,912 × 50 / 100 = 268,435,456 bytes.
    item.receivedBytes = item.totalBytes * (i % 100) / 100;
    item.progressPercent = item.status == Verifying ? -1 : i % 100;
    // Completed rows carry -1 for speed and remaining time.
    item.displayedSpeedBytesPerSecond = completed ? -1 : 4 * 1024 * 1024;
    item.displayedRemainingSeconds = completed ? -1 : 120;
    item.availability = completed ? QStringLiteral("Available") : QString();
    item.directoryPath = QStringLiteral("/srv/downloads/Survey Co/block-%1").arg(i);
    item.localPath = item.directoryPath + QStringLiteral("/scene.ply");
    // Only completed rows whose index is a multiple of 10 are unread.
    item.unread = completed && i % 10 == 0;
    // Each row completes one second after the previous one, so the timestamps are distinct.
    item.completedAtUtc = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(i);
    return item;
}

// The members are constructed in declaration order, so the model exists before the table and view
// that point at it, and it is destroyed after them.
struct Rows
{
    QStandardItemModel model{0, 1};
    // The table writes rows into the model; upsertItem fills it.
    DownloadItemTable table{&model};
    UxListView view;
    ResourceCenterDownloadItemDelegate* delegate = nullptr;

    Rows()
    {
        view.setModel(&model);
        view.setUniformItemSizes(true);
        // The delegate is parented to the view, which deletes it. The raw pointer is kept so that
        // paint can be called directly.
        delegate = new ResourceCenterDownloadItemDelegate(&view);
        view.setItemDelegate(delegate);
        for (int i = 0; i < kRows; ++i)
            table.upsertItem(row(i));
        view.resize(1280, 1000); // ten rows, a full window
        view.show();
        // Showing the view and processing events lets layout and the first paint finish before
        // anything is timed.
        QApplication::processEvents();
    }
};

// Built on first use, destroyed in main before the application object.
std::unique_ptr<Rows> g_rows;

// Built lazily so that the QApplication created in main already exists when the widgets are
// constructed.
Rows& rows()
{
    if (!g_rows)
        g_rows = std::make_unique<Rows>();
    return *g_rows;
}

void PaintRowsOffscreen(benchmark::State& state)
{
    Rows& r = rows();
    // Every row paints into the same 1280 × 100 rect of this image, overwriting the last.
    QImage image(1280, 100, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.initFrom(r.view.viewport());
    option.widget = &r.view;
    // The option takes palette and font from the viewport, is marked enabled, and keeps one fixed
    // rect for all rows.
    option.state |= QStyle::State_Enabled;
    option.rect = QRect(0, 0, 1280, 100);
    for (auto _ : state) {
        // The painter is opened per iteration, so begin and end costs are included.
        QPainter painter(&image);
        for (int i = 0; i < kRows; ++i)
            r.delegate->paint(&painter, option, r.model.index(i, 0));
    }
    state.counters["rows"] = kRows;
    // The counter is a rate of rows per second, then inverted, so it reports the time per row.
    state.counters["us_per_row"] =
        benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PaintRowsOffscreen)->Unit(benchmark::kMillisecond);

void RepaintFullWindow(benchmark::State& state)
{
    Rows& r = rows();
    // The image matches the viewport, so each render is one full-window repaint.
    QImage image(r.view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        r.view.viewport()->render(&image);
        // Keeps the slowest single repaint in milliseconds, not the mean; that worst value is what
        // is compared with the budget.
        worst = qMax(worst, timer.nsecsElapsed() / 1e6);
    }
    state.counters["budget_ms"] = kFrameBudgetMs;
    state.counters["worst_ms"] = worst;
    // Printed once after the loop, with the verdict based on the worst repaint.
    std::printf("full-window repaint: worst %.2f ms against the %.0f ms budget (%s)\n", worst, kFrameBudgetMs,
                worst <= kFrameBudgetMs ? "within" : "OVER");
}
BENCHMARK(RepaintFullWindow)->Unit(benchmark::kMillisecond);

// Returns 2000 records with distinct recordId (1..2000), paths, cloudResourceId and
// downloadCompletionId, so none of them collapse into one another.
QList<QJsonObject> historyRecords()
{
    QList<QJsonObject> records;
    records.reserve(kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const QJsonObject metadata{{"fileName", QStringLiteral("Block %1.ply").arg(i)},
                                   {"serviceRegion", "europe"},
                                   {"accountScopeId", "scope"},
                                   {"cloudResourceId", QStringLiteral("res-%1").arg(i)},
                                   {"cloudVersion", "md5=x|size=1"},
                                   {"state", "Downloaded"},
                                   {"orgName", "Survey Co"},
                                   {"dataSetName", "Harbour"},
                                   {"sizeBytes", 1024 * 1024},
                                   {"committedAtUtc", "2026-03-01T08:00:00.000Z"},
                                   {"downloadCompletionId", QStringLiteral("c-%1").arg(i)}};
        records << QJsonObject{{"recordId", i + 1},
                               {"directoryPath", QStringLiteral("/srv/downloads/block-%1").arg(i)},
                               {"entryPath", QStringLiteral("/srv/downloads/block-%1/scene.ply").arg(i)},
                               {"availability", "Available"},
                               {"historyVisible", true},
                               {"metadata", metadata}};
    }
    return records;
}

void ApplyCompletedDownloads(benchmark::State& state)
{
    // The records are built once, outside the timing.
    const QList<QJsonObject> records = historyRecords();
    ResourceCenterDownloadCenterView page;
    page.resize(1280, 900);
    // The page is filled before the loop, so the loop measures reapplying an identical list to a
    // page that already holds all rows.
    page.applyCompletedDownloads(records, false); // first fill
    for (auto _ : state) {
        page.applyCompletedDownloads(records, false);
    }
    state.counters["records"] = kRecords;
    // After the runs, the table must still hold exactly one item per record.
    if (page.itemTable().items().size() != kRecords)
        state.SkipWithError("rows missing");
}
BENCHMARK(ApplyCompletedDownloads)->Unit(benchmark::kMillisecond);

void ApplyCompletedDownloadsFirstFill(benchmark::State& state)
{
    const QList<QJsonObject> records = historyRecords();
    for (auto _ : state) {
        // Constructing and destroying the page is paused out, so only the first fill of an empty
        // page is timed.
        state.PauseTiming();
        auto page = std::make_unique<ResourceCenterDownloadCenterView>();
        state.ResumeTiming();
        page->applyCompletedDownloads(records, false);
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(ApplyCompletedDownloadsFirstFill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform unless the caller chose one, so the bench runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // UxApplication is initialised once, after QApplication exists and before any widget is built.
    if (!UxApplication::isInitialized())
        UxApplication::init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The shared rows and their widgets are destroyed here, while the QApplication declared above
    // still exists.
    g_rows.reset();
    return 0;
}
