#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Moves keyboard focus between the canvas and the overlays' tool windows with F6 (forward) and Shift+F6
// (backward), since Tab never leaves the window that has focus. The first region is always the canvas;
// each region remembers the widget that had focus when the user left it with F6 and returns to it.
//
// An application-wide event filter, a child of the canvas (it dies with it). An F6 press or release
// received in a region's window is consumed, even when no region can take focus; only a fresh press
// moves focus. Popups, modal dialogs, a menu bar with focus, Ctrl/Alt/Meta and a hidden canvas let F6
// pass. GUI thread only.
class TarsilonFocusRegionController : public QObject
{
    Q_OBJECT
public:
    struct Registration
    {
        QString id;                                 // not empty, unique
        QPointer<QWidget> widget;                   // the region's root, unique
        std::function<QWidget*(bool forward)> entryWidget;   // may answer null
    };
    struct RegionState
    {
        Registration registration;
        QPointer<QWidget> lastFocusWidget;
    };

    // Drops registrations with a null widget, an empty id, no entry provider or a duplicate id or widget.
    // A null canvas gives an inert controller.
    TarsilonFocusRegionController(QWidget* canvas, const QList<Registration>& registrations);
    ~TarsilonFocusRegionController() override;

    QStringList regionIds() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int regionOf(QObject* receiver) const;
    QWidget* entryWidgetFor(const RegionState& region, bool forward) const;
    void rememberFocus(RegionState& region) const;

    QPointer<QWidget> m_canvas;
    QList<RegionState> m_regions;
};

// The first visible, enabled widget of the tab chain under `root` (in the order TarsilonFocusOrderController
// computes), from the front or from the back; null for a null, hidden or disabled root.
QWidget* firstFocusableWidget(QWidget* root, bool forward);

// A focus region for an overlay whose entry is its first focusable widget in the given direction; the
// entry provider holds the overlay weakly and answers null once it is gone.
template <typename T>
TarsilonFocusRegionController::Registration keyboardRegion(const QString& id, T* overlay)
{
    QPointer<T> guarded(overlay);
    return {id, overlay, [guarded](bool forward) -> QWidget* {
                return guarded ? firstFocusableWidget(guarded.data(), forward) : nullptr;
            }};
}
