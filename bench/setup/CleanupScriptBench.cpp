// The user-data cleanup script on a data folder of 10,000 files in 100 folders (plus a hidden file in each):
// the wall time of one run of the script, the tree's creation not counted. Target: under 10 s on a quiet
// machine. TARSILON_BENCH_CLEANUP_SCRIPT names another copy of the script to time instead (an older one).
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// 100 folders of 100 tiles plus one .index each, giving 100 × 101 = 10,100 files.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

QString cleanupScript()
{
    // An empty value counts as unset, so the bundled script is used.
    const QByteArray other = qgetenv("TARSILON_BENCH_CLEANUP_SCRIPT");
    return other.isEmpty() ? QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/RemoveApplicationData.sh")
                           : QFile::decodeName(other);
}

bool makeTree(const QString& root)
{
    for (int folder = 0; folder < kFolders; ++folder) {
        // Folders are grouped by tens: folder 37 goes to Tiles/3/37 under the root.
        const QByteArray dir = QFile::encodeName(QStringLiteral("%1/Tiles/%2/%3")
            .arg(root, QString::number(folder / 10), QString::number(folder)));
        if (!QDir().mkpath(QFile::decodeName(dir)))
            return false;
        // The loop uses <=, so it makes 101 passes; the last pass (file == 100) writes the hidden
        // .index instead of a tile.
        for (int file = 0; file <= kFilesPerFolder; ++file) {
            const QByteArray path = file == kFilesPerFolder ? dir + "/.index" : dir + "/tile_" + QByteArray::number(file) + ".bin";
            // Plain POSIX calls write one byte per file; any open or write failure makes the whole
            // tree count as failed.
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, "x", 1) != 1)
                return false;
            ::close(fd);
        }
    }
    return true;
}

void BM_CleanupScript10000Files(benchmark::State& state)
{
    const QString script = cleanupScript();
    if (!QFile::exists(script)) {
        state.SkipWithError("the cleanup script is missing");
        return;
    }
    for (auto _ : state) {
        // A fresh temporary directory for each iteration, removed when it goes out of scope.
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("data/Tarsilon"));
        if (!makeTree(root)) {
            state.SkipWithError("the data tree cannot be made");
            return;
        }
        QProcess process;
        QElapsedTimer timer;
        // The timer starts after the tree is made, so only the script's run feeds the manual
        // iteration time.
        timer.start();
        // The script runs under /bin/sh with key=value arguments naming the data root and a
        // failure file.
        process.start(QStringLiteral("/bin/sh"),
                      {script, QStringLiteral("UserDataRoot=") + root, QStringLiteral("FailureFile=") + dir.filePath("f.txt")});
        // -1 waits without a timeout.
        const bool finished = process.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Success requires that the process finished, exited with 0 and left the data root gone.
        if (!finished || process.exitCode() != 0 || QFileInfo::exists(root)) {
            state.SkipWithError("the script did not clear the data folder");
            return;
        }
    }
    // Both counters are derived from the same 10,100 files per run.
    state.counters["files"] = kFolders * (kFilesPerFolder + 1);
    state.counters["files/s"] =
        benchmark::Counter(double(kFolders * (kFilesPerFolder + 1)) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CleanupScript10000Files)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
