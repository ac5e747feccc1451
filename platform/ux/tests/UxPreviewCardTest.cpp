// Menus with checkable actions and preview cards, drawn for real: pixels of the check mark, card parts
// and action buttons driven with the mouse.
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxPreviewCardDelegateBase.h>

#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

class UxPreviewCardTest : public UxTest
{
};

TEST_F(UxPreviewCardTest, CheckedMenuActionsShowAnAccentMarkAndUncheckedOnesNothing)
{
    // Runs the same checks in light and dark mode; the fixture puts the theme back to light after
    // the test.
    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        UxMenu menu;
        QAction* unchecked = menu.addAction(QStringLiteral("Name"));
        unchecked->setCheckable(true);
        QAction* checked = menu.addAction(QStringLiteral("Last Opened"));
        checked->setCheckable(true);
        checked->setChecked(true);
        menu.popup(QPoint(100, 100));
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
        // Handles pending events for a short while after the menu shows, so the grab below sees it
        // painted.
        QTest::qWait(30);
        const QImage image = menu.grab().toImage();
        // Saves the grab as a test artifact, one file per mode.
        image.save(artifactPath(mode == UxTheme::Dark ? "ux-menu-checked-dark.png" : "ux-menu-checked-light.png"));
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        // checkMarkRect and actionGeometry give logical pixels, but the grabbed image is in device
        // pixels, so each rectangle is scaled by the ratio first; at a ratio of 2, a mark at (4,
        // 6, 16, 16) becomes (8, 12, 32, 32).
        const double dpr = image.devicePixelRatio();
        auto scaled = [dpr](const QRect& r) {
            return QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
        };
        EXPECT_GT(colorShare(image, scaled(menu.checkMarkRect(checked)), accent, 40), 0.02) << "accent check mark";
        // Exactly zero means not one pixel within 40 of the accent per channel, so an empty
        // outlined box in the accent would also fail.
        EXPECT_EQ(colorShare(image, scaled(menu.checkMarkRect(unchecked)), accent, 40), 0.0) << "no mark, no box";
        // The mark does not cover the text: the text starts right of it.
        const QColor text = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
        const QRect mark = menu.checkMarkRect(checked);
        // Starts 4 px right of the mark and runs to the action's right edge at the mark's height;
        // with the mark's right edge at 30 and the action's at 200 it covers x 34 to 200.
        const QRect afterMark(mark.right() + 4, mark.top(), menu.actionGeometry(checked).right() - mark.right() - 4, mark.height());
        // The wide tolerance of 60 lets anti-aliased glyph edges count as text.
        EXPECT_GT(colorShare(image, scaled(afterMark), text, 60), 0.01);
        menu.hide();
    }
}

namespace {
// Builds one card row: the title, a 64x40 pixmap filled with a single colour and one action per id
// go into custom user roles; the solid fill is what the thumbnail check later looks for.
QStandardItem* cardItem(const QString& title, const QColor& fill, const QStringList& actionIds)
{
    auto* item = new QStandardItem;
    item->setData(title, Qt::UserRole + 3100);
    QPixmap pixmap(64, 40);
    pixmap.fill(fill);
    item->setData(pixmap, Qt::UserRole + 3105);
    QList<UxPreviewCardAction> actions;
    // Every string field of an action gets its id, so the tooltip check can expect the id itself,
    // "more".
    for (const QString& id : actionIds)
        actions.append({id, UxIcon::getFluentIcon(0xE712, 16), id, 0, id});
    item->setData(QVariant::fromValue(actions), Qt::UserRole + 3107);
    return item;
}
} // namespace

TEST_F(UxPreviewCardTest, CardsPaintTheirThumbnailAndTriggerTheirActions)
{
    QStandardItemModel model;
    model.appendRow(cardItem("Red", Qt::red, {"open", "more"}));
    model.appendRow(cardItem("Blue", Qt::blue, {"more"}));
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setMouseTracking(true);
    auto* delegate = new UxPreviewCardDelegateBase(&view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.resize(640, 320);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(delegate->sizeHint(QStyleOptionViewItem(), model.index(0, 0)), QSize(248, 244));

    // Builds a row's option from the view and the row's visual rectangle, so the computed layout
    // matches where the card was painted.
    auto optionFor = [&](int row) {
        QStyleOptionViewItem o;
        o.initFrom(&view);
        o.widget = &view;
        o.rect = view.visualRect(model.index(row, 0));
        return o;
    };
    const QImage image = view.viewport()->grab().toImage();
    for (const auto& [row, color] : {std::pair<int, QColor>{0, Qt::red}, {1, Qt::blue}}) {
        // Recomputes the layout from the option the delegate resolves for the row, giving the
        // media, text and action rectangles in viewport coordinates.
        const UxPreviewCardLayout l = UxPreviewCardPainter::layout(delegate->resolvedCardOption(optionFor(row), model.index(row, 0)));
        ASSERT_FALSE(l.mediaRect.isEmpty());
        EXPECT_GT(l.textRect.height(), 0);
        EXPECT_LT(l.mediaRect.bottom(), l.textRect.top());
        // Shrinks the media rectangle by 10 px on each side to leave out its edges; 95 % of the
        // rest must be the row's fill within 8 per channel.
        EXPECT_GT(colorShare(image, l.mediaRect.adjusted(10, 10, -10, -10), color, 8), 0.95) << "row " << row;
    }

    // A click on the first card's first action triggers it with the button as anchor; a double-click on
    // the card body reports the card.
    QSignalSpy actions(delegate, &UxPreviewCardDelegateBase::actionTriggered);
    QSignalSpy doubles(delegate, &UxPreviewCardDelegateBase::cardDoubleClicked);
    const UxPreviewCardLayout first = UxPreviewCardPainter::layout(delegate->resolvedCardOption(optionFor(0), model.index(0, 0)));
    ASSERT_EQ(first.actionRects.size(), 2);
    // actionRects[0] is the first card's "open" button.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first.actionRects[0].center());
    ASSERT_EQ(actions.count(), 1);
    const auto context = actions.at(0).at(0).value<UxPreviewCardActionContext>();
    EXPECT_EQ(context.actionId, "open");
    EXPECT_EQ(context.index, QPersistentModelIndex(model.index(0, 0)));
    EXPECT_EQ(context.anchorRect, first.actionRects[0]);
    EXPECT_EQ(delegate->itemToolTip(model.index(0, 0), first.actionRects[1].center(), optionFor(0)), "more");
    // Waits past the double-click interval so the earlier click and the next press are not taken
    // together as a double-click.
    QTest::qWait(QApplication::doubleClickInterval() + 20);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, first.mediaRect.center());
    EXPECT_EQ(doubles.count(), 1);
    // The action count stays at one: the double-click on the media area reports the card and
    // triggers no action.
    EXPECT_EQ(actions.count(), 1);
}
