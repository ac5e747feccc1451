#pragma once

#include "TarsilonFocusRegionController.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class CommandBarOverlay;
class FileNameOverlay;
class NavigationGuideOverlay;
class ToolBarOverlay;
class ZornaLayoutWindowController;

// Suppresses and restores the file-name chip, the tool bar and the command bar together when the title
// bar's overlay toggle asks (8), and announces the resulting state (51) after every toggle, failed ones
// included. A switch the layout refuses rolls the pass back. Owns the focus-region controller of the
// canvas. GUI thread only.
class OverlayPresentationController : public QObject
{
    Q_OBJECT
public:
    static constexpr int TransitionMs = 300;

    struct PresentedOverlay
    {
        QPointer<QWidget> widget;
        QPoint offset;   // how far the overlay slides out while suppressed
    };

    explicit OverlayPresentationController(QObject* parent = nullptr);
    ~OverlayPresentationController() override;   // deletes its focus-region controller

    void setWindowController(ZornaLayoutWindowController* controller);
    // Null is ignored; a registered widget only gets the new offset. Suppressed at once (without
    // animation) when the group is suppressed and a window controller is set.
    void registerOverlay(QWidget* widget, const QPoint& offset);
    // Switches every live overlay; false without a window controller, with nothing switched, or when a
    // switch failed (the pass is then undone). `suppressed` itself is left alone.
    bool applySuppressed(bool suppressed, bool animated);
    // The handler of ToggleOverlayPresentation (8).
    void toggleSuppressed();
    // Replaces the focus regions: canvas, file name, navigation guide, tools, commands. Null canvas: none.
    void setupFocusRegions(QWidget* canvas, FileNameOverlay* fileName, NavigationGuideOverlay* guide,
                           ToolBarOverlay* toolBar, CommandBarOverlay* commandBar);

    bool isSuppressed() const { return m_suppressed; }
    TarsilonFocusRegionController* focusRegions() const { return m_focusRegions; }

private:
    QPointer<ZornaLayoutWindowController> m_windowController;
    QList<PresentedOverlay> m_overlays;
    QPointer<TarsilonFocusRegionController> m_focusRegions;
    bool m_suppressed = false;
};
