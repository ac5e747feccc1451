/*
 * Maps file paths and node content references to paths relative to a local model's folder, and
 * checks them as regular files through a directory descriptor that the constructor opens once.
 * relativeForm normalises the part after the folder's prefix and refuses anything that leaves the
 * folder; for nodes, whether each content base lies inside the folder is worked out once and kept.
 * The free functions shape file names in messages relative to the model's folder.
 */
#include "ModelFolder.h"

#include <RadianceLoader/JsonReader.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace radiance {

namespace {

bool namesUrl(std::string_view text) { return text.find("://") != std::string_view::npos; }

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

bool normaliseRelativePath(std::string_view path, std::string& out)
{
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // Empty paths and paths that begin with a separator fail.
    if (path.empty() || separator(path.front()))
        return false;
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !separator(path[j]))
            ++j;
        const std::string_view part = path.substr(i, j - i);
        // A ".." with nothing left to drop would leave the folder and fails: "a/../../b" fails,
        // while "a/./b//c" becomes "a/b/c".
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string normal;
    normal.reserve(path.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k)
            normal += '/';
        normal += parts[k];
    }
    // A path that cancels out, such as "a/..", gives "."; a trailing separator is kept as '/', so
    // "a\b\" becomes "a/b/".
    if (normal.empty())
        normal = ".";
    else if (separator(path.back()))
        normal += '/';
    out = std::move(normal);
    return true;
}

ModelFolder::ModelFolder(const std::string& modelPath)
{
    if (modelPath.empty() || namesUrl(modelPath)) {
        m_local = false;
        return;
    }
    // The normal form of the file's folder, as the documents' own bases state theirs.
    m_folder = resolveContentPath(modelPath, "x");
    m_folder.pop_back();
    m_descriptor = ::open(m_folder.empty() ? "." : m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

ModelFolder::~ModelFolder()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ModelFolder::relativeForm(const std::string& path, std::string& out) const
{
    if (!m_local || path.empty() || namesUrl(path))
        return false;
    // The folder written without its trailing separator also maps to "."; with m_folder "m/", the
    // path "m" gives ".".
    if (path.size() + 1 == m_folder.size() && startsWith(m_folder, path)) {
        out = ".";
        return true;
    }
    if (!startsWith(path, m_folder))
        return false;
    if (path.size() == m_folder.size()) {
        out = ".";
        return true;
    }
    // The rest after the folder prefix is normalised, so "m/a/../b" gives "b" and "m/../b" fails.
    return normaliseRelativePath(std::string_view(path).substr(m_folder.size()), out);
}

bool ModelFolder::relativeForm(const TilesetNode& node, std::string& out)
{
    if (!m_local || node.contentReferenceAbsolute || node.contentReference.empty())
        return false;
    // A reference without a base is taken as a path of its own.
    if (!node.contentBase)
        return relativeForm(node.contentReference, out);
    if (namesUrl(node.contentReference))
        return false;
    // The result for each base is found once and kept by the base's address.
    auto found = m_bases.find(node.contentBase.get());
    if (found == m_bases.end()) {
        BaseFolder folder;
        folder.base = node.contentBase;
        const std::string& prefix = node.contentBase->prefix;
        std::string relative;
        if (!namesUrl(node.contentBase->documentPath) && startsWith(prefix, m_folder)) {
            folder.inside = prefix.size() == m_folder.size() ||
                            normaliseRelativePath(std::string_view(prefix).substr(m_folder.size()), relative);
            // A base at the folder itself gets an empty relative part.
            folder.relative = folder.inside && relative != "." ? relative : std::string();
        }
        found = m_bases.emplace(node.contentBase.get(), std::move(folder)).first;
    }
    const BaseFolder& folder = found->second;
    if (!folder.inside)
        return false;
    // When contentReferencePlain is set, the reference is appended as written and is not
    // normalised.
    if (node.contentReferencePlain) {
        out.reserve(folder.relative.size() + node.contentReference.size());
        out.assign(folder.relative).append(node.contentReference);
        return true;
    }
    return normaliseRelativePath(folder.relative + node.contentReference, out);
}

bool ModelFolder::isRegularFile(const std::string& relative)
{
    struct stat info {};
    // A zero flag makes fstatat follow symbolic links, so a link to a regular file counts as one.
    return m_descriptor >= 0 && !relative.empty() && ::fstatat(m_descriptor, relative.c_str(), &info, 0) == 0 &&
           S_ISREG(info.st_mode);
}

std::string shownFileName(const std::string& modelPath, const std::string& path)
{
    const std::string folder = pathToUtf8(pathFromUtf8(modelPath).parent_path());
    // A path inside the model's folder is shown relative to that folder; any other path is shown
    // by its file name alone.
    if (!folder.empty() && isPathInsideRoot(folder, path)) {
        std::size_t cut = folder.size();
        while (cut < path.size() && path[cut] == '/')
            ++cut;
        if (cut < path.size())
            return toValidUtf8(path.substr(cut));
    }
    return toValidUtf8(pathToUtf8(pathFromUtf8(path).filename()));
}

std::string problemInModel(const std::string& modelPath, const std::string& path, const std::string& problem)
{
    const std::string name = toValidUtf8(pathToUtf8(pathFromUtf8(path).filename()));
    // Only a message that begins with the file name followed by a space or a colon is rewritten;
    // for "a.json: bad" on "m/sub/a.json" in the model folder "m", the message becomes
    // "sub/a.json: bad".
    if (name.empty() || problem.size() <= name.size() || problem.compare(0, name.size(), name) != 0 ||
        (problem[name.size()] != ' ' && problem[name.size()] != ':'))
        return problem;
    return shownFileName(modelPath, path) + problem.substr(name.size());
}

} // namespace radiance
