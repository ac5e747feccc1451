// A process of its own: the current language id must start out unset.
#include <TarsilonSetup/SetupTranslation.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

// Reading the current id runs detection from LC_ALL and keeps the result: the later change to
// en_US leaves it at chinesesimp, and only installBootstrapperTranslator replaces it.
TEST(SetupStartLanguage, CurrentIdIsTheDetectedOneUntilASwitch)
{
    qunsetenv("LANGUAGE");
    qunsetenv("LC_MESSAGES");
    qunsetenv("LANG");
    qputenv("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(currentInstallerLanguageId(), QStringLiteral("chinesesimp"));
    EXPECT_TRUE(QCoreApplication::instance()->findChildren<QTranslator*>().isEmpty()) << "detection installs nothing";
    qputenv("LC_ALL", "en_US.UTF-8");
    EXPECT_EQ(currentInstallerLanguageId(), QStringLiteral("chinesesimp")) << "kept once detected";
    installBootstrapperTranslator("english");
    qputenv("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(currentInstallerLanguageId(), QStringLiteral("english"));
}
