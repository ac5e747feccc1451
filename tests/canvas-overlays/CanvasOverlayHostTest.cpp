// What shows over the canvas in the real host on the sample, read back from the screen: the notices
// "Model Loaded" and, after L, "Viewport Target Locked" drawn over the 3D view; the load scrim dimming the
// canvas too; at 1600x900 the navigation guide and the performance flyout whole inside the window. The
// canvas's frame rate with and without a notice over it is printed. Screenshots go to build/artifacts.
#include "GeneratedModels.h"
#include "HostApplication.h"
#include "ProbeReport.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

QRect rectOf(const QStringList& fields, int first)
{
    return QRect(fields.value(first).toInt(), fields.value(first + 1).toInt(), fields.value(first + 2).toInt(),
                 fields.value(first + 3).toInt());
}

int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

double meanLightness(const QImage& image, const QRect& area, const QRect& excluded)
{
    double sum = 0;
    qint64 n = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            if (excluded.contains(x, y) || !image.rect().contains(x, y))
                continue;
            sum += QColor(image.pixel(x, y)).lightness();
            ++n;
        }
    return n ? sum / double(n) : -1;
}

void saveArtifact(const QString& from, const QString& name)
{
    const QString to = tarsilon::test::artifactPath(name);
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

class CanvasOverlayHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
    }
    void TearDown() override
    {
        if (HasFailure()) {
            dir.setAutoRemove(false);
            std::printf("overlays: the viewer's folder, report and screenshots are kept in %s\n", qPrintable(dir.path()));
        }
    }

    // Starts the viewer on the sample with the probe and returns its report once the probe is idle.
    static tarsilon::test::ProbeReport run(const QDir& root, const QString& model)
    {
        const QString reportFile = root.filePath("report");
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARSILON_TEST_OVERLAY_REPORT", reportFile);
        env.insert("TARSILON_TEST_OVERLAY_MODEL", model);
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(root.filePath("Tarsilon"), {QString(TARSILON_SOURCE_DIR "/samples/tarsilon-sample.ply")});
        tarsilon::test::ProbeReport report;
        if (!host.waitForStarted(10000))
            return report;
        for (int waited = 0; waited < 600000 && host.state() == QProcess::Running; waited += 200) {
            tarsilon::test::spin(200);
            report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
            if (report.lines.contains("idle"))
                break;
        }
        host.terminate();
        if (!host.waitForFinished(60000)) {
            host.kill();
            host.waitForFinished(10000);
        }
        return report;
    }

    QTemporaryDir dir;
};

TEST_F(CanvasOverlayHost, NoticesScrimAndOverlaysShowOverTheCanvas)
{
    const QDir root(dir.path());
    ASSERT_TRUE(tarsilon::test::prepareHostApplication(root, TARSILON_TEST_BIN_DIR "/overlay-fixtures/libCanvasOverlayProbe.so",
                                                       "CanvasOverlayProbe"));
    QString error;
    const QString data = tarsilon::test::generatedModels(&error);
    ASSERT_FALSE(data.isEmpty()) << error.toStdString();

    const tarsilon::test::ProbeReport report = run(root, data + "/model.ply");
    const std::string all = report.lines.join('\n').toStdString();
    ASSERT_TRUE(report.lines.contains("idle")) << all;
    EXPECT_TRUE(report.records("missing").isEmpty()) << all;
    const QRect canvas = rectOf(report.records("canvas").value(0).split('\t'), 0);
    ASSERT_FALSE(canvas.isEmpty()) << all;

    // Each notice: on the screen, inside the canvas, its pixels are those of the bar drawn on its own
    // (the corners and the border left out), and its title shows as ink on the notice's fill.
    const QStringList notices = report.records("notice");
    EXPECT_EQ(notices.size(), 2) << all;
    for (const QString& record : notices) {
        const QStringList f = record.split('\t');
        const QString name = f.value(0);
        SCOPED_TRACE(name.toStdString());
        const QRect bar = rectOf(f, 1), title = rectOf(f, 5);
        const QImage screen = QImage(f.value(9)).convertToFormat(QImage::Format_RGB32);
        const QImage widget = QImage(f.value(10)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(screen.isNull());
        ASSERT_NEAR(widget.width(), bar.width(), 2);
        ASSERT_NEAR(widget.height(), bar.height(), 2);
        saveArtifact(f.value(9), QString("canvas-notice-%1.png").arg(name));
        EXPECT_TRUE(canvas.contains(bar)) << "the notice lies over the canvas";

        QHash<QRgb, int> counts;
        for (int y = 0; y < widget.height(); ++y)
            for (int x = 0; x < widget.width(); ++x)
                ++counts[widget.pixel(x, y)];
        QRgb fill = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(fill))
                fill = it.key();

        // Best over shifts of a pixel or two: the bar's place is rounded from logical to screen pixels. At
        // a fractional pixel ratio the glyphs of the icon and title may fall on other sub-pixel phases than
        // in the grab, so the share allows for them; over the canvas instead, almost nothing would match.
        const QRect inner = widget.rect().adjusted(8, 8, -8, -8);
        double best = 0;
        QPoint shift;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                qint64 compared = 0, matching = 0;
                for (int y = inner.top(); y <= inner.bottom(); ++y)
                    for (int x = inner.left(); x <= inner.right(); ++x) {
                        ++compared;
                        matching += colourDistance(widget.pixel(x, y), screen.pixel(bar.x() + dx + x, bar.y() + dy + y)) <= 24;
                    }
                if (double(matching) / double(compared) > best)
                    best = double(matching) / double(compared), shift = QPoint(dx, dy);
            }
        EXPECT_GT(best, 0.85) << "the screen shows the notice's own pixels";

        int inkOnScreen = 0, inkInWidget = 0, fillOnScreen = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x) {
                if (!widget.rect().contains(x - bar.x(), y - bar.y()))
                    continue;
                const QRgb s = screen.pixel(x + shift.x(), y + shift.y()), w = widget.pixel(x - bar.x(), y - bar.y());
                inkOnScreen += colourDistance(s, fill) > 200 ? 1 : 0;
                inkInWidget += colourDistance(w, fill) > 200 ? 1 : 0;
                fillOnScreen += colourDistance(s, fill) <= 12 ? 1 : 0;
            }
        EXPECT_GT(inkInWidget, 40);
        EXPECT_NEAR(inkOnScreen, inkInWidget, inkInWidget / 10 + 2) << "the title's ink on the screen";
        EXPECT_GT(fillOnScreen, title.width() * title.height() / 3) << "the notice's fill behind the title";
    }

    // Frame rates are reported, not judged: figures for the closing note.
    const auto mean = [](const QStringList& values) {
        double sum = 0;
        for (const QString& v : values)
            sum += v.toDouble();
        return values.isEmpty() ? -1.0 : sum / values.size();
    };
    std::printf("overlays: canvas frame rate without a notice %s fps (mean %.2f), with a notice over it %s fps "
                "(mean %.2f)\n",
                qPrintable(report.records("fps-plain").join(", ")), mean(report.records("fps-plain")),
                qPrintable(report.records("fps-notice").join(", ")), mean(report.records("fps-notice")));

    // At 1600x900 the guide and the flyout lie wholly inside the window.
    const QRect window = rectOf(report.records("window").value(0).split('\t'), 0);
    EXPECT_NEAR(window.width(), 1600, 2) << all;
    EXPECT_NEAR(window.height(), 900, 2) << all;
    for (const char* kind : {"guide", "flyout"}) {
        const QStringList f = report.records(kind).value(0).split('\t');
        const QRect r = rectOf(f, 0);
        ASSERT_FALSE(r.isEmpty()) << kind << "\n" << all;
        EXPECT_TRUE(window.contains(r)) << kind << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                                        << r.height() << " in a window of " << window.width() << "x" << window.height();
        saveArtifact(f.value(4), QString("canvas-%1-1600x900.png").arg(kind));
    }

    // The scrim dims the canvas (outside the dialog) as it dims the rest of the window.
    const QString before = report.records("scrim-before").value(0);
    const QStringList scrim = report.records("scrim").value(0).split('\t');
    ASSERT_FALSE(before.isEmpty()) << all;
    ASSERT_EQ(scrim.size(), 5) << all;
    const QRect dialog = rectOf(scrim, 1);
    const QRect canvasNow = rectOf(report.records("canvas").last().split('\t'), 0);
    const QImage plain(before), dimmed(scrim.value(0));
    saveArtifact(scrim.value(0), "canvas-load-scrim.png");
    const double lightBefore = meanLightness(plain, canvasNow, dialog), lightDuring = meanLightness(dimmed, canvasNow, dialog);
    std::printf("overlays: canvas lightness %.1f before the load, %.1f under the scrim\n", lightBefore, lightDuring);
    EXPECT_LT(lightDuring, lightBefore * 0.85) << "the canvas is dimmed while the load's dialog shows";
}

} // namespace
