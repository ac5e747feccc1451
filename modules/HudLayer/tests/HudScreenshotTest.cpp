// Renders every overlay in light and dark mode into build/artifacts and checks the pictures' pixels.
#include "HudTestSupport.h"

#include "CanvasRightToolRegistry.h"
#include "CommandBarController.h"
#include "CommandBarOverlay.h"
#include "FileNameOverlay.h"
#include "NavigationGuideGlyphs.h"
#include "NavigationGuideOverlay.h"
#include "OverlayStyle.h"
#include "ToolBarOverlay.h"

#include <AppearanceSettingsManager.h>
#include <TestSupport.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxPushButton.h>

#include <QPainter>
#include <QtMath>
#include <QVBoxLayout>

#include <memory>

using tarsilon::test::artifactPath;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Pixel scans compare against this exact colour to find where an overlay's drawing begins.
const QColor Backdrop(58, 74, 96);   // stands for the 3D scene behind the overlays

// Every mode other than Dark is named "light".
const char* modeName(UxTheme::UxThemeMode mode)
{
    return mode == UxTheme::Dark ? "dark" : "light";
}

// A scene-coloured host with the overlay container centred in it, grabbed whole.
struct Stage
{
    // The content becomes a child of the host through its layout, so the content is deleted along
    // with the Stage.
    QWidget host;
    // There is a 24 px margin on every side with the content centred, and the host is shown at
    // once so that grab() has something to draw.
    explicit Stage(QWidget* content, const QSize& size)
    {
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, Backdrop);
        host.setPalette(palette);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(content, 0, Qt::AlignCenter);
        host.resize(size);
        host.show();
    }
    // The short spin lets pending paints run. Converting to RGB32 drops alpha, so the colour
    // comparisons see opaque pixels.
    QImage grab()
    {
        spin(30);
        return host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// With zero margins the container's size follows its content. The guide test relies on this when
// it compares their widths.
UxAcrylicContainer* framed(QWidget* content)
{
    auto* container = new UxAcrylicContainer;
    container->setContentsMargins(0, 0, 0, 0);
    container->setContentWidget(content);
    applyOverlayAcrylicStyle(container);
    return container;
}

// The panel's luminance in a band inside it (away from the rim and the controls' glyphs).
double panelLuminance(const QImage& image, const QWidget* panel, const QWidget* host)
{
    // The band is 6 px wide and starts 3 px inside the panel's top-left. For example, a 200x40
    // panel yields a 6x34 band, while a 10 px wide panel yields a band only 4 px wide.
    const QRect r(panel->mapTo(host, QPoint(0, 0)), panel->size());
    return meanLuminance(image, QRect(r.left() + 3, r.top() + 3, qMin(6, r.width() - 6), r.height() - 6));
}

// Length of the longest horizontal run of pixels whose alpha is at least `minAlpha`.
int widestOpaqueRun(const QImage& image, int minAlpha)
{
    // The run resets on each pixel below minAlpha and at the start of each row, so the result is
    // the longest run found in any single row.
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            run = qAlpha(image.pixel(x, y)) >= minAlpha ? run + 1 : 0;
            best = qMax(best, run);
        }
    }
    return best;
}

QImage renderGlyph(NavigationGuideInputGlyphWidget& glyph, double dpr)
{
    // The size in device pixels is rounded up: a glyph 37 px wide at ratio 1.5 gives 55.5, which
    // becomes 56. The transparent fill leaves undrawn pixels at alpha 0.
    QImage image(QSize(qCeil(glyph.width() * dpr), qCeil(glyph.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    glyph.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The conversion gives both renders the same format, so images can be compared with ==.
    return image.convertToFormat(QImage::Format_ARGB32);
}

class HudScreenshotTest : public HudTest
{
};

// In each theme, builds the framed command bar and tool bar and saves their pictures. It checks
// that the contributed button is drawn below the bar's own buttons in the accent colour, and that
// the dark panels are darker than the light ones.
TEST_F(HudScreenshotTest, CommandBarAndToolBarInBothThemes)
{
    // These values are filled in the Light pass and read in the Dark pass, so the loop must run
    // Light first.
    double lightCommand = 0, lightTool = 0;
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        auto* commandBar = new CommandBarOverlay;
        commandBar->setSubtle(true);
        CommandBarController controller(commandBar);
        commandBar->setDisplayOptions({{QStringLiteral("Splats"), QVariant::fromValue(PluginRenderModeSelection{"m", "s"})},
                                       {QStringLiteral("Points"), QVariant::fromValue(PluginRenderModeSelection{"m", "p"})}},
                                      QVariant());
        Stage commandStage(framed(commandBar), QSize(560, 110));
        const QImage command = commandStage.grab();
        ASSERT_TRUE(command.save(artifactPath(QStringLiteral("hud-command-bar-%1.png").arg(modeName(mode)))));

        auto* toolBar = new ToolBarOverlay;
        auto* contributed = new UxPushButton(UxIcon::getFluentIcon(0xE790, 16, 16, 16), QString(), &commandStage.host);
        contributed->setButtonStyle(UxPushButton::IconOnlyStyle);
        contributed->setDensity(UxButtonDensityCompact);
        contributed->setPrimary(true);
        TarsilonUiContribution::CanvasRightToolRegistration reg;
        reg.stableId = QStringLiteral("Test.Contributed");
        reg.widget = contributed;
        // The tool is registered directly through the bar's registry rather than the bus.
        ASSERT_EQ(toolBar->registry()->registerTool(reg).status, TarsilonUiContribution::Registered);
        toolBar->setToolState(0, true, true);
        Stage toolStage(framed(toolBar), QSize(110, 240));
        const QImage tool = toolStage.grab();
        ASSERT_TRUE(tool.save(artifactPath(QStringLiteral("hud-tool-bar-%1.png").arg(modeName(mode)))));

        // The contributed button sits below the bar's own buttons and is drawn there (accent fill).
        const QRect own(toolBar->orbitButton()->mapTo(&toolStage.host, QPoint(0, 0)), toolBar->orbitButton()->size());
        const QRect added(contributed->mapTo(&toolStage.host, QPoint(0, 0)), contributed->size());
        EXPECT_GT(added.top(), own.bottom()) << modeName(mode);
        // A pixel counts as accent when its red and green each differ from the accent by less than
        // 12, and blue is ignored. More than a third of the button's area must match.
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        int accentPixels = 0;
        for (int y = added.top(); y <= added.bottom(); ++y)
            for (int x = added.left(); x <= added.right(); ++x)
                accentPixels += qAbs(tool.pixelColor(x, y).red() - accent.red()) < 12
                                && qAbs(tool.pixelColor(x, y).green() - accent.green()) < 12;
        EXPECT_GT(accentPixels, added.width() * added.height() / 3) << modeName(mode);

        // parentWidget() is the acrylic container that framed() created.
        const double commandPanel = panelLuminance(command, commandBar->parentWidget(), &commandStage.host);
        const double toolPanel = panelLuminance(tool, toolBar->parentWidget(), &toolStage.host);
        if (mode == UxTheme::Light) {
            lightCommand = commandPanel;
            lightTool = toolPanel;
        } else {
            EXPECT_LT(commandPanel, lightCommand);
            EXPECT_LT(toolPanel, lightTool);
        }
    }
}

TEST_F(HudScreenshotTest, FileNameChipAndItsFlyoutInBothThemes)
{
    double lightPanel = 0;
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        auto* chip = new FileNameOverlay;
        // 90 letters plus ".ply" make a 94-character name. The folder name contains an ampersand
        // and angle brackets.
        const QString name = QString(90, QLatin1Char('n')) + QStringLiteral(".ply");
        chip->setPath(QStringLiteral("/data/survey & <archive> 2024/") + name, QStringLiteral("survey & <archive> 2024"),
                      name);
        chip->show();
        Stage stage(chip, QSize(720, 90));
        const QImage image = stage.grab();
        ASSERT_TRUE(image.save(artifactPath(QStringLiteral("hud-file-name-%1.png").arg(modeName(mode)))));

        // The drawn chip is no wider than folder, chevron, file and padding allow.
        const QRect chipRect(chip->mapTo(&stage.host, QPoint(0, 0)), chip->size());
        const UxButtonMetrics m = chip->button()->getButtonMetrics();
        // The limit is the folder and file width caps plus the spacing, both horizontal paddings
        // and two fixed allowances.
        const int limit = FileNameOverlayButton::MaxFolderWidth + m.spacing + 12 + FileNameOverlayButton::MaxFileWidth
                          + 2 * m.horizontalPadding + 2;
        EXPECT_LE(chipRect.width(), limit);
        // Scans the chip's centre row across the whole picture for non-backdrop pixels. The drawn
        // width from the leftmost to the rightmost such pixel must also fit the limit.
        int left = image.width(), right = -1;
        const int y = chipRect.center().y();
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != Backdrop) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        EXPECT_LE(right - left + 1, limit);
        const double panel = panelLuminance(image, chip, &stage.host);
        if (mode == UxTheme::Light)
            lightPanel = panel;
        else
            EXPECT_LT(panel, lightPanel);

        chip->button()->showFlyout();
        QWidget* flyout = chip->button()->getFlyoutWindow();
        ASSERT_NE(flyout, nullptr);
        // The long timeout allows for the flyout window to open slowly.
        ASSERT_TRUE(waitUntil([&] { return flyout->isVisible(); }, 30000));
        spin(30);
        const QImage open = flyout->grab().toImage();
        // The flyout may be no wider than the path cap plus 24 px on each side and 8 px more.
        EXPECT_LE(open.width(), FileNameOverlayButton::MaxPathWidth + 2 * 24 + 8);
        ASSERT_TRUE(open.save(artifactPath(QStringLiteral("hud-file-name-flyout-%1.png").arg(modeName(mode)))));
        chip->button()->closeFlyout();
    }
}

TEST_F(HudScreenshotTest, NavigationGuideAtThreeSizesInBothModesAndThemes)
{
    // Fixes the stored preset before any guide is built.
    AppearanceSettingsManager::instance()->setNavigationGuideSizePreset(Medium);
    for (UxTheme::UxThemeMode theme : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(theme);
        for (int navMode : {0, 1}) {
            for (int preset : {0, 1, 2}) {
                auto* guide = new NavigationGuideOverlay;
                guide->setSizePreset(preset, false);
                guide->setSelectedNavMode(navMode);
                auto* container = framed(guide);
                container->setLevel(UxAcrylicLevelThick);
                // The stage is the guide's size plus 48, which matches Stage's 24 px margins on
                // each side.
                Stage stage(container, guide->size() + QSize(48, 48));
                const QImage image = stage.grab();
                const QString name = QStringLiteral("hud-guide-%1-%2-%3.png")
                                         .arg(navMode == 1 ? "fly" : "orbit")
                                         .arg(QStringList{"small", "medium", "large"}.at(preset))
                                         .arg(modeName(theme));
                ASSERT_TRUE(image.save(artifactPath(name)));
                // Presets 0, 1 and 2 must give these widths, in that order.
                const int widths[] = {560, 640, 720};
                EXPECT_EQ(guide->width(), widths[preset]) << name.toStdString();
                EXPECT_EQ(container->width(), guide->width()) << name.toStdString();
            }
        }
    }
}

TEST_F(HudScreenshotTest, GlyphsAtTwoPixelRatiosMeasureTheSizeRule)
{
    for (UxTheme::UxThemeMode theme : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(theme);
        for (double dpr : {1.0, 1.5}) {
            // Every glyph of the tables in one sheet.
            const int columns = 5;
            const QSize cell(navigationGuideLength(184 * 0.8), navigationGuideLength(132 * 0.8));
            // Three rows of five cells hold glyphs 0 to 13. Glyph g goes to column g%5 and row
            // g/5, so glyph 7 lands in column 2, row 1.
            QImage sheet(QSize(qCeil(columns * cell.width() * dpr), qCeil(3 * cell.height() * dpr)),
                         QImage::Format_ARGB32_Premultiplied);
            sheet.setDevicePixelRatio(dpr);
            sheet.fill(theme == UxTheme::Dark ? QColor(32, 32, 32) : QColor(243, 243, 243));
            for (int g = 0; g <= 13; ++g) {
                NavigationGuideShortcut row;
                row.glyph = NavigationGuideInputGlyph(g);
                NavigationGuideInputGlyphWidget glyph(row, 80);
                glyph.render(&sheet, QPoint((g % columns) * cell.width(), (g / columns) * cell.height()), QRegion(),
                             QWidget::DrawChildren);
            }
            const QString name =
                QStringLiteral("hud-glyphs-%1-dpr%2.png").arg(modeName(theme)).arg(dpr == 1.0 ? "1" : "1.5");
            ASSERT_TRUE(sheet.save(artifactPath(name)));

            // The wheel mouse's body is as wide in device pixels as the size rule says.
            NavigationGuideShortcut wheelRow;
            wheelRow.glyph = Wheel;
            NavigationGuideInputGlyphWidget wheel(wheelRow, 80);
            const QImage alone = renderGlyph(wheel, dpr);
            const NavigationGuideMouseMetrics m = navigationGuideMouseMetrics(80, dpr);
            // Restrict to the body: the scroll arrows start well to its right.
            const int bodyRight = qCeil((wheel.width() / 2.0) * dpr + m.bodyWidth / 2.0) + 1;
            // An alpha of 40 or more is required, so faint anti-aliased fringes do not lengthen
            // the run.
            EXPECT_EQ(widestOpaqueRun(alone.copy(0, 0, bodyRight, alone.height()), 40), m.bodyWidth)
                << name.toStdString();
        }
    }
}

TEST_F(HudScreenshotTest, GlyphOutsideTheTableDrawsTheSpaceKeycap)
{
    NavigationGuideShortcut space;
    space.glyph = SpaceKey;
    NavigationGuideShortcut unknown;
    // An index outside the table must render exactly like the space keycap. The L key must differ
    // from it, which shows the comparison can tell glyphs apart.
    unknown.glyph = NavigationGuideInputGlyph(99);
    NavigationGuideInputGlyphWidget a(space, 80);
    NavigationGuideInputGlyphWidget b(unknown, 80);
    const QImage spaceImage = renderGlyph(a, 1.0);
    EXPECT_EQ(renderGlyph(b, 1.0), spaceImage);
    NavigationGuideShortcut l;
    l.glyph = LKey;
    NavigationGuideInputGlyphWidget c(l, 80);
    EXPECT_NE(renderGlyph(c, 1.0), spaceImage);
}

} // namespace
