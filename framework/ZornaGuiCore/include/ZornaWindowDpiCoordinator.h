#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;
class QWindow;

// Follows the screen and device-pixel ratio of one window (a widget's top-level window or a QWindow)
// and turns the many raw triggers of a change into one coalesced state check followed by a short
// series of refresh ticks while the window settles.
class ZornaWindowDpiCoordinator : public QObject
{
    Q_OBJECT

public:
    explicit ZornaWindowDpiCoordinator(QObject* parent = nullptr);
    ~ZornaWindowDpiCoordinator() override;

    void setTargetWidget(QWidget* widget);
    void setTargetWindow(QWindow* window);
    QWidget* getTargetWidget() const;
    QWindow* getTargetWindow() const;
    QScreen* getCurrentScreen() const;
    double getCurrentDevicePixelRatio() const;

    void setRefreshSuspended(bool suspended);
    bool getRefreshSuspended() const;

    // The owner forwards its target's events here.
    void notifyWidgetEvent(QEvent* event);
    void notifyWindowEvent(QEvent* event);
    // Called on a native DPI-change notification.
    void notifyNativeDpiChanged();

    void bindTargetWindow();
    void scheduleStateSync(bool force);
    void syncState(bool force);
    void cancelTransitionRefresh();

signals:
    void screenChanged(QScreen* oldScreen, QScreen* newScreen);
    void devicePixelRatioChanged(double oldDevicePixelRatio, double newDevicePixelRatio);
    void metricsChanged(QScreen* oldScreen, QScreen* newScreen, double oldDevicePixelRatio,
                        double newDevicePixelRatio);
    void transitionRefreshRequested();
    void transitionSettled();

private:
    QWidget* resolveTopLevelWidget() const;
    QWindow* resolveWindowHandle() const;
    QScreen* resolveCurrentScreen() const;
    double resolveCurrentDevicePixelRatio() const;
    QSize resolveCurrentWindowSize() const;
    QRect resolveCurrentFrameGeometry() const;
    void bindScreen(QScreen* screen);
    // Show and screen changes of either kind of target, plus the event that brings a new native window.
    void notifyTargetEvent(QEvent* event, QEvent::Type handleEvent);
    void retarget(QWidget* widget, QWindow* window, bool windowTarget);
    void resetTarget();
    void beginTransitionRefreshSession();
    void scheduleTransitionRefresh(int delayMs);
    void runTransitionRefresh();
    void takeSample();

    QPointer<QWidget> targetWidget;
    QPointer<QWindow> targetWindow;
    QPointer<QWindow> boundWindowHandle;
    QPointer<QScreen> boundScreen;
    QPointer<QScreen> currentScreen;
    double currentDevicePixelRatio = 0.0;
    bool refreshSuspended = false;
    bool stateSyncScheduled = false;
    bool forceSyncPending = false;
    bool transitionActive = false;
    bool transitionRefreshScheduled = false;
    int transitionRunCount = 0;
    int stableRunCount = 0;
    QPointer<QScreen> sampleScreen;
    double sampleDevicePixelRatio = 0.0;
    QSize sampleWindowSize{-1, -1};
    QRect sampleFrameGeometry;
    QMetaObject::Connection windowScreenConnection;
    QMetaObject::Connection logicalDpiConnection;
    QMetaObject::Connection physicalDpiConnection;
    QMetaObject::Connection geometryConnection;
    quint64 syncGeneration = 0;
    quint64 tickGeneration = 0;
};
