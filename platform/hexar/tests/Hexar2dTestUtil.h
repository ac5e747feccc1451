// A 2D scene with one node, its camera and scene view, and an offscreen 2D viewer, for the 2D tests.
#pragma once

#include <hexar/hexar.h>

#include <cstdint>
#include <vector>

namespace hexar::test {

// Scene2d owns a 2D scene, its writer, one child node of the root, a camera on that node and a
// scene view of that camera. The destructor releases them in the reverse order of their creation.
struct Scene2d {
    // frustum: {width, height, left, top}; 20 x 10 units around the node's origin when null.
    explicit Scene2d(float r, float g, float b, const float* frustum = nullptr)
    {
        scene = hxr2dCreateScene();
        writer = hxr2dCreateSceneWriter(scene);
        hxr2dSetSceneBackgroundColor(writer, scene, r, g, b, 1.0f);
        Hxr2dNodeHandle root = hxr2dGetSceneRoot(scene);
        node = hxr2dCreateChildNode(writer, root);
        // The root handle is only needed to create the child, so it is released at once. The child
        // keeps its own handle.
        hxr2dNodeHandleDestroy(root);
        // Default frustum: left -10 plus width 20 reaches 10, and top 5 less height 10 reaches -5,
        // which centres it on the node's origin.
        const float wide[4] = {20, 10, -10, 5};
        camera = hxr2dCreateCamera(writer, node, frustum ? frustum : wide);
        view = hxr2dCreateSceneView(writer, camera);
    }
    ~Scene2d()
    {
        hxr2dSceneViewHandleDestroy(view);
        hxr2dCameraHandleDestroy(camera);
        hxr2dNodeHandleDestroy(node);
        hxr2dSceneWriterHandleDestroy(writer);
        hxr2dSceneHandleDestroy(scene);
    }
    Hxr2dSceneHandle scene;
    Hxr2dSceneWriterHandle writer;
    Hxr2dNodeHandle node;
    Hxr2dCameraHandle camera;
    Hxr2dSceneViewHandle view;
};

struct Offscreen2d {
    Offscreen2d(uint32_t w, uint32_t h)
    {
        const HxrSurfaceDesc desc{0, w, h};
        surface = hxrCreateSurface(&desc);
        viewer = hxr2dCreateViewer(surface);
        hxr2dResizeViewer(viewer, w, h);
    }
    ~Offscreen2d()
    {
        hxr2dViewerHandleDestroy(viewer);
        hxrSurfaceHandleDestroy(surface);
    }
    // Renders one frame and reads it back as tightly packed RGBA rows with a stride of w * 4. It
    // returns an empty vector when the read fails.
    std::vector<uint8_t> render(uint32_t w, uint32_t h)
    {
        hxr2dRenderViewer(viewer);
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        if (!hxr2dReadViewerFrame(viewer, rgba.data(), w, h, w * 4))
            rgba.clear();
        return rgba;
    }
    HxrSurfaceHandle surface;
    Hxr2dViewerHandle viewer;
};

// Packs R, G and B of pixel (x, y) into 0xRRGGBB and ignores alpha, so bytes (255, 128, 0, 255)
// give 0xFF8000. x and y must lie inside the buffer, because nothing checks them.
inline uint32_t pixel(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y)
{
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

} // namespace hexar::test
