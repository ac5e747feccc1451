// KSX containers: the entry document (the ".ksx" file a user opens), catalog documents holding the node
// tree, and the trajectory document, each JSON read with the plug-in's reader into plain records. Node
// content paths are resolved against the document that holds the node while it is parsed. Payload files
// (one SPZ stream each) are read by the KSX source, never here.
//
// Every parse returns false on a refused document and then leaves its record partly filled: callers
// parse into a fresh record and discard it on false. No text is reported; callers supply their own.
// Pure functions but for the file readers, which keep the last few documents: any thread, any number
// at once.
#pragma once

#include <RadianceLoader/TilesetDocument.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace radiance {

struct JsonValue;

struct KsxCoordinateSystem
{
    std::string srs;
    double origin[3] = {0.0, 0.0, 0.0};
    std::string upAxis;
};

struct KsxSpawnPoint
{
    double position[3] = {0.0, 0.0, 0.0};
    double direction[3] = {0.0, 0.0, 0.0};
    double up[3] = {0.0, 0.0, 1.0};
};

// As written in the entry, unresolved.
struct KsxAssets
{
    std::string trajectory;
    std::string environment;
    std::string collision;
};

struct KsxSummary
{
    std::uint64_t coarsestSplatCount = 0;
    std::uint64_t finestSplatCount = 0;
    std::uint64_t totalStoredSplats = 0;
    std::uint64_t totalStoredBytes = 0;
};

struct KsxEntryDocument
{
    std::string formatVersion;
    std::uint32_t shDegree = 0; // as declared; the source clamps it to 3
    KsxCoordinateSystem coordinateSystem;
    std::optional<KsxSpawnPoint> spawnPoint;
    std::optional<KsxAssets> assets;
    std::optional<KsxSummary> summary;
    TilesetNode root;
};

struct KsxTrajectoryKeyframe
{
    std::int64_t id = 0;
    std::string img_name;
    std::int32_t source_type = 0;
    std::int64_t project_id = -1;
    double fovx = 0.0;
    double fovy = 0.0;
    double position[3] = {0.0, 0.0, 0.0};
    double rotation[4] = {0.0, 0.0, 0.0, 1.0}; // in the order the document lists them
};

struct KsxTrajectoryDocument
{
    std::string format;
    std::string formatVersion;
    std::vector<KsxTrajectoryKeyframe> keyframes;
};

// True when path ends in ".ksx", ASCII letters compared case-insensitively.
bool isKsxPath(const std::string& path);

// An array of at least three numbers: the first three are written; otherwise false, xyz untouched.
bool readKsxVector3(const JsonValue& value, double xyz[3]);
// An object whose "min" and "max" are such arrays: written to the node's bounds; otherwise false and
// nothing written.
bool readKsxBounds(const JsonValue& value, TilesetNode& node);

// One node object and its subtree, content resolved against basePath (the holding document's path).
// depth counts the nodes above this one; a tree nested deeper than kMaxTilesetDepth is refused.
bool parseKsxNode(const JsonValue& value, const std::string& basePath, TilesetNode& node, int depth = 0);

// problem (may be null) gets why a document is refused, naming its file: for text that is no JSON the
// reader's message and the byte it stopped at ("entry.ksx: unterminated object at byte 120 of 120").
bool parseKsxEntry(const std::string& text, const std::string& entryPath, KsxEntryDocument& entry,
                   std::string* problem = nullptr);
// Writes the catalog's root node.
bool parseKsxCatalog(const std::string& text, const std::string& catalogPath, TilesetNode& root,
                     std::string* problem = nullptr);
// readTilesetDocumentFile for an entry and a catalog: each file parsed once while it keeps its identity.
DocumentFileRead readKsxEntryFile(const std::string& path, std::shared_ptr<const KsxEntryDocument>& entry,
                                  std::string& problem);
DocumentFileRead readKsxCatalogFile(const std::string& path, SharedTilesetNode& root, std::string& problem);
bool parseKsxTrajectory(const std::string& text, KsxTrajectoryDocument& trajectory);
bool parseKsxKeyframe(const JsonValue& value, KsxTrajectoryKeyframe& keyframe);

} // namespace radiance
