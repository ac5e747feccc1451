#pragma once

#include <QString>

namespace tarsilon::os {

// One stored sign-in: the user name and comment are kept as item attributes, the secret encrypted by
// the store.
struct StoredCredential
{
    QString userName;
    QString secret;
    QString comment; // empty: none

    bool operator==(const StoredCredential& o) const
    {
        return userName == o.userName && secret == o.secret && comment == o.comment;
    }
};

// Stands in for the generic credentials of the operating system's credential manager: one item per
// target name in the default collection of the Secret Service (libsecret over the session bus), found
// by the target name alone. Never falls back to a file: with no Secret Service answering (no session
// bus, no keyring daemon, a locked default collection) the store is unavailable, writes fail and reads
// find nothing. Every call is synchronous and bounded by `callTimeoutMs()`; callable from any thread.
class CredentialStore
{
public:
    static constexpr int CallTimeoutMs = 3000;
    // `CallTimeoutMs`, or a positive TARSILON_TEST_CREDENTIAL_TIMEOUT_MS (test keyrings on loaded
    // machines answer slowly), read once.
    [[nodiscard]] static int callTimeoutMs();

    // True when a Secret Service answers and its default collection is unlocked.
    [[nodiscard]] static bool isAvailable();
    // The credential stored under `target`; false (leaving `out` alone) when there is none, the store
    // is unavailable or `out` is null.
    [[nodiscard]] static bool read(const QString& target, StoredCredential* out);
    // Creates or replaces the one credential under `target`. False when the store is unavailable or
    // refused it; an earlier credential then stays as it was.
    [[nodiscard]] static bool write(const QString& target, const StoredCredential& credential);
    // Removes the credential under `target`; one that does not exist counts as removed. False when the
    // store is unavailable or refused.
    [[nodiscard]] static bool remove(const QString& target);
};

} // namespace tarsilon::os
