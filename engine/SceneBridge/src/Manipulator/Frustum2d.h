// What the 2D manipulators share.
#pragma once

namespace mervik::SceneBridge {

class Stage;

// The stage camera's visible rectangle widened on one axis, about its centre, to width / height, then
// pushed; nothing without stage or camera or for a zero or negative side.
void fitCameraFrustumToAspect(Stage* stage, int width, int height);

} // namespace mervik::SceneBridge
