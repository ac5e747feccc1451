/*
 * Checks how the controller starts a second instance for an open request: the order of its
 * arguments, where the placement comes from, and how rejected requests and failed starts are
 * reported. Launch points the controller at a recorder executable and reads back the NUL-separated
 * arguments it wrote. Each check therefore sets placement, constructs Launch and only then calls
 * onOpenInNewWindow. NotificationHost gives each check a host widget whose shown notifications can
 * be counted and read. The recorded arguments are also fed back through parseLaunchOptions, so the
 * launched side reads the same values the controller sent.
 */
#include "NewInstanceLaunchController.h"
#include "NotificationProbe.h"

#include <TarsilonLaunchOptions.h>
#include <TestFiles.h>
#include <TestSupport.h>
#include <UxWidgets/UxNotificationManager.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using tarsilon::test::freshDir;
using tarsilon::test::waitUntil;
using tarsilon::test::writeFile;

namespace {

// Both ids default to null strings; with them absent the argument list carries no id flags, as the
// expectations without ids show.
TarsilonResourceOpen::OpenTarget targetFor(const QStringList& paths, const QString& resourceId = QString(),
                                           const QString& recentId = QString())
{
    TarsilonResourceOpen::OpenTarget t;
    t.openMode = 1;
    t.paths = paths;
    t.replacedRecentResourceId = resourceId;
    t.replacedRecentId = recentId;
    return t;
}

// Starts the argument recorder in place of this executable and reads back what it received.
class Launch
{
public:
    // Each Launch gets its own numbered record file, and any earlier copy is removed first, so a
    // record from a previous start cannot satisfy this one's wait. The environment variable
    // carries the record path to the started process, and setProgram replaces the executable the
    // controller starts.
    explicit Launch(NewInstanceLaunchController& controller)
        : m_record(tarsilon::test::tempRoot() + QStringLiteral("/launch/argv-%1").arg(++s_count))
    {
        QFile::remove(m_record);
        qputenv("TARSILON_ARGV_RECORD", QFile::encodeName(m_record));
        controller.setProgram(QStringLiteral(ARGV_RECORDER_PATH));
    }
    // Clearing the variable keeps a later start in the same process from writing to this
    // instance's record path.
    ~Launch() { qunsetenv("TARSILON_ARGV_RECORD"); }

    QStringList arguments() const
    {
        // Waits up to 30000 ms for the record to appear; on timeout or read failure a one-element
        // marker list is returned, so the comparison fails with a readable value instead of an
        // empty list.
        if (!waitUntil([this] { return QFile::exists(m_record); }, 30000))
            return {QStringLiteral("<not started>")};
        QFile f(m_record);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<unreadable>")};
        QStringList args;
        // Each argument is written followed by a NUL byte, so splitting "a\0b\0" yields a, b and
        // one empty trailing part, which removeLast then drops.
        for (const QByteArray& part : f.readAll().split('\0'))
            args << QString::fromLocal8Bit(part);
        args.removeLast();   // after the last terminator
        return args;
    }

private:
    // Incremented on every construction across all checks in the process, so record file names do
    // not repeat within a run.
    static int s_count;
    QString m_record;
};
int Launch::s_count = 0;

} // namespace

// Pins the flag order: open mode, screen, cascade index, point, the two ids, and the paths last.
TEST(NewInstanceLaunch, ArgumentListsInTheirOrder)
{
    const QStringList example = NewInstanceLaunchController::buildLaunchArguments(
        QPoint(960, 540), QStringLiteral("\\\\.\\DISPLAY1"), 2, QStringLiteral("r1"), QStringLiteral("e7"),
        {QStringLiteral("C:/m/a.ply")});
    EXPECT_EQ(example, (QStringList{QStringLiteral("--tarsilon-open-mode=new-instance"),
                                    QStringLiteral("--tarsilon-launch-screen=\\\\.\\DISPLAY1"),
                                    QStringLiteral("--tarsilon-cascade-index=2"),
                                    QStringLiteral("--tarsilon-launch-point=960,540"),
                                    QStringLiteral("--tarsilon-replaced-recent-resource-id=r1"),
                                    QStringLiteral("--tarsilon-replaced-recent-id=e7"),
                                    QStringLiteral("C:/m/a.ply")}));

    // No cascade at 0, no screen without a name, no ids unless both are there; the point always.
    EXPECT_EQ(NewInstanceLaunchController::buildLaunchArguments(QPoint(-1280, 400), QString(), 0, QStringLiteral("r1"),
                                                                QStringLiteral("  "), {QStringLiteral("/m/a.ply")}),
              (QStringList{QStringLiteral("--tarsilon-open-mode=new-instance"),
                           QStringLiteral("--tarsilon-launch-point=-1280,400"), QStringLiteral("/m/a.ply")}));
    // The minimal list has only the mode, the trimmed ids and the paths: " r1 " and "e7 " come out
    // as r1 and e7.
    EXPECT_EQ(NewInstanceLaunchController::buildMinimalLaunchArguments(QStringLiteral(" r1 "), QStringLiteral("e7 "),
                                                                       {QStringLiteral("/m/a.ply")}),
              (QStringList{QStringLiteral("--tarsilon-open-mode=new-instance"),
                           QStringLiteral("--tarsilon-replaced-recent-resource-id=r1"),
                           QStringLiteral("--tarsilon-replaced-recent-id=e7"), QStringLiteral("/m/a.ply")}));
}

TEST(NewInstanceLaunch, StartedProcessGetsWhatTheHostParses)
{
    NotificationHost host;
    const QString dir = freshDir(QStringLiteral("launch/started"));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/scan.PLY")));
    ASSERT_TRUE(writeFile(dir + QStringLiteral("/readme.txt")));

    NewInstanceLaunchController controller;
    // The point is enabled and the rect is not; cascade index 2 is the one this start sends.
    controller.setStartupPlacement(true, QPoint(-1280, 400), false, QRect(), 2);
    Launch launch(controller);
    // The target is the directory, yet the recorded path is dir/scan.PLY: it resolves to the .ply
    // file inside, upper-case suffix included, and readme.txt is left out. The resource id " r1 "
    // arrives trimmed.
    controller.onOpenInNewWindow(targetFor({dir}, QStringLiteral(" r1 "), QStringLiteral("e7")));
    const QStringList args = launch.arguments();

    QStringList expected{QStringLiteral("--tarsilon-open-mode=new-instance")};
    // The screen flag is expected only when some screen contains the point and has a non-empty
    // name, so this expectation follows the machine's screen layout.
    if (QScreen* screen = QGuiApplication::screenAt(QPoint(-1280, 400)); screen && !screen->name().isEmpty())
        expected << QStringLiteral("--tarsilon-launch-screen=") + screen->name();
    expected << QStringLiteral("--tarsilon-cascade-index=2") << QStringLiteral("--tarsilon-launch-point=-1280,400")
             << QStringLiteral("--tarsilon-replaced-recent-resource-id=r1")
             << QStringLiteral("--tarsilon-replaced-recent-id=e7") << dir + QStringLiteral("/scan.PLY");
    EXPECT_EQ(args, expected);
    // Index 2 was sent, and the controller has moved on to 3 for the next window.
    EXPECT_EQ(controller.nextCascadeIndex(), 3);

    // Prefixing a program name turns the arguments into an argv, so the round trip shows the
    // launched instance reads back every value sent.
    const TarsilonLaunchOptions parsed = parseLaunchOptions(QStringList{QStringLiteral("Tarsilon")} + args);
    EXPECT_TRUE(parsed.newInstance);
    EXPECT_TRUE(parsed.launchPointValid);
    EXPECT_EQ(parsed.launchPoint, QPoint(-1280, 400));
    EXPECT_EQ(parsed.cascadeIndex, 2);
    EXPECT_EQ(parsed.replacedRecentResourceId, QStringLiteral("r1"));
    EXPECT_EQ(parsed.replacedRecentId, QStringLiteral("e7"));
    EXPECT_EQ(parsed.paths, QStringList{dir + QStringLiteral("/scan.PLY")});
    EXPECT_TRUE(host.ids().isEmpty());
}

TEST(NewInstanceLaunch, PlacementComesFromTheWindowThenTheStartUpThenNothing)
{
    NotificationHost host;
    const QString dir = freshDir(QStringLiteral("launch/placement"));
    const QString file = dir + QStringLiteral("/m.ksx");
    ASSERT_TRUE(writeFile(file));

    NewInstanceLaunchController controller;
    {
        QWidget window;
        window.setGeometry(1300, 620, 400, 300);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.windowHandle(); }));
        controller.setHostWidget(&window);
        // A start-up rect is also set, but the visible host window wins: the point is its frame
        // centre. No cascade flag is sent because the index is 0.
        controller.setStartupPlacement(false, QPoint(), true, QRect(0, 0, 800, 600), 0);
        Launch launch(controller);
        controller.onOpenInNewWindow(targetFor({file}));
        const QPoint centre = window.frameGeometry().center();
        QStringList expected{QStringLiteral("--tarsilon-open-mode=new-instance")};
        const QString screenName = window.windowHandle()->screen()->name();
        if (!screenName.isEmpty())
            expected << QStringLiteral("--tarsilon-launch-screen=") + screenName;
        expected << QStringLiteral("--tarsilon-launch-point=%1,%2").arg(centre.x()).arg(centre.y()) << file;
        EXPECT_EQ(launch.arguments(), expected);
        // The index 0 is left out of the arguments, but the attempt still advances the counter to
        // 1.
        EXPECT_EQ(controller.nextCascadeIndex(), 1);
    }
    {
        // The window is gone: the start-up geometry's centre.
        Launch launch(controller);
        // The window was destroyed when the previous block ended, so the start-up rect QRect(0, 0,
        // 800, 600) supplies the point. Its centre is (0 + 799) / 2 = 399 by (0 + 599) / 2 = 299.
        // The index 1 left by the first attempt is now sent.
        controller.onOpenInNewWindow(targetFor({file}));
        const QStringList args = launch.arguments();
        EXPECT_TRUE(args.contains(QStringLiteral("--tarsilon-cascade-index=1")));
        EXPECT_TRUE(args.contains(QStringLiteral("--tarsilon-launch-point=399,299")));
    }
    {
        // With neither point nor rect enabled, only the mode and path are sent. Index 5 is stored
        // but not consumed, since there is no placement.
        controller.setStartupPlacement(false, QPoint(), false, QRect(), 5);
        Launch launch(controller);
        controller.onOpenInNewWindow(targetFor({file}));
        EXPECT_EQ(launch.arguments(), (QStringList{QStringLiteral("--tarsilon-open-mode=new-instance"), file}));
        EXPECT_EQ(controller.nextCascadeIndex(), 5);
    }
}

TEST(NewInstanceLaunch, RejectedRequestsStartNothingAndSayWhy)
{
    NotificationHost host;
    const QString dir = freshDir(QStringLiteral("launch/rejected"));
    NewInstanceLaunchController controller;
    controller.setStartupPlacement(true, QPoint(10, 10), false, QRect(), 0);
    // The program cannot be started, so a request that got past validation would show a start
    // failure instead of the warning checked below.
    controller.setProgram(QStringLiteral("/nonexistent/tarsilon"));

    // Two paths are refused before any start. The count is reported even though neither file
    // exists, and no cascade index is used.
    controller.onOpenInNewWindow(targetFor({dir + QStringLiteral("/a.ply"), dir + QStringLiteral("/b.ply")}));
    ASSERT_EQ(host.ids().size(), 1);
    const int first = host.ids().first();
    EXPECT_EQ(host.type(first), UxNotificationWarning);
    EXPECT_TRUE(host.texts(first).contains(QStringLiteral("Cannot Open New Window")));
    EXPECT_TRUE(host.showsText(first, QStringLiteral("Data cannot be loaded, only one path can be loaded at a time")));
    EXPECT_EQ(controller.nextCascadeIndex(), 0);

    // The next rejection replaces it; the name of a missing file is shown in strong type.
    controller.onOpenInNewWindowRejected(TarsilonOpenRequest::validatePaths({dir + QStringLiteral("/gone.ply")}));
    ASSERT_EQ(host.ids().size(), 1);
    const int second = host.ids().first();
    // A different id: the earlier warning is closed and a new one is shown, rather than the old
    // one being updated.
    EXPECT_NE(second, first);
    EXPECT_TRUE(host.showsText(second, QStringLiteral("Data cannot be loaded, the selected path does not exist: <b>gone.ply</b>")));

    // Statuses without a reason of their own read "unknown reason".
    TarsilonOpenRequest::ValidationResult odd;
    odd.status = 42;
    controller.onOpenInNewWindowRejected(odd);
    EXPECT_TRUE(host.showsText(host.ids().first(), QStringLiteral("Data cannot be loaded, unknown reason")));

    // Pins the status-to-reason mapping row by row, including statuses 0 and 11 mapping to 0.
    // Streaming the status names the failing row.
    const struct {
        int status;
        int reason;
    } table[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 5}, {6, 6}, {7, 7}, {8, 4}, {9, 100}, {10, 101}, {0, 0}, {11, 0}};
    for (const auto& row : table)
        EXPECT_EQ(TarsilonDataOpenUserMessagePolicy::reasonForValidationStatus(row.status), row.reason) << row.status;
}

TEST(NewInstanceLaunch, FailedStartsRefreshOneNotification)
{
    NotificationHost host;
    const QString dir = freshDir(QStringLiteral("launch/failed"));
    const QString file = dir + QStringLiteral("/m.json");
    ASSERT_TRUE(writeFile(file));
    NewInstanceLaunchController controller;
    controller.setStartupPlacement(true, QPoint(10, 10), false, QRect(), 1);

    // An open rejected-request notification is closed before the start failure is shown.
    controller.onOpenInNewWindow(targetFor({}));
    ASSERT_EQ(host.ids().size(), 1);
    const int rejected = host.ids().first();

    controller.setProgram(QStringLiteral("/nonexistent/tarsilon"));
    // The start failure replaces the warning with an error notification that has a 5000 ms display
    // time.
    controller.onOpenInNewWindow(targetFor({file}));
    ASSERT_EQ(host.ids().size(), 1);
    const int failed = host.ids().first();
    EXPECT_NE(failed, rejected);
    EXPECT_EQ(host.type(failed), UxNotificationError);
    EXPECT_EQ(host.displayTime(failed), 5000);
    EXPECT_TRUE(host.texts(failed).contains(QStringLiteral("Please try again.")));

    // A repeated failure refreshes the open error, so the id list still holds only that id.
    controller.onOpenInNewWindow(targetFor({file}));
    EXPECT_EQ(host.ids(), QList<int>{failed});
    // Starting from 1, the two failed starts took indices 1 and 2. The refused empty request took
    // none.
    EXPECT_EQ(controller.nextCascadeIndex(), 3);   // every attempt with a placement takes an index

    // Closed by the service: the next failure shows a new one.
    UxNotificationManager::getInstance()->closeNotification(failed);
    // The controller learns of the close through onNotificationClosed, so the next failure opens a
    // fresh notification instead of refreshing the closed id.
    controller.onNotificationClosed(failed);
    controller.onOpenInNewWindow(targetFor({file}));
    ASSERT_EQ(host.ids().size(), 1);
    EXPECT_NE(host.ids().first(), failed);

    // A start that works closes it.
    Launch launch(controller);
    // Launch makes the program startable again; the successful start closes the open error
    // notification.
    controller.onOpenInNewWindow(targetFor({file}));
    EXPECT_TRUE(launch.arguments().contains(file));
    EXPECT_TRUE(host.ids().isEmpty());
}
