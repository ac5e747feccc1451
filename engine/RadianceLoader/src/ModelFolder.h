// The folder of a model file and the files below it that its documents name, kept as paths relative to
// it: a folder path of any length is held once, however many files a model names, and files are looked
// up relative to the folder's open descriptor, so a look-up costs the relative path's components only.
// One walker at a time (not locked); the descriptor closes with the object.
#pragma once

#include <RadianceLoader/TilesetDocument.h>

#include <string>
#include <unordered_map>

namespace radiance {

class ModelFolder
{
public:
    // modelPath: the file the user opened (absolute or relative to the working folder).
    explicit ModelFolder(const std::string& modelPath);
    ~ModelFolder();
    ModelFolder(const ModelFolder&) = delete;
    ModelFolder& operator=(const ModelFolder&) = delete;

    // The location node's content reference names, in normal form relative to the model's folder
    // ("sub/a.glb"; a trailing '/' kept; "." for the folder itself); false, out unchanged, for an absolute
    // reference, a URL or one that leaves the folder: those are not read (isReferenceContained).
    bool relativeForm(const TilesetNode& node, std::string& out);
    // The same for a resolved path (as resolveContentPath gives).
    bool relativeForm(const std::string& path, std::string& out) const;
    // The full path of a relative form.
    std::string fullPath(const std::string& relative) const { return m_folder + relative; }
    // The folder with its trailing '/', or empty for the working folder.
    const std::string& folder() const { return m_folder; }
    // True when relative names a regular file (links followed), looked up below the folder.
    bool isRegularFile(const std::string& relative);

private:
    std::string m_folder;
    bool m_local = true; // false for a URL
    int m_descriptor = -1;
    // Per document base: the document's folder relative to the model's, with a trailing '/' unless
    // empty; the base is held so that its address is not reused while the walk runs.
    struct BaseFolder
    {
        std::shared_ptr<const TilesetDocumentBase> base;
        std::string relative;
        bool inside = false;
    };
    std::unordered_map<const TilesetDocumentBase*, BaseFolder> m_bases;
};

// A relative path in normal form: '/' separators ('\\' read as one), "." and empty steps dropped,
// "name/.." folded, "." when nothing is left; false for an empty path or one whose ".." leaves the
// start. A trailing separator is kept.
bool normaliseRelativePath(std::string_view path, std::string& out);

// A file a model's document names, as the user knows it: its path below the model's folder, else its
// name; valid UTF-8.
std::string shownFileName(const std::string& modelPath, const std::string& path);

// A reader's problem with a file, which starts with the file's own name ("c3.glb is cut short (…)"), with
// that name as shownFileName gives it ("sub/c3.glb is cut short (…)"); any other text unchanged.
std::string problemInModel(const std::string& modelPath, const std::string& path, const std::string& problem);

} // namespace radiance
