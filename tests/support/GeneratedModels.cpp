#include "GeneratedModels.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarsilon::test {

namespace {

constexpr int kSplats = 300000;

struct Models
{
    QString folder;
    QString error;
};

bool lockAs(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// What the folder's models were written with: a rebuilt generator may write other models.
QByteArray stampOf(const QFileInfo& generator, int splats)
{
    return QStringLiteral("%1 splats by a generator of %2 bytes modified at %3\n")
        .arg(splats)
        .arg(generator.size())
        .arg(generator.lastModified().toMSecsSinceEpoch())
        .toUtf8();
}

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

Models failed(int fd, const QString& why)
{
    if (fd >= 0)
        ::close(fd);
    return {{}, why};
}

// The generator ends with the thread that started it (which waits for it): a writer killed meanwhile
// leaves no generator behind to write into a folder that the next run writes.
class Generator : public QProcess
{
public:
    Generator() : m_parent(::getpid()) {}

protected:
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != m_parent) // the writer died before the signal was asked for
            ::_exit(127);
    }

private:
    const pid_t m_parent;
};

// A fresh folder beside `folder` for what is written or thrown away: `folder`.part-XXXXXX.
QString partSibling(const QString& folder)
{
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral(".part-XXXXXX"));
    return ::mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QString();
}

// Writes the models into a fresh sibling and moves that into place once the generator wrote all of it,
// so that the folder is whole whenever it exists. Holds the exclusive lock.
QString write(const QString& folder, int splats, const QFileInfo& generator, const QByteArray& stamp)
{
    // What a run cut short left behind.
    const QFileInfo place(folder);
    const QStringList parts =
        place.dir().entryList({place.fileName() + QStringLiteral(".part-*")}, QDir::Dirs | QDir::Hidden);
    for (const QString& part : parts)
        QDir(place.dir().filePath(part)).removeRecursively();
    const QString fresh = partSibling(folder);
    if (fresh.isEmpty())
        return folder + QStringLiteral(".part-XXXXXX: ") + lastError();
    Generator make;
    make.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    make.start(generator.filePath(), {fresh, QString::number(splats)});
    // No bound of its own: a loaded machine only makes it slower, and the caller's watchdog names a hang.
    make.waitForFinished(-1);
    if (make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
        QDir(fresh).removeRecursively();
        return QStringLiteral("%1 %2 ended with %3: %4")
            .arg(generator.filePath(), fresh, make.errorString(), QString::fromLocal8Bit(make.readAllStandardError()));
    }
    QSaveFile written(fresh + QStringLiteral("/written"));
    if (!written.open(QIODevice::WriteOnly) || written.write(stamp) != stamp.size() || !written.commit())
        return written.fileName() + QStringLiteral(": ") + written.errorString();
    // The old folder goes aside in one step (rename replaces an empty folder), then the new one takes its place.
    if (place.exists()) {
        const QString old = partSibling(folder);
        if (old.isEmpty() || ::rename(QFile::encodeName(folder).constData(), QFile::encodeName(old).constData()) != 0)
            return folder + QStringLiteral(": ") + lastError();
        QDir(old).removeRecursively();
    }
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(folder).constData()) != 0)
        return folder + QStringLiteral(": ") + lastError();
    return {};
}

Models prepare(const QString& folder, int splats)
{
    const QFileInfo generator(QStringLiteral(TARSILON_BUILD_TREE "/tools/RadianceLoadModels"));
    if (!generator.isExecutable())
        return failed(-1, generator.filePath() + QStringLiteral(" is not built"));
    const QString stampFile = folder + QStringLiteral("/written");
    const QByteArray stamp = stampOf(generator, splats);
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QString lockFile = folder + QStringLiteral(".lock");
    // Held shared until the process ends (the descriptor stays open), so that no writer replaces the models
    // while this process opens them; exclusive only while they are written.
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || !lockAs(fd, LOCK_SH))
        return failed(fd, lockFile + QStringLiteral(": ") + lastError());
    if (readFile(stampFile) == stamp)
        return {folder, {}};
    // Not atomic: another writer may come first, so the stamp is read again.
    if (!lockAs(fd, LOCK_EX))
        return failed(fd, lockFile + QStringLiteral(": ") + lastError());
    if (readFile(stampFile) != stamp) {
        std::printf("generated models: writing the %d-splat models into %s\n", splats, qPrintable(folder));
        std::fflush(stdout);
        const QString error = write(folder, splats, generator, stamp);
        if (!error.isEmpty())
            return failed(fd, error);
    }
    if (!lockAs(fd, LOCK_SH))
        return failed(fd, lockFile + QStringLiteral(": ") + lastError());
    return {folder, {}};
}

} // namespace

QString generatedModels(QString* error)
{
    static const Models models =
        prepare(QStringLiteral(TARSILON_BUILD_TREE "/test-data/load-models-%1").arg(kSplats), kSplats);
    if (error)
        *error = models.error;
    return models.folder;
}

QString prepareGeneratedModels(const QString& folder, int splats, QString* error)
{
    const Models models = prepare(folder, splats);
    if (error)
        *error = models.error;
    return models.folder;
}

} // namespace tarsilon::test
