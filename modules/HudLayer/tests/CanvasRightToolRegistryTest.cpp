/*
 * Drives the canvas-right tool registry through the ToolBarOverlay that owns it, checking both the
 * returned status codes and where each tool ends up on the bar. Each test creates buttons parented
 * to a fixture widget, registers them, and reads back the bar's widgets after its own three to see
 * the contributed order. Refused requests must leave the registry's count and the bar as they
 * were. Unregistering hands the button back to its earlier parent. Calls made from a worker
 * thread, or through a registry whose bar has been deleted, must answer with a status and change
 * nothing.
 */
#include "HudTestSupport.h"

#include "CanvasRightToolRegistry.h"
#include "ToolBarOverlay.h"

#include <UxWidgets/UxPushButton.h>

#include <QBoxLayout>
#include <QGridLayout>
#include <QPointer>
#include <QThread>

#include <memory>

using namespace TarsilonUiContribution;

namespace {

// Builds a registration from an id, a widget and an order. The default order is 200, so a tool
// given no order sorts between the 100 and 300 used in the ordering test.
CanvasRightToolRegistration reg(const QString& id, QWidget* widget, int order = 200)
{
    CanvasRightToolRegistration r;
    r.stableId = id;
    r.order = order;
    r.widget = widget;
    return r;
}

// Creates a button parented to owner whose object name equals its label, so the bar's order can be
// read back by objectName.
UxPushButton* tool(const QString& name, QWidget* owner)
{
    auto* b = new UxPushButton(name, owner);
    b->setObjectName(name);
    return b;
}

// Object names of the bar's widgets after its own three (lock, separator, orbit).
QStringList contributed(const ToolBarOverlay& bar)
{
    QStringList names;
    // Starts at index 3. An empty list therefore means no tool is on the bar.
    for (int i = 3; i < bar.getWidgetCount(); ++i)
        names << bar.getWidget(i)->objectName();
    return names;
}

class CanvasRightToolRegistryTest : public HudTest
{
protected:
    // Held by unique_ptr so a test can destroy the bar partway through with reset() and check what
    // becomes of tools still registered.
    std::unique_ptr<ToolBarOverlay> bar = std::make_unique<ToolBarOverlay>();
    QWidget owner;
    // The registry is reached through the bar rather than built by the fixture.
    CanvasRightToolRegistry* registry() { return bar->registry(); }
};

TEST_F(CanvasRightToolRegistryTest, SortsByOrderThenCaseSensitiveIdAfterTheBarsOwnButtons)
{
    EXPECT_EQ(registry()->registerTool(reg("late", tool("late", &owner), 300)).status, Registered);
    const CanvasRightToolResult early = registry()->registerTool(reg("early", tool("early", &owner), 100));
    EXPECT_EQ(early.status, Registered);
    ASSERT_NE(early.widget, nullptr);
    EXPECT_EQ(early.widget->objectName(), "early");
    EXPECT_EQ(registry()->registerTool(reg("a", tool("a", &owner), 200)).status, Registered);
    EXPECT_EQ(registry()->registerTool(reg("B", tool("B", &owner), 200)).status, Registered);
    // Orders 100, 200, 200 and 300 give early, the two ties, then late. The tie is broken by a
    // case-sensitive id comparison in which 'B' precedes 'a', so the list is not alphabetical
    // ignoring case.
    EXPECT_EQ(contributed(*bar), (QStringList{"early", "B", "a", "late"}));
    // The lock button is still at index 0, so contributed tools never go in front of the bar's own
    // widgets.
    EXPECT_EQ(bar->getWidget(0), bar->lockButton());

    // A new order moves the tool; an update of an unknown id is refused.
    const CanvasRightToolResult moved = registry()->updateTool({"late", 0});
    // Order 0 is below early's 100, so late moves to the front.
    EXPECT_EQ(moved.status, Updated);
    EXPECT_EQ(moved.widget->objectName(), "late");
    EXPECT_EQ(contributed(*bar), (QStringList{"late", "early", "B", "a"}));
    EXPECT_EQ(registry()->updateTool({"nope", 0}).status, NotFound);
    // " x" is not registered, yet the answer is InvalidStableId rather than NotFound, so the id is
    // validated before it is looked up. Likewise, the registered "late" with order 10000 is
    // refused as InvalidOrder.
    EXPECT_EQ(registry()->updateTool({" x", 0}).status, InvalidStableId);
    EXPECT_EQ(registry()->updateTool({"late", 10000}).status, InvalidOrder);
    EXPECT_EQ(contributed(*bar), (QStringList{"late", "early", "B", "a"}));
}

TEST_F(CanvasRightToolRegistryTest, RefusalsLeaveRegistryAndBarUnchanged)
{
    UxPushButton* first = tool("first", &owner);
    ASSERT_EQ(registry()->registerTool(reg("first", first)).status, Registered);
    QWidget plain;
    struct Case {
        const char* what;
        CanvasRightToolRegistration registration;
        int status;
    };
    // Each case breaks exactly one rule: an id already in use, a widget already registered under
    // another id, an order outside the accepted range, an id that is empty or has surrounding
    // white space, a plain QWidget instead of a button, or no widget at all.
    const Case cases[] = {
        {"duplicate id", reg("first", tool("other", &owner)), DuplicateStableId},
        {"duplicate widget", reg("second", first), DuplicateWidget},
        {"order -1", reg("neg", tool("neg", &owner), -1), InvalidOrder},
        {"order 10000", reg("big", tool("big", &owner), 10000), InvalidOrder},
        {"leading space", reg(" x", tool("lead", &owner)), InvalidStableId},
        {"trailing space", reg("x ", tool("trail", &owner)), InvalidStableId},
        {"empty id", reg("", tool("empty", &owner)), InvalidStableId},
        {"plain widget", reg("plain", &plain), InvalidArgument},
        {"no widget", reg("none", nullptr), InvalidArgument},
    };
    for (const Case& c : cases) {
        const CanvasRightToolResult r = registry()->registerTool(c.registration);
        // Every refusal must echo the requested id, return no widget, keep the count at 1, and
        // leave only "first" on the bar.
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.stableId, c.registration.stableId) << c.what;
        EXPECT_EQ(r.widget, nullptr) << c.what;
        EXPECT_EQ(registry()->count(), 1) << c.what;
        EXPECT_EQ(contributed(*bar), QStringList{"first"}) << c.what;
    }
    // 9999 is accepted while 10000 was refused above, so the upper bound of the order range is
    // inclusive at 9999.
    EXPECT_EQ(registry()->registerTool(reg("max", tool("max", &owner), 9999)).status, Registered);
}

TEST_F(CanvasRightToolRegistryTest, DeletedButtonIsForgottenAndUnregisterHandsTheButtonBack)
{
    // QPointer becomes null when the button is deleted, so the test can delete it without leaving
    // a dangling pointer.
    QPointer<UxPushButton> doomed = tool("doomed", &owner);
    ASSERT_EQ(registry()->registerTool(reg("tool", doomed)).status, Registered);
    // The button is deleted while still registered. The registry must forget the id on its own,
    // without an unregister, and the same id is reused just below.
    delete doomed;
    EXPECT_FALSE(registry()->contains("tool"));
    EXPECT_EQ(registry()->unregisterTool("tool").status, NotFound);
    QPointer<UxPushButton> again = tool("again", &owner);
    ASSERT_EQ(registry()->registerTool(reg("tool", again)).status, Registered);

    // A successful unregister takes the button off the bar and sets its parent back to owner, as
    // the next checks expect.
    const OperationResult removed = registry()->unregisterTool("tool");
    EXPECT_EQ(removed.status, Unregistered);
    EXPECT_EQ(bar->getWidgetIndex(again), -1);
    EXPECT_EQ(again->parentWidget(), &owner);
    EXPECT_TRUE(contributed(*bar).isEmpty());
    // Ids with surrounding white space are refused on unregister too.
    EXPECT_EQ(registry()->unregisterTool(" tool").status, InvalidStableId);
    // The contributor may register it again.
    EXPECT_EQ(registry()->registerTool(reg("tool", again)).status, Registered);

    // Destroying the bar takes the tool out without deleting it.
    bar.reset();
    // Destroying the bar while "again" is registered must leave the button alive and back under
    // owner.
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again->parentWidget(), &owner);
}

TEST_F(CanvasRightToolRegistryTest, WorkerThreadAndMissingBarAnswerWithoutTouchingAnything)
{
    UxPushButton* button = tool("b", &owner);
    ASSERT_EQ(registry()->registerTool(reg("b", button)).status, Registered);
    CanvasRightToolResult fromWorker;
    OperationResult unregisterFromWorker;
    // QThread::create runs the lambda on a new thread. Even the null-widget registration, which
    // the main thread would refuse as InvalidArgument, answers WrongThread, so the thread check
    // comes before any argument check.
    QThread* worker = QThread::create([&] {
        fromWorker = registry()->registerTool(reg("w", nullptr));
        unregisterFromWorker = registry()->unregisterTool("b");
    });
    worker->start();
    // The lambda writes both results by reference, so they are read only after wait() returns.
    worker->wait();
    delete worker;
    EXPECT_EQ(fromWorker.status, WrongThread);
    EXPECT_EQ(unregisterFromWorker.status, WrongThread);
    EXPECT_TRUE(registry()->contains("b"));

    // A registry whose bar is gone answers 0 with the request's id.
    auto* orphanBar = new UxCommandBar(Qt::Vertical);
    // The registry is built over a UxCommandBar that is deleted before any call. All three
    // operations must then answer NotHandled.
    CanvasRightToolRegistry orphan(orphanBar);
    delete orphanBar;
    EXPECT_EQ(orphan.registerTool(reg("x", tool("x", &owner))), (CanvasRightToolResult{"x", NotHandled}));
    EXPECT_EQ(orphan.updateTool({"x", 1}).status, NotHandled);
    EXPECT_EQ(orphan.unregisterTool("x"), (OperationResult{"x", NotHandled}));
}

// A button that leaves the bar for a grid-laid holder as soon as the bar adopts it: placement fails.
class RestlessButton : public UxPushButton
{
public:
    RestlessButton(QWidget* holder) : UxPushButton(QStringLiteral("restless"), holder), m_holder(holder) {}

protected:
    // On a parent change that takes the button away from m_holder, it moves itself straight back.
    // m_moved limits this to once, so a later adoption would stick.
    void changeEvent(QEvent* event) override
    {
        UxPushButton::changeEvent(event);
        if (event->type() == QEvent::ParentChange && parentWidget() != m_holder && !m_moved) {
            m_moved = true;
            setParent(m_holder);
        }
    }

private:
    QWidget* m_holder;
    // Set on the first move back, so the button returns to its holder only once.
    bool m_moved = false;
};

TEST_F(CanvasRightToolRegistryTest, PlacementFailureIsRolledBack)
{
    ASSERT_EQ(registry()->registerTool(reg("keep", tool("keep", &owner), 100)).status, Registered);
    QWidget holder;
    new QGridLayout(&holder);
    auto* restless = new RestlessButton(&holder);
    // Order 50 would place it ahead of keep. Because the button leaves the bar while being placed,
    // registration must fail and be undone: the id is not registered, the button stays in holder,
    // and the bar still shows only keep.
    const CanvasRightToolResult r = registry()->registerTool(reg("restless", restless, 50));
    EXPECT_EQ(r.status, InvalidArgument);
    EXPECT_EQ(r.widget, nullptr);
    EXPECT_FALSE(registry()->contains("restless"));
    EXPECT_EQ(restless->parentWidget(), &holder);
    EXPECT_EQ(contributed(*bar), QStringList{"keep"});
    // The id freed by the rollback can be registered again with an ordinary button.
    EXPECT_EQ(registry()->registerTool(reg("restless", tool("calm", &owner), 50)).status, Registered);
}

} // namespace
