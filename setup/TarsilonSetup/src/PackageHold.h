#pragma once

// The setup package's hold of the work folder the wizard runs from. The package's stub holds the folder (a
// shared flock) and hands that descriptor to the wizard, named in TARSILON_PACKAGE_HOLD_FD. At the start of
// the process the wizard opens the folder afresh and holds it on that descriptor of its own (closed on exec)
// for its whole life, then closes the inherited one: the folder stays held whatever happens to the stub, the
// stub's lock is the stub's alone (its change to exclusive as it leaves counts only the others), and no
// program the wizard starts holds the folder through it. The variable is removed, so that no child sees it.
// Nothing when it names no open folder this program runs from.
void takePackageHold();
