#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace tarsilon::os {

// Qt looks into the user's runtime folder at its start and later (file dialogs among others); where
// XDG_RUNTIME_DIR is unset or empty it makes "runtime-<user>" in the temporary folder and leaves it there for
// good (in the setup's cache fallback too, which then never goes), or at "/" when Qt cannot resolve TMPDIR.
// While an object of this class is held, Qt gets a private folder of its own instead: made in a parent no
// other account can change (TemporaryBase::closedFolder), mode 0700, under a name the sweep takes only unlocked,
// and moved to "TarsilonQtRuntime-<pid>.<start ticks>-XXXXXX" once locked, never over an entry already there; it
// is named by XDG_RUNTIME_DIR for the whole run. The process holds the lock while it lives. release()
// removes it in the program's stop sequence, after the last use by Qt, and unsets the variable again; the
// destructor does the same.
// A program started meanwhile inherits the variable with TARSILON_PRIVATE_RUNTIME naming the same folder:
// an object of this class there treats it as unset and makes one of its own, since the parent's goes with
// the parent. Nothing is made when XDG_RUNTIME_DIR is set otherwise, or the parent does not pass. Before a
// folder is made, folders of this account left in the parent by a process that is gone (killed, crashed) are
// removed; where nothing is made, nothing is swept.
// Changes the environment: the main thread only, before other threads run.
class QtRuntimeFolder
{
public:
    // In the temporary base every program of the account chooses (TemporaryBase::choose): TMPDIR, else the
    // setup's cache fallback, else the session's runtime folder; where none serves, in the setup's last
    // fallback, Qt's temporary folder without TMPDIR (TemporaryBase::lastFallback). A fallback made for it
    // goes with release().
    QtRuntimeFolder();
    // In `parent`; nothing when it is empty.
    explicit QtRuntimeFolder(const QString& parent);
    ~QtRuntimeFolder();
    QtRuntimeFolder(const QtRuntimeFolder&) = delete;
    QtRuntimeFolder& operator=(const QtRuntimeFolder&) = delete;

    // The folder made, empty when none was.
    QString folder() const;
    // Why Qt would make a runtime folder of its own ("runtime-<user>", left for good) were the program to go
    // on: XDG_RUNTIME_DIR is unset and no folder could be made. Empty when Qt has one; the program then says
    // so and stops before its application object.
    QString missingText() const;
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
    // runs with that start and nobody holds the folder's lock (one left while being made: its lock alone).
    // Others' folders, links and mount points are left alone, and so is everything in a parent that does not
    // pass TemporaryBase::closedFolder. An entry that is not a folder of this account costs at most one
    // fstatat; the number of this account's folders looked at further (process, lock) is returned.
    static int removeLeftOvers(const QString& parent);

private:
    void make(const QByteArray& parent);

    QByteArray m_folder;
    QString m_base;        // the temporary base chosen, with the outermost folder made for it
    QString m_madeBase;
    int m_lock = -1; // the folder, locked while this process lives
};

} // namespace tarsilon::os
