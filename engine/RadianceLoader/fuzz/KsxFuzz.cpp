// Arbitrary text as a KSX entry, catalog and trajectory document: every input finishes, and accepted
// records agree with the reading rules (content flags, the format version, non-empty keyframe lists).
#include <RadianceLoader/KsxDocument.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void check(const radiance::TilesetNode& node)
{
    if (node.hasContent != !node.contentPath().empty() || (node.contentIsTileset && !node.hasContent))
        std::abort();
    for (const radiance::TilesetNode& child : node.children)
        check(child);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    radiance::KsxEntryDocument entry;
    if (radiance::parseKsxEntry(text, "/models/m/scene.ksx", entry)) {
        if (entry.formatVersion != "0.2")
            std::abort();
        check(entry.root);
    }
    radiance::TilesetNode root;
    if (radiance::parseKsxCatalog(text, "/models/m/sub/catalog.json", root))
        check(root);
    radiance::KsxTrajectoryDocument trajectory;
    if (radiance::parseKsxTrajectory(text, trajectory) && trajectory.keyframes.empty())
        std::abort();
    return 0;
}
