// Runs under tests/support/run-with-keyring.sh: a session bus and an unlocked keyring of its own.
#include "os/CredentialStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using tarsilon::os::CredentialStore;
using tarsilon::os::StoredCredential;

namespace {

// One target shared by every test; SetUp removes it so each test starts without a stored
// credential.
const QString Target = QStringLiteral("Tarsilon.Test.CredentialStore");

// Every file path below root, hidden and system files included, so two snapshots can be compared
// or searched.
QSet<QString> filesBelow(const QString& root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

class CredentialStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is set by the wrapper script that provides the keyring; without it the test
        // stops here.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("TARSILON_TEST_KEYRING_DIR"))
            << "run through tests/support/run-with-keyring.sh";
        ASSERT_TRUE(CredentialStore::isAvailable());
        // remove reports success when nothing is stored, so this also passes on a fresh keyring.
        ASSERT_TRUE(CredentialStore::remove(Target));
    }
};

} // namespace

TEST_F(CredentialStoreTest, RoundTripReplaceAndRemove)
{
    // A failed read must leave the output object exactly as it was.
    StoredCredential none{QStringLiteral("untouched"), {}, {}};
    EXPECT_FALSE(CredentialStore::read(Target, &none));
    EXPECT_EQ(none.userName, QStringLiteral("untouched"));

    // The password holds non-ASCII letters and a character outside the Basic Multilingual Plane,
    // so text must survive the round trip unchanged.
    const StoredCredential first{QStringLiteral("alice"), QStringLiteral("pässwörd 🔑"), QStringLiteral("Marker=1")};
    ASSERT_TRUE(CredentialStore::write(Target, first));
    StoredCredential read;
    ASSERT_TRUE(CredentialStore::read(Target, &read));
    EXPECT_EQ(read, first);

    // Another user and no comment replace the item: one credential per target.
    const StoredCredential second{QStringLiteral("bob"), QStringLiteral("other"), QString()};
    // A write for another user with no comment replaces the stored item instead of adding a second
    // one.
    ASSERT_TRUE(CredentialStore::write(Target, second));
    ASSERT_TRUE(CredentialStore::read(Target, &read));
    EXPECT_EQ(read, second);
    ASSERT_TRUE(CredentialStore::write(Target, first));
    ASSERT_TRUE(CredentialStore::read(Target, &read));
    EXPECT_EQ(read, first);

    EXPECT_TRUE(CredentialStore::remove(Target));
    EXPECT_FALSE(CredentialStore::read(Target, &read));
    EXPECT_TRUE(CredentialStore::remove(Target)) << "a missing credential counts as removed";
}

TEST_F(CredentialStoreTest, KeyringFilesHoldNoClearSecret)
{
    const QString secret = QStringLiteral("clear-text-canary-7f3a");
    ASSERT_TRUE(CredentialStore::write(Target, {QStringLiteral("carol"), secret, {}}));
    const QSet<QString> files = filesBelow(qEnvironmentVariable("TARSILON_TEST_KEYRING_DIR"));
    ASSERT_FALSE(files.isEmpty());
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << path.toStdString();
        // The secret is also searched for as raw UTF-16, in case the keyring wrote it in that
        // encoding.
        const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
        EXPECT_FALSE(bytes.contains(utf16)) << path.toStdString();
    }
    EXPECT_TRUE(CredentialStore::remove(Target));
}

TEST(CredentialStoreWithoutBus, IsUnavailableAndWritesNothing)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Without a session bus address the store must report itself unavailable and fail every call.
    // The snapshot of the home folder shows that nothing was written as a fallback.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QSet<QString> before = filesBelow(QDir::homePath());

    EXPECT_FALSE(CredentialStore::isAvailable());
    EXPECT_FALSE(CredentialStore::write(Target, {QStringLiteral("dave"), QStringLiteral("pw"), {}}));
    StoredCredential read;
    EXPECT_FALSE(CredentialStore::read(Target, &read));
    EXPECT_FALSE(CredentialStore::remove(Target));
    EXPECT_EQ(filesBelow(QDir::homePath()), before);

    // The address is put back only if it was set; an empty one stays unset.
    if (!saved.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}
