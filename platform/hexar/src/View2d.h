// The 2D viewer and what it draws: cameras hung on nodes, scene views (a scene through a camera),
// readers on a scene view, graphics and pick results.
//
// Ownership: viewer -> scene views -> scene and camera; camera -> node. A scene view knows the viewer
// that lists it through a plain pointer the viewer clears when it goes or replaces its list.
#pragma once

#include "FrameTarget.h"
#include "Objects2d.h"

#include <hexar/hxr2d.h>

#include <vector>

namespace hexar {

class Device;
class Surface;
class Viewer2d;
struct View2dSetup;

class Camera2d : public Object, public KindOf2d<Kind::Camera2d> {
public:
    explicit Camera2d(Node2d* n) : Object(Kind::Camera2d), node(n) {}
    Ref<Node2d> node;
    float frustum[4] = {2, 2, -1, 1}; // width, height, left, top (y up)
    float viewBound[4] = {1, 1, 0, 0}; // width, height, x, y as fractions of the viewer
    uint64_t id = 0;
};

class SceneView2d : public Object, public KindOf2d<Kind::SceneView2d> {
public:
    SceneView2d(Scene2d* s, Camera2d* c) : Object(Kind::SceneView2d), scene(s), camera(c) {}
    Ref<Scene2d> scene;
    Ref<Camera2d> camera;
    Viewer2d* viewer = nullptr;
    uint64_t id = 0;
};

class SceneReader2d : public Object, public KindOf2d<Kind::SceneReader2d> {
public:
    explicit SceneReader2d(SceneView2d* v) : Object(Kind::SceneReader2d), view(v) {}
    Ref<SceneView2d> view;
};

class PickList2d : public Object, public KindOf2d<Kind::PickList2d> {
public:
    PickList2d() : Object(Kind::PickList2d) {}
    ~PickList2d() override;
    std::vector<Hxr2dGraphicHandle> graphics; // handed-out references, owned by the caller
    std::vector<float> points;
};

class PickArea2d : public Object, public KindOf2d<Kind::PickArea2d> {
public:
    PickArea2d() : Object(Kind::PickArea2d) {}
    std::vector<Ref<Graphic2d>> hits;
    std::vector<Hxr2dGraphicHandle> graphics; // borrowed views of hits
};

class Viewer2d : public Object, public KindOf2d<Kind::Viewer2d> {
public:
    explicit Viewer2d(Surface* surface);
    ~Viewer2d() override;

    void setViews(const Hxr2dSceneViewHandle* views, uint32_t count);
    void resize(uint32_t width, uint32_t height);
    void render();
    bool readFrame(uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);

    Ref<Surface> surface;
    std::vector<Ref<SceneView2d>> views;
    uint32_t width = 0, height = 0;

private:
    void drawStrokes(Device& dev, const SceneView2d& view, const View2dSetup& setup);

    FrameTarget target_;
    uint32_t vao_ = 0, vbo_ = 0; // stroke vertices, made on first use
};

// Viewport of a scene view in viewer pixels (origin top left) and its camera mapping; valid() is false
// when the view is in no viewer or the camera, its node or the viewport is degenerate.
struct View2dSetup {
    explicit View2dSetup(const SceneView2d& view);
    bool valid() const { return ok; }
    Hxr2dPoint project(Hxr2dPoint world) const;
    Hxr2dPoint unproject(Hxr2dPoint pixel) const;
    // World -> viewer pixel as one affine map.
    Mat3 worldToPixel() const;

    bool ok = false;
    double x = 0, y = 0, w = 0, h = 0; // viewport
    Mat3 worldToCamera, cameraToWorld;
    double left = 0, top = 0, fw = 0, fh = 0; // frustum
};

} // namespace hexar
