// The desktop opener against stand-in `xdg-open` scripts placed first on PATH.
#include "os/DesktopOpener.h"
#include "os/FileNames.h"
#include "os/QtRuntimeFolder.h"

#include "TestFiles.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using tarsilon::os::DesktopOpener;
using tarsilon::test::waitUntil;

namespace {

// Puts `folder` on PATH while it lives: alone, or before the rest.
struct PathOnly
{
    QByteArray saved = qgetenv("PATH");
    explicit PathOnly(const QString& folder, bool alone = true)
    {
        qputenv("PATH", QFile::encodeName(folder) + (alone ? QByteArray() : ':' + saved));
    }
    ~PathOnly() { qputenv("PATH", saved); }
};

// A folder holding an `xdg-open` with `body` (none when `body` is empty) and mode `mode`.
QString openerFolder(const QString& name, const QByteArray& body, QFileDevice::Permissions mode)
{
    const QString folder = tarsilon::test::freshDir(QStringLiteral("desktop-opener/") + name);
    if (!body.isEmpty()) {
        tarsilon::test::writeFile(folder + QStringLiteral("/xdg-open"), body);
        QFile::setPermissions(folder + QStringLiteral("/xdg-open"), mode);
    }
    return folder;
}

} // namespace

// The outcome follows how the opener ends, not whether it started; the one argument is the file URL.
TEST(DesktopOpener, ReportsHowTheOpenerEnded)
{
    const auto exec = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString target = tarsilon::test::freshDir(QStringLiteral("desktop-opener/a folder 'with' $(odd) name"));
    const QString record = tarsilon::test::tempRoot() + QStringLiteral("/desktop-opener-args.txt");
    const QByteArray recordArgs = "printf '%s\\n' \"$#\" \"$@\" > '" + record.toUtf8() + "'\n";
    struct Case
    {
        const char* label;
        QByteArray body;
        QFileDevice::Permissions mode;
        bool opened;
        const char* reason;
    };
    const Case cases[] = {
        {"exit 0", "#!/bin/sh\n" + recordArgs + "exit 0\n", exec, true, ""},
        {"exit 3 (no method)", "#!/bin/sh\n" + recordArgs + "exit 3\n", exec, false, "exit=3"},
        {"exit 4", "#!/bin/sh\nexit 4\n", exec, false, "exit=4"},
        {"killed", "#!/bin/sh\nkill -9 $$\n", exec, false, "crashed"},
        {"no opener on PATH", "", exec, false, "not found"},
        {"not executable", "#!/bin/sh\nexit 0\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner, false,
         "not found"},
        {"bad interpreter", "#!/nonexistent/sh\nexit 0\n", exec, false, "could not start"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(record);
        PathOnly path(openerFolder(QString::number(index++), c.body, c.mode));
        QObject context;
        std::optional<DesktopOpener::Result> result;
        DesktopOpener::openLocalPath(target, &context, [&](const DesktopOpener::Result& r) { result = r; });
        EXPECT_FALSE(result) << "reported only later, from the event loop";
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(result->opened, c.opened) << result->reason.toStdString();
        EXPECT_TRUE(result->reason.contains(QLatin1String(c.reason))) << result->reason.toStdString();
        EXPECT_EQ(result->reason.isEmpty(), c.opened);
        if (c.body.contains("printf"))
            EXPECT_EQ(tarsilon::test::readFile(record),
                      "1\n" + QUrl::fromLocalFile(target).toEncoded() + "\n");
    }
}

// A name that is not text reaches the desktop as its bytes: the URL is ASCII and decodes to exactly them, so a
// byte's stand-in (U+DCE9, whose UTF-8 is ED B3 A9) never names the folder of those three bytes instead.
TEST(DesktopOpener, TheUrlCarriesTheNamesBytes)
{
    const QString record = tarsilon::test::tempRoot() + QStringLiteral("/desktop-opener-url.txt");
    PathOnly path(openerFolder(QStringLiteral("bytes"),
                               "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(record) + "'\n",
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray root = tarsilon::os::FileNames::toBytes(tarsilon::test::tempRoot());
    const QByteArray names[] = {"dir\xe9", "dir\xed\xb3\xa9", "b\xef\xbf\xbd", "\xe6\xa8\xa1 50% #1?[x]", "a\\b\n"};
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        QFile::remove(record);
        const QByteArray bytes = root + '/' + name;
        QObject context;
        std::optional<DesktopOpener::Result> result;
        DesktopOpener::openLocalPath(tarsilon::os::FileNames::fromBytes(bytes), &context,
                                     [&](const DesktopOpener::Result& r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->opened) << result->reason.toStdString();
        const QByteArray url = tarsilon::test::readFile(record);
        ASSERT_TRUE(url.startsWith("file:///")) << url.toStdString();
        EXPECT_TRUE(std::all_of(url.cbegin(), url.cend(), [](char c) { return c > ' ' && c < 127; }))
            << url.toStdString();
        EXPECT_EQ(QByteArray::fromPercentEncoding(url.mid(7)), bytes) << url.toStdString();
    }
}

// The handler the opener starts may outlive this process: it gets no private runtime folder of this process's,
// which goes with it.
TEST(DesktopOpener, TheOpenerGetsNoPrivateRuntimeFolder)
{
    const QString record = tarsilon::test::tempRoot() + QStringLiteral("/desktop-opener-runtime.txt");
    const QByteArray body = "#!/bin/sh\nprintf '%s' \"${XDG_RUNTIME_DIR-unset}\" > '" + record.toUtf8() + "'\n";
    PathOnly path(openerFolder(QStringLiteral("runtime"), body,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                  false);
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    tarsilon::os::QtRuntimeFolder runtime(tarsilon::test::tempRoot());
    ASSERT_FALSE(runtime.folder().isEmpty());
    QObject context;
    std::optional<DesktopOpener::Result> result;
    DesktopOpener::openLocalPath(tarsilon::test::tempRoot(), &context, [&](const DesktopOpener::Result& r) { result = r; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    runtime.release();
    if (!saved.isEmpty())
        qputenv("XDG_RUNTIME_DIR", saved);
    EXPECT_EQ(tarsilon::test::readFile(record), "unset");
}

// A caller gone before the opener ends hears nothing; a null context only opens. The openers run until
// released; a living caller's opener, started once both have ended and been reaped, is heard after them.
TEST(DesktopOpener, ReportsOnlyToALivingCaller)
{
    const QString started = tarsilon::test::tempRoot() + QStringLiteral("/desktop-opener-started");
    const QString release = tarsilon::test::tempRoot() + QStringLiteral("/desktop-opener-release");
    PathOnly path(openerFolder(QStringLiteral("late"),
                               "#!/bin/sh\necho $$ > '" + started.toUtf8() + "'\ni=0\n"
                               "while [ ! -e '" + release.toUtf8() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "exit 3\n",
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner),
                  false);
    // The pid the opener just started wrote, once it has.
    const auto nextOpener = [&] {
        QString pid;
        const bool ok = waitUntil([&] {
            pid = QString::fromLatin1(tarsilon::test::readFile(started)).trimmed();
            return !pid.isEmpty();
        });
        QFile::remove(started);
        return ok ? pid : QString();
    };
    bool called = false;
    auto context = std::make_unique<QObject>();
    DesktopOpener::openLocalPath(QStringLiteral("/"), context.get(), [&](const DesktopOpener::Result&) { called = true; });
    const QString gone = nextOpener();
    ASSERT_FALSE(gone.isEmpty());
    context.reset();
    DesktopOpener::openLocalPath(QStringLiteral("/"), nullptr, [&](const DesktopOpener::Result&) { called = true; });
    const QString unwatched = nextOpener();
    ASSERT_FALSE(unwatched.isEmpty());

    ASSERT_TRUE(tarsilon::test::writeFile(release, "go"));
    // Reaped: their ends are handed to this event loop, ahead of anything started after.
    ASSERT_TRUE(waitUntil([&] {
        return !QFileInfo::exists("/proc/" + gone) && !QFileInfo::exists("/proc/" + unwatched);
    }));
    QObject living;
    std::optional<DesktopOpener::Result> heard;
    DesktopOpener::openLocalPath(QStringLiteral("/"), &living, [&](const DesktopOpener::Result& r) { heard = r; });
    ASSERT_TRUE(waitUntil([&] { return heard.has_value(); }));
    EXPECT_FALSE(heard->opened);
    EXPECT_FALSE(called);
}
