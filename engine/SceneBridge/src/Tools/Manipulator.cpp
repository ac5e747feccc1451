/*
 * Defines the Manipulator destructor out of line with the default behaviour.
 */
#include <SceneBridge/Manipulator.h>

namespace mervik::SceneBridge {

Manipulator::~Manipulator() = default;

} // namespace mervik::SceneBridge
