// The C interface: one library-wide lock around every call; results are immutable once made.
#include "Fonts.h"
#include "Layout.h"

#include <textoutline/TextOutline.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <mutex>
#include <new>
#include <unordered_map>

// These pin the size and field offsets of each C struct shared with callers, so a header change
// that shifts them fails to compile.
static_assert(sizeof(TextOutlineRequest) == 48, "TextOutlineRequest is 48 bytes");
static_assert(offsetof(TextOutlineRequest, widthLimit) == 16 && offsetof(TextOutlineRequest, text) == 24
                  && offsetof(TextOutlineRequest, fontId) == 32 && offsetof(TextOutlineRequest, bold) == 36
                  && offsetof(TextOutlineRequest, oblique) == 40,
              "TextOutlineRequest layout");
static_assert(sizeof(TextOutlineLayout) == 24 && offsetof(TextOutlineLayout, verticalAlign) == 16
                  && offsetof(TextOutlineLayout, horizontalAlign) == 20,
              "TextOutlineLayout layout");
static_assert(sizeof(TextDecorationFlags) == 3, "TextDecorationFlags is 3 bytes");
static_assert(sizeof(ShapeOutlineRequest) == 16 && offsetof(ShapeOutlineRequest, fontId) == 8,
              "ShapeOutlineRequest layout");
static_assert(sizeof(TextOutlinePoint) == 16, "points are two doubles");

// Owns one FreeType library and the fonts loaded under caller-chosen ids; ids are separate for
// each manager.
struct TextOutlineManager_ {
    FT_Library library = nullptr;
    std::unordered_map<uint32_t, std::unique_ptr<textoutline::Font>> fonts;

    ~TextOutlineManager_()
    {
        fonts.clear(); // faces before their library
        if (library)
            FT_Done_FreeType(library);
    }
    // Returns null for an id with no font, which layoutText turns into an empty result at the
    // position.
    const textoutline::Font* font(uint32_t id) const
    {
        auto it = fonts.find(id);
        return it == fonts.end() ? nullptr : it->second.get();
    }
};

// The opaque handles are these structs; a result holds its own vectors and no pointer into a
// manager or font, so it can outlive both.
struct TextOutlineResult_ : textoutline::TextResult {
};
struct ShapeOutlineResult_ : textoutline::ShapeResult {
};

namespace {

// A single function-local mutex is shared by every manager and every entry point, views and drops
// included.
std::mutex& libraryLock()
{
    static std::mutex m;
    return m;
}

} // namespace

extern "C" {

TextOutlineManagerHandle textOutlineCreateTextSystemManager(void)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    // Returns null when allocation fails or when FreeType cannot initialise.
    auto* m = new (std::nothrow) TextOutlineManager_;
    if (m && FT_Init_FreeType(&m->library) != 0) {
        delete m;
        return nullptr;
    }
    return m;
}

void textOutlineDestroyTextSystemManager(TextOutlineManagerHandle manager)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    delete manager;
}

bool textOutlineLoadShxFont(TextOutlineManagerHandle manager, const uint8_t* bytes, uint64_t count, uint32_t fontId)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!manager)
        return false;
    // The old font under this id is removed first, so a refused load leaves the id empty rather
    // than keeping the previous font.
    manager->fonts.erase(fontId);
    auto font = textoutline::loadStrokeFont(bytes, count);
    if (!font)
        return false;
    manager->fonts[fontId] = std::move(font);
    return true;
}

bool textOutlineLoadTrueTypeFont(TextOutlineManagerHandle manager, const uint8_t* bytes, uint64_t count,
                                 uint32_t fontId)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!manager)
        return false;
    manager->fonts.erase(fontId);
    // FreeType faces are opened from this manager's library, so they must be released before it.
    auto font = textoutline::loadTrueType(manager->library, bytes, count);
    if (!font)
        return false;
    manager->fonts[fontId] = std::move(font);
    return true;
}

TextOutlineResultHandle textOutlineGenerateMultiTextPathCommands(TextOutlineManagerHandle manager,
                                                                 const TextOutlineRequest* request,
                                                                 const TextOutlineLayout* layout,
                                                                 const TextDecorationFlags* decorations)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    // All four pointers must be non-null; an unknown font id or null text is not an error and
    // gives an empty layout.
    if (!manager || !request || !layout || !decorations)
        return nullptr;
    auto* result = new (std::nothrow) TextOutlineResult_;
    if (!result)
        return nullptr;
    // Running out of memory during layout yields an emptied result rather than a partial one; the
    // handle is still returned and must be dropped.
    try {
        textoutline::layoutText(manager->font(request->fontId), *request, *layout, *decorations, *result);
    } catch (const std::bad_alloc&) {
        *static_cast<textoutline::TextResult*>(result) = {};
    }
    return result;
}

void textOutlineViewOutlineCommandsResult(TextOutlineCommandsView* view, TextOutlineResultHandle result)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!view)
        return;
    *view = TextOutlineCommandsView{};
    // The view was zeroed first, so a null result reads as empty.
    if (!result)
        return;
    view->isStroke = result->isStroke;
    view->boxX = result->box[0];
    view->boxY = result->box[1];
    view->boxWidth = result->box[2];
    view->boxHeight = result->box[3];
    // These pointers into the result stay valid until it is dropped; the lock covers only this
    // copy, not later reads through the view.
    view->verbs = result->verbs.data();
    view->verbCount = result->verbs.size();
    view->points = result->points.data();
    view->pointCount = result->points.size();
    view->overlinePoints = result->overline.data();
    view->overlinePointCount = result->overline.size();
    view->strikethroughPoints = result->strikethrough.data();
    view->strikethroughPointCount = result->strikethrough.size();
    view->underlinePoints = result->underline.data();
    view->underlinePointCount = result->underline.size();
}

void textOutlineDropOutlineCommandsResult(TextOutlineResultHandle result)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    delete result;
}

ShapeOutlineResultHandle textOutlineGenerateShapePathCommands(TextOutlineManagerHandle manager,
                                                              const ShapeOutlineRequest* request)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!manager || !request)
        return nullptr;
    auto* result = new (std::nothrow) ShapeOutlineResult_;
    // Apart from a null manager or request, the result is non-null. It is empty when the name is
    // null, the font is missing or not a stroke font, or the shape is unknown.
    if (!result || !request->name)
        return result;
    // dynamic_cast yields null for TrueType fonts, which have no named shapes.
    const auto* font = dynamic_cast<const textoutline::StrokeFont*>(manager->font(request->fontId));
    const int shape = font ? font->shapeNamed(request->name) : -1;
    if (shape < 0)
        return result;
    textoutline::CommandSink sink(result->verbs, result->points);
    // Dividing by the height, which the loader never lets be zero, gives coordinates as fractions
    // of it; a point 40 units from the origin in a height-100 font becomes 0.4.
    sink.setMap(1.0 / font->height(), 1.0 / font->height(), 0, 0, 0);
    try {
        font->outline(uint32_t(shape), false, sink);
    } catch (const std::bad_alloc&) {
        result->verbs.clear();
        result->points.clear();
    }
    return result;
}

void textOutlineViewShapeCommandsResult(ShapeCommandsView* view, ShapeOutlineResultHandle result)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    if (!view)
        return;
    *view = ShapeCommandsView{};
    if (!result)
        return;
    view->verbs = result->verbs.data();
    view->verbCount = result->verbs.size();
    view->points = result->points.data();
    view->pointCount = result->points.size();
}

void textOutlineDropShapeCommandsResult(ShapeOutlineResultHandle result)
{
    std::lock_guard<std::mutex> lock(libraryLock());
    delete result;
}

} // extern "C"
