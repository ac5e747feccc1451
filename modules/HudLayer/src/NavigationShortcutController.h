#pragma once

#include <TarsilonNavMode.h>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWindow>

#include <functional>

class NavigationGuideController;
class SpeedAdjustController;
class ToolBarController;
class QWheelEvent;

// The canvas's overlay shortcuts, as an application-wide event filter: F1 toggles the navigation guide, L
// locks the viewport target, a press in the canvas closes an unpinned guide, and Ctrl + wheel over the
// canvas adjusts the fly-mode keyboard speed or the orbit zoom sensitivity and shows the new value.
//
// Only input in the canvas's window or the overlays' tool windows counts, never while a text field, menu,
// popup or modal dialog has it; a handled key swallows its repeats and its release. Ctrl + wheel deltas
// gather per gesture (until Ctrl is released, the direction turns or the wheel pauses) and every 120
// make one step, so fine-resolution wheels and touchpads adjust too; the wheel event is consumed even
// when no step results. Missing controllers, canvas widget or window let the input pass. GUI thread only.
class NavigationShortcutController : public QObject
{
    Q_OBJECT
public:
    // A wheel pause longer than this starts a new gesture.
    static constexpr qint64 WheelGesturePauseMs = 400;

    explicit NavigationShortcutController(QObject* parent = nullptr);
    ~NavigationShortcutController() override;   // removes the filter

    void setGuideController(NavigationGuideController* controller);
    void setSpeedController(SpeedAdjustController* controller);
    void setToolBarController(ToolBarController* controller);
    // A different widget or window than the one held forgets the keys held down.
    void setCanvasWidget(QWidget* canvas);
    void setCanvasWindow(QWindow* window);

    // Installs the filter on the application and registers NavModeChanged (53); once only.
    void install();

    int navMode() const { return m_navMode; }
    bool isKeyConsumed(int key) const { return m_consumedKeys.contains(key); }
    // Milliseconds since some fixed point; the tests replace it to cross a wheel pause without sleeping.
    void setClock(std::function<qint64()> clock);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onNavModeChanged(NavMode mode);
    bool isEligible(QObject* receiver) const;
    bool isCanvasReceiver(QObject* receiver) const;
    bool isOwnedByControl(QObject* receiver) const;
    bool handleKey(QObject* receiver, QEvent* event);
    bool handleWheel(QObject* receiver, QWheelEvent* event);
    void closeGuideOnPress(QObject* receiver);
    void resetWheelGesture() { m_wheelAccumulated = 0; }

    QPointer<NavigationGuideController> m_guide;
    QPointer<SpeedAdjustController> m_speed;
    QPointer<ToolBarController> m_toolBar;
    QPointer<QWidget> m_canvas;
    QPointer<QWindow> m_canvasWindow;
    QSet<int> m_consumedKeys;
    int m_navMode = 0;
    bool m_filterInstalled = false;
    int m_wheelAccumulated = 0;
    qint64 m_lastWheelMs = 0;
    std::function<qint64()> m_clock;
    QElapsedTimer m_elapsed;
};
