/*
 * Checks how ResourceCenterView hosts contributed navigation nodes and header widgets. It covers
 * registration checks, ordering, activation with guards and refusals, fallback when the current
 * node goes, badges, the settings footer, retranslation, and handing widgets back when the view is
 * destroyed. Contributor holds a page parented to its own holder plus a parentless owner, and
 * records each activation context while answering with accept. node() builds a registration whose
 * handler points back at its Contributor, so the Contributor must outlive the registration. The
 * fixture builds and shows a fresh view for each check; no node is current until
 * finalizeRegistrations, after which registrations and removals move the current node at once.
 */
#include "ResourceCenterView.h"

#include <TableTranslator.h>
#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <memory>

using namespace TarsilonUiContribution;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// A contributor's page (a child of its own holder) and owner object.
struct Contributor
{
    // The page starts as a child of holder, so a changed parent shows the view took it, and holder
    // as parent again shows it was handed back.
    Contributor()
        : page(new QWidget(&holder))
        , owner(new QObject)
    {
    }
    // The owner has no parent and is deleted here. When a check has already deleted it, the
    // QPointer is null and the delete does nothing.
    ~Contributor() { delete owner.data(); }
    QWidget holder;
    // Kept in a QPointer so checks can delete the page and still test the pointer afterwards.
    QPointer<QWidget> page;
    QPointer<QObject> owner;
    // Each context passed to the activation handler, in call order.
    QList<ResourceCenterNavigationActivationContext> activations;
    // The handler's answer; false makes this contributor refuse activation.
    bool accept = true;
};

// provider is an int so a value outside the enum, such as 7, can be passed. defaultNode is set
// only for the Home provider, matching what registration accepts. sourceText is the id itself,
// translated in the ResourceCenterNavigation context.
ResourceCenterNavigationNodeRegistration node(const QString& id, Contributor& c, int order = 200,
                                              int provider = Generic)
{
    ResourceCenterNavigationNodeRegistration r;
    r.stableId = id;
    r.provider = static_cast<ResourceCenterNavigationNodeProvider>(provider);
    r.textContext = QStringLiteral("ResourceCenterNavigation");
    r.sourceText = id;
    r.order = order;
    r.pageWidget = c.page;
    r.owner = c.owner;
    r.defaultNode = provider == Home;
    Contributor* contributor = &c;
    // Captures a raw pointer, so the Contributor must stay alive for as long as the view may call
    // this handler.
    r.activationHandler = [contributor](const ResourceCenterNavigationActivationContext& context) {
        contributor->activations << context;
        return contributor->accept;
    };
    return r;
}

ResourceCenterNavigationNodeActivationRequest activation(const QString& id)
{
    ResourceCenterNavigationNodeActivationRequest r;
    r.stableId = id;
    return r;
}

// Collects the stable ids that ResourceCenterNavigationNodeActivated reports.
struct ActivatedListener
{
    ActivatedListener()
    {
        // Takes the first payload element as the stable id and appends it on the GUI thread.
        ZornaEventManager::registerEvent(
            ZornaEventType::ResourceCenterNavigationNodeActivated,
            [this](const QVariant& payload) { ids << payload.toList().value(0).toString(); }, &receiver,
            EventThreadType::GuiThread);
    }
    QStringList delivered()
    {
        // Runs the event loop briefly first, so deliveries queued to the GUI thread are counted.
        spin(30);
        return ids;
    }
    QObject receiver;
    QStringList ids;
};

class ResourceCenterViewTest : public ::testing::Test
{
protected:
    // Initialises the application only if needed and registers meta types once, before any view
    // exists.
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
        registerMetaTypes();
    }

    // The view is set up, translated, placed and shown, and the wait for exposure lets visual
    // rects and mouse clicks on the tree work.
    void SetUp() override
    {
        view = std::make_unique<ResourceCenterView>();
        view->setupUi();
        view->retranslateNavigation();
        view->setGeometry(900, 340, 1000, 700);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Row of a node in the navigation, -1 when it has none.
    int rowOf(const QString& id) const
    {
        // Tree entries are keyed by nodeKey(id); an unknown id yields an invalid index, whose row
        // is -1.
        return view->navigation()->getTreeIndexByNodeId(ResourceCenterView::nodeKey(id)).row();
    }
    QString textOf(const QString& id) const
    {
        const QModelIndex index = view->navigation()->getTreeIndexByNodeId(ResourceCenterView::nodeKey(id));
        return index.data(Qt::DisplayRole).toString();
    }
    QWidget* shownPage() const { return view->navigation()->getPageStack()->currentWidget(); }
    bool shows(const Contributor& c) const { return c.page && c.page->parentWidget() == shownPage(); }
    QString selectedId() const
    {
        const QString key = view->navigation()->getSelectedTreeNodeId();
        // Drops the key prefix to recover the stable id; an empty selection gives an empty id.
        return key.mid(NavigationNodeKeyPrefix.size());
    }

    std::unique_ptr<ResourceCenterView> view;
};

} // namespace

TEST_F(ResourceCenterViewTest, NodesAreOrderedByOrderThenCaseSensitiveIdAndReordered)
{
    // Declaration order (b, a, c) and registration order (a, B, C) both differ from the expected
    // rows, so the rows must come from order and then id.
    Contributor b, a, c;
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("a"), a, 200)).status, Registered);
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("B"), b, 200)).status, Registered);
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("C"), c, 100)).status, Registered);
    EXPECT_EQ(rowOf(QStringLiteral("C")), 0);
    EXPECT_EQ(rowOf(QStringLiteral("B")), 1);   // capitals sort before small letters
    EXPECT_EQ(rowOf(QStringLiteral("a")), 2);
    EXPECT_TRUE(b.page->parentWidget() != &b.holder);   // placed in the view while registered

    view->finalizeRegistrations();
    // C has the lowest order, 100, so it is the first row and, with no default node, becomes
    // current.
    ASSERT_EQ(view->currentNodeStableId(), QStringLiteral("C"));

    ResourceCenterNavigationNodeUpdate update;
    update.stableId = QStringLiteral("a");
    update.order = 50;
    // Moving a to order 50 puts it above C (100), giving rows a, C, B.
    EXPECT_EQ(view->updateNavigationNode(update), OperationResult(QStringLiteral("a"), Updated));
    EXPECT_EQ(rowOf(QStringLiteral("a")), 0);
    EXPECT_EQ(rowOf(QStringLiteral("C")), 1);
    // The current node stays current and shown across the move.
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("C"));
    EXPECT_EQ(selectedId(), QStringLiteral("C"));
    EXPECT_TRUE(shows(c));

    // The id is valid, so -1 is reported as InvalidOrder. An unknown id with a valid order then
    // gives NotFound.
    update.order = -1;
    EXPECT_EQ(view->updateNavigationNode(update).status, InvalidOrder);
    update.stableId = QStringLiteral("missing");
    update.order = 10;
    EXPECT_EQ(view->updateNavigationNode(update).status, NotFound);
}

TEST_F(ResourceCenterViewTest, RegistrationsAreCheckedInTheirOrder)
{
    Contributor first, other;
    // Tools is registered first so later cases can collide with its id, page and owner.
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("Tools"), first)).status, Registered);

    Contributor inner;
    // Reparenting into the view makes this page count as already inside it.
    inner.page->setParent(view.get());   // a page inside the view itself
    Contributor fresh;
    const auto withPage = [&](ResourceCenterNavigationNodeRegistration r, QWidget* page) {
        r.pageWidget = page;
        return r;
    };
    const auto withOwner = [&](ResourceCenterNavigationNodeRegistration r, QObject* owner) {
        r.owner = owner;
        return r;
    };
    const auto withDefault = [&](ResourceCenterNavigationNodeRegistration r, bool d) {
        r.defaultNode = d;
        return r;
    };
    const auto withContext = [&](ResourceCenterNavigationNodeRegistration r, const QString& context) {
        r.textContext = context;
        return r;
    };
    // Most cases use fresh's unused page and owner and change one field, so that field decides the
    // status. Where two checks would fail, the expected status shows which wins: "id taken (page
    // too)" also reuses first's page but reports DuplicateStableId.
    const struct {
        const char* what;
        ResourceCenterNavigationNodeRegistration registration;
        int status;
    } cases[] = {
        {"leading space", node(QStringLiteral(" Tools2"), fresh), InvalidStableId},
        {"blank id", node(QStringLiteral("  "), fresh), InvalidStableId},
        {"order 10000", node(QStringLiteral("X"), fresh, 10000), InvalidOrder},
        {"order -1", node(QStringLiteral("X"), fresh, -1), InvalidOrder},
        {"settings id", node(QStringLiteral("ResourceCenter.Settings"), fresh, 200, Home), ReservedStableId},
        {"settings id, cloud", node(QStringLiteral("ResourceCenter.Settings"), fresh, 200, Cloud), ReservedStableId},
        {"home without default", withDefault(node(QStringLiteral("ResourceCenter.Home"), fresh, 200, Home), false),
         ReservedStableId},
        {"home provider, downloads id", node(QStringLiteral("ResourceCenter.Downloads"), fresh, 200, Home),
         ReservedStableId},
        {"generic with home id", node(QStringLiteral("ResourceCenter.Home"), fresh), ReservedStableId},
        {"generic default", withDefault(node(QStringLiteral("X"), fresh), true), ReservedStableId},
        {"cloud with other id", node(QStringLiteral("X"), fresh, 200, Cloud), ReservedStableId},
        {"unknown provider", node(QStringLiteral("X"), fresh, 200, 7), ReservedStableId},
        {"null page", withPage(node(QStringLiteral("X"), fresh), nullptr), InvalidArgument},
        {"null owner", withOwner(node(QStringLiteral("X"), fresh), nullptr), InvalidArgument},
        {"blank context", withContext(node(QStringLiteral("X"), fresh), QStringLiteral(" ")), InvalidArgument},
        {"id taken (page too)", node(QStringLiteral("Tools"), first), DuplicateStableId},
        {"page taken", withOwner(node(QStringLiteral("X"), first), fresh.owner), DuplicateWidget},
        {"owner taken", withOwner(node(QStringLiteral("X"), fresh), first.owner), DuplicateOwner},
        {"page inside the view", node(QStringLiteral("X"), inner), InvalidArgument},
        {"owner is the view", withOwner(node(QStringLiteral("X"), fresh), view.get()), InvalidArgument},
    };
    for (const auto& c : cases) {
        const OperationResult r = view->registerNavigationNode(c.registration);
        EXPECT_EQ(r.status, c.status) << c.what;
        // Refused results still echo the requested id, whitespace included.
        EXPECT_EQ(r.stableId, c.registration.stableId) << c.what;
    }
    EXPECT_EQ(fresh.page->parentWidget(), &fresh.holder);   // nothing was taken from a refused contributor
    // Order 9999 is accepted where 10000 was refused, so 9999 is the upper bound.
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("Last"), fresh, 9999)).status, Registered);
    // A reserved cloud id with the Cloud provider is accepted, here with order 0.
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("ResourceCenter.Vespira"), other, 0, Cloud)).status,
              Registered);
}

TEST_F(ResourceCenterViewTest, FinalizationActivatesTheDefaultAndLaterHomeBecomesCurrent)
{
    ActivatedListener listener;
    Contributor cloud;
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("ResourceCenter.Vespira"), cloud, 100, Cloud)).status,
              Registered);
    EXPECT_TRUE(view->currentNodeStableId().isEmpty());   // nothing is activated before finalization
    EXPECT_TRUE(view->finalizeRegistrations());
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("ResourceCenter.Vespira"));   // no default: the first
    ASSERT_EQ(cloud.activations.size(), 1);
    EXPECT_EQ(cloud.activations.first().reason, DefaultActivation);
    // The activation event carries the activated node's stable id as its first payload element.
    EXPECT_EQ(listener.delivered(), QStringList{QStringLiteral("ResourceCenter.Vespira")});

    // A default node registered afterwards is made current at once.
    Contributor home;
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("ResourceCenter.Home"), home, 300, Home)).status,
              Registered);
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("ResourceCenter.Home"));
    ASSERT_EQ(home.activations.size(), 1);
    EXPECT_EQ(home.activations.first().reason, DefaultActivation);
    // previousStableId names the node that was current before this activation.
    EXPECT_EQ(home.activations.first().previousStableId, QStringLiteral("ResourceCenter.Vespira"));
    EXPECT_TRUE(shows(home));

    // Any other node registered while something is selected just takes its place.
    Contributor downloads;
    // Downloads has a lower order (50) than Home, yet it neither becomes current nor receives an
    // activation.
    EXPECT_EQ(view->registerNavigationNode(node(QStringLiteral("ResourceCenter.Downloads"), downloads, 50, Cloud)).status,
              Registered);
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("ResourceCenter.Home"));
    EXPECT_TRUE(downloads.activations.isEmpty());

    // Clicking the current node again reports nothing new; a user click on another node does.
    const QModelIndex homeIndex = view->navigation()->getTreeIndexByNodeId(ResourceCenterView::nodeKey(HomeNodeId));
    QTreeView* tree = view->navigation()->getTreeView();
    // Home is already current, so the click adds no event, and Home's count stays at the one from
    // its default activation.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(homeIndex).center());
    EXPECT_EQ(listener.delivered().count(QStringLiteral("ResourceCenter.Home")), 1);
    const QModelIndex downloadsIndex =
        view->navigation()->getTreeIndexByNodeId(ResourceCenterView::nodeKey(DownloadsNodeId));
    // A click on another node activates it with the UserSelection reason and emits the event.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(downloadsIndex).center());
    EXPECT_EQ(view->currentNodeStableId(), DownloadsNodeId);
    ASSERT_EQ(downloads.activations.size(), 1);
    EXPECT_EQ(downloads.activations.first().reason, UserSelection);
    EXPECT_EQ(listener.delivered().last(), DownloadsNodeId);
}

TEST_F(ResourceCenterViewTest, HomeRegisteredAfterAnEmptyFinalizationBecomesCurrent)
{
    // Finalising with no nodes leaves nothing current, so the first Home registration afterwards
    // is activated at once.
    view->finalizeRegistrations();
    Contributor home, cloud;
    EXPECT_EQ(view->registerNavigationNode(node(HomeNodeId, home, 100, Home)).status, Registered);
    EXPECT_EQ(view->currentNodeStableId(), HomeNodeId);
    ASSERT_EQ(home.activations.size(), 1);
    EXPECT_EQ(home.activations.first().reason, DefaultActivation);
    // A node registered while Home is current leaves Home current.
    EXPECT_EQ(view->registerNavigationNode(node(VespiraNodeId, cloud, 200, Cloud)).status, Registered);
    EXPECT_EQ(view->currentNodeStableId(), HomeNodeId);
    EXPECT_EQ(view->requestNavigationNodeActivation(activation(HomeNodeId)).status, Activated);   // already current
    EXPECT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("Nope"))).status, NotFound);
    // The trailing space fails the id check before any lookup, so the status is InvalidStableId,
    // not NotFound.
    EXPECT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("Nope "))).status, InvalidStableId);
}

TEST_F(ResourceCenterViewTest, ARefusingActivationRollsBack)
{
    Contributor first, refusing;
    refusing.accept = false;
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("First"), first, 100)).status, Registered);
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("Refusing"), refusing, 200)).status, Registered);
    view->finalizeRegistrations();
    ASSERT_EQ(view->currentNodeStableId(), QStringLiteral("First"));

    ActivatedListener listener;
    // The handler is called once and returns false. The request reports ActivationRejected, and
    // the current id, the selection and the shown page all stay on First.
    EXPECT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("Refusing"))).status, ActivationRejected);
    ASSERT_EQ(refusing.activations.size(), 1);
    EXPECT_EQ(refusing.activations.first().reason, ContributionRequest);
    EXPECT_EQ(refusing.activations.first().previousStableId, QStringLiteral("First"));
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("First"));
    EXPECT_EQ(selectedId(), QStringLiteral("First"));
    EXPECT_TRUE(shows(first));

    // A selection guard that refuses: the activation is not carried out.
    Contributor guarded;
    ResourceCenterNavigationNodeRegistration r = node(QStringLiteral("Guarded"), guarded, 300);
    // A guard returning false stops the activation even though this contributor's handler would
    // accept.
    r.selectionGuard = [](const ResourceCenterNavigationActivationContext&) { return false; };
    ASSERT_EQ(view->registerNavigationNode(r).status, Registered);
    EXPECT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("Guarded"))).status, ActivationNotApplied);
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("First"));
    EXPECT_TRUE(listener.delivered().isEmpty());
}

TEST_F(ResourceCenterViewTest, ARefusedFirstActivationLeavesTheNavigationEmpty)
{
    view->finalizeRegistrations();
    Contributor refusing;
    refusing.accept = false;
    // With nothing current after an empty finalisation, the new node is activated during
    // registration. Its handler refuses, so registration reports ActivationRejected and the node
    // is taken out again.
    const OperationResult r = view->registerNavigationNode(node(QStringLiteral("Refusing"), refusing));
    EXPECT_EQ(r.status, ActivationRejected);
    EXPECT_EQ(rowOf(QStringLiteral("Refusing")), -1);   // removed again
    // The page goes back to its holder, and the view falls back to its placeholder page.
    EXPECT_EQ(refusing.page->parentWidget(), &refusing.holder);
    EXPECT_TRUE(view->currentNodeStableId().isEmpty());
    EXPECT_TRUE(view->navigation()->getSelectedTreeNodeId().isEmpty());
    EXPECT_EQ(shownPage(), view->navigation()->getPlaceholderPage());
}

TEST_F(ResourceCenterViewTest, RemovingTheCurrentNodeFallsBackToNextThenPreviousThenHome)
{
    Contributor home, a, b, c, d;
    // Home has the highest order, 900, so it is the last row, but as the default it is current
    // after finalisation.
    ASSERT_EQ(view->registerNavigationNode(node(HomeNodeId, home, 900, Home)).status, Registered);
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("A"), a, 100)).status, Registered);
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("B"), b, 200)).status, Registered);
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("C"), c, 300)).status, Registered);
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("D"), d, 400)).status, Registered);
    view->finalizeRegistrations();
    ASSERT_EQ(view->currentNodeStableId(), HomeNodeId);

    // Next in order.
    ASSERT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("C"))).status, Activated);
    // Removing current C hands its page back and activates the next row, D, with the
    // FallbackActivation reason.
    EXPECT_TRUE(view->removeItemByKey(ResourceCenterView::nodeKey(QStringLiteral("C"))));
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("D"));
    EXPECT_EQ(d.activations.last().reason, FallbackActivation);
    EXPECT_EQ(c.page->parentWidget(), &c.holder);   // handed back

    // Previous when the next refuses.
    ASSERT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("B"))).status, Activated);
    d.accept = false;
    // With D refusing, removing current B falls back to the previous row, A.
    EXPECT_TRUE(view->unregisterNavigationNodeRecord(ResourceCenterView::nodeKey(QStringLiteral("B")), false, true));
    EXPECT_EQ(view->currentNodeStableId(), QStringLiteral("A"));

    // Home when neither neighbour takes it.
    Contributor e;
    e.accept = true;
    // E, with order 50, becomes the first row, making it the previous neighbour of A.
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("E"), e, 50)).status, Registered);
    ASSERT_EQ(view->requestNavigationNodeActivation(activation(QStringLiteral("A"))).status, Activated);
    e.accept = false;
    // An unknown key removes nothing and returns false.
    EXPECT_FALSE(view->removeItemByKey(ResourceCenterView::nodeKey(QStringLiteral("nothing"))));
    // Rows are now E, A, D, Home with A current. D (next) and E (previous) both refuse, so
    // deleting A's owner removes A and falls back to Home.
    delete a.owner.data();   // the owner goes: its node goes with it
    EXPECT_EQ(rowOf(QStringLiteral("A")), -1);
    EXPECT_EQ(view->currentNodeStableId(), HomeNodeId);
    EXPECT_EQ(home.activations.last().reason, FallbackActivation);
    EXPECT_EQ(a.page->parentWidget(), &a.holder);

    // None left that takes it: no current node.
    delete e.page.data();   // a destroyed page removes its node without touching the dead page
    EXPECT_EQ(rowOf(QStringLiteral("E")), -1);
    d.accept = false;
    // Only D and Home remain. With D refusing, removing current Home leaves no current node and no
    // selection.
    EXPECT_TRUE(view->removeItemByKey(ResourceCenterView::nodeKey(HomeNodeId)));
    EXPECT_TRUE(view->currentNodeStableId().isEmpty());
    EXPECT_EQ(selectedId(), QString());
    // The record is already gone, so unregistering it again returns false.
    EXPECT_EQ(view->unregisterNavigationNodeRecord(ResourceCenterView::nodeKey(HomeNodeId), false, true), false);
}

TEST_F(ResourceCenterViewTest, BadgesAndActivity)
{
    Contributor c;
    ASSERT_EQ(view->registerNavigationNode(node(DownloadsNodeId, c, 100, Cloud)).status, Registered);
    ResourceCenterNavigationNodeBadgeUpdate badge;
    badge.stableId = DownloadsNodeId;
    const QString key = ResourceCenterView::nodeKey(DownloadsNodeId);
    // Negative counts are shown as 0, while zero and positive counts pass through unchanged, as
    // the pairs list.
    for (const auto& [count, shown] : {std::pair{3, 3}, std::pair{0, 0}, std::pair{5, 5}, std::pair{-2, 0}}) {
        badge.badgeCount = count;
        EXPECT_EQ(view->setNavigationNodeBadge(badge).status, Updated) << count;
        EXPECT_EQ(view->navigation()->getNodeBadgeCount(key), shown) << count;
    }
    badge.stableId = QStringLiteral("Elsewhere");
    // An unknown id gives NotFound.
    EXPECT_EQ(view->setNavigationNodeBadge(badge).status, NotFound);

    ResourceCenterNavigationNodeActivityUpdate activity;
    activity.stableId = DownloadsNodeId;
    activity.activityVisible = true;
    EXPECT_EQ(view->setNavigationNodeActivity(activity).status, Updated);
    activity.stableId = QString();
    // An empty id fails the id check rather than the lookup.
    EXPECT_EQ(view->setNavigationNodeActivity(activity).status, InvalidStableId);
}

TEST_F(ResourceCenterViewTest, HeadersShowTheFirstInOrderAfterFinalization)
{
    QWidget holder;
    auto* later = new QWidget(&holder);
    auto* earlier = new QWidget(&holder);
    const auto header = [](const QString& id, int order, QWidget* w) {
        ResourceCenterHeaderRegistration r;
        r.stableId = id;
        r.order = order;
        r.widget = w;
        return r;
    };
    EXPECT_EQ(view->registerHeader(header(QStringLiteral("Later"), 200, later)).status, Registered);
    EXPECT_EQ(view->registerHeader(header(QStringLiteral("Earlier"), 50, earlier)).status, Registered);
    // The same widget under a new id is refused as DuplicateWidget. A taken id with a new widget
    // is refused as DuplicateStableId.
    EXPECT_EQ(view->registerHeader(header(QStringLiteral("Again"), 50, earlier)).status, DuplicateWidget);
    EXPECT_EQ(view->registerHeader(header(QStringLiteral("Later"), 50, new QWidget(&holder))).status, DuplicateStableId);
    EXPECT_EQ(view->registerHeader(header(QStringLiteral("Null"), 50, nullptr)).status, InvalidArgument);
    EXPECT_EQ(view->registerHeader(header(QStringLiteral("Big"), 10000, new QWidget(&holder))).status, InvalidOrder);
    EXPECT_TRUE(view->currentHeaderStableId().isEmpty());   // hidden until finalization

    view->finalizeRegistrations();
    // The lowest order wins: Earlier at 50 is shown.
    EXPECT_EQ(view->currentHeaderStableId(), QStringLiteral("Earlier"));
    EXPECT_EQ(view->headerStack()->currentWidget(), earlier);
    EXPECT_TRUE(view->headerStack()->isVisibleTo(view.get()));

    ResourceCenterHeaderUpdate update;
    update.stableId = QStringLiteral("Later");
    update.order = 10;
    // Moving Later to order 10 puts it ahead of Earlier, and the shown header switches at once.
    EXPECT_EQ(view->updateHeader(update).status, Updated);
    EXPECT_EQ(view->currentHeaderStableId(), QStringLiteral("Later"));
    update.order = 300;
    // The result is not checked. Once Earlier is removed next, Later is the only header left.
    view->updateHeader(update);

    EXPECT_TRUE(view->removeItemByKey(ResourceCenterView::headerKey(QStringLiteral("Earlier"))));
    // Removal hands the widget back to its original parent.
    EXPECT_EQ(earlier->parentWidget(), &holder);
    EXPECT_EQ(view->currentHeaderStableId(), QStringLiteral("Later"));
    delete later;   // a destroyed widget is forgotten
    // Deleting the last header leaves none current and hides the header stack.
    EXPECT_TRUE(view->currentHeaderStableId().isEmpty());
    EXPECT_FALSE(view->headerStack()->isVisibleTo(view.get()));
}

TEST_F(ResourceCenterViewTest, SettingsFooterTogglesThePanelThroughItsRoute)
{
    QObject route;
    QList<bool> asked;
    bool panelAccepts = true;
    // Registered as a synchronous handler for the panel's visibility requests. It records each
    // requested visibility and answers true only when showing is asked and panelAccepts allows it.
    ZornaEventManager::registerSyncEvent(
        ZornaEventType::SetSettingPanelVisible,
        [&](const QVariant& payload) {
            const bool visible = payload.toList().value(0).toBool();
            asked << visible;
            return QVariant(visible && panelAccepts);
        },
        &route);

    QTreeView* footer = view->navigation()->findChild<QTreeView*>(QStringLiteral("UxNavigationFooter"));
    ASSERT_NE(footer, nullptr);
    // The footer holds one row, the Settings node, outside the main tree.
    ASSERT_EQ(footer->model()->rowCount(), 1);
    EXPECT_EQ(footer->model()->index(0, 0).data().toString(), QStringLiteral("Settings"));
    const QPoint settings = footer->visualRect(footer->model()->index(0, 0)).center();
    const auto selected = [&] { return view->navigation()->getNodeSelected(SettingsNodeId); };

    // The first click asks to show; the answer true marks the node selected.
    QTest::mouseClick(footer->viewport(), Qt::LeftButton, {}, settings);
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_TRUE(view->isSettingsPanelVisible());
    EXPECT_TRUE(selected());
    // The second click asks to hide; the answer false deselects the node.
    QTest::mouseClick(footer->viewport(), Qt::LeftButton, {}, settings);
    EXPECT_EQ(asked, (QList<bool>{true, false}));
    EXPECT_FALSE(selected());

    // The panel refuses to show: the node follows the answer, not the click.
    panelAccepts = false;
    // The third request asks to show, but the answer is false, so the node stays unselected.
    QTest::mouseClick(footer->viewport(), Qt::LeftButton, {}, settings);
    EXPECT_EQ(asked.size(), 3);
    EXPECT_FALSE(selected());

    // The panel reports its own changes; the node follows without asking the route.
    view->setSettingsPanelVisible(true);
    EXPECT_TRUE(selected());
    EXPECT_EQ(asked.size(), 3);
    // The Settings node never becomes the current navigation node.
    EXPECT_TRUE(view->currentNodeStableId().isEmpty());
}

TEST_F(ResourceCenterViewTest, LabelsFollowTheLanguageAndWidgetsGoBackAtDestruction)
{
    Contributor home;
    QWidget headerHolder;
    auto* headerWidget = new QWidget(&headerHolder);
    ResourceCenterNavigationNodeRegistration r = node(HomeNodeId, home, 100, Home);
    // "Home" is looked up in the ResourceCenterNavigation context that node() sets.
    r.sourceText = QStringLiteral("Home");
    ASSERT_EQ(view->registerNavigationNode(r).status, Registered);
    ResourceCenterHeaderRegistration h;
    h.stableId = QStringLiteral("ResourceCenter.Vespira.Account");
    h.widget = headerWidget;
    ASSERT_EQ(view->registerHeader(h).status, Registered);
    view->finalizeRegistrations();
    EXPECT_EQ(textOf(HomeNodeId), QStringLiteral("Home"));

    {
        // "Home" comes from the contributor's context, "Settings" from the view's own.
        tarsilon::test::TableTranslator navigation({{QStringLiteral("Home"), QStringLiteral("主页")}},
                                                   "ResourceCenterNavigation");
        tarsilon::test::TableTranslator own({{QStringLiteral("Settings"), QStringLiteral("设置")}}, "ResourceCenterView");
        // The label is polled until the translator for the contributor's context takes effect. The
        // footer then shows the translation from the view's own context.
        EXPECT_TRUE(waitUntil([&] { return textOf(HomeNodeId) == QStringLiteral("主页"); }));
        QTreeView* footer = view->navigation()->findChild<QTreeView*>(QStringLiteral("UxNavigationFooter"));
        EXPECT_EQ(footer->model()->index(0, 0).data().toString(), QStringLiteral("设置"));
    }

    // A destroyed page leaves its container with the view until the view goes.
    Contributor doomed;
    ASSERT_EQ(view->registerNavigationNode(node(QStringLiteral("Doomed"), doomed, 300)).status, Registered);
    // The page's parent is the container the view created for it, watched through a QPointer.
    QPointer<QWidget> container = doomed.page->parentWidget();
    delete doomed.page.data();
    EXPECT_EQ(rowOf(QStringLiteral("Doomed")), -1);
    // The container outlives both the page's deletion and the node's removal.
    EXPECT_TRUE(container);

    // Destroying the view deletes the kept container and returns each surviving page and header
    // widget to its original parent.
    view.reset();
    EXPECT_FALSE(container);
    EXPECT_EQ(home.page->parentWidget(), &home.holder);
    EXPECT_EQ(headerWidget->parentWidget(), &headerHolder);
}
