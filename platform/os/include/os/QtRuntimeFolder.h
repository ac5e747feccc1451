#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace tarsilon::os {

// Qt looks into the user's runtime folder at its start and later (file dialogs among others); where
// XDG_RUNTIME_DIR is unset or empty it makes "runtime-<user>" in the temporary folder and leaves it there for
// good (in the setup's cache fallback too, which then never goes). While an object of this class is held, Qt
// gets a private folder of its own instead: made in `parent` (mode 0700, under a name no other account can
// take first) and named by XDG_RUNTIME_DIR for the whole run. release() removes it in the program's stop
// sequence, after the last use by Qt, and unsets the variable again; the destructor does the same.
// A program started meanwhile inherits the variable with TARSILON_PRIVATE_RUNTIME naming the same folder:
// an object of this class there treats it as unset and makes one of its own, since the parent's goes with
// the parent. Nothing is done when XDG_RUNTIME_DIR is set otherwise, `parent` is empty or the folder cannot
// be made. Changes the environment: the main thread only, before other threads run.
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

private:
    QByteArray m_folder;
};

} // namespace tarsilon::os
