// Appearance controls: theme colour, radio button, card expander, colour selector and dialog, inline
// editor mode, the hint button's tool-tip widget.
#include "UxTestFixture.h"

#include <ModalAnswer.h>

#include <UxWidgets/UxCardExpander.h>
#include <UxWidgets/UxColorChoiceSelector.h>
#include <UxWidgets/UxColorDialog.h>
#include <UxWidgets/UxDelegateHelper.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxRadioButton.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The theme is a single shared instance, so each test's colour file path is cleared afterwards and
// does not leak into later tests.
class UxAppearanceControls : public UxTest
{
protected:
    void TearDown() override
    {
        UxTheme::getInstance()->setThemeColorFilePath(QString());
        UxTest::TearDown();
    }
};

TEST_F(UxAppearanceControls, ThemeColourIsCommittedToItsFileAndDrivesTheAccent)
{
    QTemporaryDir dir;
    UxTheme* theme = UxTheme::getInstance();
    // The "theme" subfolder does not exist yet, so the commit is expected to create it.
    const QString file = dir.filePath(QStringLiteral("theme/ThemeColor.ini"));
    theme->setThemeColorFilePath(file);
    EXPECT_EQ(theme->getPreferredThemeColor().name(), UxTheme::getDefaultThemeColor().name()) << "no file: default";

    QSignalSpy changed(theme, &UxTheme::preferredThemeColorChanged);
    // The colour has alpha 40; the test expects it stored and used as the accent fully opaque,
    // with one change signal.
    ASSERT_TRUE(theme->commitThemeColor(QColor(0x10, 0x7C, 0x10, 40)));
    EXPECT_EQ(theme->getPreferredThemeColor(), QColor(0x10, 0x7C, 0x10)) << "stored opaque";
    EXPECT_EQ(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor), QColor(0x10, 0x7C, 0x10));
    EXPECT_EQ(changed.count(), 1);
    // The same colour, now opaque, still commits successfully but must not emit a second signal.
    ASSERT_TRUE(theme->commitThemeColor(QColor(0x10, 0x7C, 0x10)));
    EXPECT_EQ(changed.count(), 1) << "same colour: no signal";

    // Clearing the path and setting it again makes the theme read the colour back from the file.
    theme->setThemeColorFilePath(QString());
    theme->setThemeColorFilePath(file);
    EXPECT_EQ(theme->getPreferredThemeColor().name(), QStringLiteral("#107c10")) << "read back from the file";

    // An invalid colour is accepted and restores the default accent.
    ASSERT_TRUE(theme->commitThemeColor(QColor()));
    EXPECT_EQ(theme->getCurrentModeSystemColor(UxTheme::AccentRestColor), UxTheme::getDefaultThemeColor())
        << "an invalid colour means the default, with the built-in accent table";
}

TEST_F(UxAppearanceControls, ThemeColourCommitFailsWithoutChangingTheColour)
{
    QTemporaryDir dir;
    UxTheme* theme = UxTheme::getInstance();
    // A folder where the file should be: the save cannot succeed, even as root.
    const QString file = dir.filePath(QStringLiteral("ThemeColor.ini"));
    // A directory at the file's path makes the write fail whatever the process's permissions.
    ASSERT_TRUE(QDir().mkpath(file));
    theme->setThemeColorFilePath(file);
    QSignalSpy changed(theme, &UxTheme::preferredThemeColorChanged);
    // A failed commit returns false and leaves both the colour and the signal count unchanged.
    EXPECT_FALSE(theme->commitThemeColor(QColor(QStringLiteral("#744DA9"))));
    EXPECT_EQ(theme->getPreferredThemeColor(), UxTheme::getDefaultThemeColor());
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(UxAppearanceControls, RadioButtonsInAGroupAreExclusiveAndPaintTheAccentWhenChecked)
{
    QWidget host;
    // The group is exclusive by default and does not own the buttons; the host widget does.
    QButtonGroup group;
    auto* a = new UxRadioButton(QStringLiteral("System Material"), &host);
    auto* b = new UxRadioButton(QStringLiteral("Solid Color"), &host);
    b->move(0, 40);
    group.addButton(a, 0);
    group.addButton(b, 1);
    QSignalSpy clicked(&group, &QButtonGroup::idClicked);
    host.resize(200, 80);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Clicks 60 px in, halfway down the button's height, so that button b alone is hit.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(60, b->height() / 2));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toInt(), 1);
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(a->isChecked());
    // Grabs an 18 by 18 square at the left, vertically centred (e.g. y 3 for a 24 px button), and
    // expects colorShare of the accent there to exceed 0.3.
    const QImage image = b->grab().toImage();
    EXPECT_GT(colorShare(image, QRect(0, (b->height() - 18) / 2, 18, 18),
                         UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor), 10),
              0.3);
}

TEST_F(UxAppearanceControls, CardExpanderTogglesItsBodyFromTheHeader)
{
    UxCardExpander card(QIcon(), QStringLiteral("Orbit Mode"));
    auto* row = new UxLabel(QStringLiteral("row"));
    card.addBodyWidget(row);
    card.resize(400, 200);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    // The body starts collapsed, so the added row is hidden.
    EXPECT_FALSE(row->isVisibleTo(&card));
    QSignalSpy toggled(&card, &UxCardExpander::bodyExpandChanged);
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.headerRect().center());
    EXPECT_TRUE(card.isBodyExpanded());
    EXPECT_TRUE(row->isVisibleTo(&card));
    // Setting the state it already has must not emit; the count stays at the 1 from the first
    // click.
    card.setBodyExpand(true);
    EXPECT_EQ(toggled.count(), 1) << "no signal without a change";
    QTest::mouseClick(&card, Qt::LeftButton, {}, card.headerRect().center());
    EXPECT_FALSE(card.isBodyExpanded());
    // Collapsing hides the body but keeps its widgets.
    EXPECT_EQ(card.getBodyWidgets(), QList<QWidget*>{row});
}

TEST_F(UxAppearanceControls, ColourSelectorSettersAreSilentAndClicksReportIndexAndKind)
{
    UxColorChoiceSelector selector;
    QSignalSpy current(&selector, &UxColorChoiceSelector::currentColorChanged);
    QSignalSpy custom(&selector, &UxColorChoiceSelector::customColorsChanged);
    // Setters must stay silent; only user clicks emit signals.
    selector.setPresetColors({QColor("#FF4343"), QColor("#0078D4")}, {QStringLiteral("Red"), QStringLiteral("Blue")});
    selector.setCustomColors({QColor("#123456")});
    selector.setCurrentColor(QColor("#0078D4"));
    EXPECT_EQ(current.count() + custom.count(), 0);
    const QList<QAbstractButton*> swatches = selector.swatchButtons();
    // Two presets followed by one custom colour make three swatches.
    ASSERT_EQ(swatches.size(), 3);
    EXPECT_TRUE(swatches.at(1)->isChecked());
    EXPECT_EQ(swatches.at(1)->toolTip(), QStringLiteral("Blue"));

    // Clicking the custom swatch reports index 0, its place among custom colours rather than among
    // all swatches, and true for the custom kind.
    swatches.at(2)->click();
    ASSERT_EQ(current.count(), 1);
    EXPECT_EQ(current.at(0).at(0).value<QColor>(), QColor("#123456"));
    EXPECT_EQ(current.at(0).at(1).toInt(), 0);
    EXPECT_TRUE(current.at(0).at(2).toBool());
    EXPECT_TRUE(swatches.at(2)->isChecked());
    EXPECT_FALSE(swatches.at(1)->isChecked());
}

TEST_F(UxAppearanceControls, ColourSelectorAddsTheColourPickedInTheDialog)
{
    UxColorChoiceSelector selector;
    selector.setPresetColors({QColor("#FF4343")});
    QSignalSpy current(&selector, &UxColorChoiceSelector::currentColorChanged);
    QSignalSpy custom(&selector, &UxColorChoiceSelector::customColorsChanged);
    // Answers the colour dialog when it opens: it must not offer alpha, and it accepts a picked
    // colour.
    tarsilon::test::answerModal<UxColorDialog>([](UxColorDialog* dialog) {
        EXPECT_FALSE(dialog->isAlphaEnabled());
        dialog->setCurrentColor(QColor("#20A0C0"));
        dialog->accept();
    });
    // The picked colour is added as a custom colour and also becomes current, so each signal fires
    // exactly once.
    selector.addButton()->click();
    ASSERT_EQ(custom.count(), 1);
    EXPECT_EQ(selector.getCustomColors().first(), QColor("#20A0C0"));
    ASSERT_EQ(current.count(), 1);
    EXPECT_TRUE(current.at(0).at(2).toBool());
    EXPECT_EQ(selector.getCurrentColor(), QColor("#20A0C0"));
}

TEST_F(UxAppearanceControls, ColourDialogKeepsTheCustomColoursItWasGiven)
{
    UxColorDialog dialog(QColor("#050505"));
    // Invalid colours are dropped from the custom list, and no colour counts as selected until the
    // dialog is accepted.
    dialog.setCustomColors({QColor("#112233"), QColor(), QColor("#445566")});
    EXPECT_EQ(dialog.getCustomColors(), (QList<QColor>{QColor("#112233"), QColor("#445566")}));
    EXPECT_EQ(dialog.currentColor(), QColor("#050505"));
    EXPECT_FALSE(dialog.getSelectedColor().isValid());
}

TEST_F(UxAppearanceControls, EditDelegateModeAndTheWindows11Switch)
{
    UxLineEdit edit;
    UxDelegateHelper::setIsEditDelegateMode(&edit, true);
    EXPECT_TRUE(UxDelegateHelper::isEditDelegateMode(&edit));
    EXPECT_FALSE(edit.hasFrame());
    // A null widget is ignored and always reads as not being in edit mode.
    UxDelegateHelper::setIsEditDelegateMode(nullptr, true);
    EXPECT_FALSE(UxDelegateHelper::isEditDelegateMode(nullptr));

    // Outside the override, tests run as not Windows 11; the flag is reset at the end so later
    // tests see the default.
    EXPECT_FALSE(UxFluentDraw::isWin11());
    UxFluentDraw::setWin11ForTesting(true);
    EXPECT_TRUE(UxFluentDraw::isWin11());
    UxFluentDraw::setWin11ForTesting(false);
}

TEST_F(UxAppearanceControls, HintButtonAsksItsFactoryForAFreshToolTipWidgetEachTime)
{
    UxHintButton button;
    button.resize(24, 24);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    int made = 0;
    button.setToolTipWidgetFactory([&made] {
        ++made;
        return new UxLabel(QStringLiteral("Rich hint"));
    });
    // Each round sends a ToolTip event, expects a new window built by the factory, then a Leave
    // event that clears the window.
    for (int round = 1; round <= 2; ++round) {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&button, &help);
        ASSERT_NE(button.getToolTipWidgetWindow(), nullptr);
        EXPECT_TRUE(button.getToolTipWidgetWindow()->isVisible());
        EXPECT_EQ(made, round);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_EQ(button.getToolTipWidgetWindow(), nullptr);
    }
}
