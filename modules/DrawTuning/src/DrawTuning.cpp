#include "DrawTuning.h"

#include "RenderControlController.h"

DrawTuning::DrawTuning() = default;

// A controller still alive goes with the module as its child.
DrawTuning::~DrawTuning() = default;

ZornaModuleMetadata DrawTuning::getMetadata() const
{
    return ZornaModuleMetadata{QStringLiteral("DrawTuning"), 0};
}

bool DrawTuning::preInitialize(const QMap<QString, QVariant>&)
{
    return true;
}

bool DrawTuning::initialize()
{
    if (!m_controller)
        m_controller = new RenderControlController(this);
    return true;
}

bool DrawTuning::postInitialize()
{
    return true;
}

bool DrawTuning::preStop()
{
    return true;
}

// The controller's routes end with it.
bool DrawTuning::stop()
{
    delete m_controller.data();
    m_controller.clear();
    return true;
}

#include "moc_DrawTuning.cpp"
