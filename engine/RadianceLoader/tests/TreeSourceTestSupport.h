// What the KSX and tileset source tests share: a fresh folder per test, node descriptions compared as
// the table of node states gives them, and payload attributes by name.
#pragma once

#include <SceneBridge/LodTypes.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace treetest {

class ScratchFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under the program's own temporary folder, which the test wrapper removes even after a kill.
        std::error_code ec;
        const std::string base = std::filesystem::temp_directory_path(ec).string();
        std::string pattern = (ec || base.empty() ? std::string("/tmp") : base) + "/tarsilon-tree-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string path(const std::string& relative) const { return dir + "/" + relative; }
    void remove(const std::string& relative) const { std::filesystem::remove(path(relative)); }

    std::string dir;
};

// contentState, expandable (materialize) and proxy of a description.
inline std::string state(const mervik::SceneBridge::LodVoxel& voxel)
{
    return std::to_string(voxel.contentState) + (voxel.materialize ? " expandable" : "") +
           (voxel.proxy ? " proxy" : "");
}

inline const mervik::SceneBridge::LodVoxelAttribute* attribute(const mervik::SceneBridge::LodVoxel& voxel,
                                                               const char* name)
{
    if (!voxel.payload)
        return nullptr;
    for (const auto& a : voxel.payload->attributes)
        if (a.name == name)
            return &a;
    return nullptr;
}

// The SH degree a payload or mesh info declares: 0 without a "GAUSSIAN_SH" layout.
template <typename Layouts>
int declaredShDegree(const Layouts& layouts)
{
    for (const auto& a : layouts)
        if (a.name == "GAUSSIAN_SH")
            return a.semanticParam;
    return 0;
}

} // namespace treetest
