/*
 * Tests the appearance settings manager: its defaults, how stored texts are read and written back,
 * the numbered custom colour slots, and setters that normalise their input and signal only on a
 * real change. Most tests load a settings text with load and then inspect the getters and the
 * block that blockOf returns. Save counting comes either from CountedSaves or from a callable
 * passed to the constructor, which the manager calls once for each save that is kept.
 */
#include "AppearanceSettingsManager.h"

#include "SettingsTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using prefstore::test::blockOf;
using prefstore::test::CountedSaves;
using prefstore::test::load;
using AM = AppearanceSettingsManager;

// A file with no Appearance section leaves every value at its default, and the solid colour
// default is "#050505".
TEST(AppearanceSettings, DefaultsWithoutAnAppearanceSection)
{
    AM m(nullptr);
    load(m, "[Other]\nx=1\n");
    EXPECT_EQ(m.getCanvasBackgroundSettings(), AM::makeDefaultCanvasBackgroundSettings());
    EXPECT_EQ(m.getCanvasBackgroundSettings().solidColorName, QStringLiteral("#050505"));
    EXPECT_EQ(m.getResourceCenterBackgroundMode(), Mica);
    EXPECT_EQ(m.getNavigationGuideSizePreset(), Medium);
    EXPECT_TRUE(m.getLastPanoramaImportDirectory().isEmpty());
    EXPECT_TRUE(m.getUserSkyboxItems().isEmpty());
    EXPECT_TRUE(m.getColorDialogCustomColors().isEmpty());
}

TEST(AppearanceSettings, LoadedTextsAndTheirWrittenForm)
{
    struct Case {
        QByteArray appearance;   // lines of [Appearance]
        CanvasBackgroundMode mode;
        QString color;
        QString written;         // a line expected in the written block
    };
    // Each row loads into a new manager. Mode and resource-centre names are matched exactly, so
    // "customPanorama" and "solid" fall back to the defaults. A colour must be a six-digit "#" hex
    // value: it is upper-cased, while "red" and an eight-digit value with alpha fall back to
    // "#050505". The import folder is cleaned, so "/pics/a/../b/" becomes "/pics/b".
    const Case cases[] = {
        {"CanvasBackgroundMode=BuiltInSkybox\n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("CanvasBackgroundMode=DefaultSkyBox")},
        {"CanvasBackgroundMode= Default \n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("CanvasBackgroundMode=DefaultSkyBox")},
        {"CanvasBackgroundMode=customPanorama\n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("CanvasBackgroundMode=DefaultSkyBox")},
        // The selected image is missing: the built-in sky, with the user's solid colour kept.
        {"CanvasBackgroundMode=CustomPanorama\nSelectedUserSkybox=Sky.png\nCanvasBackgroundColor=#a1b2c3\n", DefaultSkyBox,
         QStringLiteral("#A1B2C3"), QStringLiteral("SelectedUserSkybox=")},
        {"CanvasBackgroundMode=SolidColor\nCanvasBackgroundColor=#0a0b0c\n", SolidColor, QStringLiteral("#0A0B0C"), QStringLiteral("CanvasBackgroundColor=#0A0B0C")},
        {"CanvasBackgroundMode=SolidColor\nCanvasBackgroundColor=red\n", SolidColor, QStringLiteral("#050505"), QStringLiteral("CanvasBackgroundColor=#050505")},
        {"CanvasBackgroundMode=SolidColor\nCanvasBackgroundColor=#A1B2C3FF\n", SolidColor, QStringLiteral("#050505"), QStringLiteral("CanvasBackgroundColor=#050505")},
        {"ResourceCenterBackgroundMode=Solid\n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("ResourceCenterBackgroundMode=Solid")},
        {"ResourceCenterBackgroundMode=solid\n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("ResourceCenterBackgroundMode=Mica")},
        {"NavigationGuideSize=Large\n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("NavigationGuideSize=Large")},
        {"LastPanoramaImportDirectory=/pics/a/../b/\n", DefaultSkyBox, QStringLiteral("#050505"), QStringLiteral("LastPanoramaImportDirectory=/pics/b")},
    };
    for (const Case& c : cases) {
        AM m(nullptr);
        load(m, "[Appearance]\n" + c.appearance);
        EXPECT_EQ(m.getCanvasBackgroundSettings().mode, c.mode) << c.appearance.constData();
        EXPECT_EQ(m.getCanvasBackgroundSettings().solidColorName, c.color) << c.appearance.constData();
        EXPECT_TRUE(blockOf(m).contains(QLatin1Char('\n') + c.written + QLatin1Char('\n'))) << c.appearance.constData();
    }
}

TEST(AppearanceSettings, CustomColourSlots)
{
    AM m(nullptr);
    // Slot keys must be plain decimal numbers, so "01", "+1" and "x" are skipped. The list then
    // runs up to the highest index, 3, which gives 4 slots, and slots 0 and 2 stay invalid.
    load(m, "[Appearance/ColorDialogCustomColors]\n1=#102030\n3=#a0b0c0\n01=#ffffff\n+1=#ffffff\nx=#ffffff\n");
    const QList<QColor> colors = m.getColorDialogCustomColors();
    ASSERT_EQ(colors.size(), 4);
    EXPECT_FALSE(colors[0].isValid());
    EXPECT_EQ(colors[1], QColor(QStringLiteral("#102030")));
    EXPECT_FALSE(colors[2].isValid());
    EXPECT_EQ(colors[3], QColor(QStringLiteral("#A0B0C0")));
    // Invalid slots are written as empty values, so the written numbering stays continuous.
    EXPECT_TRUE(blockOf(m).endsWith(QLatin1String("\n0=\n1=#102030\n2=\n3=#A0B0C0\n")));

    // Loading again replaces the earlier slots. An index of 100 yields 64 slots, and all of them
    // are invalid.
    load(m, "[Appearance/ColorDialogCustomColors]\n100=#102030\n");
    EXPECT_EQ(m.getColorDialogCustomColors().size(), 64);
    for (const QColor& c : m.getColorDialogCustomColors())
        EXPECT_FALSE(c.isValid());

    int saves = 0;
    AM s([&] { ++saves; return true; });
    QSignalSpy spy(&s, &AM::colorDialogCustomColorsChanged);
    QList<QColor> many;
    // There are 70 colours, each with alpha 10. The setter keeps only 64 of them and makes each
    // one opaque, which is why slot 5 reads alpha 255.
    for (int i = 0; i < 70; ++i)
        many << QColor(i, 0, 0, 10);
    s.setColorDialogCustomColors(many);
    ASSERT_EQ(s.getColorDialogCustomColors().size(), 64);
    EXPECT_EQ(s.getColorDialogCustomColors()[5].alpha(), 255);
    // The same list again normalises to the stored value, so there is no second signal and no
    // second save.
    s.setColorDialogCustomColors(many);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(saves, 1);
}

TEST(AppearanceSettings, SettersNormaliseAndSignalOncePerChange)
{
    CountedSaves<AM> c;
    AM& m = c.manager;
    QSignalSpy guide(&m, &AM::navigationGuideSizePresetChanged);
    m.setNavigationGuideSizePreset(Large);
    m.setNavigationGuideSizePreset(Large);
    EXPECT_EQ(guide.count(), 1);
    // The out-of-range value 7 falls back to Medium, which counts as a change from Large. The
    // out-of-range resource-centre mode 3 falls back to Mica, which was already held. That gives
    // two saves: Large, then Medium.
    m.setNavigationGuideSizePreset(static_cast<NavigationGuideSizePreset>(7));
    EXPECT_EQ(m.getNavigationGuideSizePreset(), Medium);
    m.setResourceCenterBackgroundMode(static_cast<ResourceCenterBackgroundMode>(3));
    EXPECT_EQ(m.getResourceCenterBackgroundMode(), Mica);
    EXPECT_EQ(c.saves, 2);

    QSignalSpy dir(&m, &AM::lastPanoramaImportDirectoryChanged);
    // A blank folder clears the value, and since nothing was held there is no signal.
    m.setLastPanoramaImportDirectory(QStringLiteral("  "));
    EXPECT_EQ(dir.count(), 0) << "nothing was held";
    m.setLastPanoramaImportDirectory(QStringLiteral("/pics/a\\x/../b/"));
    EXPECT_EQ(m.getLastPanoramaImportDirectory(), QStringLiteral("/pics/b")) << "a backslash is a name character";
    m.setLastPanoramaImportDirectory(QStringLiteral("/pics\nInjected=1"));
    EXPECT_EQ(m.getLastPanoramaImportDirectory(), QStringLiteral("/pics/b")) << "control characters are refused";
    // "." normalises to empty and clears the held "/pics/b". Together with setting "/pics/b", that
    // makes the second of the two signals.
    m.setLastPanoramaImportDirectory(QStringLiteral("."));
    EXPECT_TRUE(m.getLastPanoramaImportDirectory().isEmpty());
    EXPECT_EQ(dir.count(), 2);

    QSignalSpy background(&m, &AM::canvasBackgroundSettingsChanged);
    CanvasBackgroundSettings custom;
    custom.mode = CustomPanorama;
    custom.selectedUserSkyboxFileName = QStringLiteral("Unknown.png");
    custom.solidColorName = QStringLiteral("#123456");
    // CustomPanorama naming a skybox the manager does not know falls back to the built-in sky but
    // keeps the solid colour.
    m.setCanvasBackgroundSettings(custom);
    CanvasBackgroundSettings builtInWithColour = AM::makeDefaultCanvasBackgroundSettings();
    builtInWithColour.solidColorName = QStringLiteral("#123456");
    EXPECT_EQ(m.getCanvasBackgroundSettings(), builtInWithColour) << "an unknown skybox keeps the solid colour";
    EXPECT_EQ(background.count(), 1);
    // Setting the same unknown skybox again normalises to what is already stored, so there is no
    // signal.
    m.setCanvasBackgroundSettings(custom);
    EXPECT_EQ(background.count(), 1) << "the same background again";
    CanvasBackgroundSettings solid;
    solid.mode = SolidColor;
    solid.solidColorName = QStringLiteral(" #a1b2c3 ");
    solid.selectedUserSkyboxImagePath = QStringLiteral("/ignored.png");
    // In SolidColor mode the colour is trimmed and upper-cased, and any skybox image path is
    // dropped.
    m.setCanvasBackgroundSettings(solid);
    EXPECT_EQ(m.getCanvasBackgroundSettings().solidColorName, QStringLiteral("#A1B2C3"));
    EXPECT_TRUE(m.getCanvasBackgroundSettings().selectedUserSkyboxImagePath.isEmpty());
    EXPECT_EQ(background.count(), 2);
}
