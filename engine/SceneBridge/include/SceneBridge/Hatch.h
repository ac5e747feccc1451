// Hatches: regions bounded by closed loops of curves, filled solid or with a line pattern. Hatch is drawn
// by the engine (its loops in one engine path, its pattern an engine hatch style); Hatch3d is data only,
// rasterized into a mesh. HatchGraphicPattern shares one engine hatch style; Hatch3dPattern is a plain
// value; HatchPatternManager registers graphic patterns by name. Setters store any value; nothing here is
// synchronised: one thread at a time.
#pragma once

#include <SceneBridge/Object.h>

#include <ShapeKernel/Entity.h>
#include <ShapeKernel/Point3d.h>
#include <ShapeKernel/Vector2d.h>
#include <ShapeKernel/Vector3d.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class HatchImpl;
class Hatch3dImpl;
class HatchGraphicPatternImpl;

// Every value other than Solid behaves as Pattern: the hatch needs a valid pattern.
enum class HatchType : std::int32_t { Pattern = 0, Solid = 1 };

using GeometryList = std::vector<std::shared_ptr<geometry::Geometry>>;

// One line family of a hatch pattern. The angle reaches the engine unchanged.
struct HatchPatternItem
{
    // count dash lengths read from values; none when values is null.
    HatchPatternItem(std::uint64_t count, const float* values);

    // Angles equal exactly (a NaN never), base and offset within the geometry tolerance, dash lists of the
    // same length with every length exactly equal.
    bool operator==(const HatchPatternItem& other) const;
    bool operator!=(const HatchPatternItem& other) const { return !(*this == other); }

    float angle = 0.0f;
    geometry::Vector2d base{0.0, 0.0};
    // From one line of the family to the next.
    geometry::Vector2d offset{0.0, 0.0};
    std::vector<float> dashes;
};

// The pattern of a Hatch3d: a name and its lines.
class Hatch3dPattern
{
public:
    void setName(const std::string& name) { m_name = name; }
    std::string getName() const { return m_name; }
    void pushPattern(const HatchPatternItem& item) { m_items.push_back(item); }
    void clearPattern() { m_items.clear(); }
    const std::vector<HatchPatternItem>& getPatterns() const { return m_items; }
    // At least one item.
    bool isValid() const { return !m_items.empty(); }
    // Names equal byte for byte and the items equal in order.
    bool operator==(const Hatch3dPattern& other) const;
    bool operator!=(const Hatch3dPattern& other) const { return !(*this == other); }

private:
    std::string m_name;
    std::vector<HatchPatternItem> m_items;
};

// The pattern of a Hatch: a named engine hatch style and its lines. Copies share one style.
class HatchGraphicPattern
{
public:
    // Creates the engine hatch style; without an engine it has no handle and the pattern is invalid.
    HatchGraphicPattern();
    HatchGraphicPattern(const HatchGraphicPattern&) = default;
    HatchGraphicPattern& operator=(const HatchGraphicPattern&) = default;
    ~HatchGraphicPattern();

    void setName(const std::string& name);
    std::string getName() const;
    // Writes the line to the engine style, then keeps a copy.
    void pushPattern(const HatchPatternItem& item);
    void clearPattern();
    // The engine style has a handle, whatever the items.
    bool isValid() const;
    // Names equal byte for byte and the items equal in order.
    bool operator==(const HatchGraphicPattern& other) const;
    bool operator!=(const HatchGraphicPattern& other) const { return !(*this == other); }

    const std::shared_ptr<HatchGraphicPatternImpl>& impl() const noexcept { return m_impl; }

private:
    std::shared_ptr<HatchGraphicPatternImpl> m_impl;
};

// A 2D hatch drawn by the engine. New: pattern type, colour (1, 1, 1, 1), scale 1, angle 0, no loops, no
// pattern. Copies share one resource.
class Hatch : public SceneResource
{
public:
    explicit Hatch(const std::uint64_t& id);
    Hatch(const Hatch&) = default;
    Hatch& operator=(const Hatch&) = default;
    ~Hatch() override;

    std::uint64_t getId() const override;
    // Solid: true. Otherwise a valid pattern is set and the loop path has an engine handle.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::Hatch; }

    void setHatchType(const HatchType& type);
    HatchType getHatchType() const;
    void setScale(const float& scale);
    float getScale() const;
    void setAngle(const float& angle);
    float getAngle() const;
    void setColor(const std::array<float, 4>& color);
    std::array<float, 4> getColor() const;
    void setPattern(std::shared_ptr<HatchGraphicPattern> pattern);
    std::shared_ptr<HatchGraphicPattern> getPattern() const;
    // Collects one more closed loop (the curves are shared); the engine path is written by updateLoop.
    void addLoop(const GeometryList& loop);
    // Rewrites the loop path from every loop added so far.
    void updateLoop();

    const std::shared_ptr<HatchImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<HatchImpl> m_impl;
};

// A data-only hatch for rasterized meshes: an outer loop, hole loops, a plane (kept for callers, not
// rasterized) and a value pattern. Changes take effect at the next rasterize request of its mesh.
class Hatch3d : public SceneResource
{
public:
    explicit Hatch3d(const std::uint64_t& id);
    Hatch3d(const Hatch3d&) = default;
    Hatch3d& operator=(const Hatch3d&) = default;
    ~Hatch3d() override;

    std::uint64_t getId() const override;
    // The id is not 0, the outer loop is not empty, and the type is Solid or the pattern has an item.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::Hatch3d; }

    void setHatchType(const HatchType& type);
    HatchType getHatchType() const;
    // The loops are stored as copies of the lists; the curves are shared.
    void setOuterLoop(const GeometryList& loop);
    const GeometryList& getOuterLoop() const;
    void addInnerLoop(const GeometryList& loop);
    const std::vector<GeometryList>& getInnerLoops() const;
    void clearOuterLoop();
    void clearInnerLoops();
    void clearLoops();
    void setPattern(std::shared_ptr<Hatch3dPattern> pattern);
    std::shared_ptr<Hatch3dPattern> getPattern() const;
    void setScale(const float& scale);
    float getScale() const;
    void setAngle(const float& angle);
    float getAngle() const;
    void setOrigin(const geometry::Point3d& origin);
    geometry::Point3d getOrigin() const;
    void setAxis(const geometry::Vector3d& x, const geometry::Vector3d& y);
    void getAxis(geometry::Vector3d& x, geometry::Vector3d& y) const;

    const std::shared_ptr<Hatch3dImpl>& impl() const noexcept { return m_impl; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<Hatch3dImpl> m_impl;
};

// The process-wide registry of named graphic patterns (exact names); entries stay until exit. Not
// synchronised.
class HatchPatternManager
{
public:
    HatchPatternManager(const HatchPatternManager&) = default;
    HatchPatternManager& operator=(const HatchPatternManager&) = default;
    ~HatchPatternManager();

    static HatchPatternManager& getInstance();

    // The registered pattern, or null.
    std::shared_ptr<HatchGraphicPattern> getPattern(const std::string& name);
    bool isExist(const std::string& name) const;
    // Registers a valid pattern under its own name, replacing an entry of that name; otherwise nothing.
    void addPattern(std::shared_ptr<HatchGraphicPattern> pattern);
    // The pattern registered under name (items ignored), else a new one with the items, registered when
    // valid; null when its engine style has no handle.
    std::shared_ptr<HatchGraphicPattern> createPattern(const std::vector<HatchPatternItem>& items,
                                                       const std::string& name);

private:
    HatchPatternManager() = default;

    std::unordered_map<std::string, std::shared_ptr<HatchGraphicPattern>> m_patterns;
};

} // namespace mervik::SceneBridge
