/*
 * Tests KnownFolders and UiLanguages by changing environment variables, a user-dirs.dirs file and
 * the effective-uid override, then comparing the resolved paths and languages. EnvOverride
 * restores each variable when its scope ends, and the uid override is cleared after each use, so
 * later tests see the original environment.
 */
#include "os/KnownFolders.h"
#include "os/Elevation.h"
#include "os/UiLanguages.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using tarsilon::os::KnownFolders;
using tarsilon::os::UiLanguages;

namespace {

// Sets an environment variable for the scope, restoring the previous state afterwards.
class EnvOverride
{
public:
    // The constructor records whether the variable was set, not only its value, so that an unset
    // variable and an empty one are restored differently. A null value unsets the variable for the
    // scope.
    EnvOverride(const char* name, const QByteArray* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Variables that were unset before are unset again rather than left empty.
    ~EnvOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // The name is kept as a pointer, so the string passed in must outlive this object.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Doubled and trailing slashes in TARSILON_MACHINE_ROOT are cleaned away, so root +
// "/custom//machine/" resolves to root + "/custom/machine".
TEST(KnownFolders, MachineRootFollowsEnvironmentThenSystemThenUserData)
{
    const QString root = tarsilon::test::tempRoot();
    const QByteArray custom = (root + QStringLiteral("/custom//machine/")).toLocal8Bit();
    {
        EnvOverride env("TARSILON_MACHINE_ROOT", &custom);
        EXPECT_EQ(KnownFolders::machineDataRoot(), root + QStringLiteral("/custom/machine"));
    }
    {
        // White space at a name's end is part of it: that folder, not its trimmed neighbour.
        const QByteArray spaced = (root + QStringLiteral("/machine ")).toLocal8Bit();
        EnvOverride env("TARSILON_MACHINE_ROOT", &spaced);
        EXPECT_EQ(KnownFolders::machineDataRoot(), root + QStringLiteral("/machine "));
        const QByteArray system = (root + QStringLiteral("/system ")).toLocal8Bit();
        EnvOverride systemEnv("TARSILON_SYSTEM_ROOT", &system);
        EXPECT_EQ(KnownFolders::systemRoot(), root + QStringLiteral("/system "));
    }
    // Unset or blank.
    const QByteArray blank("  ");
    // Unset, or only spaces: the machine root is /var/lib/tarsilon if this process can write to
    // and enter it, and otherwise a per-user "Tarsilon/machine" folder.
    for (const QByteArray* value : {static_cast<const QByteArray*>(nullptr), &blank}) {
        EnvOverride env("TARSILON_MACHINE_ROOT", value);
        const QString expected = ::access("/var/lib/tarsilon", W_OK | X_OK) == 0
            ? QStringLiteral("/var/lib/tarsilon")
            : KnownFolders::userDataBase() + QStringLiteral("/Tarsilon/machine");
        EXPECT_EQ(KnownFolders::machineDataRoot(), expected);
    }
}

// Before any user-dirs.dirs file exists, the folders are plain subfolders of home.
TEST(KnownFolders, UserFoldersComeFromXdgUserDirsElseHome)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(KnownFolders::downloads(), home + QStringLiteral("/Downloads"));
    EXPECT_EQ(KnownFolders::documents(), home + QStringLiteral("/Documents"));

    const QString dirsFile = KnownFolders::userConfigBase() + QStringLiteral("/user-dirs.dirs");
    QFile file(dirsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // $HOME is expanded, and the trailing space inside the quotes is kept as part of the folder
    // name.
    file.write("XDG_DOWNLOAD_DIR=\"$HOME/Fetched \"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    file.close();
    // The guard removes the file when the test returns, even if an expectation fails.
    auto cleanup = qScopeGuard([&] { QFile::remove(dirsFile); });
    EXPECT_EQ(KnownFolders::downloads(), home + QStringLiteral("/Fetched ")) << "a name ending in a space stays itself";
    EXPECT_EQ(KnownFolders::desktop(), home + QStringLiteral("/Bureau"));
}

// An unset or empty HOME falls back to the passwd home of the effective user, cleaned.
// ensureHomeVariable then sets HOME so that Qt resolves the same folder.
TEST(KnownFolders, UnsetOrEmptyHomeComesFromThePasswordDatabase)
{
    const struct passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const QString expected = QDir::cleanPath(QFile::decodeName(entry->pw_dir));
    const QByteArray empty;
    for (const QByteArray* value : {static_cast<const QByteArray*>(nullptr), &empty}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        EnvOverride env("HOME", value);
        EXPECT_EQ(KnownFolders::home(), expected);
        EXPECT_EQ(KnownFolders::documents(), QDir(expected).filePath(QStringLiteral("Documents")));
        ASSERT_TRUE(KnownFolders::ensureHomeVariable());
        EXPECT_EQ(QDir::homePath(), expected) << "Qt sees the same home";
        EXPECT_NE(QDir::homePath(), QStringLiteral("/"));
    }
    // Once the override ends, the original HOME is back and home() returns it; the check expects
    // it to differ from the passwd entry.
    EXPECT_NE(KnownFolders::home(), expected) << "a set HOME is kept";
}

TEST(UiLanguages, PreferredListFromLocaleEnvironment)
{
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        QStringList expected;
    };
    // LANGUAGE entries lead, with "_" turned into "-", and the LANG region follows. LC_ALL=C
    // empties the list. A codeset and modifier are dropped, so "fr_FR.UTF-8@euro" becomes "fr-FR".
    const Case cases[] = {
        {"zh_TW:en", "", "en_US.UTF-8", {"zh-TW", "en", "en-US"}},
        {"zh_TW:en", "C", "", {}},
        {"", "", "fr_FR.UTF-8@euro", {"fr-FR"}},
        {"", "", "", {}},
    };
    for (const Case& c : cases) {
        const QByteArray language(c.language), lcAll(c.lcAll), lang(c.lang), none;
        EnvOverride a("LANGUAGE", &language);
        EnvOverride b("LC_ALL", &lcAll);
        // LC_MESSAGES is set to an empty value rather than unset, so it contributes no language.
        EnvOverride m("LC_MESSAGES", &none);
        EnvOverride d("LANG", &lang);
        EXPECT_EQ(UiLanguages::preferred(), c.expected) << c.language << " / " << c.lcAll << " / " << c.lang;
    }
}

// When elevated, the program and shared roots sit under the system root; when not, they are
// per-user. With no system root set, systemRoot is empty and the elevated program root is plain
// /opt.
TEST(KnownFolders, ProgramAndSharedRootsFollowElevationAndTheSystemRoot)
{
    const QString root = tarsilon::test::tempRoot();
    const QByteArray system = (root + QStringLiteral("/sys//")).toLocal8Bit();
    EnvOverride env("TARSILON_SYSTEM_ROOT", &system);
    tarsilon::os::Elevation::setEffectiveUidForTesting(0);
    EXPECT_EQ(KnownFolders::programFilesRoot(), root + QStringLiteral("/sys/opt"));
    EXPECT_EQ(KnownFolders::sharedDataRoot(), root + QStringLiteral("/sys/usr/local/share"));
    tarsilon::os::Elevation::setEffectiveUidForTesting(1000);
    EXPECT_EQ(KnownFolders::programFilesRoot(), KnownFolders::home() + QStringLiteral("/.local/opt"));
    EXPECT_EQ(KnownFolders::sharedDataRoot(), KnownFolders::userDataBase());
    tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt);
    {
        EnvOverride unset("TARSILON_SYSTEM_ROOT", nullptr);
        EXPECT_EQ(KnownFolders::systemRoot(), QString());
        tarsilon::os::Elevation::setEffectiveUidForTesting(0);
        EXPECT_EQ(KnownFolders::programFilesRoot(), QStringLiteral("/opt"));
        tarsilon::os::Elevation::setEffectiveUidForTesting(std::nullopt);
    }
}
