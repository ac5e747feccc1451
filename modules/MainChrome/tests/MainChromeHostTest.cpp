// Starts the real host with the window frame module from a temporary application folder.
#include "TestFiles.h"
#include "TestSupport.h"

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

// Builds a throwaway application folder holding the host executable, the MainChrome core module,
// the probe plugin and a Modules.xml that enables both. run() starts the copied executable and
// returns the JSON object the probe wrote.
class HostRun
{
public:
    explicit HostRun(const QString& scenario, const QString& shot = QString())
    {
        // The folder layout mirrors what the host reads at start-up: ZornaConfig for the manifest,
        // Modules/Core and Modules/Plugins for the libraries.
        const QDir root(dir.path());
        root.mkpath("ZornaConfig");
        root.mkpath("Modules/Core");
        root.mkpath("Modules/Plugins");
        QFile::copy(TARSILON_BIN_DIR "/Tarsilon", root.filePath("Tarsilon"));
        QFile::copy(TARSILON_BIN_DIR "/Modules/Core/libMainChrome.so", root.filePath("Modules/Core/libMainChrome.so"));
        QFile::copy(TARSILON_TEST_BIN_DIR "/mainchrome-fixtures/libMainChromeProbe.so",
                    root.filePath("Modules/Plugins/libMainChromeProbe.so"));
        // The probe's three properties are filled by arg() in order: the scenario name, this run's
        // result file and the screenshot path, which is empty when no shot is wanted.
        const QString manifest = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Modules>\n"
            "  <module><moduleName>MainChrome</moduleName><moduleType>core</moduleType>"
            "<moduleEnable>true</moduleEnable></module>\n"
            "  <module><moduleName>MainChromeProbe</moduleName><moduleType>plugin</moduleType>"
            "<moduleEnable>true</moduleEnable><Properties>"
            "<property key=\"scenario\" value=\"%1\"/><property key=\"result\" value=\"%2\"/>"
            "<property key=\"shot\" value=\"%3\"/></Properties></module>\n</Modules>\n")
            .arg(scenario, resultPath(), shot);
        tarsilon::test::writeFile(root.filePath("ZornaConfig/Modules.xml"), manifest.toUtf8());
    }

    // The result file lives inside this run's temporary folder, so a run never reads another run's
    // probe output.
    QString resultPath() const { return QDir(dir.path()).filePath("probe.json"); }

    // The waits and exit checks are EXPECTs, so a hung or failed host still falls through to
    // reading the result. If the probe wrote nothing, open fails, readAll is empty, the document
    // is null and object() is empty, so each value() lookup yields false, 0 or an empty string.
    QJsonObject run(const QStringList& args, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(environment);
        // ForwardedChannels lets the host's own output appear in the test log instead of being
        // captured.
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QDir(dir.path()).filePath("Tarsilon"), args);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        QFile file(resultPath());
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Members are destroyed in reverse order, so the process object goes before the temporary
    // folder holding the copied executable, manifest and probe result is removed.
    QTemporaryDir dir;
    QProcess process;
};

// The host's window needs a display no other test program draws on.
class MainChromeHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test is skipped unless the wrapper script has given this program a display of its
        // own.
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    }
};

} // namespace

TEST_F(MainChromeHost, NewInstanceStartShowsANormalFramelessWindow)
{
    const QString shot = tarsilon::test::artifactPath("main-window.png");
    // The old picture is removed first, so shotSaved and the image checked below can only come
    // from this run.
    QFile::remove(shot);
    HostRun host("show", shot);
    const QJsonObject seen = host.run({"--tarsilon-open-mode=new-instance"});
    EXPECT_EQ(seen.value("class").toString(), "TarsilonHostWindow");
    EXPECT_TRUE(seen.value("visible").toBool());
    EXPECT_FALSE(seen.value("maximized").toBool());
    EXPECT_TRUE(seen.value("frameless").toBool());
    EXPECT_EQ(seen.value("width").toInt(), 1440);
    EXPECT_EQ(seen.value("height").toInt(), 900);
    EXPECT_EQ(seen.value("title").toString(), "Tarsilon");
    ASSERT_TRUE(seen.value("shotSaved").toBool());

    // The picture shows the title bar: a band at the top that differs from the content below it.
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 1440);
    // The sample row scales logical row 24 of a 900-high window to the picture: a 900-pixel-high
    // image gives row 24, and an 1800-pixel one at ratio 2 gives row 48. The colour at the middle
    // column is the reference, and any of the first 400 columns that differs counts as drawing.
    const QColor band = image.pixelColor(image.width() / 2, 24 * image.height() / 900);
    bool drawnOn = false;
    for (int x = 0; x < 400 && !drawnOn; ++x)
        drawnOn = image.pixelColor(x, 24 * image.height() / 900) != band;
    EXPECT_TRUE(drawnOn) << "nothing drawn in the title bar";
}

// At 200 % on a 1920x1080 screen (960x540 logical) the window's minimum size does not fit: it overhangs
// to the right and the bottom, and its title bar stays on the screen.
TEST_F(MainChromeHost, OnAHighScaleScreenTheTitleBarStaysOnTheScreen)
{
    // The same check runs once with an explicit new-instance mode and once with no arguments, and
    // SCOPED_TRACE names the failing case.
    for (const QStringList& args : {QStringList{"--tarsilon-open-mode=new-instance"}, QStringList{}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        HostRun host("show");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // QT_SCALE_FACTOR=2 doubles the device pixel ratio, which shrinks the logical screen the
        // window has to fit on.
        environment.insert("QT_SCALE_FACTOR", "2");
        const QJsonObject seen = host.run(args, environment);
        ASSERT_TRUE(seen.value("visible").toBool());
        // Qt may add the server's own DPI scale on top (Xvfb reports about 100 dpi).
        EXPECT_GE(seen.value("devicePixelRatio").toDouble(), 2.0);
        // This checks that the scenario really overflows: an available height under the 720
        // minimum means the window cannot fit vertically.
        EXPECT_LT(seen.value("availableHeight").toInt(), 720) << "the window's minimum height must not fit";
        // The frame's top and left must not lie above or left of the available area, so the title
        // bar stays reachable.
        EXPECT_GE(seen.value("frameTop").toInt(), seen.value("availableTop").toInt());
        EXPECT_GE(seen.value("frameLeft").toInt(), seen.value("availableLeft").toInt());
    }
}

TEST_F(MainChromeHost, ClosingWithActiveDownloadsAsksWithThreeButtons)
{
    // In the close scenario the probe reports the confirmation dialog: its title, text, buttons in
    // order, the index of the default button and whether the window is still open after Cancel.
    HostRun host("close");
    const QJsonObject seen = host.run({});
    EXPECT_EQ(seen.value("dialogTitle").toString(), "Quit Tarsilon?");
    EXPECT_TRUE(seen.value("dialogText").toString().startsWith("2 Vespira downloads are active."))
        << seen.value("dialogText").toString().toStdString();
    const QJsonArray buttons = seen.value("dialogButtons").toArray();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons.at(0).toObject().value("text").toString(), "View Downloads");
    EXPECT_EQ(buttons.at(1).toObject().value("text").toString(), "Cancel");
    EXPECT_EQ(buttons.at(2).toObject().value("text").toString(), "Quit");
    EXPECT_EQ(seen.value("dialogDefault").toInt(), 0);
    EXPECT_TRUE(seen.value("openAfterCancel").toBool());
}
