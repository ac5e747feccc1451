/*
 * A function-local static gives the process one mutex, created on first use.
 */
#include "SceneResource/GeometryCaches.h"

namespace mervik::SceneBridge {

std::mutex& geometryCacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace mervik::SceneBridge
