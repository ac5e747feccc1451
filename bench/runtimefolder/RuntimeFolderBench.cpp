// A start of a program that gives Qt its private runtime folder (QtRuntimeFolder: the sweep of left-overs, the
// folder made, locked and removed again) in a shared temporary folder (sticky, like /tmp) where another account
// planted 200,000 names of runtime folders of a gone process ("TarsilonQtRuntime-1.1-NNNNNN"), empty files or
// (/1) empty folders:
//   Made:       XDG_RUNTIME_DIR unset, so the folder is made there;
//   SessionSet: XDG_RUNTIME_DIR set to a private folder of the session's, so nothing is made.
// As root what is planted belongs to uid 65534, as another account's would; otherwise to this user.
// The folder is made once in TMPDIR (/dev/shm takes the disk out of the figures).
#include "os/QtRuntimeFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPlanted = 200000;

struct Shared
{
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/runtime-folder-bench-XXXXXX")};
    QString parent;
    QString session;
    bool ok = false;

    explicit Shared(bool folders)
    {
        parent = root.path() + QStringLiteral("/shared");
        session = root.path() + QStringLiteral("/session");
        const QByteArray nativeParent = QFile::encodeName(parent);
        if (!root.isValid() || ::mkdir(nativeParent.constData(), 0700) != 0 || ::chmod(nativeParent.constData(), 01777) != 0
            || ::mkdir(QFile::encodeName(session).constData(), 0700) != 0)
            return;
        const int fd = ::open(nativeParent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        char name[64];
        bool made = true;
        for (int i = 0; made && i < kPlanted; ++i) {
            std::snprintf(name, sizeof name, "TarsilonQtRuntime-1.1-%06d", i);
            if (folders) {
                made = ::mkdirat(fd, name, 0700) == 0
                       && (::geteuid() != 0 || ::fchownat(fd, name, 65534, 65534, AT_SYMLINK_NOFOLLOW) == 0);
                continue;
            }
            const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            made = file >= 0 && (::geteuid() != 0 || ::fchown(file, 65534, 65534) == 0);
            if (file >= 0)
                ::close(file);
        }
        ::close(fd);
        ok = made;
    }
};

Shared& shared(bool folders)
{
    static Shared files(false);
    if (!folders)
        return files;
    static Shared planted(true);
    return planted;
}

void start(benchmark::State& state, bool sessionSet)
{
    Shared& folder = shared(state.range(0) != 0);
    if (!folder.ok) {
        state.SkipWithError("the planted folder could not be made");
        return;
    }
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    if (sessionSet)
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.session));
    else
        qunsetenv("XDG_RUNTIME_DIR");
    for (auto _ : state) {
        tarsilon::os::QtRuntimeFolder runtime(folder.parent);
        if (runtime.folder().isEmpty() == !sessionSet)
            state.SkipWithError("the runtime folder was not made as expected");
        runtime.release();
    }
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

void BM_RuntimeFolderStartMade(benchmark::State& state)
{
    start(state, false);
}

void BM_RuntimeFolderStartSessionSet(benchmark::State& state)
{
    start(state, true);
}

} // namespace

BENCHMARK(BM_RuntimeFolderStartMade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeFolderStartSessionSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
