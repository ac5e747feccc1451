/*
 * Checks controls used on setup screens: the combo box's case-insensitive data lookup and drawing,
 * the style button's accent, custom and destructive fills, a frameless window's title bar with a
 * widget in its right slot, and UxTestClickScript. The script takes a list of object names or
 * "Name/key" entries plus a directory; the tests show it clicks them in list order, waits for
 * widgets that appear late or are disabled, toggles keyed check items in item views and saves one
 * numbered PNG per step. startFromEnvironment reads TARSILON_TEST_CLICK_SCRIPT and returns nothing
 * when no entry belongs to this program.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxDialog.h>
#include <UxWidgets/UxStyleButton.h>

#include <TestSupport.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using tarsilon::test::waitUntil;

class UxSetupControlsTest : public UxTest
{
};

TEST_F(UxSetupControlsTest, ComboBoxFindsDataIgnoringCaseAndDrawsItsText)
{
    UxComboBox combo;
    combo.addItem(QStringLiteral("简体中文"), QStringLiteral("chinesesimp"));
    combo.addItem(QStringLiteral("English"), QStringLiteral("english"));
    // Matching is on the item data, not the display text, and a miss gives -1.
    EXPECT_EQ(combo.findDataIgnoringCase(QStringLiteral("ENGLISH")), 1);
    EXPECT_EQ(combo.findDataIgnoringCase(QStringLiteral("klingon")), -1);
    // The combo box is at least as tall as the button metrics give.
    EXPECT_GE(combo.sizeHint().height(), getUxButtonMetrics(0).height);

    QSignalSpy spy(&combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    // Moving from index 0 to 1 emits once; the QOverload picks the int signal.
    combo.setCurrentIndex(1);
    EXPECT_EQ(spy.count(), 1);

    combo.resize(160, 32);
    const QImage image = combo.grab().toImage();
    // The share is taken with a 2 px inset so the border stays out of it.
    const QColor fill = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::ControlFillRestColor);
    // Mostly the field's fill, with the text in the text colour on it.
    EXPECT_GT(colorShare(image, image.rect().adjusted(2, 2, -2, -2), fill, 10), 0.5);
    const QColor text = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    // Tolerance 60 lets anti-aliased glyph edges count as text.
    EXPECT_GT(colorShare(image, QRect(8, 4, 80, 24), text, 60), 0.01);
}

TEST_F(UxSetupControlsTest, StyleButtonCustomColourAndSpecialStyle)
{
    UxStyleButton button(QStringLiteral("Next"));
    button.resize(120, 32);
    button.setPrimary(true);
    const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
    // The button's rectangle shrunk by 4 px on each side, (4, 4, 112, 24), leaves out the rounded
    // corners and border.
    const QRect inner = QRect(0, 0, 120, 32).adjusted(4, 4, -4, -4);
    EXPECT_GT(colorShare(button.grab().toImage(), inner, accent, 8), 0.5);

    const QColor custom(200, 40, 160);
    button.setCustomThemeColor(custom);
    EXPECT_GT(colorShare(button.grab().toImage(), inner, custom, 8), 0.5);
    // A transparent colour gives the accent back.
    button.setCustomThemeColor(Qt::transparent);
    // The getter then returns an invalid colour, and the primary fill goes back to the accent.
    EXPECT_FALSE(button.getCustomThemeColor().isValid());
    EXPECT_GT(colorShare(button.grab().toImage(), inner, accent, 8), 0.5);

    // Special style 1 turns the button destructive and 0 clears it; the second argument is 0 both
    // times.
    button.setSpecialStyle(1, 0);
    EXPECT_TRUE(button.getDestructive());
    const QColor critical =
        UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::DestructiveActionBackgroundColor);
    EXPECT_GT(colorShare(button.grab().toImage(), inner, critical, 8), 0.5);
    button.setSpecialStyle(0, 0);
    EXPECT_FALSE(button.getDestructive());
}

TEST_F(UxSetupControlsTest, TitleBarWithMinimiseAndCloseAndARightSlot)
{
    // Only minimise and close are asked for, so looking up the maximise button gives null.
    UxFramelessWidget window(nullptr, UxFramelessWidget::MinimizeButton | UxFramelessWidget::CloseButton);
    auto* selector = new UxComboBox;
    selector->addItem(QStringLiteral("English"));
    // The 16 is the gap the test later requires between the selector and the minimise button.
    window.setRightTitleBarWidget(selector, 16);
    window.resize(640, 400);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && selector->isVisible(); }));
    EXPECT_NE(window.getTitleBarButton(UxFramelessWidget::MinimizeButton), nullptr);
    EXPECT_NE(window.getTitleBarButton(UxFramelessWidget::CloseButton), nullptr);
    EXPECT_EQ(window.getTitleBarButton(UxFramelessWidget::MaximizeButton), nullptr);
    QAbstractButton* minimise = window.getTitleBarButton(UxFramelessWidget::MinimizeButton);
    // Both points are mapped into window coordinates: the selector's right edge and the minimise
    // button's left edge.
    const QPoint selectorRight = selector->mapTo(&window, QPoint(selector->width(), 0));
    const QPoint minimiseLeft = minimise->mapTo(&window, QPoint(0, 0));
    EXPECT_GE(minimiseLeft.x() - selectorRight.x(), 16);
}

TEST_F(UxSetupControlsTest, ClickScriptClicksNamedButtonsInOrderOnceClickable)
{
    QTemporaryDir grabs;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("First"));
    first->setObjectName(QStringLiteral("First"));
    auto* check = new QCheckBox(QStringLiteral("Option"));
    check->setObjectName(QStringLiteral("Option"));
    check->setEnabled(false); // clicked only once enabled
    layout->addWidget(first);
    layout->addWidget(check);
    window.show();

    QStringList order;
    // Each click appends the name, so the list records the order the script clicked in.
    QObject::connect(first, &QPushButton::clicked, [&] { order << QStringLiteral("First"); });
    QObject::connect(check, &QCheckBox::clicked, [&] { order << QStringLiteral("Option"); });
    // "Late" appears only after the others were clicked.
    QPushButton* late = nullptr;
    // "Late" is added at 600 ms while "Option" stays disabled until 900 ms, so "Late" exists
    // before "Option" can be clicked; the expected order shows the script waits on each entry in
    // turn instead of clicking whichever is ready.
    QTimer::singleShot(600, [&] {
        late = new QPushButton(QStringLiteral("Late"));
        late->setObjectName(QStringLiteral("Late"));
        QObject::connect(late, &QPushButton::clicked, [&] { order << QStringLiteral("Late"); });
        layout->addWidget(late);
    });
    QTimer::singleShot(900, [&] { check->setEnabled(true); });

    UxTestClickScript* script = UxTestClickScript::start(
        {QStringLiteral("First"), QStringLiteral("Option"), QStringLiteral("Late")}, grabs.path());
    QSignalSpy finished(script, &UxTestClickScript::finished);
    // Allows up to 30 s and prints the clicks so far on failure.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }, 30000)) << order.join(',').toStdString();
    EXPECT_EQ(order, (QStringList{"First", "Option", "Late"}));
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // One grab per step, named with a two-digit step number and the widget name, listed by name.
    EXPECT_EQ(QDir(grabs.path()).entryList({"*.png"}, QDir::Files, QDir::Name),
              (QStringList{"01-First.png", "02-Option.png", "03-Late.png"}));
    // The test deletes the script itself once it has finished.
    script->deleteLater();
}

TEST_F(UxSetupControlsTest, ClickScriptIsInertWithoutTheVariable)
{
    // Clears the variable in case the environment sets it, so the start must return nothing.
    qunsetenv("TARSILON_TEST_CLICK_SCRIPT");
    EXPECT_FALSE(UxTestClickScript::startFromEnvironment());
}

TEST_F(UxSetupControlsTest, ClickScriptTogglesKeyedCheckItemsAndSkipsOtherProgramsEntries)
{
    QTemporaryDir grabs;
    QStandardItemModel model;
    auto* group = new QStandardItem(QStringLiteral("Group"));
    model.appendRow(group);
    QList<QStandardItem*> checks;
    for (const char* id : {"alpha", "beta"}) {
        auto* check = new QStandardItem;
        // Checkable but not selectable, and checked to begin with; the id stored in UserRole + 1
        // is the key a script entry names.
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        check->setCheckState(Qt::Checked);
        check->setData(QString::fromLatin1(id), Qt::UserRole + 1);
        // Each child row holds the check item in column 0 and a title in column 1.
        group->appendRow({check, new QStandardItem(QStringLiteral("title"))});
        checks << check;
    }
    QTreeView tree;
    tree.setObjectName(QStringLiteral("Content"));
    tree.setModel(&model);
    tree.expandAll();
    tree.show();

    // "Content/beta" names the tree by its object name and the item by its key.
    UxTestClickScript* script = UxTestClickScript::start({QStringLiteral("Content/beta")}, grabs.path());
    QSignalSpy finished(script, &UxTestClickScript::finished);
    ASSERT_TRUE(waitUntil([&] { return checks[1]->checkState() == Qt::Unchecked; }, 30000));
    // The other keyed item, "alpha", keeps its state.
    EXPECT_EQ(checks[0]->checkState(), Qt::Checked);
    EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // The slash in the entry becomes a dash in the grab's file name.
    EXPECT_EQ(QDir(grabs.path()).entryList({"*.png"}, QDir::Files), QStringList{"01-Content-beta.png"});
    script->deleteLater();

    // Entries of another program leave nothing for this one.
    qputenv("TARSILON_TEST_CLICK_SCRIPT", "SomeOtherProgram:First,SomeOtherProgram:Content/alpha");
    // Entries are "Program:Entry" pairs separated by commas; both here belong to another program.
    EXPECT_FALSE(UxTestClickScript::startFromEnvironment());
    // Cleared so later tests do not see it, since the fixture's TearDown clears only the
    // dialog-answer variable.
    qunsetenv("TARSILON_TEST_CLICK_SCRIPT");
}
