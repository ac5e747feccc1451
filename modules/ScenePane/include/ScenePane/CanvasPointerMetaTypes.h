#pragma once

#include <QMetaType>

#include <memory>

namespace mervik::SceneBridge {
class Scene;
class Viewer;
} // namespace mervik::SceneBridge

// The canvas's scene and viewer as they travel on the event bus (answers of GetCanvasScene and
// GetCanvasViewer).
Q_DECLARE_METATYPE(std::shared_ptr<mervik::SceneBridge::Scene>)
Q_DECLARE_METATYPE(std::shared_ptr<mervik::SceneBridge::Viewer>)
