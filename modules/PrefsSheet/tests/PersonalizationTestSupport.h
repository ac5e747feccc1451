/*
 * Shared gtest fixture for the Personalization tests. SetUp resets the appearance settings, shows
 * a host widget that also hosts notifications, builds the page and its controller, counts change
 * notifications and loads. TearDown undoes these steps in roughly reverse order. The helpers write
 * one-colour PNGs into the fixture's temporary folder and emit the page's import request directly.
 */
#pragma once

#include "PrefsSheetTestSupport.h"
#include "SettingPersonalizationController.h"
#include "SettingPersonalizationPage.h"

#include <AppearanceSettingsManager.h>
#include <SettingsStore.h>
#include <UxWidgets/UxTheme.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace prefssheet::test {

// A Personalization page and its controller on the run's data root, with an empty skybox library, the
// default canvas background, a theme colour file of its own and a notification host.
class PersonalizationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SettingsStore::ensureInitialized();
        // The theme colour is saved to a file in the fixture's own temporary folder.
        UxTheme::getInstance()->setThemeColorFilePath(dir.filePath(QStringLiteral("ThemeColor.ini")));
        resetAppearance();
        host = std::make_unique<QWidget>();
        host->resize(1200, 900);
        host->show();
        UxNotificationManager::getInstance()->setHostWidget(host.get(), 0);
        page = std::make_unique<SettingPersonalizationPage>();
        // Dialogs get the visible host as their parent instead of the main window found over the
        // event bus.
        page->setDialogParent(host.get());
        controller = std::make_unique<SettingPersonalizationController>(page.get());
        owner = std::make_unique<QObject>();
        controller->bindChangeNotifier(owner.get(), [this] { ++notified; });
        controller->loadFromSettings();
        // Reset after loadFromSettings, so notifications fired by the initial load are not
        // counted.
        notified = 0;
    }
    void TearDown() override
    {
        closeNotices();
        // The controller goes before the page it was built on, and notices are closed before their
        // host widget is removed.
        controller.reset();
        page.reset();
        UxNotificationManager::getInstance()->removeHostWidget(0);
        host.reset();
        resetAppearance();
        UxTheme::getInstance()->setThemeColorFilePath(QString());
    }

    static AppearanceSettingsManager* settings() { return AppearanceSettingsManager::instance(); }
    static void resetAppearance()
    {
        // Removes every user skybox by file name, so each test starts with an empty library.
        for (const CanvasBackgroundUserSkyboxItem& item : settings()->getUserSkyboxItems())
            settings()->removeUserSkyboxItem(item.fileName);
        settings()->setCanvasBackgroundSettings(AppearanceSettingsManager::makeDefaultCanvasBackgroundSettings());
        settings()->setColorDialogCustomColors({});
        settings()->setLastPanoramaImportDirectory(QString());
        settings()->setResourceCenterBackgroundMode(Mica);
    }
    static void closeNotices()
    {
        for (int id : UxNotificationManager::getInstance()->getNotificationIds())
            UxNotificationManager::getInstance()->closeNotification(id);
    }

    // A PNG of one colour in the fixture's folder.
    QString png(const QString& name, int width, int height, const QColor& color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }
    // What the page asks after a valid "Add...".
    void import(const QString& path)
    {
        // Skips the file dialog. completeBaseName drops only the last suffix, so "sky.x.png" is
        // named "sky.x".
        emit page->importUserSkyboxRequested(path, QFileInfo(path).completeBaseName());
    }
    SettingPersonalizationState draft() const { return page->draftState(); }

    // Declared first, so it is destroyed last, after the widgets that may still refer to its
    // files.
    QTemporaryDir dir;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<SettingPersonalizationPage> page;
    std::unique_ptr<SettingPersonalizationController> controller;
    std::unique_ptr<QObject> owner;
    int notified = 0;
};

} // namespace prefssheet::test
