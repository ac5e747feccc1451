// Open pipeline: the data-size walk of a generated tree of 20,000 files (200 folders of 100 files
// at two levels), and a card thumbnail of a 1920x1080 frame: scale and crop to 512x320, then JPEG.
#include "DataSizeCollectionService.h"
#include "ResourceCenterThumbnailCaptureService.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// Builds 200 folders as data/<d / 20>/<d>, which gives ten groups of twenty folders; for example,
// d = 47 lands in data/2/47. Each folder holds 100 files of 1000 bytes, 20,000,000 bytes in all,
// the total the walk benchmark checks. A failed create or short write aborts the process, because
// a partial tree would fail that check on every iteration.
struct Tree
{
    Tree()
    {
        const QByteArray bytes(1000, 'x');
        for (int d = 0; d < 200; ++d) {
            const QString folder = dir.filePath(QStringLiteral("data/%1/%2").arg(d / 20).arg(d));
            QDir().mkpath(folder);
            for (int f = 0; f < 100; ++f) {
                QFile file(folder + QStringLiteral("/tile-%1.bin").arg(f));
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                    std::abort();
            }
        }
    }
    // The directory and everything written under it is removed when the Tree is destroyed.
    QTemporaryDir dir;
};

void DataSizeWalk20000Files(benchmark::State& state)
{
    // The static instance is built on the first call only, so the 20,000 file writes fall outside
    // every timed loop and are shared by all repetitions.
    static Tree tree;
    const DataSizePathList paths = DataSizePathList::fromPaths(QStringList{tree.dir.filePath(QStringLiteral("data"))});
    // The flag is never raised, so each walk runs to the end.
    const std::atomic_bool cancel{false};
    for (auto _ : state) {
        qint64 total = 0;
        // The iteration is skipped on a false return or on any total other than 200 × 100 × 1000 =
        // 20,000,000 bytes.
        if (!DataSizeCollectionService::measurePaths(paths, cancel, &total) || total != 20000 * 1000)
            state.SkipWithError("walk failed");
        benchmark::DoNotOptimize(total);
    }
    // The items are files walked, so the report shows files per second.
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(DataSizeWalk20000Files)->Unit(benchmark::kMillisecond);

QImage frame1080()
{
    static int argc = 1;
    static char name[] = "OpenPipelineBench";
    static char* argv[] = {name, nullptr};
    // A QCoreApplication is created only when none exists yet; argc and argv are static because
    // the application object keeps referring to them for its whole lifetime.
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(20, 40, 90));
    gradient.setColorAt(1, QColor(230, 180, 120));
    painter.fillRect(frame.rect(), gradient);
    // Adds 400 coloured 20 × 20 squares at stepped positions that stay inside the frame; for
    // example, i = 25 gives (2425 % 1900, 1325 % 1060) = (525, 265). The detail stops scaling and
    // JPEG from working on a flat gradient.
    for (int i = 0; i < 400; ++i)
        painter.fillRect((i * 97) % 1900, (i * 53) % 1060, 20, 20, QColor::fromHsv(i % 360, 200, 220));
    return frame;
}

void ThumbnailScaleCrop1080(benchmark::State& state)
{
    // The frame is drawn once, before the loop, so only scaleAndCrop is timed.
    const QImage frame = frame1080();
    for (auto _ : state) {
        const QImage thumb = ResourceCenterThumbnailCaptureService::scaleAndCrop(frame, QSize(512, 320));
        // Using the pixel data keeps the scaled image from being optimised away.
        benchmark::DoNotOptimize(thumb.constBits());
    }
}
BENCHMARK(ThumbnailScaleCrop1080)->Unit(benchmark::kMillisecond);

void ThumbnailScaleCropJpeg1080(benchmark::State& state)
{
    const QImage frame = frame1080();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QImage thumb = ResourceCenterThumbnailCaptureService::scaleAndCrop(frame, QSize(512, 320));
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        // Encodes into memory, so no disk I/O enters the timing.
        if (!thumb.save(&buffer, "jpg"))
            state.SkipWithError("encode failed");
        // Only the last iteration's size is kept. Every iteration encodes the same input, so that
        // size is reported as jpegBytes.
        bytes = encoded.size();
    }
    state.counters["jpegBytes"] = double(bytes);
}
BENCHMARK(ThumbnailScaleCropJpeg1080)->Unit(benchmark::kMillisecond);

} // namespace
