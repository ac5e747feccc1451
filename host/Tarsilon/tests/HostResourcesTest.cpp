/*
 * Checks that the host's resource bundle serves its icons, sky panorama and both translation
 * catalogues, and that the English catalogue gives real singular and plural forms. The second test
 * walks the source .ts catalogue with an XML reader to find each numerus message and its context.
 * It then asks the compiled .qm for counts 1 and 2 of each one. Each test calls
 * initTarsilonHostResources before opening any ":/" path.
 */
#include "TarsilonHostResources.h"

#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

TEST(HostResources, ImagesAndTranslationsLoad)
{
    initTarsilonHostResources();
    const QString base = QStringLiteral(":/TarsilonHost/Resources/");
    for (const char* svg : {"tarsilon_app_logo_neutral.svg", "tarsilon_titlebar.svg", "drop_area_upload.svg",
                            "update_download.svg", "update_download_success.svg", "update_download_failed.svg"}) {
        QImageReader r(base + "Icon/" + svg);
        // canRead fails if the file is missing or no image plugin recognizes its format; the
        // streamed name says which SVG failed.
        EXPECT_TRUE(r.canRead()) << svg;
    }
    // The .ico goes through QIcon instead, and a non-null 32x32 pixmap proves at least one size
    // decodes.
    EXPECT_FALSE(QIcon(base + "Icon/tarsilon_app.ico").pixmap(32, 32).isNull());
    QImageReader sky(base + "Image/default_sky_panorama.jpg");
    ASSERT_TRUE(sky.canRead());
    // The panorama must be exactly twice as wide as it is tall: 4096 by 2048 passes, 4096 by 2000
    // fails.
    EXPECT_EQ(sky.size().width(), 2 * sky.size().height());

    QTranslator zh;
    // ASSERT so that translate is not run on an empty translator, which would return an empty
    // string instead of the expected text.
    ASSERT_TRUE(zh.load(base + "Translations/Tarsilon_zh_CN.qm"));
    EXPECT_EQ(zh.translate("TarsilonHost", "Startup Failed"), QString::fromUtf8("启动失败"));
    QTranslator en;
    EXPECT_TRUE(en.load(base + "Translations/Tarsilon_en_US.qm"));
}

// Every count the English catalogue words by number reads as singular or plural English, never "(s)".
TEST(HostResources, EnglishCountsHaveRealSingularAndPluralForms)
{
    initTarsilonHostResources();
    QTranslator en;
    ASSERT_TRUE(en.load(QStringLiteral(":/TarsilonHost/Resources/Translations/Tarsilon_en_US.qm")));
    // The compiled .qm cannot list its numerus messages, so the source .ts next to the tests
    // supplies them.
    QFile ts(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/translations/Tarsilon_en_US.ts"));
    ASSERT_TRUE(ts.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&ts);
    QString context;
    bool numerus = false;
    int counts = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The <name> of a <context> is read before the messages under it, so every source is
        // looked up in the right context.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // Each <message> resets the flag, so a plain message that follows a numerus one is
            // skipped.
            numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source") && numerus) {
            const QByteArray source = xml.readElementText().toUtf8();
            const QByteArray where = context.toUtf8();
            // n=1 picks the English singular and n=2 the plural; an empty result means that form
            // has no translation.
            const QString one = en.translate(where.constData(), source.constData(), nullptr, 1);
            const QString two = en.translate(where.constData(), source.constData(), nullptr, 2);
            EXPECT_FALSE(one.isEmpty() || one.contains(QLatin1String("(s)"))) << where.constData() << ": " << one.toStdString();
            EXPECT_FALSE(two.isEmpty() || two.contains(QLatin1String("(s)"))) << where.constData() << ": " << two.toStdString();
            ++counts;
        }
    }
    // A parse error ends the loop early, which would also leave counts low for the wrong reason.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // The floor fails the test if the loop matched almost nothing, for example if the numerus
    // attributes were lost.
    EXPECT_GE(counts, 18);

    const char* quit = "%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. "
                       "Downloads being verified or saved must finish before quitting.";
    // n=3 checks that counts above two also take the plural form.
    EXPECT_TRUE(en.translate("TarsilonHostWindow", quit, nullptr, 1).startsWith("%n Vespira download is active."));
    EXPECT_TRUE(en.translate("TarsilonHostWindow", quit, nullptr, 3).startsWith("%n Vespira downloads are active."));
    const char* failed = "%n download task(s) failed. Check the task list for details.";
    EXPECT_EQ(en.translate("ResourceCenterVespiraView", failed, nullptr, 1),
              "%n download task failed. Check the task list for details.");
}
