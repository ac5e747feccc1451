// Viewers on real native windows: frames reach the screen (read back from the X server).
#include "HexarTestUtil.h"
#include "WindowTestUtil.h"
#include "src/FrameTarget.h"
#include "src/X11Put.h"

#include "OwnXServer.h"
#include "RasterizerHold.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <memory>

using namespace hexar::test;
using tarsilon::test::RasterizerHold;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

QColor onScreen(QWindow& win, int x, int y)
{
    const QImage shot = win.screen()->grabWindow(win.winId()).toImage();
    if (x >= shot.width() || y >= shot.height())
        return {};
    return shot.pixelColor(x, y);
}


// An artifact's name, marked with the screen's depth where it is not 24 bits.
QString screenArtifact(const QString& name)
{
    const int depth = QGuiApplication::primaryScreen()->depth();
    return depth == 24 ? name : QString(name).replace(".png", QString("-%1bit.png").arg(depth));
}

// A window in one colour, for covering another one.
class Cover : public QRasterWindow {
public:
    explicit Cover(QWindow* parent = nullptr) : QRasterWindow(parent) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(200, 0, 200)); }
};

// A viewer on an exposed window, showing a red quad over a background colour.
struct QuadInWindow
{
    QuadInWindow(QWindow& win, const QColor& background) : onWindow(win)
    {
        surface = onWindow.surface;
        viewer = onWindow.viewer;
        if (!viewer)
            return;
        scene.background(float(background.redF()), float(background.greenF()), float(background.blueF()));
        const float eye[3] = {0, 0, 6}, target[3] = {0, 0, 0};
        auto view = scene.view(scene.perspectiveCamera(eye, target, 40.0f));
        scene.model(scene.addNode(), quadMesh(-1, -1, 1, 1), scene.unlit(0.9f, 0.1f, 0.1f));
        hxr3dSetViewerSceneViews(viewer, &view, 1);
    }
    SceneBuilder scene;
    ViewerOnWindow onWindow;
    HxrSurfaceHandle surface = nullptr;
    Hxr3dViewerHandle viewer = nullptr;
};

// Every frame stays in progress while it lives.
struct HeldFrames {
    HeldFrames() { hexar::FrameTarget::holdFramesInProgress(true); }
    ~HeldFrames() { hexar::FrameTarget::holdFramesInProgress(false); }
};

// Renders until the screen shows the quad's frame: its background at (4, 4), the red quad in the middle.
bool showsQuadFrame(QWindow& win, Hxr3dViewerHandle viewer, const QColor& background)
{
    const bool shown = waitUntil([&] {
        hxr3dRenderViewer(viewer);
        const int tolerance = screenTolerance();
        return near(onRoot(win, 4, 4), background, tolerance) && near(onRoot(win, 48, 36), QColor(230, 26, 26), tolerance);
    });
    if (!shown)
        ADD_FAILURE() << "no frame on the screen: " << onRoot(win, 48, 36).name().toStdString();
    return shown;
}

// A frameless window whose viewer shows the quad over green on the screen.
struct GreenQuadWindow {
    static inline const QColor green{26, 153, 77};
    GreenQuadWindow()
    {
        if (!showFrameless(win))
            return;
        quad = std::make_unique<QuadInWindow>(win, green);
        viewer = quad->viewer;
        ready = viewer && showsQuadFrame(win, viewer, green);
    }
    bool shows(int x, int y, const QColor& colour) { return near(onRoot(win, x, y), colour, screenTolerance()); }
    QWindow win;
    std::unique_ptr<QuadInWindow> quad;
    Hxr3dViewerHandle viewer = nullptr;
    bool ready = false;
};

// Covers `place` of the window with a window of its own until the screen shows it, then uncovers it.
bool coverAndUncover(QWindow& win, const QRect& place)
{
    Cover cover;
    cover.setFlags(cover.flags() | Qt::FramelessWindowHint);
    cover.setGeometry(QRect(win.mapToGlobal(place.topLeft()), place.size()));
    cover.show();
    const bool covered = waitUntil(
        [&] { return near(onRoot(win, place.center().x(), place.center().y()), QColor(200, 0, 200), screenTolerance()); });
    cover.hide();
    if (!covered)
        ADD_FAILURE() << "the cover does not show: " << onRoot(win, place.center().x(), place.center().y()).name().toStdString();
    return covered;
}

void presentsFrames(QSurface::SurfaceType type, const QColor& background)
{
    QWindow win;
    win.setSurfaceType(type);
    win.resize(96, 72);
    win.show();
    ASSERT_TRUE(waitUntil([&] { return win.isExposed(); }));
    {
        QuadInWindow quad(win, background);
        ASSERT_NE(quad.surface, nullptr);
        Hxr3dViewerHandle viewer = quad.viewer;
        const QColor& green = background;
        const QColor red(230, 26, 26);
        EXPECT_FALSE(near(onScreen(win, 4, 4), green, 4)); // nothing drawn yet
        EXPECT_TRUE(waitUntil([&] {
            hxr3dRenderViewer(viewer);
            return near(onScreen(win, 4, 4), green, 4) && near(onScreen(win, 48, 36), red, 4);
        })) << onScreen(win, 4, 4).name().toStdString() << " " << onScreen(win, 48, 36).name().toStdString();

        // A resize follows the window.
        win.resize(120, 80);
        hxr3dResizeViewer(viewer, uint32_t(120 * win.devicePixelRatio()), uint32_t(80 * win.devicePixelRatio()));
        EXPECT_TRUE(waitUntil([&] {
            hxr3dRenderViewer(viewer);
            return near(onScreen(win, 116, 76), green, 4) && near(onScreen(win, 60, 40), red, 4);
        })) << onScreen(win, 116, 76).name().toStdString();
    }
}

TEST(HexarWindow, ViewerPresentsIntoAnOpenGLWindow)
{
    presentsFrames(QSurface::OpenGLSurface, QColor(26, 153, 77));
}

TEST(HexarWindow, ViewerPresentsIntoAPlainWindowThroughAChildWindow)
{
    presentsFrames(QSurface::RasterSurface, QColor(40, 60, 200));
}

// A window covered for a while shows the last frame again once uncovered, without a new render.
TEST(HexarWindow, UncoveredWindowShowsTheLastFrameAgain)
{
    const QColor green(26, 153, 77), red(230, 26, 26), magenta(200, 0, 200);
    for (const bool child : {true, false}) {
        SCOPED_TRACE(child ? "child window cover" : "top-level window cover");
        QWindow win;
        ASSERT_TRUE(showFrameless(win));
        {
            QuadInWindow quad(win, green);
            ASSERT_NE(quad.surface, nullptr);
            Hxr3dViewerHandle viewer = quad.viewer;
            const auto framed = [&] { return near(onRoot(win, 4, 4), green, 4) && near(onRoot(win, 48, 36), red, 4); };
            ASSERT_TRUE(waitUntil([&] {
                hxr3dRenderViewer(viewer);
                return framed();
            })) << onRoot(win, 48, 36).name().toStdString();

            {
                Cover cover(child ? &win : nullptr);
                cover.setFlags(cover.flags() | Qt::FramelessWindowHint);
                if (child)
                    cover.setGeometry(24, 18, 48, 36);
                else
                    cover.setGeometry(QRect(win.mapToGlobal(QPoint(24, 18)), QSize(48, 36)));
                cover.show();
                ASSERT_TRUE(waitUntil([&] { return near(onRoot(win, 48, 36), magenta, 4); }))
                    << onRoot(win, 48, 36).name().toStdString();
                EXPECT_TRUE(near(onRoot(win, 4, 4), green, 4));
                cover.hide();
            }
            // No render from here on: the uncovered part comes back from the kept frame.
            EXPECT_TRUE(waitUntil(framed)) << onRoot(win, 48, 36).name().toStdString();
            win.screen()->grabWindow(0, win.x(), win.y(), win.width(), win.height())
                .save(tarsilon::test::artifactPath(child ? "hexar-uncovered-child.png" : "hexar-uncovered-top.png"));
        }
    }
}

// While the next frame is still being drawn (held in progress, as on a renderer of any slowness), a window
// uncovered or resized shows its last finished frame at once: where a cover was, and scaled to the new size
// rather than cropped. The frame in progress reaches the window once let go.
TEST(HexarWindow, TheLastFinishedFrameShowsAtOnceWhileTheNextIsDrawn)
{
    const QColor green(26, 153, 77), blue(40, 60, 200), red(230, 26, 26);
    QWindow win;
    ASSERT_TRUE(showFrameless(win));
    QuadInWindow quad(win, green);
    ASSERT_NE(quad.surface, nullptr);
    Hxr3dViewerHandle viewer = quad.viewer;
    const auto shows = [&](int x, int y, const QColor& colour) { return near(onRoot(win, x, y), colour, screenTolerance()); };
    ASSERT_TRUE(showsQuadFrame(win, viewer, green));

    auto held = std::make_unique<HeldFrames>();
    quad.scene.background(float(blue.redF()), float(blue.greenF()), float(blue.blueF()));
    hxr3dRenderViewer(viewer);
    ASSERT_TRUE(hxr3dViewerFramePending(viewer));
    ASSERT_TRUE(coverAndUncover(win, QRect(24, 18, 48, 36)));
    EXPECT_TRUE(waitUntil([&] { return shows(48, 36, red); }))
        << "the cover stays on the window: " << onRoot(win, 48, 36).name().toStdString();
    EXPECT_TRUE(shows(4, 4, green)) << onRoot(win, 4, 4).name().toStdString();

    // Grown by half as the canvas does it (its viewer follows and draws anew): the frame fills the window.
    win.resize(144, 108);
    hxr3dResizeViewer(viewer, uint32_t(144 * win.devicePixelRatio()), uint32_t(108 * win.devicePixelRatio()));
    hxr3dRenderViewer(viewer);
    ASSERT_TRUE(hxr3dViewerFramePending(viewer));
    EXPECT_TRUE(waitUntil([&] { return shows(72, 54, red) && shows(140, 104, green) && shows(4, 4, green); }))
        << onRoot(win, 72, 54).name().toStdString() << " " << onRoot(win, 140, 104).name().toStdString();
    windowOnRoot(win).save(tarsilon::test::artifactPath(screenArtifact("hexar-resized-while-drawing.png")));
    EXPECT_TRUE(hxr3dViewerFramePending(viewer));

    held.reset();
    EXPECT_TRUE(waitUntil([&] { return shows(140, 104, blue) && shows(72, 54, red); }))
        << onRoot(win, 140, 104).name().toStdString();
}

// With the GL held in the middle of the work queued for the next frame, the window's last frame reaches it
// at once after an expose and after a series of quick resizes: nothing of it waits for that work.
TEST(HexarWindow, TheKeptFrameReachesTheWindowWhileTheGlIsHeldInTheMiddleOfAFrame)
{
    const QColor green = GreenQuadWindow::green, blue(40, 60, 200), red(230, 26, 26), black(0, 0, 0);
    GreenQuadWindow shown;
    ASSERT_TRUE(shown.ready);
    QWindow& win = shown.win;
    Hxr3dViewerHandle viewer = shown.viewer;
    const auto shows = [&](int x, int y, const QColor& colour) { return shown.shows(x, y, colour); };

    HeldFrames held;
    shown.quad->scene.background(float(blue.redF()), float(blue.greenF()), float(blue.blueF()));
    hxr3dRenderViewer(viewer);
    ASSERT_TRUE(hxr3dViewerFramePending(viewer));
    // Held far beyond the ceilings below: a copy queued behind the held work shows only once it is let go.
    constexpr qint64 kCeilingMs = 8000;
    RasterizerHold gl(std::chrono::seconds(40));
    ASSERT_TRUE(gl.holding()) << "no OpenGL 4.5 context of its own to hold the rasterizer with";

    ASSERT_TRUE(coverAndUncover(win, QRect(24, 18, 48, 36)));
    QElapsedTimer since;
    since.start();
    EXPECT_TRUE(waitUntil([&] { return shows(48, 36, red) && since.elapsed() < kCeilingMs; }, int(kCeilingMs)))
        << "after an expose: " << onRoot(win, 48, 36).name().toStdString() << " after " << since.elapsed() << " ms";
    const qint64 exposeMs = since.elapsed();
    EXPECT_TRUE(shows(4, 4, green));

    // Eight resizes in a row, the last to twice the width: the kept frame, scaled to the height and centred.
    for (int i = 1; i <= 8; ++i) {
        win.resize(96 + i * 12, 72);
        QCoreApplication::processEvents();
    }
    since.start();
    const auto centred = [&] {
        return win.width() == 192 && shows(96, 36, red) && shows(96, 1, green) && shows(2, 36, black)
               && shows(189, 36, black) && shows(50, 36, green) && shows(141, 36, green);
    };
    EXPECT_TRUE(waitUntil([&] { return centred() && since.elapsed() < kCeilingMs; }, int(kCeilingMs)))
        << "after resizes, after " << since.elapsed() << " ms";
    const qint64 resizeMs = since.elapsed();
    windowOnRoot(win).save(tarsilon::test::artifactPath(screenArtifact("hexar-resized-while-held.png")));
    EXPECT_TRUE(gl.holding()) << "the rasterizer was let go before the end: nothing was measured while it was held";
    std::printf("hexar: with the rasterizer held, the kept frame showed %lld ms after an expose and %lld ms after "
                "eight resizes\n", exposeMs, resizeMs);
    gl.release();
    hxr3dViewerDropFrame(viewer);
}

// A frame put into a window past the GL shows in the pixels of the window's visual, whatever its depth: scaled
// to the window's height and centred, black at the sides. A frame of four coloured quarters, in a plain window
// (the screen's own visual).
TEST(HexarWindow, AFramePutPastTheGlShowsInTheWindowsPixelFormat)
{
    const QColor red(230, 26, 26), green(26, 153, 77), blue(40, 60, 200), grey(200, 200, 200), black(0, 0, 0);
    QWindow win;
    win.setFlags(Qt::FramelessWindowHint);
    win.setGeometry(QRect(QPoint(40, 40), QSize(128, 64)));
    win.show();
    ASSERT_TRUE(waitUntil([&] { return win.isExposed(); }));
    // 32 x 32, rows bottom first: red and green above, blue and grey below; shown 64 x 64 at x 32.
    constexpr uint32_t kSide = 32;
    const auto fill = [&](uint8_t* rgba) {
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                const QColor& c = y >= kSide / 2 ? (x < kSide / 2 ? red : green) : (x < kSide / 2 ? blue : grey);
                uint8_t* p = rgba + (size_t(y) * kSide + x) * 4;
                p[0] = uint8_t(c.red()), p[1] = uint8_t(c.green()), p[2] = uint8_t(c.blue()), p[3] = 255;
            }
    };
    const int tolerance = screenTolerance();
    const auto shows = [&](int x, int y, const QColor& colour) { return near(onRoot(win, x, y), colour, tolerance); };
    bool put = false;
    EXPECT_TRUE(waitUntil([&] {
        put = hexar::putOnX11Window(&win, kSide, kSide, fill);
        return put && shows(48, 16, red) && shows(80, 16, green) && shows(48, 48, blue) && shows(80, 48, grey)
               && shows(8, 32, black) && shows(120, 32, black);
    })) << "put: " << put << ", on a screen of " << win.screen()->depth() << " bits: "
        << onRoot(win, 48, 16).name().toStdString() << " " << onRoot(win, 80, 48).name().toStdString() << " "
        << onRoot(win, 8, 32).name().toStdString();
    windowOnRoot(win).save(tarsilon::test::artifactPath(screenArtifact("hexar-put-past-the-gl.png")));
}

// On a 16-bit (RGB 565) screen the kept frame reaches the window the same way, its pixels converted: after an
// expose, and scaled and centred in the window's own size after a series of resizes, while the next frame is
// drawn and while the GL is held; and a frame put past the GL shows on a 15-bit (RGB 555) screen too (where the
// software GL has no windows of its own: without the 32-bit visual of the compositing extension, a plain one).
// The tests above, again on X servers of those depths.
TEST(HexarWindow, KeptFramesReachWindowsOn16And15BitScreens)
{
    const QString put = "HexarWindow.AFramePutPastTheGlShowsInTheWindowsPixelFormat";
    const struct {
        const char* depth;
        QStringList options;
        QString tests;
        int count;
    } screens[] = {
        {"16", {}, put + ":HexarWindow.TheLastFinishedFrameShowsAtOnceWhileTheNextIsDrawn:"
                         "HexarWindow.TheKeptFrameReachesTheWindowWhileTheGlIsHeldInTheMiddleOfAFrame", 3},
        {"15", {"-extension", "Composite"}, put, 1},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(std::string(screen.depth) + "-bit screen");
        tarsilon::test::OwnXServer server(
            QStringList{"-screen", "0", QString("640x480x%1").arg(screen.depth), "-noreset"} + screen.options);
        ASSERT_FALSE(server.display().isEmpty()) << "no X server of its own";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(server.display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + screen.tests});
        ASSERT_TRUE(child.waitForFinished(600000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        std::printf("%s", qPrintable(output));
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(output.contains(QString("[  PASSED  ] %1 test").arg(screen.count)));
    }
}

// A frame drawn for a read-back only never reaches the window: an expose or a resize puts back the frame the
// window showed, while the read-back gets the new one.
TEST(HexarWindow, AFrameDrawnForAReadBackNeverReachesTheWindow)
{
    const QColor green = GreenQuadWindow::green, grey(26, 26, 26), red(230, 26, 26), magenta(200, 0, 200);
    GreenQuadWindow shown;
    ASSERT_TRUE(shown.ready);
    QWindow& win = shown.win;
    Hxr3dViewerHandle viewer = shown.viewer;
    const auto shows = [&](int x, int y, const QColor& colour) { return shown.shows(x, y, colour); };

    hxr3dSetViewerFramesShown(viewer, false);
    shown.quad->scene.background(float(grey.redF()), float(grey.greenF()), float(grey.blueF()));
    hxr3dRenderViewer(viewer);
    ASSERT_TRUE(waitUntil([&] { return !hxr3dViewerFramePending(viewer); }));
    const uint32_t w = uint32_t(96 * win.devicePixelRatio()), h = uint32_t(72 * win.devicePixelRatio());
    QImage read(int(w), int(h), QImage::Format_RGBA8888);
    ASSERT_TRUE(hxr3dReadViewerFrame(viewer, read.bits(), w, h, uint32_t(read.bytesPerLine())));
    EXPECT_TRUE(near(read.pixelColor(4, 4), grey, 4)) << read.pixelColor(4, 4).name().toStdString();
    spin(100);
    EXPECT_TRUE(shows(4, 4, green)) << onRoot(win, 4, 4).name().toStdString();
    ASSERT_TRUE(coverAndUncover(win, QRect(0, 0, 48, 36)));
    EXPECT_TRUE(waitUntil([&] { return !shows(4, 4, magenta); }));
    spin(100);
    EXPECT_TRUE(shows(4, 4, green)) << "after an expose: " << onRoot(win, 4, 4).name().toStdString();
    win.resize(120, 72);
    EXPECT_TRUE(waitUntil([&] { return shows(60, 36, red) && shows(60, 2, green); }))
        << "after a resize: " << onRoot(win, 60, 2).name().toStdString();

    // Shown again: the next frame reaches the window.
    hxr3dSetViewerFramesShown(viewer, true);
    hxr3dResizeViewer(viewer, uint32_t(120 * win.devicePixelRatio()), h);
    EXPECT_TRUE(waitUntil([&] {
        hxr3dRenderViewer(viewer);
        return shows(4, 4, grey);
    })) << onRoot(win, 4, 4).name().toStdString();
}

// A window that gets its frames only once it shows, after the GL drew for it at another size that it never
// swapped (a canvas whose top-level window the desktop holds off the screen, laid out meanwhile): its first
// frame fills it, in a grown window and in a shrunk one, rather than the GL's older size at its top.
TEST(HexarWindow, TheFirstFrameOfAWindowResizedBeforeItShowsFillsIt)
{
    const QColor green(26, 153, 77), red(230, 26, 26);
    for (const QSize& size : {QSize(192, 144), QSize(64, 48)}) {
        SCOPED_TRACE(QString("resized to %1x%2").arg(size.width()).arg(size.height()).toStdString());
        QWindow win;
        win.setSurfaceType(QSurface::OpenGLSurface);
        win.setFlags(Qt::FramelessWindowHint);
        win.setGeometry(QRect(QPoint(40, 40), QSize(96, 72)));
        win.create();
        QuadInWindow quad(win, green);
        ASSERT_NE(quad.surface, nullptr);
        hxr3dRenderViewer(quad.viewer); // drawn while the window cannot be seen: nothing is swapped
        ASSERT_TRUE(waitUntil([&] { return !hxr3dViewerFramePending(quad.viewer); }));

        win.resize(size);
        const qreal ratio = win.devicePixelRatio();
        hxr3dResizeViewer(quad.viewer, uint32_t(size.width() * ratio), uint32_t(size.height() * ratio));
        win.show();
        ASSERT_TRUE(waitUntil([&] { return win.isExposed(); }));
        hxr3dRenderViewer(quad.viewer);
        ASSERT_TRUE(waitUntil([&] { return !hxr3dViewerFramePending(quad.viewer); }));
        const int w = size.width(), h = size.height();
        const QPoint corners[] = {{2, 2}, {w - 3, 2}, {2, h - 3}, {w - 3, h - 3}};
        EXPECT_TRUE(waitUntil([&] {
            for (const QPoint& at : corners)
                if (!near(onRoot(win, at.x(), at.y()), green, screenTolerance()))
                    return false;
            return near(onRoot(win, w / 2, h / 2), red, screenTolerance());
        })) << "corners " << onRoot(win, 2, 2).name().toStdString() << " " << onRoot(win, w - 3, 2).name().toStdString()
            << " " << onRoot(win, 2, h - 3).name().toStdString() << " " << onRoot(win, w - 3, h - 3).name().toStdString()
            << ", middle " << onRoot(win, w / 2, h / 2).name().toStdString();
        windowOnRoot(win).save(tarsilon::test::artifactPath(
            screenArtifact(QString("hexar-first-frame-resized-%1.png").arg(w > 96 ? "grown" : "shrunk"))));
    }
}

// A frame the GL has not finished when the render returns reaches the window once done, with no further
// render and without a wait in the render; a new frame rendered meanwhile replaces it.
TEST(HexarWindow, AFrameLeftToTheGlReachesTheWindowWithoutAnotherRender)
{
    const uint64_t wait = hexar::FrameTarget::setPresentWaitNs(0);
    const QColor green(26, 153, 77), blue(40, 60, 200), teal(20, 120, 120), red(230, 26, 26);
    QWindow win;
    ASSERT_TRUE(showFrameless(win));
    {
        QuadInWindow quad(win, green);
        ASSERT_NE(quad.surface, nullptr);
        const auto shows = [&](const QColor& background) {
            return near(onRoot(win, 4, 4), background, 4) && near(onRoot(win, 48, 36), red, 4);
        };
        hxr3dRenderViewer(quad.viewer);
        EXPECT_TRUE(waitUntil([&] { return shows(green); })) << onRoot(win, 4, 4).name().toStdString();
        EXPECT_FALSE(hxr3dViewerFramePending(quad.viewer));

        // Two renders in a row: the second one's frame is what the window keeps.
        quad.scene.background(float(blue.redF()), float(blue.greenF()), float(blue.blueF()));
        hxr3dRenderViewer(quad.viewer);
        quad.scene.background(float(teal.redF()), float(teal.greenF()), float(teal.blueF()));
        hxr3dRenderViewer(quad.viewer);
        EXPECT_TRUE(waitUntil([&] { return !hxr3dViewerFramePending(quad.viewer) && shows(teal); }))
            << onRoot(win, 4, 4).name().toStdString();
    }
    hexar::FrameTarget::setPresentWaitNs(wait);
}

TEST(HexarWindow, GpuInformationLines)
{
    HxrSurfaceDesc desc{0, 8, 8};
    HxrSurfaceHandle surface = hxrCreateSurface(&desc);
    Hxr3dViewerHandle viewer = hxr3dCreateViewer(surface);
    static std::vector<std::string> lines;
    lines.clear();
    hxr3dReportViewerGpuInfo(viewer, [](const char* line) { lines.emplace_back(line); });
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("Vendor: ", 0), 0u);
    EXPECT_NE(lines[2].find("OpenGL: "), std::string::npos);
    hxr3dViewerHandleDestroy(viewer);
    hxrSurfaceHandleDestroy(surface);
}

} // namespace

