// FontTypeManager: the registry of the fonts texts are drawn with. It reads TrueType and shape-font
// files, registers their bytes with the text outline library under ids it hands out, remembers which
// path got which id and names three default fonts with a fallback order between them.
//
// Ids come from one process-wide counter, 1 upward, shared by every registry object and never reused;
// 0 (INVALID_ID) is the answer of every lookup that finds nothing. Paths are keys as given: exact bytes,
// case-sensitive, not normalised. The registry has no lock: one thread at a time per object.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervik::SceneBridge {

class FontTypeManager
{
public:
    static constexpr std::uint32_t INVALID_ID = 0;
    // Font files above this size are refused like unreadable ones.
    static constexpr std::uint64_t kMaxFontFileBytes = 64ull * 1024 * 1024;

    FontTypeManager() = default;
    FontTypeManager(const FontTypeManager&) = default;
    FontTypeManager& operator=(const FontTypeManager&) = default;

    // The process-wide registry, created on first call.
    static FontTypeManager& getInstance();

    // Once per object: loads "simplex.shx", "gbcbig.shx" (shape fonts) and "arial.ttf" (TrueType) from
    // directory, in that order, and makes the joined paths "<directory>/<name>" the default keys. Missing
    // or refused files register nothing; the object counts as initialised all the same.
    void init(const std::string& directory);
    bool isInitialized() const { return m_initialized; }

    // Reads the file and registers it with the text outline library under a new id, entered under path
    // (a path loaded again gets a new id). Empty, with nothing registered, for an empty path, a missing,
    // unreadable, empty or oversized file (no id used) and for bytes the library refuses (the id is used
    // and stays unused). Else the file's bytes.
    std::vector<char> loadFont(std::string path, bool isShx);

    // The id registered under exactly this path, else INVALID_ID.
    std::uint32_t getFontId(const std::string& path) const;
    bool isFontLoader(std::string path) const;

    std::uint32_t getDefaultTTF() const { return getFontId(m_defaultTtfPath); }
    std::uint32_t getDefaultShx() const { return getFontId(m_defaultShxPath); }
    std::uint32_t getDefaultBigShx() const { return getFontId(m_defaultBigShxPath); }

    // The first registered default in the order shape font, big shape font, TrueType (preferShx) or
    // TrueType, shape font, big shape font; the third one's id (maybe INVALID_ID) when the first two
    // are not registered.
    std::uint32_t resolveFallbackFontId(bool preferShx) const;

private:
    static std::vector<char> loadFontFromFile(const std::string& path);

    std::unordered_map<std::string, std::uint32_t> m_fontIds;
    bool m_initialized = false;
    std::string m_defaultTtfPath = "arial.ttf";
    std::string m_defaultShxPath = "simplex.shx";
    std::string m_defaultBigShxPath = "gbcbig.shx";
};

} // namespace mervik::SceneBridge
