// The runner copy's cleanup script on a copy the size of the installed program (48 MB in 1,200 files of 40 KB
// in 120 folders), run as the program runs it: the script and the tree remover beside it in the temporary
// folder, an owner that has ended. The wall time of one run, the copy's creation not counted.
// TARSILON_BENCH_RUNNER_CLEANUP_SCRIPT names another copy of the script to time instead (an older one).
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

constexpr int kFolders = 120;
constexpr int kFilesPerFolder = 10;
constexpr int kFileBytes = 40 * 1024;

QString cleanupScript()
{
    const QByteArray other = qgetenv("TARSILON_BENCH_RUNNER_CLEANUP_SCRIPT");
    return other.isEmpty() ? QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/RemoveInstallerTemporaryRunner.sh")
                           : QFile::decodeName(other);
}

bool makeCopy(const QString& root)
{
    const QByteArray bytes(kFileBytes, 'x');
    for (int folder = 0; folder < kFolders; ++folder) {
        const QByteArray dir = QFile::encodeName(QStringLiteral("%1/Modules/%2/%3").arg(root).arg(folder / 12).arg(folder));
        if (!QDir().mkpath(QFile::decodeName(dir)))
            return false;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const QByteArray path = dir + "/lib" + QByteArray::number(file) + ".so";
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const bool written = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            if (fd >= 0)
                ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

qint64 endedPid()
{
    QProcess process;
    process.start(QStringLiteral("/bin/true"), QStringList());
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

void BM_RunnerCleanup48MB(benchmark::State& state)
{
    const QString source = cleanupScript();
    if (!QFile::exists(source)) {
        state.SkipWithError("the cleanup script is missing");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir temp;
        const QString runner = temp.filePath(QStringLiteral("TarsilonRunner_Maintenance_1"));
        const QString script = temp.filePath(QStringLiteral("Tarsilon-cleanup-0a1b2c3d-0000-4000-8000-000000000001.sh"));
        if (!makeCopy(runner) || !QFile::copy(source, script)
            || !QFile::copy(QStringLiteral(TARSILON_SETUP_SCRIPT_DIR "/TarsilonTreeRemover"), script.chopped(3) + "-remover")) {
            state.SkipWithError("the runner copy cannot be made");
            return;
        }
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral("/bin/sh"), {script, QStringLiteral("RunnerDirectory=") + runner,
                                                  QStringLiteral("TempRoot=") + temp.path(),
                                                  QStringLiteral("OwnerProcessId=") + QString::number(endedPid())});
        const bool finished = process.waitForFinished(-1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!finished || process.exitCode() != 0 || QFileInfo::exists(runner)) {
            state.SkipWithError("the script did not remove the runner copy");
            return;
        }
    }
    state.counters["entries"] = kFolders * (kFilesPerFolder + 1) + kFolders / 12 + 2;
}
BENCHMARK(BM_RunnerCleanup48MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
