// Line types: dash patterns of pen elements (a length each) and text or shape elements that place a text
// path along the curve. LineType writes every pattern change into an engine line-type style at once;
// LineType3d keeps a data-only copy for rasterized meshes. LineTypeManager registers line types by name.
// Copies of a line type share one resource. Nothing here is synchronised: one thread at a time.
#pragma once

#include <SceneBridge/Object.h>

#include <ShapeKernel/Vector2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class LineTypeImpl;
class LineType3dImpl;
class TextPath;

// A text or shape element of a line-type pattern.
struct TextLineTypePatternConfig
{
    std::int32_t elementType = 0; // 0 shape, 1 text, 2 a second kind of text
    // Supplies the text or shape. LineType needs an engine-path text path: without one the engine style
    // gets no element, but the pattern still lists it.
    std::shared_ptr<TextPath> textPath;
    float scale = 1.0f;
    geometry::Vector2d offset{0.0, 0.0};
    float rotation = 0.0f;
    std::int32_t rotationMode = 0; // 0 relative to the curve, 1 absolute, 2 upright
};

// One element handed to LineTypeManager::create: kind 0 is a pen of `length`, any other kind the text
// or shape element `textConfig`.
struct LineTypePara
{
    std::int32_t kind = 0;
    double length = 0.0;
    TextLineTypePatternConfig textConfig;
};

class LineType : public SceneResource
{
public:
    // Creates the engine line-type style and tags it with id; without an engine the style has no handle
    // and the line type is invalid, but its pattern list still works.
    explicit LineType(const std::uint64_t& id);
    LineType(const LineType&) = default;
    LineType& operator=(const LineType&) = default;
    ~LineType() override;

    std::uint64_t getId() const override;
    // The engine style exists and has a handle.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::LineType; }

    virtual void setName(const std::string& name);
    virtual std::string name() const;
    virtual void setScale(const double& scale);
    virtual double getScale() const;
    // Read when the line type is applied to a graphic.
    void setContinuence(const bool& continuence);
    bool getContinuence() const;

    // Appends a pen element (positive dash, negative gap, 0 dot) to the engine style and the pattern.
    virtual void pushPattern(const float& length);
    // Appends a text or shape element: the engine style takes the text path's engine path.
    virtual void pushPattern(TextLineTypePatternConfig config);
    virtual void clearPatterns();

    // Same element count, elements equal in order (pen lengths and element scales and rotations within
    // 1e-7, offsets within the geometry tolerance, text paths by TextPath::operator==) and scales within
    // 1e-7. Name and continuence do not count.
    bool operator==(const LineType& other) const;
    bool operator!=(const LineType& other) const { return !(*this == other); }

    const std::shared_ptr<LineTypeImpl>& impl() const noexcept { return m_impl; }

protected:
    // Stores the id and writes it to the engine style.
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<LineTypeImpl> m_impl;
};

// A data-only line type for rasterized meshes: name, scale and pattern live in its own object and never
// reach the engine (its LineType base still owns an engine style, left untouched). Continuence is the
// base's. Changes take effect at the next rasterize request of the mesh that holds it.
class LineType3d : public LineType
{
public:
    explicit LineType3d(const std::uint64_t& id);
    LineType3d(const LineType3d&) = default;
    LineType3d& operator=(const LineType3d&) = default;
    ~LineType3d() override;

    std::uint64_t getId() const override;
    // The id is not 0.
    bool isValid() const override;
    SceneResourceType getType() const override { return SceneResourceType::LineType3d; }

    void setName(const std::string& name) override;
    std::string name() const override;
    void setScale(const double& scale) override;
    double getScale() const override;
    void pushPattern(const float& length) override;
    // An empty text path is accepted (the mesh builder then uses an empty text).
    void pushPattern(TextLineTypePatternConfig config) override;
    void clearPatterns() override;

    // As LineType::operator==, on the data of both 3D line types.
    bool operator==(const LineType3d& other) const;
    bool operator!=(const LineType3d& other) const { return !(*this == other); }

    const std::shared_ptr<LineType3dImpl>& impl3d() const noexcept { return m_impl3d; }

protected:
    bool setId(const std::uint64_t& id) override;

private:
    std::shared_ptr<LineType3dImpl> m_impl3d;
};

// The process-wide registry of named line types (exact names). Not synchronised.
class LineTypeManager
{
public:
    LineTypeManager(const LineTypeManager&) = default;
    LineTypeManager& operator=(const LineTypeManager&) = default;
    ~LineTypeManager();

    static LineTypeManager& getInstance();

    // A new line type with a fresh id, the name and the paras' elements in order, registered under the
    // name (replacing an entry of that name). The paras are not checked.
    std::shared_ptr<LineType> create(const std::vector<LineTypePara>& paras, const std::string& name);
    // The registered line type, or null.
    std::shared_ptr<LineType> getLineType(const std::string& name);
    bool isLineTypeExist(const std::string& name) const;
    // Removes the entry when present.
    void remove(const std::string& name);

private:
    LineTypeManager() = default;

    std::unordered_map<std::string, std::shared_ptr<LineType>> m_lineTypes;
};

} // namespace mervik::SceneBridge
