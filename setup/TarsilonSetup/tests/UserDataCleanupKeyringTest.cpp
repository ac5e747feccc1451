// The per-user data cleanup against a keyring of its own: the data folder script, the saved sign-in and
// the two cancellation points.
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/UserDataSteps.h>

#include <os/CredentialStore.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using tarsilon::os::CredentialStore;
using tarsilon::test::waitUntil;

namespace {

// Credential target of the saved sign-in; cleanup is expected to delete it, and TearDown removes
// it after every test whatever the outcome.
const QString kTarget = QStringLiteral("Tarsilon.ResourceCenter.Vespira.PasswordLogin");

// Creates an empty file, making its parent folders first; a failed ASSERT here only returns from
// this helper, so the calling test carries on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Collects the "source" text of each entry in the detail's cleanupFailures array; a detail that is
// not JSON gives an empty list.
QStringList failureSources(const QString& detail)
{
    QStringList sources;
    const QJsonArray failures = QJsonDocument::fromJson(detail.toUtf8()).object().value("cleanupFailures").toArray();
    for (const QJsonValue& value : failures)
        sources << value.toObject().value("source").toString();
    return sources;
}

class UserDataCleanupTest : public ::testing::Test
{
protected:
    // Every test saves a sign-in, so a keyring that does not answer stops each test at once.
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        ASSERT_TRUE(CredentialStore::isAvailable()) << "the test keyring does not answer";
    }
    // The result is ignored because the test may already have removed the sign-in.
    void TearDown() override { (void)CredentialStore::remove(kTarget); }

    // Each call writes its manifest into a fresh packageN folder under the temporary directory, so
    // several wizards in one test never share a file; `edit` may change the JSON before it is
    // written.
    std::unique_ptr<InstallerWizard> wizard(const std::function<void(QJsonObject&)>& edit = {})
    {
        QJsonObject manifest = wizardfixture::shippedManifest("2.0.0");
        if (edit)
            edit(manifest);
        const QString path = wizardfixture::writeManifest(dir.filePath(QStringLiteral("package%1").arg(++m_packages)), manifest);
        auto created = std::make_unique<InstallerWizard>(path, nullptr, QStringList{});
        // The finishing phase runs inside an operation's session.
        EXPECT_TRUE(created->createSessionDirectory());
        return created;
    }
    static void saveSignIn() { ASSERT_TRUE(CredentialStore::write(kTarget, {"user@example.invalid", "secret", {}})); }
    static bool signInSaved()
    {
        tarsilon::os::StoredCredential credential;
        return CredentialStore::read(kTarget, &credential);
    }

    QTemporaryDir dir;
    int m_packages = 0;
};

TEST_F(UserDataCleanupTest, DataFolderAndSavedSignInAreRemoved)
{
    auto w = wizard();
    const QString root = w->userDataRoot();
    // The data root must lie under XDG_DATA_HOME, and the trailing "/" keeps a sibling folder
    // whose name merely starts with the same text from matching.
    ASSERT_TRUE(root.startsWith(QDir::cleanPath(qEnvironmentVariable("XDG_DATA_HOME")) + "/")) << root.toStdString();
    touch(root + "/Config/TarsilonSettings.ini");
    // A dot file checks that hidden entries are removed too.
    touch(root + "/Cache/.hidden");
    saveSignIn();

    QString detail = "stale";
    // The last argument says whether a cancellation flag is honoured; the retry below passes
    // false.
    EXPECT_TRUE(w->clearCurrentUserData(&detail, true)) << detail.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(signInSaved());
    // Nothing saved any more is no failure.
    EXPECT_TRUE(w->clearCurrentUserData(&detail, false)) << detail.toStdString();
}

TEST_F(UserDataCleanupTest, AFolderOutsideTheDataFolderIsNeverCleanedButTheSignInStillGoes)
{
    auto w = wizard();
    // The manifest reader refuses such a name; a wizard holding one anyway must still stay inside.
    const_cast<InstallerManifest&>(w->manifest()).userDataFolderName = "../escape";
    // The folder name is joined to perUserDataBase without resolving "..", so the root points one
    // level above the data base.
    ASSERT_EQ(QDir::cleanPath(w->userDataRoot()), QDir::cleanPath(perUserDataBase() + "/../escape"));
    touch(perUserDataBase() + "/../escape/keep.txt");
    saveSignIn();
    QString detail;
    // The cleanup refuses that folder and reports a single failure, yet still deletes the saved
    // sign-in.
    EXPECT_FALSE(w->clearCurrentUserData(&detail, false));
    EXPECT_EQ(failureSources(detail), QStringList{"Cannot locate the user data directory."}) << detail.toStdString();
    EXPECT_FALSE(signInSaved());
    EXPECT_TRUE(QFile::exists(perUserDataBase() + "/../escape/keep.txt"));

    // With the backend's all-users cleanup completed the folder is not run through the script at all.
    auto done = wizard();
    touch(done->userDataRoot() + "/kept.txt");
    BackendOperationResult result;
    BackendOperationAction action;
    // A completed all_users_data action in the operation result makes this cleanup skip the folder
    // and remove only the sign-in.
    action.stage = "all_users_data";
    action.status = "completed";
    result.actions = {action};
    done->setOperationResult(result);
    saveSignIn();
    EXPECT_TRUE(done->clearCurrentUserData(&detail, true)) << detail.toStdString();
    EXPECT_TRUE(QFile::exists(done->userDataRoot() + "/kept.txt"));
    EXPECT_FALSE(signInSaved());
}

// A data folder whose name is not UTF-8 is reported, and the folder its text would name is not touched.
TEST_F(UserDataCleanupTest, ADataFolderNamedInLatin1IsReportedAndNoOtherIsTouched)
{
    // The first name holds a byte that is not valid UTF-8; the second is that name with the byte
    // turned into the Unicode replacement character, as a lossy decode of the text would give.
    const QByteArray base = QFile::encodeName(dir.path());
    const QByteArray latin1 = base + "/caf\xe9";
    const QByteArray replaced = base + "/caf\xef\xbf\xbd";
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The variable is restored right after the cleanup call.
    qputenv("XDG_DATA_HOME", latin1);
    auto w = wizard();
    const QByteArray name = QFile::encodeName(w->manifest().userDataFolderName);
    // Both folders get the data folder with a keep.txt, so a cleanup that followed the decoded
    // text would remove the file in the replaced folder.
    for (const QByteArray& folder : {latin1, replaced}) {
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        ASSERT_EQ(::mkdir((folder + '/' + name).constData(), 0700), 0);
        const int fd = ::open((folder + '/' + name + "/keep.txt").constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    QString detail;
    const bool cleared = w->clearCurrentUserData(&detail, false);
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_FALSE(cleared);
    EXPECT_EQ(failureSources(detail), QStringList{"Cannot locate the user data directory."}) << detail.toStdString();
    struct stat st {};
    EXPECT_EQ(::lstat((replaced + '/' + name + "/keep.txt").constData(), &st), 0) << "the other folder was touched";
    EXPECT_EQ(::lstat((latin1 + '/' + name + "/keep.txt").constData(), &st), 0);
}

TEST_F(UserDataCleanupTest, CancellationIsSeenBeforeAndAfterTheFolderStep)
{
    auto w = wizard();
    const QString root = w->userDataRoot();
    touch(root + "/a.txt");
    saveSignIn();
    // The cancellation flag lives in the session directory that wizard() created.
    const QString flag = w->sessionFilePath("cancel_request.flag");
    touch(flag);
    QString detail;
    // With the flag honoured, an existing flag stops the step before anything is deleted, and the
    // detail is exactly "Cancellation requested.".
    EXPECT_FALSE(w->clearCurrentUserData(&detail, true));
    EXPECT_EQ(detail, "Cancellation requested.");
    EXPECT_TRUE(QFile::exists(root + "/a.txt"));
    // Not honoured (the retry): the flag changes nothing.
    EXPECT_TRUE(w->clearCurrentUserData(&detail, false)) << detail.toStdString();
    EXPECT_FALSE(signInSaved());

    // A request that arrives while the script runs ends the step before the sign-in is touched.
    QFile::remove(flag);
    // 150 files make the folder step take long enough for the flag to be written while it runs.
    for (int i = 0; i < 150; ++i)
        touch(root + QStringLiteral("/many/%1.bin").arg(i));
    saveSignIn();
    // Runs the cleanup on another thread so this thread can watch the session directory and write
    // the flag midway.
    auto run = std::async(std::launch::async, [&] {
        QString text;
        const bool ok = w->clearCurrentUserData(&text, true);
        return std::make_pair(ok, text);
    });
    // Waits until an application-data-* folder appears in the session directory, or the run has
    // already ended, in which case the expectations below fail.
    ASSERT_TRUE(waitUntil([&] {
        return !QDir(w->sessionDirectory()).entryList({"application-data-*"}, QDir::Dirs).isEmpty()
               || run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    touch(flag);
    const auto [ok, text] = run.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "Cancellation requested.");
    // The sign-in is removed only after the folder step, so a cancel during that step leaves it
    // saved.
    EXPECT_TRUE(signInSaved());
}

} // namespace
