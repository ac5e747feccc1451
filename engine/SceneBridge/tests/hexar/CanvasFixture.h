// A 3D canvas for pixel tests, built in the viewer's order: viewer on a shown QWindow, resize, 3D scene,
// perspective camera at (0, -10, 0) looking along +Y with Z up, stage, addStage, position and size. The
// helpers project world points to viewer pixels and read frames back.
#pragma once

#include <SceneBridge/Camera.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include "View/CameraImpl.h"

#include "support/TestIds.h"

#include "TestSupport.h"

#include <QImage>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace mervik::SceneBridge::test {

// The viewer's last frame, w x h RGBA; a null image when it cannot be read.
inline QImage readBack(const Viewer& viewer, std::uint32_t w, std::uint32_t h)
{
    QImage image(int(w), int(h), QImage::Format_RGBA8888);
    if (!viewer.readFrame(image.bits(), w, h, std::uint32_t(image.bytesPerLine())))
        return {};
    return image;
}

// A strongly red pixel.
inline bool isRed(const QColor& c)
{
    return c.red() > 200 && c.green() < 40 && c.blue() < 40;
}

struct Canvas
{
    static constexpr double kEyeDistance = 10.0;
    static constexpr double kFovY = 40.0;

    // Builds everything; check ready() before drawing.
    explicit Canvas(int width = 480, int height = 360)
    {
        window.setSurfaceType(QSurface::OpenGLSurface);
        window.resize(width, height);
        window.show();
        exposed = tarsilon::test::waitUntil([&] { return window.isExposed(); });
        w = std::uint32_t(width * window.devicePixelRatio());
        h = std::uint32_t(height * window.devicePixelRatio());
        viewer = std::make_unique<Viewer>(freshId(), RenderViewerConfig{window.winId(), w, h}, false);
        resized = viewer->resize(w, h) == ResultCode::Success;
        scene = std::make_shared<Scene>(freshId(), SceneType::Scene3d);
        scene->setBackground(geometry::Vector3d(0, 0, 0), 1.0f);
        camera = std::make_shared<Camera>(scene->getId(), freshId(),
                                          PerspectiveProjectionParam{kFovY, double(w) / double(h), 0.1, 100});
        camera->setViewMatrix3d(
            lookAtView(geometry::Point3d(0, -kEyeDistance, 0), geometry::Point3d(0, 0, 0), geometry::Vector3d(0, 0, 1)));
        stage = std::make_shared<Stage>(camera, scene);
        added = viewer->addStage(stage) == ResultCode::Success;
        stage->setPosition(0, 0);
        stage->setSize(w, h);
    }

    bool ready() const { return exposed && viewer->isValid() && resized && added && stage->isValid(); }

    // The viewer pixel of a world point (the camera looks along +Y from y = -kEyeDistance).
    QPoint project(const geometry::Point3d& p) const
    {
        const double depth = p.y + kEyeDistance;
        const double t = std::tan(kFovY * 0.5 * 3.14159265358979323846 / 180.0);
        const double aspect = double(w) / double(h);
        const double ndcX = p.x / depth / (t * aspect), ndcY = p.z / depth / t;
        return QPoint(int(std::lround((ndcX + 1) * 0.5 * w)), int(std::lround((1 - ndcY) * 0.5 * h)));
    }

    // Renders and reads the frame once it is shown: a frame left to the GL is finished by the event loop,
    // and, as the canvas does, no new render replaces it meanwhile.
    QImage draw()
    {
        viewer->render();
        tarsilon::test::waitUntil([&] { return !viewer->isFramePending(); });
        return readBack(*viewer, w, h);
    }

    static int count(const QImage& image, const std::function<bool(const QColor&)>& match)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += match(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    }

    QWindow window;
    bool exposed = false, resized = false, added = false;
    std::uint32_t w = 0, h = 0;
    std::unique_ptr<Viewer> viewer;
    std::shared_ptr<Scene> scene;
    std::shared_ptr<Camera> camera;
    std::shared_ptr<Stage> stage;
};

} // namespace mervik::SceneBridge::test
