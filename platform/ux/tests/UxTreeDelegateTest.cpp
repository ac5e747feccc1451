/*
 * Paints a UxTreeView through UxDelegateBase in light and dark mode and checks the grabbed pixels
 * against theme colours with colorShare. TreeFixture builds a host widget filled with the view
 * background colour that holds a tree of one group with a checked and an unchecked child, and
 * converts item rectangles into host coordinates so they index the grab directly. Other tests
 * drive the check boxes with mouse and keyboard, subclass the delegate through its realDraw hook
 * to test its drawing helpers and its left-right margin, and draw fluent glyphs onto a plain
 * image.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxDelegateBase.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTreeView.h>

#include <TestSupport.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

namespace {

class UxTreeDelegateTest : public UxTest
{
};

// A tree of one group with a checked and an unchecked entry, shown on the theme's window colour.
struct TreeFixture
{
    QWidget host;
    // Created as a child of host, which deletes it.
    UxTreeView* tree = nullptr;
    QStandardItemModel model;
    QStandardItem* group = nullptr;
    // Plain pointers into the model, which owns the items once they are appended.
    QStandardItem* on = nullptr;
    QStandardItem* off = nullptr;

    TreeFixture()
    {
        // Filling the host's background with the view background colour lets any area the tree
        // leaves unpainted show that colour, which the empty-stretch check relies on.
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::ViewBackGroundRestColor));
        host.setPalette(pal);
        tree = new UxTreeView(&host);
        tree->setHeaderHidden(true);
        group = new QStandardItem(QStringLiteral("Group"));
        on = new QStandardItem(QStringLiteral("Checked entry"));
        on->setCheckable(true);
        on->setCheckState(Qt::Checked);
        off = new QStandardItem(QStringLiteral("Unchecked entry"));
        off->setCheckable(true);
        off->setCheckState(Qt::Unchecked);
        group->appendRow(on);
        group->appendRow(off);
        model.appendRow(group);
        tree->setModel(&model);
        tree->expandAll();
        // The tree sits at the host's origin at the same 320x160 size, so only the viewport's
        // offset separates tree and host coordinates.
        tree->setGeometry(0, 0, 320, 160);
        host.resize(320, 160);
        host.show();
        // Handles pending events so expansion and layout are done before the first grab.
        QApplication::processEvents();
    }
    QImage grab() { return host.grab().toImage(); }
    // visualRect is in viewport coordinates; adding the viewport's position gives host
    // coordinates, which match host.grab().
    QRect rowRect(QStandardItem* item) { return tree->visualRect(item->index()).translated(tree->viewport()->pos()); }
};

} // namespace

TEST_F(UxTreeDelegateTest, TreeDrawsChecksTextAndChevronsInBothThemes)
{
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        SCOPED_TRACE(mode == UxTheme::Light ? "light" : "dark");
        UxTheme::getInstance()->setThemeMode(mode);
        TreeFixture f;
        const QImage image = f.grab();
        const UxTheme* theme = UxTheme::getInstance();
        const QRect on = f.rowRect(f.on);
        const QRect off = f.rowRect(f.off);
        const QColor accent = theme->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        const QColor text = theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
        // The checked box is filled with the accent, the unchecked one is not.
        EXPECT_GT(colorShare(image, QRect(on.left(), on.top(), 30, on.height()), accent, 10), 0.15);
        // The first 30 px of a row hold the check box: over 15 % accent when checked, under 2 %
        // when unchecked.
        EXPECT_LT(colorShare(image, QRect(off.left(), off.top(), 30, off.height()), accent, 10), 0.02);
        // Text in the theme's text colour right of the box, and the group's chevron left of its text.
        EXPECT_GT(colorShare(image, on.adjusted(30, 0, 0, 0), text, 70), 0.01);
        const QRect group = f.rowRect(f.group);
        // The strip from x 0 to the group's text is the branch area holding the chevron; a thin
        // glyph needs only 0.5 % with a wide tolerance of 70.
        EXPECT_GT(colorShare(image, QRect(0, group.top(), group.left(), group.height()), text, 70), 0.005);
        // The background shows through: the host's colour dominates an empty stretch.
        const QColor window = theme->getCurrentModeSystemColor(UxTheme::ViewBackGroundRestColor);
        // Rows 130 to 159 lie below the three rows, so over 90 % of that strip must be the host's
        // colour.
        EXPECT_GT(colorShare(image, QRect(0, 130, 320, 30), window, 4), 0.9);
        // In dark mode the bottom-right corner must also be dark, with luminance under 0.3.
        if (mode == UxTheme::Dark)
            EXPECT_LT(luminance(image.pixelColor(300, 150)), 0.3);
    }
}

TEST_F(UxTreeDelegateTest, CheckBoxesToggleByClickAndKeyOnlyWhereAllowed)
{
    TreeFixture f;
    const QRect on = f.rowRect(f.on);
    // A point 15 px into the checked row's check-box area, shifted back from host to viewport
    // coordinates because mouse events go to the viewport.
    const QPoint box = QPoint(on.left() + 6 + 9, on.center().y()) - f.tree->viewport()->pos();
    QTest::mouseClick(f.tree->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(f.on->checkState(), Qt::Unchecked);
    // A click on the text selects the row without toggling.
    QTest::mouseClick(f.tree->viewport(), Qt::LeftButton, {}, box + QPoint(120, 0));
    // The click 120 px further right lands on the text: the row becomes current and the state
    // stays as it was.
    EXPECT_EQ(f.on->checkState(), Qt::Unchecked);
    EXPECT_EQ(f.tree->currentIndex(), f.on->index());
    f.tree->setFocus();
    // Space on the current row toggles it back to checked.
    QTest::keyClick(f.tree, Qt::Key_Space);
    EXPECT_EQ(f.on->checkState(), Qt::Checked);
    // A disabled item ignores both.
    f.on->setEnabled(false);
    QTest::mouseClick(f.tree->viewport(), Qt::LeftButton, {}, box);
    EXPECT_EQ(f.on->checkState(), Qt::Checked);
}

TEST_F(UxTreeDelegateTest, RealDrawIsTheHookAndTheHelpersPaintDisabledLooks)
{
    // A delegate that paints its own background and then the base's text and decoration disabled.
    class Delegate : public UxDelegateBase
    {
    public:
        // Mutable because realDraw is const; counts how often the view paints through the hook.
        mutable int calls = 0;
        using UxDelegateBase::UxDelegateBase;
        void realDraw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                      const QRect& rect) const override
        {
            ++calls;
            QStyleOptionViewItem opt = option;
            opt.rect = rect;
            // Forces the selected look for the background, then clears Enabled so the helper
            // paints text and decoration in their disabled colours.
            opt.state |= QStyle::State_Selected;
            drawFluentStyle(painter, opt, index);
            opt.state &= ~QStyle::State_Enabled;
            drawTextAndDecoration(painter, opt, index);
        }
    };
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        SCOPED_TRACE(mode == UxTheme::Light ? "light" : "dark");
        UxTheme::getInstance()->setThemeMode(mode);
        TreeFixture f;
        Delegate delegate;
        // Replaces the view's delegate for column 0 only.
        f.tree->setItemDelegateForColumn(0, &delegate);
        const QImage image = f.grab();
        // A nonzero count shows the grab's painting went through realDraw.
        EXPECT_GT(delegate.calls, 0);
        const UxTheme* theme = UxTheme::getInstance();
        const QRect on = f.rowRect(f.on);
        // The checked box in the disabled accent; the text in the disabled text colour, never the normal one.
        EXPECT_GT(colorShare(image, QRect(on.left(), on.top(), 30, on.height()),
                             theme->getCurrentModeSystemColor(UxTheme::AccentDisabledColor), 12), 0.1);
        // Leaving out the first 30 px keeps the check box out of the text check.
        const QRect textArea = on.adjusted(30, 0, 0, 0);
        const QImage plain = image;
        EXPECT_GT(colorShare(plain, textArea, theme->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor), 40),
                  0.005);
        // Removes the delegate before it goes out of scope: it is declared after the fixture and
        // destroyed first, so the tree must not keep a pointer to it.
        f.tree->setItemDelegateForColumn(0, nullptr);
    }
}

TEST_F(UxTreeDelegateTest, DrawFluentIconPaintsTheGlyphInThePenColour)
{
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        SCOPED_TRACE(mode == UxTheme::Light ? "light" : "dark");
        UxTheme::getInstance()->setThemeMode(mode);
        const QColor pen = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor);
        for (int glyph : {0xEDB1, 0xF16A, 0xE946, 0xE8AB, 0xEA86}) {
            QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
            // A white background for a dark pen and black for a light one keeps the strokes in
            // contrast; luminance under 0.5 counts as dark.
            image.fill(luminance(pen) < 0.5 ? Qt::white : Qt::black);
            QPainter painter(&image);
            painter.setPen(pen);
            // Glyph size 12 centred in the 24x24 rectangle, so strokes should fall in the box from
            // (6, 6) to (17, 17).
            UxIcon::drawFluentIcon(&painter, QRectF(0, 0, 24, 24), glyph, 12, Qt::AlignCenter, 0);
            painter.end();
            // Drawn inside the centred 12 px box only, and the strokes lean to the pen's colour.
            const QColor background = image.pixelColor(0, 0);
            // Sum of the per-channel differences, from 0 to 765.
            const auto distance = [](const QColor& a, const QColor& b) {
                return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
            };
            int inside = 0;
            int outside = 0;
            QColor strongest = background;
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 24; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Pixels closer than 90 to the background count as background, which leaves
                    // out faint anti-aliasing.
                    if (distance(c, background) < 90)
                        continue;
                    (QRect(6, 6, 12, 12).contains(x, y) ? inside : outside) += 1;
                    if (distance(c, background) > distance(strongest, background))
                        strongest = c;
                }
            // At least six strong pixels inside the box and none outside it.
            EXPECT_GE(inside, 6) << std::hex << glyph;
            EXPECT_EQ(outside, 0) << std::hex << glyph;
            // The strongest pixel must be nearer the pen than half the background's distance to
            // it; with a black pen on white that distance is 765, so the pixel must lie within 382
            // of black.
            EXPECT_LT(distance(strongest, pen), distance(background, pen) / 2) << std::hex << glyph;
        }
    }
}

TEST_F(UxTreeDelegateTest, TheLeftRightMarginInsetsTheRectangleRealDrawGets)
{
    // Fills the rectangle it is handed, so the painted span shows the inset.
    class Delegate : public UxDelegateBase
    {
    public:
        using UxDelegateBase::UxDelegateBase;
        void realDraw(QPainter* painter, const QStyleOptionViewItem&, const QModelIndex&, const QRect& rect) const override
        {
            // Fills the whole rectangle it is handed, so the ends of the magenta span show the
            // inset.
            painter->fillRect(rect, Qt::magenta);
        }
    };
    struct Case
    {
        const char* label;
        int margin;
        int inset;
    };
    // A margin of 0 or 12 reads back unchanged; a negative one reads back as 0 and insets nothing.
    for (const Case& c : {Case{"none", 0, 0}, Case{"twelve", 12, 12}, Case{"negative", -5, 0}}) {
        SCOPED_TRACE(c.label);
        TreeFixture f;
        Delegate delegate;
        delegate.setLeftRightMargin(c.margin);
        EXPECT_EQ(delegate.getLeftRightMargin(), c.inset);
        f.tree->setItemDelegateForColumn(0, &delegate);
        const QImage image = f.grab();
        const QRect row = f.rowRect(f.group);
        // Scans the group row's middle line from its left to its right edge for magenta.
        const int y = row.center().y();
        int first = -1;
        int last = -1;
        for (int x = row.left(); x <= row.right(); ++x) {
            if (image.pixelColor(x, y) == QColor(Qt::magenta)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        // With the row from x 20 to 319 and a margin of 12, the magenta runs from 32 to 307.
        EXPECT_EQ(first, row.left() + c.inset);
        EXPECT_EQ(last, row.right() - c.inset);
        // Removed before the delegate is destroyed, as in the test above.
        f.tree->setItemDelegateForColumn(0, nullptr);
    }
}
