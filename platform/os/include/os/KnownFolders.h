#pragma once

#include <QString>

namespace tarsilon::os {

// Where the per-user, machine and user-visible folders are. Nothing is created and nothing is cached:
// every call reads the environment again. An empty result means the location is unknown.
class KnownFolders
{
public:
    // $XDG_DATA_HOME (default ~/.local/share): the per-user application-data base.
    static QString userDataBase();
    // $XDG_CONFIG_HOME (default ~/.config): the base of per-user config files.
    static QString userConfigBase();
    // The machine state root: $TARSILON_MACHINE_ROOT when set, else /var/lib/tarsilon when it is a
    // writable folder, else <userDataBase>/Tarsilon/machine. Empty only when no base is known at all.
    static QString machineDataRoot();
    // The XDG user folders, falling back to $HOME/<name>.
    static QString downloads();
    static QString documents();
    static QString desktop();
    // $HOME, or the password database's entry for the effective user when HOME is unset or empty
    // (never "/" for want of a variable).
    static QString home();
    // Sets HOME from the password database when it is unset or empty, so that Qt and child processes
    // agree with home(); call before the application object exists. False when no home is known.
    static bool ensureHomeVariable();
    static QString temp();

    // $TARSILON_SYSTEM_ROOT relocates the system folders below it (tests, staged installs); empty when
    // unset, which means "/".
    static QString systemRoot();
    // Program files: <system root>/opt when elevated (euid 0), else $HOME/.local/opt.
    static QString programFilesRoot();
    // Menu, MIME and desktop entries: <system root>/usr/local/share when elevated, else userDataBase().
    static QString sharedDataRoot();
};

} // namespace tarsilon::os
