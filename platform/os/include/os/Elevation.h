#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace tarsilon::os {

// Elevation the Linux way: elevated means an effective uid of 0. The user who asked for root (through
// sudo or pkexec) is the invoking user; an unelevated start runs as that user. Nothing here asks for
// root by itself.
class Elevation
{
public:
    struct User
    {
        uid_t uid = 0;
        gid_t gid = 0;
        QString name;
        QString home;
        QString shell;
        // The passwd entry's bytes, as the system calls take them; the text forms above lose any byte
        // that is not UTF-8. Empty: encode the text form.
        QByteArray nativeName;
        QByteArray nativeHome;
        QByteArray nativeShell;
    };

    static bool isElevated();
    static uid_t effectiveUid();

    // The user behind sudo (SUDO_UID) or pkexec (PKEXEC_UID): only a uid other than 0 that has a passwd
    // entry counts. Read whether elevated or not.
    static std::optional<User> invokingUser();
    // The passwd entry of `uid`.
    static std::optional<User> lookupUser(uid_t uid);

    // Starts `program` with `arguments` (never through a shell) detached, as `user`: the supplementary
    // groups of the user, then gid, then uid, each checked; HOME, USER, LOGNAME and SHELL from the passwd
    // entry; of the caller's environment only the display, session-bus, runtime-folder and locale
    // variables are kept; the working folder is the user's home (or "/"). Needs root unless `user` is
    // the caller. Returns false with the reason in `error` when the program could not be started; on
    // success `pid` receives the started process's id. A non-empty `workingDirectory` replaces the home
    // folder as working folder; entering it as the user must succeed.
    static bool startDetachedAs(const User& user, const QString& program, const QStringList& arguments,
                                QString* error = nullptr, qint64* pid = nullptr,
                                const QString& workingDirectory = QString());

    // As an unelevated program would start it: as the invoking user when elevated and there is one,
    // otherwise as the caller (QProcess::startDetached).
    static bool startDetachedUnelevated(const QString& program, const QStringList& arguments,
                                        QString* error = nullptr, qint64* pid = nullptr);

    // Tests: the effective uid to report instead of the real one; std::nullopt restores it.
    static void setEffectiveUidForTesting(std::optional<uid_t> uid);
};

} // namespace tarsilon::os
