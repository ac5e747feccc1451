/*
 * Tests the library's building blocks without larger windows. These are the theme's colour table,
 * colour overrides, the mode in the settings file, colour arithmetic, button metrics and text
 * styles, glyph lookup, theme-tinted icons, the dithered radial blend, and the translation bundle.
 * The translation tests share sampleFolder, which copies the compiled sample .qm files into a
 * temporary folder and writes a broken German file beside them, so a language can be listed and
 * still fail to load. The tr helper reads texts in the UxBundleTest context, so each check shows
 * which translators are installed at that moment.
 */
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconFont.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTranslationBundle.h>
#include <UxWidgets/UxTypography.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>

namespace {

// Uses the application-wide translate, so the result reflects every translator currently
// installed, not only one bundle's own.
QString tr(const char* source)
{
    return QCoreApplication::translate("UxBundleTest", source);
}

// The compiled sample translations copied into a fresh folder, plus one damaged file.
QString sampleFolder()
{
    // Each call rebuilds the folder under the shared temp root. Old copies are removed first
    // because QFile::copy does not overwrite an existing file.
    const QString dir = tarsilon::test::tempRoot() + QStringLiteral("/translations");
    QDir().mkpath(dir);
    for (const QString& name : QDir(QStringLiteral(UX_TEST_QM_DIR)).entryList({QStringLiteral("*.qm")}, QDir::Files)) {
        QFile::remove(dir + QLatin1Char('/') + name);
        QFile::copy(QStringLiteral(UX_TEST_QM_DIR "/") + name, dir + QLatin1Char('/') + name);
    }
    // This is written after the copies, so the garbage replaces any copied German file: de_DE is
    // listed by name yet cannot load.
    QFile broken(dir + QStringLiteral("/Sample_de_DE.qm"));
    broken.open(QIODevice::WriteOnly);
    broken.write("not a translation file");
    return dir;
}

UxTranslationResourceConfig fileConfig()
{
    UxTranslationResourceConfig config;
    // Every configuration built here gets a fresh copy of the folder, with the broken German file
    // in place again.
    config.fileDirectory = sampleFolder();
    config.filePrefix = QStringLiteral("Sample_");
    config.fileSuffix = QStringLiteral(".qm");
    config.ownerName = QStringLiteral("UxBundleTest");
    return config;
}

} // namespace

using UxThemeTest = UxTest;

TEST_F(UxThemeTest, ColourTableKeepsItsPositionsAndFollowsTheMode)
{
    // getInstance returns one shared theme, so the setThemeMode calls below change it for every
    // later reader in the process.
    UxTheme* theme = UxTheme::getInstance();
    // Callers pass raw role numbers: the named positions must not move.
    const QList<QPair<int, const char*>> named = {{0, "TextNormalRestColor"},          {4, "TextNormalDisabledColor"},
                                                  {9, "TextBackGroundAccentRestColor"}, {14, "DestructiveActionForegroundColor"},
                                                  {34, "ControlStrongFillBackGroundColor"}, {40, "ViewBackGroundRestColor"},
                                                  {48, "InfoBadgeRedBackground"},       {49, "DestructiveActionBackgroundColor"},
                                                  {65, "FunctionSuccessBadgeColor"},    {67, "FunctionWarningBadgeColor"},
                                                  {69, "FunctionErrorBadgeColor"},      {71, "FunctionNeutralBadgeColor"}};
    // Each fixed role number is checked against its name, so a reordered enum fails here even
    // though callers compile.
    for (const auto& entry : named)
        EXPECT_EQ(UxTheme::getSystemColorName(UxTheme::UxSystemColor(entry.first)), QLatin1String(entry.second));
    // Every role from 0 to SystemColorCount minus one must be valid in both modes. The count
    // itself lies one past the end and gives an invalid colour.
    for (int i = 0; i < UxTheme::SystemColorCount; ++i) {
        EXPECT_TRUE(theme->getSystemColor(UxTheme::Light, UxTheme::UxSystemColor(i)).isValid()) << i;
        EXPECT_TRUE(theme->getSystemColor(UxTheme::Dark, UxTheme::UxSystemColor(i)).isValid()) << i;
    }
    EXPECT_FALSE(theme->getCurrentModeSystemColor(UxTheme::SystemColorCount).isValid());

    // Setting Dark twice must emit themeChanged only once, because repeating the current mode is
    // not a change.
    QSignalSpy changed(theme, &UxTheme::themeChanged);
    const QColor lightText = theme->getCurrentModeSystemColor(0);
    theme->setThemeMode(UxTheme::Dark);
    theme->setThemeMode(UxTheme::Dark);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(theme->isDarkMode());
    // Roles are read by raw number, as callers do. In dark mode role 0 must have luminance above
    // 0.8 and role 46 below 0.2.
    EXPECT_GT(luminance(theme->getCurrentModeSystemColor(0)), 0.8);
    EXPECT_LT(luminance(theme->getCurrentModeSystemColor(46)), 0.2);
    EXPECT_NE(theme->getCurrentModeSystemColor(0), lightText);
}

TEST_F(UxThemeTest, ColourOverridesComeFromTheColourFile)
{
    UxTheme* theme = UxTheme::getInstance();
    const QString ini = tarsilon::test::tempRoot() + QStringLiteral("/SystemColor.ini");
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The Light and Dark sections override each mode separately. The unparsable value for
    // TextNormalRestColor must still leave that role with a valid colour.
    f.write("[Light]\nAccentRestColor=#123456\nTextNormalRestColor=not-a-colour\n[Dark]\nAccentRestColor=#654321\n");
    f.close();
    theme->reloadColorOverrides({ini});
    EXPECT_EQ(theme->getSystemColor(UxTheme::Light, UxTheme::AccentRestColor), QColor("#123456"));
    EXPECT_EQ(theme->getSystemColor(UxTheme::Dark, UxTheme::AccentRestColor), QColor("#654321"));
    EXPECT_TRUE(theme->getSystemColor(UxTheme::Light, UxTheme::TextNormalRestColor).isValid());
    // Reloading with an empty list drops the earlier overrides, so the light accent no longer
    // equals the file's value.
    theme->reloadColorOverrides({});
    EXPECT_NE(theme->getSystemColor(UxTheme::Light, UxTheme::AccentRestColor), QColor("#123456"));
}

TEST_F(UxThemeTest, SettingsFileChoosesTheMode)
{
    // The default file name carries no folder, so joining it to the temp root places the settings
    // file there.
    const QString file = tarsilon::test::tempRoot() + QLatin1Char('/') + UxThemeStorageOptions::getDefaultUserSettingsFileName();
    EXPECT_FALSE(UxThemeStorageOptions::getDefaultUserSettingsFileName().contains(QLatin1Char('/')));
    for (const auto& c : QList<QPair<QByteArray, UxTheme::UxThemeMode>>{{"dark", UxTheme::Dark}, {"light", UxTheme::Light}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is truncated and rewritten for each case, so init reads only the one Mode value
        // written this pass, first dark and then light.
        f.write("[Theme]\nMode=" + c.first + "\n");
        f.close();
        UxApplicationOptions options;
        options.settingsFileName = file;
        UxApplication::init(options);
        EXPECT_EQ(UxTheme::getInstance()->getThemeMode(), c.second) << c.first.constData();
        EXPECT_EQ(UxApplication::getOptions().settingsFileName, file);
        // The application palette follows the theme.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::WindowBackGroundColor));
    }
    UxApplication::init();
}

TEST_F(UxThemeTest, ColourArithmetic)
{
    const QColor opaque(200, 100, 50);
    // The amount is a percentage of the current alpha. 72 on an opaque colour gives 0.72, 150
    // clamps to 255 and -3 to 0. On alpha 128, 50 gives 128/255 × 0.5, about 0.25.
    EXPECT_NEAR(UxTheme::adjustTransparency(opaque, 72).alphaF(), 0.72, 0.01);
    EXPECT_EQ(UxTheme::adjustTransparency(opaque, 150).alpha(), 255);
    EXPECT_EQ(UxTheme::adjustTransparency(opaque, -3).alpha(), 0);
    EXPECT_NEAR(UxTheme::adjustTransparency(QColor(0, 0, 0, 128), 50).alphaF(), 0.25, 0.01);

    // The second colour is laid over the first. Half-transparent black over white gives opaque
    // grey with red near 127, and an opaque top colour replaces the bottom one entirely.
    const QColor blended = UxTheme::blendColors(QColor(255, 255, 255), QColor(0, 0, 0, 128));
    EXPECT_EQ(blended.alpha(), 255);
    EXPECT_NEAR(blended.red(), 127, 1);
    EXPECT_EQ(UxTheme::blendColors(QColor(10, 20, 30), QColor(200, 0, 0)), QColor(200, 0, 0));

    // Asks for the state colours of a light grey base. At least three must come back, though only
    // the first two are compared.
    const QList<QColor> states = UxTheme::getInstance()->getThemeBackgroundStateColors(QColor(240, 240, 240));
    ASSERT_GE(states.size(), 3);
    EXPECT_LT(luminance(states[1]), luminance(states[0]));   // light mode: hover darkens
}

TEST(UxMetricsTest, ButtonMetricsNeedNoWidgets)
{
    // This is a plain TEST without the fixture, since the metrics need no widgets. Density 0 is
    // taller than 1, and an unknown density such as 42 falls back to the standard height.
    const UxButtonMetrics standard = getUxButtonMetrics(0);
    const UxButtonMetrics compact = getUxButtonMetrics(1);
    EXPECT_GT(standard.height, compact.height);
    EXPECT_GT(compact.height, 0);
    EXPECT_GT(compact.iconSize, 0);
    EXPECT_EQ(getUxButtonMetrics(42).height, standard.height);
}

TEST_F(UxThemeTest, TextStylesGrowWithTheirNumber)
{
    // Styles 1 to 6 grow in pixel size, except that 2 and 3 share a size and differ by weight.
    // Style 3's HTML weight is the CSS value 600.
    EXPECT_LT(UxTypography::getFont(1).pixelSize(), UxTypography::getFont(2).pixelSize());
    EXPECT_EQ(UxTypography::getFont(2).pixelSize(), UxTypography::getFont(3).pixelSize());
    EXPECT_GT(UxTypography::getFont(3).weight(), UxTypography::getFont(2).weight());
    EXPECT_LT(UxTypography::getFont(4).pixelSize(), UxTypography::getFont(5).pixelSize());
    EXPECT_LT(UxTypography::getFont(5).pixelSize(), UxTypography::getFont(6).pixelSize());
    EXPECT_EQ(UxTypography::getTextHtmlWeight(3), QStringLiteral("600"));
}

using UxIconTest = UxTest;

TEST_F(UxIconTest, GlyphsAreOurSvgsTintedByTheTheme)
{
    // Every glyph id the callers use resolves to one of our files; ids of either font are found from both.
    for (int glyph : {0xE713, 0xE740, 0xE8A7, 0xE830, 0xED1A, 0xF78F})
        EXPECT_TRUE(UxFluentIconFont::getGlyphPath(glyph).startsWith(QStringLiteral(":/UxWidgets/icons/fluent/")))
            << std::hex << glyph;
    // An id from the ux set resolves through either font class, and an unknown id such as 0x1234
    // falls back to the placeholder file.
    EXPECT_TRUE(UxIconFont::getGlyphPath(0xE852).startsWith(QStringLiteral(":/UxWidgets/icons/ux/")));
    EXPECT_TRUE(UxFluentIconFont::getGlyphPath(0xE852).startsWith(QStringLiteral(":/UxWidgets/icons/ux/")));
    EXPECT_TRUE(UxFluentIconFont::getGlyphPath(0x1234).endsWith(QStringLiteral("placeholder.svg")));

    // Returns the darkest pixel with alpha above 200. It starts from white, so an image with no
    // such pixel returns white.
    auto darkestPixel = [](const QImage& img) {
        QColor best(255, 255, 255);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200 && luminance(c) < luminance(best))
                    best = c;
            }
        return best;
    };
    // Returns the brightest luminance among pixels with alpha above 200, or -1 when none
    // qualifies, so an empty render cannot pass the dark-mode check.
    auto brightestOpaque = [](const QImage& img) {
        double best = -1;
        int opaque = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() > 200) {
                    ++opaque;
                    best = qMax(best, luminance(c));
                }
            }
        return opaque ? best : -1.0;
    };
    // Both pixmaps below come from this one QIcon, before and after the mode switch, so its tint
    // must be applied when it is rendered, not when it is created.
    const QIcon icon = UxIcon::getFluentIcon(0xE713, 16, 16, 16);
    ASSERT_FALSE(icon.isNull());
    const QImage light = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_LT(luminance(darkestPixel(light)), 0.2);
    UxTheme::getInstance()->setThemeMode(UxTheme::Dark);
    const QImage dark = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_GT(brightestOpaque(dark), 0.8);   // the same icon follows the theme

    // An explicit colour replaces the theme tint: the darkest opaque pixel must read 255 red and 0
    // green.
    const QIcon red = UxIcon::getSvgIcon(QStringLiteral(":/UxWidgets/icons/fluent/e740.svg"), QSize(24, 24), 0, 0,
                                         QColor(255, 0, 0));
    const QImage redImage = red.pixmap(QSize(24, 24)).toImage();
    const QColor sample = darkestPixel(redImage);
    EXPECT_EQ(sample.red(), 255);
    EXPECT_EQ(sample.green(), 0);
}

TEST_F(UxIconTest, DitheredRadialBlendRunsFromInnerToOuter)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    UxFluentDraw::drawDitheredRadialBlend(&p, QRectF(0, 0, 200, 100), QPointF(50, 50), 60, QColor(255, 255, 255),
                                          QColor(0, 0, 0), 0.5);
    p.end();
    // The centre (50, 50) shows the inner white. The probe at (199, 50) lies 149 pixels from the
    // centre, far past the radius of 60, where only the outer colour's share applies.
    EXPECT_GT(luminance(image.pixelColor(50, 50)), 0.97);
    EXPECT_NEAR(luminance(image.pixelColor(199, 50)), 0.5, 0.03);   // beyond the radius: strength share of outer
    EXPECT_FALSE(UxFluentDraw::isWin11());

    // A repaint with other colours, another centre or another place is not served the previous blend.
    struct Case
    {
        const char* label;
        QRectF rect;
        QPointF centre;
        QColor inner;
        QPoint probe;
        double expected;
    };
    // Each case changes one input from the first draw, and the probe must read the new result. The
    // moved rectangle keeps the centre at (50, 50) in painter coordinates, so its probe at x 150
    // lies 100 pixels out and reads 0.5, while "same again" reads the full white at the centre.
    const Case cases[] = {
        {"other inner colour", QRectF(0, 0, 200, 100), QPointF(50, 50), QColor(0, 0, 0), QPoint(50, 50), 0.0},
        {"other centre", QRectF(0, 0, 200, 100), QPointF(150, 50), QColor(255, 255, 255), QPoint(50, 50), 0.5},
        {"same again", QRectF(0, 0, 200, 100), QPointF(50, 50), QColor(255, 255, 255), QPoint(50, 50), 1.0},
        {"moved rectangle", QRectF(100, 0, 200, 100), QPointF(50, 50), QColor(255, 255, 255), QPoint(150, 50), 0.5},
    };
    for (const Case& c : cases) {
        // The image is 300 pixels wide so that the moved rectangle, which ends at x 300, fits
        // inside it.
        QImage again(300, 100, QImage::Format_ARGB32_Premultiplied);
        again.fill(Qt::transparent);
        QPainter q(&again);
        UxFluentDraw::drawDitheredRadialBlend(&q, c.rect, c.centre, 60, c.inner, QColor(0, 0, 0), 0.5);
        q.end();
        EXPECT_NEAR(luminance(again.pixelColor(c.probe)), c.expected, 0.03) << c.label;
    }
}

using UxTranslationTest = UxTest;

TEST_F(UxTranslationTest, BundleInstallsAndRemovesTranslators)
{
    {
        UxTranslationBundle bundle;
        UxTranslationResourceConfig config = fileConfig();
        // extraPrefixes adds the SampleExtra_ files, which load together with the main file of the
        // same language.
        config.extraPrefixes = QStringList{QStringLiteral("SampleExtra_")};
        bundle.setResourceConfig(config);
        // de_DE is listed from its file name even though its content is broken, and the list comes
        // back in exactly this order.
        EXPECT_EQ(bundle.getSupportedLanguages(), (QStringList{"de_DE", "en_US", "zh_CN"}));
        // No language is current until a setLanguage call succeeds.
        EXPECT_TRUE(bundle.getCurrentLanguage().isEmpty());

        ASSERT_TRUE(bundle.setLanguage(QStringLiteral("zh_CN")));
        EXPECT_EQ(bundle.getCurrentLanguage(), QStringLiteral("zh_CN"));
        EXPECT_EQ(tr("Greeting"), QStringLiteral("你好"));
        EXPECT_EQ(tr("Extra"), QStringLiteral("附加"));

        ASSERT_TRUE(bundle.setLanguage(QStringLiteral("en_US")));
        EXPECT_EQ(tr("Greeting"), QStringLiteral("Hello"));
        EXPECT_EQ(tr("Extra"), QStringLiteral("Extra"));   // the Chinese extra file went with its language

        // The secondary language lies beneath: texts of the primary win, the rest come from the secondary.
        ASSERT_TRUE(bundle.setLanguage(QStringLiteral("en_US"), QStringLiteral("zh_CN")));
        EXPECT_EQ(tr("Greeting"), QStringLiteral("Hello"));
        EXPECT_EQ(tr("Extra"), QStringLiteral("附加"));
        // zh_CN is left current as the scope ends, so the final check shows that destroying the
        // bundle, not a switch, removes its translators.
        ASSERT_TRUE(bundle.setLanguage(QStringLiteral("zh_CN")));
    }
    EXPECT_EQ(tr("Greeting"), QStringLiteral("Greeting"));   // destroyed bundle leaves nothing installed
}

TEST_F(UxTranslationTest, FailedSwitchChangesNothing)
{
    UxTranslationBundle bundle;
    bundle.setResourceConfig(fileConfig());
    ASSERT_TRUE(bundle.setLanguage(QStringLiteral("zh_CN")));
    QString error;
    // getLanguageAvailable checks a primary and an optional secondary language without switching.
    // The broken German file fails and fills the error, and so does an unknown primary or
    // secondary.
    EXPECT_FALSE(bundle.getLanguageAvailable(QStringLiteral("de_DE"), QString(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(bundle.getLanguageAvailable(QStringLiteral("fr_FR")));
    EXPECT_FALSE(bundle.getLanguageAvailable(QStringLiteral("en_US"), QStringLiteral("fr_FR")));
    // A successful check clears the error string that the earlier failure filled.
    EXPECT_TRUE(bundle.getLanguageAvailable(QStringLiteral("en_US"), QString(), &error));
    EXPECT_TRUE(error.isEmpty());
    // Each rejected name, including a path-like one and the empty string, must leave zh_CN current
    // with its texts still installed.
    for (const QString& bad : {QStringLiteral("de_DE"), QStringLiteral("fr_FR"), QStringLiteral("../x"), QString()}) {
        EXPECT_FALSE(bundle.setLanguage(bad)) << bad.toStdString();
        EXPECT_EQ(bundle.getCurrentLanguage(), QStringLiteral("zh_CN"));
        EXPECT_EQ(tr("Greeting"), QStringLiteral("你好"));
    }
}

TEST_F(UxTranslationTest, NormalizesLanguageNames)
{
    UxTranslationBundle bundle;
    bundle.setResourceConfig(fileConfig());
    // Matching ignores case, surrounding spaces and a hyphen in place of the underscore, and a
    // bare code picks its listed region. A name with no listed match returns the fallback passed
    // in, here "fb".
    const QList<QPair<QString, QString>> cases = {
        {"zh_CN", "zh_CN"}, {" zh-cn ", "zh_CN"}, {"zh", "zh_CN"}, {"EN_us", "en_US"},
        {"en", "en_US"},    {"fr_FR", "fb"},      {"", "fb"},       {"klingon", "fb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundle.normalizeLanguage(c.first, QStringLiteral("fb")), c.second) << c.first.toStdString();
}

TEST_F(UxTranslationTest, BundleReadsEmbeddedFilesFirst)
{
    UxTranslationBundle bundle;
    UxTranslationResourceConfig config;
    // The embedded resource folder holds the .qm files and the file folder does not exist, so both
    // listed languages come from the resource.
    config.resourceDirectory = QStringLiteral(":/UxTest/Translations");
    config.fileDirectory = tarsilon::test::tempRoot() + QStringLiteral("/no-such-folder");
    config.filePrefix = QStringLiteral("Sample_");
    config.fileSuffix = QStringLiteral(".qm");
    bundle.setResourceConfig(config);
    EXPECT_EQ(bundle.getSupportedLanguages(), (QStringList{"en_US", "zh_CN"}));
    ASSERT_TRUE(bundle.setLanguage(QStringLiteral("zh_CN")));
    EXPECT_EQ(tr("Menu"), QStringLiteral("文件"));
}

TEST_F(UxTranslationTest, LibraryLanguageSwitchesItsOwnTexts)
{
    // These static calls switch the library's own texts, which are checked through the
    // UxMessageDialog context.
    EXPECT_TRUE(UxApplication::getSupportedLanguages().contains(QStringLiteral("en_US")));
    EXPECT_TRUE(UxApplication::getSupportedLanguages().contains(QStringLiteral("zh_CN")));
    EXPECT_FALSE(UxApplication::getLanguageAvailable(QStringLiteral("fr_FR")));
    ASSERT_TRUE(UxApplication::setLanguage(QStringLiteral("zh_CN")));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("zh_CN"));
    EXPECT_EQ(QCoreApplication::translate("UxMessageDialog", "Cancel"), QStringLiteral("取消"));
    // A failed switch keeps zh_CN. Switching to en_US at the end restores the source text
    // "Cancel".
    EXPECT_FALSE(UxApplication::setLanguage(QStringLiteral("fr_FR")));
    EXPECT_EQ(UxApplication::getCurrentLanguage(), QStringLiteral("zh_CN"));
    ASSERT_TRUE(UxApplication::setLanguage(QStringLiteral("en_US")));
    EXPECT_EQ(QCoreApplication::translate("UxMessageDialog", "Cancel"), QStringLiteral("Cancel"));
}
