#include "os/ProcessTable.h"
#include "os/QtRuntimeFolder.h"

#include "OtherAccount.h"
#include "SavedEnvironment.h"
#include "TestFiles.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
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
        {parent + QStringLiteral("/TarsilonQtRuntime.making-AbC123"), false, "left while being made, unlocked"},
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

namespace {

// XDG_RUNTIME_DIR unset and TMPDIR as given while it lives; both as they were afterwards.
class RuntimeUnset
{
public:
    explicit RuntimeUnset(const QByteArray& temporaryFolder)
    {
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temporaryFolder);
    }

private:
    const tarsilon::test::SavedEnvironment m_saved{"TMPDIR", "XDG_RUNTIME_DIR"};
};

} // namespace

// Names planted under the runtime folders' prefix by another account cost the sweep one look each: only this
// account's folders go on to their process and their lock, so a shared folder full of them does not slow a start.
TEST(QtRuntimeFolder, OnlyThisAccountsFoldersGoBeyondOneLook)
{
    const QString parent = freshDir(QStringLiteral("qt-runtime-planted"));
    const int kEach = 500;
    int planted = 0;
    for (int i = 0; i < kEach; ++i) {
        const QString suffix = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        // Files, a gone process's name among them, and links to folders of this account.
        ASSERT_TRUE(writeFile(parent + QStringLiteral("/TarsilonQtRuntime-1.1-") + suffix, QByteArray()));
        ASSERT_TRUE(writeFile(parent + QStringLiteral("/TarsilonQtRuntime.making-") + suffix, QByteArray()));
        ASSERT_EQ(::symlink(".", QFile::encodeName(named(parent, 999999, 1, qPrintable(QStringLiteral("l") + suffix))).constData()), 0);
        planted += 3;
        if (::geteuid() == 0) {
            // Folders of another account.
            const QByteArray other = QFile::encodeName(named(parent, 999999, 1, qPrintable(QStringLiteral("o") + suffix)));
            ASSERT_EQ(::mkdir(other.constData(), 0700), 0);
            ASSERT_EQ(::chown(other.constData(), 65534, 65534), 0);
            ++planted;
        }
    }
    const QString gone = named(parent, 999999, 1, "gone00");
    const QString living = named(parent, ::getpid(), ProcessTable::startTicks(::getpid()), "live00");
    ASSERT_TRUE(QDir().mkpath(gone) && QDir().mkpath(living));

    EXPECT_EQ(QtRuntimeFolder::removeLeftOvers(parent), 2) << "of " << planted + 2 << " entries";
    EXPECT_FALSE(present(gone));
    EXPECT_TRUE(present(living));
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              planted + 1);
}

// Where Qt has the session's runtime folder, a start makes nothing and sweeps nothing: a folder of a gone
// process stays where it is, and no base is chosen (no cache fallback is made, not even for a moment).
TEST(QtRuntimeFolder, NothingIsSweptWhereNothingIsMade)
{
    const tarsilon::test::SavedEnvironment saved({"TMPDIR", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"});
    const QString parent = freshDir(QStringLiteral("qt-runtime-session-set"));
    const QString session = freshDir(QStringLiteral("qt-runtime-session"));
    const QString cache = freshDir(QStringLiteral("qt-runtime-session-cache"));
    ASSERT_EQ(::chmod(QFile::encodeName(session).constData(), 0700), 0);
    const QString left = named(parent, 999999, 1, "left00");
    ASSERT_TRUE(QDir().mkpath(left));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(cache).constData(), IN_CREATE), 0);
    const struct
    {
        const char* label;
        QByteArray temporaryFolder;
    } cases[] = {
        {"the parent as TMPDIR", QFile::encodeName(parent)},
        {"TMPDIR missing: the cache fallback's turn", QFile::encodeName(parent + QStringLiteral("/missing"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        qputenv("TMPDIR", c.temporaryFolder);
        {
            QtRuntimeFolder chosen;
            EXPECT_EQ(chosen.folder(), QString());
        }
        {
            QtRuntimeFolder given(parent);
            EXPECT_EQ(given.folder(), QString());
        }
        EXPECT_TRUE(present(left)) << "swept where nothing was made";
        EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(session));
    }
    alignas(inotify_event) char buffer[4096];
    EXPECT_LT(::read(watch, buffer, sizeof buffer), 0) << "something was made in the cache folder";
}

// A folder being made is never seen under a name the sweep takes before its lock is held: it arrives there by
// a rename, locked.
TEST(QtRuntimeFolder, AFolderArrivesUnderItsNameLocked)
{
    const QString parent = freshDir(QStringLiteral("qt-runtime-arrival"));
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    const auto closeWatch = qScopeGuard([&] { ::close(watch); });
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(parent).constData(), IN_CREATE | IN_MOVED_TO), 0);
    const RuntimeUnset unset(qgetenv("TMPDIR"));
    QtRuntimeFolder runtime(parent);
    ASSERT_FALSE(runtime.folder().isEmpty());
    alignas(inotify_event) char buffer[8192];
    const ssize_t length = ::read(watch, buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    int arrivals = 0;
    for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += ssize_t(sizeof(inotify_event) + event->len);
        if (event->len == 0 || std::strncmp(event->name, "TarsilonQtRuntime-", 18) != 0)
            continue;
        ++arrivals;
        EXPECT_TRUE(event->mask & IN_MOVED_TO) << event->name << " was made under its name, unlocked";
    }
    EXPECT_EQ(arrivals, 1);
    const int other = ::open(QFile::encodeName(runtime.folder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "not locked";
    ::close(other);
}

// The other account renames a folder of the victim's to a gone process's runtime-folder name, in a folder it
// may rename entries in: one it owns with the sticky bit, or one without it that every account may change.
// The victim's next start removes nothing there and makes nothing there: its runtime folder is in the setup's
// cache fallback.
TEST(QtRuntimeFolder, NothingIsSweptOrMadeWhereAnotherAccountMayRenameEntries)
{
    if (!tarsilon::test::OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("not root: no folder of another account can be made here");
    QTemporaryDir passable(tarsilon::test::OtherAccount::passableFolder() + QStringLiteral("/tarsilon-passable-XXXXXX"));
    ASSERT_TRUE(passable.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(passable.path()).constData(), 0711), 0);
    const QString fallback = QFile::decodeName(qgetenv("XDG_CACHE_HOME")) + QStringLiteral("/TarsilonSetup");
    struct Case
    {
        const char* why;
        mode_t mode;
        uid_t owner;
    };
    for (const Case& c : {Case{"sticky, the other account's", 01777, tarsilon::test::OtherAccount::kUid},
                          Case{"every account's, not sticky", 0777, 0}}) {
        SCOPED_TRACE(c.why);
        const QString shared = passable.path() + QStringLiteral("/shared-%1").arg(c.mode, 0, 8);
        const QByteArray nativeShared = QFile::encodeName(shared);
        ASSERT_EQ(::mkdir(nativeShared.constData(), 0700), 0);
        ASSERT_EQ(::chown(nativeShared.constData(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(nativeShared.constData(), c.mode), 0);
        const QString victim = shared + QStringLiteral("/projectdata");
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/scene/model.ply")));
        ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0700), 0);
        const QString planted = named(shared, 999999, 1, "zzzzzz");
        QByteArray renamed;
        ASSERT_TRUE(tarsilon::test::OtherAccount::runStep(
            [&] {
                return QByteArray::number(::rename(QFile::encodeName(victim).constData(),
                                                   QFile::encodeName(planted).constData()));
            },
            &renamed));
        ASSERT_EQ(renamed, "0") << "the other account could not rename the victim's folder";

        {
            const RuntimeUnset unset(nativeShared);
            QtRuntimeFolder runtime;
            EXPECT_TRUE(runtime.folder().startsWith(fallback + QStringLiteral("/TarsilonQtRuntime-")))
                << runtime.folder().toStdString();
            QtRuntimeFolder::removeLeftOvers(shared);
            const QString victimsFile = planted + QStringLiteral("/scene/model.ply");
            EXPECT_TRUE(present(victimsFile)) << "the victim's files were removed";
            EXPECT_EQ(entriesOf(shared), QFileInfo(planted).fileName().toStdString()) << "something was made there";
        }
        EXPECT_FALSE(present(fallback)) << "the fallback made for the run stays";
    }
}

// A folder with a gone process's name that is a mount point, of another file system or a bind mount of a
// folder of this one, is neither entered nor removed.
TEST(QtRuntimeFolder, TheSweepEntersNoMountPoint)
{
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("not root: nothing can be mounted here");
    const QString parent = freshDir(QStringLiteral("qt-runtime-mounts"));
    const QString source = freshDir(QStringLiteral("qt-runtime-mount-source"));
    ASSERT_TRUE(writeFile(source + QStringLiteral("/kept")));
    const QString bound = named(parent, 999999, 1, "bound");
    const QString tmpfs = named(parent, 999999, 1, "tmpfs");
    ASSERT_TRUE(QDir().mkpath(bound) && QDir().mkpath(tmpfs));
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(bound).constData(), nullptr, MS_BIND, nullptr) != 0)
        TARSILON_SKIP_OR_FAIL(std::string("this machine allows no mount: ") + std::strerror(errno));
    const auto unmount = qScopeGuard([&] {
        (void)::umount2(QFile::encodeName(bound).constData(), MNT_DETACH);
        (void)::umount2(QFile::encodeName(tmpfs).constData(), MNT_DETACH);
    });
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(tmpfs).constData(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    ASSERT_TRUE(writeFile(tmpfs + QStringLiteral("/kept")));

    QtRuntimeFolder::removeLeftOvers(parent);
    EXPECT_TRUE(present(source + QStringLiteral("/kept"))) << "a bind mount was emptied";
    EXPECT_TRUE(present(tmpfs + QStringLiteral("/kept"))) << "another file system was emptied";
}
