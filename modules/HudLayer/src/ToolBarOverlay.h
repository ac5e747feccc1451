#pragma once

#include <UxWidgets/UxCommandBar.h>

#include <memory>

class CanvasRightToolRegistry;
class UxPushButton;

// The vertical tool bar at the canvas's right edge: "Lock Viewport Target", a separator, "Orbit Current
// Position", then the buttons other modules contribute through its CanvasRightToolRegistry. The bar owns
// the registry; destroying the bar clears it first, so contributed buttons leave the bar undeleted.
class ToolBarOverlay : public UxCommandBar
{
    Q_OBJECT
public:
    ToolBarOverlay();
    ~ToolBarOverlay() override;

    // Stores the state the buttons depend on and updates them.
    void setToolState(int navMode, bool dataLoaded, bool lockApplicable);
    // Refreshes enabled states, the lock icon and both tool tips from the stored state and the lock
    // button's on state.
    void updateState();

    UxPushButton* lockButton() const { return m_lockButton; }
    UxPushButton* orbitButton() const { return m_orbitButton; }
    CanvasRightToolRegistry* registry() const { return m_registry.get(); }

signals:
    void observationPointLockClicked();
    void orbitAroundCurrentPositionClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    int m_navMode = 0;
    bool m_dataLoaded = false;
    bool m_lockApplicable = true;
    UxPushButton* m_lockButton;
    UxPushButton* m_orbitButton;
    std::unique_ptr<CanvasRightToolRegistry> m_registry;
};
