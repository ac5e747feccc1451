/*
 * Hatch types built as thin handles over shared implementation objects. Pattern items hold a dash
 * list, and graphic patterns collect items under a name. Hatch and Hatch3d hold fill settings,
 * boundary loops and an optional pattern. HatchPatternManager is a process-wide registry of
 * graphic patterns keyed by name. Most accessors forward to the implementation without null
 * checks. Hatch3d states its validity rule here, while Hatch and the patterns defer to their
 * implementations. Both ways into the manager, addPattern and createPattern, check a pattern's
 * validity before storing it.
 */
#include <SceneBridge/Hatch.h>

#include "SceneResource/HatchImpl.h"

namespace mervik::SceneBridge {

// ---- Pattern items and patterns ----------------------------------------------------------------------

HatchPatternItem::HatchPatternItem(std::uint64_t count, const float* values)
{
    // A null values pointer leaves dashes empty whatever count says; otherwise exactly count
    // floats are copied.
    if (values)
        dashes.assign(values, values + count);
}

bool HatchPatternItem::operator==(const HatchPatternItem& other) const
{
    // Floats are compared with exact ==, so values that differ only by rounding make items
    // unequal.
    return angle == other.angle && base == other.base && offset == other.offset && dashes == other.dashes;
}

bool Hatch3dPattern::operator==(const Hatch3dPattern& other) const
{
    return m_name == other.m_name && m_items == other.m_items;
}

HatchGraphicPattern::HatchGraphicPattern() : m_impl(std::make_shared<HatchGraphicPatternImpl>()) {}
HatchGraphicPattern::~HatchGraphicPattern() = default;

void HatchGraphicPattern::setName(const std::string& name) { m_impl->name = name; }
std::string HatchGraphicPattern::getName() const { return m_impl->name; }
void HatchGraphicPattern::pushPattern(const HatchPatternItem& item) { m_impl->pushPattern(item); }
void HatchGraphicPattern::clearPattern() { m_impl->clearPattern(); }
bool HatchGraphicPattern::isValid() const { return m_impl->isValid(); }
// Compares the two implementations by value, not the shared pointers, so separately built patterns
// with equal contents compare equal.
bool HatchGraphicPattern::operator==(const HatchGraphicPattern& other) const { return *m_impl == *other.m_impl; }

// ---- Hatch -------------------------------------------------------------------------------------------

Hatch::Hatch(const std::uint64_t& id) : m_impl(std::make_shared<HatchImpl>(id)) {}
Hatch::~Hatch() = default;

std::uint64_t Hatch::getId() const { return m_impl->id; }
bool Hatch::isValid() const { return m_impl->isValid(); }
bool Hatch::setId(const std::uint64_t& id) { return m_impl->setId(id); }
void Hatch::setHatchType(const HatchType& type) { m_impl->hatchType = type; }
HatchType Hatch::getHatchType() const { return m_impl->hatchType; }
void Hatch::setScale(const float& scale) { m_impl->scale = scale; }
float Hatch::getScale() const { return m_impl->scale; }
void Hatch::setAngle(const float& angle) { m_impl->angle = angle; }
float Hatch::getAngle() const { return m_impl->angle; }
void Hatch::setColor(const std::array<float, 4>& color) { m_impl->color = color; }
std::array<float, 4> Hatch::getColor() const { return m_impl->color; }
// The pattern object is shared with the caller and possibly the manager, so later changes to it
// show through this hatch.
void Hatch::setPattern(std::shared_ptr<HatchGraphicPattern> pattern) { m_impl->pattern = std::move(pattern); }
std::shared_ptr<HatchGraphicPattern> Hatch::getPattern() const { return m_impl->pattern; }
void Hatch::addLoop(const GeometryList& loop) { m_impl->addLoop(loop); }
void Hatch::updateLoop() { m_impl->updateLoop(); }

// ---- Hatch3d -----------------------------------------------------------------------------------------

Hatch3d::Hatch3d(const std::uint64_t& id) : m_impl(std::make_shared<Hatch3dImpl>(id)) {}
Hatch3d::~Hatch3d() = default;

std::uint64_t Hatch3d::getId() const { return m_impl->id; }

bool Hatch3d::isValid() const
{
    // A nonzero id and a non-empty outer loop come first. After that a solid hatch is valid on its
    // own, and any other type needs a pattern that reports valid. Example: a patterned hatch with
    // id 5, an outer loop and a null pattern is invalid.
    if (m_impl->id == 0 || m_impl->outerLoop.empty())
        return false;
    return m_impl->hatchType == HatchType::Solid || (m_impl->pattern && m_impl->pattern->isValid());
}

bool Hatch3d::setId(const std::uint64_t& id)
{
    // Unlike Hatch::setId, which defers to its implementation, this stores any id, including 0,
    // and always reports success.
    m_impl->id = id;
    return true;
}

void Hatch3d::setHatchType(const HatchType& type) { m_impl->hatchType = type; }
HatchType Hatch3d::getHatchType() const { return m_impl->hatchType; }
void Hatch3d::setOuterLoop(const GeometryList& loop) { m_impl->outerLoop = loop; }
const GeometryList& Hatch3d::getOuterLoop() const { return m_impl->outerLoop; }
// Inner loops accumulate; an identical loop added twice is kept twice.
void Hatch3d::addInnerLoop(const GeometryList& loop) { m_impl->innerLoops.push_back(loop); }
const std::vector<GeometryList>& Hatch3d::getInnerLoops() const { return m_impl->innerLoops; }
void Hatch3d::clearOuterLoop() { m_impl->clearOuterLoop(); }
void Hatch3d::clearInnerLoops() { m_impl->clearInnerLoops(); }
void Hatch3d::clearLoops() { m_impl->clearLoops(); }
void Hatch3d::setPattern(std::shared_ptr<Hatch3dPattern> pattern) { m_impl->pattern = std::move(pattern); }
std::shared_ptr<Hatch3dPattern> Hatch3d::getPattern() const { return m_impl->pattern; }
void Hatch3d::setScale(const float& scale) { m_impl->scale = scale; }
float Hatch3d::getScale() const { return m_impl->scale; }
void Hatch3d::setAngle(const float& angle) { m_impl->angle = angle; }
float Hatch3d::getAngle() const { return m_impl->angle; }
void Hatch3d::setOrigin(const geometry::Point3d& origin) { m_impl->origin = origin; }
geometry::Point3d Hatch3d::getOrigin() const { return m_impl->origin; }

void Hatch3d::setAxis(const geometry::Vector3d& x, const geometry::Vector3d& y)
{
    m_impl->xAxis = x;
    m_impl->yAxis = y;
}

void Hatch3d::getAxis(geometry::Vector3d& x, geometry::Vector3d& y) const
{
    x = m_impl->xAxis;
    y = m_impl->yAxis;
}

// ---- HatchPatternManager -----------------------------------------------------------------------------

HatchPatternManager::~HatchPatternManager() = default;

HatchPatternManager& HatchPatternManager::getInstance()
{
    static HatchPatternManager instance;
    return instance;
}

std::shared_ptr<HatchGraphicPattern> HatchPatternManager::getPattern(const std::string& name)
{
    const auto found = m_patterns.find(name);
    // An unknown name gives null and adds no entry to the map.
    return found == m_patterns.end() ? nullptr : found->second;
}

bool HatchPatternManager::isExist(const std::string& name) const { return m_patterns.count(name) != 0; }

void HatchPatternManager::addPattern(std::shared_ptr<HatchGraphicPattern> pattern)
{
    // A null or invalid pattern is dropped silently. A valid one replaces any pattern already
    // stored under the same name.
    if (pattern && pattern->isValid())
        m_patterns[pattern->getName()] = std::move(pattern);
}

std::shared_ptr<HatchGraphicPattern> HatchPatternManager::createPattern(const std::vector<HatchPatternItem>& items,
                                                                        const std::string& name)
{
    // An existing pattern under this name is returned as is, and the given items are ignored.
    if (auto registered = getPattern(name))
        return registered;
    auto pattern = std::make_shared<HatchGraphicPattern>();
    pattern->setName(name);
    for (const HatchPatternItem& item : items)
        pattern->pushPattern(item);
    // An invalid result is not registered, so a later call with the same name builds it again.
    if (!pattern->isValid())
        return nullptr;
    m_patterns[name] = pattern;
    return pattern;
}

} // namespace mervik::SceneBridge
