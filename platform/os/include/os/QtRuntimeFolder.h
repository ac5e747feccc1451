#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace tarsilon::os {

// Qt looks into the user's runtime folder at its start and later (file dialogs among others); where
// XDG_RUNTIME_DIR is unset or empty it makes "runtime-<user>" in the temporary folder and leaves it there for
// good (in the setup's cache fallback too, which then never goes). While an object of this class is held, Qt
// gets a private folder of its own instead: made in `parent` (mode 0700, under a name no other account can
// take first, "TarsilonQtRuntime-<pid>.<start ticks>-XXXXXX") and named by XDG_RUNTIME_DIR for the whole run.
// The process holds a lock on it while it lives. release() removes it in the program's stop sequence, after
// the last use by Qt, and unsets the variable again; the destructor does the same.
// A program started meanwhile inherits the variable with TARSILON_PRIVATE_RUNTIME naming the same folder:
// an object of this class there treats it as unset and makes one of its own, since the parent's goes with
// the parent. Nothing is made when XDG_RUNTIME_DIR is set otherwise, `parent` is empty or the folder cannot
// be made. Folders of this account left in `parent` by a process that is gone (killed, crashed) are removed
// first. Changes the environment: the main thread only, before other threads run.
class QtRuntimeFolder
{
public:
    explicit QtRuntimeFolder(const QString& parent);
    ~QtRuntimeFolder();
    QtRuntimeFolder(const QtRuntimeFolder&) = delete;
    QtRuntimeFolder& operator=(const QtRuntimeFolder&) = delete;

    // The folder made, empty when none was.
    QString folder() const;
    // Removes the folder, if one was made, and unsets XDG_RUNTIME_DIR; later calls do nothing.
    void release();

    // True when XDG_RUNTIME_DIR names such a private folder (this process's or a parent's): a program of
    // another account, or one that is not this product's, gets neither variable.
    static bool inEnvironment();
    static void removeFrom(QProcessEnvironment* environment);
    // XDG_RUNTIME_DIR as the user's session set it: empty when unset or when it names such a private folder.
    // What is derived from the user's runtime folder (instance sockets, fallbacks) reads this, never the
    // variable Qt is given.
    static QByteArray userRuntimeFolder();

    // Removes the folders of this account in `parent` whose process is gone: the name's process no longer
    // runs with that start and nobody holds the folder's lock. Others' folders and links are left alone.
    static void removeLeftOvers(const QString& parent);

private:
    QByteArray m_folder;
    int m_lock = -1; // the folder, locked while this process lives
};

} // namespace tarsilon::os
