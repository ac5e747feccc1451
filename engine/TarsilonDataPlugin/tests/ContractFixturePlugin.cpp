// A data plug-in library for the contract test: built with hidden symbols like a shipped plug-in, it
// exports only CreatePlugin and DestroyPlugin. It reads sources ahead (a source read ahead probes with
// a higher confidence) and names its data-size file as folder and name.
#include <TarsilonDataPlugin/ITarsilonDataPlugin.h>
#include <TarsilonDataPlugin/ITarsilonDataReadAhead.h>
#include <TarsilonDataPlugin/ITarsilonDataSizeFiles.h>

#include <string>

namespace {

// One object carries all three faces, so the host's sideways dynamic_cast from the data interface
// reaches the read-ahead and size-files faces.
class ContractFixturePlugin final : public ITarsilonDataPlugin,
                                    public ITarsilonDataReadAhead,
                                    public ITarsilonDataSizeFiles
{
public:
    // The base's loader, which yields no scene node.
    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option*, mervik::SceneBridge::Viewer*) override
    {
        return nullptr;
    }
    TarsilonDataPluginDescriptor descriptor() override { return {"Contract fixture", "1.0", "3DGS"}; }
    TarsilonDataProbeResult probe(const TarsilonDataSource& source) override
    {
        // Supports files only. The path last stored by readSourceAhead probes at 90 and any other
        // path at 60.
        return {!source.isDirectory, source.path == m_readAhead ? 90u : 60u, {}};
    }
    // Keeps only the last path, so a second read-ahead replaces the first.
    void readSourceAhead(const TarsilonDataSource& source) override { m_readAhead = source.path; }
    TarsilonDataProfile queryProfile(const TarsilonDataSource&) override { return {}; }
    TarsilonDataSizePathsResult resolveDataSizePaths(const TarsilonDataSource& source) override
    {
        return {true, {source.path}, {}};
    }
    TarsilonDataSizeFilesResult resolveDataSizeFiles(const TarsilonDataSource& source) override
    {
        // rfind yields npos when there is no '/', and npos + 1 wraps to 0, giving an empty folder
        // and the whole path as the name. For /data/model.ply the split is /data/ and model.ply.
        const std::size_t slash = source.path.rfind('/') + 1;
        // The name ends with '\0', as each entry of the names string must.
        return {true, source.path.substr(0, slash), source.path.substr(slash) + '\0', {}};
    }
    TarsilonDataLoadResult load(const TarsilonDataLoadRequest& request) override
    {
        TarsilonDataLoadResult result;
        // Fails with a code when the request carries no scene and otherwise leaves the code empty.
        result.feedback.code = request.scene ? "" : "scene-unavailable";
        return result;
    }
    bool queryProgress(std::uint64_t, TarsilonDataLoadProgress&) override { return false; }
    TarsilonRuntimeSettingsResult applyRuntimeSettings(std::uint64_t, const TarsilonSettingValueMap& settings) override
    {
        // Applied only when the fixture's own key is present exactly once.
        return {settings.count("tarsilon.plugin.fixture.ok") == 1, {}};
    }
    void unload(std::uint64_t) override {}

private:
    // Path of the last source read ahead, written by readSourceAhead and compared by probe.
    std::string m_readAhead;
};

} // namespace

extern "C" __attribute__((visibility("default"))) mervik::SceneBridge::Plugin* CreatePlugin()
{
    return new ContractFixturePlugin;
}

extern "C" __attribute__((visibility("default"))) void DestroyPlugin(mervik::SceneBridge::Plugin* plugin)
{
    // Casts back to the data interface before deleting, since that interface declares the virtual
    // destructor.
    delete dynamic_cast<ITarsilonDataPlugin*>(plugin);
}
