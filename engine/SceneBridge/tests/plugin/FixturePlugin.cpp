// Broken plug-in libraries for the plug-in manager's tests, one source with variants:
// FIXTURE_NO_CREATE exports only DestroyPlugin; FIXTURE_NO_DESTROY exports only CreatePlugin;
// FIXTURE_NULL_CREATE has a CreatePlugin that answers null.
#include <SceneBridge/Plugin.h>

namespace {

class FixturePlugin final : public mervik::SceneBridge::Plugin
{
public:
    std::shared_ptr<mervik::SceneBridge::SceneNode> loader(mervik::SceneBridge::Option*,
                                                          mervik::SceneBridge::Viewer*) override
    {
        return nullptr;
    }
};

} // namespace

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(FIXTURE_NO_CREATE)
FIXTURE_EXPORT mervik::SceneBridge::Plugin* CreatePlugin()
{
#if defined(FIXTURE_NULL_CREATE)
    return nullptr;
#else
    static FixturePlugin plugin; // never destroyed through the manager in the variant without DestroyPlugin
    return &plugin;
#endif
}
#endif

#if !defined(FIXTURE_NO_DESTROY)
FIXTURE_EXPORT void DestroyPlugin(mervik::SceneBridge::Plugin*) {}
#endif
