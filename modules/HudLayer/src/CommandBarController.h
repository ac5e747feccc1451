#pragma once

#include "CommandBarOverlay.h"

#include <TarsilonDataLoadRecords.h>
#include <TarsilonNavMode.h>
#include <TarsilonRenderControlRecords.h>

#include <QObject>
#include <QPointer>

// Fills the command bar from the application state and turns the user's picks into requests: the
// navigation mode (53) selects its segment, each runtime state (76, or 74 after a load) rebuilds the
// display box, the full-screen state (7) swaps the button, a language change (63) relabels. GUI thread.
class CommandBarController : public QObject
{
    Q_OBJECT
public:
    CommandBarController(CommandBarOverlay* overlay, QObject* parent = nullptr);

    // Registers 7, 6, 63, 53 and 76 on the bus for the GUI thread, with this controller as receiver.
    void registerRoutes();

    // The label of a render-mode option for a language code: the exact code ("zh-CN" read as "zh_CN"),
    // then its part before "_", then the default text, then `fallback`.
    static QString chooseOptionLabel(const TarsilonLocalizedText& label, const QString& language,
                                     const QString& fallback);

    int navMode() const { return m_navMode; }
    bool hasRuntimeState() const { return m_hasRuntimeState; }

    // Bus handlers.
    void onFullscreenStateChanged(bool fullscreen);
    void onDataLoadSucceeded(DataLoadResult result);
    void onApplicationLanguageChanged(QString language);
    void onNavModeChanged(NavMode mode);
    void onRenderRuntimeStateChanged(RenderControlRuntimeState state);

signals:
    void requestPluginRenderModeChange(const PluginRenderModeSelection& selection);
    void requestNavModeChange(NavMode mode);

private:
    void buildNavOptions();
    void applyRuntimeState(const RenderControlRuntimeState& state);
    void onDisplayPicked(const QVariant& userData);
    void onNavPicked(const QVariant& userData);

    int m_navMode = 0;
    RenderControlRuntimeState m_runtimeState;
    bool m_hasRuntimeState = false;
    QPointer<CommandBarOverlay> m_overlay;
};

// Carries out a render-mode request: reads the runtime state (74), sets the selection's setting in a
// copy of the user overrides and applies them (71). Invalid selections send nothing.
void applyPluginRenderModeSelection(const PluginRenderModeSelection& selection);
// Carries out a navigation request: sends SetNavMode (52).
void applyNavModeRequest(NavMode mode);
