#pragma once

#include <QString>

class QWidget;

// The main window's identity towards the desktop: the desktop file name that groups every window of the
// product and the window icons taken from the host's application icon.
namespace WindowTaskbarIdentity {

// The desktop entry every window of the product is grouped under (the host sets the same name at start).
inline const QString DesktopFileName = QStringLiteral("tarsilon");
inline const QString ApplicationIconResource = QStringLiteral(":/TarsilonHost/Resources/Icon/tarsilon_app.ico");

// The icon a desktop entry relaunches the product with: "Resources/Icon/tarsilon_app.ico" in the application's
// folder when it exists, else the running executable; tested on every call.
QString relaunchIconResource();

// Makes sure the process carries the desktop file name once a native window exists; a name the host already
// set is kept.
void applyTaskbarIdentity(QWidget* window);

// The identity above, then the native window's icons from the host's application icon (the window's own icon
// when that resource is missing). Harmless to repeat; nothing for a window without native window yet.
void applyWindowIdentity(QWidget* window);

} // namespace WindowTaskbarIdentity
