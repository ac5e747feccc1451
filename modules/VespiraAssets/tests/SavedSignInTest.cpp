// Runs under tests/support/run-with-keyring.sh.
#include "ResourceCenterVespiraSavedSignIn.h"

#include <os/CredentialStore.h>

#include <gtest/gtest.h>

namespace SavedSignIn = ResourceCenterVespiraSavedSignIn;
using tarsilon::os::CredentialStore;

TEST(VespiraSavedSignIn, LimitsMarkerAndBlankUsers)
{
    // Needs a working platform credential store; removing first gives every run the same empty
    // start.
    ASSERT_TRUE(CredentialStore::isAvailable());
    ASSERT_TRUE(SavedSignIn::remove());
    SavedSignIn::SavedPasswordLogin read{"untouched", "", true};
    // Reading when nothing is stored returns false and leaves the output untouched.
    EXPECT_FALSE(SavedSignIn::read(&read));
    EXPECT_EQ(read.userName, "untouched");

    // The user name is trimmed on write, and 1280 UTF-16 units is the longest password accepted.
    ASSERT_TRUE(SavedSignIn::write({" alice ", QString(1280, 'p'), true}));
    ASSERT_TRUE(SavedSignIn::read(&read));
    EXPECT_EQ(read.userName, "alice");
    EXPECT_EQ(read.password.size(), 1280);
    EXPECT_TRUE(read.autoSignInEnabled);

    // 1281 units is refused.
    EXPECT_FALSE(SavedSignIn::write({"bob", QString(1281, 'q'), false}));
    // A character outside the BMP counts two units: 1279 + 2 is over the limit.
    EXPECT_FALSE(SavedSignIn::write({"bob", QString(1279, 'q') + QString::fromUtf8("😀"), false}));
    // 1278 + 2 = 1280 units, which fits.
    EXPECT_TRUE(SavedSignIn::write({"bob", QString(1278, 'q') + QString::fromUtf8("😀"), false}));
    ASSERT_TRUE(SavedSignIn::read(&read));
    EXPECT_EQ(read.userName, "bob");
    EXPECT_FALSE(read.autoSignInEnabled) << "auto off drops the marker";
    ASSERT_TRUE(SavedSignIn::write({"alice", "pw", true}));
    // A blank user or an empty password is refused, and the stored credential stays as it was.
    EXPECT_FALSE(SavedSignIn::write({" ", "pw", true}));
    EXPECT_FALSE(SavedSignIn::write({"alice", "", true}));
    ASSERT_TRUE(SavedSignIn::read(&read));
    EXPECT_EQ(read.userName, "alice") << "a refused write keeps the earlier credential";

    struct Case
    {
        const char* comment;
        bool enabled;
    };
    // The marker in the credential's comment is trimmed and compared case-insensitively; an empty
    // or false marker means auto sign-in is off.
    const Case markers[] = {{"AutoSignInEnabled=true", true}, {"  autosigninenabled=TRUE ", true},
                            {"AutoSignInEnabled=false", false}, {"", false}};
    for (const Case& c : markers) {
        SCOPED_TRACE(c.comment);
        ASSERT_TRUE(CredentialStore::write(SavedSignIn::TargetName, {"carol", "pw", c.comment}));
        ASSERT_TRUE(SavedSignIn::read(&read));
        EXPECT_EQ(read.autoSignInEnabled, c.enabled);
    }
    // Written directly to the store: a blank user reads as absent, though the password is still
    // filled in.
    ASSERT_TRUE(CredentialStore::write(SavedSignIn::TargetName, {"   ", "pw", {}}));
    EXPECT_FALSE(SavedSignIn::read(&read)) << "a blank user reads as absent";
    EXPECT_EQ(read.password, "pw");
    EXPECT_TRUE(SavedSignIn::remove());
    EXPECT_FALSE(SavedSignIn::read(&read));
}
