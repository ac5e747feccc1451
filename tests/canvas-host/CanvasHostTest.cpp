// The canvas in the real host on the virtual screen: a background stored in the settings file shows at
// start and a change in the Personalization page shows at once, read from the screen's pixels; a
// generated model opened on a slow renderer ends with its thumbnail on its home card.
#include "GeneratedModels.h"
#include "HostApplication.h"
#include "ProbeReport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

QString sourceFile(const char* relative)
{
    return QFileInfo(QString(TARSILON_SOURCE_DIR "/") + relative).absoluteFilePath();
}

struct Report : tarsilon::test::ProbeReport
{
    bool runningAtEnd = false;
    int exitCode = -1;
    QString shot(const QString& name) const
    {
        for (const QString& r : records("shot"))
            if (r.section('\t', 0, 0) == name)
                return r.section('\t', 1);
        return {};
    }
};

class CanvasHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(tarsilon::test::prepareHostApplication(
            QDir(m_dir.path()), TARSILON_TEST_BIN_DIR "/canvas-host-fixtures/libCanvasHostProbe.so", "CanvasHostProbe"));
    }

    // Starts the viewer on `file`, lets the probe run `steps` after the load and waits for its "done".
    // `frameHoldMs`: every canvas frame stays in progress that long.
    Report run(const QString& file, const QStringList& steps, int timeoutMs, int frameHoldMs = 0)
    {
        const QString reportFile = QDir(m_dir.path()).filePath("report");
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARSILON_TEST_CANVAS_REPORT", reportFile);
        env.insert("TARSILON_TEST_CANVAS_STEPS", steps.join('\n'));
        if (frameHoldMs > 0)
            env.insert("TARSILON_TEST_CANVAS_FRAME_HOLD_MS", QString::number(frameHoldMs));
        // Settings, index and thumbnails of this test's own.
        const QString home = QDir(m_dir.path()).filePath("home");
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(QDir(m_dir.path()).filePath("Tarsilon"), {file});
        Report report;
        if (!host.waitForStarted(10000))
            return report;
        for (int waited = 0; waited < timeoutMs && host.state() == QProcess::Running; waited += 500) {
            tarsilon::test::spin(500);
            report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
            if (report.lines.contains("done"))
                break;
        }
        report.runningAtEnd = host.state() == QProcess::Running;
        host.terminate();
        if (!host.waitForFinished(120000)) {
            host.kill();
            host.waitForFinished(10000);
        }
        report.exitCode = host.exitCode();
        return report;
    }

    QString settingsFile() const { return QDir(m_dir.path()).filePath("home/.config/Tarsilon/TarsilonSettings.ini"); }

    QTemporaryDir m_dir;
};

int distance(const QColor& a, const QColor& b)
{
    return qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

// Points of the canvas clear of the model in the middle and of the overlays along the edges.
QList<QPoint> backgroundPoints(const QImage& canvas)
{
    const int w = canvas.width(), h = canvas.height();
    return {{w / 10, h / 2}, {w / 2, h / 8}, {w / 10, h - h / 10}, {w - w / 6, h / 6}};
}

void saveArtifact(const QString& from, const QString& name)
{
    QFile::remove(tarsilon::test::artifactPath(name));
    QFile::copy(from, tarsilon::test::artifactPath(name));
}

TEST_F(CanvasHost, TheStoredBackgroundShowsAtStartAndPersonalizationChangesShowAtOnce)
{
    const QColor stored(0x1F, 0x9E, 0x3A);
    ASSERT_TRUE(tarsilon::test::writeFile(settingsFile(), "[Appearance]\nCanvasBackgroundMode=SolidColor\nCanvasBackgroundColor=#1F9E3A\n"));
    const Report report = run(sourceFile("samples/tarsilon-sample.ply"),
                              {"wait 1000", "shot start", "background sky", "shot sky", "background solid", "shot solid"},
                              300000);
    const QString all = report.lines.filter(QRegularExpression("^(?!frame-interval|stall)")).join('\n');
    ASSERT_TRUE(report.lines.contains("done")) << all.toStdString();
    EXPECT_EQ(report.records("background"), QStringList({"sky\t1\t1", "solid\t1\t1"})) << all.toStdString();

    const QImage start(report.shot("start")), sky(report.shot("sky")), solid(report.shot("solid"));
    ASSERT_FALSE(start.isNull() || sky.isNull() || solid.isNull()) << all.toStdString();
    saveArtifact(report.shot("start"), "canvas-background-stored.png");
    saveArtifact(report.shot("sky"), "canvas-background-sky.png");
    for (const QPoint& p : backgroundPoints(start)) {
        SCOPED_TRACE(QString("at %1,%2").arg(p.x()).arg(p.y()).toStdString());
        EXPECT_LE(distance(start.pixelColor(p), stored), 3) << "stored colour at start: "
                                                            << start.pixelColor(p).name().toStdString();
        EXPECT_GT(distance(sky.pixelColor(p), stored), 40) << "the sky after Apply: "
                                                           << sky.pixelColor(p).name().toStdString();
        EXPECT_GT(distance(sky.pixelColor(p), QColor(5, 5, 5)), 20) << "not the fallback colour";
        EXPECT_LE(distance(solid.pixelColor(p), stored), 3) << "the colour again after Apply: "
                                                            << solid.pixelColor(p).name().toStdString();
    }
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// On a slow renderer every frame takes seconds: the capture waits frame by frame, past its first
// deadline, and the card shows the shot: the thumbnail's neutral background and the model's colours, not
// the placeholder. The probe holds each frame in progress for longer than that first deadline, as a
// renderer of any slowness would; the model is small enough that its frames on the busiest machine stay
// far within the capture's limit.
TEST_F(CanvasHost, AModelOnASlowRendererGetsItsThumbnailOnItsHomeCard)
{
    constexpr int kFrameHoldMs = 6000;
    QString error;
    const QString data =
        tarsilon::test::prepareGeneratedModels(QDir(m_dir.path()).filePath("models"), 24000, &error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();
    const Report report = run(data + "/model.ply", {"home model.ply"}, 900000, kFrameHoldMs);
    const QString all = report.lines.filter(QRegularExpression("^(?!frame-interval|stall)")).join('\n');
    ASSERT_TRUE(report.lines.contains("done")) << all.toStdString();
    EXPECT_EQ(report.records("capture").value(0).section('\t', 0, 0), "0") << all.toStdString();
    for (const QString& n : report.records("notification"))
        EXPECT_FALSE(n.contains("preview thumbnail could not be prepared")) << n.toStdString();
    qint64 longest = 0;
    for (const QString& f : report.records("frame-interval"))
        longest = qMax(longest, f.toLongLong());
    EXPECT_GE(longest, kFrameHoldMs) << "the frames were held";
    std::printf("canvas-host: longest time between two canvas frames held %d ms: %lld ms\n", kFrameHoldMs,
                static_cast<long long>(longest));

    const QStringList card = report.records("card").value(0).split('\t');
    ASSERT_EQ(card.size(), 4) << all.toStdString();
    EXPECT_EQ(card[1], "0") << "the card is no placeholder";
    const QImage shown(card[2]), thumbnail(card[3]);
    ASSERT_FALSE(shown.isNull());
    ASSERT_FALSE(thumbnail.isNull()) << "the card holds the captured image";
    saveArtifact(card[2], "canvas-host-300k-card.png");
    // The upper part of the card is the image: much of it the thumbnail's own background, some of it
    // the model's colours.
    const QColor backdrop = thumbnail.pixelColor(2, 2);
    qint64 area = 0, backdropPixels = 0, colouredPixels = 0;
    for (int y = shown.height() / 5; y < shown.height() * 3 / 5; ++y)
        for (int x = shown.width() / 10; x < shown.width() * 9 / 10; ++x, ++area) {
            const QColor c = shown.pixelColor(x, y);
            backdropPixels += distance(c, backdrop) <= 12 ? 1 : 0;
            colouredPixels += c.hsvSaturation() > 80 && c.value() > 60 ? 1 : 0;
        }
    EXPECT_GT(backdropPixels, area / 10) << "the thumbnail's background " << backdrop.name().toStdString();
    EXPECT_GT(colouredPixels, area / 100) << "the model's colours";
    EXPECT_TRUE(report.runningAtEnd);
}

} // namespace
