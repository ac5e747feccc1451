#pragma once

#include "UpdateCheckTypes.h"

#include <ZornaModule/IZornaModule.h>

#include <QObject>
#include <QPointer>

class UpdateCheckController;
class UpdateTitleBarButton;

// The update-check plug-in: owns the update check controller and the title-bar update button, wires
// them to the settings, the notifications and each other, and places the button in the title bar.
class ReleaseWatch : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.zorna.framework.IModule")
    Q_INTERFACES(IZornaModule)
public:
    ReleaseWatch();
    ~ReleaseWatch() override;

    ZornaModuleMetadata getMetadata() const override;
    bool preInitialize(const QMap<QString, QVariant>& context) override;
    bool initialize() override;
    bool postInitialize() override;
    bool preStop() override;
    bool stop() override;

    void onApplicationLanguageChanged(const QString& language);

    // The button's followers of the controller's state and progress.
    void applyUiState(UpdateUiState state);
    void applyDownloadProgress(int progress);

    UpdateCheckController* getController() const;
    UpdateTitleBarButton* getButton() const;

private:
    void createTitleBarButton();
    void connectController();

    QPointer<UpdateCheckController> controller;
    QPointer<UpdateTitleBarButton> button;
    QMetaObject::Connection stateConnection;
    QMetaObject::Connection progressConnection;
};
