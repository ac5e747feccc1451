#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

// Watches the settings file's folder and, shortly after it changes, lets the store take what other
// processes wrote.
class SettingsFileWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SettingsFileWatcher(const QString& filePath, QObject* parent = nullptr);

private:
    void onChanged();
    void onSettled();

    QString m_filePath;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
