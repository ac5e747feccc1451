// The path writer of one change: the open write batch's (of any scene) when there is one, else a fresh
// writer closed when the change is done. A null writer means the change makes no engine call.
#pragma once

#include "Hexar/HxrObject.h"
#include "SceneGraphic/SceneWriteBatchScope.h"

#include <ShapeKernel/Point2d.h>

#include <hexar/hxr2d.h>

namespace mervik::SceneBridge {

class PathWriteContext
{
public:
    PathWriteContext()
    {
        if (const SceneWriterSet* set = SceneWriteBatchScope::findAnyActive()) {
            m_writer = set->path2d.get();
        } else {
            m_fresh = decltype(m_fresh)(hxr2dCreatePathWriter());
            m_writer = m_fresh.get();
        }
    }
    PathWriteContext(const PathWriteContext&) = delete;
    PathWriteContext& operator=(const PathWriteContext&) = delete;

    Hxr2dPathWriterHandle writer() const { return m_writer; }
    explicit operator bool() const { return m_writer != nullptr; }

private:
    hxrcommon::UniqueHandle<Hxr2dPathWriterHandle, &hxr2dPathWriterHandleDestroy> m_fresh;
    Hxr2dPathWriterHandle m_writer = nullptr;
};

inline Hxr2dPoint toHxrPoint(const geometry::Point2d& p)
{
    return Hxr2dPoint{p.x, p.y};
}

} // namespace mervik::SceneBridge
