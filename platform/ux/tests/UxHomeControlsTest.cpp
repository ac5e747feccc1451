/*
 * Drives the home page controls through real events and screen reads. A drop area is fed
 * drag-enter and drop events, and an icon-button delegate in a table is clicked at the rectangles
 * it reports. Table headers are clicked with sorting switched off for one column. Pixels of a
 * subtle table are grabbed to judge the sort arrow and the scroll bar, and a tag and a line edit
 * are checked against the theme. Each test builds its own widgets, so the theme singleton is the
 * only state the tests share.
 */
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxDropFileArea.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxTableView.h>
#include <UxWidgets/UxTag.h>
#include <UxWidgets/UxTheme.h>
#include <WidgetOnScreen.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>
#include <QUrl>

class UxHomeControls : public UxTest
{
};

TEST_F(UxHomeControls, ARealDropSplitsFilesBySuffix)
{
    UxDropFileArea area;
    // Suffixes are given with and without a leading dot and in mixed case; the drop below expects
    // "scan.PLY" to be accepted, so matching ignores case and the dot.
    area.setAcceptedSuffixes({"ply", ".KSX", "json"});
    area.resize(300, 200);
    area.show();
    QSignalSpy dropped(&area, &UxDropFileArea::filesDropped);
    QSignalSpy rejected(&area, &UxDropFileArea::filesRejected);

    QMimeData mime;
    // The three URLs cover three cases: a local file with a space and an upper-case suffix is
    // accepted, a local file with an unlisted suffix is rejected, and a remote URL lands in
    // neither list.
    mime.setUrls({QUrl::fromLocalFile("/data/a b/scan.PLY"), QUrl::fromLocalFile("/data/notes.txt"),
                  QUrl("https://example.invalid/x.ply")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The hover flag that is set on enter must be cleared again by the drop.
    EXPECT_TRUE(area.isDragHovering());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&area, &drop);

    EXPECT_FALSE(area.isDragHovering());
    ASSERT_EQ(dropped.count(), 1);
    // The first argument of the first emission holds the path list, unchanged from the local file
    // path.
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList{"/data/a b/scan.PLY"});
    ASSERT_EQ(rejected.count(), 1);
    EXPECT_EQ(rejected.at(0).at(0).toStringList(), QStringList{"/data/notes.txt"});
}

TEST_F(UxHomeControls, ADragWithoutLocalFilesIsRefused)
{
    UxDropFileArea area;
    QMimeData mime;
    mime.setText("not a file");
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The event is marked unaccepted beforehand, so an accepted result could only come from the
    // area itself.
    enter.setAccepted(false);
    QApplication::sendEvent(&area, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(area.isDragHovering());
}

TEST_F(UxHomeControls, IconButtonsReportClicksOnlyWhenEnabledAndAnswerTheirToolTips)
{
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem;
    // The second button is disabled and carries its own tool tip text, which is what the delegate
    // reports for it; the last field of each entry is the key emitted with a click.
    UxIconButtonDelegate::setIconDataToItem(item, {{QIcon(), "Open", QString(), true, QStringLiteral("open")},
                                                   {QIcon(), "Remove", "Cannot remove <b>now</b>", false, QStringLiteral("remove")}});
    model.setItem(0, 0, item);
    UxTableView table;
    table.setModel(&model);
    auto* delegate = new UxIconButtonDelegate(&table);
    table.setItemDelegateForColumn(0, delegate);
    table.setColumnWidth(0, 200);
    table.resize(260, 120);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QSignalSpy clicks(delegate, &UxIconButtonDelegate::iconButtonClicked);

    QStyleOptionViewItem option;
    option.rect = table.visualRect(model.index(0, 0));
    option.widget = &table;
    // The delegate computes button rectangles from the same item rectangle the view paints, so
    // their centres are valid click points in viewport coordinates.
    const QList<QRect> rects = delegate->buttonRects(option, model.index(0, 0));
    ASSERT_EQ(rects.size(), 2);
    // Clicking the disabled second button first must emit nothing.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rects[1].center());
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rects[0].center());
    ASSERT_EQ(clicks.count(), 1);
    // Argument 1 is the clicked button's position in the list and argument 2 its key.
    EXPECT_EQ(clicks.at(0).at(1).toInt(), 0);
    EXPECT_EQ(clicks.at(0).at(2).toString(), "open");

    EXPECT_EQ(delegate->itemToolTip(model.index(0, 0), rects[0].center(), option), "Open");
    EXPECT_EQ(delegate->itemToolTip(model.index(0, 0), rects[1].center(), option), "Cannot remove <b>now</b>");
    // Shown as plain text: the markup stays visible.
    QHelpEvent help(QEvent::ToolTip, rects[1].center(), table.viewport()->mapToGlobal(rects[1].center()));
    // A real tool tip event goes to the viewport so the view routes it to the delegate; finding
    // the escaped form "&lt;b&gt;" means the text is shown literally, not rendered.
    QApplication::sendEvent(table.viewport(), &help);
    EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;now"));
    QToolTip::hideText();
}

TEST_F(UxHomeControls, AColumnWithSortingOffIgnoresHeaderClicks)
{
    QStandardItemModel model(2, 2);
    model.setItem(0, 0, new QStandardItem("b"));
    model.setItem(1, 0, new QStandardItem("a"));
    UxTableView table;
    table.setModel(&model);
    table.setSortingEnabled(true);
    // Section -1 clears the indicator, so any section shown afterwards can only come from a click.
    table.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table.setColumnSortingEnabled(1, false);
    table.resize(300, 150);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    QHeaderView* header = table.horizontalHeader();
    // The centre of the second section, in header viewport coordinates.
    const QPoint second(header->sectionViewportPosition(1) + header->sectionSize(1) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, second);
    EXPECT_NE(header->sortIndicatorSection(), 1);
    const QPoint first(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    // The click on column 0 proves that header clicks still sort where sorting is allowed.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
}

// On a subtle table over the window's background, as the home page shows it: the sort arrow points the way
// the list runs (down while it runs descending, up ascending), and the vertical scroll bar is a thin thumb on
// the page, not a solid dark bar. Read from the screen.
TEST_F(UxHomeControls, SortArrowFollowsTheOrderAndTheScrollBarIsAThinThumb)
{
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // Forty rows overflow the 320-pixel view, so the vertical scroll bar must appear.
    QStandardItemModel model(40, 2);
    for (int row = 0; row < 40; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("scan_%1.ply").arg(row)));
    auto* table = new UxTableView(&window);
    table->setModel(&model);
    table->setSubtle(true);
    table->setSortingEnabled(true);
    table->setColumnWidth(0, 240);
    table->setGeometry(0, 0, 520, 320);
    window.resize(520, 320);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QHeaderView* header = table->horizontalHeader();

    // The arrow's ink in the right part of the first section, by rows: wide at the top means pointing down.
    const auto arrowPointsDown = [&](bool* found) {
        // Spinning lets the repaint after the indicator change reach the screen before it is
        // grabbed.
        tarsilon::test::spin(50);
        const QImage screen = tarsilon::test::grabScreen();
        const QPoint origin = header->viewport()->mapToGlobal(QPoint(0, 0));
        // The strip is 58 pixels wide, ending 2 pixels short of the first section's right edge and
        // inset 2 pixels top and bottom. With the 240-pixel section it spans x 180 to 237 from the
        // header's origin.
        const QRect area(origin.x() + header->sectionSize(0) - 60, origin.y() + 2, 58, header->height() - 4);
        // The pixel just inside the strip's top-left corner is the header fill that ink is
        // measured against.
        const QRgb fill = screen.pixel(area.left() + 1, area.top() + 1);
        QList<int> widths;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            int ink = 0;
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = screen.pixel(x, y);
                // A pixel counts as ink when its grey level differs from the fill by more than 40.
                ink += std::abs(qGray(p) - qGray(fill)) > 40;
            }
            if (ink > 0)
                widths << ink;
        }
        *found = widths.size() >= 3;
        return *found && widths.first() > widths.last();
    };
    bool found = false;
    for (const auto order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
        SCOPED_TRACE(order == Qt::DescendingOrder ? "descending" : "ascending");
        header->setSortIndicator(0, order);
        const bool down = arrowPointsDown(&found);
        ASSERT_TRUE(found) << "an arrow is drawn";
        EXPECT_EQ(down, order == Qt::DescendingOrder);
    }

    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LE(bar->width(), 10) << "thin";
    const QImage screen = tarsilon::test::grabScreen();
    const QRect area(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    // The thumb's colour as laid over the page.
    const QColor thumbColour = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::ScrollBarThumbColor);
    const QColor page = palette.color(QPalette::Window);
    // The thumb colour may be translucent, so it is blended over the page by its alpha. For
    // example, alpha 0.5 over a page red of 240 with a thumb red of 0 gives 120.
    const double a = thumbColour.alphaF();
    const QColor thumb(int(page.red() * (1 - a) + thumbColour.red() * a), int(page.green() * (1 - a) + thumbColour.green() * a),
                       int(page.blue() * (1 - a) + thumbColour.blue() * a));
    int dark = 0, total = 0, thumbLike = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x, ++total) {
            const QColor c = screen.pixelColor(x, y);
            // Grey below 40 counts as dark; a solid dark bar would cover far more than the 5
            // percent allowed below.
            dark += qGray(c.rgb()) < 40;
            // A pixel is thumb-like when its summed channel distance from the blended colour is
            // under 60.
            thumbLike += std::abs(c.red() - thumb.red()) + std::abs(c.green() - thumb.green())
                             + std::abs(c.blue() - thumb.blue()) < 60;
        }
    EXPECT_LT(dark, total / 20) << "no solid dark bar";
    EXPECT_GT(thumbLike, 0) << "the thumb shows";
}

TEST_F(UxHomeControls, TagAndLineEditFollowTheTheme)
{
    const QFont font;
    // A longer text must give a wider tag, while the height stays fixed at 20.
    const QSize small = UxTag::getTagSizeHint("Current", font, 4);
    EXPECT_GT(UxTag::getTagSizeHint("Currently open", font, 4).width(), small.width());
    EXPECT_EQ(small.height(), 20);

    for (const auto mode : {UxTheme::Light, UxTheme::Dark}) {
        // The theme is switched first and the line edit built afterwards, so the edit takes that
        // mode's palette.
        UxTheme::getInstance()->setThemeMode(mode);
        UxLineEdit edit;
        edit.setClearButtonVisible(true);
        EXPECT_TRUE(edit.getClearButtonVisible());
        const QColor text = edit.palette().color(QPalette::Text);
        // Text lighter than mid grey is expected only in dark mode.
        EXPECT_EQ(luminance(text) > 0.5, mode == UxTheme::Dark);
    }
}
