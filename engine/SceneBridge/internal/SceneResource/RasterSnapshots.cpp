/*
 * Makes deep copies of shape paths, line types and hatches so that rasterizing can work on data
 * the live objects no longer share. Geometry is cloned entity by entity, and text paths are
 * rebuilt as mesh-backend copies. If any geometry clone fails, the whole snapshot comes back
 * default-constructed.
 */
#include "SceneResource/RasterSnapshots.h"

#include <SceneBridge/TextPath.h>

#include <ShapeKernel/Entity.h>

namespace mervik::SceneBridge {

// Each entry must be an Entity3d whose clone succeeds. The first failure clears out, so a partial
// list is never returned.
bool cloneGeometryList(const GeometryPtrList& source, GeometryPtrList& out)
{
    out.clear();
    out.reserve(source.size());
    for (const auto& g : source) {
        const auto* entity = dynamic_cast<const geometry::Entity3d*>(g.get());
        std::unique_ptr<geometry::Geometry> copy = entity ? entity->clone() : nullptr;
        if (!copy) {
            out.clear();
            return false;
        }
        out.push_back(std::shared_ptr<geometry::Geometry>(std::move(copy)));
    }
    return true;
}

std::shared_ptr<TextPath> copyTextPathForRaster(const TextPath& source)
{
    // The copy keeps the source id but uses the Mesh backend. Only the properties set below carry
    // over.
    auto copy = std::make_shared<TextPath>(source.getId(), TextPathBackend::Mesh);
    copy->setContent(source.getContent());
    copy->setFontSize(source.getFontSize());
    copy->setLineHeightRatio(source.getLineHeightRatio());
    copy->setWidthLimit(source.getWidthLimit());
    copy->setTrackPresent(source.getTrackPresent());
    copy->setXScale(source.getXScale());
    copy->setFontType(source.getFontType());
    copy->setBold(source.getBold());
    copy->setOblique(source.getOblique());
    copy->setPosition(source.getPosition());
    copy->setVerticalAlign(source.getVerticalAlign());
    copy->setHorizontalAlign(source.getHorizontalAlign());
    copy->setTextType(source.getTextType());
    copy->setShape(source.getShape());
    copy->setColor(source.getColor());
    return copy;
}

ShapePath3dImpl ShapePath3dImpl::snapshot() const
{
    ShapePath3dImpl out;
    // A failed clone returns an empty snapshot without the id or widths.
    if (!cloneGeometryList(geometry, out.geometry))
        return ShapePath3dImpl{};
    out.id = id;
    out.startWidth = startWidth;
    out.endWidth = endWidth;
    out.lineWidthType = lineWidthType;
    out.lineEndStyle = lineEndStyle;
    out.lineJoinStyle = lineJoinStyle;
    out.fromDrawingPolyline = fromDrawingPolyline;
    return out;
}

LineTypeSnapshot LineType3dImpl::snapshot() const
{
    LineTypeSnapshot out;
    out.id = id;
    out.name = name;
    out.scale = scale;
    out.patterns.reserve(patterns.size());
    for (const LineTypePatternEntry& entry : patterns) {
        out.patterns.push_back(entry);
        if (entry.textPath)
            out.patterns.back().textPath = copyTextPathForRaster(*entry.textPath);
    }
    return out;
}

HatchSnapshot Hatch3dImpl::snapshot() const
{
    HatchSnapshot out;
    if (!cloneGeometryList(outerLoop, out.outerLoop))
        return HatchSnapshot{};
    out.innerLoops.reserve(innerLoops.size());
    for (const GeometryList& loop : innerLoops) {
        out.innerLoops.emplace_back();
        if (!cloneGeometryList(loop, out.innerLoops.back()))
            return HatchSnapshot{};
    }
    // The pattern is copied by name and items, not by pointer. Without a pattern, the snapshot
    // keeps a default one.
    if (pattern) {
        out.pattern.setName(pattern->getName());
        for (const HatchPatternItem& item : pattern->getPatterns())
            out.pattern.pushPattern(item);
    }
    out.id = id;
    out.hatchType = hatchType;
    out.scale = scale;
    out.angle = angle;
    return out;
}

} // namespace mervik::SceneBridge
