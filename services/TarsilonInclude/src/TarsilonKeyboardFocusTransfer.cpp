/*
 * Moves keyboard focus to a widget, even one in an inactive window. transferTo activates the
 * target's window and creates a helper, parented to the target, that watches all application
 * events. Once the window is active, the helper sets focus with ShortcutFocusReason and then
 * removes itself. Any key, mouse, wheel or touch input, or deactivation of the application, ends
 * the wait without moving focus. An active popup, or a modal widget in another window, blocks the
 * transfer.
 */
#include "TarsilonKeyboardFocusTransfer.h"

#include <UxWidgets/UxFocusIndicatorHelper.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

TarsilonKeyboardFocusTransfer::TarsilonKeyboardFocusTransfer(QWidget* target)
    : QObject(target)
    , m_target(target)
{
}

bool TarsilonKeyboardFocusTransfer::blockedBy(const QWidget* target)
{
    if (QApplication::activePopupWidget())
        return true;
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != target->window();
}

void TarsilonKeyboardFocusTransfer::transferTo(QWidget* target)
{
    if (!target || !target->isVisible() || !target->isEnabled())
        return;
    if (blockedBy(target))
        return;
    // A guarded pointer is used because the helper schedules its own deletion when it finishes.
    QPointer<TarsilonKeyboardFocusTransfer> transfer = new TarsilonKeyboardFocusTransfer(target);
    qApp->installEventFilter(transfer);
    UxFocusIndicatorHelper::requestKeyboardFocusIndicator();
    target->window()->activateWindow();
    if (transfer)
        transfer->tryApply();
}

void TarsilonKeyboardFocusTransfer::tryApply()
{
    if (m_finished || !m_target)
        return;
    if (!m_target->isVisible() || !m_target->isEnabled() || blockedBy(m_target)) {
        finish();
        return;
    }
    // The helper keeps waiting until the target's window is active; a WindowActivate event retries
    // the transfer.
    if (QApplication::activeWindow() != m_target->window())
        return;
    finish();
    // Focus is cleared first so that setFocus causes a real focus change even when the target
    // already had focus.
    if (m_target->hasFocus())
        m_target->clearFocus();
    if (m_target && m_target->isVisible() && m_target->isEnabled())
        m_target->setFocus(Qt::ShortcutFocusReason);
}

void TarsilonKeyboardFocusTransfer::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    qApp->removeEventFilter(this);
    deleteLater();
}

bool TarsilonKeyboardFocusTransfer::eventFilter(QObject* watched, QEvent* event)
{
    if (m_finished)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (m_target && watched == m_target->window())
            QTimer::singleShot(0, this, &TarsilonKeyboardFocusTransfer::tryApply);
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::ApplicationDeactivate:
        finish();
        break;
    default:
        break;
    }
    return false;
}

#include "moc_TarsilonKeyboardFocusTransfer.cpp"
