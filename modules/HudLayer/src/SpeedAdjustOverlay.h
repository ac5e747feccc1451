#pragma once

#include <UxWidgets/UxAcrylicContainer.h>

#include <QObject>
#include <QPointer>
#include <QTimer>

class UxLabel;
class ZornaLayoutWindowController;

// The small readout at the canvas's bottom-left corner that shows a speed or sensitivity value just
// changed with Ctrl + wheel. Hidden until its controller shows it.
class SpeedAdjustOverlay : public UxAcrylicContainer
{
    Q_OBJECT
public:
    SpeedAdjustOverlay();

    UxLabel* label() const { return m_label; }

private:
    UxLabel* m_label;
};

// Fills the readout from the view-control settings and keeps it up for 2 s after each change; through the
// window controller once one is set, as a plain widget before that. GUI thread only.
class SpeedAdjustController : public QObject
{
    Q_OBJECT
public:
    // Kinds of readout (the navigation guide's action ids).
    static constexpr int ZoomSensitivityKind = 3;
    static constexpr int MovementSpeedKind = 14;
    static constexpr int VisibleMs = 2000;

    // `overlay` is not owned.
    SpeedAdjustController(SpeedAdjustOverlay* overlay, QObject* parent = nullptr);

    void setWindowController(ZornaLayoutWindowController* controller);
    // Shows the current value for `kind`; other kinds change nothing.
    void showReadout(int kind);
    // The text `showReadout` would show for `kind`; empty for other kinds.
    static QString readoutText(int kind);

    bool isHideTimerActive() const { return m_hideTimer.isActive(); }

private:
    void hideReadout();

    QPointer<SpeedAdjustOverlay> m_overlay;
    QPointer<ZornaLayoutWindowController> m_windowController;
    QTimer m_hideTimer;
};
