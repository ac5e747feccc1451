/* Text outline library: lays texts out in TrueType or stroke (shape) fonts and turns them, and named
 * shapes, into outline path commands.
 *
 * Fonts are known by the numeric ids their load calls give them. Every call is serialised inside the
 * library, so any thread may call at any time; a result stays readable until it is dropped, whatever
 * happens to the manager or its fonts meanwhile. Null arguments are accepted everywhere: creators and
 * generators answer null, loads false, views zeros.
 *
 * Path verbs: 0 move (1 point), 1 line (1 point), 2 quadratic (control, end), 3 cubic (two controls,
 * end), 4 close (no point). Points are in text units, y up.
 */
#ifndef TEXTOUTLINE_TEXTOUTLINE_H
#define TEXTOUTLINE_TEXTOUTLINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TextOutlineManager_* TextOutlineManagerHandle;
typedef struct TextOutlineResult_* TextOutlineResultHandle;
typedef struct ShapeOutlineResult_* ShapeOutlineResultHandle;

typedef struct TextOutlinePoint {
    double x;
    double y;
} TextOutlinePoint;

/* One text to lay out (48 bytes). */
typedef struct TextOutlineRequest {
    float fontSize;        /* text units per em (TrueType) or per shape-font height; must be > 0 */
    float lineHeightRatio; /* line pitch as a multiple of the font's line height; <= 0 counts as 1 */
    float track;           /* character spacing factor: every advance is multiplied by it; < 0 counts as 1 */
    float xScale;          /* horizontal scale of the glyphs and advances; <= 0 counts as 1 */
    float widthLimit;      /* lines break before exceeding this width (text units); 0: no limit */
    uint32_t reserved0;
    const char* text;      /* UTF-8, NUL-terminated; bad bytes read as U+FFFD */
    uint32_t fontId;
    uint8_t bold;          /* 1: outlines emboldened (TrueType) or strokes doubled (shape fonts) */
    uint8_t reserved1[3];
    float oblique;         /* slant in degrees, positive leans right: x += y tan(oblique) */
    uint32_t reserved2;
} TextOutlineRequest;

/* Where the text goes (24 bytes). Vertical alignment: 0 the box's top, 1 its middle, 2 its bottom at
 * y; horizontal: 0 lines start at x, 1 are centred on x, 2 end at x. Other values count as 0. */
typedef struct TextOutlineLayout {
    double x;
    double y;
    int32_t verticalAlign;
    int32_t horizontalAlign;
} TextOutlineLayout;

/* Decoration segments wanted (3 bytes, each 0 or 1). */
typedef struct TextDecorationFlags {
    uint8_t overline;
    uint8_t strikethrough;
    uint8_t underline;
} TextDecorationFlags;

/* A named shape of a shape font (16 bytes). */
typedef struct ShapeOutlineRequest {
    const char* name; /* NUL-terminated */
    uint32_t fontId;
    uint32_t reserved;
} ShapeOutlineRequest;

/* What a text result holds. The box is the laid-out text's: its lower corner and size; every glyph
 * counts its whole advance, whitespace included, and every line the font's full line height. The
 * decoration arrays hold segments, two points each, one segment per line. */
typedef struct TextOutlineCommandsView {
    uint8_t isStroke; /* 1: single-line strokes to draw as lines (shape fonts); 0: closed contours to fill */
    double boxX;
    double boxY;
    double boxWidth;
    double boxHeight;
    const uint32_t* verbs;
    uint64_t verbCount;
    const TextOutlinePoint* points;
    uint64_t pointCount;
    const TextOutlinePoint* overlinePoints;
    uint64_t overlinePointCount;
    const TextOutlinePoint* strikethroughPoints;
    uint64_t strikethroughPointCount;
    const TextOutlinePoint* underlinePoints;
    uint64_t underlinePointCount;
} TextOutlineCommandsView;

typedef struct ShapeCommandsView {
    const uint32_t* verbs;
    uint64_t verbCount;
    const TextOutlinePoint* points;
    uint64_t pointCount;
} ShapeCommandsView;

/* The text system manager: holds the fonts. Destroying it releases them (results live on). */
TextOutlineManagerHandle textOutlineCreateTextSystemManager(void);
void textOutlineDestroyTextSystemManager(TextOutlineManagerHandle manager);

/* Load a font from count bytes under fontId, replacing the font that id had. The library keeps its own
 * copy; the caller may free the bytes afterwards. False when the bytes are no readable font of that
 * kind: nothing is then known under that id. Shape fonts are in the stroke-font form of README.md. */
bool textOutlineLoadShxFont(TextOutlineManagerHandle manager, const uint8_t* bytes, uint64_t count, uint32_t fontId);
bool textOutlineLoadTrueTypeFont(TextOutlineManagerHandle manager, const uint8_t* bytes, uint64_t count,
                                 uint32_t fontId);

/* Lays the request's text out; an unknown font or a font size that is not positive gives an empty
 * result (no verbs, empty box at the position). Null only with a null argument. */
TextOutlineResultHandle textOutlineGenerateMultiTextPathCommands(TextOutlineManagerHandle manager,
                                                                 const TextOutlineRequest* request,
                                                                 const TextOutlineLayout* layout,
                                                                 const TextDecorationFlags* decorations);
/* Fills view from the result (zeros for a null result); the arrays stay valid until the result is dropped. */
void textOutlineViewOutlineCommandsResult(TextOutlineCommandsView* view, TextOutlineResultHandle result);
void textOutlineDropOutlineCommandsResult(TextOutlineResultHandle result);

/* The strokes of a named shape of a shape font, in units of the font's height (the shape's own
 * coordinates divided by it); an unknown font or name gives no verbs and no points. */
ShapeOutlineResultHandle textOutlineGenerateShapePathCommands(TextOutlineManagerHandle manager,
                                                              const ShapeOutlineRequest* request);
void textOutlineViewShapeCommandsResult(ShapeCommandsView* view, ShapeOutlineResultHandle result);
void textOutlineDropShapeCommandsResult(ShapeOutlineResultHandle result);

#ifdef __cplusplus
}
#endif

#endif
