/*
 * Option holds three name-keyed tables: plain strings, stored load options, and struct pointers
 * that point at caller data or at this Option's own stored load options. Copying repoints the
 * second kind at the copy's own entries, so no copy points into its source. The plug-in interfaces
 * get their out-of-line members here. loadBatch runs a plug-in's loader inside a write batch for
 * the scene of the viewer's first stage.
 */
#include <SceneBridge/Plugin.h>

#include "SceneGraphic/SceneWriteBatchScope.h"

#include <SceneBridge/Scene.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <unordered_map>

namespace mervik::SceneBridge {

// ---- Option ----------------------------------------------------------------------------------------

Option::Option(const Option& other)
    : structOptions(other.structOptions), loadOptions(other.loadOptions), stringOptions(other.stringOptions)
{
    repointStructOptions(other);
}

Option& Option::operator=(const Option& other)
{
    if (this != &other) {
        structOptions = other.structOptions;
        loadOptions = other.loadOptions;
        stringOptions = other.stringOptions;
        repointStructOptions(other);
    }
    return *this;
}

Option::~Option() = default;

// Builds an address-to-name map of the source's stored options. Every struct pointer found in it
// is redirected to the same-named entry here; the rest point at caller data and are copied
// unchanged.
void Option::repointStructOptions(const Option& source)
{
    std::unordered_map<const void*, const std::string*> stored; // source's stored option -> its name
    for (const auto& [name, option] : source.loadOptions)
        stored.emplace(&option, &name);
    for (auto& [name, pointer] : structOptions) {
        const auto it = stored.find(pointer);
        if (it != stored.end())
            pointer = &loadOptions.at(*it->second);
    }
}

void Option::setOptionStruct(const std::string& name, const void* data)
{
    // Drops a stored option of the same name, so the name now points only at the caller's data;
    // only the pointer is kept.
    loadOptions.erase(name);
    structOptions[name] = data;
}

void* Option::getOptionStruct(const std::string& name) const
{
    const auto it = structOptions.find(name);
    return it == structOptions.end() ? nullptr : const_cast<void*>(it->second);
}

void Option::setLoadOption(const std::string& name, const LoadOption& option)
{
    // The struct pointer is to the stored copy in loadOptions, not to option, so the caller's
    // argument may go away.
    LoadOption& stored = loadOptions[name];
    stored = option;
    structOptions[name] = &stored;
}

bool Option::hasLoadOption(const std::string& name) const
{
    return loadOptions.count(name) != 0;
}

LoadOption Option::getLoadOption(const std::string& name)
{
    const auto it = loadOptions.find(name);
    return it == loadOptions.end() ? LoadOption{} : it->second;
}

void Option::setOptionString(const std::string& name, const std::string& value)
{
    stringOptions[name] = value;
}

std::string Option::getOptionString(const std::string& name)
{
    const auto it = stringOptions.find(name);
    return it == stringOptions.end() ? std::string() : it->second;
}

// ---- Plug-in interfaces: out of line, so their type information and tables live in SceneBridge -------

void Plugin::unloader() {}

std::shared_ptr<SceneNode> Plugin::loadBatch(Option* option, Viewer* viewer)
{
    if (!option || !viewer)
        return nullptr;
    const auto stages = viewer->getStages();
    if (stages.empty())
        return nullptr;
    // begin() of the stage table decides the scene; the batch id is 0 when that stage has no
    // scene.
    const auto scene = stages.begin()->second->getScene();
    SceneWriteBatchScope batch(scene ? scene->getId() : 0);
    return loader(option, viewer);
}

LodPlugin::~LodPlugin() = default;

LodExecutor::~LodExecutor() = default;

bool LodExecutor::submitUnload(const LodTaskTicket&, const LodNodeRequest* requests, std::uint64_t count)
{
    // Does nothing with the requests; returns true unless a nonzero count comes with no array.
    return requests != nullptr || count == 0;
}

LodInitResultSink::~LodInitResultSink() = default;
LodExpandResultSink::~LodExpandResultSink() = default;
LodLoadResultSink::~LodLoadResultSink() = default;

} // namespace mervik::SceneBridge
