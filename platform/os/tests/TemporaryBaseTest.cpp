#include "os/TemporaryBase.h"

#include "OtherAccount.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using tarsilon::os::TemporaryBase;

namespace {

// Sets (or, for a null value, unsets) environment variables for the scope and restores them afterwards.
class ScopedVariables
{
public:
    void set(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedVariables()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

QString folder(const QString& name, QFile::Permissions permissions)
{
    const QString path = tarsilon::test::tempRoot() + QStringLiteral("/temporary-base/") + name;
    EXPECT_TRUE(QDir().mkpath(path));
    EXPECT_TRUE(QFile::setPermissions(path, permissions));
    return path;
}

const QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions kOpen = kPrivate | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                 | QFile::WriteOther | QFile::ExeOther;

} // namespace

// Each way the temporary folder cannot serve passes it over for the user's cache, with the folder and why;
// a usable one is taken as it resolves, and nothing is made for it.
TEST(TemporaryBase, TheTemporaryFolderServesOrIsPassedOverWithItsReason)
{
    const QString good = folder(QStringLiteral("good"), kPrivate);
    const QString open = folder(QStringLiteral("open"), kOpen);
    const QString sticky = folder(QStringLiteral("sticky"), kOpen);
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0);
    const QString file = good + QStringLiteral("/file");
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QByteArray latin1 = QFile::encodeName(folder(QString(), kPrivate)) + "/caf\xe9";
    ASSERT_EQ(::mkdir(latin1.constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(good, good + QStringLiteral("-link")));
    // Qt cannot spell that name to remove it with the run's folder.
    const auto removeLatin1 = qScopeGuard([&] { ::rmdir(latin1.constData()); });

    const struct
    {
        const char* label;
        QByteArray tmpdir;
        QString outside;
        qint64 needed;
        QString takes;  // empty: the cache fallback
        QString reason; // of the temporary folder's refusal
    } cases[] = {
        {"a private folder", QFile::encodeName(good) + "/", {}, 0, good, {}},
        {"through a link, resolved", QFile::encodeName(good + QStringLiteral("-link")), {}, 0, good, {}},
        {"a shared folder with the sticky bit", QFile::encodeName(sticky), {}, 0, sticky, {}},
        {"missing", QFile::encodeName(good + QStringLiteral("/missing")), {}, 0, {}, QStringLiteral("does not exist")},
        {"relative", "tmp", {}, 0, {}, QStringLiteral("not an absolute path")},
        {"a file", QFile::encodeName(file), {}, 0, {}, QStringLiteral("not a folder")},
        {"a name that is not UTF-8", latin1, {}, 0, {}, QStringLiteral("its name is not valid UTF-8")},
        {"open to other accounts", QFile::encodeName(open), {}, 0, {}, QStringLiteral("other accounts may change it")},
        {"the installation itself", QFile::encodeName(good), good, 0, {},
         QStringLiteral("inside the installation")},
        {"full", QFile::encodeName(good), {}, Q_INT64_C(1) << 60, {}, QStringLiteral("the folder is full")},
    };
    const QString cache = tarsilon::test::tempRoot() + QStringLiteral("/temporary-base/cache");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedVariables environment;
        environment.set("TMPDIR", c.tmpdir);
        environment.set("XDG_CACHE_HOME", QFile::encodeName(cache));
        environment.set("XDG_RUNTIME_DIR", QByteArray());
        TemporaryBase::Request request;
        request.outside = c.outside;
        request.neededBytes = c.needed;
        const TemporaryBase::Choice choice = TemporaryBase::choose(request);
        if (!c.takes.isEmpty()) {
            EXPECT_EQ(choice.path, c.takes);
            EXPECT_TRUE(choice.refusals.isEmpty()) << choice.refusals.join('\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(cache)) << "a fallback is made only when it is used";
            continue;
        }
        if (c.needed > 0) {
            // Nothing has that much room: every base is passed over, and what was made for the cache is gone.
            EXPECT_FALSE(choice.ok()) << choice.path.toStdString();
            EXPECT_FALSE(QFileInfo::exists(cache));
        } else {
            EXPECT_EQ(choice.path, cache + QStringLiteral("/TarsilonSetup"));
            EXPECT_EQ(choice.made, (QStringList{cache, cache + QStringLiteral("/TarsilonSetup")}));
            TemporaryBase::releaseMade(choice.path, choice.made.first());
            EXPECT_FALSE(QFileInfo::exists(cache)) << "what was made goes again once empty";
        }
        ASSERT_FALSE(choice.refusals.isEmpty());
        EXPECT_TRUE(choice.refusals.first().startsWith(QFile::decodeName(c.tmpdir) + QStringLiteral(": ") + c.reason))
            << choice.refusals.first().toStdString();
    }
}

// Where no base serves, the choice names each folder tried, in order, with why; a base the caller could
// not use after all is passed over with the caller's reason.
TEST(TemporaryBase, NoBaseNamesEveryFolderTried)
{
    const QString missing = tarsilon::test::tempRoot() + QStringLiteral("/temporary-base/none/tmp");
    const QString cache = folder(QStringLiteral("none/cache"), kOpen);
    const QString runtime = folder(QStringLiteral("none/runtime"), kPrivate);
    ScopedVariables environment;
    environment.set("TMPDIR", QFile::encodeName(missing));
    environment.set("XDG_CACHE_HOME", QFile::encodeName(cache));
    environment.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    // Readable by others: not private.
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/TarsilonSetup")));
    ASSERT_EQ(::chmod(QFile::encodeName(cache + QStringLiteral("/TarsilonSetup")).constData(), 0755), 0);

    TemporaryBase::Request request;
    request.use = TemporaryBase::Use::Programs;
    EXPECT_EQ(TemporaryBase::choose(request).path, runtime);
    request.refusedByCaller.insert(runtime, QStringLiteral("programs may not run here (Permission denied)"));
    const TemporaryBase::Choice choice = TemporaryBase::choose(request);
    EXPECT_FALSE(choice.ok());
    EXPECT_EQ(choice.refusals,
              (QStringList{missing + QStringLiteral(": does not exist"),
                           cache + QStringLiteral("/TarsilonSetup: not a private folder of this user (mode 0700, no link)"),
                           runtime + QStringLiteral(": programs may not run here (Permission denied)")}));
}

// An ordinary account: the filesystem root and root's folders are never its base, a shared folder with the
// sticky bit (as /tmp) is, another account's folder open to all is not; without a usable TMPDIR the base is
// the account's own cache fallback.
TEST(TemporaryBase, AnOrdinaryAccountGetsOnlyAFolderOfItsOwnOrAStickyOne)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders of root's and of another account");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString shared = account.path() + QStringLiteral("/shared");
    const QString rootsOpen = account.path() + QStringLiteral("/roots-open");
    const QString foreign = account.path() + QStringLiteral("/foreign");
    const QString cache = account.path() + QStringLiteral("/home/cache");
    for (const QString& path : {shared, rootsOpen, foreign, QFileInfo(cache).path()})
        ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(account.giveToAccount(QFileInfo(cache).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(rootsOpen).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 1, 1), 0);

    QByteArray output;
    ASSERT_TRUE(OtherAccount::runStep(
        [&] {
            qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
            qunsetenv("XDG_RUNTIME_DIR");
            QStringList lines;
            for (const QString& temp : {QStringLiteral("/"), rootsOpen, foreign, account.path() + QStringLiteral("/missing"), shared}) {
                qputenv("TMPDIR", QFile::encodeName(temp));
                TemporaryBase::Request request;
                request.use = TemporaryBase::Use::Programs;
                const TemporaryBase::Choice choice = TemporaryBase::choose(request);
                lines << choice.refusals.value(0, QStringLiteral("-")) + QStringLiteral(" => ") + choice.path;
                TemporaryBase::releaseMade(choice.path, choice.made.value(0));
            }
            return lines.join(QLatin1Char('\n')).toUtf8();
        },
        &output));
    const QString fallback = cache + QStringLiteral("/TarsilonSetup");
    EXPECT_EQ(QString::fromUtf8(output),
              QStringList({QStringLiteral("/: cannot be written (Permission denied) => ") + fallback,
                           rootsOpen + QStringLiteral(": other accounts may change it => ") + fallback,
                           foreign + QStringLiteral(": belongs to another account => ") + fallback,
                           account.path() + QStringLiteral("/missing: does not exist => ") + fallback,
                           QStringLiteral("- => ") + shared})
                  .join(QLatin1Char('\n')));
    EXPECT_FALSE(QFileInfo::exists(cache)) << "the fallback made for each choice went again";
}

namespace {

// realpath() of this program: resolving `g_swapPath` first points the link `g_swapLink` at `g_swapTarget`,
// as another account would between a check of the path and its use. Disarmed after one swap.
QByteArray g_swapPath;
QByteArray g_swapLink;
QByteArray g_swapTarget;

} // namespace

extern "C" char* realpath(const char* path, char* resolved) noexcept
{
    using Real = char* (*)(const char*, char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "realpath"));
    if (!g_swapPath.isEmpty() && path && g_swapPath == path) {
        g_swapPath.clear();
        const QByteArray moved = g_swapLink + ".new";
        if (::symlink(g_swapTarget.constData(), moved.constData()) != 0
            || ::rename(moved.constData(), g_swapLink.constData()) != 0)
            std::abort();
    }
    return real(path, resolved);
}

// A path that names another folder once it is resolved than when it was looked at: the base is the folder
// that was checked, never one reached through the path later.
TEST(TemporaryBase, APathThatChangesBetweenItsCheckAndItsUseIsNeverTaken)
{
    const QString good = folder(QStringLiteral("swap/good"), kPrivate);
    const QString evil = folder(QStringLiteral("swap/evil"), kOpen);
    const QString link = tarsilon::test::tempRoot() + QStringLiteral("/temporary-base/swap/tmp");
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(good, link));
    // Another account's folder, open to all.
    ASSERT_EQ(::chown(QFile::encodeName(evil).constData(), tarsilon::test::OtherAccount::kUid,
                      tarsilon::test::OtherAccount::kUid),
              ::geteuid() == 0 ? 0 : -1);
    const QString cache = tarsilon::test::tempRoot() + QStringLiteral("/temporary-base/swap/cache");
    ScopedVariables environment;
    environment.set("TMPDIR", QFile::encodeName(link));
    environment.set("XDG_CACHE_HOME", QFile::encodeName(cache));
    environment.set("XDG_RUNTIME_DIR", QByteArray());
    g_swapPath = QFile::encodeName(link);
    g_swapLink = g_swapPath;
    g_swapTarget = QFile::encodeName(evil);
    const TemporaryBase::Choice choice = TemporaryBase::choose({});
    EXPECT_TRUE(g_swapPath.isEmpty()) << "the path was resolved";
    EXPECT_NE(choice.path, evil);
    EXPECT_EQ(choice.path, cache + QStringLiteral("/TarsilonSetup"));
    EXPECT_EQ(choice.refusals.value(0),
              link + (::geteuid() == 0 ? QStringLiteral(": belongs to another account")
                                       : QStringLiteral(": other accounts may change it")));
    TemporaryBase::releaseMade(choice.path, choice.made.value(0));
}

// Run as root (as after su without "-"), a TMPDIR whose path another account could change is passed over
// with why: its link, or a folder of its own above a folder of root's.
TEST(TemporaryBase, ATemporaryFolderOnAPathOfAnotherAccountIsPassedOver)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders and links of another account");
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString theirs = account.path() + QStringLiteral("/u1");
    const QString shared = account.path() + QStringLiteral("/shared");
    const QString roots = theirs + QStringLiteral("/roots");
    ASSERT_TRUE(QDir().mkpath(roots));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(roots).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    // The account's link in the shared folder, and root's own link inside the account's folder.
    const QString theirLink = shared + QStringLiteral("/their-tmp");
    ASSERT_TRUE(QFile::link(shared, theirLink));
    ASSERT_EQ(::lchown(QFile::encodeName(theirLink).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    const QString rootsLink = theirs + QStringLiteral("/tmp");
    ASSERT_TRUE(QFile::link(shared, rootsLink));

    const QString cache = account.path() + QStringLiteral("/cache");
    const struct
    {
        const char* label;
        QString tmpdir;
        QString reason;
    } cases[] = {
        {"another account's link", theirLink,
         QStringLiteral("its path passes through another account's link (%1)").arg(theirLink)},
        {"a folder of root's inside another account's folder", roots,
         QStringLiteral("its path passes through another account's folder (%1)").arg(theirs)},
        {"root's link inside another account's folder", rootsLink,
         QStringLiteral("its path passes through another account's folder (%1)").arg(theirs)},
        {"below a link of another account", theirLink + QStringLiteral("/."),
         QStringLiteral("its path passes through another account's link (%1)").arg(theirLink)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedVariables environment;
        environment.set("TMPDIR", QFile::encodeName(c.tmpdir));
        environment.set("XDG_CACHE_HOME", QFile::encodeName(cache));
        environment.set("XDG_RUNTIME_DIR", QByteArray());
        const TemporaryBase::Choice choice = TemporaryBase::choose({});
        EXPECT_EQ(choice.path, cache + QStringLiteral("/TarsilonSetup"));
        EXPECT_EQ(choice.refusals.value(0), c.tmpdir + QStringLiteral(": ") + c.reason);
        TemporaryBase::releaseMade(choice.path, choice.made.value(0));
    }
    // The shared folder itself serves.
    ScopedVariables environment;
    environment.set("TMPDIR", QFile::encodeName(shared));
    EXPECT_EQ(TemporaryBase::choose({}).path, shared);
}

// Where the cache fallback cannot be made, its refusal gives the system's reason, not the checks of a folder
// that is not there.
TEST(TemporaryBase, AFallbackThatCannotBeMadeGivesTheSystemsReason)
{
    using tarsilon::test::OtherAccount;
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    // A cache folder the account may read but not write (root would write it anyway: the step drops to the
    // account).
    const QString cache = account.path() + QStringLiteral("/home/cache");
    ASSERT_TRUE(QDir().mkpath(cache));
    ASSERT_TRUE(account.giveToAccount(QFileInfo(cache).path()));
    ASSERT_EQ(::chmod(QFile::encodeName(cache).constData(), 0500), 0);
    const QString missing = account.path() + QStringLiteral("/missing");
    QByteArray output;
    ASSERT_TRUE(OtherAccount::runStep(
        [&] {
            qputenv("TMPDIR", QFile::encodeName(missing));
            qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
            qunsetenv("XDG_RUNTIME_DIR");
            return TemporaryBase::choose({}).refusals.join(QLatin1Char('\n')).toUtf8();
        },
        &output));
    EXPECT_EQ(QString::fromUtf8(output), missing + QStringLiteral(": does not exist\n") + cache
                                             + QStringLiteral("/TarsilonSetup: cannot be created (")
                                             + QString::fromLocal8Bit(std::strerror(EACCES)) + QLatin1Char(')'));
}

// A control character anywhere in a base's name refuses it before anything else: a name that ends in or
// holds a newline, here a folder of root's beside (or inside) another account's folder that differs from it
// only by that newline.
TEST(TemporaryBase, ANameWithAControlCharacterIsNeverABase)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders of another account");
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString theirs = account.path() + QStringLiteral("/u1\n");
    const QString mine = account.path() + QStringLiteral("/u1");
    const QString inner = account.path() + QStringLiteral("/u\n1");
    for (const QString& path : {theirs + QStringLiteral("/roots"), mine + QStringLiteral("/roots"), inner + QStringLiteral("/roots")})
        ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    ASSERT_EQ(::chown(QFile::encodeName(inner).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    const QString cache = account.path() + QStringLiteral("/cache");
    const QString fallback = cache + QStringLiteral("/TarsilonSetup");
    const struct
    {
        const char* label;
        QByteArray tmpdir;
        QByteArray cache;
        QString refusal;
    } cases[] = {
        {"TMPDIR below a name ending in a newline", QFile::encodeName(theirs + QStringLiteral("/roots")),
         QFile::encodeName(cache), account.path() + QStringLiteral("/u1?/roots: its name holds a control character")},
        {"TMPDIR below a name holding a newline", QFile::encodeName(inner + QStringLiteral("/roots")),
         QFile::encodeName(cache), account.path() + QStringLiteral("/u?1/roots: its name holds a control character")},
        {"a tab in TMPDIR", QFile::encodeName(mine) + "/\t", QFile::encodeName(cache),
         mine + QStringLiteral("/?: its name holds a control character")},
        {"a cache folder ending in a newline", "/no/such/tmp", QFile::encodeName(theirs),
         QStringLiteral("/no/such/tmp: does not exist")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedVariables environment;
        environment.set("TMPDIR", c.tmpdir);
        environment.set("XDG_CACHE_HOME", c.cache);
        environment.set("XDG_RUNTIME_DIR", QByteArray());
        const TemporaryBase::Choice choice = TemporaryBase::choose({});
        EXPECT_EQ(choice.refusals.value(0), c.refusal);
        if (c.cache == QFile::encodeName(cache)) {
            EXPECT_EQ(choice.path, fallback);
        } else {
            EXPECT_FALSE(choice.ok()) << choice.path.toStdString();
            EXPECT_EQ(choice.refusals.value(1), account.path() + QStringLiteral("/u1?/TarsilonSetup: its name holds a control character"));
            EXPECT_FALSE(QFileInfo::exists(theirs + QStringLiteral("/TarsilonSetup")));
            EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/TarsilonSetup")));
        }
        TemporaryBase::releaseMade(choice.path, choice.made.value(0));
    }
}

namespace {

// rmdir() of this program: removing `g_repointAt` first lets another account's child point the link
// `g_repointLink` at `g_repointTarget`, as that account would once the fallback appeared. Disarmed after
// one use.
QByteArray g_repointAt;
QByteArray g_repointLink;
QByteArray g_repointTarget;

} // namespace

extern "C" int rmdir(const char* path) noexcept
{
    using Real = int (*)(const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "rmdir"));
    if (!g_repointAt.isEmpty() && g_repointAt == path) {
        g_repointAt.clear();
        QByteArray output;
        const bool repointed = tarsilon::test::OtherAccount::runStep(
            [] {
                const QByteArray moved = g_repointLink + ".new";
                return QByteArray(::symlink(g_repointTarget.constData(), moved.constData()) == 0
                                          && ::rename(moved.constData(), g_repointLink.constData()) == 0
                                      ? "repointed"
                                      : "failed");
            },
            &output);
        if (!repointed || output != "repointed")
            std::abort();
    }
    return real(path);
}

// The cache fallback is made only once the folder it goes into passed the checks: through another account's
// link nothing is made, so nothing of root's can be left where that account points the link afterwards. As
// an ordinary account whose home is root's folder without ".cache", the refusal names ".cache" and the
// system's reason.
TEST(TemporaryBase, TheCacheFallbackIsMadeOnlyInAFolderThatPassedTheChecks)
{
    using tarsilon::test::OtherAccount;
    if (!OtherAccount::elevated())
        TARSILON_SKIP_OR_FAIL("needs root: only root makes folders and links of another account");
    if (const QString reason = OtherAccount::unavailableReason(); !reason.isEmpty())
        TARSILON_SKIP_OR_FAIL(reason.toStdString());
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString first = account.path() + QStringLiteral("/first");
    const QString chosen = account.path() + QStringLiteral("/chosen");
    const QString theirs = account.path() + QStringLiteral("/theirs");
    for (const QString& path : {first, chosen, theirs})
        ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(account.giveToAccount(theirs));
    ASSERT_TRUE(account.giveToAccount(chosen));
    const QString link = theirs + QStringLiteral("/cache");
    ASSERT_TRUE(QFile::link(first, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
    const QString missing = account.path() + QStringLiteral("/missing");

    const struct
    {
        const char* label;
        QString cache;
        QString refusal;
    } cases[] = {
        {"the cache folder is another account's link", link,
         link + QStringLiteral(": its path passes through another account's link (%1)").arg(link)},
        {"the cache folder is missing below another account's link", link + QStringLiteral("/sub"),
         link + QStringLiteral(": its path passes through another account's link (%1)").arg(link)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(QFile::remove(link) && QFile::link(first, link));
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), OtherAccount::kUid, OtherAccount::kUid), 0);
        ScopedVariables environment;
        environment.set("TMPDIR", QFile::encodeName(missing));
        environment.set("XDG_CACHE_HOME", QFile::encodeName(c.cache));
        environment.set("XDG_RUNTIME_DIR", QByteArray());
        // A fallback made through the link would be removed through it again: by then it names `chosen`.
        g_repointAt = QFile::encodeName(c.cache + QStringLiteral("/TarsilonSetup"));
        g_repointLink = QFile::encodeName(link);
        g_repointTarget = QFile::encodeName(chosen);
        const TemporaryBase::Choice choice = TemporaryBase::choose({});
        g_repointAt.clear();
        EXPECT_FALSE(choice.ok()) << choice.path.toStdString();
        EXPECT_EQ(choice.refusals.value(1), c.refusal);
        EXPECT_TRUE(QDir(first).isEmpty()) << QDir(first).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
        EXPECT_TRUE(QDir(chosen).isEmpty()) << QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString();
    }

    // An ordinary account whose home is root's folder (0755) without ".cache".
    const QString home = account.path() + QStringLiteral("/roots-home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    QByteArray output;
    ASSERT_TRUE(OtherAccount::runStep(
        [&] {
            qputenv("TMPDIR", QFile::encodeName(missing));
            qputenv("HOME", QFile::encodeName(home));
            qunsetenv("XDG_CACHE_HOME");
            qunsetenv("XDG_RUNTIME_DIR");
            return TemporaryBase::choose({}).refusals.join(QLatin1Char('\n')).toUtf8();
        },
        &output));
    EXPECT_EQ(QString::fromUtf8(output), missing + QStringLiteral(": does not exist\n") + home
                                             + QStringLiteral("/.cache: cannot be created (")
                                             + QString::fromLocal8Bit(std::strerror(EACCES)) + QLatin1Char(')'));
}
