/* Hexar render engine: the 2D family.
 *
 * 2D handles follow the conventions of hxr.h: each is one reference released by its own
 * ...HandleDestroy function, null handles are accepted everywhere, changes take a writer first.
 */
#ifndef HEXAR_HXR2D_H
#define HEXAR_HXR2D_H

#include "hxr.h"

HXR_BEGIN_DECLS

/* ---- Handles ---------------------------------------------------------------------------------- */

typedef struct Hxr2dTexture_* Hxr2dTextureHandle;
typedef struct Hxr2dTextureWriter_* Hxr2dTextureWriterHandle;

/* ---- Textures --------------------------------------------------------------------------------- */

Hxr2dTextureWriterHandle hxr2dCreateTextureWriter(void);
void hxr2dTextureWriterHandleDestroy(Hxr2dTextureWriterHandle writer);
/* An encoded image (PNG, JPEG, ...) of count bytes, decoded at once; null when the bytes are no
 * readable image or its size is zero or too large. The bytes are read during the call only. */
Hxr2dTextureHandle hxr2dCreateTexture2D(Hxr2dTextureWriterHandle writer, const uint8_t* bytes, uint64_t count);
void hxr2dSetTextureBusinessId(Hxr2dTextureWriterHandle writer, Hxr2dTextureHandle texture, uint64_t id);
void hxr2dTextureHandleDestroy(Hxr2dTextureHandle texture);

/* ---- Scenes, scene writers, path writers ------------------------------------------------------ */

typedef struct Hxr2dScene_* Hxr2dSceneHandle;
typedef struct Hxr2dNode_* Hxr2dNodeHandle;
typedef struct Hxr2dSceneWriter_* Hxr2dSceneWriterHandle;
typedef struct Hxr2dPathWriter_* Hxr2dPathWriterHandle;
/* What nodes carry: graphics (a path drawn on a node), clippings (an outline path) and paths. */
typedef struct Hxr2dGraphic_* Hxr2dGraphicHandle;
typedef struct Hxr2dClipping_* Hxr2dClippingHandle;
typedef struct Hxr2dPath_* Hxr2dPathHandle;

typedef struct Hxr2dPoint {
    double x;
    double y;
} Hxr2dPoint;

/* A 2D scene with its root node; background (0, 0, 0, 1), id 0. */
Hxr2dSceneHandle hxr2dCreateScene(void);
void hxr2dSceneHandleDestroy(Hxr2dSceneHandle scene);
Hxr2dSceneWriterHandle hxr2dCreateSceneWriter(Hxr2dSceneHandle scene);
void hxr2dSceneWriterHandleDestroy(Hxr2dSceneWriterHandle writer);
void hxr2dSetSceneBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dSceneHandle scene, uint64_t id);
void hxr2dSetSceneBackgroundColor(Hxr2dSceneWriterHandle writer, Hxr2dSceneHandle scene, float r, float g,
                                  float b, float a);
/* Paths and their commands are written through a path writer (not bound to a scene). */
Hxr2dPathWriterHandle hxr2dCreatePathWriter(void);
void hxr2dPathWriterHandleDestroy(Hxr2dPathWriterHandle writer);

/* A new empty path; its commands are written through path writers. */
Hxr2dPathHandle hxr2dCreatePath(Hxr2dPathWriterHandle writer);
void hxr2dSetPathBusinessId(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, uint64_t id);
/* Removes all commands of the path. */
void hxr2dClearPath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path);
void hxr2dPathHandleDestroy(Hxr2dPathHandle path);

/* ---- Path commands ---------------------------------------------------------------------------- */

/* Every command is appended to the path in call order; points are read during the call only; angles
 * are in degrees. A command without its path writer, path or points does nothing. */

/* A point marker (drawn as a small square). */
void hxr2dPathPoint(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point);
/* Marks a laid-out text box (lower corner, size); draws nothing. */
void hxr2dPathText(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* boxMin,
                   const Hxr2dPoint* boxSize, double fontSize);
/* Starts a sub-path. */
void hxr2dPathMoveTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point);
/* Without a current point a line starts a sub-path there. */
void hxr2dPathLineTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* point);
void hxr2dPathQuadTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* control,
                     const Hxr2dPoint* end);
void hxr2dPathCubicTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* control1,
                      const Hxr2dPoint* control2, const Hxr2dPoint* end);
/* Closes the current sub-path back to its start. */
void hxr2dCloseSubPath(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path);
/* Circular arc from the current point through mid to end; collinear points give a line to end. */
void hxr2dPathArcTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* mid, const Hxr2dPoint* end);
/* A full circle as a closed figure of its own; the trailing value is ignored. */
void hxr2dPathCircle(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre, double radius,
                     int32_t reserved);
/* A full ellipse as a closed figure of its own, its major axis turned counter-clockwise from +x by rotation. */
void hxr2dPathEllipse(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                      double majorRadius, double minorRadius, double rotation, int32_t reserved);
/* Elliptic arcs. Angles are parameter angles: point(t) = centre + R cos t u + r sin t v, with u the major
 * axis turned counter-clockwise from +x by rotation and v its counter-clockwise perpendicular. The arc runs
 * from start to end counter-clockwise when the flag is set, else clockwise; equal angles give a full turn.
 * hxr2dPathEllipticArc starts a figure of its own; hxr2dPathEllipticArcTo continues the current one with a
 * line to the arc's start. */
void hxr2dPathEllipticArc(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                          double majorRadius, double minorRadius, double startAngle, double endAngle,
                          double rotation, int32_t counterClockwise);
void hxr2dPathEllipticArcTo(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, const Hxr2dPoint* centre,
                            double majorRadius, double minorRadius, double startAngle, double endAngle,
                            double rotation, int32_t counterClockwise);
/* A B-spline (NURBS when weightCount equals pointCount; 0 weights: non-rational) as a figure of its own.
 * It draws nothing unless knotCount = pointCount + degree + 1, the knots do not decrease, the domain is
 * not empty and every weight is positive. */
void hxr2dPathSpline(Hxr2dPathWriterHandle writer, Hxr2dPathHandle path, int32_t degree, const double* knots,
                     uint32_t knotCount, const Hxr2dPoint* points, uint32_t pointCount, const double* weights,
                     uint32_t weightCount);

/* ---- Line types and hatch styles ----------------------------------------------------------------- */

typedef struct Hxr2dStyleWriter_* Hxr2dStyleWriterHandle;
typedef struct Hxr2dLineType_* Hxr2dLineTypeHandle;
typedef struct Hxr2dHatch_* Hxr2dHatchHandle;

/* A text or shape element of a line type (24 bytes). */
typedef struct Hxr2dLineTypePathParams {
    int32_t elementType; /* 0, 1 or 2 */
    float rotation;
    int32_t rotationMode; /* 0, 1 or 2 */
    float scale;
    float offsetX;
    float offsetY;
} Hxr2dLineTypePathParams;

/* One line of a hatch pattern (40 bytes); the offset vector comes before the base point. */
typedef struct Hxr2dHatchPatternLine {
    float angle;
    float offsetX;
    float offsetY;
    float baseX;
    float baseY;
    uint32_t unused;
    const float* dashes;
    uint64_t dashCount;
} Hxr2dHatchPatternLine;

/* Style writers change line types and hatch styles; they are not bound to a scene. Line types and hatch
 * styles are kept, not drawn: no call binds them to a graphic. */
Hxr2dStyleWriterHandle hxr2dCreateStyleWriter(void);
void hxr2dStyleWriterHandleDestroy(Hxr2dStyleWriterHandle writer);

/* An empty line type, id 0. */
Hxr2dLineTypeHandle hxr2dCreateLineType(Hxr2dStyleWriterHandle writer);
void hxr2dSetLineTypeBusinessId(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, uint64_t id);
/* Appends a pen element: a positive length is a dash, a negative one a gap, 0 a dot. */
void hxr2dPushLineTypePen(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, float length);
/* Appends a text or shape element drawing path along the line; the line type keeps a reference to the
 * path and a copy of the parameters. Null parameters append nothing. */
void hxr2dPushLineTypePath(Hxr2dStyleWriterHandle writer, Hxr2dLineTypeHandle lineType, Hxr2dPathHandle path,
                           const Hxr2dLineTypePathParams* params);
/* Removes all elements (the line type comes first here). */
void hxr2dClearLineTypePattern(Hxr2dLineTypeHandle lineType, Hxr2dStyleWriterHandle writer);
void hxr2dLineTypeHandleDestroy(Hxr2dLineTypeHandle lineType);

/* An empty hatch style. */
Hxr2dHatchHandle hxr2dCreateHatch(Hxr2dStyleWriterHandle writer);
/* Appends one pattern line; its dashes are copied during the call. Null appends nothing. */
void hxr2dPushHatchPattern(Hxr2dStyleWriterHandle writer, Hxr2dHatchHandle hatch, const Hxr2dHatchPatternLine* line);
void hxr2dClearHatchPattern(Hxr2dStyleWriterHandle writer, Hxr2dHatchHandle hatch);
void hxr2dHatchHandleDestroy(Hxr2dHatchHandle hatch);

/* Extension: what a line type and a hatch style hold. An element is a pen (path null, length set) or a
 * path element (path borrowed while the line type keeps it). A pattern line's dashes point at the hatch's
 * own copy, valid until it is cleared or destroyed. False (record zeroed) out of range or on null. */
typedef struct Hxr2dLineTypeElement {
    float length;
    Hxr2dPathHandle path;
    Hxr2dLineTypePathParams params;
} Hxr2dLineTypeElement;
uint32_t hxr2dGetLineTypeElementCount(Hxr2dLineTypeHandle lineType);
bool hxr2dGetLineTypeElement(Hxr2dLineTypeHandle lineType, uint32_t index, Hxr2dLineTypeElement* element);
uint32_t hxr2dGetHatchPatternCount(Hxr2dHatchHandle hatch);
bool hxr2dGetHatchPattern(Hxr2dHatchHandle hatch, uint32_t index, Hxr2dHatchPatternLine* line);

/* ---- Clipping (2D) ---------------------------------------------------------------------------- */

/* A clipping without outline (it clips nothing); applied to a subtree with hxr2dSetNodeClipping. */
Hxr2dClippingHandle hxr2dCreateClipping(Hxr2dSceneWriterHandle writer);
/* The closed outline: what lies inside it is kept. The clipping keeps the path itself, so commands
 * written into it later change the outline; a path without commands clips nothing. Null removes it. */
void hxr2dSetClippingPath(Hxr2dSceneWriterHandle writer, Hxr2dClippingHandle clipping, Hxr2dPathHandle path);
void hxr2dSetClippingBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dClippingHandle clipping, uint64_t id);
void hxr2dClippingHandleDestroy(Hxr2dClippingHandle clipping);

/* ---- Nodes ------------------------------------------------------------------------------------ */

/* A new reference to the scene's root node; the caller destroys it after use. */
Hxr2dNodeHandle hxr2dGetSceneRoot(Hxr2dSceneHandle scene);
/* A new node below parent: identity matrix, visible, layer 0, id 0. */
Hxr2dNodeHandle hxr2dCreateChildNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle parent);
void hxr2dSetNodeBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, uint64_t id);
uint64_t hxr2dGetNodeBusinessId(Hxr2dNodeHandle node);
/* A hidden node hides its subtree. */
void hxr2dSetNodeVisible(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, bool visible);
/* The node's mask, else its parent's; 0x0001 at the top. */
void hxr2dSetNodeLayer(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, uint16_t mask);
/* Moves child (with its subtree) below parent; refused when child is a root or an ancestor of parent. */
void hxr2dAttachNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle parent, Hxr2dNodeHandle child);
/* Takes the node out of its parent; it lives on while referenced. */
void hxr2dDetachNode(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node);
/* Local transform, 3x3 column after column (translation at indices 6 and 7); world = parent world x local. */
void hxr2dSetNodeMatrix(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, const float m[9]);
/* One clipping per node, applied to its subtree; null removes it. */
void hxr2dSetNodeClipping(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, Hxr2dClippingHandle clipping);
void hxr2dNodeHandleDestroy(Hxr2dNodeHandle node);

/* ---- Viewers, scene views, readers (2D) -------------------------------------------------------- */

typedef struct Hxr2dViewer_* Hxr2dViewerHandle;
typedef struct Hxr2dSceneView_* Hxr2dSceneViewHandle;
typedef struct Hxr2dCamera_* Hxr2dCameraHandle;
typedef struct Hxr2dSceneReader_* Hxr2dSceneReaderHandle;
typedef struct Hxr2dPickListResult_* Hxr2dPickListResultHandle;
typedef struct Hxr2dPickAreaResult_* Hxr2dPickAreaResultHandle;

/* A 2D viewer on a surface; it draws the scene views it was last given, in that order. */
Hxr2dViewerHandle hxr2dCreateViewer(HxrSurfaceHandle surface);
void hxr2dViewerHandleDestroy(Hxr2dViewerHandle viewer);
void hxr2dSetViewerSceneViews(Hxr2dViewerHandle viewer, const Hxr2dSceneViewHandle* views, uint32_t count);
void hxr2dResizeViewer(Hxr2dViewerHandle viewer, uint32_t width, uint32_t height);
/* Draws and presents one frame synchronously: each scene view's viewport (its camera's view bound x
 * the viewer size) is filled with its scene's background colour and its graphics are stroked. */
void hxr2dRenderViewer(Hxr2dViewerHandle viewer);
/* Extension: the last presented frame as RGBA8 rows, top row first; false without a frame of exactly
 * that size or with a stride below width x 4. */
bool hxr2dReadViewerFrame(Hxr2dViewerHandle viewer, uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride);

/* A view of the writer's scene through the camera; null without camera. */
Hxr2dSceneViewHandle hxr2dCreateSceneView(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera);
void hxr2dSetSceneViewBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dSceneViewHandle view, uint64_t id);
void hxr2dSceneViewHandleDestroy(Hxr2dSceneViewHandle view);
Hxr2dSceneReaderHandle hxr2dCreateSceneReader(Hxr2dSceneViewHandle view);
void hxr2dSceneReaderHandleDestroy(Hxr2dSceneReaderHandle reader);

/* ---- Cameras (2D) ------------------------------------------------------------------------------ */

/* A camera hung on a node; the frustum f = {width, height, left, top} (y up) maps onto the viewport.
 * The node's world matrix places the camera. */
Hxr2dCameraHandle hxr2dCreateCamera(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, const float f[4]);
void hxr2dSetCameraFrustumBound(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, const float f[4]);
/* The viewport as fractions of the viewer, r = {width, height, x, y}, origin top left; (1, 1, 0, 0) at first. */
void hxr2dSetCameraViewBound(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, const float r[4]);
void hxr2dSetCameraBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dCameraHandle camera, uint64_t id);
void hxr2dCameraHandleDestroy(Hxr2dCameraHandle camera);
/* World point -> viewer pixel (origin top left, y down) and back, through the reader's scene view and
 * its viewer; (0, 0) when the view is in no viewer or the camera or viewport is degenerate. */
Hxr2dPoint hxr2dCameraProject(Hxr2dSceneReaderHandle reader, Hxr2dCameraHandle camera, Hxr2dPoint point);
Hxr2dPoint hxr2dCameraUnproject(Hxr2dSceneReaderHandle reader, Hxr2dCameraHandle camera, Hxr2dPoint point);

/* ---- Graphics and picks (2D) -------------------------------------------------------------------- */

/* A graphic showing path on node: stroked 1 px wide in one colour contrasting with the scene background,
 * inside the clipping outlines of its node and the node's ancestors (even-odd). The graphic keeps a
 * reference to the path, so later commands change what it draws. Null without node. */
Hxr2dGraphicHandle hxr2dCreateGraphic(Hxr2dSceneWriterHandle writer, Hxr2dNodeHandle node, Hxr2dPathHandle path);
/* The graphic draws that path from now on; null draws nothing. */
void hxr2dSetGraphicPath(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, Hxr2dPathHandle path);
void hxr2dSetGraphicBusinessId(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, uint64_t id);
/* Moves the graphic onto node (off its former node). */
void hxr2dAttachGraphic(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic, Hxr2dNodeHandle node);
/* Takes the graphic off its node; it lives on while referenced. */
void hxr2dDetachGraphic(Hxr2dSceneWriterHandle writer, Hxr2dGraphicHandle graphic);
uint64_t hxr2dGetGraphicBusinessId(Hxr2dGraphicHandle graphic);
/* A new reference to the graphic's node, or null. */
Hxr2dNodeHandle hxr2dGetGraphicNode(Hxr2dGraphicHandle graphic);
void hxr2dGraphicHandleDestroy(Hxr2dGraphicHandle graphic);

/* Point pick at a viewer pixel; packed = layer mask in bits 0-15, tolerance (float bits) in bits 32-63.
 * Hits: graphics on visible nodes of a matching layer whose drawn stroke passes within the tolerance
 * (pixels), each with the nearest point of its stroke in scene coordinates. */
Hxr2dPickListResultHandle hxr2dSceneViewPickList(Hxr2dSceneReaderHandle reader, float x, float y, uint64_t packed);
/* Filled through info, valid until the result is destroyed: the hit graphics, nearest first, each a new
 * reference the caller destroys, and one point (two floats) per graphic. */
typedef struct Hxr2dPickListInfo {
    uint32_t graphicCount;
    Hxr2dGraphicHandle* graphics;
    uint32_t pointCount;
    const float* points;
} Hxr2dPickListInfo;
void hxr2dGetPickListResultInfo(Hxr2dPickListResultHandle result, Hxr2dPickListInfo* info);
void hxr2dPickListResultHandleDestroy(Hxr2dPickListResultHandle result);

/* Rectangle pick between two viewer pixels; packed = layer mask in bits 0-15, area option in bits 32-63
 * (0: graphics fully inside, 1: touching). */
Hxr2dPickAreaResultHandle hxr2dSceneViewPickArea(Hxr2dSceneReaderHandle reader, float x1, float y1, float x2,
                                                 float y2, uint64_t packed);
/* Filled through info: the hit graphics, borrowed until the result is destroyed. */
typedef struct Hxr2dPickAreaInfo {
    uint32_t count;
    Hxr2dGraphicHandle* graphics;
} Hxr2dPickAreaInfo;
void hxr2dGetPickAreaResultInfo(Hxr2dPickAreaResultHandle result, Hxr2dPickAreaInfo* info);
void hxr2dPickAreaResultHandleDestroy(Hxr2dPickAreaResultHandle result);

HXR_END_DECLS

#endif
