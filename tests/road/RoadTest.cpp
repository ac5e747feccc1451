// The whole road in the real host: the viewer copied with its shipped manifest (and a probe module that
// reports what shows) opens models from its command line and one after another; the frames it reads
// back from the canvas are checked for a drawn, centred, coloured model. Failures show their reason
// and leave the viewer running; scripts/run.sh without a display saves a screenshot of the sample.
#include "GeneratedModels.h"
#include "GlbWriter.h"
#include "HostApplication.h"
#include "KsxWriter.h"
#include "PreviewCache.h"
#include "ProbeReport.h"
#include "QtPrinters.h"
#include "RecentEntries.h"
#include "TestFiles.h"
#include "TestSupport.h"
#include "WindowManager.h"

#include <DirAtlas.h>
#include <os/FileNames.h>

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>

namespace {

QString sourceFile(const char* relative) { return QFileInfo(QString(TARSILON_SOURCE_DIR "/") + relative).absoluteFilePath(); }

bool prepareApplication(const QDir& root)
{
    return tarsilon::test::prepareHostApplication(root, TARSILON_TEST_BIN_DIR "/road-fixtures/libRoadProbe.so",
                                                  "RoadProbe");
}

struct Report : tarsilon::test::ProbeReport
{
    int exitCode = -1;
    bool exitedNormally = false;
    bool runningAtEnd = false;

    bool hasNotification(const QString& text) const
    {
        for (const QString& n : records("notification"))
            if (n.contains(text))
                return true;
        return false;
    }
};

class Road : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_ready = prepareApplication(QDir(s_dir->path()));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY"))
            TARSILON_SKIP_OR_FAIL("runs only on an X server of its own (tests/support/run-on-display.sh)");
        ASSERT_TRUE(s_ready);
    }

    // Starts the viewer on `file` and then has it open `next` in turn; waits until `done` holds for
    // the report, checks that it still runs, and closes it as a window manager would. The wait ends
    // early only when the report has not grown for kQuietMs: a run of several large models on two busy
    // cores takes longer than any fixed total, and the case's watchdog bounds it as a whole.
    // `extraEnvironment` holds NAME=VALUE entries for the viewer; `meanwhile`, when given, acts on the running
    // viewer once `done` holds, before it is closed.
    static Report run(const QString& file, const QStringList& next, const std::function<bool(const Report&)>& done,
                      const QStringList& extraEnvironment = {},
                      const std::function<void(const Report&)>& meanwhile = {})
    {
        const QString reportFile = QDir(s_dir->path()).filePath(QString("report-%1").arg(++s_runs));
        QProcess host;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARSILON_TEST_ROAD_REPORT", reportFile);
        env.insert("TARSILON_TEST_ROAD_NEXT", next.join('\n'));
        for (const QString& entry : extraEnvironment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::ForwardedChannels);
        host.start(QDir(s_dir->path()).filePath("Tarsilon"), file.isEmpty() ? QStringList() : QStringList{file});
        Report report;
        if (!host.waitForStarted(10000))
            return report;
        QElapsedTimer quiet;
        quiet.start();
        while (host.state() == QProcess::Running && quiet.elapsed() < kQuietMs) {
            tarsilon::test::spin(200);
            const int before = report.lines.size();
            report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
            if (done(report))
                break;
            if (report.lines.size() != before)
                quiet.restart();
        }
        if (meanwhile && host.state() == QProcess::Running && done(report))
            meanwhile(report);
        tarsilon::test::spin(500);
        report.runningAtEnd = host.state() == QProcess::Running;
        host.terminate();
        if (!host.waitForFinished(60000)) {
            host.kill();
            host.waitForFinished(10000);
        }
        report.exitedNormally = host.exitStatus() == QProcess::NormalExit;
        report.exitCode = host.exitCode();
        report.lines = QString::fromUtf8(tarsilon::test::readFile(reportFile)).split('\n', Qt::SkipEmptyParts);
        return report;
    }

    // The longest a load may go without a record: one 300,000-splat load took up to two minutes on two
    // cores shared with other work.
    static constexpr int kQuietMs = 300000;
    static QTemporaryDir* s_dir;
    static bool s_ready;
    static int s_runs;
};

QTemporaryDir* Road::s_dir = nullptr;
bool Road::s_ready = false;
int Road::s_runs = 0;

// Calls `visit` for every pixel that differs from the background, which (solid or a vertical gradient)
// is what each row's ends show.
void forEachModelPixel(const QImage& image, const std::function<void(int x, int y, const QColor&)>& visit)
{
    const QImage frame = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < frame.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        const QColor background = QColor(row[0]).lightness() <= QColor(row[frame.width() - 1]).lightness()
                                      ? QColor(row[0]) : QColor(row[frame.width() - 1]);
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c(row[x]);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue()) > 40)
                visit(x, y, c);
        }
    }
}

// A large share of the frame differs from the background, those pixels centre near the frame's
// centre, and they span several hues (against the background at the row's ends). Saves the frame as build/artifacts/<artifact>.
void expectModelDrawn(const QString& framePath, const QString& artifact, const QRect& area = {})
{
    QImage frame(framePath);
    ASSERT_FALSE(frame.isNull()) << framePath.toStdString();
    if (!area.isNull())
        frame = frame.copy(area);
    const QString saved = tarsilon::test::artifactPath(artifact);
    QFile::remove(saved);
    EXPECT_TRUE(frame.save(saved));
    qint64 differing = 0;
    double sumX = 0, sumY = 0;
    int hues[12] = {};
    forEachModelPixel(frame, [&](int x, int y, const QColor& c) {
        ++differing, sumX += x, sumY += y;
        if (c.hsvSaturation() > 50 && c.value() > 50)
            ++hues[c.hsvHue() / 30 % 12];
    });
    const double share = double(differing) / (double(frame.width()) * frame.height());
    EXPECT_GT(share, 0.03) << artifact.toStdString() << ": the model covers too little of the canvas";
    if (differing == 0)
        return;
    const double cx = sumX / double(differing) / frame.width(), cy = sumY / double(differing) / frame.height();
    EXPECT_NEAR(cx, 0.5, 0.15) << artifact.toStdString();
    EXPECT_NEAR(cy, 0.5, 0.15) << artifact.toStdString();
    int coloured = 0;
    for (int h : hues)
        coloured += h > differing / 50 ? 1 : 0;
    EXPECT_GE(coloured, 3) << artifact.toStdString() << ": the drawn pixels span too few hues";
}

// The share of the image's pixels that are black or nearly (below 8 in each channel).
double blackShare(const QImage& image)
{
    const QImage frame = image.convertToFormat(QImage::Format_RGB32);
    qint64 black = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            black += qRed(row[x]) < 8 && qGreen(row[x]) < 8 && qBlue(row[x]) < 8 ? 1 : 0;
    }
    return frame.isNull() ? 1.0 : double(black) / (double(frame.width()) * frame.height());
}

double longestStall(const Report& report, int index = 0)
{
    return report.records("stall").value(index).toDouble();
}

TEST_F(Road, TheSampleOpensFromTheCommandLineAndIsDrawn)
{
    const Report report = run(sourceFile("samples/tarsilon-sample.ply"), {}, [](const Report& r) {
        return r.lines.contains("idle") && r.hasNotification("Model Loaded");
    });
    ASSERT_EQ(report.records("succeeded").size(), 1) << report.lines.join('\n').toStdString();
    EXPECT_EQ(report.records("canvas-current").value(0), "1");
    EXPECT_TRUE(report.hasNotification("Model Loaded")) << report.lines.join('\n').toStdString();
    ASSERT_EQ(report.records("frame").size(), 1) << report.lines.join('\n').toStdString();
    expectModelDrawn(report.records("frame").value(0), "road-sample.png");
    std::printf("road: longest GUI event-loop stall while the sample loaded: %.0f ms\n", longestStall(report));
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_TRUE(report.exitedNormally);
    EXPECT_EQ(report.exitCode, 0);
}

TEST_F(Road, RefusedAndFailedOpensShowTheirReasonAndTheViewerKeepsRunning)
{
    const QDir dir(tarsilon::test::freshDir("road-bad"));
    // A PLY without splat properties, one cut short of its vertex count, a container without its
    // catalog and a tileset that is not JSON.
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("points.ply"),
                                          "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\n"
                                          "property float y\nproperty float z\nend_header\n0 0 0\n"));
    QByteArray cut = "ply\nformat binary_little_endian 1.0\nelement vertex 1000\n";
    for (const char* p : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2",
                          "rot_0", "rot_1", "rot_2", "rot_3"})
        cut += QByteArray("property float ") + p + "\n";
    cut += "end_header\n" + QByteArray(14 * 4 * 10, '\0');
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("cut.ply"), cut));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("lost/scene.ksx"),
                                          R"({"format":"KSX","formatVersion":"0.2","shDegree":0,"root":)"
                                          R"({"boundingVolume":{"box":[0,0,0,1,0,0,0,1,0,0,0,1]},)"
                                          R"("geometricError":1,"content":{"uri":"catalog.json"}}})"));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("broken/tileset.json"), "{\"asset\": [not json"));

    const struct
    {
        QString file;
        QString reason; // the reason text the notification must carry; empty: any failure notification
    } cases[] = {
        {dir.filePath("missing.ply"), "the selected path does not exist"},
        {dir.filePath("points.ply"), "the selected data source is not supported or is invalid"},
        {dir.filePath("cut.ply"), {}},
        {dir.filePath("lost/scene.ksx"), {}},
        {dir.filePath("broken/tileset.json"), {}},
    };
    const QRegularExpression failure("Data (cannot be loaded|loading failed), [a-z]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto failed = [&](const Report& r) {
            for (const QString& n : r.records("notification"))
                if (n.contains(failure))
                    return true;
            return false;
        };
        const Report report = run(c.file, {}, failed);
        const QString shown = report.records("notification").join(" | ");
        EXPECT_TRUE(failed(report)) << report.lines.join('\n').toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(shown.contains(c.reason)) << shown.toStdString();
        }
        EXPECT_FALSE(shown.contains("unknown reason")) << shown.toStdString();
        EXPECT_TRUE(report.records("succeeded").isEmpty());
        EXPECT_TRUE(report.runningAtEnd) << "the viewer keeps running after the failure";
        EXPECT_TRUE(report.exitedNormally);
        EXPECT_EQ(report.exitCode, 0);
        std::printf("road: %s -> %s\n", qPrintable(QFileInfo(c.file).fileName()), qPrintable(shown));
    }
}

// A file whose name is not UTF-8 opens from the command line, its name kept as its bytes on the way; the
// same name read as UTF-8 on its way (as a text store keeps it) is refused for that reason, not as missing.
TEST_F(Road, AFileWhoseNameIsNotTextOpensOrIsRefusedForThatReason)
{
    // The test's own arguments and file names go as bytes too.
    tarsilon::os::FileNames::installCodec();
    const QDir dir(tarsilon::test::freshDir("road-bytes"));
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/lat\xe9.ply";
    const QString name = QFile::decodeName(bytes);
    ASSERT_TRUE(QFile::copy(sourceFile("samples/tarsilon-sample.ply"), name));
    const QRegularExpression failure("Data (cannot be loaded|loading failed), [a-z]");
    const auto ended = [&](const Report& r) {
        return (!r.records("frame").isEmpty() && r.hasNotification("Model Loaded")) ||
               !r.records("notification").filter(failure).isEmpty();
    };

    const Report opened = run(name, {}, ended);
    ASSERT_EQ(opened.records("succeeded").size(), 1) << opened.lines.join('\n').toStdString();
    ASSERT_EQ(opened.records("frame").size(), 1) << opened.lines.join('\n').toStdString();
    expectModelDrawn(opened.records("frame").value(0), "road-name-not-text.png");
    EXPECT_TRUE(opened.runningAtEnd);

    // The name as UTF-8 with U+FFFD, as a text store gives it back.
    const Report refused = run(QString::fromUtf8(bytes), {}, ended);
    const QString shown = refused.records("notification").join(" | ");
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "Data cannot be loaded, the name of the selected path cannot be read as text: <b>lat\uFFFD.ply</b>")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("does not exist")) << shown.toStdString();
    EXPECT_TRUE(refused.records("succeeded").isEmpty());
    EXPECT_TRUE(refused.runningAtEnd);
    std::printf("road: %s\n", qPrintable(shown));
}

// A splat model of one hue (red): a flat grid of 40 x 40 opaque splats.
QByteArray oneHueModel()
{
    QByteArray ply = "ply\nformat binary_little_endian 1.0\nelement vertex 1600\n";
    for (const char* p : {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2", "opacity", "scale_0", "scale_1", "scale_2",
                          "rot_0", "rot_1", "rot_2", "rot_3"})
        ply += QByteArray("property float ") + p + "\n";
    ply += "end_header\n";
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            const float splat[14] = {i / 20.0f - 1, j / 20.0f - 1, 0, 1.77f, -1.77f, -1.77f, 6, -3, -3, -3, 1, 0, 0, 0};
            ply.append(reinterpret_cast<const char*>(splat), sizeof splat);
        }
    return ply;
}

// A folder and a file whose names end in a space, each beside its trimmed neighbour, open from the command
// line as they are. The folder's own model loads and is drawn, the file-name chip's flyout shows its path, and
// its recent card reads "m  > first.ply" and reopens it; the neighbour "m" (a model of one hue) is never
// opened. The file "s.ply " is refused as a format that is not supported, naming that file, and its neighbour
// "s.ply" is not opened. The screens go to build/artifacts.
TEST_F(Road, NamesEndingInASpaceOpenThemselvesNotTheirTrimmedNeighbours)
{
    const QDir dir(tarsilon::test::freshDir("road-spaces"));
    ASSERT_TRUE(dir.mkpath("m ") && dir.mkpath("m"));
    const QString sample = sourceFile("samples/tarsilon-sample.ply");
    const QString own = dir.filePath("m /first.ply");
    ASSERT_TRUE(QFile::copy(sample, own));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("m/other.ply"), oneHueModel()));
    ASSERT_TRUE(QFile::copy(sample, dir.filePath("s.ply ")));
    ASSERT_TRUE(QFile::copy(sample, dir.filePath("s.ply")));
    const QRegularExpression failure("Data (cannot be loaded|loading failed), [a-z]");

    const QString shots = QDir(s_dir->path()).filePath("road-spaces");
    const Report folder = run(dir.filePath("m "), {}, [&](const Report& r) {
        return r.lines.contains("idle") || !r.records("notification").filter(failure).isEmpty();
    }, {"TARSILON_TEST_ROAD_FILE_NAME=" + shots});
    const std::string log = folder.lines.join('\n').toStdString();
    EXPECT_EQ(folder.records("succeeded"), QStringList{own}) << log;
    EXPECT_EQ(folder.records("file-name-path"), QStringList{own}) << "the path the chip's flyout shows: " << log;
    ASSERT_EQ(folder.records("frame").size(), 1) << log;
    expectModelDrawn(folder.records("frame").value(0), "road-spaces-folder.png");
    for (const char* shot : {"file-name-chip", "file-name-shot"}) {
        const QString saved = tarsilon::test::artifactPath(QString("road-spaces-%1.png").arg(shot));
        QFile::remove(saved);
        EXPECT_TRUE(QFile::copy(folder.records(shot).value(0), saved)) << shot << ": " << log;
    }
    EXPECT_TRUE(folder.runningAtEnd);

    // Its recent card, read from the screen and double-clicked as a user does.
    const Report card = run({}, {}, [&](const Report& r) {
        return !r.records("recent-opened").isEmpty() || r.lines.contains("rejected")
               || !r.records("missing-dialog").isEmpty() || !r.records("notification").filter(failure).isEmpty();
    }, {"TARSILON_TEST_ROAD_RECENT=" + shots});
    const std::string cardLog = card.lines.join('\n').toStdString();
    EXPECT_EQ(card.records("recent-card").value(0).section('\t', 0, 0), "m  > first.ply") << cardLog;
    EXPECT_EQ(card.records("succeeded"), QStringList{own}) << cardLog;

    const Report file = run(dir.filePath("s.ply "), {}, [&](const Report& r) {
        return !r.records("notification").filter(failure).isEmpty()
               || (r.lines.contains("idle") && !r.records("succeeded").isEmpty());
    });
    const QString shown = file.records("notification").join(" | ");
    EXPECT_TRUE(file.records("succeeded").isEmpty()) << file.lines.join('\n').toStdString();
    EXPECT_TRUE(shown.contains("Data cannot be loaded, the selected file format is not supported: <b>s.ply </b>"))
        << shown.toStdString();
    EXPECT_TRUE(file.runningAtEnd);
    std::printf("road: %s\n", qPrintable(shown));
}

// A ".." after a symbolic link leads where the system takes it, to the parent of the link's target: opened from
// the command line, the model there loads and is drawn, and the file-name chip's flyout shows its path; the
// model beside the link (one of one hue) is never opened. The screen goes to build/artifacts.
TEST_F(Road, AStepAfterALinkOpensTheModelTheSystemNames)
{
    const QDir dir(tarsilon::test::freshDir("road-link-step"));
    ASSERT_TRUE(dir.mkpath("here") && dir.mkpath("elsewhere/dir"));
    const QString far = dir.filePath("elsewhere/b.ply");
    ASSERT_TRUE(QFile::copy(sourceFile("samples/tarsilon-sample.ply"), far));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("here/b.ply"), oneHueModel()));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/dir"), dir.filePath("here/link")));
    const QRegularExpression failure("Data (cannot be loaded|loading failed), [a-z]");

    const Report report = run(dir.filePath("here/link/../b.ply"), {}, [&](const Report& r) {
        return r.lines.contains("idle") || !r.records("notification").filter(failure).isEmpty();
    }, {"TARSILON_TEST_ROAD_FILE_NAME=" + QDir(s_dir->path()).filePath("road-link-step")});
    const std::string log = report.lines.join('\n').toStdString();
    EXPECT_EQ(report.records("succeeded"), QStringList{far}) << log;
    EXPECT_EQ(report.records("file-name-path"), QStringList{far}) << "the path the chip's flyout shows: " << log;
    ASSERT_EQ(report.records("frame").size(), 1) << log;
    expectModelDrawn(report.records("frame").value(0), "road-link-step.png");
    EXPECT_TRUE(report.runningAtEnd);
}

// A model and a tileset folder whose names are not UTF-8, opened from the command line with a fresh
// profile, are listed; started again without a file, their card reads the name with U+FFFD and a
// double-click reopens that very file, in English and in Chinese. Beside each lies a neighbour named with
// the text an index that kept paths as text made of the name (the byte joined with the dot or the slash):
// it is never the one opened. Names that are text reopen as themselves beside such a neighbour: one with
// U+FFFD beside the name that reads so, one named as the old text of the name beside it. The screens go
// to build/artifacts.
TEST_F(Road, ANameThatIsNotTextReopensFromItsRecentCard)
{
    tarsilon::os::FileNames::installCodec();
    const QDir dir(tarsilon::test::freshDir("m")); // short: the card shows "m > NAME" whole
    const QByteArray base = QFile::encodeName(dir.path());
    const auto named = [&](const QByteArray& relative) { return QFile::decodeName(base + '/' + relative); };
    const QString sample = sourceFile("samples/tarsilon-sample.ply");
    ASSERT_TRUE(QFile::copy(sample, named("lat\xe9.ply")));
    ASSERT_TRUE(QFile::copy(sample, named("lat\xf1\x8a\x90\xaeply")));
    for (const char* name : {"b\xe9.ply", "b\xef\xbf\xbd.ply", "lat\xe9.1.ply", "lat\xf1\x8a\x90\xae" "1.ply"})
        ASSERT_TRUE(QFile::copy(sample, named(name)));
    const QByteArray tileset = "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":{\"boundingVolume\":"
                               "{\"box\":[0,0,0,1,0,0,0,1,0,0,0,1]},\"geometricError\":0,\"content\":{\"uri\":\"model.glb\"}}}";
    ASSERT_TRUE(QDir().mkpath(named("dir\xe9")));
    ASSERT_TRUE(tarsilon::test::writeFile(named("dir\xe9/tileset.json"), tileset));
    ASSERT_TRUE(QFile::copy(sourceFile("tests/fixtures/outside/small-sh3.glb"), named("dir\xe9/model.glb")));
    ASSERT_TRUE(tarsilon::test::writeFile(named("dir\xf1\x8a\x90\xaftileset.json"), tileset));

    const struct
    {
        QByteArray file;
        QString card;
        bool chinese;
        QString artifact;
    } cases[] = {
        {"lat\xe9.ply", QString("lat\uFFFD.ply"), false, "road-recent-name-not-text"},
        {"lat\xe9.ply", QString("lat\uFFFD.ply"), true, "road-recent-name-not-text-zh"},
        {"dir\xe9/tileset.json", QString("dir\uFFFD > tileset.json"), false, "road-recent-folder-not-text"},
        {"b\xef\xbf\xbd.ply", QString("b\uFFFD.ply"), false, "road-recent-name-with-fffd"},
        {"lat\xf1\x8a\x90\xae" "1.ply", QStringLiteral("lat\U0004A42E1.ply"), false, "road-recent-name-of-old-text"},
    };
    const QRegularExpression failure("Data (cannot be loaded|loading failed)|数据(无法加载|加载失败)");
    const auto ended = [&](const Report& r) {
        return (!r.records("frame").isEmpty() && !r.records("succeeded").isEmpty() && r.records("recent-card").isEmpty())
               || !r.records("recent-opened").isEmpty() || r.lines.contains("rejected")
               || !r.records("missing-dialog").isEmpty() || !r.records("notification").filter(failure).isEmpty();
    };
    const QString index = DirAtlas::getResourceIndexDatabaseFilePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.artifact.toStdString());
        const QByteArray bytes = base + '/' + c.file;
        // A fresh profile: no index, the language the case names.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(index + suffix);
        QFile::remove(DirAtlas::getSettingsFilePath());
        if (c.chinese)
            ASSERT_TRUE(tarsilon::test::writeFile(DirAtlas::getSettingsFilePath(), "[Application]\nLanguage=zh_CN\n"));

        const Report opened = run(QFile::decodeName(bytes), {}, ended);
        ASSERT_EQ(opened.records("succeeded-bytes").value(0), QString::fromLatin1(bytes.toHex()))
            << opened.lines.join('\n').toStdString();

        const QString shots = QDir(s_dir->path()).filePath(c.artifact);
        const Report reopened = run({}, {}, ended, {"TARSILON_TEST_ROAD_RECENT=" + shots});
        const std::string log = reopened.lines.join('\n').toStdString();
        const QStringList card = reopened.records("recent-card").value(0).split('\t');
        ASSERT_EQ(card.size(), 2) << log;
        EXPECT_TRUE(card[0].endsWith(c.card)) << card[0].toStdString();
        EXPECT_TRUE(reopened.records("missing-dialog").isEmpty()) << log;
        ASSERT_EQ(reopened.records("succeeded-bytes").size(), 1) << log;
        EXPECT_EQ(reopened.records("succeeded-bytes").value(0), QString::fromLatin1(bytes.toHex()))
            << "the card opened another file: " << log;
        EXPECT_TRUE(reopened.runningAtEnd);
        const QString cardShot = tarsilon::test::artifactPath(c.artifact + "-card.png");
        QFile::remove(cardShot);
        EXPECT_TRUE(QFile::copy(card[1], cardShot));
        if (c.file.endsWith(".ply") && !reopened.records("frame").isEmpty())
            expectModelDrawn(reopened.records("frame").value(0), c.artifact + "-reopened-canvas.png");
        const QString openedShot = tarsilon::test::artifactPath(c.artifact + "-reopened.png");
        QFile::remove(openedShot);
        EXPECT_TRUE(QFile::copy(reopened.records("recent-opened").value(0), openedShot)) << log;
        std::printf("road: card \"%s\" reopened %s\n", qPrintable(card[0]), qPrintable(reopened.records("succeeded").value(0)));
    }
    QFile::remove(DirAtlas::getSettingsFilePath());
}

// Refused tilesets show the reason in words, whole on the screen: documents past the reader's bounds,
// one larger than 64 MiB (sparse: only its first byte is written) and one of 20 million empty objects,
// a tileset whose payload file is missing, one whose missing payload's name holds "%1", one whose only
// content is a child tileset that is not there, one whose payload is cut short, and a container without
// its catalog; the last four also with the viewer in Chinese. The viewer's window with the notice goes to build/artifacts.
TEST_F(Road, RefusedTilesetsShowWhyOnTheScreen)
{
    const QDir dir(tarsilon::test::freshDir("road-bounds"));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("large/tileset.json"), "{"));
    ASSERT_TRUE(QFile::resize(dir.filePath("large/tileset.json"), qint64(65) << 20));
    QByteArray empty = "{\"root\":[{}";
    empty.reserve(60000100);
    for (int i = 0; i < 20000000; ++i)
        empty += ",{}";
    empty += "]}";
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("values/tileset.json"), empty));
    empty.clear();
    const QByteArray tile = "{\"boundingVolume\":{\"box\":[0,0,0,1,0,0,0,1,0,0,0,1]},\"geometricError\":0,"
                            "\"content\":{\"uri\":\"mid300k.glb\"}}";
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("gone/tileset.json"),
                                          "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":" + tile + "}"));
    QByteArray childTile = tile;
    childTile.replace("mid300k.glb", "sub/tileset.json");
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("child/tileset.json"),
                                          "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":" + childTile + "}"));
    // A name that holds "%1" is shown as it is, not filled with the model's name.
    QByteArray percentTile = tile;
    percentTile.replace("mid300k.glb", "sub/c%1.glb");
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("percent/tileset.json"),
                                          "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":" + percentTile + "}"));
    QByteArray cutTile = tile;
    cutTile.replace("mid300k.glb", "model.glb");
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("cut/tileset.json"),
                                          "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":" + cutTile + "}"));
    const QByteArray glb = tarsilon::test::readFile(sourceFile("tests/fixtures/outside/small-sh3.glb"));
    ASSERT_GT(glb.size(), 3000);
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("cut/model.glb"), glb.left(3000)));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("lost/scene.ksx"),
                                          R"({"format":"KSX","formatVersion":"0.2","shDegree":0,"root":)"
                                          R"({"bounds":{"min":[0,0,0],"max":[1,1,1]},)"
                                          R"("geometricError":1,"content":{"uri":"catalog.json"}}})"));
    const QString cutDetail = QString("(the file ends after 3000 bytes; its GLB header gives %1)").arg(glb.size());
    const QString cutDetailChinese = QString("（文件在 3000 字节处结束；其 GLB 文件头给出的长度为 %1 字节）").arg(glb.size());
    // 40,000 tiles: about 6 MiB parsed, against a tree budget of 4 MiB.
    QByteArray many = "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":{\"boundingVolume\":{\"box\":"
                      "[0,0,0,1,0,0,0,1,0,0,0,1]},\"geometricError\":1,\"children\":[";
    for (int i = 0; i < 40000; ++i)
        many += (i ? "," : "") + tile;
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("many/tileset.json"), many + "]}}"));
    // Tilesets whose only content is a nested one of 70 MiB (sparse) or cut off: that one is named.
    for (const char* model : {"nested-large", "nested-cut"}) {
        ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath(QString(model) + "/tileset.json"),
                                              "{\"asset\":{\"version\":\"1.1\"},\"geometricError\":1,\"root\":" + childTile + "}"));
        ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath(QString(model) + "/sub/tileset.json"),
                                              "{\"asset\":{\"version\":\"1.1\"},\"root\":{"));
    }
    ASSERT_TRUE(QFile::resize(dir.filePath("nested-large/sub/tileset.json"), qint64(70) << 20));

    const struct
    {
        QString file;
        QString reason;
        QString artifact;
        bool chinese = false;
        QString environment; // NAME=VALUE for the viewer, or empty
    } cases[] = {
        {dir.filePath("large/tileset.json"), "tileset.json is larger than 64 MiB", "road-refused-large-tileset.png"},
        {dir.filePath("values/tileset.json"), "tileset.json has more than 16000000 values",
         "road-refused-many-values-tileset.png"},
        {dir.filePath("gone/tileset.json"), "mid300k.glb does not exist", "road-refused-missing-payload-tileset.png"},
        {dir.filePath("child/tileset.json"), "Data loading failed, sub/tileset.json does not exist: <b>tileset.json</b>",
         "road-refused-missing-child-tileset.png"},
        {dir.filePath("child/tileset.json"), "数据加载失败，sub/tileset.json 不存在：<b>tileset.json</b>",
         "road-refused-missing-child-tileset-zh.png", true},
        {dir.filePath("percent/tileset.json"), "Data loading failed, sub/c%1.glb does not exist: <b>tileset.json</b>",
         "road-refused-percent-name-tileset.png"},
        {dir.filePath("percent/tileset.json"), "数据加载失败，sub/c%1.glb 不存在：<b>tileset.json</b>",
         "road-refused-percent-name-tileset-zh.png", true},
        {dir.filePath("cut/tileset.json"), "Data loading failed, model.glb is cut short " + cutDetail + ": <b>tileset.json</b>",
         "road-refused-cut-payload-tileset.png"},
        {dir.filePath("cut/tileset.json"), "数据加载失败，model.glb 不完整" + cutDetailChinese + "：<b>tileset.json</b>",
         "road-refused-cut-payload-tileset-zh.png", true},
        {dir.filePath("lost/scene.ksx"), "Data loading failed, catalog.json does not exist: <b>scene.ksx</b>",
         "road-refused-missing-catalog-ksx.png"},
        {dir.filePath("lost/scene.ksx"), "数据加载失败，catalog.json 不存在：<b>scene.ksx</b>",
         "road-refused-missing-catalog-ksx-zh.png", true},
        {dir.filePath("many/tileset.json"), "too many tiles for the memory allowed (4 MiB)",
         "road-refused-tree-budget-tileset.png", false, "TARSILON_TEST_TREE_BUDGET_MIB=4"},
        {dir.filePath("nested-large/tileset.json"),
         "Data loading failed, sub/tileset.json is larger than 64 MiB: <b>tileset.json</b>",
         "road-refused-large-nested-tileset.png"},
        {dir.filePath("nested-cut/tileset.json"), "Data loading failed, sub/tileset.json does not parse: <b>tileset.json</b>",
         "road-refused-cut-nested-tileset.png"},
        {dir.filePath("nested-cut/tileset.json"), "数据加载失败，sub/tileset.json 无法解析：<b>tileset.json</b>",
         "road-refused-cut-nested-tileset-zh.png", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + (c.chinese ? " in Chinese" : ""));
        // The viewer's language is the one its settings name.
        QFile::remove(DirAtlas::getSettingsFilePath());
        if (c.chinese)
            ASSERT_TRUE(tarsilon::test::writeFile(DirAtlas::getSettingsFilePath(), "[Application]\nLanguage=zh_CN\n"));
        QStringList environment{"TARSILON_TEST_ROAD_NOTICES=" + QDir(s_dir->path()).filePath("bounds")};
        if (!c.environment.isEmpty())
            environment << c.environment;
        const Report report =
            run(c.file, {}, [](const Report& r) { return !r.records("notice-shot").isEmpty(); }, environment);
        QFile::remove(DirAtlas::getSettingsFilePath());
        const QString shown = report.records("notification").join(" | ");
        EXPECT_TRUE(shown.contains(c.reason)) << shown.toStdString();
        EXPECT_TRUE(report.records("succeeded").isEmpty());
        const QStringList shot = report.records("notice-shot").value(0).split('\t');
        ASSERT_EQ(shot.size(), 2) << report.lines.join('\n').toStdString();
        EXPECT_GT(shot[0].toDouble(), 0.9) << "the notice reads whole on the screen";
        const QString artifact = tarsilon::test::artifactPath(c.artifact);
        QFile::remove(artifact);
        EXPECT_TRUE(QFile::copy(shot[1], artifact)) << shot[1].toStdString();
        EXPECT_TRUE(report.runningAtEnd) << "the viewer keeps running after the refusal";
        std::printf("road: %s -> %s\n", qPrintable(QFileInfo(c.file).fileName()), qPrintable(shown));
    }
}

// A 64 MiB tileset of minimal tiles takes seconds to parse: the loading dialog's Cancel, pressed as soon
// as the dialog shows, ends the load while the documents are still being read, and nothing fails.
TEST_F(Road, TheLoadingDialogsCancelAnswersWhileALargeTilesetIsRead)
{
    const QDir dir(tarsilon::test::freshDir("road-cancel"));
    const QByteArray tile = "{\"boundingVolume\":{\"box\":[0,0,0,1,0,0,0,1,0,0,0,1]},\"content\":{\"uri\":\"x\"}}";
    QByteArray document = "{\"asset\":{\"version\":\"1.0\"},\"root\":{\"boundingVolume\":{\"box\":[0,0,0,1,0,0,0,1,0,0,0,1]},"
                          "\"children\":[" + tile;
    const int size = (64 << 20) - 3;
    document.reserve(size + 3);
    while (document.size() + tile.size() + 1 <= size)
        document += ',' + tile;
    document += "]}}";
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("tileset.json"), document));
    document.clear();

    const Report report = run(dir.filePath("tileset.json"), {}, [](const Report& r) { return r.lines.contains("idle"); },
                              {"TARSILON_TEST_ROAD_CANCEL=1"});
    const std::string log = report.lines.join('\n').toStdString();
    ASSERT_TRUE(report.lines.contains("cancel-pressed")) << log;
    ASSERT_EQ(report.records("canceled").size(), 1) << "the load did not end as cancelled\n" << log;
    EXPECT_TRUE(report.records("failed").isEmpty()) << log;
    EXPECT_FALSE(report.hasNotification("Loading Failed")) << log;
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_TRUE(report.exitedNormally);
    std::printf("road: a 64 MiB tileset's load cancelled %s ms after the press; longest GUI event-loop stall %.0f ms\n",
                qPrintable(report.records("canceled").value(0)), longestStall(report));
}

// The load benchmark's models at 300,000 splats, written once for the run; empty on failure.
QString writeGeneratedModels()
{
    QString error;
    const QString data = tarsilon::test::generatedModels(&error);
    if (data.isEmpty())
        ADD_FAILURE() << error.toStdString();
    return data;
}

// The container and tileset models open one after the other in one viewer and are drawn.
TEST_F(Road, GeneratedModelsOpenOneAfterAnotherInOneViewer)
{
    const QString data = writeGeneratedModels();
    ASSERT_FALSE(data.isEmpty());
    const Report report = run(data + "/ksx-v4-8/scene.ksx", {data + "/tiles-gspk/tileset.json"},
                              [](const Report& r) { return r.lines.contains("idle"); });
    const QStringList succeeded = report.records("succeeded"), frames = report.records("frame");
    ASSERT_EQ(succeeded.size(), 2) << report.lines.join('\n').toStdString();
    ASSERT_EQ(frames.size(), 2);
    const char* names[] = {"road-300k-ksx.png", "road-300k-gspk.png"};
    for (int i = 0; i < 2; ++i) {
        expectModelDrawn(frames[i], names[i]);
        std::printf("road: longest GUI event-loop stall while %s loaded: %.0f ms\n",
                    qPrintable(QFileInfo(succeeded[i]).fileName()), longestStall(report, i));
    }
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// A large PLY is drawn with the progress ring rising, and nothing of it outlives the sample opened over it.
TEST_F(Road, AReplacedModelLeavesNothingBehindInTheViewer)
{
    const QString data = writeGeneratedModels();
    ASSERT_FALSE(data.isEmpty());
    const QString ply = data + "/model.ply", sample = sourceFile("samples/tarsilon-sample.ply");
    const Report report = run(ply, {sample, ply, sample}, [](const Report& r) { return r.lines.contains("idle"); });
    const QStringList succeeded = report.records("succeeded"), frames = report.records("frame"),
                      live = report.records("live"), rings = report.records("ring");
    ASSERT_EQ(succeeded.size(), 4) << report.lines.join('\n').toStdString();
    ASSERT_EQ(frames.size(), 4);
    expectModelDrawn(frames[0], "road-300k-ply.png");
    const int ringMin = rings.value(0).section('\t', 0, 0).toInt(), ringMax = rings.value(0).section('\t', 1, 1).toInt();
    EXPECT_GE(ringMin, 0) << "the progress dialog showed its ring";
    EXPECT_GT(ringMax, ringMin) << "the ring rose";
    // The engine holds as many objects after the second sample as after the first.
    EXPECT_EQ(live.value(1), live.value(3)) << report.lines.join('\n').toStdString();
    std::printf("road: longest GUI event-loop stall while model.ply loaded: %.0f ms\n", longestStall(report));
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// A model opened while the desktop keeps the viewer's windows off the screen, as for a minimised start
// (hold-windows, a window manager that maps nothing until it lets go): the load goes on and ends with no
// frame drawn. Once the windows are let go the first frame fills the canvas, the screen shows the model, and
// no longer the loading dialog.
TEST_F(Road, AModelLoadsWhileItsWindowsAreHeldOffTheScreen)
{
    const QString data = writeGeneratedModels();
    ASSERT_FALSE(data.isEmpty());
    QProcess holder;
    holder.start(TARSILON_TEST_BIN_DIR "/hold-windows", QStringList());
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(tarsilon::test::waitUntil([&] { return holder.canReadLine() || holder.state() != QProcess::Running; }));
    ASSERT_EQ(holder.readLine().trimmed(), "holding") << holder.readAllStandardError().toStdString();

    // The bound on the load is the run's quiet time: nothing is recorded until it ends.
    bool released = false;
    const Report report = run(data + "/tiles-gspk/tileset.json", {}, [&](const Report& r) {
        if (!released && r.records("succeeded").size() + r.records("failed").size() + r.records("rejected").size() > 0) {
            holder.terminate();
            released = true;
        }
        return r.lines.contains("idle");
    }, {"TARSILON_TEST_ROAD_HELD=1"});
    if (!released)
        holder.terminate();
    ASSERT_TRUE(holder.state() == QProcess::NotRunning || holder.waitForFinished(30000));
    const QString held = QString::fromUtf8(holder.readAllStandardOutput());
    const std::string log = (report.lines.join('\n') + "\nhold-windows:\n" + held).toStdString();

    ASSERT_EQ(report.records("succeeded").size(), 1) << "the load did not end while the windows were held\n" << log;
    EXPECT_EQ(report.records("frames-while-loading").value(0), "0") << "the canvas drew meanwhile\n" << log;
    EXPECT_TRUE(held.contains(QRegularExpression("^released [1-9]", QRegularExpression::MultilineOption))) << log;
    EXPECT_TRUE(report.hasNotification("Model Loaded")) << log;

    // The dialog's place on the screen does not show the dialog's look.
    const QStringList place = report.records("dialog-place").value(0).split('\t');
    ASSERT_EQ(place.size(), 2) << log;
    EXPECT_NE(place[0], "-1") << "the loading dialog never came up\n" << log;
    EXPECT_GT(place[0].toDouble(), 12) << "the screen still shows the loading dialog\n" << log;
    EXPECT_EQ(place[1], "0") << "a loading dialog is still up\n" << log;
    // The first frame drawn once the windows show fills the canvas (the model's splats wait for their order): a
    // frame cut to a size the canvas had before it showed leaves most of it black.
    const QImage first(report.records("held-first-canvas").value(0));
    ASSERT_FALSE(first.isNull()) << log;
    const QString firstSaved = tarsilon::test::artifactPath("road-held-windows-first.png");
    QFile::remove(firstSaved);
    EXPECT_TRUE(first.save(firstSaved));
    EXPECT_LT(blackShare(first), 0.01) << "the first frame does not fill the canvas\n" << log;
    ASSERT_EQ(report.records("screen-canvas").size(), 1) << log;
    expectModelDrawn(report.records("screen-canvas").value(0), "road-held-windows.png");
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// Pixels around `centre` (within `radius`) darker than 0.6 of the mean around them (between 1.5 and 2.5 radii):
// the navigation icon's dark disc, which leaves about 0.4 of what lies behind it.
int darkenedPixels(const QImage& image, const QPointF& centre, double radius)
{
    double sum = 0;
    int around = 0;
    QList<int> inside;
    for (int y = int(centre.y() - 2.5 * radius); y <= int(centre.y() + 2.5 * radius); ++y)
        for (int x = int(centre.x() - 2.5 * radius); x <= int(centre.x() + 2.5 * radius); ++x) {
            if (!image.valid(x, y))
                continue;
            const double d = std::hypot(x - centre.x(), y - centre.y());
            const int gray = qGray(image.pixel(x, y));
            if (d <= radius)
                inside << gray;
            else if (d >= 1.5 * radius && d <= 2.5 * radius)
                sum += gray, ++around;
        }
    const double mean = around ? sum / around : 0;
    return int(std::count_if(inside.begin(), inside.end(), [&](int gray) { return gray < 0.6 * mean; }));
}

// The card thumbnail of a large PLY taken while the user orbits it: once its preview is prepared the loading
// dialog is closed and a drag goes round in circles over the middle of the canvas until the thumbnail is
// written. Meanwhile the screen shows the rotation icon (white over a dark disc) where the drag began; the
// thumbnail shows the model there as everywhere. Saves the window and the thumbnail.
TEST_F(Road, AThumbnailTakenWhileOrbitingShowsNoOverlay)
{
    const QString data = writeGeneratedModels();
    ASSERT_FALSE(data.isEmpty());
    const QString shots = QDir(s_dir->path()).filePath("orbit");
    const Report report = run(data + "/model.ply", {}, [](const Report& r) {
        return !r.records("orbit-thumbnail").isEmpty() || !r.records("orbit-missing").isEmpty();
    }, {"TARSILON_TEST_ROAD_ORBIT=" + shots});
    const std::string log = report.lines.join('\n').toStdString();
    const QStringList press = report.records("orbit-press").value(0).split('\t');
    const QStringList shot = report.records("orbit-shot").value(0).split('\t');
    const QString thumbnailFile = report.records("orbit-thumbnail").value(0);
    ASSERT_EQ(press.size(), 5) << log;
    ASSERT_EQ(shot.size(), 2) << log;
    const QImage canvas(shot[0]), thumbnail(thumbnailFile);
    ASSERT_FALSE(canvas.isNull()) << log;
    ASSERT_FALSE(thumbnail.isNull()) << log;
    for (const auto& [from, name] : {std::make_pair(shot[1], "road-orbit-window.png"),
                                     std::make_pair(thumbnailFile, "road-orbit-thumbnail.jpg")}) {
        QFile::remove(tarsilon::test::artifactPath(name));
        QFile::copy(from, tarsilon::test::artifactPath(name));
    }
    ASSERT_EQ(thumbnail.size(), QSize(512, 320));

    // The icon's disc (24 logical pixels, 468/512 of it dark) lies where the drag began: its anchor stays there.
    const QPointF at(press[0].toDouble(), press[1].toDouble());
    const double w = press[2].toDouble(), h = press[3].toDouble();
    const double disc = 12.0 * 468.0 / 512.0 * press[4].toDouble();
    const int onScreen = darkenedPixels(canvas, at, disc);
    EXPECT_GT(onScreen, 100) << "the screen did not show the rotation icon during the drag";
    // In the thumbnail: the canvas scaled to cover 512 x 320 and cut in its middle.
    const double scale = std::max(512.0 / w, 320.0 / h);
    const QPointF inThumbnail(at.x() * scale - (w * scale - 512) / 2, at.y() * scale - (h * scale - 320) / 2);
    const int inCard = darkenedPixels(thumbnail, inThumbnail, std::max(2.0, disc * scale) + 1.5);
    std::printf("road: icon disc pixels on the screen %d, in the thumbnail %d\n", onScreen, inCard);
    EXPECT_LE(inCard, 2) << "the rotation icon is in the thumbnail\n" << log;
    EXPECT_TRUE(report.runningAtEnd);
}

// KSX models over SPZ v3 whose payloads cannot be read, opened over a whole one in one viewer: each open
// fails with its reason on screen (the notification as the screen shows it names the payload file and its
// fault), the whole model stays drawn, and neither a recent entry nor a thumbnail is written for them. A
// model with one payload cut opens with a warning naming that file; the log names every one. Saves the
// refused open's window.
TEST_F(Road, KsxModelsWithUnreadablePayloadsFailWithTheirReasonAndLeaveThePreviousModel)
{
    const QString data = tarsilon::test::freshDir("road-ksx-payloads");
    spzfixture::WriteOptions v3;
    v3.version = 3;
    const auto container = [&](const QString& name) {
        return QString::fromStdString(ksxwriter::writeContainer((data + "/" + name).toStdString(), 4, 20000, 1, v3));
    };
    const auto cut = [&](const QString& name, int leaf) {
        QFile file(QString("%1/%2/payloads/leaf%3.spz").arg(data, name).arg(leaf));
        return file.resize(file.size() / 2);
    };
    const QString whole = container("whole"), broken = container("cut"), missing = container("missing"),
                  device = container("device"), partial = container("partial");
    for (const QString& path : {whole, broken, missing, device, partial})
        ASSERT_FALSE(path.isEmpty());
    for (int leaf = 0; leaf < 4; ++leaf) {
        ASSERT_TRUE(cut("cut", leaf));
        const QString gone = QString("%1/%3/payloads/leaf%2.spz").arg(data).arg(leaf);
        ASSERT_TRUE(QFile::remove(gone.arg("missing")));
        ASSERT_TRUE(QFile::remove(gone.arg("device")));
        ASSERT_TRUE(QFile::link("/dev/zero", gone.arg("device")));
    }
    ASSERT_TRUE(cut("partial", 2));

    const QString thumbnails = PreviewCache().thumbnailsDirectory();
    const QStringList thumbnailsBefore = QDir(thumbnails).entryList(QDir::Files);
    const auto entry = [](const QString& path) {
        return tarsilon::test::recentEntry(ResourceIndexRepository::normalizedLocatorKey(path));
    };
    const Report report = run(whole, {broken, missing, device, partial}, [&](const Report& r) {
        if (!r.lines.contains("idle"))
            return false;
        const auto last = entry(partial);
        return last && !last->thumbnailKey.isEmpty();
    });
    const QString log = report.lines.join('\n');
    EXPECT_EQ(report.records("succeeded"), QStringList({whole, partial})) << log.toStdString();
    EXPECT_EQ(report.records("failed").size(), 3) << log.toStdString();

    const struct
    {
        const char* label;
        QString reason; // in the shown notification
    } failures[] = {
        {"cut", "no splat payload could be read (payloads/leaf0.spz is cut short (the gzip stream stops after"},
        {"missing", "no splat payload could be read (payloads/leaf0.spz does not exist; and 3 more)"},
        {"device", "no splat payload could be read (payloads/leaf0.spz is not a regular file; and 3 more)"},
    };
    const QStringList notices = report.records("failure-notice"), shots = report.records("failure-shot"),
                      canvases = report.records("failure-canvas");
    ASSERT_EQ(notices.size(), 3) << log.toStdString();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(failures[i].label);
        const QString shown = notices[i].section('\t', 1);
        // Text drawn at the host's fractional scale lands a little differently from one rendering to the
        // next; a covered, misplaced or cut text reads near 0.
        EXPECT_GE(notices[i].section('\t', 0, 0).toDouble(), 0.8) << "the notification reads whole on screen\n"
                                                                   << log.toStdString();
        EXPECT_TRUE(shown.contains("Data loading failed")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(failures[i].reason)) << shown.toStdString();
        EXPECT_TRUE(shown.contains("scene.ksx")) << shown.toStdString();
        // The whole model opened before stays drawn.
        qint64 drawn = 0;
        const QImage canvas(canvases.value(i));
        ASSERT_FALSE(canvas.isNull()) << log.toStdString();
        forEachModelPixel(canvas, [&](int, int, const QColor&) { ++drawn; });
        EXPECT_GT(double(drawn) / (double(canvas.width()) * canvas.height()), 0.03) << "the previous model is gone";
    }
    const QString artifact = tarsilon::test::artifactPath("road-ksx-payload-cut-refused.png");
    QFile::remove(artifact);
    EXPECT_TRUE(QFile::copy(shots.value(0), artifact)) << log.toStdString();
    // The partly readable model is shown with a warning naming its cut payload.
    EXPECT_TRUE(report.hasNotification("Model Loaded with Warnings")) << log.toStdString();
    EXPECT_TRUE(report.hasNotification("Some parts of the model could not be read and are not shown: payloads/leaf2.spz is "
                                       "cut short")) << log.toStdString();

    // The log names every payload and its fault, for the refusals and the warning alike.
    QString logged;
    const QDir logs(DirAtlas::getApplicationLogDirPath());
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files))
        logged += QString::fromUtf8(tarsilon::test::readFile(logs.filePath(name)));
    for (const char* line : {"code=gaussian-model-data-unreadable diagnostic=no payload was delivered: KSX payload SPZ "
                             "decode failed: payloads/leaf0.spz is cut short",
                             "KSX payload bytes read failed: payloads/leaf3.spz does not exist",
                             "KSX payload bytes read failed: payloads/leaf3.spz is not a regular file",
                             "code=gaussian-model-parts-unreadable diagnostic=some payloads were not delivered: KSX "
                             "payload SPZ decode failed: payloads/leaf2.spz is cut short"})
        EXPECT_TRUE(logged.contains(line)) << line;

    // Recent entries and thumbnails only for the models that opened.
    const auto wholeEntry = entry(whole), partialEntry = entry(partial);
    ASSERT_TRUE(wholeEntry && partialEntry);
    for (const QString& refused : {broken, missing, device})
        EXPECT_FALSE(entry(refused)) << refused.toStdString();
    EXPECT_FALSE(partialEntry->thumbnailKey.isEmpty());
    for (const QString& stored : QDir(thumbnails).entryList(QDir::Files))
        EXPECT_TRUE(thumbnailsBefore.contains(stored) || stored == wholeEntry->thumbnailKey
                    || stored == partialEntry->thumbnailKey)
            << "a thumbnail of a refused model: " << stored.toStdString();
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// Models with many parts that cannot be read end their load as soon as the streaming is done, not after
// endless retries: a catalogue of 100 leaves of which only leaf0 is there opens with a warning naming a
// missing one and is listed; with none there the open fails and is not listed; a tileset whose child
// tileset is missing opens with a warning naming it.
TEST_F(Road, ModelsWithManyMissingPartsEndTheirLoadWithTheirWarningOrFailure)
{
    const QString data = tarsilon::test::freshDir("road-many-missing");
    const auto container = [&](const QString& name) {
        return QString::fromStdString(ksxwriter::writeContainer((data + "/" + name).toStdString(), 100, 3000, 1));
    };
    const QString one = container("one"), none = container("none");
    ASSERT_FALSE(one.isEmpty());
    ASSERT_FALSE(none.isEmpty());
    for (int leaf = 0; leaf < 100; ++leaf) {
        const QString payload = QString("%1/%3/payloads/leaf%2.spz").arg(data).arg(leaf);
        if (leaf != 0)
            ASSERT_TRUE(QFile::remove(payload.arg("one")));
        ASSERT_TRUE(QFile::remove(payload.arg("none")));
    }
    const radiance::GaussianSplatArrays splats = glbwriter::makeSampleSplats(2000, 1);
    double low = 1e30, high = -1e30;
    for (float p : splats.positions)
        low = std::min(low, double(p)), high = std::max(high, double(p));
    const QString box = QString("{\"box\":[%1,%1,%1,%2,0,0,0,%2,0,0,0,%2]}").arg((low + high) / 2).arg((high - low) / 2 + 0.1);
    ASSERT_TRUE(ksxwriter::writeBytes((data + "/nested/a.glb").toStdString(), glbwriter::writeRatifiedGlb(splats)));
    const QString tile = QString("{\"boundingVolume\":%1,\"geometricError\":%2,\"refine\":\"ADD\"%3}");
    const QString content = QString(",\"content\":{\"uri\":\"%1\"}");
    const QString nested = data + "/nested/tileset.json";
    ASSERT_TRUE(ksxwriter::writeText(
        nested.toStdString(),
        QString("{\"asset\":{\"version\":\"1.1\"},\"geometricError\":4,\"root\":%1}")
            .arg(tile.arg(box).arg(4).arg(",\"children\":[" + tile.arg(box).arg(0).arg(content.arg("a.glb")) + "," +
                                          tile.arg(box).arg(2).arg(content.arg("sub/tileset.json")) + "]"))
            .toStdString()));

    const auto entry = [](const QString& path) {
        return tarsilon::test::recentEntry(ResourceIndexRepository::normalizedLocatorKey(path));
    };
    QElapsedTimer clock;
    clock.start();
    const Report report = run(one, {none, nested}, [&](const Report& r) {
        if (!r.lines.contains("idle"))
            return false;
        const auto last = entry(nested);
        return last && !last->thumbnailKey.isEmpty();
    });
    const QString log = report.lines.join('\n');
    std::printf("road: three models with 99, 100 and one missing part opened in %.1f s\n", clock.elapsed() / 1000.0);
    EXPECT_EQ(report.records("succeeded"), QStringList({one, nested})) << log.toStdString();
    EXPECT_EQ(report.records("failed").size(), 1) << log.toStdString();
    EXPECT_TRUE(report.hasNotification("Model Loaded with Warnings")) << log.toStdString();
    EXPECT_TRUE(report.hasNotification("Some parts of the model could not be read and are not shown: payloads/leaf"))
        << log.toStdString();
    EXPECT_TRUE(report.hasNotification("Some parts of the model could not be read and are not shown: sub/tileset.json "
                                       "does not exist"))
        << log.toStdString();
    const QStringList notices = report.records("failure-notice");
    ASSERT_EQ(notices.size(), 1) << log.toStdString();
    EXPECT_TRUE(notices[0].contains("no splat payload could be read (payloads/leaf")) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains("does not exist; and ")) << notices[0].toStdString();
    EXPECT_TRUE(entry(one)) << "the model with a readable leaf is listed";
    EXPECT_FALSE(entry(none)) << "the model without one is not";
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// The section tool in the real viewer: its button puts the plane at the model's top; at mid-height (the
// translucent plane hidden) no splat pixel lies above the plane's image, and Reverse clears below it
// instead. A point below the plane projects below the plane point right above it, which lies inside the
// projected footprint, so the footprint's highest (lowest) image row bounds what the clip may keep.
TEST_F(Road, TheSectionToolClipsTheSampleAtMidHeight)
{
    const Report report = run(sourceFile("samples/tarsilon-sample.ply"), {},
                              [](const Report& r) { return r.lines.contains("idle"); },
                              {"TARSILON_TEST_ROAD_SECTION=1"});
    const QString log = report.lines.join('\n');
    const QStringList top = report.records("section-top").value(0).split('\t');
    ASSERT_EQ(top.size(), 3) << log.toStdString();
    EXPECT_GT(top[2].toDouble(), top[1].toDouble());
    EXPECT_NEAR(top[0].toDouble(), top[2].toDouble(), 1e-3) << "switched on at the model's top";
    const QStringList frames = report.records("frame"), polygons = report.records("section-polygon");
    ASSERT_EQ(frames.size(), 3) << log.toStdString();
    ASSERT_EQ(polygons.size(), 2) << log.toStdString();

    const auto count = [](const QString& path, const std::function<bool(int y)>& where) {
        qint64 n = 0;
        forEachModelPixel(QImage(path), [&](int, int y, const QColor&) { n += where(y) ? 1 : 0; });
        return n;
    };
    const auto rows = [](const QString& polygon) {
        double highest = 1e9, lowest = -1e9;
        const QStringList values = polygon.split('\t');
        for (int i = 1; i < values.size(); i += 2)
            highest = std::min(highest, values[i].toDouble()), lowest = std::max(lowest, values[i].toDouble());
        return std::make_pair(highest, lowest);
    };
    const qint64 whole = count(frames[0], [](int) { return true; });
    ASSERT_GT(whole, 1000);
    const auto clipRows = rows(polygons[0]);
    const double clipHighest = clipRows.first, clipLowest = clipRows.second;
    const double reverseLowest = rows(polygons[1]).second;
    // Splats are clipped by their centre, so their footprints may reach a few pixels past the line.
    const int margin = 6;
    const qint64 kept = count(frames[1], [](int) { return true; });
    const qint64 above = count(frames[1], [&](int y) { return y < clipHighest - margin; });
    const qint64 flipped = count(frames[2], [](int) { return true; });
    const qint64 below = count(frames[2], [&](int y) { return y > reverseLowest + margin; });
    std::printf("road: section plane rows %.0f..%.0f; model pixels %lld whole, %lld kept below (%lld above the "
                "line), %lld kept above (%lld below the line)\n",
                clipHighest, clipLowest, static_cast<long long>(whole), static_cast<long long>(kept),
                static_cast<long long>(above), static_cast<long long>(flipped), static_cast<long long>(below));
    QFile::remove(tarsilon::test::artifactPath("road-section-clip.png"));
    QFile::remove(tarsilon::test::artifactPath("road-section-reversed.png"));
    QFile::copy(frames[1], tarsilon::test::artifactPath("road-section-clip.png"));
    QFile::copy(frames[2], tarsilon::test::artifactPath("road-section-reversed.png"));
    EXPECT_GT(kept, whole / 20) << "the lower part stays";
    EXPECT_LT(kept, whole * 9 / 10) << "the upper part went";
    EXPECT_LE(above, kept / 500) << "splat pixels above the plane's image";
    EXPECT_GT(flipped, whole / 20) << "the upper part stays when reversed";
    EXPECT_LT(flipped, whole * 9 / 10) << "the lower part went when reversed";
    EXPECT_LE(below, flipped / 500) << "splat pixels below the plane's image when reversed";
    EXPECT_TRUE(report.runningAtEnd);
}

// Through a window manager (openbox, the RoadTests.<this case> entry), as a user does: with the section panel
// open, the viewer's window minimised as a taskbar does and activated again comes back Normal with the panel,
// drawn on the screen, three times in a row. Each round's screen is saved as road-section-restored-<round>.png.
TEST_F(Road, MinimisedWithTheSectionPanelOpenTheWindowComesBack)
{
    using namespace tarsilon::test;
    if (!windowManagerRunning())
        GTEST_SKIP() << "needs a window manager: its own ctest entry runs this case under openbox";
    int back = 0;
    const Report report = run(
        sourceFile("samples/tarsilon-sample.ply"), {}, [](const Report& r) { return r.lines.contains("idle"); },
        {"TARSILON_TEST_ROAD_SECTION=1"}, [&](const Report& r) {
            const QStringList f = r.records("section-windows").value(0).split('\t');
            ASSERT_EQ(f.size(), 2) << r.lines.join('\n').toStdString();
            const quint64 main = f[0].toULongLong(), panel = f[1].toULongLong();
            ASSERT_TRUE(waitUntil([&] { return wmState(panel) == QLatin1String("Normal"); }));
            const QRect panelRect = windowGeometry(panel);
            ASSERT_FALSE(panelRect.isEmpty());
            for (int round = 1; round <= 3; ++round) {
                SCOPED_TRACE(round);
                minimiseWindow(main);
                ASSERT_TRUE(waitUntil([&] { return wmState(main) == QLatin1String("Iconic"); }));
                // The viewer hides its panel while the window is minimised.
                ASSERT_TRUE(waitUntil([&] {
                    const QString state = wmState(panel);
                    return state != QLatin1String("Normal") && state != QLatin1String("Iconic");
                }));
                activateWindow(main);
                const bool normal = waitUntil([&] {
                    return wmState(main) == QLatin1String("Normal") && wmState(panel) == QLatin1String("Normal");
                });
                EXPECT_TRUE(normal) << "window " << wmState(main).toStdString() << ", panel " << wmState(panel).toStdString();
                // The screen shows the panel's light surface where the panel is.
                QImage screen;
                const bool drawn = waitUntil([&] {
                    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                    qint64 sum = 0;
                    int n = 0;
                    for (int y = panelRect.top(); y <= panelRect.bottom(); y += 4)
                        for (int x = panelRect.left(); x <= panelRect.right(); x += 4, ++n)
                            sum += qGray(screen.pixel(x, y));
                    return n > 0 && sum / n > 150 && windowGeometry(panel) == panelRect;
                });
                const QString artifact = artifactPath(QString("road-section-restored-%1.png").arg(round));
                QFile::remove(artifact);
                screen.save(artifact);
                EXPECT_TRUE(drawn) << "the panel is not on the screen: " << artifact.toStdString();
                if (normal && drawn)
                    ++back;
            }
        });
    std::printf("road: the window came back Normal with its section panel %d of 3 times\n", back);
    EXPECT_EQ(back, 3) << report.lines.join('\n').toStdString();
    EXPECT_TRUE(report.runningAtEnd);
    EXPECT_EQ(report.exitCode, 0);
}

// One screen read of the content area by the probe (see RoadProbe.cpp).
struct ScrimShot
{
    int load = 0;
    QString area, png;
    double mean = 0, look = -1, grey = 0, ink = 0, slope = -1, fit = -1;
};

QList<ScrimShot> scrimShots(const Report& report, const QString& kind, int load)
{
    QList<ScrimShot> shots;
    for (const QString& r : report.records(kind)) {
        const QStringList f = r.split('\t');
        if (f.value(0).toInt() == load)
            shots.append({load, f.value(1), f.value(8), f.value(2).toDouble(), f.value(3).toDouble(),
                          f.value(4).toDouble(), f.value(5).toDouble(), f.value(6).toDouble(), f.value(7).toDouble()});
    }
    return shots;
}

// The loading dialog's scrim on the three open paths of a generated 300,000-splat model: given on the
// command line, opened from the home page, and opened over an open model. Each open is held before it
// ends, its model shown under the dialog, until the probe has read the screen: the canvas there shows its
// own frame dimmed (darker than the frame, yet not the black of a canvas without one), as does the rest
// of the page, the model shows under it, and neither that read nor the canvas after the dialog shows the
// capture's grey. The canvas is light, so that dimmed and undimmed lie far apart.
TEST_F(Road, TheLoadingScrimDimsTheContentOnEveryOpenPath)
{
    const QString data = writeGeneratedModels();
    ASSERT_FALSE(data.isEmpty());
    const QString ply = data + "/model.ply", ksx = data + "/ksx-v4-8/scene.ksx";
    const QString shots = QDir(s_dir->path()).filePath("scrim");
    const auto idle = [](const Report& r) { return r.lines.contains("idle"); };
    // Every frame is shown whole before its render returns, and the canvas rests 250 ms after it (Qt's idle
    // time for a window's update): the scrim, refreshed every 200 ms, takes whole frames of the heavy model
    // as it does of a light one, and the load goes on between frames.
    const QStringList frames = {"HEXAR_PRESENT_WAIT_US=300000000", "QT_QPA_UPDATE_IDLE_TIME=250"};
    const Report fromHome =
        run({}, {ply, ksx}, idle, QStringList{"TARSILON_TEST_ROAD_SCRIM=" + shots + "-home"} + frames);
    const Report fromCommandLine =
        run(ply, {}, idle, QStringList{"TARSILON_TEST_ROAD_SCRIM=" + shots + "-command-line"} + frames);

    const QList<ScrimShot> before = scrimShots(fromHome, "scrim-before", 0);
    ASSERT_EQ(before.size(), 1) << fromHome.lines.join('\n').toStdString();
    ASSERT_EQ(before[0].area, "home");
    EXPECT_GT(before[0].mean, 100) << "the light home page";

    const struct
    {
        const char* path;
        const Report& report;
        int load;
    } paths[] = {{"command-line", fromCommandLine, 1}, {"from-home", fromHome, 1}, {"over-open-model", fromHome, 2}};
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        const std::string log = p.report.lines.join('\n').toStdString();
        ASSERT_GE(p.report.records("succeeded").size(), p.load) << log;
        const QList<ScrimShot> during = scrimShots(p.report, "scrim-shot", p.load);
        const QList<ScrimShot> after = scrimShots(p.report, "scrim-after", p.load);
        ASSERT_FALSE(during.isEmpty()) << "no screen read with the dialog up\n" << log;
        ASSERT_EQ(during[0].area, "canvas") << log;
        ASSERT_EQ(after.size(), 1) << log;
        ASSERT_EQ(after[0].area, "canvas") << log;
        EXPECT_LT(after[0].grey, 0.3) << "the canvas after the dialog shows the capture's grey";
        for (const ScrimShot& s : during) {
            SCOPED_TRACE(s.area.toStdString());
            // The screen against the same pixels without the dialog: fitted as slope × the look, the slope
            // is 1 for the content at full strength and the scrim's factor for the content dimmed.
            EXPECT_GT(s.fit, 0.8) << "the screen does not show the content under the dialog\n" << log;
            EXPECT_LT(s.slope, 0.85) << "the content at full strength under the dialog: slope " << s.slope;
            EXPECT_GT(s.slope, 0.35) << "the content all but hidden under the dialog: slope " << s.slope;
            EXPECT_LT(s.mean, 0.85 * s.look)
                << "at full brightness under the dialog: " << s.mean << " against " << s.look;
            EXPECT_LT(s.grey, 0.3) << "shows the capture's grey: " << s.grey;
        }
        EXPECT_GT(during[0].ink, 0.02) << "the model's first frames show under the dialog";
        std::printf("road: scrim on the %s path:", p.path);
        for (const ScrimShot& s : during)
            std::printf(" %s %.1f against %.1f (slope %.3f, fit %.3f);", qPrintable(s.area), s.mean, s.look, s.slope,
                        s.fit);
        const QStringList waited = p.report.records("scrim-waited").value(p.load - 1).split('\t');
        std::printf(" read %s ms after the load began, %s reads passed over\n", qPrintable(waited.value(1)),
                    qPrintable(waited.value(2)));
        for (const ScrimShot& s : {during[0], after[0]}) {
            const QString artifact = tarsilon::test::artifactPath(
                QString("road-scrim-%1-%2.png").arg(p.path, QFileInfo(s.png).completeBaseName().section('-', -1)));
            QFile::remove(artifact);
            QFile::copy(s.png, artifact);
        }
    }
}

// The end of a load as the probe saw it: from the success event to the notice's first show, to the
// dialog's hide and to the notice's first paint (ms; kNever when it did not happen), and whether the dialog
// still showed beside it.
constexpr qint64 kNever = std::numeric_limits<qint64>::min();

struct Ending
{
    qint64 loadMs = kNever, noticeShown = kNever, dialogHidden = kNever, noticePainted = kNever;
    bool dialogAtNotice = true;
    qint64 dialogGoneFromScreen = -1;
    double lookDiff = -1, noticeInk = -1;
    QString png;
};

QList<Ending> endings(const Report& report)
{
    QList<Ending> all;
    const QStringList looks = report.records("ending-look");
    for (const QString& r : report.records("ending")) {
        const QStringList f = r.split('\t');
        const auto ms = [&f](int i) { return f.value(i) == "none" ? kNever : f.value(i).toLongLong(); };
        Ending e;
        e.loadMs = ms(1), e.noticeShown = ms(2), e.dialogHidden = ms(3), e.noticePainted = ms(4);
        e.dialogAtNotice = f.value(5) != "0";
        for (const QString& l : looks)
            if (l.section('\t', 0, 0) == f.value(0))
                e.dialogGoneFromScreen = l.section('\t', 1, 1).toLongLong(), e.lookDiff = l.section('\t', 2, 2).toDouble(),
                e.noticeInk = l.section('\t', 3, 3).toDouble(), e.png = l.section('\t', 4, 4);
        all << e;
    }
    return all;
}

// The loading dialog ends on the success event itself, together with its notice: it is hidden before the
// notice shows, it shows neither when the notice shows nor when it first paints, and the screen then shows
// the notice and, once the window has repainted, no dialog in the dialog's place. Also on a GUI thread held
// 300 ms of every 320 from the start of the load, as long canvas frames hold it on a slow or busy machine.
TEST_F(Road, TheLoadingDialogEndsWithTheSuccessNotice)
{
    for (const int busyMs : {0, 300}) {
        SCOPED_TRACE(busyMs);
        const Report report = run(sourceFile("samples/tarsilon-sample.ply"), {},
                                  [](const Report& r) { return r.lines.contains("idle"); },
                                  {QString("TARSILON_TEST_ROAD_BUSY_MS=%1").arg(busyMs)});
        const std::string log = report.lines.join('\n').toStdString();
        ASSERT_EQ(report.records("succeeded").size(), 1) << log;
        const QList<Ending> all = endings(report);
        ASSERT_EQ(all.size(), 1) << log;
        const Ending& e = all.first();
        ASSERT_NE(e.noticeShown, kNever) << log;
        ASSERT_NE(e.dialogHidden, kNever) << log;
        ASSERT_NE(e.noticePainted, kNever) << log;
        EXPECT_FALSE(e.dialogAtNotice) << "the dialog still showed beside the notice\n" << log;
        EXPECT_LE(e.dialogHidden, e.noticeShown) << "the dialog outlived the notice's show";
        EXPECT_LE(e.noticeShown - e.dialogHidden, 2000) << "the notice came long after the dialog went";
        ASSERT_NE(e.dialogGoneFromScreen, -1) << "no look of the dialog while it showed\n" << log;
        EXPECT_GT(e.lookDiff, 12) << "the dialog's place on the screen still shows the dialog 10 s on\n" << log;
        EXPECT_GT(e.noticeInk, 0.005) << "the notice does not show on the screen\n" << log;
        std::printf("road: loading dialog and notice with the GUI thread held %d ms of every %d: after success, "
                    "dialog hidden at %lld ms, notice shown at %lld ms and first painted at %lld ms; the dialog's "
                    "pixels left the screen %lld ms after that paint\n",
                    busyMs, busyMs + 20, e.dialogHidden, e.noticeShown, e.noticePainted, e.dialogGoneFromScreen);
        const QString artifact = tarsilon::test::artifactPath(
            busyMs ? "road-loading-end-busy.png" : "road-loading-end.png");
        QFile::remove(artifact);
        EXPECT_TRUE(QFile::copy(e.png, artifact)) << e.png.toStdString();
        EXPECT_TRUE(report.runningAtEnd);
    }
}

// The loading dialog closes while the canvas's next frame of a 300,000-splat model is still being drawn (every
// frame held in progress by the probe, and the GL's rasterizer held in the middle of queued work, as a heavy
// frame on a software renderer holds it): as soon as the canvas is exposed, the screen shows its last frame
// where the dialog was, not the dialog, while the rasterizer is still held. Saves what the canvas showed
// then and in the first second after.
TEST_F(Road, TheCanvasShowsItsLastFrameAtOnceWhenTheLoadingDialogCloses)
{
    const QString data = writeGeneratedModels();
    ASSERT_FALSE(data.isEmpty());
    const QString shots = QDir(s_dir->path()).filePath("dialog");
    const Report report = run(data + "/model.ply", {}, [](const Report& r) {
        return r.lines.contains("idle") && r.records("dialog-gone").size() == 1 && r.records("gone-shot").size() == 4;
    }, {"TARSILON_TEST_ROAD_DIALOG_GONE=" + shots, "HEXAR_PRESENT_WAIT_US=0"});
    const std::string log = report.lines.join('\n').toStdString();
    ASSERT_EQ(report.records("succeeded").size(), 1) << log;
    const QStringList gone = report.records("dialog-gone").value(0).split('\t');
    ASSERT_EQ(gone.size(), 9) << log;
    ASSERT_EQ(gone[5], "1") << "the canvas had no expose after the dialog closed\n" << log;
    ASSERT_TRUE(gone[3] == "1" && gone[4] == "1")
        << "no frame in progress as the canvas was exposed and read: nothing to show the case by\n" << log;
    EXPECT_GT(gone[2].toDouble(), 12) << "the canvas still shows the loading dialog " << gone[1].toStdString()
                                      << " ms after it closed\n" << log;
    ASSERT_NE(gone[8], "-1") << "no OpenGL 4.5 context of the probe's own to hold the rasterizer with\n" << log;
    EXPECT_EQ(gone[8], "1") << "the rasterizer was let go before the canvas was read " << gone[1].toStdString()
                            << " ms after the dialog closed: its expose waited behind the held work\n" << log;
    std::printf("road: the canvas's expose came %s ms after the loading dialog closed; read at %s ms, with a frame "
                "in progress, the dialog's place on the canvas differs by %s from the dialog\n",
                qPrintable(gone[7]), qPrintable(gone[1]), qPrintable(gone[2]));
    QStringList pngs{gone[6]};
    std::printf("road: the canvas read from the screen at");
    for (const QString& shot : report.records("gone-shot")) {
        pngs << shot.section('\t', 2, 2);
        std::printf(" %s", qPrintable(shot.section('\t', 1, 1)));
    }
    std::printf(" ms after the dialog closed\n");
    for (const QString& png : pngs) {
        const QString artifact = tarsilon::test::artifactPath("road-" + QFileInfo(png).fileName());
        QFile::remove(artifact);
        EXPECT_TRUE(QFile::copy(png, artifact)) << png.toStdString();
    }
    EXPECT_TRUE(report.runningAtEnd);
}

// The load benchmark starts the viewer on its million-splat PLY through this test
// (TARSILON_TEST_ROAD_MODEL names the model; skipped otherwise).
TEST_F(Road, AModelGivenByTheLoadBenchmarkOpens)
{
    const QString model = qEnvironmentVariable("TARSILON_TEST_ROAD_MODEL");
    if (model.isEmpty())
        GTEST_SKIP() << "TARSILON_TEST_ROAD_MODEL names no model";
    const Report report = run(model, {}, [](const Report& r) { return r.lines.contains("idle"); });
    ASSERT_EQ(report.records("succeeded").size(), 1) << report.lines.join('\n').toStdString();
    const QStringList calls = report.records("calls").value(0).split('\t');
    const double frame = calls.value(0).toDouble(), other = calls.value(1).toDouble();
    std::printf("road: %s in the viewer: longest GUI-thread call of the load outside canvas frames %.0f ms (target "
                "50 ms, %s); longest event-loop stall %.0f ms, longest canvas frame %.0f ms\n",
                qPrintable(QFileInfo(model).fileName()), other, other <= 50 ? "met" : "missed",
                longestStall(report), frame);
    for (const Ending& e : endings(report))
        std::printf("road: %s loaded in %lld ms; after success the dialog hid at %lld ms, the notice showed at %lld ms "
                    "and first painted at %lld ms; dialog beside the notice: %s; its pixels left the screen %lld ms after "
                    "that paint\n",
                    qPrintable(QFileInfo(model).fileName()), e.loadMs, e.dialogHidden, e.noticeShown,
                    e.noticePainted, e.dialogAtNotice ? "yes" : "no", e.dialogGoneFromScreen);
}

TEST_F(Road, RunScriptWithoutADisplaySavesAScreenshotOfTheSample)
{
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("TARSILON_BUILD_DIR", QFileInfo(TARSILON_BIN_DIR "/..").canonicalFilePath());
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(sourceFile("scripts/run.sh"), QStringList());
    ASSERT_TRUE(script.waitForFinished(600000));
    const QString output = QString::fromUtf8(script.readAll());
    EXPECT_EQ(script.exitCode(), 0) << output.toStdString();
    const QRegularExpressionMatch saved = QRegularExpression("screenshot saved to (\\S+)").match(output);
    ASSERT_TRUE(saved.hasMatch()) << output.toStdString();
    // The centre half of the screen lies inside the canvas of the centred window.
    const QImage screen(saved.captured(1));
    ASSERT_FALSE(screen.isNull());
    expectModelDrawn(saved.captured(1), "road-run-script.png",
                     QRect(screen.width() / 4, screen.height() / 4, screen.width() / 2, screen.height() / 2));
}


// The canvas overlays and the performance monitor in the real host, light and dark: the command bar,
// tool bar, file-name chip and frame-rate capsule where they belong on the canvas, a frame rate in the
// capsule, and live CPU and memory figures in the capsule's flyout.
TEST_F(Road, CanvasOverlaysAndThePerformanceFlyoutShowInBothThemes)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        const QString prefix = QDir(s_dir->path()).filePath(QString("shots-%1").arg(theme));
        qputenv("TARSILON_TEST_ROAD_SHOTS", prefix.toUtf8());
        qputenv("TARSILON_TEST_ROAD_THEME", theme);
        const Report report = run(sourceFile("samples/tarsilon-sample.ply"), {},
                                  [](const Report& r) { return r.lines.contains("idle"); });
        qunsetenv("TARSILON_TEST_ROAD_SHOTS");
        qunsetenv("TARSILON_TEST_ROAD_THEME");
        const QString all = report.lines.join('\n');
        QMap<QString, QRect> rects;
        for (const QString& r : report.records("rect")) {
            const QStringList f = r.split('\t');
            rects.insert(f.value(0), QRect(f.value(1).toInt(), f.value(2).toInt(), f.value(3).toInt(), f.value(4).toInt()));
        }
        const QRect canvas = rects.value("canvas");
        ASSERT_FALSE(canvas.isEmpty()) << all.toStdString();
        for (const char* name : {"command-bar", "tool-bar", "file-name", "capsule"})
            EXPECT_FALSE(rects.value(name).isEmpty()) << name << "\n" << all.toStdString();
        // Overlays: the command bar bottom-centre and the tool bar at the right edge, inside the canvas by
        // 16 px plus their frames; the file name top-left.
        const QRect command = rects.value("command-bar"), tools = rects.value("tool-bar"), chip = rects.value("file-name");
        EXPECT_TRUE(canvas.contains(command) && canvas.contains(tools) && canvas.contains(chip)) << all.toStdString();
        EXPECT_NEAR(command.center().x(), canvas.center().x(), 2);
        EXPECT_NEAR(canvas.bottom() - command.bottom(), 16, 8);
        EXPECT_NEAR(canvas.right() - tools.right(), 16, 8);
        EXPECT_NEAR(tools.center().y(), canvas.center().y(), 2);
        EXPECT_NEAR(chip.left() - canvas.left(), 16, 8);
        EXPECT_LT(chip.top() - canvas.top(), canvas.height() / 4);
        // The capsule sits below the canvas, in the status bar, and reads a frame rate.
        EXPECT_GE(rects.value("capsule").top(), canvas.bottom() - 1);
        EXPECT_TRUE(QRegularExpression("^FPS \\d+(\\.\\d)?$").match(report.records("capsule").value(0)).hasMatch())
            << report.records("capsule").value(0).toStdString();
        // The flyout's CPU and memory rows show values.
        QMap<QString, QString> rows;
        for (const QString& r : report.records("flyout-row"))
            rows.insert(r.section('\t', 0, 0), r.section('\t', 1));
        for (const char* row : {"System CPU", "System Memory"}) {
            ASSERT_TRUE(rows.contains(row)) << row << "\n" << all.toStdString();
            EXPECT_NE(rows.value(row), "N/A") << row;
            EXPECT_FALSE(rows.value(row).isEmpty()) << row;
        }
        for (const char* kind : {"overlays", "flyout"}) {
            const QString shot = report.records(QString("%1-shot").arg(kind)).value(0);
            const QImage image(shot);
            ASSERT_FALSE(image.isNull()) << kind;
            const QString artifact = tarsilon::test::artifactPath(
                QString(kind == QString("overlays") ? "canvas-overlays-%1.png" : "canvas-perf-flyout-%1.png").arg(theme));
            QFile::remove(artifact);
            EXPECT_TRUE(image.save(artifact));
        }
        EXPECT_TRUE(report.runningAtEnd);
        EXPECT_EQ(report.exitCode, 0);
    }
}

} // namespace
