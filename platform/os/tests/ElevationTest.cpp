/*
 * Tests the elevation helpers: whether the process counts as elevated, which user started it
 * through sudo or pkexec, and starting a detached program as that user. InvokingUserEnvironment
 * sets SUDO_UID and PKEXEC_UID for one test. Its destructor clears both variables and the
 * effective-uid override, so no test leaks its state into the next. The detached-start test needs
 * root and a second account. It copies the probe program into a folder that account can write to,
 * starts it, and then reads back the record file the probe writes.
 */
#include "os/Elevation.h"
#include "os/QtRuntimeFolder.h"

#include "OtherAccount.h"
#include "ProcessProbe.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using tarsilon::os::Elevation;
using namespace tarsilon::test;

namespace {

// Sets or clears the invoking-user variables for one test.
class InvokingUserEnvironment
{
public:
    // A null pointer unsets a variable instead of setting it to an empty string, so the case table
    // can tell an unset variable apart from "".
    InvokingUserEnvironment(const char* sudo, const char* pkexec)
    {
        set("SUDO_UID", sudo);
        set("PKEXEC_UID", pkexec);
    }
    // Both variables are unset even if they existed before the test, and the uid override is
    // dropped, so isElevated again follows the real process.
    ~InvokingUserEnvironment()
    {
        ::unsetenv("SUDO_UID");
        ::unsetenv("PKEXEC_UID");
        Elevation::setEffectiveUidForTesting(std::nullopt);
    }

private:
    static void set(const char* name, const char* value)
    {
        // The third setenv argument, 1, overwrites any value already present.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
};

} // namespace

// Uid 0 counts as elevated and 1000 does not, and effectiveUid reports the overridden value back.
// With the override cleared, the answer follows the real geteuid.
TEST(Elevation, ElevatedMeansEffectiveUidZero)
{
    InvokingUserEnvironment env(nullptr, nullptr);
    Elevation::setEffectiveUidForTesting(0);
    EXPECT_TRUE(Elevation::isElevated());
    Elevation::setEffectiveUidForTesting(1000);
    EXPECT_FALSE(Elevation::isElevated());
    EXPECT_EQ(Elevation::effectiveUid(), 1000u);
    Elevation::setEffectiveUidForTesting(std::nullopt);
    EXPECT_EQ(Elevation::isElevated(), ::geteuid() == 0);
}

TEST(Elevation, InvokingUserNeedsAPasswdEntryAndAUidOtherThanRoot)
{
    // An empty expected value means no invoking user should be found.
    struct Case
    {
        const char* sudo;
        const char* pkexec;
        std::optional<uid_t> expected;
    };
    // Surrounding spaces are accepted. Root, a uid with no passwd entry, text, negative numbers
    // and empty strings are rejected. A rejected SUDO_UID still lets a valid PKEXEC_UID be used.
    const Case cases[] = {
        {"65534", nullptr, 65534u},
        {nullptr, "65534", 65534u},
        {" 65534 ", nullptr, 65534u},
        {"0", nullptr, std::nullopt},
        {"0", "65534", 65534u},       // root behind sudo does not count; pkexec's user does
        {"424242", nullptr, std::nullopt}, // no passwd entry
        {"abc", nullptr, std::nullopt},
        {"-1", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        InvokingUserEnvironment env(c.sudo, c.pkexec);
        const auto user = Elevation::invokingUser();
        // ASSERT stops the loop at the first mismatch; the message prints "-" for an unset
        // variable.
        ASSERT_EQ(user.has_value(), c.expected.has_value()) << (c.sudo ? c.sudo : "-") << " " << (c.pkexec ? c.pkexec : "-");
        if (user) {
            EXPECT_EQ(user->uid, *c.expected);
            EXPECT_FALSE(user->name.isEmpty());
        }
    }
}

TEST(Elevation, StartsDetachedAsTheInvokingUser)
{
    // The test needs effective uid 0 to start a program as uid 65534.
    if (::geteuid() != 0)
        TARSILON_SKIP_OR_FAIL("needs root");
    InvokingUserEnvironment env("65534", nullptr);
    const auto user = Elevation::invokingUser();
    ASSERT_TRUE(user);

    // A folder the other user can reach: the test root is private.
    OtherAccount account;
    ASSERT_TRUE(account.isValid()) << account.error().toStdString();
    const QString folder = account.path() + QStringLiteral("/elevation");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mode 01777 makes the folder writable by everyone, with the sticky bit set, so the probe
    // running as 65534 can create record.txt there.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 01777), 0);
    const QString probe = folder + QStringLiteral("/recorder");
    ASSERT_TRUE(copyProcessProbe(probe));
    const QString recordFile = folder + QStringLiteral("/record.txt");
    // Root's private runtime folder for Qt is not the account's, and goes with root's process.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    // While XDG_RUNTIME_DIR is unset, Qt is given a runtime folder under the shared folder. It is
    // released right after the start.
    tarsilon::os::QtRuntimeFolder runtime(folder);
    ASSERT_FALSE(runtime.folder().isEmpty());

    QString error;
    qint64 pid = 0;
    // The "a b" argument checks that an argument containing a space arrives as one argument.
    ASSERT_TRUE(Elevation::startDetachedUnelevated(probe, {QStringLiteral("record"), recordFile, QStringLiteral("a b")},
                                                   &error, &pid))
        << error.toStdString();
    runtime.release();
    // An empty saved value is not put back, so the variable stays unset.
    if (!savedRuntime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    EXPECT_GT(pid, 0);
    QByteArray recorded;
    // The detached probe cannot be waited on, so the test polls the record file until the probe's
    // closing "end" line appears.
    EXPECT_TRUE(waitUntil([&] {
        QFile f(recordFile);
        recorded = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        return recorded.contains("end\n");
    }));
    EXPECT_TRUE(recorded.contains("uid=65534\n")) << recorded.constData();
    EXPECT_TRUE(recorded.contains("home=" + QFile::encodeName(user->home) + "\n")) << recorded.constData();
    EXPECT_TRUE(recorded.contains("arg=a b\n")) << recorded.constData();
    // "runtime=" with nothing after it means the probe saw no XDG_RUNTIME_DIR at all.
    EXPECT_TRUE(recorded.contains("runtime=\n")) << recorded.constData();
    // Nor does it get this process's temporary folder (a private TMPDIR is root's own): the account's default.
    EXPECT_TRUE(recorded.contains("tmpdir=\n")) << recorded.constData();

    // A program that does not exist makes startDetachedAs fail, and the error text mentions exec.
    EXPECT_FALSE(Elevation::startDetachedAs(*user, folder + QStringLiteral("/missing"), {}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("exec"))) << error.toStdString();
}

// With neither variable set, the unelevated start runs the probe as the calling user, identified
// by getuid.
TEST(Elevation, UnelevatedStartWithoutInvokingUserRunsAsTheCaller)
{
    InvokingUserEnvironment env(nullptr, nullptr);
    const QString folder = freshDir(QStringLiteral("elevation/self"));
    const QString probe = folder + QStringLiteral("/recorder");
    ASSERT_TRUE(copyProcessProbe(probe));
    const QString recordFile = folder + QStringLiteral("/record.txt");
    QString error;
    ASSERT_TRUE(Elevation::startDetachedUnelevated(probe, {QStringLiteral("record"), recordFile}, &error));
    EXPECT_TRUE(waitUntil([&] {
        QFile f(recordFile);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("uid=" + QByteArray::number(::getuid()) + "\n");
    }));
}
