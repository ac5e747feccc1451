// The real host with the window frame and the canvas: the canvas renders continuously in the main
// window, shows the default sky, writes its render log and the window closes cleanly.
#include "TestFiles.h"
#include "TestSupport.h"

#include <DirAtlas.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ScenePaneHost, CanvasRendersTheSkyInTheMainWindow)
{
    // The host opens a real main window and takes a screenshot, so the test runs only where
    // TARSILON_OWN_DISPLAY is set.
    if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
        GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    // Builds a throwaway install tree: the host binary, two core modules and the probe plugin,
    // laid out in the folders made here.
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkpath("ZornaConfig");
    root.mkpath("Modules/Core");
    root.mkpath("Modules/Plugins");
    ASSERT_TRUE(QFile::copy(TARSILON_BIN_DIR "/Tarsilon", root.filePath("Tarsilon")));
    // Copies only the window frame and canvas modules; each copy must succeed or the test stops.
    for (const char* module : {"libMainChrome.so", "libScenePane.so"})
        ASSERT_TRUE(QFile::copy(QString(TARSILON_BIN_DIR "/Modules/Core/") + module, root.filePath(QString("Modules/Core/") + module)));
    ASSERT_TRUE(QFile::copy(TARSILON_TEST_BIN_DIR "/scenepane-fixtures/libScenePaneProbe.so",
                            root.filePath("Modules/Plugins/libScenePaneProbe.so")));
    // The probe writes what it observes to result and its screenshot to shot; both paths reach it
    // as properties in the manifest.
    const QString result = root.filePath("probe.json");
    const QString shot = QStringLiteral(TARSILON_ARTIFACT_DIR "/canvas-main-window.png");
    // Removes a screenshot from an earlier run so an old file cannot pass the image checks.
    QFile::remove(shot);
    // Enables both core modules, with load priorities 500 and 600, and the probe plugin; arg fills
    // result and shot into its properties.
    const QString manifest = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
        "  <module><moduleName>MainChrome</moduleName><moduleType>core</moduleType><moduleEnable>true</moduleEnable>"
        "<moduleLoadPriority>500</moduleLoadPriority></module>\n"
        "  <module><moduleName>ScenePane</moduleName><moduleType>core</moduleType><moduleEnable>true</moduleEnable>"
        "<moduleLoadPriority>600</moduleLoadPriority></module>\n"
        "  <module><moduleName>ScenePaneProbe</moduleName><moduleType>plugin</moduleType><moduleEnable>true</moduleEnable>"
        "<Properties><property key=\"result\" value=\"%1\"/><property key=\"shot\" value=\"%2\"/></Properties></module>\n"
        "</Modules>\n")
        .arg(result, shot);
    tarsilon::test::writeFile(root.filePath("ZornaConfig/Modules.xml"), manifest.toUtf8());

    QProcess host;
    // Forwards the host's output into this test's output.
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(root.filePath("Tarsilon"), QStringList());
    ASSERT_TRUE(host.waitForStarted(10000));
    // Allows up to four minutes. The host must close on its own, since this test never stops the
    // process.
    ASSERT_TRUE(host.waitForFinished(240000));
    // A crash shows as CrashExit; a normal close must also return exit code 0.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);

    QFile file(result);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A missing key reads as undefined, which converts to an empty array or 0, so partial results
    // fail the checks below.
    const QJsonObject seen = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray rates = seen.value("rates").toArray();
    // At least two rate samples are needed, and each must be above zero.
    ASSERT_GE(rates.size(), 2) << "frame rates over several seconds";
    for (const auto& rate : rates)
        EXPECT_GT(rate.toDouble(), 0.0);
    EXPECT_GT(seen.value("firstIndex").toInt(), 0);
    // The last index must exceed the first by more than 5, e.g. firstIndex 12 needs lastIndex 18
    // or more.
    EXPECT_GT(seen.value("lastIndex").toInt(), seen.value("firstIndex").toInt() + 5) << "frames go on while nothing happens";

    // The screenshot shows the sky panorama in the canvas area, not the 5/255 fallback.
    ASSERT_TRUE(seen.value("shotSaved").toBool());
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    const QRect area(seen.value("canvasX").toInt(), seen.value("canvasY").toInt(), seen.value("canvasWidth").toInt(),
                     seen.value("canvasHeight").toInt());
    ASSERT_GT(area.width(), 100);
    int sky = 0, samples = 0;
    // Samples a 9 by 9 grid at tenths 1..9 of the width and height, 81 points that skip the edges;
    // e.g. a canvas at x 0 that is 400 wide is sampled at x 40, 80 and so on up to 360.
    for (int i = 1; i < 10; ++i) {
        for (int j = 1; j < 10; ++j) {
            const QColor c = image.pixelColor(area.x() + area.width() * i / 10, area.y() + area.height() * j / 10);
            ++samples;
            // Sky and ground tones of the default panorama are all well above the 5/255 fallback.
            sky += (c.red() + c.green() + c.blue() > 90) ? 1 : 0;
        }
    }
    // 81 * 9 / 10 is 72 in integer math, so at least 73 of the 81 samples must pass.
    EXPECT_GT(sky, samples * 9 / 10);

    // The canvas must have left at least one render log in the render log folder.
    const QStringList logs = QDir(DirAtlas::getRenderLogDirPath()).entryList({"scenebridge_*.log"}, QDir::Files);
    EXPECT_FALSE(logs.isEmpty());
}

} // namespace
