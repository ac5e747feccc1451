// Test helpers over the outside splat fixtures (tests/fixtures/outside): their paths, whole files and
// all-float binary PLY tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace splatfixtures {

// Appends name, unchecked, to the fixture folder under the build's source directory.
inline std::string fixturePath(const std::string& name)
{
    return std::string(TARSILON_SOURCE_DIR) + "/tests/fixtures/outside/" + name;
}

inline std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, which callers take as a missing
    // fixture.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary little-endian PLY whose vertex properties are all float: name → column, and the rows.
struct PlyTable
{
    std::size_t count = 0;
    std::map<std::string, std::size_t> columns;
    std::vector<float> values;
    float at(std::size_t row, const std::string& name) const
    {
        // Rows are stored back to back, each columns.size() floats wide; an unknown name makes
        // at() throw.
        return values[row * columns.size() + columns.at(name)];
    }
};

inline PlyTable readPly(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t end = text.find("end_header\n");
    PlyTable table;
    // Without the header terminator the table stays empty, with count 0 and no columns.
    if (end == std::string::npos)
        return table;
    std::istringstream header(text.substr(0, end));
    std::string line;
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string a, b, c;
        words >> a >> b >> c;
        if (a == "element" && b == "vertex")
            table.count = std::stoul(c);
        else if (a == "property" && b == "float")
            table.columns.emplace(c, table.columns.size());
    }
    table.values.resize(table.count * table.columns.size());
    // The 11 skipped bytes are the length of "end_header\n"; the body is copied raw, in host byte
    // order.
    std::memcpy(table.values.data(), bytes.data() + end + 11, table.values.size() * sizeof(float));
    return table;
}

} // namespace splatfixtures
