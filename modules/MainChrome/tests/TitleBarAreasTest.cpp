/*
 * Tests of the title bar's left and right areas, read through the layouts they build. The left
 * area is driven by addWidget with an order and a separator wish, and is checked for ordering,
 * separator slots and what hiding or deleting an item does to them. The right area is driven by
 * registerItem, updateItem and unregisterItem, and is checked for the status of each call, for
 * gaps between visible items, for its own visibility and for widgets handed back unparented.
 */
#include "LabelItem.h"
#include "TarsilonTitleBarAreas.h"

#include <UxWidgets/UxMenuBar.h>
#include <UxWidgets/UxSeparator.h>

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace TarsilonUiContribution;

namespace {

// The container's row as names: "|" a slot with its line, "_" a slot without line, "+" a gap.
QStringList row(QWidget* area, const char* containerName)
{
    // Expects the named container to exist and each of its layout items to hold a widget.
    auto* container = area->findChild<QWidget*>(QString::fromLatin1(containerName));
    QStringList out;
    for (int i = 0; i < container->layout()->count(); ++i) {
        QWidget* w = container->layout()->itemAt(i)->widget();
        // A left-area slot is reported by its line's visibility relative to the slot, so a shown
        // slot whose item asked for no line reads "_".
        if (w->objectName() == "TarsilonTitleBarLeadingGap") {
            auto* line = w->findChild<UxSeparator*>("TarsilonTitleBarLeadingSeparator");
            out << (line->isVisibleTo(w) ? "|" : "_");
        } else if (w->objectName() == "TarsilonRightTitleBarLeadingGap") {
            // Right-area gaps are judged against the container, so any gap left hidden there reads
            // "hidden-gap" and matches no expected row below.
            out << (w->isVisibleTo(container) ? "+" : "hidden-gap");
        } else {
            out << (qobject_cast<UxMenuBar*>(w) ? QStringLiteral("menu") : w->objectName());
        }
    }
    return out;
}

TitleBarRightItemRegistration rightReg(const QString& id, QWidget* widget, int order = 100)
{
    TitleBarRightItemRegistration r;
    r.stableId = id;
    r.widget = widget;
    r.order = order;
    return r;
}

} // namespace

TEST(TitleBarLeftArea, OrderAndSeparatorSlots)
{
    TarsilonTitleBarLeftArea area;
    ASSERT_NE(area.menuBar(), nullptr);
    EXPECT_EQ(row(&area, "TarsilonTitleBarLeftAreaContainer"), (QStringList{"menu"}));

    // Equal orders keep the order of adding, so "early" stays ahead of "tie". The menu bar lands
    // between 50 and 300, and the null widget adds nothing.
    area.addWidget(item("early"), 50, false);
    area.addWidget(item("tie"), 50, true);
    area.addWidget(item("late"), 300, true);
    area.addWidget(nullptr, 1, true);
    // Every item after the first gets a 16 px slot, with a line only when it asked for one.
    EXPECT_EQ(row(&area, "TarsilonTitleBarLeftAreaContainer"),
              (QStringList{"early", "|", "tie", "_", "menu", "|", "late"}));

    // A first item that asked for a separator keeps its slot; re-adding only moves it.
    QLabel* first = area.findChild<QLabel*>("late");
    // Re-adding a widget with order 0 moves it to the front instead of adding it twice; its line
    // shows because it asked for one, and "early" gains a slot without a line.
    area.addWidget(first, 0, true);
    EXPECT_EQ(row(&area, "TarsilonTitleBarLeftAreaContainer"),
              (QStringList{"|", "late", "_", "early", "|", "tie", "_", "menu"}));

    // A hidden item keeps its slot; a destroyed one takes its slot with it.
    area.findChild<QLabel*>("early")->hide();
    EXPECT_EQ(row(&area, "TarsilonTitleBarLeftAreaContainer").size(), 8);
    // Deleting "tie" drops it and its "|" slot, leaving three slots: for late, early and the menu.
    delete area.findChild<QLabel*>("tie");
    EXPECT_EQ(row(&area, "TarsilonTitleBarLeftAreaContainer"), (QStringList{"|", "late", "_", "early", "_", "menu"}));
    EXPECT_EQ(area.findChildren<QWidget*>("TarsilonTitleBarLeadingGap").size(), 3);
}

TEST(TitleBarRightArea, StatusPrecedenceAndReservedButtons)
{
    QPushButton closeButton;
    // The reserved list may hold nulls and repeats; the close button in it is refused as an item.
    TarsilonTitleBarRightArea area({&closeButton, nullptr, &closeButton});
    QPointer<QLabel> a = item("a");
    ASSERT_EQ(area.registerItem(rightReg("a", a)).status, Registered);

    QLabel fresh;
    struct Case {
        const char* what;
        TitleBarRightItemRegistration registration;
        int status;
    };
    // Each case is decided by the first failing check: order 10000 or -1 fails before the null
    // widget is noticed, a whitespace-only id counts as blank, and the taken id is reported before
    // the taken widget.
    const Case cases[] = {
        {"order before a missing widget", rightReg("o", nullptr, 10000), InvalidOrder},
        {"negative order", rightReg("o", nullptr, -1), InvalidOrder},
        {"blank id", rightReg(" ", &fresh), InvalidStableId},
        {"missing widget", rightReg("w", nullptr), InvalidArgument},
        {"id before widget, both taken", rightReg("a", a), DuplicateStableId},
        {"widget taken", rightReg("b", a), DuplicateWidget},
        {"the window's own button", rightReg("close", &closeButton), InvalidArgument},
        {"the area itself", rightReg("self", &area), InvalidArgument},
    };
    for (const Case& c : cases)
        EXPECT_EQ(area.registerItem(c.registration).status, c.status) << c.what;

    OperationResult fromWorker;
    // The refused call leaves "a" registered for the calls below.
    std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = area.unregisterItem("a"); }));
    worker->start();
    worker->wait();
    EXPECT_EQ(fromWorker.status, WrongThread);

    EXPECT_EQ(area.updateItem({"missing", 5}).status, NotFound);
    EXPECT_EQ(area.updateItem({"a", 10000}).status, InvalidOrder);
    EXPECT_EQ(area.updateItem({"a", 5}).status, Updated);
    EXPECT_EQ(area.unregisterItem("a").status, Unregistered);
    EXPECT_EQ(area.unregisterItem("a").status, NotFound);
    // Unregistering leaves the widget alive but unparented, so the test deletes it.
    EXPECT_EQ(a->parentWidget(), nullptr);
    delete a.data();
}

TEST(TitleBarRightArea, GapsOnlyBetweenVisibleItems)
{
    QWidget window;
    // With no item yet the area stays hidden; the first registration shows it.
    auto* area = new TarsilonTitleBarRightArea({}, &window);
    window.show();
    EXPECT_FALSE(area->isVisibleTo(&window));

    ASSERT_EQ(area->registerItem(rightReg("c", item("c"), 30)).status, Registered);
    EXPECT_TRUE(area->isVisibleTo(&window));
    ASSERT_EQ(area->registerItem(rightReg("b", item("b"), 20)).status, Registered);
    ASSERT_EQ(area->registerItem(rightReg("B", item("B"), 20)).status, Registered);
    ASSERT_EQ(area->registerItem(rightReg("a", item("a"), 10)).status, Registered);
    // Ascending by order; at equal order 20, "B" precedes "b" although registered later. No gap
    // precedes the first item.
    EXPECT_EQ(row(area, "TarsilonTitleBarRightAreaContainer"), (QStringList{"a", "+", "B", "+", "b", "+", "c"}));

    // A hidden item loses its gap and none precedes the first visible item.
    area->findChild<QLabel*>("a")->hide();
    area->findChild<QLabel*>("b")->hide();
    // With "a" hidden, "B" is the first visible item and loses its gap; hidden "b" loses its own.
    EXPECT_EQ(row(area, "TarsilonTitleBarRightAreaContainer"), (QStringList{"a", "B", "b", "+", "c"}));

    // Deleting a widget removes its entry and gap; the id can be registered again.
    delete area->findChild<QLabel*>("B");
    EXPECT_EQ(row(area, "TarsilonTitleBarRightAreaContainer"), (QStringList{"a", "b", "c"}));
    // One gap widget per surviving item, and the freed id "B" is accepted again.
    EXPECT_EQ(area->findChildren<QWidget*>("TarsilonRightTitleBarLeadingGap").size(), 3);
    EXPECT_EQ(area->registerItem(rightReg("B", item("B"), 20)).status, Registered);

    // With no visible item left the whole area hides.
    for (QLabel* label : area->findChildren<QLabel*>())
        label->hide();
    EXPECT_FALSE(area->isVisibleTo(&window));

    // The area going away hands the widgets back.
    QList<QPointer<QLabel>> survivors;
    for (QLabel* label : area->findChildren<QLabel*>())
        survivors << label;
    ASSERT_EQ(survivors.size(), 4);
    delete area;
    for (const QPointer<QLabel>& survivor : survivors) {
        ASSERT_TRUE(survivor);
        EXPECT_EQ(survivor->parentWidget(), nullptr);
        delete survivor.data();
    }
}
