#include "os/SystemPath.h"

#include <QtPrinters.h>
#include <TestFiles.h>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using tarsilon::os::SystemPath;

// A ".." after a symbolic link is the parent of the link's target, as the system takes it; after a folder it
// folds as text; where the system finds no folder before it, the rest stays so that a lookup fails.
TEST(SystemPath, AParentStepMeansWhatTheSystemTakesItFor)
{
    const QString base = tarsilon::test::freshDir(QStringLiteral("system-path"));
    const QDir dir(base);
    ASSERT_TRUE(dir.mkpath("real") && dir.mkpath("elsewhere/dir/sub"));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("file")));
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere/dir"), dir.filePath("link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("link"), dir.filePath("hop")));   // a link to a link, relative
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("gone")));
    ASSERT_TRUE(QFile::link(dir.filePath("file"), dir.filePath("to-file")));

    struct Case {
        const char* label;
        QString path;
        QString cleaned;
    };
    const Case cases[] = {
        {"after a link", base + "/link/../x", base + "/elsewhere/x"},
        {"after a link to a link", base + "/hop/../x", base + "/elsewhere/x"},
        {"after a folder below a link", base + "/link/sub/../../x", base + "/elsewhere/x"},
        {"twice after a link", base + "/link/../../x", base + "/x"},
        {"after a folder", base + "//real/./../x/", base + "/x"},
        {"a link without a step keeps its name", base + "/link/./x", base + "/link/x"},
        {"after a link that leads nowhere", base + "/gone/../x", base + "/gone/../x"},
        {"after a link to a file", base + "/to-file/../x", base + "/to-file/../x"},
        {"after a file", base + "/file/../x", base + "/file/../x"},
        {"after a missing name", base + "/missing/./../x", base + "/missing/../x"},
        {"above the root", QStringLiteral("/../.."), QStringLiteral("/")},
        {"relative", QStringLiteral("link/./../x"), QStringLiteral("link/../x")},
        {"relative without a step", QStringLiteral("a/./b/"), QStringLiteral("a/b")},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemPath::clean(c.path), c.cleaned) << c.label;

    // For a folder to be made, a missing name becomes a folder: a ".." after it folds as text.
    const Case toMake[] = {
        {"after a missing name", base + "/missing/more/../../x", base + "/x"},
        {"after a missing name, then a link", base + "/missing/../link/../x", base + "/elsewhere/x"},
        {"after a link that leads nowhere", base + "/gone/../x", base + "/gone/../x"},
        {"after a file", base + "/file/../x", base + "/file/../x"},
    };
    for (const auto& c : toMake)
        EXPECT_EQ(SystemPath::cleanToMake(c.path), c.cleaned) << c.label;

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(base));
    const QString relative = SystemPath::absolute(QStringLiteral("link/../x"));
    QDir::setCurrent(previous);
    EXPECT_EQ(relative, base + "/elsewhere/x");
}
