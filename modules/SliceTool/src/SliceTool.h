#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

#include <memory>

class SectionPlaneCanvasRightToolContribution;
class SectionPlaneManipulationAdapter;
class SectionPlaneStateController;
class SectionPlaneUiController;

// The elevation section plane plug-in: builds the plane's state controller, its UI controller, the
// canvas manipulation adapter and the right-tool contribution, and tears them down on stop. Without a
// right-tool host the plane keeps working without its button.
class SliceTool : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    SliceTool();
    ~SliceTool() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

    SectionPlaneStateController* stateController() const;
    SectionPlaneUiController* uiController() const;
    SectionPlaneManipulationAdapter* manipulationAdapter() const;
    SectionPlaneCanvasRightToolContribution* rightToolContribution() const;

private:
    void releaseParts();

    QPointer<SectionPlaneUiController> m_uiController;
    QPointer<SectionPlaneStateController> m_stateController;
    QPointer<SectionPlaneManipulationAdapter> m_manipulationAdapter;
    std::unique_ptr<SectionPlaneCanvasRightToolContribution> m_rightToolContribution;
};
