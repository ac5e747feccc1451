#include "Register/RasterizeMeshScheduler.h"

namespace mervik::SceneBridge {

RasterizeMeshScheduler& RasterizeMeshScheduler::instance()
{
    static RasterizeMeshScheduler scheduler;
    return scheduler;
}

void RasterizeMeshScheduler::pumpReadyResults() {}

} // namespace mervik::SceneBridge
