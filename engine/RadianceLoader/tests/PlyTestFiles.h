// PLY files the tests write: a header from lines, float records in the order of the property list,
// files cut or grown to a size (sparse), and a scratch directory per test binary.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace plytest {

// A folder of the test program's own under the temporary folder, removed with everything in it when
// the program ends (failed tests included).
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::error_code ec;
        const std::string base = std::filesystem::temp_directory_path(ec).string();
        std::string pattern = (ec || base.empty() ? std::string("/tmp") : base) + "/tarsilon-ply-XXXXXX";
        if (::mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // A forked child leaves the folder to its parent.
        if (!m_path.empty() && ::getpid() == m_owner)
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    pid_t m_owner = ::getpid();
};

inline std::string scratchDir()
{
    static const ScratchFolder folder;
    return folder.path();
}

inline std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

// x y z f_dc_0..2 f_rest_0..(rest-1) opacity scale_0..2 rot_0..3, all float.
inline std::vector<std::string> gaussianProperties(int restCount)
{
    std::vector<std::string> names = {"x", "y", "z", "f_dc_0", "f_dc_1", "f_dc_2"};
    for (int i = 0; i < restCount; ++i)
        names.push_back("f_rest_" + std::to_string(i));
    for (const char* n : {"opacity", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1", "rot_2", "rot_3"})
        names.push_back(n);
    return names;
}

inline std::vector<std::string> floatPropertyLines(const std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    for (const auto& n : names)
        lines.push_back("property float " + n);
    return lines;
}

// "ply", the format, extra lines, the vertex element with its property lines, "end_header".
inline std::string plyHeader(std::uint64_t count, const std::vector<std::string>& propertyLines,
                             const std::string& extraLines = "", const std::string& eol = "\n",
                             const std::string& format = "format binary_little_endian 1.0")
{
    std::string h = "ply" + eol;
    if (!format.empty())
        h += format + eol;
    h += extraLines;
    h += "element vertex " + std::to_string(count) + eol;
    for (const auto& line : propertyLines)
        h += line + eol;
    return h + "end_header" + eol;
}

inline void writeBytes(const std::string& path, const std::string& header, const void* body, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), std::streamsize(header.size()));
    out.write(static_cast<const char*>(body), std::streamsize(size));
}

// A splat as its raw PLY values.
struct Splat
{
    float x = 0, y = 0, z = 0;
    float dc[3] = {0, 0, 0};
    std::vector<float> rest;
    float opacity = 0;
    float scale[3] = {0, 0, 0};
    float rot[4] = {1, 0, 0, 0};
};

inline std::vector<float> records(const std::vector<Splat>& splats, int restCount)
{
    std::vector<float> out;
    for (const Splat& s : splats) {
        out.insert(out.end(), {s.x, s.y, s.z, s.dc[0], s.dc[1], s.dc[2]});
        for (int i = 0; i < restCount; ++i)
            out.push_back(i < int(s.rest.size()) ? s.rest[std::size_t(i)] : 0.0f);
        out.insert(out.end(), {s.opacity, s.scale[0], s.scale[1], s.scale[2], s.rot[0], s.rot[1], s.rot[2], s.rot[3]});
    }
    return out;
}

inline std::string writeGaussianPly(const std::string& name, const std::vector<Splat>& splats, int restCount = 0,
                                    const std::string& extraLines = "")
{
    const std::string path = scratchPath(name);
    const std::vector<float> body = records(splats, restCount);
    writeBytes(path, plyHeader(splats.size(), floatPropertyLines(gaussianProperties(restCount)), extraLines),
               body.data(), body.size() * sizeof(float));
    return path;
}

// A header for count vertices followed by a hole up to the full size (nothing written).
inline std::string writeSparsePly(const std::string& name, std::uint64_t count, int restCount)
{
    const std::string path = scratchPath(name);
    const std::string header = plyHeader(count, floatPropertyLines(gaussianProperties(restCount)));
    writeBytes(path, header, nullptr, 0);
    const std::uint64_t stride = gaussianProperties(restCount).size() * 4;
    if (::truncate(path.c_str(), off_t(header.size() + count * stride)) != 0)
        return {};
    return path;
}

} // namespace plytest
