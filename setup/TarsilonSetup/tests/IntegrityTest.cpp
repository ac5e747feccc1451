// The integrity check of an installed tree against a generated install file list.
#include "CompletionFixture.h"
#include "WizardFixture.h"

#include <QtPrinters.h>
#include <TestFiles.h>
#include <TestSupport.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>

using namespace tarsilon::test;

namespace {

struct TreeFile
{
    QString path;
    QString component;
    QByteArray listed;   // the content the list describes
    QByteArray installed; // what lies in the tree; null: nothing
    bool xml = false;
};

class Integrity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        manifest = completionfixture::packageIn(dir.path());
        installDir = dir.filePath("opt/Tarsilon");
    }
    void TearDown() override { wizardfixture::clearRecords(); }

    // Lays out the tree, writes its list beside the manifest and records an installation of the base
    // application with the desktop shortcut task.
    void install(const QList<TreeFile>& files)
    {
        QJsonArray list;
        for (const TreeFile& file : files) {
            list.append(QJsonObject{
                {"path", file.path},
                {"category", "program"},
                {"verification", file.xml ? "xmlWellFormed" : "contentHash"},
                {"components", QJsonArray{file.component}},
                {"size", file.listed.size()},
                {"sha256", QString::fromLatin1(QCryptographicHash::hash(file.listed, QCryptographicHash::Sha256).toHex())}});
            if (!file.installed.isNull()) {
                ASSERT_TRUE(writeFile(installDir + "/" + file.path, file.installed));
            }
        }
        const QJsonObject root{{"schemaVersion", 1},
                               {"kind", "TarsilonInstallFileManifest"},
                               {"hashAlgorithm", "SHA256"},
                               {"deliveryModelSchemaVersion", 1},
                               {"product", QJsonObject{{"productKey", "Tarsilon"}, {"version", "1.0.0"}}},
                               {"files", list}};
        ASSERT_TRUE(writeFile(dir.filePath("package/install_file_manifest.json"), QJsonDocument(root).toJson()));
        QString error;
        ASSERT_TRUE(wizardfixture::saveRecord(manifest, installDir, {{"baseApplication", true}, {"vespiraIntegration", false}},
                                              {{"contextmenu", false}, {"desktopicon", true}}, &error))
            << qPrintable(error);
    }

    QString native(const QString& relative) const { return QDir::toNativeSeparators(installDir + "/" + relative); }

    // The check of `installDir` run to its end (its result comes from the event loop).
    QList<IntegrityIssue> check(InstallerWizard& wizard)
    {
        std::optional<QList<IntegrityIssue>> issues;
        wizard.checkInstallationIntegrity(installDir, [&issues](const QList<IntegrityIssue>& found) { issues = found; });
        EXPECT_TRUE(waitUntil([&issues] { return issues.has_value(); })) << "the integrity check did not end";
        return issues.value_or(QList<IntegrityIssue>());
    }

    QTemporaryDir dir;
    QString manifest;
    QString installDir;
};

TEST_F(Integrity, FindsEachProblemOfTheSelectedContentOnly)
{
    const QByteArray good = "program bytes";
    install({
        {"Tarsilon", "core", good, good},
        {"lib/libMissing.so", "core", "abc", {}},
        {"lib/libShort.so", "core", "12345", "123"},
        {"lib/libOther.so", "core", "12345", "54321"},
        {"ZornaConfig/Modules.xml", "core", "<m/>", "<modules><a></modules>", true},
        {"ZornaConfig/Fine.xml", "core", "<m/>", "<modules/>", true},
        // Not installed by this selection: neither the unselected feature's files nor the off task's.
        {"Modules/Plugins/libVespiraAssets.so", "vespira", "v", {}},
        {"SystemIntegration/context.sh", "contextmenu", "c", {}},
    });
    auto wizard = completionfixture::wizard(manifest);
    ASSERT_TRUE(wizard->installState().loaded);

    const QList<IntegrityIssue> issues = check(*wizard);
    EXPECT_TRUE(wizard->lastIntegrityCheckOffGuiThread());
    ASSERT_EQ(issues.size(), 5) << issues.size();
    const auto expect = [&](int index, int problem, const QString& name, const QString& detailStart) {
        SCOPED_TRACE(qPrintable(name));
        const IntegrityIssue& issue = issues.at(index);
        EXPECT_EQ(issue.problem, problem);
        EXPECT_EQ(issue.name, name);
        if (problem == 4) {
            EXPECT_EQ(issue.category, IntegrityCategoryShortcut);
        } else {
            EXPECT_EQ(issue.path, native(name));
            EXPECT_TRUE(issue.core);
        }
        if (detailStart.isEmpty())
            EXPECT_TRUE(issue.detail.isEmpty()) << qPrintable(issue.detail);
        else
            EXPECT_TRUE(issue.detail.startsWith(detailStart)) << qPrintable(issue.detail);
    };
    expect(0, 0, "lib/libMissing.so", "");
    expect(1, 1, "lib/libShort.so", "预期 5 字节，实际 3 字节。");
    const QString otherHash = QString::fromLatin1(QCryptographicHash::hash("54321", QCryptographicHash::Sha256).toHex());
    expect(2, 2, "lib/libOther.so",
           QString("预期 SHA-256 %1，实际 %2。")
               .arg(QString::fromLatin1(QCryptographicHash::hash("12345", QCryptographicHash::Sha256).toHex()), otherHash));
    expect(3, 2, "ZornaConfig/Modules.xml", "XML 格式错误：");
    expect(4, 4, "桌面快捷方式",
           QCoreApplication::translate("InstallerWizard",
                                       "The desktop shortcut is missing, unreadable, or does not match this installation."));
}

TEST_F(Integrity, DirectoryInPlaceOfAFileIsMissing)
{
    install({{"lib/libDirectory.so", "core", "x", {}}});
    ASSERT_TRUE(QDir().mkpath(installDir + "/lib/libDirectory.so"));
    auto wizard = completionfixture::wizard(manifest);
    const QList<IntegrityIssue> issues = check(*wizard);
    ASSERT_FALSE(issues.isEmpty());
    EXPECT_EQ(issues.first().problem, 0);
}

// A folder or file replaced by a link to an identical copy outside: the walk follows no link, so each link
// is one issue naming the link, and nothing behind it is read.
TEST_F(Integrity, ALinkInPlaceOfAnInstalledFolderOrFileIsReported)
{
    const QByteArray a = "module a", b = "module b", viewer = "viewer";
    install({
        {"Tarsilon", "core", viewer, viewer},
        {"Modules/Plugins/libA.so", "core", a, a},
        {"Modules/Plugins/libB.so", "core", b, b},
        {"Resources/Icon/app.png", "core", "png", "png"},
    });
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().rename(installDir + "/Modules/Plugins", outside + "/Plugins"));
    ASSERT_TRUE(QFileInfo(outside + "/Plugins/libA.so").isFile());
    ASSERT_TRUE(QFile::link(outside + "/Plugins", installDir + "/Modules/Plugins"));
    ASSERT_TRUE(QFile::rename(installDir + "/Tarsilon", outside + "/Tarsilon"));
    ASSERT_TRUE(QFile::link(outside + "/Tarsilon", installDir + "/Tarsilon"));
    auto wizard = completionfixture::wizard(manifest);

    const QList<IntegrityIssue> issues = check(*wizard);
    ASSERT_EQ(issues.size(), 3) << issues.size(); // the two links and the desktop shortcut
    EXPECT_EQ(issues.at(0).problem, IntegrityLinked);
    EXPECT_EQ(issues.at(0).name, "Tarsilon");
    EXPECT_EQ(issues.at(0).path, native("Tarsilon"));
    EXPECT_EQ(issues.at(1).problem, IntegrityLinked);
    EXPECT_EQ(issues.at(1).name, "Modules/Plugins");
    EXPECT_EQ(issues.at(1).path, native("Modules/Plugins"));
    EXPECT_EQ(issues.at(1).detail, outside + "/Plugins");
    EXPECT_TRUE(issues.at(1).core);
    EXPECT_EQ(issues.at(2).problem, IntegrityShortcutInvalid);

    // Repaired (the real folder and file back in place), nothing is left.
    ASSERT_TRUE(QFile::remove(installDir + "/Modules/Plugins") && QFile::remove(installDir + "/Tarsilon"));
    ASSERT_TRUE(QDir().rename(outside + "/Plugins", installDir + "/Modules/Plugins"));
    ASSERT_TRUE(QFile::rename(outside + "/Tarsilon", installDir + "/Tarsilon"));
    const QList<IntegrityIssue> after = check(*wizard);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(countRestoredIssues(issues, after), 2);
}

TEST_F(Integrity, UnavailableListIsOneIssueAndNoFileIsRead)
{
    install({{"lib/libMissing.so", "core", "abc", {}}});
    ASSERT_TRUE(QFile::remove(dir.filePath("package/install_file_manifest.json")));
    auto wizard = completionfixture::wizard(manifest);
    const QList<IntegrityIssue> issues = check(*wizard);
    ASSERT_EQ(issues.size(), 2);
    EXPECT_EQ(issues.at(0).category, IntegrityCategoryFileList);
    EXPECT_EQ(issues.at(0).problem, 3);
    EXPECT_EQ(issues.at(0).path, QDir::toNativeSeparators(dir.filePath("package/install_file_manifest.json")));
    EXPECT_FALSE(issues.at(0).detail.isEmpty());
    EXPECT_EQ(issues.at(1).problem, 4);
}

// The call only starts the worker: the result comes from the application's event loop once the worker
// has ended, with no event loop nested in the call; meanwhile the wizard is disabled under a busy cursor. A
// wizard destroyed during a check waits for its worker and calls nothing back.
TEST_F(Integrity, TheResultComesFromTheEventLoopWithoutANestedOne)
{
    install({{"lib/libMissing.so", "core", "abc", {}}});
    auto wizard = completionfixture::wizard(manifest);
    QSemaphore gate;
    InstallerWizardTestAccess::setIntegrityWorkerGate(*wizard, [&gate] { gate.acquire(); });
    // Only an event loop lets the worker go; one nested in the call would run this before it returns.
    bool released = false;
    QTimer::singleShot(0, wizard.get(), [&] {
        released = true;
        gate.release();
    });
    std::optional<QList<IntegrityIssue>> issues;
    wizard->checkInstallationIntegrity(installDir, [&issues](const QList<IntegrityIssue>& found) { issues = found; });
    EXPECT_FALSE(released);
    EXPECT_FALSE(issues.has_value());
    EXPECT_FALSE(wizard->isEnabled());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    ASSERT_TRUE(waitUntil([&issues] { return issues.has_value(); }));
    EXPECT_TRUE(released);
    ASSERT_EQ(issues->size(), 2); // the missing file and the desktop shortcut
    EXPECT_EQ(issues->at(0).name, "lib/libMissing.so");
    EXPECT_TRUE(wizard->lastIntegrityCheckOffGuiThread());
    EXPECT_TRUE(wizard->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    bool calledBack = false;
    wizard->checkInstallationIntegrity(installDir, [&calledBack](const QList<IntegrityIssue>&) { calledBack = true; });
    gate.release();
    wizard.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(calledBack);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(IntegrityIssues, KeysDedupeAndRestoredCount)
{
    QList<IntegrityIssue> before;
    addIntegrityIssue(before, 1, 0, "a", "/opt/T/A", "", true);
    addIntegrityIssue(before, 1, 2, "a", "/opt/t/a", "second finding of the same file", true); // same key
    addIntegrityIssue(before, 2, 0, "a", "/opt/T/A", "", true);                                  // other category
    addIntegrityIssue(before, 1, 0, "blank", "  ", "", false);                                   // no path
    addIntegrityIssue(before, 1, 1, "b", "/opt/T/b", "", false);
    ASSERT_EQ(before.size(), 3);
    EXPECT_EQ(before.at(0).problem, 0);
    EXPECT_EQ(before.at(0).key(), "1|/opt/t/a");

    QList<IntegrityIssue> after;
    addIntegrityIssue(after, 1, 2, "a", "/OPT/T/A", "", true);
    EXPECT_EQ(countRestoredIssues(before, after), 2);
    EXPECT_EQ(countRestoredIssues(before, {}), 3);
    EXPECT_EQ(countRestoredIssues({}, after), 0);
}

} // namespace
