/*
 * A function-local static ManagerHolder creates the handle on the first call, and its destructor
 * releases it at exit.
 */
#include "SceneResource/TextSystem.h"

namespace mervik::SceneBridge {

namespace {

struct ManagerHolder
{
    TextOutlineManagerHandle handle = textOutlineCreateTextSystemManager();
    ~ManagerHolder() { textOutlineDestroyTextSystemManager(handle); }
};

} // namespace

TextOutlineManagerHandle textSystemManager()
{
    static ManagerHolder holder;
    return holder.handle;
}

} // namespace mervik::SceneBridge
