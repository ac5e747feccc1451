// The writers of one engine change: paths through the open write batch's path writer (of any scene) or a
// fresh one, styles through a fresh style writer. A null writer means the change makes no engine call.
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

// The style writer of one line-type or hatch-style change: always a fresh one, closed when the change is
// done (style changes never use a write batch). A null writer means the change makes no engine call.
class StyleWriteContext
{
public:
    StyleWriteContext() : m_writer(hxr2dCreateStyleWriter()) {}
    StyleWriteContext(const StyleWriteContext&) = delete;
    StyleWriteContext& operator=(const StyleWriteContext&) = delete;

    Hxr2dStyleWriterHandle writer() const { return m_writer.get(); }
    explicit operator bool() const { return static_cast<bool>(m_writer); }

private:
    hxrcommon::UniqueHandle<Hxr2dStyleWriterHandle, &hxr2dStyleWriterHandleDestroy> m_writer;
};

// One style change: runs change(writer) with a fresh style writer, unless the style handle is null or no
// writer could be opened.
template <class Handle, class Change>
void writeStyle(Handle style, Change&& change)
{
    if (!style)
        return;
    StyleWriteContext context;
    if (context)
        change(context.writer());
}

inline Hxr2dPoint toHxrPoint(const geometry::Point2d& p)
{
    return Hxr2dPoint{p.x, p.y};
}

} // namespace mervik::SceneBridge
