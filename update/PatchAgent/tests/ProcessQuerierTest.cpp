/*
 * Checks the path rules used to match processes against an application folder, then runs two
 * copies of a probe program to test the real querier from the factory. One copy sits inside the
 * App folder and one in the sibling AppData folder, so a plain string prefix would wrongly match
 * both. The same querier is asked by prefix, by exact path, for all processes, for the current
 * process and for a single pid. The probes are killed at the end.
 */
#include <PatchAgent/ProcessQuerier.h>

#include "ProcessProbe.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace mervik::updater;
using namespace tarsilon::test;

namespace {

// Compares by widening each entry's pid to qint64, the type QProcess uses.
bool hasPid(const std::vector<ProcessInfo>& list, qint64 pid)
{
    return std::any_of(list.begin(), list.end(), [pid](const ProcessInfo& p) { return qint64(p.pid) == pid; });
}

} // namespace

// Trailing slashes on the prefix are ignored. A prefix must end at a path component, so /opt/App
// does not match /opt/AppData. Case is compared exactly. An empty prefix or one that is only
// slashes matches nothing.
TEST(ProcessQuerier, PathRules)
{
    struct Case
    {
        const char* path;
        const char* prefix;
        bool under;
    };
    const Case cases[] = {
        {"/opt/App/bin/viewer", "/opt/App/", true},
        {"/opt/App/bin/viewer", "/opt/App", true},
        {"/opt/App", "/opt/App//", true},
        {"/opt/AppData/x", "/opt/App", false},
        {"/opt/app/bin/viewer", "/opt/App", false}, // case is kept
        {"/opt/\xc3\xa4pp/x", "/opt/\xc3\x84pp", false},
        {"/opt", "/opt/App", false},
        {"/opt/App/x", "", false},
        {"/opt/App/x", "/", false},
        {"/opt/App/x", "///", false},
        {"", "/opt", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPathUnderPrefix(c.path, c.prefix), c.under) << c.path << " under " << c.prefix;
    // Trailing slashes are removed; "//" becomes the empty string, which is why a root-only prefix
    // matches no path.
    EXPECT_EQ(normalizeProcessPath("/a/b//"), "/a/b");
    EXPECT_EQ(normalizeProcessPath("//"), "");
}

TEST(ProcessQuerier, FindsTheApplicationsProcessesButNotASiblingFolders)
{
    const QString root = freshDir(QStringLiteral("querier"));
    const QString inside = root + QStringLiteral("/App/bin/viewer");
    const QString sibling = root + QStringLiteral("/AppData/viewer");
    ASSERT_TRUE(copyProcessProbe(inside));
    ASSERT_TRUE(copyProcessProbe(sibling));
    QProcess a, b;
    ASSERT_TRUE(startWaitingProbe(a, inside));
    ASSERT_TRUE(startWaitingProbe(b, sibling));

    const std::unique_ptr<IProcessQuerier> querier = ProcessQuerierFactory::create();
    ASSERT_TRUE(querier);
    // The prefix ends in a slash but still matches the inside copy, and not the AppData sibling.
    const auto found = querier->findProcessInfoByPathPrefix((root + QStringLiteral("/App/")).toStdString());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(qint64(found[0].pid), a.processId());
    EXPECT_EQ(found[0].path, inside.toStdString());
    EXPECT_EQ(found[0].name, "viewer");
    EXPECT_TRUE(found[0].running);

    // A trailing slash on an exact path is normalised away before the comparison.
    const auto exact = querier->findProcessInfoByPath(sibling.toStdString() + "/");
    EXPECT_TRUE(hasPid(exact, b.processId()));
    EXPECT_FALSE(hasPid(exact, a.processId()));

    // Empty or slash-only inputs return nothing instead of every process.
    for (const char* empty : {"", "/", "///"}) {
        EXPECT_TRUE(querier->findProcessInfoByPathPrefix(empty).empty()) << empty;
        EXPECT_TRUE(querier->findProcessInfoByPath(empty).empty()) << empty;
    }

    EXPECT_TRUE(hasPid(querier->getAllProcessInfo(), a.processId()));
    EXPECT_EQ(qint64(querier->getCurrentProcessId()), QCoreApplication::applicationPid());
    ProcessInfo info;
    ASSERT_TRUE(querier->getProcessInfo(uint32_t(b.processId()), info));
    EXPECT_EQ(info.path, sibling.toStdString());
    ProcessInfo untouched;
    untouched.name = "kept";
    // Pid 0 is not found, and a failed lookup leaves the output object untouched.
    EXPECT_FALSE(querier->getProcessInfo(0, untouched));
    EXPECT_EQ(untouched.name, "kept");

    a.kill();
    b.kill();
    a.waitForFinished();
    b.waitForFinished();
}
