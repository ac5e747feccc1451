// The one text outline library manager of the process, shared by the font registry and the text
// outline code. Created on the first call from any thread (once, even when threads race) and destroyed
// at process exit when it was created.
#pragma once

#include <textoutline/TextOutline.h>

namespace mervik::SceneBridge {

TextOutlineManagerHandle textSystemManager();

} // namespace mervik::SceneBridge
