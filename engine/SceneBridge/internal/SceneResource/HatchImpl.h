// The state of Hatch (type, colour, scale, angle, its loop object and a shared pattern), of its loop
// object (the loops and the one engine path they are written into), of HatchGraphicPattern (an engine
// hatch style and the lines it was sent) and of Hatch3d (data only). Style changes open a fresh style
// writer, the engine call first and the item list afterwards whatever the engine did; path writes go
// through the open write batch or a fresh path writer.
#pragma once

#include <SceneBridge/Hatch.h>

#include "Hexar/Hxr2dObjects.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mervik::SceneBridge {

// The engine form of a pattern line; its dashes point into item, borrowed for the call.
Hxr2dHatchPatternLine toHatchPatternLine(const HatchPatternItem& item);

class HatchLoopImpl
{
public:
    // Creates the engine path (no business id).
    HatchLoopImpl();

    void addLoop(const GeometryList& loop) { loops.push_back(loop); }
    // Clears the path, then writes every loop as a sub-path of its own: one geometry as a figure, several
    // as a polyline; empty loops are skipped. Returns true.
    bool update();
    bool isValid() const { return path && path->handle(); }
    std::shared_ptr<hxr2d::HxrPath> getPath() const { return path; }

    std::shared_ptr<hxr2d::HxrPath> path;
    std::vector<GeometryList> loops;
};

class HatchImpl
{
public:
    explicit HatchImpl(const std::uint64_t& id);

    bool setId(const std::uint64_t& newId)
    {
        id = newId;
        return true;
    }
    // Solid: true; otherwise a valid pattern and a loop path with a handle.
    bool isValid() const;
    void addLoop(const GeometryList& curves) { loop->addLoop(curves); }
    void updateLoop() { loop->update(); }
    std::shared_ptr<HatchLoopImpl> getLoop() const { return loop; }

    std::uint64_t id;
    HatchType hatchType = HatchType::Pattern;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    float angle = 0.0f;
    std::shared_ptr<HatchLoopImpl> loop;
    std::shared_ptr<HatchGraphicPattern> pattern;
};

class HatchGraphicPatternImpl
{
public:
    // Creates the engine hatch style.
    HatchGraphicPatternImpl();

    void pushPattern(const HatchPatternItem& item);
    void clearPattern();
    bool isValid() const { return hatch && hatch->handle(); }
    bool operator==(const HatchGraphicPatternImpl& other) const { return name == other.name && items == other.items; }
    std::shared_ptr<hxr2d::HxrHatch> getHatch() const { return hatch; }

    std::shared_ptr<hxr2d::HxrHatch> hatch;
    std::string name;
    std::vector<HatchPatternItem> items;
};

struct HatchSnapshot;

class Hatch3dImpl
{
public:
    explicit Hatch3dImpl(const std::uint64_t& newId) : id(newId) {}

    void addInnerLoop(const GeometryList& loop) { innerLoops.push_back(loop); }
    void clearOuterLoop() { outerLoop.clear(); }
    void clearInnerLoops() { innerLoops.clear(); }
    void clearLoops()
    {
        clearOuterLoop();
        clearInnerLoops();
    }
    // Cloned loops, type, scale, angle and a copy of the pattern; the empty snapshot when a loop fails.
    HatchSnapshot snapshot() const;

    std::uint64_t id;
    HatchType hatchType = HatchType::Pattern;
    float scale = 1.0f;
    float angle = 0.0f;
    geometry::Point3d origin = geometry::Point3d::kOrigin;
    geometry::Vector3d xAxis = geometry::Vector3d::kXAxis;
    geometry::Vector3d yAxis = geometry::Vector3d::kYAxis;
    GeometryList outerLoop;
    std::vector<GeometryList> innerLoops;
    std::shared_ptr<Hatch3dPattern> pattern;
};

} // namespace mervik::SceneBridge
