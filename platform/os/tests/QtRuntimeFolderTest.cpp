#include "os/ProcessTable.h"
#include "os/QtRuntimeFolder.h"

#include "TestFiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tarsilon::os::ProcessTable;
using tarsilon::os::QtRuntimeFolder;
using namespace tarsilon::test;

namespace {

// A process holding its private runtime folder in `parent`; its path, empty when it did not start.
QString startHolder(QProcess* holder, const QString& parent)
{
    holder->start(QStringLiteral(TARSILON_TEST_BIN_DIR "/TarsilonOsRuntimeHolder"), {parent});
    if (!holder->waitForStarted(10000) || !waitUntil([&] { return holder->canReadLine(); }, 20000))
        return QString();
    return QFile::decodeName(holder->readLine().trimmed());
}

bool present(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString named(const QString& parent, qint64 pid, quint64 ticks, const char* suffix)
{
    return QStringLiteral("%1/TarsilonQtRuntime-%2.%3-%4").arg(parent).arg(pid).arg(ticks).arg(QLatin1String(suffix));
}

} // namespace

// The folder of a killed or crashed program goes at the next start; what a living process holds, another
// account's folder and a link stay.
TEST(QtRuntimeFolder, FoldersOfGoneProcessesGoAtTheNextStart)
{
    const QString parent = freshDir(QStringLiteral("qt-runtime-left-overs"));
    QProcess killed;
    QProcess living;
    const QString killedFolder = startHolder(&killed, parent);
    const QString livingFolder = startHolder(&living, parent);
    ASSERT_FALSE(killedFolder.isEmpty());
    ASSERT_FALSE(livingFolder.isEmpty());
    ASSERT_TRUE(writeFile(killedFolder + QStringLiteral("/sub/file")));
    const qint64 killedPid = killed.processId();
    const quint64 killedTicks = ProcessTable::startTicks(killedPid);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    ASSERT_TRUE(present(killedFolder));

    const qint64 self = ::getpid();
    const quint64 selfTicks = ProcessTable::startTicks(self);
    struct Row
    {
        QString path;
        bool left; // stays after the sweep
        const char* why;
    };
    std::vector<Row> rows{
        {killedFolder, false, "its process was killed"},
        {livingFolder, true, "its process lives"},
        {named(parent, self, selfTicks + 1, "reused"), false, "its pid runs another start"},
        {named(parent, self, selfTicks, "making"), true, "its process lives, the lock not taken yet"},
        {named(parent, killedPid, killedTicks, "locked"), true, "its lock is held (a process out of sight)"},
        {parent + QStringLiteral("/TarsilonQtRuntime-AbC123"), true, "no process recorded"},
    };
    for (const Row& row : rows)
        ASSERT_TRUE(QDir().mkpath(row.path));
    const int lock = ::open(QFile::encodeName(rows[4].path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    // A link with a gone process's name is not followed.
    const QString target = parent + QStringLiteral("/target");
    ASSERT_TRUE(writeFile(target + QStringLiteral("/kept")));
    const QString link = named(parent, killedPid, killedTicks, "link");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    rows.push_back({link, true, "a link"});
    rows.push_back({target + QStringLiteral("/kept"), true, "behind a link"});
    if (::geteuid() == 0) {
        const QString other = named(parent, killedPid, killedTicks, "other");
        ASSERT_TRUE(QDir().mkpath(other));
        ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
        rows.push_back({other, true, "another account's"});
    }

    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", saved); });
        qunsetenv("XDG_RUNTIME_DIR");
        QtRuntimeFolder runtime(parent);
        EXPECT_TRUE(runtime.folder().startsWith(named(parent, self, selfTicks, "")));
        for (const Row& row : rows)
            EXPECT_EQ(present(row.path), row.left) << row.why;
        EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(runtime.folder()));
        EXPECT_EQ(QtRuntimeFolder::userRuntimeFolder(), QByteArray());
    }
    ::close(lock);

    // Once its process is gone, the next start removes the living one's too.
    living.kill();
    ASSERT_TRUE(living.waitForFinished(10000));
    QtRuntimeFolder::removeLeftOvers(parent);
    EXPECT_FALSE(present(livingFolder));
    EXPECT_FALSE(present(rows[4].path)) << "its lock is free now";
}
