/*
 * Loads font files from disk into a text outline library and records, per full path, the numeric
 * id each font was registered under. The class is a process-wide singleton. init joins three
 * default file names onto a directory, then loads two as SHX and one as TrueType, and does this
 * only once. loadFont reads the whole file, draws a fresh id from the process-wide atomic counter
 * and hands the bytes to the library; only when the library accepts them is the path mapped to the
 * id. Path lookups and the fallback choice among the defaults read that map.
 */
#include <SceneBridge/FontTypeManager.h>

#include "LoggerState.h"
#include "SceneResource/TextSystem.h"

#include <atomic>
#include <fstream>

namespace mervik::SceneBridge {

namespace {

// The last id handed out, for every registry object of the process; ids never go back, so a second
// registry object cannot hand out an id the library already holds for another font.
std::atomic<std::uint32_t> sFontBusinessId{0};

// Adds a slash only for a non-empty directory without one: ("fonts", "a.shx") and ("fonts/",
// "a.shx") both give "fonts/a.shx", and ("", "a.shx") gives "a.shx".
std::string joinFontPath(const std::string& directory, const std::string& name)
{
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + '/' + name;
}

} // namespace

FontTypeManager& FontTypeManager::getInstance()
{
    static FontTypeManager instance;
    return instance;
}

void FontTypeManager::init(const std::string& directory)
{
    // Returning early on a second call also keeps the default paths from being prefixed twice,
    // because each path member is overwritten with its joined form below.
    if (m_initialized)
        return;
    m_defaultShxPath = joinFontPath(directory, m_defaultShxPath);
    // The returned bytes are discarded; a failed load leaves no map entry, so getFontId gives
    // INVALID_ID for that path.
    loadFont(m_defaultShxPath, true);
    m_defaultBigShxPath = joinFontPath(directory, m_defaultBigShxPath);
    loadFont(m_defaultBigShxPath, true);
    m_defaultTtfPath = joinFontPath(directory, m_defaultTtfPath);
    loadFont(m_defaultTtfPath, false);
    m_initialized = true;
}

std::vector<char> FontTypeManager::loadFontFromFile(const std::string& path)
{
    // Opening at the end with ate lets tellg report the file size without a separate seek.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    // An empty file, a failed tellg (-1) and a file above kMaxFontFileBytes all yield an empty
    // vector, which loadFont treats as failure.
    if (size <= 0 || std::uint64_t(size) > kMaxFontFileBytes)
        return {};
    std::vector<char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), size))
        return {};
    return bytes;
}

std::vector<char> FontTypeManager::loadFont(std::string path, bool isShx)
{
    if (path.empty())
        return {};
    std::vector<char> bytes = loadFontFromFile(path);
    if (bytes.empty())
        return {};
    // fetch_add returns the previous value, so the first id is 1; the id is used up even if the
    // library then refuses the font.
    const std::uint32_t id = sFontBusinessId.fetch_add(1) + 1;
    TextOutlineManagerHandle manager = textSystemManager();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const bool loaded = isShx ? textOutlineLoadShxFont(manager, data, bytes.size(), id)
                              : textOutlineLoadTrueTypeFont(manager, data, bytes.size(), id);
    if (!loaded) {
        SCENEBRIDGE_LOG_WARN("FontTypeManager::loadFont, refused by the text outline library, filePath: {}, id: {}, "
                             "isShx: {}",
                             path, id, isShx);
        return {};
    }
    // Loading the same path again maps it to the newer id, and the older id is no longer reachable
    // through this map.
    m_fontIds[path] = id;
    SCENEBRIDGE_LOG_DEBUG("FontTypeManager::loadFont, filePath: {}, id: {}, isShx: {}", path, id, isShx);
    return bytes;
}

std::uint32_t FontTypeManager::getFontId(const std::string& path) const
{
    const auto it = m_fontIds.find(path);
    return it == m_fontIds.end() ? INVALID_ID : it->second;
}

bool FontTypeManager::isFontLoader(std::string path) const
{
    return m_fontIds.count(path) != 0;
}

std::uint32_t FontTypeManager::resolveFallbackFontId(bool preferShx) const
{
    // With preferShx the order is SHX, big SHX, TrueType; without it, TrueType, SHX, big SHX. The
    // first id that is not INVALID_ID wins. If all three are invalid, the third is returned, and
    // that is INVALID_ID.
    const std::uint32_t order[3] = {preferShx ? getDefaultShx() : getDefaultTTF(),
                                    preferShx ? getDefaultBigShx() : getDefaultShx(),
                                    preferShx ? getDefaultTTF() : getDefaultBigShx()};
    if (order[0] != INVALID_ID)
        return order[0];
    if (order[1] != INVALID_ID)
        return order[1];
    return order[2];
}

} // namespace mervik::SceneBridge
