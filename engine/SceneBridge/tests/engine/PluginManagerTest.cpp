// The plug-in manager over either engine: keys, static factories, the test data plug-in loaded from
// the test folder, broken libraries, and names that leave the folder.
#include "engine/EngineUnderTest.h"
#include "plugin/TestDataPlugin.h"
#include "support/LogCapture.h"

#include <SceneBridge/LodMesh.h>
#include <SceneBridge/PluginManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <dlfcn.h>

#include <filesystem>

namespace mervik::SceneBridge {
namespace {

namespace fs = std::filesystem;

// True once condition holds, polled until a bound generous enough for a loaded machine.
bool eventually(const std::function<bool()>& condition)
{
    // The 30-second bound only matters when a test fails; a condition that holds returns at once,
    // and otherwise it is polled every 2 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        // Past the deadline the condition is checked once more, so one that turned true during the
        // last sleep still passes.
        if (std::chrono::steady_clock::now() > deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The test program's folder, where the test plug-ins are built.
const std::string kTestFolder = fs::read_symlink("/proc/self/exe").parent_path().string();

// Whether the process has the library mapped, without mapping it.
bool isMapped(const std::string& file)
{
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already in the process;
    // that handle adds a reference, so it is closed again to leave the count as it was.
    void* handle = dlopen((kTestFolder + "/" + file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

TEST(SceneBridgePluginManager, KeysAreLowerCaseStemsWithoutLib)
{
    // Each path is paired with its expected key: folder and extension are dropped, a leading lib
    // goes only when something follows it ("lib.so" stays "lib"), and the rest is lower-cased;
    // "libx" has no extension and still gives "x".
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"libFoo.so", "foo"}, {"lib.so", "lib"},   {"Foo", "foo"},           {"", ""},
        {"libFoo.dll", "foo"}, {"/data/Gaussian.SO", "gaussian"}, {"plugins/libA.so", "a"}, {"libx", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PluginManager::pluginKey(c.path), c.key);
    }
}

namespace factory {
int creates = 0;
int destroys = 0;
// A factory-made plug-in whose loader makes nothing; the two counters show how often the manager
// creates and destroys it.
struct StaticPlugin final : Plugin
{
    std::shared_ptr<SceneNode> loader(Option*, Viewer*) override { return nullptr; }
};
Plugin* create()
{
    ++creates;
    return new StaticPlugin;
}
void destroy(Plugin* plugin)
{
    ++destroys;
    delete static_cast<StaticPlugin*>(plugin);
}
} // namespace factory

TEST(SceneBridgePluginManager, AStaticFactoryServesEveryNameOfItsKeyOnce)
{
    test::LogCapture log;
    PluginManager& manager = PluginManager::getInstance();
    // A null destroy function and an empty key are both refused at registration.
    EXPECT_FALSE(PluginManager::registerStaticPluginFactory("x", &factory::create, nullptr));
    EXPECT_FALSE(PluginManager::registerStaticPluginFactory("", &factory::create, &factory::destroy));
    // libStaticFoo reduces to the key staticfoo, so staticfoo.so, StaticFoo, libstaticfoo.so and
    // STATICFOO below all reach this one entry.
    ASSERT_TRUE(PluginManager::registerStaticPluginFactory("libStaticFoo", &factory::create, &factory::destroy));
    EXPECT_EQ(factory::creates, 0); // registration loads nothing

    // The first load calls create; the second load returns the same plug-in without creating
    // again, as the creates count of 1 confirms.
    Plugin* plugin = manager.loadPlugin("staticfoo.so");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(manager.loadPlugin("StaticFoo"), plugin);
    EXPECT_EQ(manager.findPlugin("libstaticfoo.so"), plugin);
    EXPECT_TRUE(manager.isPluginLoader("STATICFOO"));
    EXPECT_EQ(factory::creates, 1);
    EXPECT_TRUE(log.contains("[PluginManager] static plugin loaded key=staticfoo path=staticfoo.so"));

    // Unloading calls destroy once and drops the entry, so a second unload of the same name fails
    // and is logged with its key.
    EXPECT_TRUE(manager.unloadPlugin("StaticFoo"));
    EXPECT_EQ(factory::destroys, 1);
    EXPECT_EQ(manager.findPlugin("staticfoo"), nullptr);
    EXPECT_FALSE(manager.unloadPlugin("StaticFoo"));
    EXPECT_FALSE(manager.unloadPlugin(""));
    EXPECT_TRUE(log.contains("[PluginManager] unload failed, plugin not loaded path=StaticFoo key=staticfoo"));
    EXPECT_TRUE(log.contains("[PluginManager] unload failed, empty plugin key path="));
}

TEST(SceneBridgePluginManager, TheTestPluginLoadsByBareNameAndStreamsAMesh)
{
    PluginManager& manager = PluginManager::getInstance();
    const std::int64_t liveBefore = test::liveEngineObjects();
    // A bare name is looked up in the test folder as libTestDataPlugin.so, which isMapped
    // confirms.
    Plugin* plugin = manager.loadPlugin("TestDataPlugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(isMapped("libTestDataPlugin.so"));
    // Dynamic entries are keyed by the exact name they were loaded with.
    EXPECT_EQ(manager.findPlugin("TestDataPlugin"), plugin);
    // Unlike static entries, the lower-cased name does not find a dynamic entry.
    EXPECT_EQ(manager.findPlugin("testdataplugin"), nullptr);
    EXPECT_EQ(manager.loadPlugin("TestDataPlugin"), plugin);

    // Type information crosses the library boundary.
    auto* lod = dynamic_cast<LodPlugin*>(plugin);
    ASSERT_NE(lod, nullptr);
    auto* testPlugin = dynamic_cast<test::TestLodPlugin*>(plugin);
    ASSERT_NE(testPlugin, nullptr);

    LodModelProfile profile;
    EXPECT_TRUE(lod->queryModelProfile("model", profile));
    EXPECT_EQ(profile.pointCount, 15u);
    {
        std::shared_ptr<LodMesh> mesh = lod->loadLodMesh("model");
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->isManaged());
        EXPECT_EQ(mesh->getSourceLocator(), "model");
        EXPECT_EQ(testPlugin->liveExecutors(), 1);
        // Both releases happen while the test still holds the mesh; closing the scope then drops
        // the test's own reference, leaving the rest to the runtime's threads.
        EXPECT_TRUE(lod->unloadLodMesh(mesh->getId()));
        EXPECT_TRUE(mesh->unregisterBinding());
    }
    // The LOD runtime lets go of the executor and the mesh's engine objects on its own threads.
    EXPECT_TRUE(eventually([&] { return testPlugin->liveExecutors() == 0; })) << testPlugin->liveExecutors();
    // Comparing with the count taken before loading keeps objects made by other tests out of the
    // check.
    EXPECT_TRUE(eventually([&] { return test::liveEngineObjects() == liveBefore; }))
        << test::liveEngineObjects() << " live engine objects, " << liveBefore << " before";

    EXPECT_TRUE(manager.unloadPlugin("TestDataPlugin"));
    EXPECT_EQ(manager.findPlugin("TestDataPlugin"), nullptr);
    // The library stays mapped: executors whose code lives there may still be held.
    EXPECT_TRUE(isMapped("libTestDataPlugin.so"));
}

TEST(SceneBridgePluginManager, BrokenLibrariesAreRefusedOrKept)
{
    test::LogCapture log;
    PluginManager& manager = PluginManager::getInstance();

    // A library without a CreatePlugin symbol is refused and is no longer mapped afterwards.
    EXPECT_EQ(manager.loadPlugin("FixtureNoCreatePlugin"), nullptr);
    EXPECT_TRUE(log.contains("[PluginManager] CreatePlugin symbol not found path=FixtureNoCreatePlugin"));
    EXPECT_FALSE(isMapped("libFixtureNoCreatePlugin.so"));

    EXPECT_EQ(manager.loadPlugin("libFixtureNullCreatePlugin.so"), nullptr);
    EXPECT_TRUE(log.contains("[PluginManager] CreatePlugin returned null path=libFixtureNullCreatePlugin.so"));
    EXPECT_FALSE(isMapped("libFixtureNullCreatePlugin.so"));

    // A library lacking DestroyPlugin loads, but it cannot be unloaded, so its entry stays and
    // findPlugin still returns it.
    Plugin* kept = manager.loadPlugin("FixtureNoDestroyPlugin");
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(manager.unloadPlugin("FixtureNoDestroyPlugin"));
    EXPECT_TRUE(log.contains("[PluginManager] unload failed, DestroyPlugin symbol missing path=FixtureNoDestroyPlugin"));
    EXPECT_EQ(manager.findPlugin("FixtureNoDestroyPlugin"), kept);
}

TEST(SceneBridgePluginManager, NamesOutsideTheExecutableFolderAreRefused)
{
    test::LogCapture log;
    PluginManager& manager = PluginManager::getInstance();
    // A link inside the folder that leads out of it.
    const fs::path link = fs::path(kTestFolder) / "libEscapingPlugin.so";
    fs::remove(link);
    // The link points at the folder's parent, so EscapingPlugin, resolved inside the folder, ends
    // up outside it.
    fs::create_symlink(fs::canonical(fs::path(kTestFolder) / ".."), link);
    // A relative path upward, an absolute system library, the escaping link and a name with no
    // file: each must fail with the same open-failure log line.
    const std::string cases[] = {
        "../bin/libSceneBridge.so",
        "/lib/x86_64-linux-gnu/libm.so.6",
        "EscapingPlugin",
        "NoSuchPlugin",
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        // The log is cleared per case, so contains sees only this name's line.
        log.clear();
        EXPECT_EQ(manager.loadPlugin(name), nullptr);
        EXPECT_TRUE(log.contains("[PluginManager] failed to open plugin module path=" + name));
    }
    fs::remove(link);
}

} // namespace
} // namespace mervik::SceneBridge
