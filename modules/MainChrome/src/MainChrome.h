/*
 * Declares the window-frame module as a Qt plugin object. Q_PLUGIN_METADATA with this IID lets the
 * Qt plugin loader create it, and Q_INTERFACES lets qobject_cast reach its IZornaModule side. The
 * lifecycle overrides come from IZornaModule, the public handlers answer routes for navigation
 * nodes, headers, title-bar items and window events, and the private helpers build the window and
 * its pages. Controllers are held as plain pointers, widgets as QPointer, and the start-up context
 * as a MainChromeStartup::Context value.
 */
#pragma once

#include "MainChromeStartup.h"

#include <TarsilonResourceOpen.h>
#include <TarsilonUiContribution.h>
#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

// Only pointers and references to these types appear in this header, so forward declarations are
// enough and their headers are not pulled in here.
struct DataLoadResult;
class NewInstanceLaunchController;
class ResourceCenterView;
class TarsilonMainPage;
class UxFramelessWidget;
class WindowChromeController;
class WindowDataLoadUiController;
class WindowHostIntegrationBinder;
class WindowTitleBarController;
class ZornaLayoutWindowController;

// The window frame module: creates the main window with its two pages, wires the controllers that run the
// title bar, the chrome, the data-load feedback and new-window launching, and answers the main window's
// event-bus routes.
class MainChrome : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    MainChrome();
    ~MainChrome() override;

    ZornaModuleMetadata getMetadata() const override;
    // The context map has the same type that MainChromeStartup::Context::fromMap reads, so the
    // start-up keys declared with that function can arrive through it.
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

    // Route handlers.
    TarsilonUiContribution::OperationResult registerResourceCenterNavigationNode(
        const TarsilonUiContribution::ResourceCenterNavigationNodeRegistration& registration);
    TarsilonUiContribution::OperationResult updateResourceCenterNavigationNode(
        const TarsilonUiContribution::ResourceCenterNavigationNodeUpdate& update);
    TarsilonUiContribution::OperationResult unregisterResourceCenterNavigationNode(const QString& stableId);
    TarsilonUiContribution::OperationResult activateResourceCenterNavigationNode(
        const TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest& request);
    TarsilonUiContribution::OperationResult updateResourceCenterNavigationNodeBadge(
        const TarsilonUiContribution::ResourceCenterNavigationNodeBadgeUpdate& update);
    TarsilonUiContribution::OperationResult updateResourceCenterNavigationNodeActivity(
        const TarsilonUiContribution::ResourceCenterNavigationNodeActivityUpdate& update);
    TarsilonUiContribution::OperationResult registerResourceCenterHeader(
        const TarsilonUiContribution::ResourceCenterHeaderRegistration& registration);
    TarsilonUiContribution::OperationResult updateResourceCenterHeader(
        const TarsilonUiContribution::ResourceCenterHeaderUpdate& update);
    TarsilonUiContribution::OperationResult unregisterResourceCenterHeader(const QString& stableId);
    bool showStartupWindow();
    void attachCanvasWidget(QWidget* widget);
    void openPaths(const QStringList& paths);
    void addTitleBarLeftWidget(QWidget* widget, int order, bool separator);
    TarsilonUiContribution::OperationResult registerTitleBarRightItem(
        const TarsilonUiContribution::TitleBarRightItemRegistration& registration);
    TarsilonUiContribution::OperationResult updateTitleBarRightItem(
        const TarsilonUiContribution::TitleBarRightItemUpdate& update);
    TarsilonUiContribution::OperationResult unregisterTitleBarRightItem(const QString& stableId);
    QWidget* getMainWindowWidget();
    void onSettingPanelVisibilityChanged(bool visible);
    void onResourceCenterActiveChanged(bool active);
    void onOverlayPresentationSuppressedChanged(bool suppressed);
    void onApplicationLanguageChanged(const QString& language);
    void onDataLoadSucceeded(const DataLoadResult& result);
    void onApplicationShutdownRequest(const QString& reason);

private:
    // Returns a plain pointer that callers must check, since nothing in the declaration promises a
    // window controller exists.
    ZornaLayoutWindowController* mainWindowController() const;
    void registWindow();
    void setupHostIntegration();
    // The main window's frameless host (null: gone) for the module and its controllers.
    void bindMainHostWidget(UxFramelessWidget* widget);
    bool createWindow();
    void setupTitleBar();
    void registPage();
    bool createPage();
    bool attachResourceCenterContent();
    void onCurrentPageChanged(const QString& pageId);
    void applyPageFocus(const QString& pageId);
    void sendOpenResource(const TarsilonResourceOpen::OpenTarget& target);
    // ResourceCenterView keys its navigation nodes and headers as a prefix followed by the stable
    // id, with one prefix for each kind; this helper takes such a prefix next to the id.
    TarsilonUiContribution::OperationResult unregisterResourceCenterItem(const QString& stableId,
                                                                         const QString& keyPrefix);

    // These controller pointers start null. Unlike the QPointer members below, they are not reset
    // when their objects are deleted.
    WindowHostIntegrationBinder* hostIntegrationBinder = nullptr;
    WindowChromeController* chromeController = nullptr;
    WindowDataLoadUiController* dataLoadController = nullptr;
    NewInstanceLaunchController* launchController = nullptr;
    WindowTitleBarController* titleBarController = nullptr;
    // A QPointer turns null by itself when the widget it points at is destroyed, so a null check
    // on these tells whether the host, view, page or canvas is still alive.
    QPointer<UxFramelessWidget> mainHostWidget;
    QPointer<ResourceCenterView> resourceCenterView;
    QPointer<TarsilonMainPage> canvasPage;
    QPointer<QWidget> canvasWidget;
    // Empty until a page id is stored.
    QString currentPageId;
    // Held by value, so its launch point, available geometry and cascade index stay readable for
    // the module's whole lifetime.
    MainChromeStartup::Context startup;
};
