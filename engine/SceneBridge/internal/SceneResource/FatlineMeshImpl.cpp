/*
 * Holds owned copies of a fat line's positions and 16- and 32-bit indices, with its line settings
 * and width, and builds the engine fat line from them. The constructor and setConfig copy the
 * arrays first and then create a fresh engine mesh, so the engine reads the owned copies and never
 * the caller's buffers. getConfig hands back pointers into those copies, which stay valid only
 * until the next setConfig. The line and width setters store first and send only while the engine
 * mesh has a handle.
 */
#include "SceneResource/FatlineMeshImpl.h"

#include "SceneResource/OwnedMeshConfig.h"

namespace mervik::SceneBridge {

template <class T>
void FatlineMeshImpl::Owned<T>::assign(const T* source, std::uint32_t n)
{
    data.reset(copyMeshArray(source, n));
    // The count follows the copy: when copyMeshArray returns null the count is set to 0, so a null
    // array is never paired with a non-zero count.
    count = data ? n : 0;
}

FatlineMeshImpl::FatlineMeshImpl(std::uint64_t id, const FatlineMeshConfig& config) : id(id)
{
    copyArrays(config);
    createRuntimeMesh();
}

void FatlineMeshImpl::copyArrays(const FatlineMeshConfig& config)
{
    m_positions.assign(config.positions, config.positionCount);
    m_indices.assign(config.indices, config.indexCount);
    m_indices32.assign(config.indices32, config.index32Count);
    m_line = config.line;
    m_lineWidth = config.lineWidth;
}

void FatlineMeshImpl::setConfig(const FatlineMeshConfig& config)
{
    copyArrays(config);
    createRuntimeMesh();
}

FatlineMeshConfig FatlineMeshImpl::getConfig() const
{
    FatlineMeshConfig config;
    config.positions = m_positions.data.get();
    config.positionCount = m_positions.count;
    config.indices = m_indices.data.get();
    config.indexCount = m_indices.count;
    config.indices32 = m_indices32.data.get();
    config.index32Count = m_indices32.count;
    config.line = m_line;
    config.lineWidth = m_lineWidth;
    return config;
}

void FatlineMeshImpl::createRuntimeMesh()
{
    hxr3d::HxrMeshWriteContext context;
    // The engine data borrows the owned arrays for the create call; the aggregate order must
    // follow Hxr3dFatlineData's field order.
    const Hxr3dFatlineData data{m_positions.data.get(), m_positions.count,  m_indices.data.get(),
                                m_indices.count,        m_indices32.data.get(), m_indices32.count,
                                m_line.flag,            m_line.value0,     m_line.value1,
                                m_lineWidth};
    m_runtimeMesh = std::make_shared<hxr3d::HxrFatlineMesh>(hxr3dCreateFatlineMesh(context.writer(), &data));
}

template <class Send>
void FatlineMeshImpl::sendToRuntime(Send send)
{
    if (!isValid())
        return;
    hxr3d::HxrMeshWriteContext context;
    send(context.writer(), m_runtimeMesh->handle());
}

void FatlineMeshImpl::setLineConfig(const LineConfig& line)
{
    m_line = line;
    sendToRuntime([&](Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh) {
        // Built from m_line, stored just above, so the engine gets the same values lineConfig
        // returns.
        const Hxr3dLineConfig engineLine{m_line.flag, m_line.value0, m_line.value1};
        hxr3dSetFatlineMeshLineConfig(writer, mesh, &engineLine);
    });
}

void FatlineMeshImpl::setLineWidth(float width)
{
    m_lineWidth = width;
    sendToRuntime([&](Hxr3dMeshWriterHandle writer, Hxr3dMeshHandle mesh) {
        hxr3dSetFatlineMeshWidth(writer, mesh, m_lineWidth);
    });
}

} // namespace mervik::SceneBridge
