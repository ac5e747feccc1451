// The settings-panel controls: drop-down button, check box, list view, card and form rows.
#include "UxTestFixture.h"

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxDropDownButton.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxListView.h>
#include <UxWidgets/UxMenu.h>

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

class UxSettingsControls : public UxTest
{
};

TEST_F(UxSettingsControls, DropDownReportsTheIndexOfTheTriggeredActionAfterARefill)
{
    UxDropDownButton button(QStringLiteral("Restore Defaults"));
    QSignalSpy triggered(&button, &UxDropDownButton::actionTriggered);
    button.addMenuAction(QStringLiteral("old"));
    // Clearing drops "old", so indices start again: "second" is reported as index 1, not 2.
    button.clearMenuActions();
    EXPECT_TRUE(button.getMenuActions().isEmpty());
    button.addMenuAction(QStringLiteral("first"));
    QAction* second = button.addMenuAction(QStringLiteral("second"));
    second->trigger();
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered.first().first().toInt(), 1);
    EXPECT_GT(button.sizeHint().width(), UxPushButton(QStringLiteral("Restore Defaults")).sizeHint().width())
        << "room for the chevron";
}

TEST_F(UxSettingsControls, CheckBoxFillsWithTheAccentWhenChecked)
{
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        UxCheckBox box(QStringLiteral("Show CPU"));
        box.resize(box.sizeHint());
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        // A 14x14 square 2 px in from the top-left of an 18 px tall area centred vertically; for a
        // 32 px high box it sits at (2, 9).
        const QRect mark(2, (box.height() - 18) / 2 + 2, 14, 14);
        // Unchecked, under 20 % of the square is accent; checked, the check below needs over 40 %.
        EXPECT_LT(colorShare(box.grab().toImage(), mark, accent, 20), 0.2) << int(mode);
        box.setChecked(true);
        EXPECT_GT(colorShare(box.grab().toImage(), mark, accent, 20), 0.4) << int(mode);
    }
}

TEST_F(UxSettingsControls, ListViewSinglePointerModeSelectsThePressedRow)
{
    UxListView view;
    QStringListModel model({QStringLiteral("Performance"), QStringLiteral("General")});
    view.setModel(&model);
    view.setPointerSelectionMode(UxPointerSelectionSingle);
    view.resize(160, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.sizeHintForRow(0), 36);
    // Only a press is sent, with no release, so the row has to become current and selected on the
    // press itself.
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.visualRect(model.index(1)).center());
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_TRUE(view.selectionModel()->isSelected(model.index(1)));
}

TEST_F(UxSettingsControls, CardAndFormRowsOwnTheirContent)
{
    UxCard card(QIcon(), QStringLiteral("CPU"));
    // A QPointer turns null when its widget is deleted, which the check after the second
    // setContentWidget relies on.
    QPointer<QWidget> first = new QWidget;
    card.setContentWidget(first);
    // Setting the content widget reparents it to the card.
    EXPECT_EQ(first->parentWidget(), &card);
    auto* content = new QWidget;
    QVBoxLayout* layout = UxFormLayoutBuilder::createCardContentLayout(content);
    UxCheckBox master(QStringLiteral("Show CPU"), content);
    UxCheckBox item(QStringLiteral("Show CPU Usage"), content);
    QVBoxLayout* group = UxFormLayoutBuilder::createDependentGroup(&master, {&item}, content);
    // The dependent group ends up as the single item of the card content layout.
    EXPECT_EQ(layout->count(), 1);
    EXPECT_EQ(layout->itemAt(0)->layout(), group);
    card.setContentWidget(content);
    EXPECT_FALSE(first) << "a replaced content widget is deleted";
    EXPECT_EQ(card.getContentWidget(), content);
    EXPECT_EQ(card.getTitle(), QStringLiteral("CPU"));
}
