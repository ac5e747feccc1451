/*
 * Tests TarsilonInlineErrorHint, a message row with a badge. On screen its height animates between
 * zero and an expanded height; off screen, changes happen at once. The fixture builds a scroll
 * area holding a label, the hint, another label and a stretch. Tests call setMessage and read
 * currentHeight, expandedHeight, isTransitionRunning and the label text, polling with waitUntil
 * until the animation ends and the layout settles. The last test grabs the badge and counts pixels
 * close to theme colours, saving screenshots as artifacts.
 */
#include "TarsilonInlineErrorHint.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTheme.h>

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

namespace {

// Long enough to wrap into several lines at narrow widths and to still be animating when polled
// mid-way.
const QString kLong = QStringLiteral("The folder could not be written. Choose a folder you can write to and "
                                     "try again; the download keeps its progress until then.");

// A small form: a field label, the hint under it, a field after it, inside a scroll area.
class InlineErrorHintTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The application is set up once for the process, so it is skipped when another suite
        // already did it.
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override
    {
        // Light mode is set for each test because the colour test switches modes.
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        // The scroll area owns the form through setWidget, and the form owns the three children.
        // The raw pointers stay valid until window is reset at the next SetUp or at fixture
        // destruction.
        window = std::make_unique<QScrollArea>();
        window->setWidgetResizable(true);
        auto* form = new QWidget;
        auto* layout = new QVBoxLayout(form);
        above = new QLabel(QStringLiteral("Folder"), form);
        layout->addWidget(above);
        hint = new TarsilonInlineErrorHint(form);
        layout->addWidget(hint);
        below = new QLabel(QStringLiteral("Next field"), form);
        layout->addWidget(below);
        // The stretch takes the spare height, so the position of `below` changes only with the
        // hint's height.
        layout->addStretch(1);
        window->setWidget(form);
        window->resize(420, 300);
    }
    void showWindow()
    {
        window->show();
        // Waits for the form as well as the scroll area to be visible, since the hint animates
        // only when on screen.
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() && hint->parentWidget()->isVisible(); }));
    }

    std::unique_ptr<QScrollArea> window;
    QLabel* above = nullptr;
    TarsilonInlineErrorHint* hint = nullptr;
    QLabel* below = nullptr;
};

TEST_F(InlineErrorHintTest, OffScreenChangesAreImmediate)
{
    EXPECT_EQ(hint->height(), 0);
    EXPECT_EQ(hint->sizeHint().height(), 0);

    // The trailing spacing of 16 adds to the expanded height; with the badge at least 16 tall,
    // that gives at least 32.
    hint->setTrailingSpacing(16);
    hint->setMessage(QStringLiteral("Enter a user name."));
    EXPECT_TRUE(hint->isShown());
    EXPECT_FALSE(hint->isTransitionRunning());
    EXPECT_EQ(hint->currentHeight(), hint->expandedHeight());
    EXPECT_GE(hint->currentHeight(), 16 + 16);
    EXPECT_EQ(hint->sizeHint().height(), hint->currentHeight());
    EXPECT_EQ(hint->messageLabel()->text(), QStringLiteral("Enter a user name."));

    // Blanks hide like an empty text; the label is emptied at once off screen.
    hint->setMessage(QStringLiteral("   "));
    EXPECT_FALSE(hint->isShown());
    EXPECT_EQ(hint->currentHeight(), 0);
    // Off-screen hiding sets the maximum height to zero and hides the widget, unlike on-screen
    // hiding below.
    EXPECT_EQ(hint->maximumHeight(), 0);
    EXPECT_TRUE(hint->messageLabel()->text().isEmpty());
    EXPECT_TRUE(hint->isHidden());

    // An empty text while hidden changes nothing.
    hint->setMessage(QString());
    EXPECT_FALSE(hint->isShown());
    EXPECT_EQ(hint->currentHeight(), 0);
}

TEST_F(InlineErrorHintTest, OnScreenShowAndHideAnimateAndLayoutFollows)
{
    showWindow();
    const int belowBefore = below->y();

    hint->setMessage(QStringLiteral("Enter a password."));
    EXPECT_TRUE(hint->isTransitionRunning());
    // On screen, the transition starts from zero and grows to the expanded height.
    EXPECT_EQ(hint->currentHeight(), 0);
    const int expanded = hint->expandedHeight();
    ASSERT_TRUE(waitUntil([&] { return !hint->isTransitionRunning(); }));
    EXPECT_EQ(hint->currentHeight(), expanded);
    EXPECT_EQ(hint->height(), expanded);
    // The field after the hint moved down by the hint's height (plus the layout's spacing).
    ASSERT_TRUE(waitUntil([&] { return below->y() >= belowBefore + expanded; }));

    // The same text with extra spaces only re-measures.
    hint->setMessage(QStringLiteral("  Enter a password.  "));
    // The trimmed text equals the current one, so no transition starts.
    EXPECT_FALSE(hint->isTransitionRunning());
    EXPECT_EQ(hint->currentHeight(), expanded);

    // Hiding animates down to zero, stays visible at zero height and clears the label at the end.
    hint->setMessage(QString());
    EXPECT_TRUE(hint->isTransitionRunning());
    // The label keeps its text while collapsing and is emptied only when the height reaches zero.
    EXPECT_FALSE(hint->messageLabel()->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !hint->isTransitionRunning(); }));
    EXPECT_EQ(hint->currentHeight(), 0);
    EXPECT_EQ(hint->height(), 0);
    EXPECT_TRUE(hint->messageLabel()->text().isEmpty());
    // After an on-screen hide the widget stays visible at zero height; only the layout spacing
    // around it remains.
    EXPECT_TRUE(hint->isVisible());
    // Back to the place before, apart from the layout spacing of the now zero-height hint.
    const int spacing = hint->parentWidget()->layout()->spacing();
    ASSERT_TRUE(waitUntil([&] { return below->y() <= belowBefore + spacing; }));
}

TEST_F(InlineErrorHintTest, HidingDuringShowStartsFromTheHeightReached)
{
    showWindow();
    hint->setMessage(kLong);
    ASSERT_TRUE(waitUntil([&] { return hint->currentHeight() > 0; }));
    hint->setMessage(QString());
    // Hiding while still growing starts from the height reached so far, which is greater than
    // zero, not from the expanded height.
    const int reached = hint->currentHeight();
    EXPECT_GT(reached, 0);
    EXPECT_TRUE(hint->isTransitionRunning());
    ASSERT_TRUE(waitUntil([&] { return !hint->isTransitionRunning(); }));
    EXPECT_EQ(hint->currentHeight(), 0);
    EXPECT_TRUE(hint->messageLabel()->text().isEmpty());
}

TEST_F(InlineErrorHintTest, WidthChangesRewrapWithoutAnimation)
{
    // Set before showing, so the expanded height applies at once and no animation runs.
    hint->setMessage(kLong);
    showWindow();
    window->resize(600, 300);
    ASSERT_TRUE(waitUntil([&] { return hint->width() > 500; }));
    const int wide = hint->currentHeight();

    window->resize(160, 300);
    // A narrower width wraps into more lines, so the height grows. It follows without a transition
    // and equals the expanded height.
    ASSERT_TRUE(waitUntil([&] { return hint->width() < 200 && hint->currentHeight() > wide; }));
    EXPECT_FALSE(hint->isTransitionRunning());
    EXPECT_EQ(hint->currentHeight(), hint->expandedHeight());

    window->resize(600, 300);
    ASSERT_TRUE(waitUntil([&] { return hint->currentHeight() == wide; }));
}

TEST_F(InlineErrorHintTest, NarrowHintKeepsBadgeHeight)
{
    TarsilonInlineErrorHint loose; // no parent: its own width only
    loose.resize(1, 0);
    // With no parent, only its own width of 1 px counts, yet the content is never shorter than the
    // 16 px badge.
    EXPECT_GE(TarsilonInlineErrorHintDetail::contentHeight(&loose), 16);
    loose.setMessage(QStringLiteral("x"));
    EXPECT_GE(loose.currentHeight(), 16);
}

TEST_F(InlineErrorHintTest, BadgeGlyphIsInTheErrorColour)
{
    for (auto mode : {UxTheme::Light, UxTheme::Dark}) {
        SCOPED_TRACE(mode == UxTheme::Light ? "light" : "dark");
        UxTheme::getInstance()->setThemeMode(mode);
        hint->setMessage(QStringLiteral("The user name or password is wrong."));
        showWindow();
        ASSERT_TRUE(waitUntil([&] { return !hint->isTransitionRunning(); }));
        const QImage shot = window->grab().toImage();
        shot.save(artifactPath(mode == UxTheme::Light ? "inline-error-hint-light.png" : "inline-error-hint-dark.png"));

        // Counts badge pixels within 12 per channel of the error colour and expects more than a
        // quarter of the badge area.
        const QColor error = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::FunctionErrorBadgeColor);
        const QImage badge = hint->badge()->grab().toImage();
        int errorPixels = 0;
        for (int y = 0; y < badge.height(); ++y) {
            for (int x = 0; x < badge.width(); ++x) {
                const QColor c = badge.pixelColor(x, y);
                if (qAbs(c.red() - error.red()) < 12 && qAbs(c.green() - error.green()) < 12 &&
                    qAbs(c.blue() - error.blue()) < 12)
                    ++errorPixels;
            }
        }
        EXPECT_GT(errorPixels, badge.width() * badge.height() / 4);
        // The glyph is drawn over the disc in the badge text colour.
        const QColor glyph = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor);
        int glyphPixels = 0;
        // Samples the centre square from 4 to 11 on both axes, 64 pixels, and expects at least 6
        // within 40 lightness of the glyph colour.
        for (int y = 4; y < 12; ++y) {
            for (int x = 4; x < 12; ++x) {
                const QColor c = badge.pixelColor(x, y);
                if (qAbs(c.lightness() - glyph.lightness()) < 40)
                    ++glyphPixels;
            }
        }
        EXPECT_GE(glyphPixels, 6);
        // Clears the hint and hides the window so the next mode starts empty and showWindow has to
        // show it again.
        hint->setMessage(QString());
        window->hide();
    }
    // Puts Light mode back for tests that run after this one.
    UxTheme::getInstance()->setThemeMode(UxTheme::Light);
}

} // namespace
