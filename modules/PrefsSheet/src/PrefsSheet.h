#pragma once

#include <TarsilonSettingPage.h>
#include <TarsilonUiContribution.h>
#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

#include <memory>

class SettingPanel;
namespace TarsilonUiContribution {
class TitleBarRightItemContribution;
}
class UxPushButton;

// The settings panel module (core). Owns the panel (created on the main window in initialize, kept for the
// run), the settings button it contributes to the title bar, and the event-bus routes that open, close and
// prewarm the panel and add contributed pages. Announces the panel's visibility on every change. GUI thread
// only. After stop the routes stay until the module object goes and answer "nothing done".
class PrefsSheet : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    explicit PrefsSheet(QObject* parent = nullptr);
    ~PrefsSheet() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onSettingPanelVisibleRequested(bool visible);
    TarsilonUiContribution::OperationResult onSettingPageRegistrationRequested(
        const TarsilonUiContribution::SettingPageRegistration& registration);
    TarsilonUiContribution::OperationResult onSettingPageUpdateRequested(
        const TarsilonUiContribution::SettingPageUpdate& update);
    TarsilonUiContribution::OperationResult onSettingPageUnregistrationRequested(const QString& stableId);
    void onSettingsPageOpenRequested(const QString& pageId);
    void onResourceCenterActiveChanged(bool active);
    void onApplicationLanguageChanged(const QString& language);

    void setSettingPanelVisible(bool visible);
    void syncSettingPanelVisibleState(bool visible);
    void setTitleBarSettingsEntryVisible(bool visible);
    void showPanel();
    void retranslateUi();

    QPointer<UxPushButton> m_button;
    QPointer<SettingPanel> m_panel;
    // The same panel as a plain QObject, for the event filter: the main window's deletion destroys the panel
    // before this module stops, and its last events (a child removed, Hide, Destroy) arrive when it is no
    // longer a SettingPanel, where m_panel cannot be read without a wrong downcast.
    QPointer<QObject> m_filteredPanel;
    std::unique_ptr<TarsilonUiContribution::TitleBarRightItemContribution> m_contribution;
    bool m_announcedVisible = false;
};
