#include "AppSettingsManager.h"
#include "TarsilonHostResources.h"
#include "TarsilonLanguageManager.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTranslationBundle.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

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
    bool eventFilter(QObject*, QEvent* event) override
    {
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
    EXPECT_TRUE(ZornaEventManager::sendSyncEvent(ZornaEventType::SetApplicationLanguage, QStringLiteral("zh_CN")).toBool());
    EXPECT_EQ(AppSettingsManager::instance()->getLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(ZornaModuleManager::getInstance().getCurrentLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(QCoreApplication::translate("TarsilonHost", "Startup Failed"), QString::fromUtf8("启动失败"));

    // The same language again: true, nothing announced.
    EXPECT_TRUE(manager->applyLanguage(QStringLiteral("zh_CN"), true));
    // An empty list asks for the empty language, which is unsupported.
    EXPECT_FALSE(ZornaEventManager::sendSyncEvent(ZornaEventType::SetApplicationLanguage, QVariantList{}).toBool());
    tarsilon::test::spin(20);
    EXPECT_EQ(listener.languages, QStringList{QStringLiteral("zh_CN")});

    EXPECT_TRUE(manager->applyLanguage(QStringLiteral("en-US"), false));
    EXPECT_EQ(AppSettingsManager::instance()->getLanguage(), QStringLiteral("zh_CN")); // not persisted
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
    for (const char* lang : {"en_US", "zh_CN"}) {
        QFile::copy(QStringLiteral(":/TarsilonHost/Resources/Translations/Tarsilon_%1.qm").arg(lang),
                    QDir(folder).filePath(QStringLiteral("Tarsilon_%1.qm").arg(lang)));
    }
    UxTranslationResourceConfig config;
    config.fileDirectory = folder;
    config.filePrefix = QStringLiteral("Tarsilon_");
    config.fileSuffix = QStringLiteral(".qm");
    config.ownerName = QStringLiteral("TarsilonLanguageManager");
    manager->bundle()->setResourceConfig(config);

    BreakProductSwitch breaker;
    breaker.victim = QDir(folder).filePath(QStringLiteral("Tarsilon_zh_CN.qm"));
    qApp->installEventFilter(&breaker);
    EXPECT_FALSE(manager->applyLanguage(QStringLiteral("zh_CN"), true));
    qApp->removeEventFilter(&breaker);
    EXPECT_FALSE(breaker.armed);
    EXPECT_EQ(ZornaModuleManager::getInstance().getCurrentLanguage(), QStringLiteral("en_US"));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("en_US"));
    EXPECT_EQ(manager->bundle()->getCurrentLanguage(), QStringLiteral("en_US"));
}
