/*
 * Line types as handles over shared implementations, plus a process-wide manager that builds them
 * from parameter lists and keeps them by name. LineType3d derives from LineType but keeps its own
 * implementation, m_impl3d. Its methods of the same names read and write only m_impl3d, while the
 * base implementation, built with the same id, is left as constructed. The manager takes ids from
 * IdManager and stores each line type under its name.
 */
#include <SceneBridge/LineType.h>

#include <SceneBridge/IdManager.h>

#include "SceneResource/LineTypeImpl.h"

namespace mervik::SceneBridge {

// ---- LineType ----------------------------------------------------------------------------------------

LineType::LineType(const std::uint64_t& id) : m_impl(std::make_shared<LineTypeImpl>(id))
{
    // Runs the id through the implementation's setter after construction, so whatever that setter
    // does also applies to the initial id.
    m_impl->setId(id);
}
LineType::~LineType() = default;

std::uint64_t LineType::getId() const { return m_impl->id; }
bool LineType::isValid() const { return m_impl->isValid(); }
bool LineType::setId(const std::uint64_t& id) { return m_impl->setId(id); }
void LineType::setName(const std::string& name) { m_impl->name = name; }
std::string LineType::name() const { return m_impl->name; }
void LineType::setScale(const double& scale) { m_impl->scale = scale; }
double LineType::getScale() const { return m_impl->scale; }
void LineType::setContinuence(const bool& continuence) { m_impl->continuence = continuence; }
bool LineType::getContinuence() const { return m_impl->continuence; }
void LineType::pushPattern(const float& length) { m_impl->pushPattern(length); }
void LineType::pushPattern(TextLineTypePatternConfig config) { m_impl->pushPattern(std::move(config)); }
void LineType::clearPatterns() { m_impl->clearPatterns(); }
// Compares the implementations by value, so distinct objects with equal contents are equal.
bool LineType::operator==(const LineType& other) const { return *m_impl == *other.m_impl; }

// ---- LineType3d --------------------------------------------------------------------------------------

LineType3d::LineType3d(const std::uint64_t& id) : LineType(id), m_impl3d(std::make_shared<LineType3dImpl>(id)) {}
LineType3d::~LineType3d() = default;

std::uint64_t LineType3d::getId() const { return m_impl3d->id; }
// Valid means only a nonzero id; unlike LineType, the implementation is not consulted.
bool LineType3d::isValid() const { return m_impl3d->id != 0; }

bool LineType3d::setId(const std::uint64_t& id)
{
    // Stores any id, including 0, and always reports success.
    m_impl3d->id = id;
    return true;
}

void LineType3d::setName(const std::string& name) { m_impl3d->name = name; }
std::string LineType3d::name() const { return m_impl3d->name; }
void LineType3d::setScale(const double& scale) { m_impl3d->scale = scale; }
double LineType3d::getScale() const { return m_impl3d->scale; }
void LineType3d::pushPattern(const float& length) { m_impl3d->pushPattern(length); }
void LineType3d::pushPattern(TextLineTypePatternConfig config) { m_impl3d->pushPattern(std::move(config)); }
void LineType3d::clearPatterns() { m_impl3d->clearPatterns(); }
bool LineType3d::operator==(const LineType3d& other) const { return *m_impl3d == *other.m_impl3d; }

// ---- LineTypeManager ---------------------------------------------------------------------------------

LineTypeManager::~LineTypeManager() = default;

LineTypeManager& LineTypeManager::getInstance()
{
    static LineTypeManager instance;
    return instance;
}

std::shared_ptr<LineType> LineTypeManager::create(const std::vector<LineTypePara>& paras, const std::string& name)
{
    // Each call draws a new id, even when the name is already registered.
    auto lineType = std::make_shared<LineType>(IdManager::getInstance().getId());
    lineType->setName(name);
    for (const LineTypePara& para : paras) {
        // kind 0 adds a dash length, narrowed to float; any other kind adds the para's text
        // pattern.
        if (para.kind == 0)
            lineType->pushPattern(float(para.length));
        else
            lineType->pushPattern(para.textConfig);
    }
    // Replaces any line type already stored under this name. Earlier holders keep the old object,
    // but lookups now return the new one.
    m_lineTypes[name] = lineType;
    return lineType;
}

std::shared_ptr<LineType> LineTypeManager::getLineType(const std::string& name)
{
    const auto found = m_lineTypes.find(name);
    return found == m_lineTypes.end() ? nullptr : found->second;
}

bool LineTypeManager::isLineTypeExist(const std::string& name) const { return m_lineTypes.count(name) != 0; }
// Erasing a name that is not stored does nothing.
void LineTypeManager::remove(const std::string& name) { m_lineTypes.erase(name); }

} // namespace mervik::SceneBridge
