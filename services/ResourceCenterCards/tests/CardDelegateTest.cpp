// The card delegate: card rectangles, the busy card's progress pill, the placeholder and the options it
// builds, and cards painted for real in a list.
#include "CardsTestSupport.h"
#include "DefaultPixmapThemeColorCache.h"
#include "ResourceCenterCardListView.h"
#include "ResourceCenterCardViewModel.h"
#include "ResourceCenterResourceCardDelegate.h"

#include <TestSupport.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Delegate = ResourceCenterResourceCardDelegate;

// Runs first in this file: nothing before has painted a placeholder.
TEST(CardPlaceholder, EmptyRectanglesPaintNothingAndThemesRecolour)
{
    ensureUx();
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // A zero-width rectangle and kind 4 paint nothing and create no colour cache instance.
        DefaultPixmapThemeColorCache::paintDefaultPixmap(&p, 3, QRectF(0, 0, 0, 40), nullptr);
        DefaultPixmapThemeColorCache::paintDefaultPixmap(&p, 4, QRectF(0, 0, 40, 40), nullptr);
    }
    EXPECT_EQ(DefaultPixmapThemeColorCache::existingInstance(), nullptr);
    // The centre pixel stays fully transparent.
    EXPECT_EQ(image.pixelColor(20, 20).alpha(), 0);

    UxTheme::getInstance()->setThemeMode(UxTheme::Light);
    auto paintKind = [](int kind, const QSize& size) {
        QImage out(size, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        QPainter p(&out);
        paintDefaultCardPlaceholder(&p, kind, QRectF(QPointF(0, 0), size), nullptr);
        return out;
    };
    const QImage light = paintKind(3, QSize(256, 168));
    // The first real placeholder paint creates the colour cache.
    ASSERT_NE(DefaultPixmapThemeColorCache::existingInstance(), nullptr);
    const QColor lightSurface = DefaultPixmapThemeColorCache::existingInstance()->color(DefaultPixmapThemeColorCache::Surface);
    // The top-left corner shows the cache's surface colour for the current theme.
    EXPECT_EQ(light.pixelColor(2, 2), lightSurface);
    UxTheme::getInstance()->setThemeMode(UxTheme::Dark);
    const QImage dark = paintKind(3, QSize(256, 168));
    EXPECT_NE(dark.pixelColor(2, 2), light.pixelColor(2, 2));
    // After switching to dark, the same placeholder is repainted with a darker surface.
    EXPECT_LT(dark.pixelColor(2, 2).lightness(), light.pixelColor(2, 2).lightness());
    // Light mode is restored for the tests that follow.
    UxTheme::getInstance()->setThemeMode(UxTheme::Light);

    // Kinds 1 and 2 fill their rectangle; a tiny rectangle still gets a box and a glyph.
    for (int kind : {1, 2}) {
        const QImage pattern = paintKind(kind, QSize(120, 80));
        EXPECT_EQ(pattern.pixelColor(1, 78).alpha(), 255) << kind;
    }
    const QImage tiny = paintKind(3, QSize(3, 3));
    EXPECT_EQ(tiny.pixelColor(1, 1).alpha(), 255);
}

TEST(CardDelegate, CardRectanglesKeepTheCardSizeOrShrinkToTheInsetCell)
{
    struct Case {
        const char* label;
        QRect item;
        QSize card;
        QRect expected;
    };
    // With the 4 px by 2 px inset, a 264×260 cell at 10,10 leaves exactly 256×256 at 14,12. A
    // 200×150 item leaves 192×146 at 4,2.
    const QList<Case> cases{
        {"larger cell: card centred", QRect(0, 0, 300, 300), QSize(256, 256), QRect(22, 22, 256, 256)},
        {"exact cell", QRect(10, 10, 264, 260), QSize(256, 256), QRect(14, 12, 256, 256)},
        {"smaller cell: inset cell", QRect(0, 0, 200, 150), QSize(256, 256), QRect(4, 2, 192, 146)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Delegate::cardRectIn(c.item, c.card), c.expected) << c.label;

    Delegate delegate(QSize(256, 256), QSize(264, 264));
    EXPECT_EQ(delegate.sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(264, 264));
    // No inset here: the card is centred across 300 px and keeps the 200 px height.
    EXPECT_EQ(delegate.adjustResolvedCardRect(QStyleOptionViewItem(), QModelIndex(), QRectF(0, 0, 300, 200)),
              QRectF(22, 0, 256, 200));
}

TEST(CardDelegate, ProgressPillPlacesBarAndText)
{
    ensureUx();
    const QFont font = UxTypography::getFont(UxTextStyleBody);
    // Mirrors the text-width rule inside progressOverlay.
    const int textWidth = qMax(40, QFontMetrics(font).horizontalAdvance("100%"));
    UxPreviewCardLayout layout;
    layout.cardRect = QRect(0, 0, 256, 256);
    layout.mediaRect = QRect(1, 1, 254, 170);
    layout.textRect = QRect(1, 171, 254, 84);
    struct Case {
        const char* label;
        int percent;
        bool shown;
        QString text;
    };
    // -1 must hide the pill, and 150 must clamp to 100%.
    for (const Case& c : {Case{"no percent", -1, false, ""}, Case{"zero", 0, true, "0%"}, Case{"42", 42, true, "42%"},
                          Case{"over 100", 150, true, "100%"}}) {
        const Delegate::ProgressOverlay o = Delegate::progressOverlay(layout, 0, c.percent, font);
        EXPECT_EQ(o.shown, c.shown) << c.label;
        if (!c.shown)
            continue;
        EXPECT_EQ(o.label, c.text) << c.label;
        // 17 is the media area's left edge (1) plus the 16 px side inset.
        EXPECT_EQ(o.pill.left(), 17) << c.label;
        EXPECT_EQ(o.pill.width(), 254 - 32) << c.label;
        // bottomLimit is 171 − 16 = 155, so the pill's last row is 154, which is the media area's
        // bottom (170) minus 16.
        EXPECT_EQ(o.pill.bottom(), layout.mediaRect.bottom() - 16) << c.label;
        // The pill is taller than 16 px, so the full 8 px padding applies.
        EXPECT_EQ(o.content, o.pill.adjusted(8, 8, -8, -8)) << c.label;
        EXPECT_EQ(o.text.width(), textWidth) << c.label;
        EXPECT_EQ(o.text.right(), o.content.right()) << c.label;
        EXPECT_EQ(o.bar.width(), o.content.width() - textWidth - 8) << c.label;
    }
    // Compact cards keep the pill above their text.
    const Delegate::ProgressOverlay compact = Delegate::progressOverlay(layout, 1, 10, font);
    // Text top 171 − 8 gives an exclusive edge at 163, so the pill's last row is 162.
    EXPECT_EQ(compact.pill.bottom(), layout.textRect.top() - 9);
    // Too narrow for a bar: only the centred text; the pill spans the whole area when it is 32 px or less.
    layout.mediaRect = QRect(0, 0, 60, 170);
    // 60 px leaves a 28 px pill and a 12 px content box, with no room for a bar beside the text.
    const Delegate::ProgressOverlay narrow = Delegate::progressOverlay(layout, 0, 42, font);
    EXPECT_TRUE(narrow.shown);
    EXPECT_TRUE(narrow.bar.isEmpty());
    EXPECT_EQ(narrow.text, narrow.content);
    layout.mediaRect = QRect(0, 0, 30, 170);
    // 30 px is at most 32, so there is no side inset.
    EXPECT_EQ(Delegate::progressOverlay(layout, 0, 42, font).pill.width(), 30);
    // Without a media area the card's rectangle is used.
    layout.mediaRect = QRect();
    // The card rectangle starts at 0, so the pill starts at 16.
    EXPECT_EQ(Delegate::progressOverlay(layout, 0, 42, font).pill.left(), 16);
}

TEST(CardDelegate, OptionsComeFromTheCardWithPlaceholdersForKinds)
{
    ensureUx();
    registerResourceCenterCardMetaTypes();
    QStandardItemModel model(4, 1);
    auto put = [&](int row, int state, int kind) {
        ResourceCenterCardViewModel card;
        card.name = QStringLiteral("card %1").arg(row);
        card.thumbnailState = state;
        card.thumbnailKind = kind;
        model.setData(model.index(row, 0), QVariant::fromValue(card), Delegate::CardViewModelRole);
    };
    // Thumbnail state 1 maps to 0, which allows a placeholder for kind 3.
    put(0, 1, 3); // no thumbnail: placeholder
    put(1, 2, 3); // unreadable: no placeholder, state 2
    put(2, 1, 0); // no kind: no placeholder
    // Row 3 holds no card under the card role.
    model.setData(model.index(3, 0), QStringLiteral("Plain"), Qt::UserRole + 3100);

    Delegate delegate(QSize(256, 256), QSize(264, 264));
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 264, 264);
    const UxPreviewCardStyleOption placeholder = delegate.createCardOption(option, model.index(0, 0));
    EXPECT_EQ(placeholder.title, "card 0");
    // State 1 is mapped to the painter's state 0.
    EXPECT_EQ(placeholder.thumbnailState, 0);
    EXPECT_TRUE(bool(placeholder.placeholderPainter));
    EXPECT_EQ(placeholder.cardSize, QSize(256, 256));
    // A 264×264 item inset to 256×260 centres the card at 4,4.
    EXPECT_EQ(placeholder.rect, QRect(4, 4, 256, 256));
    const UxPreviewCardStyleOption unreadable = delegate.createCardOption(option, model.index(1, 0));
    // State 2 is passed through unchanged and blocks the placeholder.
    EXPECT_EQ(unreadable.thumbnailState, 2);
    EXPECT_FALSE(bool(unreadable.placeholderPainter));
    EXPECT_FALSE(bool(delegate.createCardOption(option, model.index(2, 0)).placeholderPainter));
    // No card on the item: the base's option from the item's own roles.
    EXPECT_EQ(delegate.createCardOption(option, model.index(3, 0)).title, "Plain");
}

TEST(CardDelegate, BusyCardsShowTheirPillOverTheMedia)
{
    ensureUx();
    registerResourceCenterCardMetaTypes();
    QStandardItemModel model;
    for (int percent : {-1, 0, 42, 150}) {
        ResourceCenterCardViewModel card;
        card.name = QStringLiteral("Download %1").arg(percent);
        // Row 0 is idle; the other rows are busy with state 3.
        card.progressState = percent < 0 ? 0 : 3;
        card.progressPercent = percent;
        card.thumbnailKind = 3;
        card.actionIds = QStringList{QStringLiteral("pause-download")};
        auto* item = new QStandardItem;
        item->setData(QVariant::fromValue(card), Delegate::CardViewModelRole);
        model.appendRow(item);
    }
    ResourceCenterCardListView view;
    view.setViewMode(QListView::IconMode);
    view.setSpacing(16);
    auto* delegate = new Delegate(QSize(256, 256), QSize(264, 264), &view);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    // Room for four 280 px cells (264 px plus 16 px spacing), plus some margin.
    view.resize(4 * 280 + 40, 320);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // A short wait so the view has painted before it is grabbed.
    QTest::qWait(30);
    const QImage image = view.viewport()->grab().toImage();
    // Saves the grab as a test artifact.
    image.save(tarsilon::test::artifactPath("home-card-progress.png"));

    auto pillOf = [&](int row) {
        QStyleOptionViewItem o;
        o.initFrom(&view);
        o.widget = &view;
        o.rect = view.visualRect(model.index(row, 0));
        const UxPreviewCardStyleOption style = delegate->resolvedCardOption(o, model.index(row, 0));
        // Busy rows must have their actions disabled.
        EXPECT_FALSE(style.actionsEnabled && row > 0) << "busy cards have no buttons";
        // Only the pill's geometry is used. Any non-negative percent gives the same rectangle, so
        // row 0 uses 10.
        return Delegate::progressOverlay(UxPreviewCardPainter::layout(style), 0, row == 0 ? 10 : 1, style.font).pill;
    };
    // Each busy card differs from the idle one (same layout, other place) along its pill.
    for (int row = 1; row < 4; ++row) {
        const QRect pill = pillOf(row);
        // Subtracting this offset maps a point in a busy card to the same spot in the idle card.
        const QPoint shift = view.visualRect(model.index(row, 0)).topLeft() - view.visualRect(model.index(0, 0)).topLeft();
        int differing = 0, total = 0;
        // Samples every 4 px along the pill's centre line, keeping 2 px away from its ends.
        for (int x = pill.left() + 2; x < pill.right() - 2; x += 4, ++total) {
            const QPoint p(x, pill.center().y());
            differing += image.pixelColor(p) != image.pixelColor(p - shift);
        }
        EXPECT_GT(differing, total / 2) << "row " << row;
    }
    // Labels as painted.
    const QFont font = UxTypography::getFont(UxTextStyleBody);
    UxPreviewCardLayout l;
    // Only a media area is set; the labels do not depend on the rest of the layout.
    l.mediaRect = QRect(0, 0, 254, 170);
    QStringList labels;
    for (int percent : {0, 42, 150})
        labels << Delegate::progressOverlay(l, 0, percent, font).label;
    EXPECT_EQ(labels, (QStringList{"0%", "42%", "100%"}));
}

} // namespace
