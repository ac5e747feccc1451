/*
 * Tests the canvas status bar's item registry: which error wins when a registration breaks several
 * rules, sorting within the left and right zones, moving an item between zones, removal, widgets
 * destroyed while placed, the bar's own destruction, calls from another thread, and a registry
 * built without a bar.
 */
#include "LabelItem.h"
#include "TarsilonCanvasStatusBar.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace TarsilonUiContribution;

namespace {

// Defaults are order 200 and zone 0, the left area, so each case can break just the rule it is
// after.
CanvasBottomItemRegistration reg(const QString& id, QWidget* widget, int order = 200, int zone = 0)
{
    CanvasBottomItemRegistration r;
    r.stableId = id;
    r.widget = widget;
    r.order = order;
    r.zone = CanvasBottomZone(zone);
    return r;
}

// Reads the widgets' object names in layout order, so the expected lists show the sort order; zone
// 0 is the root layout's first item, any other zone its third.
QStringList idsInZone(TarsilonCanvasStatusBar& bar, int zone)
{
    // The root layout holds the left area, a stretch and the right area.
    auto* area = static_cast<QBoxLayout*>(bar.layout()->itemAt(zone == 0 ? 0 : 2)->layout());
    QStringList ids;
    for (int i = 0; i < area->count(); ++i)
        ids << area->itemAt(i)->widget()->objectName();
    return ids;
}

} // namespace

TEST(CanvasStatusBar, StatusPrecedence)
{
    TarsilonCanvasStatusBar bar;
    CanvasBottomItemRegistry* r = bar.registry();
    QWidget owner;
    QLabel* taken = item("taken");
    taken->setParent(&owner);
    ASSERT_EQ(r->registerItem(reg("taken", taken)).status, Registered);

    QLabel* fresh = item("fresh");
    fresh->setParent(&owner);
    struct Case {
        const char* what;
        CanvasBottomItemRegistration registration;
        int status;
    };
    // Several cases break more than one rule, so the expected status shows which check wins: the
    // zone before the widget, a taken widget before a taken id, the id's shape before the order.
    const Case cases[] = {
        {"zone before a missing widget", reg("z", nullptr, 200, 2), InvalidZone},
        {"missing widget", reg("w", nullptr), InvalidArgument},
        {"widget before id, both taken", reg("taken", taken), DuplicateWidget},
        {"leading blank", reg(" a", fresh), InvalidStableId},
        {"trailing blank", reg("a ", fresh), InvalidStableId},
        {"blank", reg("  ", fresh), InvalidStableId},
        {"order above range", reg("a", fresh, 10000), InvalidOrder},
        {"negative order", reg("a", fresh, -1), InvalidOrder},
        {"id taken", reg("taken", fresh), DuplicateStableId},
    };
    for (const Case& c : cases) {
        const OperationResult result = r->registerItem(c.registration);
        EXPECT_EQ(result.status, c.status) << c.what;
        // Even a refused result echoes the given stable id, blanks included.
        EXPECT_EQ(result.stableId, c.registration.stableId) << c.what;
        // A refused registration leaves the widget where it was.
        EXPECT_EQ(fresh->parentWidget(), &owner) << c.what;
    }
    // 9999 is accepted while 10000 was refused above; a registered widget is reparented to the
    // bar.
    EXPECT_EQ(r->registerItem(reg("edge", fresh, 9999)).status, Registered);
    EXPECT_EQ(fresh->parentWidget(), &bar);
    EXPECT_EQ(r->updateItem({"edge", CanvasBottomZone(7), 1}).status, InvalidZone);
    // An unknown id is NotFound, but the same id with a trailing blank is refused for its shape
    // instead.
    EXPECT_EQ(r->updateItem({"nobody", CanvasStatusLeft, 1}).status, NotFound);
    EXPECT_EQ(r->updateItem({"nobody ", CanvasStatusLeft, 1}).status, InvalidStableId);
    EXPECT_EQ(r->updateItem({"edge", CanvasStatusLeft, -5}).status, InvalidOrder);

    // Off the application's thread nothing is touched.
    OperationResult fromWorker;
    QLabel* other = item("other");
    // The worker calls registerItem; its result is read only after wait() returns.
    std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = r->registerItem(reg("other", other)); }));
    worker->start();
    worker->wait();
    EXPECT_EQ(fromWorker.status, WrongThread);
    EXPECT_EQ(other->parentWidget(), nullptr);
    // Deleted by hand before the stack-held owner and bar are destroyed, so no parent deletes them
    // a second time.
    delete other;
    delete taken;
    delete fresh;
}

TEST(CanvasStatusBar, OrderingZonesAndUpdates)
{
    TarsilonCanvasStatusBar bar;
    CanvasBottomItemRegistry* r = bar.registry();
    ASSERT_EQ(r->registerItem(reg("alpha", item("alpha"))).status, Registered);
    ASSERT_EQ(r->registerItem(reg("Alpha", item("Alpha"))).status, Registered);
    ASSERT_EQ(r->registerItem(reg("first", item("first"), 10)).status, Registered);
    ASSERT_EQ(r->registerItem(reg("right", item("right"), 0, 1)).status, Registered);
    // Capitals sort first; the other zone does not take part.
    EXPECT_EQ(idsInZone(bar, 0), (QStringList{"first", "Alpha", "alpha"}));
    EXPECT_EQ(idsInZone(bar, 1), (QStringList{"right"}));

    // Moving to the right zone with order 500 puts it after "right" (order 0) and removes it from
    // the left list.
    EXPECT_EQ(r->updateItem({"first", CanvasStatusRight, 500}).status, Updated);
    EXPECT_EQ(idsInZone(bar, 0), (QStringList{"Alpha", "alpha"}));
    EXPECT_EQ(idsInZone(bar, 1), (QStringList{"right", "first"}));
}

TEST(CanvasStatusBar, RemovalDestroyedWidgetsAndTheBarGoingAway)
{
    // QPointers let the test see whether the bar deleted widgets it still held.
    QPointer<QLabel> kept = item("kept");
    QPointer<QLabel> dropped = item("dropped");
    QLabel* doomed = item("doomed");
    {
        TarsilonCanvasStatusBar bar;
        CanvasBottomItemRegistry* r = bar.registry();
        ASSERT_EQ(r->registerItem(reg("kept", kept)).status, Registered);
        ASSERT_EQ(r->registerItem(reg("dropped", dropped)).status, Registered);
        ASSERT_EQ(r->registerItem(reg("doomed", doomed)).status, Registered);
        bar.show();
        ASSERT_TRUE(kept->isVisible());

        EXPECT_EQ(r->unregisterItem("dropped").status, Unregistered);
        EXPECT_EQ(r->unregisterItem("dropped").status, NotFound);
        EXPECT_EQ(dropped->parentWidget(), nullptr);
        EXPECT_FALSE(dropped->isVisible());

        // A contributed widget that dies is forgotten without a word; its id is free again.
        delete doomed;
        EXPECT_EQ(idsInZone(bar, 0), (QStringList{"kept"}));
        EXPECT_EQ(r->unregisterItem("doomed").status, NotFound);
        QLabel* again = item("again");
        EXPECT_EQ(r->registerItem(reg("doomed", again)).status, Registered);
        // "again" goes before the block ends, so "kept" is the only placed widget left when the
        // bar is destroyed.
        delete again;
    }
    // The bar hands back what was still placed: unparented and hidden, never deleted.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parentWidget(), nullptr);
    EXPECT_FALSE(kept->isVisible());
    delete kept.data();
    delete dropped.data();
}

TEST(CanvasStatusBar, RegistryWithoutItsBarAnswersNothingHandled)
{
    QHBoxLayout left;
    // Built with a null bar, the registry refuses every call with NotHandled but still echoes the
    // id.
    CanvasBottomItemRegistry orphan(nullptr, &left, nullptr);
    QLabel widget;
    const OperationResult result = orphan.registerItem(reg("x", &widget));
    EXPECT_EQ(result.status, NotHandled);
    EXPECT_EQ(result.stableId, "x");
    EXPECT_EQ(orphan.unregisterItem("x").status, NotHandled);
}
