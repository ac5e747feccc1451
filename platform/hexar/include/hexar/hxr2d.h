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

HXR_END_DECLS

#endif
