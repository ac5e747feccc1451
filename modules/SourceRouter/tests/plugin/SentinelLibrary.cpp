// A library the plug-in manager must never open: loading it (its constructor runs at dlopen) creates
// the file named by TARSILON_TEST_SENTINEL_MARKER.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded()
{
    if (const char* path = std::getenv("TARSILON_TEST_SENTINEL_MARKER"))
        if (FILE* file = std::fopen(path, "w"))
            std::fclose(file);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* CreatePlugin()
{
    return nullptr;
}
