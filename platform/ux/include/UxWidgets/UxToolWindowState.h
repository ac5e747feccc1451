#pragma once

class QWidget;

// Tool windows (flyouts, floating overlays) shown over a host window. A window manager minimises a tool
// window together with its host; one the application then hides keeps Qt::WindowMinimized, and shown with
// it still set it is mapped minimised, so the window manager minimises it at once and its host with it.
// Every tool window shown again after its host was minimised comes back through here. GUI thread only.
class UxToolWindowState
{
public:
    // Before `window` (a hidden top-level widget) is shown over `host`: a minimised state left from its host's
    // minimise is dropped unless the host is minimised now; without a host the window shows unminimised.
    // No-op for a child widget or a shown window.
    static void takeHostState(QWidget* window, const QWidget* host);
    // takeHostState, then show().
    static void showInHostState(QWidget* window, const QWidget* host);
};
