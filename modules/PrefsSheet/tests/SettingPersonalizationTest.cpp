// The Personalization controller over the real appearance settings and skybox library of the run's data
// root: the draft, pending copies, undo, the Apply transaction and its failures.
#include "PersonalizationTestSupport.h"

#include <TestSupport.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxRadioButton.h>

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace prefssheet::test;
using tarsilon::test::waitUntil;

namespace {

// Fixture helpers on top of PersonalizationFixture: they find the Undo button of the single open
// toast, list files recursively, and build paths under the skybox asset folder of the user data
// root.
class SettingPersonalization : public PersonalizationFixture
{
protected:
    // The one "Skybox Removed" toast and its Undo button.
    UxPushButton* undoButton() const
    {
        // Returns null unless exactly one notification is open, so a leftover second toast makes
        // the caller's ASSERT_NE fail instead of clicking a button on the wrong toast.
        const QList<int> ids = controller->openNotificationIds();
        if (ids.size() != 1)
            return nullptr;
        // A null widget for the id makes the loop run over an empty list and fall through to
        // nullptr.
        QWidget* bar = UxNotificationManager::getInstance()->getNotificationWidget(ids.first());
        // Buttons are matched by their visible text, so a different label on the Undo button would
        // make this return null.
        for (UxPushButton* b : bar ? bar->findChildren<UxPushButton*>() : QList<UxPushButton*>())
            if (b->text() == QLatin1String("Undo"))
                return b;
        return nullptr;
    }
    static QStringList filesUnder(const QString& folder)
    {
        QStringList files;
        // QDir::Files with Subdirectories yields regular files at any depth and no directory
        // entries; tests compare two listings taken the same way, so both follow the same
        // iteration order.
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    static QString skyboxFolder(const char* name)
    {
        // For example, skyboxFolder("User") gives the data root followed by "/Assets/Skybox/User";
        // the name is appended exactly as given.
        return SettingsStore::userDataRootPath() + QStringLiteral("/Assets/Skybox/") + QLatin1String(name);
    }
};

} // namespace

// An import must only stage a pending copy: the item gets a "pending:" id and is selected with
// CustomPanorama, its folder is remembered, and settings stay empty until Apply; Cancel must
// delete the copy from disk.
TEST_F(SettingPersonalization, ImportSelectsAPendingCopyAndCancelDeletesIt)
{
    const QString source = png(QStringLiteral("Dusk.png"), 1024, 512, QColor(200, 80, 40));
    import(source);
    const SettingPersonalizationState d = draft();
    ASSERT_EQ(d.userSkyboxItems.size(), 1);
    ASSERT_EQ(d.pendingImports.size(), 1);
    const CanvasBackgroundUserSkyboxItem item = d.userSkyboxItems.first();
    EXPECT_TRUE(item.fileName.startsWith(QLatin1String("pending:")));
    // 8 characters for "pending:" plus 36 for a hyphenated UUID make 44.
    EXPECT_EQ(item.fileName.size(), 8 + 36) << "pending: and a UUID without braces";
    EXPECT_EQ(item.displayName, QStringLiteral("Dusk"));
    EXPECT_TRUE(QFileInfo(item.imagePath).isFile());
    EXPECT_EQ(d.canvasBackground.mode, CustomPanorama);
    EXPECT_EQ(d.canvasBackground.selectedUserSkyboxFileName, item.fileName);
    EXPECT_EQ(d.lastPanoramaImportDirectory, QFileInfo(source).absolutePath());
    // notified counts change notifications seen by the fixture; one import must raise exactly one.
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(controller->hasPendingChanges());
    EXPECT_TRUE(controller->hasDetailedDiscardWarning());
    EXPECT_TRUE(settings()->getUserSkyboxItems().isEmpty()) << "nothing persisted before Apply";

    // Reloading from the persisted settings is the Cancel path: it drops the draft and must also
    // remove the pending file it owned.
    controller->loadFromSettings();  // Cancel
    EXPECT_FALSE(QFileInfo::exists(item.imagePath)) << "the pending copy is deleted";
    EXPECT_TRUE(draft().userSkyboxItems.isEmpty());
    EXPECT_FALSE(controller->hasPendingChanges());
}

TEST_F(SettingPersonalization, UndoOfARemovalRestoresIndexAndSelection)
{
    import(png(QStringLiteral("First.png"), 1024, 512, Qt::red));
    import(png(QStringLiteral("Second.png"), 1022, 512, Qt::blue));
    const QString first = draft().userSkyboxItems.at(0).fileName;
    emit page->userSkyboxSelectedRequested(first);
    ASSERT_EQ(draft().canvasBackground.selectedUserSkyboxFileName, first);

    // Removing the selected item must reset the mode to DefaultSkyBox and open one information
    // toast that names the item and lasts 5000 ms.
    emit page->removeUserSkyboxRequested(first);
    EXPECT_EQ(draft().userSkyboxItems.size(), 1);
    EXPECT_EQ(draft().canvasBackground.mode, DefaultSkyBox) << "the removed skybox was the selection";
    ASSERT_EQ(controller->openNotificationIds().size(), 1);
    const int toast = controller->openNotificationIds().first();
    EXPECT_EQ(UxNotificationManager::getInstance()->getNotificationType(toast), UxNotificationInformation);
    EXPECT_EQ(UxNotificationManager::getInstance()->getNotificationDisplayTime(toast), 5000);
    EXPECT_TRUE(noticeText(toast).contains(QStringLiteral("First")));

    UxPushButton* undo = undoButton();
    ASSERT_NE(undo, nullptr);
    // Undo must reinsert the item at index 0 rather than append it, reselect it, and keep both
    // pending imports.
    undo->click();
    const SettingPersonalizationState d = draft();
    ASSERT_EQ(d.userSkyboxItems.size(), 2);
    EXPECT_EQ(d.userSkyboxItems.at(0).fileName, first) << "back at its former index";
    EXPECT_EQ(d.canvasBackground.selectedUserSkyboxFileName, first) << "and selected again";
    EXPECT_EQ(d.pendingImports.size(), 2);
    EXPECT_TRUE(QFileInfo(d.userSkyboxItems.at(0).imagePath).isFile()) << "its pending copy survived";
    // waitUntil polls until the toast closes by its own timeout; the copy must still exist
    // afterwards, so a close that follows Undo must not take the delete path.
    ASSERT_TRUE(waitUntil([&] { return controller->openNotificationIds().isEmpty(); }));
    EXPECT_TRUE(QFileInfo(d.userSkyboxItems.at(0).imagePath).isFile()) << "closing after Undo deletes nothing";
}

TEST_F(SettingPersonalization, AToastThatClosesWithoutUndoDeletesThePendingCopy)
{
    import(png(QStringLiteral("Gone.png"), 1024, 512, Qt::green));
    const CanvasBackgroundUserSkyboxItem item = draft().userSkyboxItems.first();
    emit page->removeUserSkyboxRequested(item.fileName);
    ASSERT_EQ(controller->openNotificationIds().size(), 1);
    // While the toast is open, the removal is still reversible, so the pending file stays on disk.
    EXPECT_TRUE(QFileInfo(item.imagePath).isFile()) << "kept while Undo is possible";
    // The checks below run right after this call without waiting, so the close must delete the
    // copy and prune both lists before it returns.
    UxNotificationManager::getInstance()->closeNotification(controller->openNotificationIds().first());
    EXPECT_TRUE(controller->openNotificationIds().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(item.imagePath));
    EXPECT_TRUE(draft().userSkyboxItems.isEmpty());
    EXPECT_TRUE(draft().pendingImports.isEmpty());
}

// After the removal, applyState pads the list with ten placeholder entries; Undo must then be
// refused with the limit notice, and the removed id stays absent.
TEST_F(SettingPersonalization, UndoIsRefusedWhenTenSkyboxesAreListed)
{
    import(png(QStringLiteral("Kept.png"), 1024, 512, Qt::gray));
    const QString removed = draft().userSkyboxItems.first().fileName;
    emit page->removeUserSkyboxRequested(removed);
    SettingPersonalizationState full = draft();
    for (int i = 0; i < 10; ++i)
        full.userSkyboxItems.append({QStringLiteral("f%1.png").arg(i), QStringLiteral("N%1").arg(i), {}, {}});
    page->applyState(full);
    UxPushButton* undo = undoButton();
    ASSERT_NE(undo, nullptr);
    undo->click();
    EXPECT_EQ(draft().indexOfSkybox(removed), -1);
    EXPECT_TRUE(shownNoticeTexts().join('\n').contains(
        QStringLiteral("You can save up to 10 custom skyboxes. Delete an existing skybox before restoring this one.")));
}

// Two imports, a rename of the second to "Dunes", custom colours and a theme colour are committed
// by a single applyToSettings.
TEST_F(SettingPersonalization, ApplyStagesAndCommitsTheDraft)
{
    import(png(QStringLiteral("Ocean.png"), 1024, 512, QColor(20, 90, 200)));
    import(png(QStringLiteral("Desert.png"), 1022, 512, QColor(220, 180, 90)));
    const SettingPersonalizationState before = draft();
    emit page->renameUserSkyboxRequested(before.userSkyboxItems.at(1).fileName, QStringLiteral("Dunes"));
    SettingPersonalizationState edited = draft();
    edited.colorDialogCustomColors = {QColor(QStringLiteral("#123456"))};
    edited.themeColor = QColor(QStringLiteral("#0078D4"));
    page->applyState(edited);

    controller->applyToSettings();
    const QList<CanvasBackgroundUserSkyboxItem> items = settings()->getUserSkyboxItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).displayName, QStringLiteral("Ocean"));
    EXPECT_EQ(items.at(1).displayName, QStringLiteral("Dunes")) << "a rename after import survives";
    for (const CanvasBackgroundUserSkyboxItem& item : items) {
        EXPECT_FALSE(item.fileName.startsWith(QLatin1String("pending:")));
        EXPECT_TRUE(QFileInfo(item.imagePath).isFile()) << item.imagePath.toStdString();
        EXPECT_TRUE(QFileInfo(item.previewPath).isFile()) << item.previewPath.toStdString();
    }
    const CanvasBackgroundSettings bg = settings()->getCanvasBackgroundSettings();
    EXPECT_EQ(bg.mode, CustomPanorama);
    // The "pending:" id selected by the last import (Desert, index 1) must be mapped to the
    // managed file name that the commit created.
    EXPECT_EQ(bg.selectedUserSkyboxFileName, items.at(1).fileName) << "the pending selection became the managed item";
    EXPECT_EQ(settings()->getColorDialogCustomColors(), edited.colorDialogCustomColors);
    // QColor::name() returns lowercase hex, hence "#0078d4" for the "#0078D4" that was set.
    EXPECT_EQ(UxTheme::getInstance()->getPreferredThemeColor().name(), QStringLiteral("#0078d4"));
    // Each staged pending copy must be gone once it has been turned into a managed file.
    for (const PendingUserSkyboxImport& p : before.pendingImports)
        EXPECT_FALSE(QFileInfo::exists(p.pendingImagePath));
    // A clean page after Apply shows that the controller reloaded its draft from the settings it
    // had just written.
    EXPECT_FALSE(controller->hasPendingChanges()) << "reloaded after the commit";

    // Reading the config file as text shows that the commit reached disk and did not stay only in
    // memory.
    QFile file(SettingsStore::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(items.at(1).fileName)) << "the settings file lists the skybox";
    EXPECT_TRUE(text.contains(QStringLiteral("Dunes")));
}

// Overwriting the first pending copy with bytes that are not an image makes Apply reject that
// item.
TEST_F(SettingPersonalization, AnUnreadablePendingCopyIsDroppedAndNothingIsWritten)
{
    import(png(QStringLiteral("Broken.png"), 1024, 512, Qt::yellow));
    import(png(QStringLiteral("Fine.png"), 1024, 512, Qt::cyan));
    const PendingUserSkyboxImport broken = draft().pendingImports.first();
    {
        QFile f(broken.pendingImagePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not an image");
    }
    // The config bytes are captured so that the test can prove a rejected Apply leaves the file
    // byte for byte unchanged.
    QFile file(SettingsStore::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = file.readAll();
    file.close();

    // Expected outcome: one notice, the broken item removed from the draft and from disk, nothing
    // persisted, and the page still dirty because Fine is still pending.
    controller->applyToSettings();
    EXPECT_EQ(shownNoticeTexts().size(), 1);
    EXPECT_TRUE(shownNoticeTexts().join('\n').contains(QStringLiteral("Skybox Resources Removed")));
    EXPECT_TRUE(settings()->getUserSkyboxItems().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytesBefore) << "nothing written";
    file.close();
    EXPECT_EQ(draft().indexOfSkybox(broken.pendingId), -1);
    EXPECT_FALSE(QFileInfo::exists(broken.pendingImagePath));
    EXPECT_TRUE(controller->hasPendingChanges());

    // With the bad item already pruned, a second Apply succeeds and commits the remaining import.
    controller->applyToSettings();
    ASSERT_EQ(settings()->getUserSkyboxItems().size(), 1) << "a second Apply commits the rest";
    EXPECT_EQ(settings()->getUserSkyboxItems().first().displayName, QStringLiteral("Fine"));
}

TEST_F(SettingPersonalization, AFailedSaveRollsTheThemeColourBackAndLeavesNoStagedFile)
{
    import(png(QStringLiteral("Late.png"), 1024, 512, Qt::magenta));
    SettingPersonalizationState edited = draft();
    edited.themeColor = QColor(QStringLiteral("#744DA9"));
    page->applyState(edited);
    // This is captured after applyState, so it is the value that a failed Apply must restore.
    const QColor themeBefore = UxTheme::getInstance()->getPreferredThemeColor();
    // Snapshot of the managed User and Preview folders, used to detect staged files left behind by
    // the failed save.
    const QStringList managedBefore = filesUnder(skyboxFolder("User")) + filesUnder(skyboxFolder("Preview"));

    // The settings folder turns into a file: the save cannot create or replace anything, even as root.
    const QString configDir = QFileInfo(SettingsStore::configFilePath()).absolutePath();
    const QString aside = configDir + QStringLiteral(".aside");
    // The real settings folder is moved aside and an empty file takes its path, so the save cannot
    // write there.
    ASSERT_TRUE(QDir().rename(configDir, aside));
    {
        QFile blocker(configDir);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    controller->applyToSettings();
    // The folder is restored right after Apply and before any EXPECT, so the settings reads below
    // and later tests see the real folder again.
    ASSERT_TRUE(QFile::remove(configDir));
    ASSERT_TRUE(QDir().rename(aside, configDir));

    EXPECT_TRUE(shownNoticeTexts().join('\n').contains(QStringLiteral("Skybox Changes Not Applied")));
    EXPECT_EQ(UxTheme::getInstance()->getPreferredThemeColor(), themeBefore) << "the theme colour returns";
    // Identical listings before and after mean that the staged copies were removed during
    // rollback.
    EXPECT_EQ(filesUnder(skyboxFolder("User")) + filesUnder(skyboxFolder("Preview")), managedBefore)
        << "no staged file stays";
    EXPECT_TRUE(settings()->getUserSkyboxItems().isEmpty());
    // A failed save keeps the pending import and the dirty state, so the user can try Apply again.
    EXPECT_EQ(draft().pendingImports.size(), 1) << "the page keeps the draft";
    EXPECT_TRUE(controller->hasPendingChanges());
}

// Each case renames Alpha's item in turn, so the last case depends on the previous one: "MORNING
// sky" only changes the case of its own current name and must not count as a duplicate.
TEST_F(SettingPersonalization, RenameRules)
{
    import(png(QStringLiteral("Alpha.png"), 1024, 512, Qt::red));
    import(png(QStringLiteral("Beta.png"), 1024, 512, Qt::blue));
    const QString alpha = draft().userSkyboxItems.at(0).fileName;
    struct Case
    {
        const char* label;
        QString requested;
        QString expected;  // the name afterwards
        const char* notice;
    };
    const Case cases[] = {
        {"blank after normalising", QStringLiteral(" \t\n "), QStringLiteral("Alpha"), "Please enter a name."},
        {"another item's name in other case", QStringLiteral("BETA"), QStringLiteral("Alpha"),
         "An item with this name already exists."},
        {"breaks become one space", QStringLiteral("  Morning\t\r\nSky  "), QStringLiteral("Morning Sky"), nullptr},
        {"own name in a new case", QStringLiteral("MORNING sky"), QStringLiteral("MORNING sky"), nullptr},
    };
    for (const Case& c : cases) {
        // Clearing earlier toasts limits shownNoticeTexts to the notices raised by this case.
        closeNotices();
        emit page->renameUserSkyboxRequested(alpha, c.requested);
        EXPECT_EQ(draft().userSkyboxItems.at(0).displayName, c.expected) << c.label;
        // The pending import must carry the new name as well, because Apply reads it from the
        // pending import.
        EXPECT_EQ(draft().pendingImports.at(0).displayName, c.expected) << c.label << ": the pending import follows";
        const QString notices = shownNoticeTexts().join('\n');
        if (c.notice)
            EXPECT_TRUE(notices.contains(QLatin1String(c.notice))) << c.label;
        else
            EXPECT_TRUE(notices.isEmpty()) << c.label;
    }
    closeNotices();
    // An id that is not in the list must produce the "no longer exists" notice and not a silent
    // no-op.
    emit page->renameUserSkyboxRequested(QStringLiteral("nothing"), QStringLiteral("X"));
    EXPECT_TRUE(shownNoticeTexts().join('\n').contains(QStringLiteral("The selected item no longer exists.")));
}

TEST_F(SettingPersonalization, AnImportedNameKeepsItsPercentSigns)
{
    // The second image of one name gets "(1)"; a "%2" in the name stays as it is.
    import(png(QStringLiteral("Sky%2.png"), 1024, 512, Qt::red));
    import(png(QStringLiteral("Sky%2.png"), 1024, 512, Qt::blue));
    ASSERT_EQ(draft().userSkyboxItems.size(), 2);
    // Importing a file name a second time appends "(1)", and "%2" must stay literal rather than be
    // filled in as a placeholder.
    EXPECT_EQ(draft().userSkyboxItems.at(0).displayName, QStringLiteral("Sky%2"));
    EXPECT_EQ(draft().userSkyboxItems.at(1).displayName, QStringLiteral("Sky%2(1)"));
}

// Restore Defaults resets the background, the theme colour and the Resource Center mode and drops
// pending imports with their files, but it keeps saved skyboxes and custom colours and writes
// nothing.
TEST_F(SettingPersonalization, RestoreDefaultsKeepsSkyboxesAndCustomColoursAndWritesNothing)
{
    import(png(QStringLiteral("Saved.png"), 1024, 512, Qt::darkGreen));
    SettingPersonalizationState edited = draft();
    edited.colorDialogCustomColors = {QColor(QStringLiteral("#ABCDEF"))};
    edited.themeColor = QColor(QStringLiteral("#107C10"));
    page->applyState(edited);
    // This first Apply persists Saved, the custom colour and #107C10; Pending is imported only
    // afterwards, so it is the only pending item.
    controller->applyToSettings();
    ASSERT_EQ(settings()->getUserSkyboxItems().size(), 1);
    import(png(QStringLiteral("Pending.png"), 1024, 512, Qt::darkRed));
    const QString pendingCopy = draft().pendingImports.first().pendingImagePath;

    // The counter is reset so that the check below counts only the notification from
    // restoreDefaults.
    notified = 0;
    controller->restoreDefaults();
    const SettingPersonalizationState d = draft();
    EXPECT_EQ(d.userSkyboxItems, settings()->getUserSkyboxItems());
    EXPECT_EQ(d.colorDialogCustomColors, edited.colorDialogCustomColors);
    EXPECT_EQ(d.canvasBackground, AppearanceSettingsManager::makeDefaultCanvasBackgroundSettings());
    EXPECT_EQ(d.themeColor, UxTheme::getDefaultThemeColor());
    // Without system material support, the default Resource Center mode reads as Solid.
    EXPECT_EQ(d.resourceCenterBackgroundMode, Solid) << "no system material here";
    EXPECT_TRUE(d.pendingImports.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pendingCopy));
    EXPECT_EQ(notified, 1);
    // The persisted mode is still CustomPanorama from the first Apply, which shows that
    // restoreDefaults only touched the draft.
    EXPECT_EQ(settings()->getCanvasBackgroundSettings().mode, CustomPanorama) << "nothing written before Apply";
    EXPECT_EQ(UxTheme::getInstance()->getPreferredThemeColor().name(), QStringLiteral("#107c10"));
}

TEST_F(SettingPersonalization, ChangesMadeElsewhereFollowUntouchedFieldsOnly)
{
    CanvasBackgroundSettings solid = AppearanceSettingsManager::makeDefaultCanvasBackgroundSettings();
    solid.mode = SolidColor;
    solid.solidColorName = QStringLiteral("#202020");
    // An external write while the page is unedited must flow into the draft and leave the page
    // clean.
    settings()->setCanvasBackgroundSettings(solid);
    EXPECT_EQ(draft().canvasBackground.mode, SolidColor) << "an untouched field follows";
    EXPECT_FALSE(controller->hasPendingChanges());

    SettingPersonalizationState edited = draft();
    // Once the mode is edited in the draft, a later external write must not overwrite it, and the
    // page stays dirty.
    edited.canvasBackground.mode = DefaultSkyBox;
    page->applyState(edited);
    solid.solidColorName = QStringLiteral("#303030");
    settings()->setCanvasBackgroundSettings(solid);
    EXPECT_EQ(draft().canvasBackground.mode, DefaultSkyBox) << "an edited field keeps the user's value";
    EXPECT_TRUE(controller->hasPendingChanges());
}

TEST_F(SettingPersonalization, SystemMaterialReadsAsSolidUnlessTheStandInPretendsWindows11)
{
    // Without the Windows 11 switch, a persisted Mica reads as Solid, does not make the page
    // dirty, and leaves the option disabled with an explanatory tooltip.
    settings()->setResourceCenterBackgroundMode(Mica);
    controller->loadFromSettings();
    EXPECT_EQ(draft().resourceCenterBackgroundMode, Solid);
    EXPECT_FALSE(controller->hasPendingChanges()) << "a persisted Mica does not make the page dirty";
    EXPECT_FALSE(page->systemMaterialOption()->isEnabled());
    EXPECT_TRUE(page->solidOption()->isChecked());
    EXPECT_EQ(page->systemMaterialOption()->toolTip(), QStringLiteral("System material is not available on this system."));

    // The switch is process-wide; only EXPECTs follow it before the reset at the end, so the reset
    // always runs.
    UxFluentDraw::setWin11ForTesting(true);
    // A new page and controller are built after the switch is set, so they load Mica with the
    // option enabled and checked.
    auto win11Page = std::make_unique<SettingPersonalizationPage>();
    SettingPersonalizationController win11(win11Page.get());
    win11.loadFromSettings();
    EXPECT_EQ(win11Page->draftState().resourceCenterBackgroundMode, Mica);
    EXPECT_TRUE(win11Page->systemMaterialOption()->isEnabled());
    EXPECT_TRUE(win11Page->systemMaterialOption()->isChecked());
    EXPECT_EQ(win11Page->systemMaterialOption()->toolTip(),
              QStringLiteral("Use the Windows system material for Resource Center."));
    UxFluentDraw::setWin11ForTesting(false);
}
