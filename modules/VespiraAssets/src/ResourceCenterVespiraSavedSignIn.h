#pragma once

#include <QString>

// The one saved password sign-in of the cloud service, kept in the user's keyring (platform/os
// CredentialStore) under "Tarsilon.ResourceCenter.Vespira.PasswordLogin": user name and the marker
// "AutoSignInEnabled=true" as attributes, the password as the secret. Never a file. GUI thread;
// synchronous, bounded calls.
namespace ResourceCenterVespiraSavedSignIn {

inline const QString TargetName = QStringLiteral("Tarsilon.ResourceCenter.Vespira.PasswordLogin");
constexpr int MaxPasswordUtf16Units = 1280;

struct SavedPasswordLogin
{
    QString userName;
    QString password;
    bool autoSignInEnabled = false;
};

// True when a credential was found with a non-blank user name and a non-empty password; false leaves
// `out` unchanged when none was found, and holds what was read when it was incomplete.
bool read(SavedPasswordLogin* out);
// False for a blank user name, an empty password, one over 1280 UTF-16 code units, or a store that is
// unavailable or refuses; an earlier credential then stays.
bool write(const SavedPasswordLogin& login);
// Removes the saved sign-in; a missing one counts as removed.
bool remove();

} // namespace ResourceCenterVespiraSavedSignIn
