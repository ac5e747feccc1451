/*
 * Drives InstallerWizard through its start pages, navigation, display-language switching, close
 * and cancel handling, using manifests written into a temporary directory and install records
 * saved through the wizard fixture. Each test starts in Light theme with the Chinese translator,
 * the zh_CN UI language and no records, and TearDown clears the records and reinstalls Chinese, so
 * the Chinese strings checked here hold in every test. ShownWizard builds the real bootstrapper
 * window around a wizard, waits until it is shown, checks the fixed window geometry, and can save
 * a screenshot while checking that the title bar and the visible buttons were painted. Other tests
 * use a wizard that is not shown and call its slots directly.
 */
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupEntry.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QCoreApplication>
#include <QStandardItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::waitUntil;
using wizardfixture::child;

namespace {

class WizardCoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The UI application is created once per process and reused by later tests.
        if (!UxApplication::isInitialized())
            UxApplication::init();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        // The setup translator and the widget library's language are both set to Chinese; the
        // language-switch test checks that they move together.
        installBootstrapperTranslator(QStringLiteral("chinesesimp"));
        UxApplication::setLanguage(QStringLiteral("zh_CN"));
        wizardfixture::clearRecords();
        packageDir = dir.filePath("package");
    }
    void TearDown() override
    {
        wizardfixture::clearRecords();
        installBootstrapperTranslator(QStringLiteral("chinesesimp"));
    }

    // Every call in one test writes to the same packageDir.
    QString writePackage(const QString& version, const std::function<void(QJsonObject&)>& edit = {})
    {
        return wizardfixture::writeManifest(packageDir, wizardfixture::shippedManifest(version, edit));
    }
    // A record saved by a package of `version`.
    void install(const QString& version, const QMap<QString, bool>& features, const QMap<QString, bool>& tasks)
    {
        const QString manifest = wizardfixture::writeManifest(dir.filePath("installed-package"),
                                                              wizardfixture::shippedManifest(version));
        QString error;
        ASSERT_TRUE(wizardfixture::saveRecord(manifest, installDir(), features, tasks, &error)) << error.toStdString();
    }
    QString installDir() const { return dir.filePath("opt/Tarsilon"); }

    QTemporaryDir dir;
    QString packageDir;
};

// Default record: the optional feature off, the context menu off and the desktop icon on.
const QMap<QString, bool> kFeatures{{"baseApplication", true}, {"vespiraIntegration", false}};
const QMap<QString, bool> kTasks{{"contextmenu", false}, {"desktopicon", true}};

// The window as the program shows it, with the wizard's start page drawn into build/artifacts.
struct ShownWizard
{
    std::unique_ptr<BootstrapperWindow> window;
    // Raw pointer to the wizard that is handed to createBootstrapperWindow; this struct never
    // deletes it.
    InstallerWizard* wizard = nullptr;

    ShownWizard(const QString& manifest, const QStringList& arguments)
    {
        wizard = new InstallerWizard(manifest, nullptr, arguments);
        window.reset(createBootstrapperWindow(wizard));
        window->setTransitionAnimationEnabled(false);
        window->show();
        // Waits until the window is visible at full opacity, then spins the event loop briefly so
        // pending layout and paint events run.
        waitUntil([&] { return window->isVisible() && window->windowOpacity() == 1.0; });
        tarsilon::test::spin(100);
        // A fixed window sized from the screen, with minimise and close only.
        EXPECT_FALSE(window->getResizable());
        // The expected size comes from setupWindowSize applied to the primary screen's available
        // area, so the check holds on any screen.
        EXPECT_EQ(window->size(), setupWindowSize(QGuiApplication::primaryScreen()->availableGeometry().size()));
        EXPECT_EQ(window->getTitleBarButton(UxFramelessWidget::MaximizeButton), nullptr);
        EXPECT_NE(window->getTitleBarButton(UxFramelessWidget::CloseButton), nullptr);
    }

    // Saves the screenshot and checks that the title bar and every shown button are drawn.
    void checkScreenshot(const QString& pageName)
    {
        // Painting is off while a page rebuild's deferred relayouts are queued.
        EXPECT_TRUE(waitUntil([&] { return !wizard->isPageRebuildPending() && wizard->updatesEnabled(); }));
        const QImage image = window->grab().toImage();
        image.save(tarsilon::test::artifactPath(QStringLiteral("setup-start-%1.png").arg(pageName)));
        // The background is sampled 4 pixels above the bottom edge at mid-width.
        const QColor background = image.pixelColor(window->width() / 2, window->height() - 4);
        // Share of pixels in rect whose summed RGB difference from the background exceeds 24. The
        // rect is clipped to the image first and an empty rect gives 0; e.g. a 100×48 title bar
        // needs more than 48 such pixels to pass 0.01.
        auto drawnShare = [&](const QRect& rect) {
            int differing = 0;
            const QRect r = rect.intersected(image.rect());
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                            + qAbs(c.blue() - background.blue()) > 24)
                        ++differing;
                }
            return r.isEmpty() ? 0.0 : double(differing) / (r.width() * r.height());
        };
        // Title bar: the title text and the window buttons.
        EXPECT_GT(drawnShare(QRect(0, 0, window->width(), 48)), 0.01) << pageName.toStdString();
        int shown = 0;
        // Only visible buttons are measured, and at least one must be shown on every page.
        for (const char* name : {"InstallerBackButton", "InstallerNextButton", "InstallerCancelButton"}) {
            QWidget* button = child<QWidget>(window.get(), name);
            ASSERT_NE(button, nullptr);
            if (!button->isVisible())
                continue;
            ++shown;
            const QRect rect(button->mapTo(window.get(), QPoint(0, 0)), button->size());
            // A shown button needs more than 5% of its area drawn, so a button that is shown but
            // not painted fails.
            EXPECT_GT(drawnShare(rect), 0.05) << pageName.toStdString() << " " << name;
        }
        EXPECT_GT(shown, 0);
    }
};

} // namespace

// The cases fix the rules: dot-separated parts compare as numbers, the shorter version is padded
// with zeros, and an empty or non-numeric part counts as 0, so "1..2" equals "1.0.2" and "1.0.a"
// is below "1.0.1". Each pair is also checked reversed, so swapping the arguments must negate the
// result.
TEST(WizardFunctionsTest, CompareVersions)
{
    const struct
    {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.0", "1.0.0", 0}, {"1.10", "1.9", 1}, {"1.0.a", "1.0.1", -1}, {"", "0", 0},
        {"2", "10", -1},     {"1..2", "1.0.2", 0}, {"1.0.0.1", "1.0", 1}, {"0.9.5", "1.0.0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
        EXPECT_EQ(compareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
    }
}

// Blank input gives an empty result. Otherwise the product folder name is appended unless the last
// part is exactly that name or the folder already holds the program, and trailing spaces in a name
// are kept.
TEST_F(WizardCoreTest, NormalizeInstallDirectoryAddsTheProductFolder)
{
    InstallerWizard wizard(writePackage("1.0.0"), nullptr, QStringList{"TarsilonSetup"});
    const QString apps = dir.filePath("Apps");
    // Holder gets an empty file with the program's name, which is enough for the "already holds
    // the viewer" case.
    QDir().mkpath(apps + "/Holder");
    QFile exe(apps + "/Holder/Tarsilon");
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("far/inner")));
    // link points to far/inner, so link/.. resolves to far and not to apps.
    ASSERT_TRUE(QFile::link(dir.filePath("far/inner"), apps + "/link"));
    const struct
    {
        QString typed;
        QString result;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {apps, apps + "/Tarsilon"},
        {apps + "/", apps + "/Tarsilon"},
        // A chosen folder whose name ends in white space is that folder, not its trimmed neighbour.
        {apps + " ", apps + " /Tarsilon"},
        {apps + "/Tarsilon ", apps + "/Tarsilon /Tarsilon"},
        {apps + "/Tarsilon", apps + "/Tarsilon"},
        {apps + "/tarsilon", apps + "/tarsilon/Tarsilon"}, // names compare exactly
        {apps + "/Holder", apps + "/Holder"},             // already holds the viewer
        {apps + "/x/../y", apps + "/y/Tarsilon"},
        // A ".." after a link is the parent of its target, where the system makes the folder.
        {apps + "/link/../y", dir.filePath("far/y/Tarsilon")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wizard.normalizeInstallDirectory(c.typed), c.result) << c.typed.toStdString();
}

// Against a 1.0.0 package: a newer installed version ends on Completion, the same version opens
// Maintenance, and an older version or none opens Options. The runner flag with an uninstall flag
// in either case opens Uninstall, while an uninstall request with nothing installed opens the
// install Options page.
TEST_F(WizardCoreTest, StartPagesFollowTheInstalledVersion)
{
    struct Case
    {
        const char* page;
        QString installedVersion; // empty: nothing installed
        QStringList arguments;
        InstallerWizardPage expected;
        QString title;
    };
    const QList<Case> cases{
        {"newer", "1.0.1", {"TarsilonSetup"}, InstallerWizardPage::Completion, "已安装更新版本"},
        {"uninstall", "1.0.1", {"TarsilonSetup", "--temp-uninstall-runner", "--Uninstall"},
         InstallerWizardPage::Uninstall, "卸载 Tarsilon"},
        {"maintenance", "1.0.0", {"TarsilonSetup"}, InstallerWizardPage::Maintenance, "维护 Tarsilon"},
        {"upgrade", "0.9.5", {"TarsilonSetup"}, InstallerWizardPage::Options, "升级 Tarsilon"},
        {"install", "", {"TarsilonSetup"}, InstallerWizardPage::Options, "安装 Tarsilon"},
        {"install-uninstall-requested", "", {"TarsilonSetup", "--uninstall"}, InstallerWizardPage::Options,
         "安装 Tarsilon"},
    };
    const QString manifest = writePackage("1.0.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Records are cleared for every case so one case's install does not carry into the next.
        wizardfixture::clearRecords();
        if (!c.installedVersion.isEmpty()) {
            // The upgrade's record differs from the package defaults, so its restore shows.
            install(c.installedVersion, {{"baseApplication", true}, {"vespiraIntegration", false}},
                    {{"contextmenu", false}, {"desktopicon", true}});
        }
        ShownWizard shown(manifest, c.arguments);
        InstallerWizard* wizard = shown.wizard;
        EXPECT_EQ(wizard->currentPage(), c.expected);
        EXPECT_EQ(child<UxLabel>(wizard, "InstallerTitle")->text(), c.title);
        EXPECT_EQ(shown.window->windowTitle(), QStringLiteral("Tarsilon 安装器"));
        shown.checkScreenshot(QString::fromLatin1(c.page));
        // The display-language selector shows only on the Uninstall page.
        EXPECT_EQ(wizard->titleBarWidget()->isVisible(), c.expected == InstallerWizardPage::Uninstall);
        if (c.expected == InstallerWizardPage::Uninstall) {
            // Started for an uninstall: there is no way back.
            EXPECT_FALSE(child<QWidget>(wizard, "InstallerBackButton")->isVisible());
            EXPECT_EQ(child<QPushButton>(wizard, "InstallerNextButton")->text(), QStringLiteral("卸载"));
        }
        // The upgrade restores the record's selection and install folder rather than the package
        // defaults, and the description names both versions.
        if (QString(c.page) == "upgrade") {
            EXPECT_FALSE(wizard->isContentSelected("vespiraIntegration"));
            EXPECT_FALSE(wizard->isContentSelected("contextmenu"));
            EXPECT_TRUE(wizard->isContentSelected("desktopicon"));
            EXPECT_EQ(child<QLineEdit>(wizard, "InstallDirectoryEdit")->text(), installDir());
            EXPECT_EQ(child<UxLabel>(wizard, "InstallerDescription")->text(),
                      QStringLiteral("已检测到 Tarsilon 0.9.5，将升级到 1.0.0。"));
        }
        if (QString(c.page) == "newer") {
            // A newer installed version is not counted as a success, and there is nothing left to
            // cancel.
            EXPECT_FALSE(wizard->operationSucceeded());
            EXPECT_FALSE(child<QWidget>(wizard, "InstallerCancelButton")->isVisible());
        }
        if (QString(c.page) == "maintenance")
            EXPECT_TRUE(child<QWidget>(wizard, "MaintenanceUninstallButton")->isEnabled());
    }
}

// Each broken manifest must stop the wizard on Completion with the failure title; the shown text
// starts with a fixed message and equals startError(), so detail may follow the prefix.
TEST_F(WizardCoreTest, UnusableManifestsEndOnTheCompletionPage)
{
    const struct
    {
        const char* page;
        std::function<QString()> manifest;
        QString error;
    } cases[] = {
        {"manifest-missing", [&] { return dir.filePath("nowhere/installer_manifest.json"); }, "无法读取安装器 manifest"},
        {"manifest-invalid",
         [&] {
             // Reuses a valid package path and overwrites the file with text that is not JSON.
             const QString path = writePackage("1.0.0");
             QFile f(path);
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write("{ not json");
             return path;
         },
         "安装器 manifest 格式错误"},
        {"feature-untitled",
         [&] {
             const QString path = writePackage("1.0.0");
             QFile f(path);
             f.open(QIODevice::ReadOnly);
             QByteArray bytes = f.readAll();
             f.close();
             // Renaming the optional feature's id leaves a feature with no built-in title, which
             // the wizard rejects by name.
             bytes.replace("vespiraIntegration", "cloudSync");
             f.open(QIODevice::WriteOnly | QIODevice::Truncate);
             f.write(bytes);
             return path;
         },
         "Product Feature 缺少 Bootstrapper 内置中英文标题：cloudSync。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ShownWizard shown(c.manifest(), {"TarsilonSetup"});
        EXPECT_FALSE(shown.wizard->isManifestReady());
        EXPECT_EQ(shown.wizard->currentPage(), InstallerWizardPage::Completion);
        EXPECT_EQ(child<UxLabel>(shown.wizard, "InstallerTitle")->text(), QStringLiteral("执行失败"));
        const QString shownError = child<UxLabel>(shown.wizard, "CompletionResultLabel")->text();
        EXPECT_TRUE(shownError.startsWith(c.error)) << shownError.toStdString();
        EXPECT_EQ(shownError, shown.wizard->startError());
        shown.checkScreenshot(QString::fromLatin1(c.page));
    }
}

// Picking English on the Uninstall page retranslates the title, buttons and window title in place,
// without leaving the page or changing the requested selection; going back to Maintenance brings
// back the installation language for both the setup translator and the UI library.
TEST_F(WizardCoreTest, DisplayLanguageSwitchesTextsInPlace)
{
    install("1.0.0", kFeatures, kTasks);
    ShownWizard shown(writePackage("1.0.0"), {"TarsilonSetup"});
    InstallerWizard* wizard = shown.wizard;
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
    child<QPushButton>(wizard, "MaintenanceUninstallButton")->click();
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Uninstall);
    const RequestedSelection before = wizard->requestedSelection();
    auto* selector = child<UxComboBox>(shown.window.get(), "UninstallDisplayLanguageSelector");
    ASSERT_NE(selector, nullptr);
    ASSERT_TRUE(selector->isVisible());
    ASSERT_EQ(selector->count(), 2);

    selector->setCurrentIndex(selector->findDataIgnoringCase("english"));
    EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Uninstall);
    EXPECT_EQ(child<UxLabel>(wizard, "InstallerTitle")->text(), QStringLiteral("Uninstall Tarsilon"));
    EXPECT_EQ(child<QPushButton>(wizard, "InstallerNextButton")->text(), QStringLiteral("Uninstall"));
    EXPECT_EQ(child<QPushButton>(wizard, "InstallerCancelButton")->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(shown.window->windowTitle(), QStringLiteral("Tarsilon Installer"));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("en_US"));
    EXPECT_EQ(selector->currentData().toString(), QStringLiteral("english"));
    EXPECT_EQ(wizard->requestedSelection(), before);

    // Back to the Maintenance page: the installation language (Chinese) comes back.
    child<QPushButton>(wizard, "InstallerBackButton")->click();
    EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
    EXPECT_EQ(currentInstallerLanguageId(), QStringLiteral("chinesesimp"));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("zh_CN"));
    // The window title is polled because it may change only after the event loop runs.
    EXPECT_TRUE(waitUntil([&] { return shown.window->windowTitle() == QStringLiteral("Tarsilon 安装器"); }));
    EXPECT_EQ(child<UxLabel>(wizard, "InstallerTitle")->text(), QStringLiteral("维护 Tarsilon"));
}

// Uninstall needs no space in the temporary folder. Where an estimate on another page failed for it (the
// folder missing, or its volume nearly full), the Uninstall button of the uninstall page is still enabled.
TEST_F(WizardCoreTest, TheUninstallButtonNeedsNoTemporarySpace)
{
    install("1.0.0", kFeatures, kTasks);
    const QString manifest = writePackage("1.0.0");
    // Also checks that the button reads "卸载", so it is true only on the uninstall step with the
    // button shown and enabled.
    const auto uninstallButton = [](InstallerWizard* wizard) {
        auto* next = child<QPushButton>(wizard, "InstallerNextButton");
        EXPECT_EQ(next->text(), QStringLiteral("卸载"));
        return next->isVisible() && next->isEnabled();
    };
    {
        SCOPED_TRACE("started with --uninstall, TMPDIR names a folder that does not exist");
        const QByteArray before = qgetenv("TMPDIR");
        // TMPDIR names the missing folder only while the wizard is built and is restored at once.
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("no-such-tmp")));
        ShownWizard shown(manifest, {"TarsilonSetup", "--temp-uninstall-runner", "--uninstall"});
        qputenv("TMPDIR", before);
        ASSERT_EQ(shown.wizard->currentPage(), InstallerWizardPage::Uninstall);
        EXPECT_TRUE(uninstallButton(shown.wizard));
        shown.checkScreenshot(QStringLiteral("uninstall-without-tmp"));
    }
    {
        SCOPED_TRACE("from the Maintenance page after an estimate on a nearly full temporary volume");
        ShownWizard shown(manifest, {"TarsilonSetup"});
        const QString temp = QDir::tempPath();
        // Fakes the volumes: paths under the temp folder report 20 MiB (20 × 1024 × 1024 bytes)
        // free on tmpfs, and any other path reports 1 TiB (1 << 40) on a separate root, so only
        // the temporary volume is short.
        shown.wizard->setVolumeQuery([temp](const QString& path, StorageVolume* volume) {
            const bool onTemp = path.startsWith(temp);
            volume->root = onTemp ? temp : QStringLiteral("/");
            volume->device = onTemp ? QStringLiteral("tmpfs") : QStringLiteral("root");
            volume->availableBytes = onTemp ? 20 * 1024 * 1024 : qint64(1) << 40;
            return true;
        });
        shown.wizard->showPage(InstallerWizardPage::Options);
        // The estimate on Options disables Next against the 20 MiB temporary volume; the uninstall
        // step reached afterwards must not inherit that state.
        ASSERT_FALSE(child<QPushButton>(shown.wizard, "InstallerNextButton")->isEnabled());
        shown.wizard->showPage(InstallerWizardPage::Maintenance);
        child<QPushButton>(shown.wizard, "MaintenanceUninstallButton")->click();
        ASSERT_EQ(shown.wizard->currentPage(), InstallerWizardPage::Uninstall);
        EXPECT_TRUE(uninstallButton(shown.wizard));
    }
}

// Removing installDir from the saved record makes the record unusable: the wizard treats the
// product as not installed, starts on Options, and leaves the file exactly as written.
TEST_F(WizardCoreTest, IncompleteRecordIsIgnoredAndKept)
{
    install("1.0.0", kFeatures, kTasks);
    const QString stateFile = installStateFilePath(InstallStateLocation{"Tarsilon", QString()});
    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    record.remove("installDir");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(record).toJson());
    file.close();
    // Re-serialising the same object gives the expected bytes; a match shows the wizard wrote
    // nothing back to the file.
    const QByteArray bytes = QJsonDocument(record).toJson();

    InstallerWizard wizard(writePackage("1.0.0"), nullptr, QStringList{"TarsilonSetup"});
    EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Options);
    EXPECT_FALSE(wizard.installState().loaded);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

TEST_F(WizardCoreTest, NavigationAndCloseRequests)
{
    install("1.0.0", kFeatures, kTasks);
    InstallerWizard wizard(writePackage("1.0.0"), nullptr, QStringList{"TarsilonSetup"});
    ASSERT_EQ(wizard.currentPage(), InstallerWizardPage::Maintenance);
    wizard.onStartUninstall(); // a copy, not the installed program: the page opens here
    EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Uninstall);
    wizard.onBackClicked();
    EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Maintenance);

    wizard.showPage(InstallerWizardPage::Options);
    // A parent folder is typed on Options; Next appends the product folder, which Confirm shows as
    // Apps/Tarsilon.
    child<QLineEdit>(&wizard, "InstallDirectoryEdit")->setText(dir.filePath("Apps"));
    wizard.onBackClicked(); // Install: Options has no way back
    EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Options);
    wizard.onNextClicked();
    EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Confirm);
    EXPECT_EQ(child<QLineEdit>(&wizard, "InstallDirectoryEdit")->text(), dir.filePath("Apps/Tarsilon"));
    EXPECT_EQ(child<QPushButton>(&wizard, "InstallerNextButton")->text(), QStringLiteral("安装"));
    wizard.onBackClicked();
    EXPECT_EQ(wizard.currentPage(), InstallerWizardPage::Options);

    // TARSILON_TEST_DIALOG_ANSWER supplies the answer to the exit confirmation dialog.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Yes");
    EXPECT_TRUE(wizard.requestClose()); // no run: the exit confirmation decides
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "No");
    EXPECT_FALSE(wizard.requestClose());
    // The answer is still "No" here, so the dialog on Progress keeps waiting and requests no
    // cancellation.
    wizard.showPage(InstallerWizardPage::Progress);
    EXPECT_FALSE(wizard.requestClose()); // a run never closes at once
    EXPECT_FALSE(wizard.isCancelRequested()); // "继续等待"
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    // With the answer variable cleared, the Completion page still closes at once.
    wizard.showPage(InstallerWizardPage::Completion);
    EXPECT_TRUE(wizard.requestClose());
}

TEST_F(WizardCoreTest, CancellationWritesTheFlagOnceAndBackendRunsReset)
{
    InstallerWizard wizard(writePackage("1.0.0"), nullptr, QStringList{"TarsilonSetup"});
    wizard.beginBackendRun(dir.filePath("session/backend_install.log"));
    wizard.showPage(InstallerWizardPage::Progress);
    auto* cancel = child<QPushButton>(&wizard, "InstallerCancelButton");
    EXPECT_EQ(cancel->text(), QCoreApplication::translate("InstallerWizard", "Stop..."));
    wizard.requestCancellation();
    EXPECT_TRUE(wizard.isCancelRequested());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(cancel->text(), QStringLiteral("正在取消"));
    // A second request is ignored, so "Cancel requested." is logged only once.
    wizard.requestCancellation();
    EXPECT_EQ(wizard.frontendLogText().count("Cancel requested."), 1);

    // A run of a program that ends at once: the runner reports back to the wizard.
    wizard.startBackend("/bin/true", {}, dir.path(), dir.filePath("session/backend_install.log"));
    ASSERT_NE(wizard.backendRunner(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return wizard.backendRunner() == nullptr; }, 30000));
    EXPECT_TRUE(wizard.frontendLogText().contains("Backend starting. operation=install executable=/bin/true"));
    EXPECT_TRUE(wizard.frontendLogText().contains("Backend finished. operation=install exitCode=0"));
}
