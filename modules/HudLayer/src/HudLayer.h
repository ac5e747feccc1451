#pragma once

#include <TarsilonNavMode.h>
#include <TarsilonUiContribution.h>
#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>

class CanvasRightToolRegistry;
class CommandBarController;
class CommandBarOverlay;
class FileNameController;
class FileNameOverlay;
class NavigationGuideController;
class NavigationGuideOverlay;
class NavigationShortcutController;
class OverlayPresentationController;
class SpeedAdjustController;
class SpeedAdjustOverlay;
class ToolBarController;
class ToolBarOverlay;
class UxAcrylicContainer;
class UxPushButton;
struct PluginRenderModeSelection;
namespace TarsilonUiContribution {
class TitleBarRightItemContribution;
}

// The plug-in that puts the overlays over the canvas: command bar, right-hand tool bar with its
// contributed tools, file-name chip, navigation guide with its title-bar button, and the speed readout.
// It creates them and their controllers in preInitialize, wires the bus in initialize, registers the
// title-bar button in postInitialize and places the overlays through the main window's layout
// controller at each canvas-widget-ready (40). preStop hands contributed tools back and unregisters the
// button; stop deletes everything it made. Every life-cycle call answers true. GUI thread only.
class HudLayer : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    static const QString NavigationGuideEntryId;   // "Overlays.NavigationGuideEntry"

    HudLayer();
    ~HudLayer() override;   // releases its pointers; deletes nothing

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

    // Bus handlers.
    TarsilonUiContribution::CanvasRightToolResult onRegisterCanvasRightTool(
        TarsilonUiContribution::CanvasRightToolRegistration registration);
    TarsilonUiContribution::CanvasRightToolResult onUpdateCanvasRightTool(TarsilonUiContribution::CanvasRightToolUpdate update);
    TarsilonUiContribution::OperationResult onUnregisterCanvasRightTool(QString stableId);
    // Null, or no main-window controller: nothing is placed (a later call retries).
    void onCanvasWidgetReady(QObject* canvas);
    void onCanvasWindowReady(QObject* window);

    // What the module made, for the tests.
    UxAcrylicContainer* commandBarContainer() const;
    UxAcrylicContainer* toolBarContainer() const;
    UxAcrylicContainer* navigationGuideContainer() const;
    CommandBarOverlay* commandBarOverlay() const;
    FileNameOverlay* fileNameOverlay() const;
    NavigationGuideOverlay* navigationGuideOverlay() const;
    SpeedAdjustOverlay* speedAdjustOverlay() const;
    ToolBarOverlay* toolBarOverlay() const;
    UxPushButton* navigationGuideButton() const;
    OverlayPresentationController* presentationController() const;
    NavigationShortcutController* shortcutController() const;
    NavigationGuideController* navigationGuideController() const;
    FileNameController* fileNameController() const;

private:
    CanvasRightToolRegistry* rightToolRegistry() const;
    void onRenderModeRequested(const PluginRenderModeSelection& selection);
    void onNavModeRequested(NavMode mode);

    QPointer<UxAcrylicContainer> m_commandBarContainer;
    QPointer<UxAcrylicContainer> m_toolBarContainer;
    QPointer<CommandBarOverlay> m_commandBarOverlay;
    QPointer<CommandBarController> m_commandBarController;
    QPointer<FileNameOverlay> m_fileNameOverlay;
    QPointer<FileNameController> m_fileNameController;
    QPointer<OverlayPresentationController> m_presentationController;
    QPointer<UxAcrylicContainer> m_navigationGuideContainer;
    QPointer<NavigationGuideOverlay> m_navigationGuideOverlay;
    QPointer<NavigationGuideController> m_navigationGuideController;
    QPointer<NavigationShortcutController> m_shortcutController;
    QPointer<UxPushButton> m_navigationGuideButton;
    QPointer<SpeedAdjustOverlay> m_speedAdjustOverlay;
    QPointer<SpeedAdjustController> m_speedAdjustController;
    QPointer<ToolBarOverlay> m_toolBarOverlay;
    QPointer<ToolBarController> m_toolBarController;
    std::unique_ptr<TarsilonUiContribution::TitleBarRightItemContribution> m_navigationGuideEntry;
};
