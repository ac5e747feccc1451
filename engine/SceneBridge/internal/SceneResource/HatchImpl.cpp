/*
 * Builds the engine objects behind hatches: the pattern line conversion, the loop path rewrite and
 * the hatch pattern style. HatchLoopImpl::update clears its engine path and rewrites every stored
 * loop into it. HatchGraphicPatternImpl sends each pattern line to its engine style before
 * recording the item.
 */
#include "SceneResource/HatchImpl.h"

#include "SceneGraphic/PathWriteContext.h"
#include "SceneGraphic/PolylineUtils.h"
#include "SceneResource/ShapePathImpl.h"

#include <cstddef>

namespace mervik::SceneBridge {

// The pattern line as the engine reads it: 40 bytes, the offset vector before the base point.
using HatchPatternLine = Hxr2dHatchPatternLine;
// A change in the engine struct's layout stops the build here instead of sending lines the engine
// would misread.
static_assert(sizeof(HatchPatternLine) == 40);
static_assert(offsetof(HatchPatternLine, angle) == 0 && sizeof(HatchPatternLine::angle) == 4);
static_assert(offsetof(HatchPatternLine, offsetX) == 4 && sizeof(HatchPatternLine::offsetX) == 4);
static_assert(offsetof(HatchPatternLine, offsetY) == 8 && sizeof(HatchPatternLine::offsetY) == 4);
static_assert(offsetof(HatchPatternLine, baseX) == 12 && sizeof(HatchPatternLine::baseX) == 4);
static_assert(offsetof(HatchPatternLine, baseY) == 16 && sizeof(HatchPatternLine::baseY) == 4);
static_assert(offsetof(HatchPatternLine, unused) == 20 && sizeof(HatchPatternLine::unused) == 4);
static_assert(offsetof(HatchPatternLine, dashes) == 24 && sizeof(HatchPatternLine::dashes) == 8);
static_assert(offsetof(HatchPatternLine, dashCount) == 32 && sizeof(HatchPatternLine::dashCount) == 8);

Hxr2dHatchPatternLine toHatchPatternLine(const HatchPatternItem& item)
{
    Hxr2dHatchPatternLine line{};
    line.angle = item.angle;
    line.offsetX = float(item.offset.x);
    line.offsetY = float(item.offset.y);
    line.baseX = float(item.base.x);
    line.baseY = float(item.base.y);
    // An empty dash list goes out as a null pointer with count 0; otherwise the pointer borrows
    // item's storage, so item must outlive the engine call.
    line.dashes = item.dashes.empty() ? nullptr : item.dashes.data();
    line.dashCount = item.dashes.size();
    return line;
}

HatchLoopImpl::HatchLoopImpl() : path(createEnginePath()) {}

bool HatchLoopImpl::update()
{
    // Without an engine path there is nothing to rewrite, yet update still reports success.
    if (!isValid())
        return true;
    {
        PathWriteContext context;
        // The path is cleared only when a writer could be opened; the loops below are written
        // either way.
        if (context)
            hxr2dClearPath(context.writer(), path->handle());
    }
    for (const GeometryList& loop : loops) {
        if (loop.size() == 1)
            PolylineUtils::updateGeometry(path, loop, false);
        else if (loop.size() > 1)
            PolylineUtils::updatePolyline(path, loop, false);
    }
    return true;
}

HatchImpl::HatchImpl(const std::uint64_t& newId) : id(newId), loop(std::make_shared<HatchLoopImpl>()) {}

bool HatchImpl::isValid() const
{
    if (hatchType == HatchType::Solid)
        return true;
    return pattern && pattern->isValid() && loop->isValid();
}

HatchGraphicPatternImpl::HatchGraphicPatternImpl()
{
    StyleWriteContext context;
    // When no style writer opens, the hatch wraps a null handle and isValid is false.
    hatch = std::make_shared<hxr2d::HxrHatch>(context ? hxr2dCreateHatch(context.writer()) : nullptr);
}

void HatchGraphicPatternImpl::pushPattern(const HatchPatternItem& item)
{
    const Hxr2dHatchPatternLine line = toHatchPatternLine(item);
    writeStyle(hatch->handle(),
               [&](Hxr2dStyleWriterHandle writer) { hxr2dPushHatchPattern(writer, hatch->handle(), &line); });
    items.push_back(item);
}

void HatchGraphicPatternImpl::clearPattern()
{
    writeStyle(hatch->handle(), [&](Hxr2dStyleWriterHandle writer) { hxr2dClearHatchPattern(writer, hatch->handle()); });
    items.clear();
}

} // namespace mervik::SceneBridge
