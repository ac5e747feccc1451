/*
 * GUI tests of the installer wizard's pages, run in a real window. Each test gets a temporary
 * package folder holding the shipped manifest and a file list of known sizes. show() then opens
 * the wizard with a faked storage volume whose free space the test controls. Tests tick entries,
 * type paths, switch languages and pages, and check labels, tree items, log lines and screenshots.
 * Pixel checks compare a region against a background colour sampled from the same grab. SetUp and
 * TearDown reset the theme, the Chinese translator, the language and the saved records, so no test
 * sees another's state.
 */
#include "ManifestFixture.h"
#include "WizardFixture.h"

#include <TarsilonSetup/InstalledProductRegistration.h>
#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupEntry.h>
#include <TarsilonSetup/SetupPathSafety.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <TarsilonInlineErrorHint.h>
#include <TestFiles.h>
#include <TestSupport.h>
#include <WidgetOnScreen.h>
#include <os/Elevation.h>
#include <os/RegistryStore.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTreeView.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using tarsilon::test::waitUntil;
using wizardfixture::child;

namespace {

// Sizes that the file list in SetUp uses and the expected texts are derived from.
constexpr qint64 kMiB = 1024 * 1024;
// 150 MiB, listed as a 140 MiB main file plus a 10 MiB library, both owned by "core".
constexpr qint64 kCoreBytes = 150 * kMiB;
constexpr qint64 kCloudBytes = 40 * kMiB;
// 3 KiB: the 1024-byte context menu script plus the 2048-byte desktop entry.
constexpr qint64 kTaskBytes = 3 * 1024;

// Share of pixels in `rect` that differ clearly from `background`.
double drawnShare(const QImage& image, const QRect& rect, const QColor& background)
{
    // The rect is clipped to the image so pixelColor never reads outside it.
    const QRect r = rect.intersected(image.rect());
    int differing = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when its channel differences sum above 48; e.g. (240,240,240) on
            // white sums to 45 and is not counted.
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue()) > 48)
                ++differing;
        }
    // An empty rect gives 0 instead of dividing by zero.
    return r.isEmpty() ? 0.0 : double(differing) / (r.width() * r.height());
}

// Samples every second pixel in both directions and averages Rec. 709 luma on 0..1 channels; the
// rect is not clipped, so the caller keeps it inside the image, and an empty rect gives 0.
double meanLuminance(const QImage& image, const QRect& rect)
{
    double sum = 0;
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            sum += 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
            ++count;
        }
    return count ? sum / count : 0;
}

class WizardPagesTest : public ::testing::Test
{
protected:
    // Order matters: records are cleared and the light theme set before any wizard exists.
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        UxApplication::setLanguage(QStringLiteral("zh_CN"));
        packageDir = dir.filePath("package");
        manifestPath = wizardfixture::writeManifest(packageDir, wizardfixture::shippedManifest("2.0.0"));
        // Replaces the small file list that writeManifest wrote with sized entries: core totals
        // 150 MiB, the "vespira" plugin is 40 MiB and the two task files make 3 KiB.
        setupfixture::writeInstallFileList(packageDir, "Tarsilon", "2.0.0",
                                           {{"Tarsilon", {"core"}, kCoreBytes - 10 * kMiB},
                                            {"Modules/Core/libMainChrome.so", {"core"}, 10 * kMiB},
                                            {"Modules/Plugins/libVespiraAssets.so", {"vespira"}, kCloudBytes},
                                            {"SystemIntegration/context.sh", {"contextmenu"}, 1024},
                                            {"share/applications/tarsilon.desktop", {"desktopicon"}, 2048}});
    }
    void TearDown() override
    {
        // The window owns the wizard, so it is destroyed before the language and records it reads
        // are reset.
        window.reset();
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        installBootstrapperTranslator(QStringLiteral("chinesesimp"));
        // Tests switch to English, so the Chinese translator and language are restored for the
        // next test.
        UxApplication::setLanguage(QStringLiteral("zh_CN"));
        wizardfixture::clearRecords();
    }

    // The wizard in its window, with both volumes faked: `installFree` on the install volume, the temporary
    // folder on the same device.
    void show(qint64 installFree = 100 * 1024 * kMiB)
    {
        // Created without a parent; the window takes ownership below.
        wizard = new InstallerWizard(manifestPath, nullptr, QStringList{});
        freeBytes = installFree;
        // The query reads the `freeBytes` member on each call, so a test can change the free space
        // later without installing a new query. Both volumes answer "/" on one fake device, which
        // the preflight log reports as sharedStorage=true.
        wizard->setVolumeQuery([this](const QString&, StorageVolume* volume) {
            *volume = StorageVolume{QStringLiteral("/"), QStringLiteral("/dev/fake"), freeBytes};
            return true;
        });
        window.reset(createBootstrapperWindow(wizard));
        // Without animation, page switches finish at once and the screenshots show the final page.
        window->setTransitionAnimationEnabled(false);
        window->show();
        // Waits for full opacity so the first grab is not faded.
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->windowOpacity() == 1.0; }));
        // Recomputed once the faked query is in place, so the estimate uses `installFree`.
        wizard->refreshDiskSpaceEstimate();
        settle();
    }
    void settle()
    {
        // Waits out any pending page rebuild, then spins 50 ms more so painting catches up.
        ASSERT_TRUE(waitUntil([&] { return !wizard->isPageRebuildPending(); }));
        tarsilon::test::spin(50);
    }
    QImage screenshot(const QString& name)
    {
        const QImage image = window->grab().toImage();
        image.save(tarsilon::test::artifactPath(name));
        return image;
    }
    QRect inWindow(QWidget* widget, const QRect& rect) const
    {
        // mapTo gives window coordinates, which match pixel positions in window->grab().
        return QRect(widget->mapTo(window.get(), rect.topLeft()), rect.size());
    }
    QRect stackRect() const
    {
        // The first stacked widget under the wizard; its rect is the area the page checks sample.
        QWidget* stack = wizard->findChild<QStackedWidget*>();
        return inWindow(stack, stack->rect());
    }
    QRect itemRect(const QString& id, int column)
    {
        QStandardItem* check = wizard->contentCheckItem(id);
        // The check item lives in column 0; its sibling in `column` is the title (1) or the size
        // (2).
        const QModelIndex index = check->index().sibling(check->row(), column);
        return wizard->contentTree()->visualRect(index);
    }
    QPoint checkBoxPoint(const QString& id)
    {
        const QRect r = itemRect(id, 0);
        // A point 15 px right of the cell's left edge, on its vertical centre.
        return QPoint(r.left() + 6 + 9, r.center().y());
    }
    UxLabel* label(const char* name) { return child<UxLabel>(wizard, name); }
    // What the backend's maintenance copy adds to every estimate: both manifests and the whole listed payload.
    qint64 maintenanceBytes() const
    {
        // The payload part is 150 + 40 MiB + 3 KiB = 199232512 bytes whatever is ticked, plus the
        // sizes of the two manifest files.
        return QFileInfo(packageDir + "/installer_manifest.json").size()
            + QFileInfo(packageDir + "/install_file_manifest.json").size() + kCoreBytes + kCloudBytes + kTaskBytes;
    }
    QStandardItem* item(const QString& id, int column)
    {
        QStandardItem* check = wizard->contentCheckItem(id);
        // Goes through the parent, so `id` has to name an entry row inside a group, not a
        // top-level heading.
        return check->parent()->child(check->row(), column);
    }
    QStringList groupTitles()
    {
        QStringList titles;
        // Only top-level rows are read: the group headings.
        for (int row = 0; row < wizard->contentModel()->rowCount(); ++row)
            titles << wizard->contentModel()->item(row, 0)->text();
        return titles;
    }

    QTemporaryDir dir;
    QString packageDir;
    QString manifestPath;
    InstallerWizard* wizard = nullptr; // owned by the window
    std::unique_ptr<BootstrapperWindow> window;
    // Read by the volume query installed in show(); changing it changes what later estimates see.
    qint64 freeBytes = 0;
};

TEST_F(WizardPagesTest, OptionsPageInLightAndDark)
{
    // Each theme gets a fresh window; the reset at the end of the loop closes the previous one
    // before the next show().
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        const bool dark = mode == UxTheme::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        UxTheme::getInstance()->setThemeMode(mode);
        show();
        ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Options);
        EXPECT_EQ(groupTitles(), (QStringList{"必需内容", "可选功能", "安装选项"}));
        EXPECT_EQ(item("baseApplication", 1)->text(), QStringLiteral("Tarsilon 应用程序"));
        // 150 MiB is shown as "150.0 MB"; the optional entry's cost carries a "+", and task rows
        // show no size.
        EXPECT_EQ(item("baseApplication", 2)->text(), QStringLiteral("150.0 MB"));
        EXPECT_EQ(item("vespiraIntegration", 2)->text(), QStringLiteral("+40.0 MB"));
        EXPECT_EQ(item("contextmenu", 2)->text(), QString());
        EXPECT_EQ(wizard->currentContentId(), QStringLiteral("baseApplication"));
        EXPECT_EQ(label("ContentDescriptionTitle")->text(), QStringLiteral("Tarsilon 应用程序"));
        EXPECT_TRUE(label("SpaceEstimateLabel")->isVisible());
        EXPECT_TRUE(child<UxPushButton>(wizard, "InstallerNextButton")->isEnabled());

        const QImage image = screenshot(dark ? "setup-options-dark.png" : "setup-options-light.png");
        // Each group heading is drawn: text pixels on the row.
        UxTreeView* tree = wizard->contentTree();
        // Background taken 4 px inside the tree's bottom-left corner, below the rows.
        const QColor background = image.pixelColor(inWindow(tree, tree->rect()).bottomLeft() + QPoint(4, -4));
        for (int row = 0; row < 3; ++row) {
            const QRect rect = tree->visualRect(wizard->contentModel()->index(row, 0));
            // At least 2% of a heading row's pixels must differ from the background, i.e. its text
            // was painted.
            EXPECT_GT(drawnShare(image, inWindow(tree->viewport(), rect), background), 0.02) << row;
        }
        // Thresholds: below 0.3 for dark and above 0.7 for light mean the page took the theme's
        // colours.
        const double luminance = meanLuminance(image, stackRect());
        if (dark)
            EXPECT_LT(luminance, 0.3);
        else
            EXPECT_GT(luminance, 0.7);
        window.reset();
    }
}

TEST_F(WizardPagesTest, RequiredFeatureCannotBeUntickedButOptionalOnesCan)
{
    show();
    UxTreeView* tree = wizard->contentTree();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkBoxPoint("baseApplication"));
    // Neither a mouse click nor Space can untick the required entry, in the tree or in the feature
    // model.
    EXPECT_EQ(wizard->contentCheckItem("baseApplication")->checkState(), Qt::Checked);
    tree->setFocus();
    tree->setCurrentIndex(wizard->contentCheckItem("baseApplication")->index());
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(wizard->contentCheckItem("baseApplication")->checkState(), Qt::Checked);
    EXPECT_TRUE(wizard->featureModel().isFeatureSelected("baseApplication"));

    // The same gestures toggle the optional entries.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkBoxPoint("vespiraIntegration"));
    // The optional feature's untick also reaches the feature model, not only the check state.
    EXPECT_EQ(wizard->contentCheckItem("vespiraIntegration")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard->featureModel().isFeatureSelected("vespiraIntegration"));
    tree->setCurrentIndex(wizard->contentCheckItem("desktopicon")->index());
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(wizard->contentCheckItem("desktopicon")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard->isContentSelected("desktopicon"));

    // A click on a title shows its description; a click on a group heading changes nothing.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, itemRect("contextmenu", 1).center());
    // Column 1 is the title; clicking it makes the entry current and retitles the description.
    EXPECT_EQ(wizard->currentContentId(), QStringLiteral("contextmenu"));
    EXPECT_EQ(label("ContentDescriptionTitle")->text(), QStringLiteral("文件管理器右键菜单"));
    // The includes block stays hidden for a task entry like the context menu.
    EXPECT_FALSE(child<QWidget>(wizard, "ContentIncludesBlock")->isVisible());
    const QRect group = tree->visualRect(wizard->contentModel()->index(0, 0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, group.center());
    // A click on heading row 0 leaves both the current entry and the single selected row on
    // "contextmenu".
    EXPECT_EQ(wizard->currentContentId(), QStringLiteral("contextmenu"));
    const QModelIndexList rows = tree->selectionModel()->selectedRows(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().data(InstallerWizard::ContentIdRole).toString(), QStringLiteral("contextmenu"));
}

TEST_F(WizardPagesTest, UntickingTheCloudFeatureLowersTheEstimateAndNextFollows)
{
    // Room for the content (and the maintenance copy) without the cloud feature, not with it.
    show(kCoreBytes + kTaskBytes + 67108864 + kCloudBytes / 2 + maintenanceBytes());
    // The free space given to show() is core + tasks + the 64 MiB reserve + the maintenance copy +
    // 20 MiB, so it is 20 MiB short with the 40 MiB cloud feature and has 20 MiB to spare without
    // it.
    auto* next = child<UxPushButton>(wizard, "InstallerNextButton");
    auto* hint = static_cast<TarsilonInlineErrorHint*>(child<QWidget>(wizard, "DiskSpaceHint"));
    const QString before = label("SpaceEstimateLabel")->text();
    // 380.0 MB is 190 MiB of chosen content plus the 190 MiB maintenance copy; the manifests and
    // the 3 KiB vanish in the rounding, and the 64 MiB reserve is not part of the label.
    EXPECT_TRUE(before.contains(QStringLiteral("380.0 MB"))) << before.toStdString();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(hint->isShown());
    EXPECT_TRUE(hint->message().contains(QStringLiteral("安装路径所在磁盘空间不足")));

    wizard->contentCheckItem("vespiraIntegration")->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(wizard->featureModel().isFeatureSelected("vespiraIntegration"));
    const QString after = label("SpaceEstimateLabel")->text();
    // 340.0 MB: the 40 MiB of the cloud feature is gone, while the maintenance copy still counts
    // the whole payload.
    EXPECT_TRUE(after.contains(QStringLiteral("340.0 MB"))) << after.toStdString();
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(hint->isShown());
    // The column shows what the entry costs, chosen or not.
    EXPECT_EQ(item("vespiraIntegration", 2)->text(), QStringLiteral("+40.0 MB"));

    wizard->contentCheckItem("vespiraIntegration")->setCheckState(Qt::Checked);
    // Ticking it again brings the shortage back, so the Next button follows every change both
    // ways.
    EXPECT_FALSE(next->isEnabled());
}

// A folder whose programs no desktop entry can start (a "%" in its path) is refused on the folder page, before
// anything is installed: the hint under the path field gives the reason in the chosen language, Next stays off,
// and the start's own check stops there too. Quotes, "$", "`" and backslashes are carried and pass.
TEST_F(WizardPagesTest, AFolderWithAPercentSignIsRefusedWithItsReasonInBothLanguages)
{
    show();
    auto* edit = child<QLineEdit>(wizard, "InstallDirectoryEdit");
    auto* next = child<UxPushButton>(wizard, "InstallerNextButton");
    auto* hint = static_cast<TarsilonInlineErrorHint*>(child<QWidget>(wizard, "DiskSpaceHint"));
    // Select-all then typing replaces the whole path through real key events, so the field's edit
    // handling runs as it does for a user.
    const auto typePath = [&](const QString& path) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, path);
        settle();
    };
    // The hint as the window shows it: its text, and its band drawn at full height.
    const auto shownMessage = [&](const char* grab) {
        // Waits until the hint has finished expanding and its label fits inside it, so the grab
        // shows the whole message.
        EXPECT_TRUE(waitUntil([&] {
            return hint->isVisible() && !hint->isTransitionRunning() && hint->height() == hint->expandedHeight()
                && hint->messageLabel()->height() <= hint->height();
        }));
        settle();
        const QImage image = screenshot(QLatin1String(grab));
        // Background taken 2 px inside the hint's top-right corner.
        const QColor background = image.pixelColor(inWindow(hint, hint->rect()).topRight() + QPoint(-2, 2));
        EXPECT_GT(drawnShare(image, inWindow(hint, hint->rect()), background), 0.01) << grab;
        // An empty string when the hint is not shown makes the comparison below fail visibly.
        return hint->isShown() ? hint->message() : QString();
    };

    const QString refused = QStringLiteral("/opt/Tarsilon 100%");
    typePath(refused);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(shownMessage("setup-options-percent-zh.png"),
              QStringLiteral("安装路径不能包含“%”：桌面快捷方式、应用程序菜单和右键菜单无法启动这样的文件夹中的程序。请选择其他安装路径。"));
    // A click on the disabled Next button must leave the wizard on the options page.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Options);

    auto* selector = child<UxComboBox>(wizard, "InstallerLanguageSelector");
    // Switching language must rewrite the shown hint in English and keep Next off.
    selector->setCurrentIndex(selector->findDataIgnoringCase("english"));
    settle();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(shownMessage("setup-options-percent-en.png"),
              QStringLiteral("The installation path cannot contain \"%\": the desktop shortcut, the application menu and the "
                             "context menu cannot start programs in such a folder. Choose another installation path."));

    // The start's check: logged with its reason, and the focus goes to the path field.
    QDir().mkpath(dir.filePath("logs"));
    // As in the preflight test below, a backend run is begun with a log file before the preflight
    // whose log line is checked.
    wizard->beginBackendRun(dir.filePath("logs/backend.log"));
    // The window is activated and the focus put on the selector, so the move to the path field can
    // be observed.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    selector->setFocus();
    EXPECT_FALSE(wizard->preflightDiskSpace(refused, InstallerWizardPage::Options));
    EXPECT_TRUE(wizard->frontendLogText().contains(QStringLiteral("reason=install_path_unlaunchable")));
    EXPECT_TRUE(waitUntil([&] { return edit->hasFocus(); }));

    // Quotes, "$", "`" and a backslash are typed as-is and accepted.
    typePath(QStringLiteral("/opt/Tarsilon $HOME \"q\" 'a' \\ `x`"));
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(hint->isShown());
}

TEST_F(WizardPagesTest, LanguageSwitchKeepsChecksAndRetitlesTheTree)
{
    show();
    wizard->contentCheckItem("vespiraIntegration")->setCheckState(Qt::Unchecked);
    wizard->contentCheckItem("desktopicon")->setCheckState(Qt::Unchecked);
    // The focused entry is unticked, so its description must survive the rebuild as well as its
    // check state.
    wizard->focusContentItem("vespiraIntegration");
    const QStringList chinese = groupTitles();

    auto* selector = child<UxComboBox>(wizard, "InstallerLanguageSelector");
    selector->setCurrentIndex(selector->findDataIgnoringCase("english"));
    settle();
    EXPECT_EQ(currentInstallerLanguageId(), QStringLiteral("english"));
    EXPECT_EQ(groupTitles(), (QStringList{"Required Content", "Optional Features", "Installation Options"}));
    // Guards against both title lists being equal, e.g. when no translation was loaded.
    EXPECT_NE(groupTitles(), chinese);
    EXPECT_EQ(wizard->contentCheckItem("baseApplication")->checkState(), Qt::Checked);
    EXPECT_EQ(wizard->contentCheckItem("vespiraIntegration")->checkState(), Qt::Unchecked);
    EXPECT_EQ(wizard->contentCheckItem("contextmenu")->checkState(), Qt::Checked);
    EXPECT_EQ(wizard->contentCheckItem("desktopicon")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard->featureModel().isFeatureSelected("vespiraIntegration"));
    EXPECT_EQ(wizard->currentContentId(), QStringLiteral("vespiraIntegration"));
    EXPECT_EQ(label("ContentDescriptionTitle")->text(), productFeatureTitle("vespiraIntegration"));
    // The description equals the translation of the Chinese source text and differs from that
    // source, so a translation was actually found.
    EXPECT_EQ(label("ContentDescriptionText")->text(),
              QCoreApplication::translate("InstallerWizard", "连接 Vespira，浏览并下载组织中的 3DGS 成果。"));
    EXPECT_NE(label("ContentDescriptionText")->text(), QStringLiteral("连接 Vespira，浏览并下载组织中的 3DGS 成果。"));
    EXPECT_EQ(item("desktopicon", 1)->text(), QCoreApplication::translate("InstallerWizard", "桌面快捷方式"));
}

TEST_F(WizardPagesTest, ConfirmPageListsTheChoiceAndAModifysChanges)
{
    show();
    wizard->contentCheckItem("desktopicon")->setCheckState(Qt::Unchecked);
    // Only the parent folder is typed; the confirm page lists it with "Tarsilon" appended.
    child<QLineEdit>(wizard, "InstallDirectoryEdit")->setText(dir.filePath("apps"));
    child<UxPushButton>(wizard, "InstallerNextButton")->click();
    settle();
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Confirm);
    QStringList texts;
    for (UxLabel* l : wizard->pageBody(InstallerWizardPage::Confirm)->findChildren<UxLabel*>())
        texts << l->text();
    for (const QString& expected : {QStringLiteral("Tarsilon 应用程序"), QStringLiteral("Vespira 集成"),
                                    QStringLiteral("文件管理器右键菜单"), dir.filePath("apps/Tarsilon"),
                                    QStringLiteral("附加选项")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    // The unticked desktop shortcut is left out of the confirmation list.
    EXPECT_FALSE(texts.contains(QStringLiteral("桌面快捷方式")));

    // A modify of an installation that had the cloud feature off and the desktop shortcut on.
    window.reset();
    QString error;
    ASSERT_TRUE(wizardfixture::saveRecord(manifestPath, dir.filePath("opt/Tarsilon"),
                                          {{"baseApplication", true}, {"vespiraIntegration", false}},
                                          {{"contextmenu", true}, {"desktopicon", true}}, &error))
        << error.toStdString();
    show();
    // With a saved record the wizard opens on the maintenance page instead of the options page.
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Maintenance);
    wizard->setOperation(InstallerOperation::Modify);
    QString reason;
    // Restores the saved checks: cloud feature off, desktop shortcut on.
    ASSERT_TRUE(wizard->restoreSavedSelection(&reason)) << reason.toStdString();
    wizard->showPage(InstallerWizardPage::Options);
    // A modify keeps the existing folder, so the path field is disabled.
    EXPECT_FALSE(child<QLineEdit>(wizard, "InstallDirectoryEdit")->isEnabled());
    wizard->contentCheckItem("vespiraIntegration")->setCheckState(Qt::Checked);
    wizard->contentCheckItem("desktopicon")->setCheckState(Qt::Unchecked);
    wizard->showPage(InstallerWizardPage::Confirm);
    settle();
    texts.clear();
    for (UxLabel* l : wizard->pageBody(InstallerWizardPage::Confirm)->findChildren<UxLabel*>())
        texts << l->text();
    // Worked case: the cloud feature is added (1), the desktop shortcut removed (1), and the
    // application and context menu kept (2).
    EXPECT_EQ(wizard->addedChanges.size(), 1);
    EXPECT_EQ(wizard->removedChanges.size(), 1);
    EXPECT_EQ(wizard->keptCount, 2);
    for (const QString& expected : {QStringLiteral("+1"), QStringLiteral("-1"), QStringLiteral("2"),
                                    QStringLiteral("将新增：1 项"), QStringLiteral("将移除：1 项"),
                                    QStringLiteral("当前已安装版本"), dir.filePath("opt/Tarsilon")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    const QImage image = screenshot("setup-confirm.png");
    const QRect stack = stackRect();
    // More than 2% of the page area differs from the colour 2 px inside its bottom-right corner.
    EXPECT_GT(drawnShare(image, stack, image.pixelColor(stack.bottomRight() - QPoint(2, 2))), 0.02);
}

// A folder holding a run longer than a line (a name joined by underscores) is named whole wherever the wizard
// names it: the volume it lies on (mounted there) in the estimate on the options page, the folder on the
// confirmation page and on the uninstall page.
TEST_F(WizardPagesTest, AFolderHoldingALongRunIsNamedWhole)
{
    // One underscore-joined name with no spaces, longer than a label line.
    const QString folder = dir.filePath(QStringLiteral(
        "harbour_survey_of_the_second_spring_with_all_its_passes_2026_final_revision_07_and_all_of_its_copies_kept_"
        "for_the_archive_of_the_northern_office"));
    const auto seenWhole = [&](const char* page) {
        settle();
        // An empty result means every text in the window is shown without clipping or eliding.
        EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(window.get()), QString()) << page;
        screenshot(QStringLiteral("setup-long-folder-%1.png").arg(QLatin1String(page)));
    };
    show();
    // The volume is reported as mounted at the long folder itself, so the estimate label has to
    // name the whole path.
    wizard->setVolumeQuery([&](const QString&, StorageVolume* volume) {
        *volume = StorageVolume{folder, QStringLiteral("/dev/fake"), freeBytes};
        return true;
    });
    child<QLineEdit>(wizard, "InstallDirectoryEdit")->setText(folder);
    wizard->refreshDiskSpaceEstimate();
    EXPECT_TRUE(label("SpaceEstimateLabel")->text().contains(folder)) << label("SpaceEstimateLabel")->text().toStdString();
    seenWhole("options");
    child<UxPushButton>(wizard, "InstallerNextButton")->click();
    settle();
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Confirm);
    seenWhole("confirm");

    window.reset();
    QString error;
    // The record is saved in the folder's "Tarsilon" child; the uninstall page names it from
    // there.
    ASSERT_TRUE(wizardfixture::saveRecord(manifestPath, folder + QStringLiteral("/Tarsilon"),
                                          {{"baseApplication", true}, {"vespiraIntegration", true}},
                                          {{"contextmenu", true}, {"desktopicon", true}}, &error))
        << error.toStdString();
    show();
    wizard->showPage(InstallerWizardPage::Uninstall);
    EXPECT_TRUE(label("UninstallInstallDirectory")->text().contains(folder))
        << label("UninstallInstallDirectory")->text().toStdString();
    seenWhole("uninstall");
}

TEST_F(WizardPagesTest, SkeletonPagesAreDrawn)
{
    QString error;
    // A saved record makes the wizard start in maintenance, where all these pages can be reached.
    ASSERT_TRUE(wizardfixture::saveRecord(manifestPath, dir.filePath("opt/Tarsilon"),
                                          {{"baseApplication", true}, {"vespiraIntegration", true}},
                                          {{"contextmenu", true}, {"desktopicon", true}}, &error))
        << error.toStdString();
    show();
    struct Case
    {
        InstallerWizardPage page;
        const char* file;
        // Evaluated only after its page is shown, since the widgets may be built lazily.
        std::function<QWidget*()> content; // the part that must be drawn
    };
    const Case cases[] = {
        {InstallerWizardPage::Maintenance, "setup-maintenance.png",
         [&] { return child<QWidget>(wizard, "MaintenanceUninstallButton")->parentWidget(); }},
        {InstallerWizardPage::Repair, "setup-repair.png",
         [&] { return child<QWidget>(wizard, "RepairLanguageSelector")->parentWidget(); }},
        {InstallerWizardPage::Progress, "setup-progress-page.png",
         [&] { return child<QWidget>(wizard, "ProgressBar")->parentWidget()->parentWidget(); }},
        {InstallerWizardPage::Completion, "setup-completion.png",
         [&] { return child<QWidget>(wizard, "CompletionResultLabel"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.page == InstallerWizardPage::Progress)
            wizard->updateProgressDisplay(QStringLiteral("正在复制文件"), QStringLiteral("Modules/Core"), 40);
        if (c.page == InstallerWizardPage::Completion) {
            // The result label is filled and shown by hand, because no run produces a result here.
            wizard->showPage(InstallerWizardPage::Completion);
            child<UxLabel>(wizard, "CompletionResultLabel")->setText(QStringLiteral("安装已完成。"));
            child<UxLabel>(wizard, "CompletionResultLabel")->show();
        } else {
            wizard->showPage(c.page);
        }
        settle();
        const QImage image = screenshot(QString::fromLatin1(c.file));
        QWidget* content = c.content();
        ASSERT_TRUE(content->isVisible());
        const QRect stack = stackRect();
        // Background taken 2 px inside the stack's bottom-left corner; more than 1% of the content
        // must differ from it.
        const QColor background = image.pixelColor(stack.bottomLeft() + QPoint(2, -2));
        EXPECT_GT(drawnShare(image, inWindow(content, content->rect()), background), 0.01);
    }
    // The uninstall button has the critical style; the progress note is set.
    EXPECT_EQ(child<UxStyleButton>(wizard, "MaintenanceUninstallButton")->getSpecialStyle(), 1);
    EXPECT_EQ(child<UxLabel>(wizard, "ProgressNoteLabel")->text(),
              QStringLiteral("请保持此窗口打开，完成前不要关闭安装器。"));
}

TEST_F(WizardPagesTest, PreflightLogsAndFocusesThePathField)
{
    show();
    const QString log = dir.filePath("logs/backend.log");
    QDir().mkpath(dir.filePath("logs"));
    wizard->beginBackendRun(log);
    const QString target = dir.filePath("apps/Tarsilon");

    // All five listed files are chosen by default and the volume has 100 GiB free, so the
    // preflight passes.
    EXPECT_TRUE(wizard->preflightDiskSpace(target, InstallerWizardPage::Options));
    QString text = wizard->frontendLogText();
    // 199232512 is the whole 190 MiB + 3 KiB payload; requiredBytes adds the 67108864-byte (64
    // MiB) reserve, and 107374182400 is the 100 GiB the faked volume reports.
    const qint64 selected = 199232512 + maintenanceBytes();
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Disk space preflight passed. operation=install installRoot=/ selectedFiles=5 selectedBytes=%1 "
        "reserveBytes=67108864 requiredBytes=%2 installAvailableBytes=107374182400 tempRoot=/ "
        "tempAvailableBytes=107374182400 sharedStorage=true").arg(selected).arg(selected + 67108864)))
        << text.toStdString();

    // Blocked: too little space, with the missing amount.
    freeBytes = 200 * kMiB;
    // Starting from the confirm page shows that a blocked preflight sends the wizard back to the
    // options page.
    wizard->showPage(InstallerWizardPage::Confirm);
    EXPECT_FALSE(wizard->preflightDiskSpace(target, InstallerWizardPage::Options));
    EXPECT_EQ(wizard->currentPage(), InstallerWizardPage::Options);
    text = wizard->frontendLogText();
    // With 200 MiB = 209715200 bytes free, missingBytes = requiredBytes − 209715200.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "Disk space preflight blocked. operation=install reason=install_space_insufficient installRoot=/ "
        "selectedFiles=5 selectedBytes=%1 reserveBytes=67108864 requiredBytes=%2 "
        "installAvailableBytes=209715200 tempRoot= tempAvailableBytes=0 missingBytes=%3 detail=\"\"")
                                  .arg(selected)
                                  .arg(selected + 67108864)
                                  .arg(selected + 67108864 - 209715200)))
        << text.toStdString();
    // A space shortage does not move the focus to the path field, unlike the path failures below.
    EXPECT_FALSE(child<QLineEdit>(wizard, "InstallDirectoryEdit")->hasFocus());

    // A blank path and an unreadable volume move the focus to the path field.
    freeBytes = 100 * 1024 * kMiB;
    // The window is made active, otherwise focus changes cannot be observed.
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    auto* edit = child<QLineEdit>(wizard, "InstallDirectoryEdit");
    // A blank path and a relative path both count as invalid, and each sends the focus to the path
    // field.
    for (const QString& path : {QStringLiteral("   "), QStringLiteral("relative")}) {
        child<UxPushButton>(wizard, "InstallerNextButton")->setFocus();
        EXPECT_FALSE(wizard->preflightDiskSpace(path, InstallerWizardPage::Options));
        EXPECT_TRUE(waitUntil([&] { return edit->hasFocus(); })) << path.toStdString();
    }
    EXPECT_TRUE(wizard->frontendLogText().contains(QStringLiteral("reason=install_path_invalid")));
    // A query that fails is reported as storage unavailable and also focuses the path field.
    wizard->setVolumeQuery([](const QString&, StorageVolume*) { return false; });
    child<UxPushButton>(wizard, "InstallerNextButton")->setFocus();
    EXPECT_FALSE(wizard->preflightDiskSpace(target, InstallerWizardPage::Options));
    EXPECT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    EXPECT_TRUE(wizard->frontendLogText().contains(QStringLiteral("reason=install_storage_unavailable")));

    // A broken file list: status 1 with the reader's message, Next off and no space line.
    QFile::remove(QDir(packageDir).filePath("install_file_manifest.json"));
    // The faked query is cleared, so the estimate has to read the file list that was just removed.
    wizard->setVolumeQuery({});
    EXPECT_FALSE(wizard->refreshDiskSpaceEstimate());
    EXPECT_FALSE(child<UxPushButton>(wizard, "InstallerNextButton")->isEnabled());
    EXPECT_FALSE(label("SpaceEstimateLabel")->isVisible());
    EXPECT_FALSE(wizard->contentSizesKnown());
    // With sizes unknown the size column is emptied instead of keeping the old figures.
    EXPECT_EQ(item("baseApplication", 2)->text(), QString());
    EXPECT_FALSE(wizard->preflightDiskSpace(target, InstallerWizardPage::Options));
    EXPECT_TRUE(wizard->frontendLogText().contains(QStringLiteral("reason=manifest_unavailable")));
    // The logged reason names the missing file list.
    EXPECT_TRUE(wizard->frontendLogText().contains(QStringLiteral("install_file_manifest.json")));
}

// The uninstall page says what the installation is: one user's, or the computer's (registered in the machine
// hive); other users' data is offered only for the latter, run as root.
TEST_F(WizardPagesTest, UninstallPageTextsFollowTheInstallationsScope)
{
    const QString installDir = dir.filePath("home/.local/opt/Tarsilon");
    QString error;
    // The record is saved with English as its language, and the test then switches the UI to
    // English as well.
    ASSERT_TRUE(wizardfixture::saveRecord(manifestPath, installDir, {{"baseApplication", true}, {"vespiraIntegration", true}},
                                          {{"contextmenu", true}, {"desktopicon", true}}, &error, QStringLiteral("english")))
        << error.toStdString();
    InstallerManifest manifest;
    ASSERT_TRUE(loadInstallerManifest(manifestPath, &manifest, &error)) << error.toStdString();
    show();
    installBootstrapperTranslator(QStringLiteral("english"));
    UxApplication::setLanguage(QStringLiteral("en_US"));
    // The translator is swapped under the live wizard, so retranslateUi is needed for the page
    // texts to change.
    wizard->retranslateUi();
    wizard->showPage(InstallerWizardPage::Uninstall);
    settle();
    auto* clearData = child<QCheckBox>(wizard, "UninstallClearDataCheckBox");
    auto* otherUsers = child<QCheckBox>(wizard, "UninstallAllUsersDataCheck");
    EXPECT_EQ(label("UninstallIntroduction")->text(),
              QStringLiteral("This will uninstall Tarsilon for the current user only.\nThe installation folder and all "
                             "files inside it will be deleted."));
    EXPECT_EQ(clearData->text(), QStringLiteral("Clear Application Data for This User"));
    // For a per-user installation the other users' data box is hidden.
    EXPECT_FALSE(otherUsers->isVisible());
    clearData->setChecked(true);
    // Clearing this user's data does not tick the all-users option.
    EXPECT_FALSE(wizard->allUsersDataChecked());
    EXPECT_TRUE(child<UxHintButton>(wizard, "UninstallCleanupScopeHint")
                    ->getFlyoutBody()
                    .startsWith(QStringLiteral("Scope: this user's Tarsilon data.")));
    settle();
    screenshot("setup-uninstall-per-user.png");

    // Back to Chinese with the same per-user record; only the translator changes.
    installBootstrapperTranslator(QStringLiteral("chinesesimp"));
    wizard->retranslateUi();
    wizard->showPage(InstallerWizardPage::Uninstall);
    EXPECT_EQ(label("UninstallIntroduction")->text(),
              QStringLiteral("将仅为当前用户卸载 Tarsilon。\n安装文件夹及其中的全部文件都会被删除。"));
    EXPECT_EQ(clearData->text(), QStringLiteral("清理当前用户的应用数据"));

    // Registered for the computer: the specified texts, and other users' data for root only.
    tarsilon::os::RegistryStore machine(tarsilon::os::RegistryStore::Hive::LocalMachine);
    // An InstallLocation value under the product's uninstall key in the machine hive makes this
    // folder a machine installation.
    ASSERT_TRUE(machine.setValue(uninstallRegistryKey(manifest.uninstallRegKeyName), "InstallLocation", installDir, &error))
        << error.toStdString();
    EXPECT_TRUE(isMachineInstallation(manifest, installDir));
    wizard->showPage(InstallerWizardPage::Uninstall);
    settle();
    EXPECT_TRUE(label("UninstallIntroduction")->text().startsWith(QStringLiteral("将从此电脑卸载 Tarsilon，所有用户")));
    EXPECT_EQ(clearData->text(), QStringLiteral("清理当前用户和本机的应用数据"));
    // The other users' option is visible exactly when the tests run elevated.
    EXPECT_EQ(otherUsers->isVisible(), tarsilon::os::Elevation::isElevated());
    // The key is removed so later tests see a per-user installation again.
    machine.removeKey(uninstallRegistryKey(manifest.uninstallRegKeyName));
}

// Browse opens the folder dialog at the proposed path's nearest existing ancestor, not in the work folder.
TEST_F(WizardPagesTest, BrowseStartsAtTheNearestExistingAncestor)
{
    struct Case
    {
        const char* label;
        QString proposed;
        QString expected;
    };
    ASSERT_TRUE(QDir().mkpath(dir.filePath("opt")));
    // "opt " with a trailing space is a folder of its own, distinct from "opt".
    ASSERT_TRUE(QDir().mkpath(dir.filePath("opt ")));
    ASSERT_TRUE(tarsilon::test::writeFile(dir.filePath("opt/file")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("far/inner")));
    // opt/link points at far/inner, so "opt/link/.." resolves on disk to "far", where a purely
    // textual cleanup would give "opt".
    ASSERT_TRUE(QFile::link(dir.filePath("far/inner"), dir.filePath("opt/link")));
    const Case cases[] = {{"missing leaf", dir.filePath("opt/Tarsilon"), dir.filePath("opt")},
                          {"missing branch", dir.filePath("opt/a/b/Tarsilon"), dir.filePath("opt")},
                          {"existing folder", dir.filePath("opt"), dir.filePath("opt")},
                          {"a file on the way", dir.filePath("opt/file/Tarsilon"), dir.filePath("opt")},
                          {"relative", QStringLiteral("opt/Tarsilon"), QDir::homePath()},
                          {"empty", QString(), QDir::homePath()},
                          {"blank", QStringLiteral("  "), QDir::homePath()},
                          {"a folder whose name ends in a space", dir.filePath("opt "), dir.filePath("opt ")},
                          {"below it", dir.filePath("opt /Tarsilon"), dir.filePath("opt ")},
                          {"after a link and a \"..\"", dir.filePath("opt/link/../Tarsilon"), dir.filePath("far")},
                          {"root", QStringLiteral("/"), QStringLiteral("/")}};
    for (const Case& c : cases)
        EXPECT_EQ(nearestExistingFolder(c.proposed), QDir::cleanPath(c.expected)) << c.label;

    show();
    auto* edit = child<QLineEdit>(wizard, "InstallDirectoryEdit");
    ASSERT_NE(edit, nullptr);
    edit->setText(dir.filePath("opt/new/Tarsilon"));
    QString opened;
    QStringList shown;
    // click() below blocks in the dialog's own event loop, so the dialog is inspected from a
    // zero-delay timer that runs inside that loop.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    opened = dialog->directory().absolutePath();
                    tarsilon::test::spin(100);
                    dialog->grab().save(tarsilon::test::artifactPath("setup-browse-dialog-zh.png"));
                    for (const QLabel* label : dialog->findChildren<QLabel*>())
                        shown << label->text();
                    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
                        shown << button->text();
                    // Rejecting closes the dialog, which ends the blocking click().
                    dialog->reject();
                    return true;
                }
            }
            return false;
        }));
    });
    child<QPushButton>(wizard, "InstallBrowseButton")->click();
    // "opt/new" does not exist, so the dialog opens at "opt".
    EXPECT_EQ(opened, dir.filePath("opt"));
    EXPECT_EQ(edit->text(), dir.filePath("opt/new/Tarsilon")) << "a cancelled dialog changes nothing";
    // Qt's own texts of the dialog in the installer's Chinese.
    for (const char* text : {"查找范围：", "目录：", "选择(&C)", "取消"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.join('|').toStdString();
}

TEST_F(WizardPagesTest, DefaultPathAndMessagesInTheInstallerLanguage)
{
    show();
    // The user's own program folder, or the system one when the tests run as root.
    const QString expected = ::geteuid() == 0
                                 ? QString::fromLocal8Bit(qgetenv("TARSILON_SYSTEM_ROOT")) + QStringLiteral("/opt/Tarsilon")
                                 : QDir::homePath() + QStringLiteral("/.local/opt/Tarsilon");
    // cleanPath removes doubled slashes, so an empty TARSILON_SYSTEM_ROOT gives "/opt/Tarsilon".
    EXPECT_EQ(wizard->defaultInstallDirectory(), QDir::cleanPath(expected));
    DiskSpaceEstimate e;
    // Status 7 yields the temp-volume message; "64.0 MB" is the 60 MiB available plus the 4 MiB
    // missing.
    e.status = 7;
    e.tempAvailableBytes = 60 * kMiB;
    e.missingBytes = 4 * kMiB;
    EXPECT_EQ(wizard->diskSpaceMessage(e),
              QStringLiteral("系统临时目录所在磁盘空间不足：至少需要 64.0 MB，当前可用 60.0 MB，还需释放 4.0 MB。"));
    // A status the wizard does not map gets the generic "cannot confirm free space" text.
    e.status = 42;
    EXPECT_EQ(wizard->diskSpaceMessage(e), QStringLiteral("无法确认可用磁盘空间，请检查安装路径后重试。"));
    // Status 0 produces no message.
    e.status = 0;
    EXPECT_TRUE(wizard->diskSpaceMessage(e).isEmpty());
}

} // namespace
