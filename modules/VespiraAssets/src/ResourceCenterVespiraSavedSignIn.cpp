/*
 * Reads, writes and removes the one saved sign-in in the platform credential store under
 * TargetName; the password is the stored secret and the auto-sign-in flag travels as the
 * credential's comment text.
 */
#include "ResourceCenterVespiraSavedSignIn.h"

#include <os/CredentialStore.h>

namespace ResourceCenterVespiraSavedSignIn {

namespace {
const QString Marker = QStringLiteral("AutoSignInEnabled=true");
}

bool read(SavedPasswordLogin* out)
{
    if (!out)
        return false;
    tarsilon::os::StoredCredential stored;
    if (!tarsilon::os::CredentialStore::read(TargetName, &stored))
        return false;
    out->userName = stored.userName;
    out->password = stored.secret;
    // The flag is on only when the trimmed comment equals the marker, ignoring case; an empty or
    // other comment turns it off.
    out->autoSignInEnabled = stored.comment.trimmed().compare(Marker, Qt::CaseInsensitive) == 0;
    return !out->userName.trimmed().isEmpty() && !out->password.isEmpty();
}

bool write(const SavedPasswordLogin& login)
{
    const QString user = login.userName.trimmed();
    if (user.isEmpty() || login.password.isEmpty() || login.password.size() > MaxPasswordUtf16Units)
        return false;
    return tarsilon::os::CredentialStore::write(
        TargetName, {user, login.password, login.autoSignInEnabled ? Marker : QString()});
}

bool remove()
{
    return tarsilon::os::CredentialStore::remove(TargetName);
}

} // namespace ResourceCenterVespiraSavedSignIn
