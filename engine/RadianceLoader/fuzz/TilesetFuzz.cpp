// Arbitrary text as a tileset document (and so as JSON): every input finishes, and a parsed tree's
// contents agree with their flags.
#include <RadianceLoader/JsonReader.h>
#include <RadianceLoader/TilesetDocument.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void check(const radiance::TilesetNode& node)
{
    if (node.hasContent != !node.contentPath().empty())
        std::abort();
    for (const radiance::TilesetNode& child : node.children)
        check(child);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    radiance::JsonDocument document;
    std::string error;
    if (radiance::parseJsonDocument(text, document, error) && document.root().next() != &document.root() + document.valueCount())
        std::abort();
    radiance::TilesetNode root;
    if (radiance::parseTilesetDocument(text, "/models/m/tileset.json", root))
        check(root);
    return 0;
}
