#pragma once

#include <QMap>
#include <QString>

class QSettings;
class QTextStream;

// The per-user settings file shared by the four settings managers. Loaded once per process on the
// first access to any manager; every change writes the whole file again. Several processes may share
// the file: a save takes a lock file, re-reads the file and writes this process's changed keys over
// what other processes wrote, atomically; changes of other processes reach this one through a file
// watcher (or with its next save) and arrive as the managers' ordinary change signals. A file that is
// read whole and does not parse is kept aside as "<name>.damaged-<UTC time>", never overwritten. A file
// the system fails to open or read (no descriptors, an I/O error) stays where it is: the managers start
// from the defaults, and no save writes until a read succeeds and its values are taken over.
class SettingsStore
{
public:
    SettingsStore& operator=(const SettingsStore&) { return *this; }
    SettingsStore& operator=(SettingsStore&&) noexcept { return *this; }

    static void ensureInitialized();
    // Writes the file; true only when the new file is in place.
    static bool save();
    static bool isInitializing();

    static QString userDataRootPath();
    static QString userConfigDirPath();
    static QString defaultConfigDirPath();
    static QString configFilePath();
    static bool ensureConfigDirectory(const QString& filePath);

private:
    friend class SettingsFileWatcher;
    struct ManagerSet;
    struct TemporaryManagers;

    // Takes the changes another process wrote to the file (called by the file watcher).
    static void reloadFromDisk();
    static ManagerSet liveManagers();
    static void writeManagers(const ManagerSet& managers, QTextStream* out, QMap<QString, QString>* capture);
    static void loadManagers(const ManagerSet& managers, QSettings& settings);
    static void assignManagers(const ManagerSet& to, const ManagerSet& from);
};
