// The contract of data plug-ins: shared libraries that export CreatePlugin/DestroyPlugin (see
// PluginManager.h) and hand SceneBridge either finished scene content (Plugin) or a level-of-detail mesh
// whose voxels their executor produces on demand (LodPlugin, LodExecutor).
//
// Plug-ins are separate binaries: the virtual functions of every class here keep their order, and each
// class has an out-of-line virtual function in SceneBridge so its type information lives there once
// (a Plugin* from a plug-in library dynamic_casts to the host's own derived interfaces). Plug-ins link
// the same shared SceneBridge as the host.
#pragma once

#include <SceneBridge/LodTypes.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace mervik::SceneBridge {

class LodMesh;
class SceneNode;
class Viewer;

// A load option: one string value.
struct LoadOption
{
    std::string value;
};

// Named options handed to loaders: borrowed struct pointers, load options and strings, each in a table
// ordered byte-wise by name. No locking: one caller at a time.
class Option
{
public:
    Option() = default;
    // Copies the tables; a struct entry that pointed at one of the source's stored load options points
    // at the copy's own stored option of the same name.
    Option(const Option& other);
    Option& operator=(const Option& other);
    // Moving keeps the stored options where they are, so struct entries stay valid.
    Option(Option&& other) noexcept = default;
    Option& operator=(Option&& other) noexcept = default;
    virtual ~Option();

    // Removes name from the load options, then stores the borrowed pointer (never freed here).
    virtual void setOptionStruct(const std::string& name, const void* data);
    // The stored pointer, or null.
    virtual void* getOptionStruct(const std::string& name) const;
    // Stores a copy of the option and makes the struct entry of name point at that stored copy.
    virtual void setLoadOption(const std::string& name, const LoadOption& option);
    virtual bool hasLoadOption(const std::string& name) const;
    // A copy of the stored option, or an empty one.
    virtual LoadOption getLoadOption(const std::string& name);
    virtual void setOptionString(const std::string& name, const std::string& value);
    // A copy of the stored string, or an empty one.
    virtual std::string getOptionString(const std::string& name);

    std::map<std::string, const void*> structOptions;
    std::map<std::string, LoadOption> loadOptions;
    std::map<std::string, std::string> stringOptions;

private:
    void repointStructOptions(const Option& source);
};

// A data plug-in. Never deleted through a Plugin*: the module's own DestroyPlugin destroys it (so there
// is no virtual destructor).
class Plugin
{
public:
    Plugin() = default;
    Plugin(const Plugin&) = default;
    Plugin(Plugin&&) = default;
    Plugin& operator=(const Plugin&) = default;
    Plugin& operator=(Plugin&&) = default;

    // Builds one source's scene content into the viewer's scene; its top node, or null on failure.
    virtual std::shared_ptr<SceneNode> loader(Option* option, Viewer* viewer) = 0;
    // Releases everything loader created. Does nothing unless overridden.
    virtual void unloader();

    // Calls loader inside one write batch on the scene of the first stage the viewer's stage table
    // yields, so the whole load reaches the engine through one set of writers; loader's answer. Null,
    // without calling loader, for a null option or viewer or a viewer without stage. Does not catch
    // what loader throws (the batch closes all the same).
    std::shared_ptr<SceneNode> loadBatch(Option* option, Viewer* viewer);

protected:
    ~Plugin() = default;
};

class LodExecutor;
class LodInitResultSink;
class LodExpandResultSink;
class LodLoadResultSink;

// A data plug-in that streams level-of-detail meshes.
class LodPlugin : public Plugin
{
public:
    virtual ~LodPlugin();
    // The profile of a source without loading it.
    virtual bool queryModelProfile(const std::string& path, LodModelProfile& profile) = 0;
    // Creates and registers a LOD mesh for a source (LodMesh::Create); null on failure.
    virtual std::shared_ptr<LodMesh> loadLodMesh(const std::string& path) = 0;
    virtual bool queryProgress(std::uint64_t lodMeshId, LodProcessProgress& progress) = 0;
    virtual bool unloadLodMesh(std::uint64_t lodMeshId) = 0;
    virtual LodExecutorPtr createExecutor(const Option& option) = 0;
};

// Produces the voxels of one LOD mesh. Threads: buildMeshInfo on the caller of LodMesh::Create or
// registerExecutor; submitInit on the runtime's per-registration thread; submitLoad, submitExpand and
// submitUnload on the engine's streaming-request callback thread (queue the work and return at once);
// notifyLodMeshReleased on the thread that removes the binding. Results are pushed from any thread.
class LodExecutor
{
public:
    virtual ~LodExecutor();
    virtual bool buildMeshInfo(LodMeshInfo& info) = 0;
    virtual bool submitInit(const LodTaskTicket& ticket, LodInitResultSink& sink) = 0;
    virtual bool submitExpand(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                              LodExpandResultSink& sink) = 0;
    virtual bool submitLoad(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count,
                            LodLoadResultSink& sink) = 0;
    // Default: true without doing anything, false only for a null array with a non-zero count.
    virtual bool submitUnload(const LodTaskTicket& ticket, const LodNodeRequest* requests, std::uint64_t count);
    virtual void notifyLodMeshReleased(std::uint64_t lodMeshId) = 0;

    std::uint64_t getBackendId() const { return m_backendId; }

protected:
    explicit LodExecutor(std::uint64_t backendId) : m_backendId(backendId) {}
    LodExecutor(const LodExecutor&) = default;

private:
    std::uint64_t m_backendId;
};

// The runtime's result lanes. A push moves the voxel list out of the result (it is empty afterwards);
// callable from any thread.
class LodInitResultSink
{
public:
    virtual ~LodInitResultSink();
    virtual void pushInit(LodTaskResult& result) = 0;
};

class LodExpandResultSink
{
public:
    virtual ~LodExpandResultSink();
    virtual void pushExpand(LodTaskResult& result) = 0;
};

class LodLoadResultSink
{
public:
    virtual ~LodLoadResultSink();
    virtual void pushLoad(LodTaskResult& result) = 0;
};

} // namespace mervik::SceneBridge
