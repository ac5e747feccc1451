// Viewers on real native windows: frames reach the screen (read back from the X server).
#include "HexarTestUtil.h"

#include "TestSupport.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

using namespace hexar::test;
using tarsilon::test::waitUntil;

namespace {

QColor onScreen(QWindow& win, int x, int y)
{
    const QImage shot = win.screen()->grabWindow(win.winId()).toImage();
    if (x >= shot.width() || y >= shot.height())
        return {};
    return shot.pixelColor(x, y);
}

void presentsFrames(QSurface::SurfaceType type, const QColor& background)
{
    QWindow win;
    win.setSurfaceType(type);
    win.resize(96, 72);
    win.show();
    ASSERT_TRUE(waitUntil([&] { return win.isExposed(); }));
    const auto w = uint32_t(win.width() * win.devicePixelRatio()), h = uint32_t(win.height() * win.devicePixelRatio());
    HxrSurfaceDesc desc{uintptr_t(win.winId()), w, h};
    HxrSurfaceHandle surface = hxrCreateSurface(&desc);
    ASSERT_NE(surface, nullptr);
    Hxr3dViewerHandle viewer = hxr3dCreateViewer(surface);
    hxr3dResizeViewer(viewer, w, h);
    {
        SceneBuilder s;
        s.background(float(background.redF()), float(background.greenF()), float(background.blueF()));
        const float eye[3] = {0, 0, 6}, target[3] = {0, 0, 0};
        auto view = s.view(s.perspectiveCamera(eye, target, 40.0f));
        s.model(s.addNode(), quadMesh(-1, -1, 1, 1), s.unlit(0.9f, 0.1f, 0.1f));
        hxr3dSetViewerSceneViews(viewer, &view, 1);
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
        hxr3dSetViewerSceneViews(viewer, nullptr, 0);
    }
    hxr3dViewerHandleDestroy(viewer);
    hxrSurfaceHandleDestroy(surface);
}

TEST(HexarWindow, ViewerPresentsIntoAnOpenGLWindow)
{
    presentsFrames(QSurface::OpenGLSurface, QColor(26, 153, 77));
}

TEST(HexarWindow, ViewerPresentsIntoAPlainWindowThroughAChildWindow)
{
    presentsFrames(QSurface::RasterSurface, QColor(40, 60, 200));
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

