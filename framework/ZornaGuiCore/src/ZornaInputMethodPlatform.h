#pragma once

// Internal to ZornaGuiCore: releasing the platform input context of a native window.

#include <QWindow>

#include <functional>

namespace ZornaInputMethodPlatform {

// Detaches the input context from the native window. The X11 and Wayland input methods follow
// Qt's ImEnabled query instead of a per-window association, so the default does nothing; tests
// install a recorder.
using ContextRemover = std::function<void(WId)>;
void setContextRemover(ContextRemover remover);
void removeInputContext(WId handle);

} // namespace ZornaInputMethodPlatform
