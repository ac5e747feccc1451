#pragma once

#include "SectionPlaneCanvasRightTool.h"
#include "SectionPlaneTypes.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QWidget;
class SectionPlaneControlFlyout;
class SectionPlaneStateController;
class UxFlyoutPanel;
class UxLabel;
class UxPushButton;

// The section plane's user interface: the right-tool button that switches elevation clipping on and
// off, the control flyout beside it, and a small restore panel while the flyout is minimised. It turns
// input into state-controller commands and keeps the widgets in step with the controller's signals.
// The flyouts show only while the plane is active and the button and its window are visible and not
// minimised. Owns the tool button (deleted with the controller) and the flyouts. GUI thread only.
class SectionPlaneUiController : public QObject, public ISectionPlaneCanvasRightToolView
{
    Q_OBJECT
public:
    enum PanelMode { PanelHidden = 0, PanelMinimized = 1, PanelExpanded = 2 };

    SectionPlaneUiController(QPointer<SectionPlaneStateController> stateController, QObject* parent = nullptr);
    ~SectionPlaneUiController() override;

    // Builds the button and connects the state controller; false without a state controller.
    bool initialize();
    // Back to rest before teardown: flyouts hidden and cleared, button disabled, nothing watched.
    void resetPresentation();

    QWidget* toolButton() const override;
    bool attachFlyout(QWidget* anchor, QWidget* boundary) override;
    void detachFlyout() override;

    int panelMode() const { return m_panelMode; }
    SectionPlaneControlFlyout* controlFlyout() const;
    UxFlyoutPanel* restoreFlyout() const;
    UxPushButton* restoreButton() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshButton();
    void onToolButtonClicked();
    void openPanelFromKeyboard();
    void onRestoreClicked();
    void onMinimizeRequested();
    void returnFocusToToolButton();
    template <typename Command>
    void runFlyoutRequest(Command command);
    void syncAfterCommand();
    void onActivationStateChanged(bool active);
    void onStateValueChanged();
    void onSuspensionStarted();
    void onSuspensionFinished(bool restored);
    bool syncFlyout();
    void applyPanelPresentation();
    void hideFlyouts();
    bool buildRestorePanel();
    void retranslateRestorePanel();
    void startWatching();
    void stopWatching();
    void focusMinimizeButtonIfKeyboard(bool requestIndicator);
    void onApplicationLanguageChanged(QString language);

    QPointer<SectionPlaneStateController> m_stateController;
    QPointer<SectionPlaneControlFlyout> m_controlFlyout;
    QPointer<UxFlyoutPanel> m_restoreFlyout;
    QPointer<QWidget> m_restorePanel;
    QPointer<UxLabel> m_restoreLabel;
    QPointer<UxPushButton> m_toolButton;
    QPointer<UxPushButton> m_restoreButton;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_anchorWindow;
    QPointer<QWidget> m_boundary;
    QList<QPointer<QWidget>> m_watchedWidgets;
    QMetaObject::Connection m_anchorDestroyedConnection;
    bool m_initialized = false;
    int m_panelMode = PanelHidden;
    int m_savedPanelMode = PanelHidden;
    bool m_panelModeSaved = false;
    bool m_applyingUserCommand = false;
};
