#include "GeneratedModels.h"

#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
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
QByteArray stampOf(const QFileInfo& generator)
{
    return QStringLiteral("%1 splats by a generator of %2 bytes modified at %3\n")
        .arg(kSplats)
        .arg(generator.size())
        .arg(generator.lastModified().toMSecsSinceEpoch())
        .toUtf8();
}

Models failed(int fd, const QString& why)
{
    if (fd >= 0)
        ::close(fd);
    return {{}, why};
}

Models prepare()
{
    const QString folder = QStringLiteral(TARSILON_BUILD_TREE "/test-data/load-models-%1").arg(kSplats);
    const QFileInfo generator(QStringLiteral(TARSILON_BUILD_TREE "/tools/RadianceLoadModels"));
    if (!generator.isExecutable())
        return failed(-1, generator.filePath() + QStringLiteral(" is not built"));
    const QString stampFile = folder + QStringLiteral("/written");
    const QByteArray stamp = stampOf(generator);
    QDir().mkpath(QFileInfo(folder).absolutePath());
    const QString lockFile = folder + QStringLiteral(".lock");
    // Held shared until the process ends (the descriptor stays open), so that no writer replaces the models
    // while this process opens them; exclusive only while they are written.
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || !lockAs(fd, LOCK_SH))
        return failed(fd, lockFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (readFile(stampFile) == stamp)
        return {folder, {}};
    // Not atomic: another writer may come first, so the stamp is read again.
    if (!lockAs(fd, LOCK_EX))
        return failed(fd, lockFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (readFile(stampFile) != stamp) {
        std::printf("generated models: writing the %d-splat models into %s\n", kSplats, qPrintable(folder));
        std::fflush(stdout);
        // Whatever a run cut short left behind goes: the generator keeps the models it finds.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        make.start(generator.filePath(), {folder, QString::number(kSplats)});
        // No bound of its own: a loaded machine only makes it slower, and the caller's watchdog names a hang.
        make.waitForFinished(-1);
        if (make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
            return failed(fd, QStringLiteral("%1 %2 ended with %3: %4")
                                  .arg(generator.filePath(), folder, make.errorString(),
                                       QString::fromLocal8Bit(make.readAllStandardError())));
        QSaveFile written(stampFile);
        if (!written.open(QIODevice::WriteOnly) || written.write(stamp) != stamp.size() || !written.commit())
            return failed(fd, stampFile + QStringLiteral(": ") + written.errorString());
    }
    if (!lockAs(fd, LOCK_SH))
        return failed(fd, lockFile + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    return {folder, {}};
}

} // namespace

QString generatedModels(QString* error)
{
    static const Models models = prepare();
    if (error)
        *error = models.error;
    return models.folder;
}

} // namespace tarsilon::test
