// Minimise and restore through a real window manager (openbox, under the ZornaLayoutWindowManagerTests
// entry), the minimise arriving while the GUI thread is busy, as during a heavy frame.
#include "LayoutTestSupport.h"

#include "ZornaLayoutOverlayContainer.h"
#include "ZornaLayoutWindowController.h"

#include <TestSupport.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace layouttest;
using tarsilon::test::waitUntil;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window manager's record of a client window: "Normal", "Iconic", or empty while it manages none.
QString wmState(WId window)
{
    const QString text = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    const int at = text.indexOf(QLatin1String("window state: "));
    return at < 0 ? QString() : text.mid(at + 14).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Waits without handling the application's events, as a GUI thread busy with a frame does.
bool waitBusy(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

bool windowManagerRunning()
{
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
        .contains(QLatin1String("window id"));
}

} // namespace

TEST(WindowManager, MinimisedWhileBusyTheWindowComesBackWithItsOverlay)
{
    if (!windowManagerRunning())
        GTEST_SKIP() << "needs a window manager: the ZornaLayoutWindowManagerTests entry runs this under openbox";
    TestWindow test = registerTestWindow(QRect(200, 150, 800, 600));
    const std::unique_ptr<QWidget> owner(test.window);
    test.controller->addPage("page", "slots", {"Main"});
    ASSERT_TRUE(showAndSettle(test.window));
    QWidget* content = coloredWidget(Qt::red, QSize(80, 40));
    ASSERT_TRUE(test.controller->attachOverlay(uniqueId("overlay"), ZornaLayoutAlignment::TopLeft, 10, 10, content));
    ZornaLayoutOverlayContainer* overlay = overlayOf(content);
    ASSERT_TRUE(overlay->isWindow());
    const WId main = test.window->winId();
    ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && wmState(overlay->winId()) == QLatin1String("Normal"); }));
    const QString overlayId = QString::number(overlay->winId());

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The user minimises the window while the GUI thread is busy: the window manager minimises the
        // overlay with it before the application hears of either.
        run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(main)});
        ASSERT_TRUE(waitBusy([&] { return wmState(overlay->winId()) == QLatin1String("Iconic"); }))
            << "the window manager did not minimise the overlay with its window";
        ASSERT_TRUE(waitUntil([&] { return test.window->isMinimized() && overlay->isHidden(); }));

        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(main)});
        ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && !wmState(overlay->winId()).isEmpty(); }))
            << "overlay " << overlayId.toStdString() << " not shown again";
        EXPECT_EQ(wmState(overlay->winId()), QStringLiteral("Normal"));
        EXPECT_EQ(wmState(main), QStringLiteral("Normal")) << "the window was minimised again with its overlay";
        EXPECT_TRUE(waitUntil([&] { return !test.window->isMinimized(); }));
    }
    delete content;
}
