// The fonts of the text tests: DejaVu Sans copied as "arial.ttf" and the sample stroke font written as
// "simplex.shx" into one folder of this run, loaded once into the process's font registry.
#pragma once

#include <SceneBridge/FontTypeManager.h>
#include <SceneBridge/IdManager.h>
#include <SceneBridge/TextPath.h>

#include "StrokeFontWriter.h"
#include "TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mervik::SceneBridge::test {

inline const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A new folder below this run's temporary root.
inline std::string freshFolder(const std::string& name)
{
    static int serial = 0;
    const std::string path =
        tarsilon::test::tempRoot().toStdString() + "/" + name + "-" + std::to_string(++serial);
    std::filesystem::create_directories(path);
    return path;
}

struct TextFonts
{
    std::string folder;
    std::uint32_t ttf = 0;
    std::uint32_t shx = 0;

    static const TextFonts& get()
    {
        static const TextFonts fonts = [] {
            TextFonts f;
            f.folder = freshFolder("fonts");
            std::filesystem::copy_file(kDejaVuSans, f.folder + "/arial.ttf");
            writeBytes(f.folder + "/simplex.shx", strokefont::sampleFont());
            FontTypeManager& registry = FontTypeManager::getInstance();
            registry.init(f.folder);
            f.ttf = registry.getDefaultTTF();
            f.shx = registry.getDefaultShx();
            return f;
        }();
        return fonts;
    }
};

// A mesh-backend text in a font of the test folder.
inline TextPath meshText(const std::string& content, std::uint32_t fontId, double fontSize = 10.0)
{
    TextPath text(IdManager::getInstance().getId(), TextPathBackend::Mesh);
    text.setContent(content);
    text.setFontType(fontId);
    text.setFontSize(fontSize);
    return text;
}

} // namespace mervik::SceneBridge::test
