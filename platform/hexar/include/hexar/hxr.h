/* Hexar render engine: conventions and process-wide calls.
 *
 * Every engine object is an opaque handle, null meaning none. A handle is one reference: each kind has
 * its own ...HandleDestroy function that releases it, and an object lives while a handle or a link
 * (a parent node, a model's node, a viewer's scene view ...) still refers to it. Every entry point
 * accepts null handles and then does nothing, answers null, false or zeros.
 * Changes take a writer as first argument; they take effect at once, destroying a writer only ends it.
 * Arrays passed by pointer are read during the call only.
 * Apart from the shared-bytes calls and the two streaming status queries, the engine is used from one
 * thread: the one that creates viewers and renders them (the GUI thread).
 */
#ifndef HEXAR_HXR_H
#define HEXAR_HXR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define HXR_BEGIN_DECLS extern "C" {
#define HXR_END_DECLS }
#else
#define HXR_BEGIN_DECLS
#define HXR_END_DECLS
#endif

HXR_BEGIN_DECLS

typedef struct HxrSurface_* HxrSurfaceHandle;

/* A drawing surface: a native window id (the X11 window of a QWindow, QWindow::winId()) or 0 for an
 * offscreen surface; the size is in device pixels and may be 0 until the viewer is resized. */
typedef struct HxrSurfaceDesc {
    uintptr_t nativeWindow;
    uint32_t width;
    uint32_t height;
} HxrSurfaceDesc;

/* Called with a message when the engine meets an unrecoverable error (lost context, shader build
 * failure, allocation failure); the failing call then behaves as failed. May run on any thread. */
typedef void (*HxrPanicHandler)(const char* message);

void hxrSetPanicHandler(HxrPanicHandler handler);

/* Process-wide preference for the fast splat path; answers the previous setting. */
bool hxrSetPreferRenderMode(bool prefer);

HxrSurfaceHandle hxrCreateSurface(const HxrSurfaceDesc* desc);
void hxrSurfaceHandleDestroy(HxrSurfaceHandle surface);

/* Extension: engine objects alive in the process (leak checks). */
uint64_t hxrLiveObjectCount(void);

HXR_END_DECLS

#endif
