/*
 * Watches the settings folder, and also the file itself once it exists. Each change restarts a 100
 * ms single-shot timer, so a burst of changes leads to a single SettingsStore::reloadFromDisk
 * after 100 ms of quiet.
 */
#include "SettingsFileWatcher.h"

#include "SettingsStore.h"

#include <QFileInfo>

SettingsFileWatcher::SettingsFileWatcher(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(100);
    connect(&m_settle, &QTimer::timeout, this, &SettingsFileWatcher::onSettled);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &SettingsFileWatcher::onChanged);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &SettingsFileWatcher::onChanged);
    // The folder watch catches the file being created or replaced.
    m_watcher.addPath(QFileInfo(filePath).absolutePath());
    if (QFileInfo::exists(filePath))
        m_watcher.addPath(filePath);
}

void SettingsFileWatcher::onChanged()
{
    // An atomic replace drops the watch on the old file: watch the new one.
    if (!m_watcher.files().contains(m_filePath) && QFileInfo::exists(m_filePath))
        m_watcher.addPath(m_filePath);
    // Restarting the timer folds back-to-back changes into one reload.
    m_settle.start();
}

void SettingsFileWatcher::onSettled()
{
    SettingsStore::reloadFromDisk();
}

#include "moc_SettingsFileWatcher.cpp"
