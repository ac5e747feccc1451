/*
 * Before a hidden top-level tool window is shown, clears its minimised flag unless the host's
 * window is minimised, so the tool window opens in its host's state.
 */
#include <UxWidgets/UxToolWindowState.h>

#include <QWidget>

void UxToolWindowState::takeHostState(QWidget* window, const QWidget* host)
{
    if (!window || !window->isWindow() || window->isVisible() || !(window->windowState() & Qt::WindowMinimized))
        return;
    if (host && host->window()->isMinimized())
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void UxToolWindowState::showInHostState(QWidget* window, const QWidget* host)
{
    if (!window)
        return;
    takeHostState(window, host);
    window->show();
}
