#pragma once

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

#include <memory>

class SystemMonitorController;
class SystemPerformanceFlyout;
class TarsilonPerformanceStatusButton;
namespace TarsilonUiContribution {
class CanvasBottomItemContribution;
}

// The performance-monitor plug-in: the frame-rate capsule in the right-hand zone of the canvas status bar
// and the flyout of live CPU, memory and GPU figures it opens. Every life-cycle call answers true; a
// refused status-bar item is only logged. GUI thread only.
class PerfWatch : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    PerfWatch();
    ~PerfWatch() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

private:
    void onCanvasFrameRateChanged(double fps);
    void onCanvasWidgetReady(QWidget* canvas);

    QPointer<TarsilonPerformanceStatusButton> m_statusButton;  // owned; no parent until placed
    QPointer<SystemPerformanceFlyout> m_flyout;                 // owned, a window of its own
    QPointer<SystemMonitorController> m_controller;             // a child of this module
    std::unique_ptr<TarsilonUiContribution::CanvasBottomItemContribution> m_bottomItem;
};
