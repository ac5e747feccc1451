#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Hands keyboard focus to a widget of floating canvas UI (a flyout, an overlay, a tool button) once the
// widget's top-level window is the active window. Focus set before that is lost, so the transfer
// activates the window, waits for its activation event and only then focuses the target with
// Qt::ShortcutFocusReason (the target draws its keyboard focus indicator). Any key press, click, wheel
// step, touch or application deactivation before that cancels it; an open popup or a modal widget of
// another window prevents it. GUI thread only.
//
// Each transfer is one object, a child of its target (deleted with it), installed as an application-wide
// event filter until it ends; a finished transfer removes its filter and deletes itself later.
class TarsilonKeyboardFocusTransfer : public QObject
{
    Q_OBJECT
public:
    // Starts a transfer; does nothing for a null, hidden or disabled target.
    static void transferTo(QWidget* target);

    // Never consumes an event.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit TarsilonKeyboardFocusTransfer(QWidget* target);
    void tryApply();
    void finish();
    static bool blockedBy(const QWidget* target);   // a popup, or a modal widget of another window

    QPointer<QWidget> m_target;
    bool m_finished = false;
};
