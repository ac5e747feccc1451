#pragma once

#include <QString>

// The ids under which the main window, its pages, their docks, the canvas drop zones and the canvas
// status-bar areas are found. The layout orchestrator matches them by exact string equality, so every
// module that places UI into the main window compiles this one set.
namespace TarsilonLayoutIds {

inline const QString MainWindowType = QStringLiteral("ZornaLayout.WindowType.Tarsilon");
inline const QString MainWindowId = QStringLiteral("ZornaLayout.WindowID.MainWindow");
inline const QString CanvasPageType = QStringLiteral("ZornaLayout.PageType.Canvas");
inline const QString ResourceCenterPageType = QStringLiteral("ZornaLayout.PageType.ResourceCenter");
inline const QString CanvasPageId = QStringLiteral("ZornaLayout.PageID.Canvas");
inline const QString ResourceCenterPageId = QStringLiteral("ZornaLayout.PageID.ResourceCenter");
inline const QString NewInstanceDropZone = QStringLiteral("DropZone.NewInstance");
inline const QString ReplaceCurrentDropZone = QStringLiteral("DropZone.ReplaceCurrent");
inline const QString CanvasDock = QStringLiteral("Canvas");
inline const QString CanvasStatusLeftZone = QStringLiteral("CanvasStatusLeft");
inline const QString CanvasStatusRightZone = QStringLiteral("CanvasStatusRight");
inline const QString ResourceCenterContentDock = QStringLiteral("ResourceCenterContent");

} // namespace TarsilonLayoutIds
