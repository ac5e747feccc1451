// C entry points of 2D path commands, graphics, line types and hatch styles.
#include "Objects2d.h"

#include <hexar/hxr2d.h>

#include <cstddef>
#include <initializer_list>
#include <limits>

using namespace hexar;

// These checks stop the build if the header layout changes, because params and hatch lines are
// copied whole with *params and *line and handed back the same way.
static_assert(sizeof(Hxr2dLineTypePathParams) == 24, "line type path parameters are 24 bytes");
static_assert(offsetof(Hxr2dLineTypePathParams, rotationMode) == 8 && offsetof(Hxr2dLineTypePathParams, offsetY) == 20,
              "line type path parameter layout");
static_assert(sizeof(Hxr2dHatchPatternLine) == 40, "hatch pattern lines are 40 bytes");
static_assert(offsetof(Hxr2dHatchPatternLine, baseX) == 12 && offsetof(Hxr2dHatchPatternLine, dashes) == 24
                  && offsetof(Hxr2dHatchPatternLine, dashCount) == 32,
              "hatch pattern line layout");

namespace {

// Writing to a path requires a valid path writer, but the path is not bound to that writer, so any
// valid path writer can edit any path.
Path2d* writablePath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path)
{
    return from<PathWriter2d>(writer) ? from<Path2d>(path) : nullptr;
}

// Appends one command of points and numbers; nothing when the path or a point is missing.
void append(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, PathOp op,
            std::initializer_list<const Hxr2dPoint*> points, std::initializer_list<double> numbers = {})
{
    // An invalid writer or path drops the command without any error reported.
    Path2d* p = writablePath(writer, path);
    if (!p)
        return;
    // The command is built locally and pushed only at the end, so a null point partway through
    // leaves the path unchanged rather than half-written.
    Path2d::Command c;
    c.op = op;
    // Args are the points' x and y values in order, followed by the numbers. For example, a text
    // command with (1, 2), (-0.5, 3.25) and 2.5 stores [1, 2, -0.5, 3.25, 2.5].
    c.args.reserve(points.size() * 2 + numbers.size());
    for (const Hxr2dPoint* pt : points) {
        if (!pt)
            return;
        c.args.push_back(pt->x);
        c.args.push_back(pt->y);
    }
    c.args.insert(c.args.end(), numbers);
    p->commands.push_back(std::move(c));
}

// The same pattern as writablePath, applied to style objects: the handle resolves only under a
// valid style writer.
template <class T, class H>
T* styled(Hxr2dStyleWriterHandle writer, H handle)
{
    return from<StyleWriter2d>(writer) ? from<T>(handle) : nullptr;
}

} // namespace

extern "C" {

// ---- Path commands ---------------------------------------------------------------------------------

void hxr2dPathPoint(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point)
{
    append(writer, path, PathOp::Point, {point});
}

void hxr2dPathText(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* boxMin,
                   const Hxr2dPoint* boxSize, double fontSize)
{
    append(writer, path, PathOp::Text, {boxMin, boxSize}, {fontSize});
}

void hxr2dPathMoveTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point)
{
    append(writer, path, PathOp::MoveTo, {point});
}

void hxr2dPathLineTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point)
{
    append(writer, path, PathOp::LineTo, {point});
}

void hxr2dPathQuadTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* control,
                     const Hxr2dPoint* end)
{
    append(writer, path, PathOp::QuadTo, {control, end});
}

void hxr2dPathCubicTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* control1,
                      const Hxr2dPoint* control2, const Hxr2dPoint* end)
{
    append(writer, path, PathOp::CubicTo, {control1, control2, end});
}

// Close carries no points or numbers, so its args stay empty.
void hxr2dCloseSubPath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path)
{
    append(writer, path, PathOp::Close, {});
}

void hxr2dPathArcTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* mid, const Hxr2dPoint* end)
{
    append(writer, path, PathOp::ArcTo, {mid, end});
}

// The trailing int32_t is unnamed and ignored; only the centre and radius are stored.
void hxr2dPathCircle(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre, double radius,
                     int32_t)
{
    append(writer, path, PathOp::Circle, {centre}, {radius});
}

// As with circles, the last integer is dropped; args are cx, cy, major, minor and rotation.
void hxr2dPathEllipse(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                      double majorRadius, double minorRadius, double rotation, int32_t)
{
    append(writer, path, PathOp::Ellipse, {centre}, {majorRadius, minorRadius, rotation});
}

void hxr2dPathEllipticArc(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                          double majorRadius, double minorRadius, double startAngle, double endAngle,
                          double rotation, int32_t counterClockwise)
{
    // Any nonzero direction flag becomes 1.0, so 1 and -1 store the same thing; the args hold
    // eight values, starting with the centre's x and y.
    append(writer, path, PathOp::EllipticArc, {centre},
           {majorRadius, minorRadius, startAngle, endAngle, rotation, counterClockwise ? 1.0 : 0.0});
}

void hxr2dPathEllipticArcTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                            double majorRadius, double minorRadius, double startAngle, double endAngle,
                            double rotation, int32_t counterClockwise)
{
    append(writer, path, PathOp::EllipticArcTo, {centre},
           {majorRadius, minorRadius, startAngle, endAngle, rotation, counterClockwise ? 1.0 : 0.0});
}

void hxr2dPathSpline(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, int32_t degree, const double* knots,
                     uint32_t knotCount, const Hxr2dPoint* points, uint32_t pointCount, const double* weights,
                     uint32_t weightCount)
{
    Path2d* p = writablePath(writer, path);
    // A null array is accepted only when its count is zero; any mismatch rejects the whole
    // command.
    if (!p || (knotCount && !knots) || (pointCount && !points) || (weightCount && !weights))
        return;
    // Kept as given; a spline whose counts do not fit is stored and draws nothing.
    Path2d::Command c;
    c.op = PathOp::Spline;
    // For example, 4 knots, 2 points and 2 weights reserve 4 + 4 + 4 + 2 = 14 doubles; widening to
    // size_t keeps 2 * pointCount from wrapping in 32 bits.
    c.args.reserve(4 + size_t(knotCount) + 2 * size_t(pointCount) + weightCount);
    // A four-value header holds the degree and the three counts, so a reader can split the flat
    // args; the example above stores [1, 4, 2, 2] first.
    c.args.insert(c.args.end(), {double(degree), double(knotCount), double(pointCount), double(weightCount)});
    c.args.insert(c.args.end(), knots, knots + knotCount);
    for (uint32_t i = 0; i < pointCount; ++i)
        c.args.insert(c.args.end(), {points[i].x, points[i].y});
    c.args.insert(c.args.end(), weights, weights + weightCount);
    p->commands.push_back(std::move(c));
}

// ---- Graphics --------------------------------------------------------------------------------------

Hxr2dGraphicHandle hxr2dCreateGraphic(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, Hxr2dPathHandle path)
{
    // The node must resolve through the scene writer; otherwise no graphic is made.
    Node2d* n = writable2d<Node2d>(writer, node);
    if (!n)
        return nullptr;
    auto g = make<Graphic2d>();
    // The path handle is not checked, so a null or wrong-kind path still produces a graphic; this
    // is the same rule hxr2dSetGraphicPath uses to clear a path.
    g->path = Ref<Path2d>(from<Path2d>(path));
    // The graphic is attached through the raw pointer before ownership moves into the returned
    // handle.
    n->attachGraphic(g.get());
    return toHandle<Hxr2dGraphicHandle>(std::move(g));
}

void hxr2dSetGraphicPath(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, Hxr2dPathHandle path)
{
    if (Graphic2d* g = writable2d<Graphic2d>(writer, graphic))
        g->path = Ref<Path2d>(from<Path2d>(path));
}

void hxr2dSetGraphicBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, uint64_t id)
{
    if (Graphic2d* g = writable2d<Graphic2d>(writer, graphic))
        g->id = id;
}

void hxr2dAttachGraphic(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, Hxr2dNodeHandle node)
{
    Graphic2d* g = writable2d<Graphic2d>(writer, graphic);
    // Only the graphic goes through the writer check; the target node just has to resolve as a
    // node.
    if (Node2d* n = from<Node2d>(node); g && n)
        n->attachGraphic(g);
}

void hxr2dDetachGraphic(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic)
{
    if (Graphic2d* g = writable2d<Graphic2d>(writer, graphic))
        g->detach();
}

// ---- Line types and hatch styles -------------------------------------------------------------------

Hxr2dStyleWriterHandle hxr2dCreateStyleWriter(void)
{
    return toHandle<Hxr2dStyleWriterHandle>(make<StyleWriter2d>());
}

void hxr2dStyleWriterHandleDestroy(Hxr2dStyleWriterHandle writer)
{
    releaseHandle<StyleWriter2d>(writer);
}

Hxr2dLineTypeHandle hxr2dCreateLineType(Hxr2dStyleWriterHandle writer)
{
    // A valid writer is needed only to create the line type; the line type does not keep it.
    return from<StyleWriter2d>(writer) ? toHandle<Hxr2dLineTypeHandle>(make<LineType2d>()) : nullptr;
}

void hxr2dSetLineTypeBusinessId(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, uint64_t id)
{
    if (LineType2d* t = styled<LineType2d>(writer, lineType))
        t->id = id;
}

void hxr2dPushLineTypePen(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, float length)
{
    if (LineType2d* t = styled<LineType2d>(writer, lineType))
        t->elements.push_back({length, {}, {}});
}

void hxr2dPushLineTypePath(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, Hxr2dPathHandle path,
                           const Hxr2dLineTypePathParams* params)
{
    if (LineType2d* t = styled<LineType2d>(writer, lineType); t && params)
        t->elements.push_back({0.0f, Ref<Path2d>(from<Path2d>(path)), *params});
}

// Unlike the other style calls, the line type comes first and the writer second; swapping them
// makes both lookups fail, so the call does nothing.
void hxr2dClearLineTypePattern(Hxr2dLineTypeHandle lineType, Hxr2dStyleWriterHandle writer)
{
    if (LineType2d* t = styled<LineType2d>(writer, lineType))
        t->elements.clear();
}

void hxr2dLineTypeHandleDestroy(Hxr2dLineTypeHandle lineType)
{
    releaseHandle<LineType2d>(lineType);
}

Hxr2dHatchHandle hxr2dCreateHatch(Hxr2dStyleWriterHandle writer)
{
    return from<StyleWriter2d>(writer) ? toHandle<Hxr2dHatchHandle>(make<Hatch2d>()) : nullptr;
}

void hxr2dPushHatchPattern(Hxr2dStyleWriterHandle writer, Hxr2dHatchHandle hatch, const Hxr2dHatchPatternLine* line)
{
    Hatch2d* h = styled<Hatch2d>(writer, hatch);
    // Zero dashes with a null pointer are accepted and give a line with an empty dash list.
    if (!h || !line || (line->dashCount && !line->dashes))
        return;
    // A count beyond what memory could hold is refused rather than read.
    if (line->dashCount > std::numeric_limits<uint32_t>::max())
        return;
    Hatch2d::Line l;
    l.line = *line;
    // The dashes are copied, so the caller may free its array as soon as the call returns.
    l.dashes.assign(line->dashes, line->dashes + line->dashCount);
    h->lines.push_back(std::move(l));
}

void hxr2dClearHatchPattern(Hxr2dStyleWriterHandle writer, Hxr2dHatchHandle hatch)
{
    if (Hatch2d* h = styled<Hatch2d>(writer, hatch))
        h->lines.clear();
}

void hxr2dHatchHandleDestroy(Hxr2dHatchHandle hatch)
{
    releaseHandle<Hatch2d>(hatch);
}

uint32_t hxr2dGetLineTypeElementCount(Hxr2dLineTypeHandle lineType)
{
    LineType2d* t = from<LineType2d>(lineType);
    return t ? uint32_t(t->elements.size()) : 0;
}

bool hxr2dGetLineTypeElement(Hxr2dLineTypeHandle lineType, uint32_t index, Hxr2dLineTypeElement* element)
{
    // A null output pointer fails before anything is written.
    if (!element)
        return false;
    *element = Hxr2dLineTypeElement{};
    LineType2d* t = from<LineType2d>(lineType);
    if (!t || index >= t->elements.size())
        return false;
    const auto& e = t->elements[index];
    element->length = e.length;
    // The path handle is cast from the stored pointer rather than made through toHandle; it points
    // at the object this element holds.
    element->path = reinterpret_cast<Hxr2dPathHandle>(static_cast<Object*>(e.path.get()));
    element->params = e.params;
    return true;
}

uint32_t hxr2dGetHatchPatternCount(Hxr2dHatchHandle hatch)
{
    Hatch2d* h = from<Hatch2d>(hatch);
    return h ? uint32_t(h->lines.size()) : 0;
}

bool hxr2dGetHatchPattern(Hxr2dHatchHandle hatch, uint32_t index, Hxr2dHatchPatternLine* line)
{
    if (!line)
        return false;
    *line = Hxr2dHatchPatternLine{};
    Hatch2d* h = from<Hatch2d>(hatch);
    if (!h || index >= h->lines.size())
        return false;
    *line = h->lines[index].line;
    // The returned dashes point into the hatch's own storage and stay valid only while the hatch
    // keeps this line; hxr2dClearHatchPattern or destroying the hatch frees them.
    line->dashes = h->lines[index].dashes.data();
    line->dashCount = h->lines[index].dashes.size();
    return true;
}

} // extern "C"
