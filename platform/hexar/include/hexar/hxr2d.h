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

HXR_END_DECLS

#endif
