/*
 * Checks that the test environment points the home folder, the generic data folder and
 * TARSILON_MACHINE_ROOT inside the test root.
 */
#include "TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(TestEnvironment, PerUserFoldersPointIntoTheTestRoot)
{
    const QString root = tarsilon::test::tempRoot();
    // An empty root would make every startsWith check below pass.
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(QDir::homePath().startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(root));
    EXPECT_TRUE(qgetenv("TARSILON_MACHINE_ROOT").startsWith(root.toLocal8Bit()));
}
