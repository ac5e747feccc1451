#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tarsilon::os {

// The folder below which setup keeps its temporary folders (the package's work folder, the wizard's session
// and logs, the runner copy, the uninstaller's worker), chosen the same way by every part, in this order:
//   1. $TMPDIR, or /tmp when TMPDIR is unset or empty;
//   2. "TarsilonSetup" in the user's cache folder ($XDG_CACHE_HOME, else $HOME/.cache);
//   3. $XDG_RUNTIME_DIR as the session set it (QtRuntimeFolder::userRuntimeFolder).
// A base serves when it is an absolute, existing folder whose name Qt reads back unchanged and holds no
// control character, writable by this user, closed to other accounts (the user's own and not writable by
// others, or a shared folder with the sticky bit such as /tmp), with the room asked for, mounted without
// noexec where programs run from it, and outside `outside`. It is resolved first; the path as given and the
// resolved one, with every folder above them, pass through no link and no folder of another account, nor a
// folder other accounts may change unless it has the sticky bit. Only the resolved path is checked further
// and returned. A fallback must be private (0700, owned by this user, no link); it is created, with a
// missing cache folder, only when the bases before it were passed over, and only inside a folder whose path
// passed the same checks first, through that folder's descriptor. The setup package stub follows the same
// order and checks (setup/TarsilonSetupPack/stub).
class TemporaryBase
{
public:
    enum class Use
    {
        Files,   // files only
        Programs // a program runs from a folder below it
    };

    struct Request
    {
        Use use = Use::Files;
        QString outside;         // a tree the base may not lie in (the installation); empty: none
        qint64 neededBytes = 0;  // free space the caller needs there
        // Bases the caller already tried and could not use, with why: passed over and named in the refusals.
        QMap<QString, QString> refusedByCaller;
        // False: nothing is made, a missing cache fallback is passed over (for a look at where another program
        // of the account put something).
        bool makeFallback = true;
    };

    // Why one base was passed over: an English reason with its details filled in, translatable at display time
    // (context "TemporaryBase"; the details, such as the system's error text, stay as they are).
    struct Refusal
    {
        QString folder;
        const char* reason = nullptr; // source text, "%1" and "%2" for the details; null: callerReason
        QStringList details;
        QString callerReason;         // a reason from Request::refusedByCaller, as given

        QString text() const;       // "<folder>: <why>" in English
        QString translated() const; // the same through the application's translators
    };

    struct Choice
    {
        QString path;          // absolute and canonical; empty when no base serves
        QStringList refusals;  // "<folder>: <why>" for every base passed over, in order
        QList<Refusal> reasons; // the same refusals, for a translated display
        QStringList made;      // folders created to reach `path` (resolved), outermost first
        bool ok() const { return !path.isEmpty(); }
        QStringList translatedRefusals() const;
    };

    // Never throws; creates nothing but a fallback base (and its missing cache folder) it reaches.
    static Choice choose(const Request& request);
    // The same with `temporaryFolder` in place of TMPDIR's value (empty: /tmp).
    static Choice chooseFrom(QByteArray temporaryFolder, const Request& request);

    // The folder `native` resolved, when neither it nor a folder above it can be changed by another account
    // (each this user's or root's, and not writable by others unless it has the sticky bit) and its name is
    // read back unchanged; empty otherwise. What this account makes and removes by name in a folder that
    // others share (runtime folders, sockets) goes only into one that passed.
    static QByteArray closedFolder(const QByteArray& native);

    // Where no base serves, what the setup's programs fall back to for what must go somewhere (Qt's runtime
    // folder): Qt's temporary folder once TMPDIR is unset, /tmp.
    static QByteArray lastFallback();

    // Removes `base` and its parents up to and including `outermostMade` while they are empty; nothing when
    // `outermostMade` is empty or not `base` or one of its parents. Links are never followed.
    static void releaseMade(const QString& base, const QString& outermostMade);

    // The wizard-side choice: chooses a base for files outside `outside` and sets TMPDIR to it, so that Qt's
    // temporary path and every program started afterwards agree. The choice is returned either way; when no
    // base serves, TMPDIR is unset, so that Qt's own fallback is /tmp rather than a relative path.
    // The session's temporary folder stays recorded (TARSILON_SESSION_TMPDIR, kept by the programs it starts)
    // when it passes closedFolder.
    static Choice adopt(const QString& outside);
    // The folder what the account's programs share (instance sockets) goes below: the temporary folder as the
    // user's session names it (the one recorded before a program of ours changed TMPDIR, otherwise TMPDIR),
    // chosen as a base is (chooseFrom), and where no base serves the last fallback when it passes closedFolder:
    // the order Qt's runtime folder takes (QtRuntimeFolder). With `make` false nothing is made: a missing cache
    // fallback is passed over, as no program of the account put anything there. Not ok() when none serves.
    // `refused`: bases the caller cannot use, with why (Request::refusedByCaller), the last fallback included.
    static Choice sessionBase(bool make, const QMap<QString, QString>& refused = {});
};

} // namespace tarsilon::os
