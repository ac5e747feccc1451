// Shared main of the test executables: every run gets its own per-user and machine folders,
// and a QApplication (under Xvfb when a display is there, offscreen otherwise). A test that runs past
// the watchdog's bound ends the program with its name and stacks (TestWatchdog.h).
#include "TestSupport.h"
#include "TestWatchdog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // A frame module under test starts "a new viewer instance" as its own executable again, that is this
    // test program: that copy ends at once rather than run every test a second time beside this one.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tarsilon-open-mode=", 21) == 0) {
            std::fprintf(stderr, "test main: started as a new viewer instance (%s); ends at once\n", argv[i]);
            return 0;
        }
    // The program a test wrapper started (tests/support/private-tmpdir.sh) has that temporary folder to itself;
    // one started by a test has its parent's.
    const bool wrappersOwn = !qEnvironmentVariableIsSet("TARSILON_TEST_ROOT")
                             && !qEnvironmentVariableIsEmpty("TARSILON_TEST_TMPDIR")
                             && qgetenv("TARSILON_TEST_TMPDIR") == qgetenv("TMPDIR");
    // Private: what a child run as another account must reach lies in that account's folder (OtherAccount.h).
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tarsilon-test-XXXXXX"));
    if (!root.isValid())
        return 2;
    const QByteArray base = root.path().toLocal8Bit();
    auto setDir = [&](const char* var, const char* sub) {
        const QByteArray dir = base + "/" + sub;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        qputenv(var, dir);
    };
    qputenv("TARSILON_TEST_ROOT", base);
    setDir("HOME", "home");
    setDir("XDG_CONFIG_HOME", "home/.config");
    setDir("XDG_DATA_HOME", "home/.local/share");
    setDir("XDG_CACHE_HOME", "home/.cache");
    setDir("TARSILON_MACHINE_ROOT", "machine");
    setDir("TARSILON_SYSTEM_ROOT", "system");
    // Tests whose program keeps shared state under the temporary folder ask for one of their own: the wrapper's
    // when it is this program's, since each level of folders takes from the room a socket's path has there
    // (107 bytes), else one in the root.
    if (qEnvironmentVariableIsSet("TARSILON_TEST_PRIVATE_TMPDIR") && !wrappersOwn) {
        setDir("TMPDIR", "tmp");
        QFile::setPermissions(root.path() + QStringLiteral("/tmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    ::testing::InitGoogleTest(&argc, argv);
    tarsilon::test::keepArtifactsOfFailedTests();
    tarsilon::test::TestWatchdog watchdog;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
