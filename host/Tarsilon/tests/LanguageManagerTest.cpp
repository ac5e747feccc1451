/*
 * Tests TarsilonLanguageManager, the singleton that answers the application-language events on the
 * ZornaEventManager bus. It switches the product catalogue, the module manager, UxApplication and
 * Qt's own texts together. All three tests share the singleton, so each one initializes it, and
 * the later ones apply en_US before they start. The tests check routing and persistence, check
 * that Qt's built-in dialog and menu texts follow the switch, and check rollback. For rollback, a
 * catalogue is deleted partway through a switch so that the other parts must return to the old
 * language.
 */
#include "AppSettingsManager.h"
#include "TarsilonHostResources.h"
#include "TarsilonLanguageManager.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTranslationBundle.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Collects the language in each ApplicationLanguageChanged payload, delivered on the GUI thread,
// so entries appear only after the event loop runs.
struct ChangeListener : QObject
{
    QStringList languages;
    ChangeListener()
    {
        ZornaEventManager::registerEvent(ZornaEventType::ApplicationLanguageChanged, [this](const QVariant& payload) {
            languages << payload.toList().value(0).toString();
        }, this, EventThreadType::GuiThread);
    }
};

// Removes a translation file at the first language change it sees: the product switch then fails
// after the module manager and the widget library have switched.
struct BreakProductSwitch : QObject
{
    QString victim;
    bool armed = true;
    // Returns false for every event, so the filter only watches and never stops delivery.
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Disarmed at once, so only the first LanguageChange deletes the file; later ones,
        // including those from the rollback, pass untouched.
        if (armed && event->type() == QEvent::LanguageChange) {
            armed = false;
            QFile::remove(victim);
        }
        return false;
    }
};

} // namespace

TEST(LanguageManager, RoutesSwitchAndPersist)
{
    initTarsilonHostResources();
    TarsilonLanguageManager* manager = TarsilonLanguageManager::instance();
    ASSERT_TRUE(manager->supportedLanguages().contains(QStringLiteral("en_US")));
    ASSERT_TRUE(manager->supportedLanguages().contains(QStringLiteral("zh_CN")));
    manager->initialize();
    EXPECT_EQ(ZornaEventManager::sendSyncEvent(ZornaEventType::GetApplicationLanguage).toString(), QStringLiteral("en_US"));
    EXPECT_EQ(ZornaEventManager::sendSyncEvent(ZornaEventType::GetSupportedLanguages).toStringList(),
              manager->supportedLanguages());

    ChangeListener listener;
    // A true result from the event route also persists the choice, as the settings check below
    // shows.
    EXPECT_TRUE(ZornaEventManager::sendSyncEvent(ZornaEventType::SetApplicationLanguage, QStringLiteral("zh_CN")).toBool());
    EXPECT_EQ(AppSettingsManager::instance()->getLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(ZornaModuleManager::getInstance().getCurrentLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("zh_CN"));
    // Translation through QCoreApplication proves the product catalogue is installed
    // application-wide.
    EXPECT_EQ(QCoreApplication::translate("TarsilonHost", "Startup Failed"), QString::fromUtf8("启动失败"));

    // The same language again: true, nothing announced.
    EXPECT_TRUE(manager->applyLanguage(QStringLiteral("zh_CN"), true));
    // An empty list asks for the empty language, which is unsupported.
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(ZornaEventType::SetApplicationLanguage, QVariantList{}).toBool());
    // Spin so that queued announcements arrive; a single zh_CN entry means neither the repeated
    // nor the failed request announced anything.
    tarsilon::test::spin(20);
    EXPECT_EQ(listener.languages, QStringList{QStringLiteral("zh_CN")});

    // The hyphenated code is accepted, and false as the second argument leaves the stored setting
    // unchanged.
    EXPECT_TRUE(manager->applyLanguage(QStringLiteral("en-US"), false));
    EXPECT_EQ(AppSettingsManager::instance()->getLanguage(), QStringLiteral("zh_CN")); // not persisted
}

// A text as read, without its mnemonic ("&Open", "打开(&O)") or shortcut ("Select All\tCtrl+A").
QString plain(QString text)
{
    // The regex runs before the bare '&' is removed; in the other order "打开(&O)" would leave
    // "打开(O)". "Select All\tCtrl+A" gives "Select All", and "&Open" gives "Open".
    text = text.section(QLatin1Char('\t'), 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    return text.remove(QLatin1Char('&'));
}

// What Qt itself shows: the texts of a file dialog and of a text field's menu.
QStringList qtTextsShown(QFileDialog& dialog)
{
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << plain(label->text());
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << plain(button->text());
    QLineEdit edit;
    edit.setText(QStringLiteral("model.ply"));
    // The caller owns the menu that createStandardContextMenu returns, so unique_ptr deletes it on
    // return.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    for (const QAction* action : menu->actions())
        texts << plain(action->text());
    return texts;
}

TEST(LanguageManager, QtsOwnTextsFollowTheLanguage)
{
    initTarsilonHostResources();
    TarsilonLanguageManager* manager = TarsilonLanguageManager::instance();
    manager->initialize();
    ASSERT_TRUE(manager->applyLanguage(QStringLiteral("en_US"), false));
    QFileDialog dialog(nullptr, QStringLiteral("Open File"));
    // Qt's own dialog widgets, unlike a native dialog, exist as children that findChildren can
    // reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);

    struct Row {
        const char* english;
        const char* chinese;
    };
    // Undo, Cut, Copy, Paste and Select All come from the line-edit menu; the rest come from the
    // file dialog.
    const Row rows[] = {{"Look in:", "查找范围："}, {"File name:", "文件名称："}, {"Files of type:", "文件类型："},
                        {"Open", "打开"},         {"Cancel", "取消"},          {"Undo", "撤消"},
                        {"Cut", "剪切"},          {"Copy", "复制"},            {"Paste", "粘贴"},
                        {"Select All", "全选"}};
    auto expectShown = [&](bool chinese) {
        tarsilon::test::spin(20);   // the language change reaches open windows as a posted event
        const QStringList shown = qtTextsShown(dialog);
        for (const Row& row : rows) {
            const QString wanted = chinese ? QString::fromUtf8(row.chinese) : QString::fromUtf8(row.english);
            EXPECT_TRUE(shown.contains(wanted)) << row.english << " as " << wanted.toStdString() << " in "
                                                << shown.join('|').toStdString();
        }
    };
    // English first, since en_US was applied above.
    expectShown(false);

    // The settings panel's route switches Qt's texts with the product's, in an open dialog too.
    ASSERT_TRUE(ZornaEventManager::sendSyncEvent(ZornaEventType::SetApplicationLanguage, QStringLiteral("zh_CN")).toBool());
    expectShown(true);
    ASSERT_TRUE(ZornaEventManager::sendSyncEvent(ZornaEventType::SetApplicationLanguage, QStringLiteral("en_US")).toBool());
    // Switching back proves the texts follow in both directions, not only away from English.
    expectShown(false);
}

TEST(LanguageManager, FailedProductSwitchRollsTheOthersBack)
{
    initTarsilonHostResources();
    TarsilonLanguageManager* manager = TarsilonLanguageManager::instance();
    manager->initialize();
    ASSERT_TRUE(manager->applyLanguage(QStringLiteral("en_US"), false));

    // Product translations from a folder of our own, so one file can disappear mid-switch.
    const QString folder = QDir(tarsilon::test::tempRoot()).filePath(QStringLiteral("translations"));
    QDir().mkpath(folder);
    // The catalogues are copied out of ":/", whose files are read-only, so that one of them can be
    // deleted.
    for (const char* lang : {"en_US", "zh_CN"}) {
        QFile::copy(QStringLiteral(":/TarsilonHost/Resources/Translations/Tarsilon_%1.qm").arg(lang),
                    QDir(folder).filePath(QStringLiteral("Tarsilon_%1.qm").arg(lang)));
    }
    UxTranslationResourceConfig config;
    config.fileDirectory = folder;
    config.filePrefix = QStringLiteral("Tarsilon_");
    config.fileSuffix = QStringLiteral(".qm");
    config.ownerName = QStringLiteral("TarsilonLanguageManager");
    // Points the product bundle at the copies, so the zh_CN switch reads the file the breaker will
    // delete.
    manager->bundle()->setResourceConfig(config);

    BreakProductSwitch breaker;
    breaker.victim = QDir(folder).filePath(QStringLiteral("Tarsilon_zh_CN.qm"));
    // Installed on the application, so the filter sees the LanguageChange events sent while the
    // other parts switch.
    qApp->installEventFilter(&breaker);
    EXPECT_FALSE(manager->applyLanguage(QStringLiteral("zh_CN"), true));
    qApp->removeEventFilter(&breaker);
    // A disarmed breaker proves the file was deleted during the switch, so the false result came
    // from the missing catalogue.
    EXPECT_FALSE(breaker.armed);
    // All three parts report en_US again after the failed switch.
    EXPECT_EQ(ZornaModuleManager::getInstance().getCurrentLanguage(), QStringLiteral("en_US"));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("en_US"));
    EXPECT_EQ(manager->bundle()->getCurrentLanguage(), QStringLiteral("en_US"));
}
