#include "TarsilonHostResources.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QTranslator>
#include <gtest/gtest.h>

TEST(HostResources, ImagesAndTranslationsLoad)
{
    initTarsilonHostResources();
    const QString base = QStringLiteral(":/TarsilonHost/Resources/");
    for (const char* svg : {"tarsilon_app_logo_neutral.svg", "tarsilon_titlebar.svg", "drop_area_upload.svg",
                            "update_download.svg", "update_download_success.svg", "update_download_failed.svg"}) {
        QImageReader r(base + "Icon/" + svg);
        EXPECT_TRUE(r.canRead()) << svg;
    }
    EXPECT_FALSE(QIcon(base + "Icon/tarsilon_app.ico").pixmap(32, 32).isNull());
    QImageReader sky(base + "Image/default_sky_panorama.jpg");
    ASSERT_TRUE(sky.canRead());
    EXPECT_EQ(sky.size().width(), 2 * sky.size().height());

    QTranslator zh;
    ASSERT_TRUE(zh.load(base + "Translations/Tarsilon_zh_CN.qm"));
    EXPECT_EQ(zh.translate("TarsilonHost", "Startup Failed"), QString::fromUtf8("启动失败"));
    QTranslator en;
    EXPECT_TRUE(en.load(base + "Translations/Tarsilon_en_US.qm"));
}
