#pragma once

#include <QMainWindow>
#include <QPointer>

class QStackedWidget;

// Base of the top-level windows managed by ZornaLayoutOrchestrator: a main window whose central widget
// is the page stack. It keeps its window's floating overlays in place when it moves, shows, hides or
// changes state, also while it is embedded in another top-level window. Deletes itself on close.
class ZornaLayoutWindowBase : public QMainWindow
{
    Q_OBJECT

public:
    explicit ZornaLayoutWindowBase(QWidget* parent = nullptr);
    ~ZornaLayoutWindowBase() override;

    virtual QStackedWidget* getStackedWidget();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void bindTopLevelWindow();
    void refreshOverlays();

    QStackedWidget* stackedWidget = nullptr;
    // The outer top-level window whose events are filtered while this window is embedded in it.
    QPointer<QWidget> boundTopLevel;
};
