/*
 * Turns the JSON text of KSX entry, catalog and trajectory documents into their structs, refusing
 * a document whose required members are missing or malformed. Entry and catalog texts must hold
 * one JSON object with a matching "format" string. Both then hand their "root" member to
 * parseNode, which walks the node tree recursively up to kMaxTilesetDepth and resolves content
 * URIs against one shared document base made from the document's path. Optional members are read
 * by small helpers that leave a field at its default when a member is absent or of another kind.
 */
#include <RadianceLoader/KsxDocument.h>

#include <RadianceLoader/JsonReader.h>

#include <cstddef>
#include <string_view>

namespace radiance {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// b must end in a zero byte; the two match only when both end together, so "KSX" against
// "ksx-catalog" is false because b still has characters left.
bool equalsIgnoringAsciiCase(std::string_view a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return i == a.size() && b[i] == '\0';
}

// Compares the tail copied out by substr, so "scene.KSX" ends with ".ksx".
bool endsWithIgnoringAsciiCase(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix.c_str());
}

// Callers treat an absent member and one of another kind alike: both give null.
const JsonValue* member(const JsonValue& object, const char* key, JsonKind kind)
{
    const JsonValue* value = findJsonMember(object, key);
    return value && value->kind == kind ? value : nullptr;
}

// A string member into field; false (field untouched) when absent or of another kind.
bool readString(const JsonValue& object, const char* key, std::string& field)
{
    const JsonValue* value = member(object, key, JsonKind::String);
    if (!value)
        return false;
    field = std::string(value->text());
    return true;
}

// A number of 0 or more into an unsigned field; negative values, NaN and other kinds are ignored.
template <typename Unsigned>
bool readCount(const JsonValue& object, const char* key, Unsigned& field)
{
    const JsonValue* value = member(object, key, JsonKind::Number);
    // NaN fails the test against zero, and negatives are refused before saturating; fractions
    // truncate (2.7 gives 2) and too-large values clamp to the maximum (1e30 gives 4294967295 in a
    // 32-bit field).
    return value && value->number >= 0 && saturateJsonInteger(value->number, field);
}

// The saturate result is dropped: NaN leaves the field as it was, out-of-range values clamp.
template <typename Signed>
void readSigned(const JsonValue& object, const char* key, Signed& field)
{
    if (const JsonValue* value = member(object, key, JsonKind::Number))
        saturateJsonInteger(value->number, field);
}

// An array of at least n numbers: the first n are written.
bool readNumbers(const JsonValue& value, double* out, std::size_t n)
{
    // Any non-number item fails the whole array, even one past n; out is written only once every
    // item was read, so [1,2,3,4] with n 3 writes 1,2,3 while [1,2,"x"] writes nothing.
    std::vector<double> numbers;
    if (!readJsonNumberArray(value, numbers) || numbers.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = numbers[i];
    return true;
}

bool readVector3Member(const JsonValue& object, const char* key, double xyz[3])
{
    const JsonValue* value = findJsonMember(object, key);
    return value && readKsxVector3(*value, xyz);
}

// Messages carry only the file-name part of path, made valid UTF-8.
std::string documentName(const std::string& path) { return toValidUtf8(pathToUtf8(pathFromUtf8(path).filename())); }

// The whole text of the document at path as one JSON object; false otherwise, with why in problem (may
// be null).
bool parseObjectDocument(const std::string& text, const std::string& path, JsonDocument& document, std::string* problem)
{
    std::string why;
    // parseJsonFileText already puts the document name and the byte offset into the message.
    if (!parseJsonFileText(text, documentName(path), document, why)) {
        if (problem)
            *problem = std::move(why);
        return false;
    }
    // A top-level array or scalar parses as JSON but is refused here.
    if (document.root().kind == JsonKind::Object)
        return true;
    if (problem)
        *problem = documentName(path) + " holds no JSON object";
    return false;
}

} // namespace

bool isKsxPath(const std::string& path) { return endsWithIgnoringAsciiCase(path, ".ksx"); }

bool readKsxVector3(const JsonValue& value, double xyz[3]) { return readNumbers(value, xyz, 3); }

bool readKsxBounds(const JsonValue& value, TilesetNode& node)
{
    if (value.kind != JsonKind::Object)
        return false;
    const JsonValue* min = findJsonMember(value, "min");
    const JsonValue* max = findJsonMember(value, "max");
    double low[3], high[3];
    // node is written only after both corners were read, so a failed read leaves its bounds as
    // they were.
    if (!min || !max || !readKsxVector3(*min, low) || !readKsxVector3(*max, high))
        return false;
    for (int a = 0; a < 3; ++a) {
        node.boundsMin[a] = low[a];
        node.boundsMax[a] = high[a];
    }
    return true;
}

namespace {

bool parseNode(const JsonValue& value, const std::shared_ptr<const TilesetDocumentBase>& base, TilesetNode& node, int depth)
{
    node = TilesetNode();
    // Reset first so fields of an earlier tree never leak in; on failure node may still hold what
    // was read before the error. Reaching the depth limit fails this node and with it every
    // ancestor.
    if (value.kind != JsonKind::Object || depth >= kMaxTilesetDepth)
        return false;
    if (const JsonValue* error = member(value, "geometricError", JsonKind::Number))
        node.geometricError = error->number;
    const JsonValue* bounds = findJsonMember(value, "bounds");
    // Bounds are the one required member of a node.
    if (!bounds || !readKsxBounds(*bounds, node))
        return false;

    if (const JsonValue* content = findJsonMember(value, "content")) {
        if (content->kind != JsonKind::Object)
            return false;
        const JsonValue* uri = member(*content, "uri", JsonKind::String);
        // An empty uri is treated as no content.
        if (uri && uri->size != 0)
            setTilesetContent(node, uri->text(), base);
        const JsonValue* format = member(*content, "format", JsonKind::String);
        // The node is a nested catalog only with content, and then when the format is
        // "ksx-catalog" in any case or contentIsTileset is already true after setTilesetContent.
        node.contentIsTileset = node.hasContent && ((format && equalsIgnoringAsciiCase(format->text(), "ksx-catalog")) ||
                                                    node.contentIsTileset);
    }

    if (const JsonValue* children = findJsonMember(value, "children")) {
        if (children->kind != JsonKind::Array)
            return false;
        // Children are sized before recursion so each is parsed in place; the first bad child
        // fails the whole node.
        node.children.resize(children->items().size());
        std::size_t i = 0;
        for (const JsonValue& child : children->items())
            if (!parseNode(child, base, node.children[i++], depth + 1))
                return false;
    }
    return true;
}

} // namespace

bool parseKsxNode(const JsonValue& value, const std::string& basePath, TilesetNode& node, int depth)
{
    return parseNode(value, makeTilesetDocumentBase(basePath), node, depth);
}

bool parseKsxEntry(const std::string& text, const std::string& entryPath, KsxEntryDocument& entry,
                   std::string* problem)
{
    // Only "format" (KSX in any case) and "formatVersion" (exactly "0.2") are required; every
    // other member is optional.
    entry = KsxEntryDocument();
    JsonDocument parsed;
    if (!parseObjectDocument(text, entryPath, parsed, problem))
        return false;
    const JsonValue& document = parsed.root();
    const auto notEntry = [&]() {
        if (problem)
            *problem = documentName(entryPath) + " is no KSX entry of format version 0.2";
        return false;
    };
    const JsonValue* format = member(document, "format", JsonKind::String);
    if (!format || !equalsIgnoringAsciiCase(format->text(), "KSX"))
        return notEntry();
    if (!readString(document, "formatVersion", entry.formatVersion) || entry.formatVersion != "0.2")
        return notEntry();
    readCount(document, "shDegree", entry.shDegree);

    if (const JsonValue* system = member(document, "coordinateSystem", JsonKind::Object)) {
        readString(*system, "srs", entry.coordinateSystem.srs);
        readVector3Member(*system, "origin", entry.coordinateSystem.origin);
        readString(*system, "upAxis", entry.coordinateSystem.upAxis);
    }

    if (const JsonValue* spawn = member(document, "spawnPoint", JsonKind::Object)) {
        KsxSpawnPoint point;
        // Each read call stands before "|| read" so it runs even when an earlier one succeeded;
        // the spawn point is kept when any of its three vectors was read, the rest staying at
        // their defaults.
        bool read = readVector3Member(*spawn, "position", point.position);
        if (const JsonValue* view = member(*spawn, "view", JsonKind::Object)) {
            read = readVector3Member(*view, "direction", point.direction) || read;
            read = readVector3Member(*view, "up", point.up) || read;
        }
        if (read)
            entry.spawnPoint = point;
    }

    if (const JsonValue* assets = member(document, "assets", JsonKind::Object)) {
        KsxAssets read;
        // Same pattern: each string is read, and the assets are kept when at least one was
        // present.
        bool any = readString(*assets, "trajectory", read.trajectory);
        any = readString(*assets, "environment", read.environment) || any;
        any = readString(*assets, "collision", read.collision) || any;
        if (any)
            entry.assets = read;
    }

    if (const JsonValue* summary = member(document, "summary", JsonKind::Object)) {
        KsxSummary read;
        bool any = readCount(*summary, "coarsestSplatCount", read.coarsestSplatCount);
        any = readCount(*summary, "finestSplatCount", read.finestSplatCount) || any;
        any = readCount(*summary, "totalStoredSplats", read.totalStoredSplats) || any;
        any = readCount(*summary, "totalStoredBytes", read.totalStoredBytes) || any;
        if (any)
            entry.summary = read;
    }

    const JsonValue* root = findJsonMember(document, "root");
    // The root node's content URIs resolve against the entry's own path.
    if (root && root->kind == JsonKind::Object && parseKsxNode(*root, entryPath, entry.root))
        return true;
    if (problem)
        *problem = documentName(entryPath) + " has no valid root node";
    return false;
}

bool parseKsxCatalog(const std::string& text, const std::string& catalogPath, TilesetNode& root, std::string* problem)
{
    root = TilesetNode();
    JsonDocument parsed;
    if (!parseObjectDocument(text, catalogPath, parsed, problem))
        return false;
    const JsonValue& document = parsed.root();
    const JsonValue* format = member(document, "format", JsonKind::String);
    if (!format || !equalsIgnoringAsciiCase(format->text(), "KSX-CATALOG")) {
        if (problem)
            *problem = documentName(catalogPath) + " is no KSX catalog";
        return false;
    }
    const JsonValue* node = findJsonMember(document, "root");
    // No kind check here: parseNode refuses a root that is not an object.
    if (node && parseKsxNode(*node, catalogPath, root))
        return true;
    if (problem)
        *problem = documentName(catalogPath) + " has no valid root node";
    return false;
}

bool parseKsxTrajectory(const std::string& text, KsxTrajectoryDocument& trajectory)
{
    trajectory = KsxTrajectoryDocument();
    JsonDocument parsed;
    std::string error;
    // Failure reports no message: callers get only false.
    if (!parseJsonDocument(text, parsed, error))
        return false;
    const JsonValue& document = parsed.root();
    const JsonValue* list = nullptr;
    // A bare array is taken as the keyframe list with no format check.
    if (document.kind == JsonKind::Array) {
        list = &document;
    } else if (document.kind == JsonKind::Object) {
        readString(document, "format", trajectory.format);
        readString(document, "formatVersion", trajectory.formatVersion);
        // An absent format passes; a present one must be either spelling in any case.
        if (!trajectory.format.empty() && !equalsIgnoringAsciiCase(trajectory.format, "KSX-TRAJECTORY") &&
            !equalsIgnoringAsciiCase(trajectory.format, "KSX_TRAJECTORY"))
            return false;
        // The first key present wins even when it holds no array, so "keyframes": 5 beside a valid
        // "frames" array fails below.
        for (const char* key : {"keyframes", "frames", "path"}) {
            list = findJsonMember(document, key);
            if (list)
                break;
        }
    }
    // An empty list is refused as well.
    if (!list || list->kind != JsonKind::Array || list->items().empty())
        return false;
    trajectory.keyframes.resize(list->items().size());
    std::size_t i = 0;
    // One bad keyframe fails the whole trajectory.
    for (const JsonValue& item : list->items())
        if (!parseKsxKeyframe(item, trajectory.keyframes[i++]))
            return false;
    return true;
}

bool parseKsxKeyframe(const JsonValue& value, KsxTrajectoryKeyframe& keyframe)
{
    // id, img_name, source_type, project_id, fovx and fovy are optional; a keyframe needs
    // "position" with at least 3 numbers and "rotation" with at least 4.
    keyframe = KsxTrajectoryKeyframe();
    if (value.kind != JsonKind::Object)
        return false;
    readSigned(value, "id", keyframe.id);
    readString(value, "img_name", keyframe.img_name);
    readSigned(value, "source_type", keyframe.source_type);
    readSigned(value, "project_id", keyframe.project_id);
    if (const JsonValue* fovx = member(value, "fovx", JsonKind::Number))
        keyframe.fovx = fovx->number;
    if (const JsonValue* fovy = member(value, "fovy", JsonKind::Number))
        keyframe.fovy = fovy->number;
    const JsonValue* rotation = findJsonMember(value, "rotation");
    return readVector3Member(value, "position", keyframe.position) && rotation &&
           readNumbers(*rotation, keyframe.rotation, 4);
}

} // namespace radiance
