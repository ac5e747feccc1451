#pragma once
// Test helpers of the text parsers: a temporary folder, and a comma-decimal process locale.

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <stdlib.h>

namespace mervik::geometry::test {

// Switches the process to the first installed comma-decimal locale; false when none is installed.
inline bool setCommaDecimalLocale()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            return true;
    return false;
}

// Under CI (CI=true) the machine is set up with one (scripts/bootstrap.sh): there a missing comma-decimal
// locale fails the test instead of skipping it.
inline bool commaDecimalLocaleRequired()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// A fresh folder under the temporary directory, removed at the end.
class TempFolder
{
public:
    TempFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "shapekernel-XXXXXX").string();
        if (::mkdtemp(tmpl.data()))
            m_path = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes the bytes to a file of that name in the folder and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path p = m_path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace mervik::geometry::test
