#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QWidget;

// Keeps input methods away from one native window: a QWindow target answers input-method queries
// with "disabled", and the platform input context of the target's native window is released whenever
// the window gets a new native handle. A widget target keeps its input context while the application's
// focus widget lies inside it and accepts input methods.
class ZornaWindowInputMethodController : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit ZornaWindowInputMethodController(QWidget* widget);
    explicit ZornaWindowInputMethodController(QWindow* window);
    ~ZornaWindowInputMethodController() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    void initializeNativeHandle();

    QPointer<QWidget> targetWidget;
    QPointer<QWindow> targetWindow;
    WId nativeHandle = 0;
};
