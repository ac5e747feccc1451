/*
 * Keeps the file-name overlay in step with the last successfully loaded path and places it below
 * the title bar. Each load splits the path into a folder name and a file name, then shows or hides
 * the overlay through the window controller. Showing and anchoring do nothing until a window
 * controller has been set.
 */
#include "FileNameController.h"

#include "FileNameOverlay.h"
#include "OverlayStyle.h"

#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutWindowController.h>

#include <QDir>
#include <QFileInfo>

FileNameController::FileNameController(FileNameOverlay* overlay, QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
{
}

void FileNameController::registerEvents()
{
    ZornaEventManager::registerEvent(ZornaEventType::DataLoadSucceeded, this, &FileNameController::onDataLoadSucceeded);
}

void FileNameController::onDataLoadSucceeded(DataLoadResult result)
{
    // As loaded: white space at either end of a name is part of it; a blank path shows nothing.
    m_path = result.path.trimmed().isEmpty() ? QString() : result.path;
    // Example: "/data/scan/model.obj" gives dirName "scan" and fileName "model.obj". A path ending
    // in a separator has an empty file name, which hides the overlay.
    const QFileInfo info(m_path);
    // The guard keeps an empty path from reporting any folder name through QFileInfo.
    m_dirName = m_path.isEmpty() ? QString() : info.dir().dirName();
    m_fileName = info.fileName();
    updateVisibility();
}

void FileNameController::setWindowController(ZornaLayoutWindowController* controller)
{
    m_windowController = controller;
    updateAnchor();
    updateVisibility();
}

void FileNameController::setTitleBarInset(int inset)
{
    m_titleBarInset = qMax(0, inset);
    updateAnchor();
}

void FileNameController::updateVisibility()
{
    if (!m_windowController || !m_overlay)
        return;
    // A path with no file name hides the overlay rather than showing an empty chip.
    if (m_fileName.isEmpty()) {
        m_windowController->setWidgetVisible(m_overlay, false);
        return;
    }
    m_overlay->setPath(m_path, m_dirName, m_fileName);
    // The overlay is built hidden, so it is shown explicitly before the window controller marks it
    // visible and raises it.
    m_overlay->show();
    m_windowController->setWidgetVisible(m_overlay, true);
    m_windowController->raiseOverlay(m_overlay);
}

void FileNameController::updateAnchor()
{
    // Example: an inset of 32 places the overlay at an offset of 48.
    setOverlayOffsetY(m_windowController, m_overlay, m_titleBarInset + 16);
}

#include "moc_FileNameController.cpp"
