// The abstract interfaces of the scene bridge's public objects. None holds data; the implementations
// (scenes, nodes, data, resources) hold a shared implementation object each.
#pragma once

#include <SceneBridge/Types.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mervik::SceneBridge {

// Everything with an id. Id 0 stands for no object: an object whose implementation could not be built
// answers 0 and isValid false.
class Object
{
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
    virtual ~Object();

    virtual std::uint64_t getId() const = 0;
    virtual bool isValid() const = 0;

protected:
    // Called by the library's own implementation only; clients give ids to constructors.
    virtual bool setId(const std::uint64_t& id) = 0;
};

// A scene-graph node; SceneNode is the one implementation.
class Node : public Object
{
public:
    virtual Node* getParent() const = 0;
    virtual void addChild(std::shared_ptr<Node> child) = 0;
    virtual void removeChild(const std::uint64_t& id) = 0;
    virtual std::shared_ptr<Node> getChild(const std::uint64_t& id) = 0;
    virtual bool isChildExist(const std::uint64_t& id) const = 0;
    virtual std::vector<std::shared_ptr<Node>> getAllChildren() = 0;
    virtual std::vector<std::shared_ptr<Node>> getAllLeafChildrenRecursion() = 0;
    virtual std::uint64_t getChildCount() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual bool isNetVisible() const = 0;

protected:
    virtual void setParent(std::weak_ptr<Node> parent) = 0;
};

// A mesh, material, texture, path, line type, hatch or light.
class SceneResource : public Object
{
public:
    virtual SceneResourceType getType() const = 0;
};

// Data attached to a node; keeps at most one resource per SceneResourceType.
class SceneData : public Object
{
public:
    virtual SceneDataType getType() = 0;
    virtual std::shared_ptr<SceneResource> getResource(const SceneResourceType& type) = 0;
    virtual std::vector<std::shared_ptr<SceneResource>> getAllResources() = 0;
    virtual ResultCode addResource(std::shared_ptr<SceneResource> resource) = 0;
    virtual void removeResource(const SceneResourceType& type) = 0;
    virtual bool isResourceExist(const SceneResourceType& type) const = 0;
    virtual bool update() = 0;
};

} // namespace mervik::SceneBridge
