/*
 * Registers the host's compiled Qt resources once per process, however often called.
 */
#include "TarsilonHostResources.h"

#include <QtGlobal>

static void initResourcesOnce()
{
    Q_INIT_RESOURCE(TarsilonHost);
}

void initTarsilonHostResources()
{
    static const bool done = (initResourcesOnce(), true);
    Q_UNUSED(done);
}
