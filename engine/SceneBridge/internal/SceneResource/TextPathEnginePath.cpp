// The engine-path side of text paths: a text's layout or a shape's strokes replayed into a new engine
// path that replaces the text path's old one.
#include "LoggerState.h"
#include "SceneGraphic/PathWriteContext.h"
#include "SceneResource/ShapePathImpl.h"
#include "SceneResource/TextOutlineVectorize.h"
#include "SceneResource/TextPathImpl.h"
#include "SceneResource/TextSystem.h"

namespace mervik::SceneBridge {

namespace {

// TextOutline keeps its decoration segments as vectors while the laid-out record holds points, so
// each point is copied across with the same coordinates.
std::vector<geometry::Vector2d> asVectors(const std::vector<geometry::Point2d>& points)
{
    std::vector<geometry::Vector2d> out;
    out.reserve(points.size());
    for (const geometry::Point2d& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

// A new path (null handle without a writer), filled by fill(writer, handle) when both exist.
template <class Fill>
std::shared_ptr<hxr2d::HxrPath> buildPath(const std::uint64_t& id, Fill fill)
{
    PathWriteContext context;
    // The shared pointer returned is never null; without a writer only the handle inside it is
    // null.
    auto path = std::make_shared<hxr2d::HxrPath>(context ? hxr2dCreatePath(context.writer()) : nullptr);
    // fill runs only when both the writer and the new handle exist, so a failed creation yields an
    // empty path and no engine calls.
    if (context && path->handle()) {
        // Every replacement carries the business id like the first path.
        hxr2dSetPathBusinessId(context.writer(), path->handle(), id);
        fill(context.writer(), path->handle());
    }
    return path;
}

} // namespace

void emitOutlineCommands(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const std::vector<std::uint32_t>& verbs,
                         const std::vector<geometry::Point2d>& points)
{
    // Without a writer or a path the loop still walks the verbs, only advancing the cursor.
    const bool write = writer && path;
    std::size_t i = 0;
    // at(k) reads relative to the cursor i; the size check below runs before any read, so it never
    // indexes past the end.
    auto at = [&](std::size_t k) { return toHxrPoint(points[i + k]); };
    for (const std::uint32_t verb : verbs) {
        std::size_t need = 0;
        switch (verb) {
        case PathVerb::MoveTo:
        case PathVerb::LineTo: need = 1; break;
        case PathVerb::QuadTo: need = 2; break;
        case PathVerb::CubicTo: need = 3; break;
        case PathVerb::Close: need = 0; break;
        // An unknown verb consumes no points, so the verbs after it still line up with their
        // points.
        default: continue;
        }
        // i never exceeds points.size(), so this cannot wrap. Example: verbs MoveTo, CubicTo over
        // 3 points: i goes 0 to 1, then 2 points are left for the cubic's 3, and the replay stops
        // with the rest dropped.
        if (points.size() - i < need)
            return;
        if (write) {
            if (verb == PathVerb::MoveTo) {
                const Hxr2dPoint p = at(0);
                hxr2dPathMoveTo(writer, path, &p);
            } else if (verb == PathVerb::LineTo) {
                const Hxr2dPoint p = at(0);
                hxr2dPathLineTo(writer, path, &p);
            } else if (verb == PathVerb::QuadTo) {
                const Hxr2dPoint c = at(0), e = at(1);
                hxr2dPathQuadTo(writer, path, &c, &e);
            } else if (verb == PathVerb::CubicTo) {
                const Hxr2dPoint c1 = at(0), c2 = at(1), e = at(2);
                hxr2dPathCubicTo(writer, path, &c1, &c2, &e);
            } else {
                hxr2dCloseSubPath(writer, path);
            }
        }
        // Example: MoveTo, QuadTo, Close over 3 points moves i from 0 to 1 to 3 to 3.
        i += need;
    }
}

void TextPathImpl::updateText()
{
    // A mesh-backend text has no engine path to replace, so no layout is kept for it here.
    if (meshBackend)
        return;
    // The request refers to this object's content, which lives for the whole call.
    const TextOutlineRequest request = textOutlineRequestFor(*this, content);
    // Alignments outside 0 to 2 are sent as 0, and the layout is placed at the text's own
    // position.
    const TextOutlineLayout layout{position.x, position.y, textOutlineAlignment(std::int32_t(verticalAlign)),
                                   textOutlineAlignment(std::int32_t(horizontalAlign))};
    const TextDecorationFlags flags{std::uint8_t(overline ? 1 : 0), std::uint8_t(strikethrough ? 1 : 0),
                                    std::uint8_t(underline ? 1 : 0)};
    SCENEBRIDGE_LOG_DEBUG("TextPathImpl::update, content: {}, font id: {}, fontSize: {}, lineHeightRatio: {}, "
                          "widthLimit: {}, xScale: {}, trackPresent: {}, bold: {}, oblique: {}, position: ({}, {}), "
                          "verticalAlign: {}, horizontalAlign: {}",
                          content, fontId, fontSize, lineHeightRatio, widthLimit, xScale, trackPresent, bold, oblique,
                          position.x, position.y, std::int32_t(verticalAlign), std::int32_t(horizontalAlign));

    verbs.clear();
    TextOutlineCommands laid = generateTextOutlineCommands(textSystemManager(), request, layout, flags);
    TextOutline next;
    next.isStroke = laid.isStroke;
    next.boxMin = laid.boxMin;
    // The record holds a minimum and a size, while TextOutline keeps both corners; e.g. min (1, 2)
    // and size (10, 3) give max (11, 5).
    next.boxMax = geometry::Point2d(laid.boxMin.x + laid.boxSize.x, laid.boxMin.y + laid.boxSize.y);
    next.points = std::move(laid.points);
    next.overlinePoints = asVectors(laid.overlinePoints);
    next.strikethroughPoints = asVectors(laid.strikethroughPoints);
    next.underlinePoints = asVectors(laid.underlinePoints);
    // verbs and outline are stored on the object before the path is built, because the fill below
    // reads both of them.
    verbs = std::move(laid.verbs);
    outline = std::move(next);

    const double size = double(request.fontSize);
    // The old path is replaced even when no writer exists; the new one then has a null handle and
    // isValid turns false.
    path = buildPath(id, [&](Hxr2dPathWriterHandle writer, Hxr2dPathHandle handle) {
        hxr2dClearPath(writer, handle);
        const Hxr2dPoint boxMin = toHxrPoint(outline.boxMin);
        // The size handed to the engine is recomputed from the stored corners, so it matches the
        // box kept in outline.
        const Hxr2dPoint boxSize{outline.boxMax.x - outline.boxMin.x, outline.boxMax.y - outline.boxMin.y};
        // The text box and font size go into the path before the outline commands.
        hxr2dPathText(writer, handle, &boxMin, &boxSize, size);
        emitOutlineCommands(writer, handle, verbs, outline.points);
    });
}

void TextPathImpl::updateShape()
{
    // A shape outline is requested by the shape string and the text's font id.
    const ShapeOutlineRequest request{shape.c_str(), fontId, 0};
    std::vector<std::uint32_t> shapeVerbs;
    std::vector<geometry::Point2d> shapePoints;
    // A null result means the library could not resolve the shape; the copies below stay empty.
    if (ShapeOutlineResultHandle result = textOutlineGenerateShapePathCommands(textSystemManager(), &request)) {
        ShapeCommandsView view{};
        // The view's arrays are read only before the result is dropped below, so everything needed
        // is copied out first.
        textOutlineViewShapeCommandsResult(&view, result);
        if (view.verbs)
            shapeVerbs.assign(view.verbs, view.verbs + view.verbCount);
        if (view.points) {
            shapePoints.reserve(view.pointCount);
            for (std::uint64_t k = 0; k < view.pointCount; ++k)
                shapePoints.emplace_back(view.points[k].x, view.points[k].y);
        }
        textOutlineDropShapeCommandsResult(result);
    }
    // An empty outline keeps the previous path instead of replacing it.
    if (shapeVerbs.empty() || shapePoints.empty())
        return;
    path = buildPath(id, [&](Hxr2dPathWriterHandle writer, Hxr2dPathHandle handle) {
        emitOutlineCommands(writer, handle, shapeVerbs, shapePoints);
    });
}

} // namespace mervik::SceneBridge
