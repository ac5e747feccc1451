// The 2D scene graph: scenes, nodes with world composition, clippings and the 2D writers.
//
// Ownership as in the 3D graph: scene -> root node; node -> children, clipping; writer -> scene. The
// parent link is a plain pointer that the parent clears when it goes.
#pragma once

#include "Core.h"

#include <hexar/hxr2d.h>

#include <array>
#include <vector>

namespace hexar {

template <Kind K>
struct KindOf2d {
    static bool accepts(Kind k) { return k == K; }
};

// Column-major 3x3 matrix acting on column vectors (x, y, 1): element (row r, column c) at m[3c + r].
struct Mat3 {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    double at(int r, int c) const { return m[3 * c + r]; }
    double& at(int r, int c) { return m[3 * c + r]; }
    Mat3 operator*(const Mat3& b) const;
    static Mat3 fromFloats(const float* f);
};

// Path command opcodes and their numbers (points as x, y pairs):
// Point (x y), Text (minX minY sizeX sizeY fontSize), MoveTo/LineTo (x y), QuadTo (c e), CubicTo (c1 c2 e),
// Close (), ArcTo (mid end), Circle (c radius), Ellipse (c R r rotation),
// EllipticArc/EllipticArcTo (c R r start end rotation ccw),
// Spline (degree knotCount pointCount weightCount, knots, points, weights).
enum class PathOp : uint8_t {
    Point,
    Text,
    MoveTo,
    LineTo,
    QuadTo,
    CubicTo,
    Close,
    ArcTo,
    Circle,
    Ellipse,
    EllipticArc,
    EllipticArcTo,
    Spline,
};

// A path: drawing commands appended in call order through a path writer.
class Path2d : public Object, public KindOf2d<Kind::Path2d> {
public:
    Path2d() : Object(Kind::Path2d) {}
    struct Command {
        PathOp op = PathOp::MoveTo;
        std::vector<double> args;
    };
    std::vector<Command> commands;
    uint64_t id = 0;
};

// An outline that clips a node's subtree: the path it was last given (kept by reference, so later
// commands written into that path change the outline). No path, or a path without commands, clips
// nothing.
class Clipping2d : public Object, public KindOf2d<Kind::Clipping2d> {
public:
    Clipping2d() : Object(Kind::Clipping2d) {}
    Ref<Path2d> outline;
    uint64_t id = 0;

    bool clipsAnything() const { return outline && !outline->commands.empty(); }
};

class Node2d;

// A drawable showing a path on a node. The node link is plain: the node holds the graphic and clears
// the link when it goes or lets the graphic go.
class Graphic2d : public Object, public KindOf2d<Kind::Graphic2d> {
public:
    Graphic2d() : Object(Kind::Graphic2d) {}
    Node2d* node = nullptr;
    Ref<Path2d> path;
    uint64_t id = 0;

    // Takes the graphic off its node, if any.
    void detach();
};

class Node2d : public Object, public KindOf2d<Kind::Node2d> {
public:
    Node2d() : Object(Kind::Node2d) {}
    ~Node2d() override;

    Node2d* parent = nullptr;
    std::vector<Ref<Node2d>> children;
    std::vector<Ref<Graphic2d>> graphics;
    Ref<Clipping2d> clipping;
    Mat3 local;
    bool visible = true;
    bool isRoot = false;
    uint16_t layer = 0;
    uint64_t id = 0;

    // Moves child (with its subtree) below this node; false for a root or when it would make a cycle.
    bool attach(Node2d* child);
    // Moves the graphic onto this node (off its former node).
    void attachGraphic(Graphic2d* graphic);
    void detach();
    Mat3 world() const;
    // Visible itself and along every ancestor.
    bool netVisible() const;
    // The node's own mask, else its parent's; 0x0001 at the top.
    uint16_t effectiveLayer() const;
    bool isAncestorOf(const Node2d* n) const;
};

class Scene2d : public Object, public KindOf2d<Kind::Scene2d> {
public:
    Scene2d();
    Ref<Node2d> root;
    float background[4] = {0, 0, 0, 1};
    uint64_t id = 0;
};

class SceneWriter2d : public Object, public KindOf2d<Kind::SceneWriter2d> {
public:
    explicit SceneWriter2d(Scene2d* s) : Object(Kind::SceneWriter2d), scene(s) {}
    Ref<Scene2d> scene;
};

class PathWriter2d : public Object, public KindOf2d<Kind::PathWriter2d> {
public:
    PathWriter2d() : Object(Kind::PathWriter2d) {}
};

class StyleWriter2d : public Object, public KindOf2d<Kind::StyleWriter2d> {
public:
    StyleWriter2d() : Object(Kind::StyleWriter2d) {}
};

// A line type's elements in order: pens (no path) and path elements (the path kept by reference).
class LineType2d : public Object, public KindOf2d<Kind::LineType2d> {
public:
    LineType2d() : Object(Kind::LineType2d) {}
    struct Element {
        float length = 0;
        Ref<Path2d> path;
        Hxr2dLineTypePathParams params{};
    };
    std::vector<Element> elements;
    uint64_t id = 0;
};

// A hatch style's pattern lines, each with its own copy of the dashes.
class Hatch2d : public Object, public KindOf2d<Kind::Hatch2d> {
public:
    Hatch2d() : Object(Kind::Hatch2d) {}
    struct Line {
        Hxr2dHatchPatternLine line{}; // dashes/dashCount refer to `dashes`
        std::vector<float> dashes;
    };
    std::vector<Line> lines;
};

// The object a 2D scene writer's call changes: null unless both the writer and the object are valid.
template <class T, class H>
T* writable2d(Hxr2dSceneWriterHandle writer, H handle) noexcept
{
    return from<SceneWriter2d>(writer) ? from<T>(handle) : nullptr;
}

} // namespace hexar
