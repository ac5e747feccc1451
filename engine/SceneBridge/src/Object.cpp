#include <SceneBridge/Object.h>

namespace mervik::SceneBridge {

// Out of line: the interfaces' dispatch tables live in the library.
Object::~Object() = default;

} // namespace mervik::SceneBridge
