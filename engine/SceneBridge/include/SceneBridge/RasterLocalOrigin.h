// Sharing one local origin between meshes rasterized on one thread. Positions of rasterized meshes are
// floats relative to a local origin; a program that builds several meshes that must line up exactly
// brackets them with begin/end on the building thread, and the first origin resolved inside the
// scope serves every later build in it. Scopes nest and are per thread; no locks.
#pragma once

#include <ShapeKernel/Point3d.h>

namespace mervik::SceneBridge {

// Opens a scope on the calling thread.
void beginRasterLocalOriginSharingScope();
// Closes the innermost open scope of the calling thread; nothing when none is open.
void endRasterLocalOriginSharingScope();
// Outside every scope: candidate. Inside: the origin of the innermost scope, which the first call in it
// sets to its candidate.
geometry::Point3d resolveSharedRasterLocalOrigin(const geometry::Point3d& candidate);

} // namespace mervik::SceneBridge
