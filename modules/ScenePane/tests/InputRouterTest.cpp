// The application-wide input router in a small main window around the real canvas: real key and mouse
// events, focus moved for real, held fly keys read back from the fly manipulator.
#include "CanvasTestSupport.h"

#include <ScenePaneCanvas/ViewerCanvasInputRouter.h>
#include <ScenePaneNavigation/FlyManipulator.h>
#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxSegmentedControl.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>

using namespace scenepane::test;
using namespace canvasinput;

namespace {

// Counts the key and mouse events an object receives after the application-wide filters.
class EventCounter : public QObject
{
public:
    // Filters installed on the target run after filters installed on the application, so this
    // counter only sees what the router on qApp lets through. A count of zero means the router
    // took the event away from the target.
    explicit EventCounter(QObject* target) { target->installEventFilter(this); }
    int count(QEvent::Type type) const { return counts.value(int(type)); }
    void reset() { counts.clear(); }

protected:
    // Returning false leaves delivery unchanged. Every event type is tallied, not just keys and
    // mouse events, and count() reads the tally for one type.
    bool eventFilter(QObject*, QEvent* event) override
    {
        counts[int(event->type())] += 1;
        return false;
    }

private:
    // Keyed by the int value of QEvent::Type. QHash::value returns 0 for a type that never
    // arrived.
    QHash<int, int> counts;
};

// Table test of controlKindKeepsKey. For each key, keepers is the bit set of control kinds
// expected to keep that key from the canvas. The inner loop checks every kind against that row's
// bit.
TEST(InputRouterRules, ReservedKeysByControlKind)
{
    struct Row {
        const char* label;
        int key;
        unsigned keepers;
    };
    // Union of every kind the loop below visits. It is used for keys that every control keeps,
    // such as Tab and the arrows.
    const unsigned all = Button | SplitButton | ItemView | ScrollArea | Slider | SegmentedControl;
    // A keepers value of 0 (Space, W, E) means no kind keeps the key. Key_unknown is kept by every
    // kind except SplitButton and ScrollArea.
    const Row rows[] = {
        {"Escape", Qt::Key_Escape, ItemView},
        {"Shift", Qt::Key_Shift, ItemView},
        {"F2", Qt::Key_F2, ItemView},
        {"Tab", Qt::Key_Tab, all},
        {"Backtab", Qt::Key_Backtab, all},
        {"Left", Qt::Key_Left, all},
        {"Up", Qt::Key_Up, all},
        {"Right", Qt::Key_Right, all},
        {"Down", Qt::Key_Down, all},
        {"Return", Qt::Key_Return, Button | SplitButton | ItemView | SegmentedControl},
        {"Enter", Qt::Key_Enter, Button | SplitButton | ItemView | SegmentedControl},
        {"Select", Qt::Key_Select, Button | SplitButton | ItemView | SegmentedControl},
        {"Home", Qt::Key_Home, ItemView | Slider | SegmentedControl},
        {"End", Qt::Key_End, ItemView | Slider | SegmentedControl},
        {"PageUp", Qt::Key_PageUp, ItemView | ScrollArea | Slider | SegmentedControl},
        {"PageDown", Qt::Key_PageDown, ItemView | ScrollArea | Slider | SegmentedControl},
        {"unknown", Qt::Key_unknown, Button | ItemView | Slider | SegmentedControl},
        {"Space", Qt::Key_Space, 0},
        {"W", Qt::Key_W, 0},
        {"E", Qt::Key_E, 0},
    };
    for (const Row& row : rows) {
        // kind doubles on each pass, starting at Button and ending at SegmentedControl. For Home,
        // whose keepers are ItemView | Slider | SegmentedControl, the Button pass expects false
        // and the Slider pass expects true.
        for (unsigned kind = Button; kind <= SegmentedControl; kind <<= 1)
            EXPECT_EQ(controlKindKeepsKey(ControlKind(kind), row.key), (row.keepers & kind) != 0)
                << row.label << " for kind " << kind;
    }
}

// Kinds are looked up on the focused widget and its parents. A null widget reserves no key and is
// no text input.
TEST(InputRouterRules, ControlsAreFoundUpTheParentsAndUxClassesByName)
{
    QScrollArea area;
    auto* inner = new QWidget;
    area.setWidget(inner);
    // inner is a plain widget. It keeps PageDown only through its scroll-area ancestor, and
    // ScrollArea keeps PageDown but not Home, as in the table above.
    EXPECT_TRUE(isKeyReservedByFocusedWidget(inner, Qt::Key_PageDown));
    EXPECT_FALSE(isKeyReservedByFocusedWidget(inner, Qt::Key_Home));

    // The segmented control is no button, yet it keeps Home; a push button does not.
    UxSegmentedControl segments;
    QPushButton button;
    EXPECT_EQ(controlKinds(&segments), unsigned(SegmentedControl));
    EXPECT_TRUE(isKeyReservedByFocusedWidget(&segments, Qt::Key_Home));
    EXPECT_FALSE(isKeyReservedByFocusedWidget(&button, Qt::Key_Home));
    // Return is in Button's keepers, while Home is not.
    EXPECT_TRUE(isKeyReservedByFocusedWidget(&button, Qt::Key_Return));
    // A list view is an item view and a scroll area at once.
    QListWidget list;
    EXPECT_EQ(controlKinds(&list), unsigned(ItemView | ScrollArea));
    // F2 is kept through the ItemView bit alone.
    EXPECT_TRUE(isKeyReservedByFocusedWidget(&list, Qt::Key_F2));
    EXPECT_FALSE(isKeyReservedByFocusedWidget(nullptr, Qt::Key_Left));

    QComboBox combo;
    QLineEdit edit;
    // A plain child of a line edit counts as a text input, so text inputs are found up the parents
    // as well.
    auto* inEdit = new QWidget(&edit);
    EXPECT_TRUE(isTextInputWidget(&combo));
    EXPECT_TRUE(isTextInputWidget(inEdit));
    EXPECT_FALSE(isTextInputWidget(&button));
    EXPECT_FALSE(isTextInputWidget(nullptr));
}

// A real top-level window holds the canvas in a native window container, beside a tool button, a
// line edit, a combo box, a slider and a focusable label. The router is installed as an
// application-wide event filter and told about the canvas.
class InputRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!onOwnDisplay())
            GTEST_SKIP() << "runs only on an X server of its own (tests/support/run-on-display.sh)";
        // Tests read whether the focus indicator shows through
        // UxFocusIndicatorHelper::getFocusIndicatorVisible.
        UxFocusIndicatorHelper::install();
        window = std::make_unique<QWidget>();
        // The canvas is a window, not a widget. It is embedded through createWindowContainer, and
        // the container owns it.
        canvas = new HexarCanvas();
        auto* layout = new QHBoxLayout(window.get());
        container = QWidget::createWindowContainer(canvas, window.get());
        // StrongFocus lets setFocus and Tab land on the container. WA_NativeWindow gives the
        // container its own window handle, which the double-click test reads and expects to be the
        // canvas's parent.
        container->setFocusPolicy(Qt::StrongFocus);
        container->setAttribute(Qt::WA_NativeWindow, true);
        container->setMinimumSize(240, 180);
        layout->addWidget(container, 1);
        toolButton = new QToolButton(window.get());
        toolButton->setText("Tool");
        toolButton->setFocusPolicy(Qt::StrongFocus);
        lineEdit = new QLineEdit(window.get());
        combo = new QComboBox(window.get());
        combo->addItems({"one", "two"});
        slider = new QSlider(Qt::Horizontal, window.get());
        slider->setRange(0, 100);
        slider->setValue(50);
        label = new QLabel("Label", window.get());
        label->setFocusPolicy(Qt::StrongFocus);
        // Layout order is container, tool button, line edit, combo, slider, label. Tab from the
        // canvas therefore reaches the tool button, and Shift+Tab wraps round to the label.
        for (QWidget* w : {static_cast<QWidget*>(toolButton), static_cast<QWidget*>(lineEdit),
                           static_cast<QWidget*>(combo), static_cast<QWidget*>(slider), static_cast<QWidget*>(label)})
            layout->addWidget(w);

        router = std::make_unique<ViewerCanvasInputRouter>();
        // As an application filter, the router sees each event before any filter on the target
        // widget. The focusChanged connection feeds it focus moves, such as a click into the line
        // edit.
        qApp->installEventFilter(router.get());
        QObject::connect(qApp, &QApplication::focusChanged, router.get(), &ViewerCanvasInputRouter::onFocusChanged);
        // Names the container and the canvas that the router routes input to.
        router->setCanvas(container, canvas);

        window->resize(720, 240);
        window->show();
        window->activateWindow();
        // Waits for the window to be active, the canvas exposed and a viewer built before reading
        // the fly manipulator from the canvas.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas));
        ASSERT_TRUE(waitUntil([&] { return bool(canvas->viewer()); }, 30000));
        fly = canvas->flyManipulator();
    }
    void TearDown() override
    {
        // The router is destroyed first, so nothing raised while the window's widgets are
        // destroyed reaches it.
        router.reset();
        window.reset();
    }

    void focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        // Focus moves with native windows can complete later. This polls for up to 30000 ms until
        // the focus widget matches.
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == w; }, 30000));
    }
    // Focus into the container hands window focus on to the canvas window.
    void focusCanvas()
    {
        focus(container);
        // Tests that send keys to the canvas need both the container focused and the canvas as
        // focus window.
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == canvas; }, 30000));
    }
    // Tab out of the canvas focuses `w` at once and asks for the main window's activation, which the X
    // server grants later. Until it does, the canvas stays the focus window: keys still go there, and
    // focus given to the container would move on along the focus chain instead of into the canvas.
    bool tabbedOutTo(QWidget* w)
    {
        // Both conditions must hold: the widget has focus and the main window is the focus window.
        return waitUntil([&] {
            return QApplication::focusWidget() == w && QGuiApplication::focusWindow() == window->windowHandle();
        }, 30000);
    }
    void flyMode()
    {
        // Fly-key tests read hold counts on the fly manipulator, so the switch is asserted before
        // going on.
        canvas->switchManipulatorMode(ViewerCanvasManipulatorMode::Orbit, ViewerCanvasManipulatorMode::Fly, true);
        ASSERT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
    }
    // Hides the focus indicator the way users do: a mouse press.
    void hideFocusIndicator() { QTest::mouseClick(label, Qt::LeftButton); }
    // Number of holds the fly manipulator has for the action; 0 once it is released.
    int held(FlyAction action) const { return fly->holdCount(action); }

    std::unique_ptr<QWidget> window;
    HexarCanvas* canvas = nullptr; // owned by the container
    QWidget* container = nullptr;
    QToolButton* toolButton = nullptr;
    QLineEdit* lineEdit = nullptr;
    QComboBox* combo = nullptr;
    QSlider* slider = nullptr;
    QLabel* label = nullptr;
    std::unique_ptr<ViewerCanvasInputRouter> router;
    // Shared with the canvas, which created it.
    std::shared_ptr<FlyManipulator> fly;
};

// W pressed with the tool button focused goes to the canvas. The button sees no key event at all,
// and W is recorded in the router's pressedKeys.
TEST_F(InputRouterTest, FlyKeysFromAFocusedToolButtonMoveTheCameraAndRepeatedReleasesAreSwallowed)
{
    flyMode();
    focus(toolButton);
    EventCounter atButton(toolButton);
    QTest::keyPress(toolButton, Qt::Key_W);
    EXPECT_EQ(held(FlyAction::MoveForward), 1);
    EXPECT_TRUE(router->pressedKeys().contains(Qt::Key_W));

    // Auto-repeats of the held key are swallowed, presses and releases alike.
    QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QString(), true);
    // The fifth argument marks the event as an auto-repeat.
    QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QString(), true);
    // A repeat arrives as a release followed by a press. Passing the release on would end the
    // hold, so the count must stay at 1.
    QCoreApplication::sendEvent(toolButton, &repeatRelease);
    QCoreApplication::sendEvent(toolButton, &repeatPress);
    EXPECT_EQ(held(FlyAction::MoveForward), 1);

    QTest::keyRelease(toolButton, Qt::Key_W);
    EXPECT_EQ(held(FlyAction::MoveForward), 0);
    EXPECT_TRUE(router->pressedKeys().isEmpty());
    // Zero at the button shows the router took the real press, the release and both repeats.
    EXPECT_EQ(atButton.count(QEvent::KeyPress) + atButton.count(QEvent::KeyRelease), 0);
    // The release went to the canvas once: a second one is the button's.
    QTest::keyRelease(toolButton, Qt::Key_W);
    // With W no longer pressed, the router lets the stray release through.
    EXPECT_EQ(atButton.count(QEvent::KeyRelease), 1);
}

// While the focus indicator shows, Space goes to the focused button. Once a mouse click hides the
// indicator, the router takes Space for the canvas.
TEST_F(InputRouterTest, SpaceStaysWithTheButtonWhileTheFocusIndicatorShows)
{
    focus(toolButton);
    // Tab moves focus off the button, so the next line focuses it again.
    QTest::keyClick(toolButton, Qt::Key_Tab); // keyboard travel: the indicator shows
    ASSERT_TRUE(UxFocusIndicatorHelper::getFocusIndicatorVisible());
    focus(toolButton);
    EventCounter atButton(toolButton);
    QTest::keyPress(toolButton, Qt::Key_Space);
    EXPECT_EQ(atButton.count(QEvent::KeyPress), 1);
    // The press reached the button and was not recorded as a held key.
    EXPECT_FALSE(router->pressedKeys().contains(Qt::Key_Space));
    QTest::keyRelease(toolButton, Qt::Key_Space);

    // Without the indicator the orbit canvas takes Space.
    hideFocusIndicator();
    focus(toolButton);
    atButton.reset();
    QTest::keyPress(toolButton, Qt::Key_Space);
    EXPECT_EQ(atButton.count(QEvent::KeyPress), 0);
    // The button got no press, and the router recorded Space.
    EXPECT_TRUE(router->pressedKeys().contains(Qt::Key_Space));
    QTest::keyRelease(toolButton, Qt::Key_Space);
    EXPECT_TRUE(router->pressedKeys().isEmpty());
}

// Line edits and combo boxes keep every key, even fly keys, arrows, Space and Shift. A held fly
// key is dropped when a click moves focus into a text input.
TEST_F(InputRouterTest, TextInputsKeepEveryKeyAndClickingIntoOneStopsAHeldKey)
{
    flyMode();
    for (QWidget* input : {static_cast<QWidget*>(lineEdit), static_cast<QWidget*>(combo)}) {
        focus(input);
        EventCounter atInput(input);
        // keyClick sends a press and a release per key, so four presses must reach the input.
        for (int key : {int(Qt::Key_W), int(Qt::Key_Left), int(Qt::Key_Space), int(Qt::Key_Shift)})
            QTest::keyClick(input, Qt::Key(key));
        EXPECT_EQ(atInput.count(QEvent::KeyPress), 4) << input->metaObject()->className();
        EXPECT_EQ(held(FlyAction::MoveForward), 0);
        EXPECT_TRUE(router->pressedKeys().isEmpty());
    }
    combo->hidePopup(); // Space opened it
    // Keys go to an open popup whichever window has the focus; it may close a little later.
    ASSERT_TRUE(waitUntil([] { return !QApplication::activePopupWidget(); }, 30000));

    focusCanvas();
    QTest::keyPress(canvas, Qt::Key_W);
    // Holding W from the canvas gives a hold count of 1 before the click.
    ASSERT_EQ(held(FlyAction::MoveForward), 1);
    ASSERT_TRUE(router->pressedKeys().contains(Qt::Key_W));
    // The click puts focus in a text input. The hold drops to 0 and pressedKeys empties without
    // any W release being sent.
    QTest::mouseClick(lineEdit, Qt::LeftButton);
    EXPECT_EQ(held(FlyAction::MoveForward), 0);
    EXPECT_TRUE(router->pressedKeys().isEmpty());
}

TEST_F(InputRouterTest, ArrowsStayWithSliderAndButtonButReachTheCanvasFromALabel)
{
    flyMode();
    focus(slider);
    QTest::keyClick(slider, Qt::Key_Right);
    // The slider keeps Right: its value steps from 50 to 51.
    EXPECT_EQ(slider->value(), 51);
    focus(toolButton);
    EventCounter atButton(toolButton);
    QTest::keyPress(toolButton, Qt::Key_Left);
    // The button receives Left, and the canvas does not start MoveLeft.
    EXPECT_EQ(atButton.count(QEvent::KeyPress), 1);
    EXPECT_EQ(held(FlyAction::MoveLeft), 0);
    QTest::keyRelease(toolButton, Qt::Key_Left);

    focus(label);
    QTest::keyPress(label, Qt::Key_Left);
    int action = -1;
    // A label is no control kind, so Left reaches the canvas. The action bound to Left is looked
    // up rather than assumed.
    ASSERT_TRUE(canvas->findFlyKeyAction(Qt::Key_Left, action));
    EXPECT_EQ(held(FlyAction(action)), 1);
    QTest::keyRelease(label, Qt::Key_Left);
    EXPECT_EQ(held(FlyAction(action)), 0);
}

// Starting in Orbit, a fly key from an overlay control switches the canvas to Fly and holds the
// action at once.
TEST_F(InputRouterTest, AFlyKeyFromAnOverlayInOrbitModeSwitchesToFly)
{
    ASSERT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Orbit);
    focus(toolButton);
    QTest::keyPress(toolButton, Qt::Key_W);
    EXPECT_EQ(canvas->manipulatorMode(), ViewerCanvasManipulatorMode::Fly);
    EXPECT_EQ(held(FlyAction::MoveForward), 1);
    QTest::keyRelease(toolButton, Qt::Key_W);
    EXPECT_EQ(held(FlyAction::MoveForward), 0);
}

TEST_F(InputRouterTest, AModalDialogOrAPopupShownWhileAKeyIsHeldEndsTheMovement)
{
    flyMode();
    struct Case {
        const char* label;
        std::function<std::unique_ptr<QWidget>()> open;
    };
    // Each opener returns an owning pointer, so the dialog or menu closes when it is reset at the
    // end of its iteration.
    const Case cases[] = {
        {"modal dialog",
         [&] {
             auto dialog = std::make_unique<QDialog>(window.get());
             dialog->setModal(true);
             dialog->show();
             return std::unique_ptr<QWidget>(std::move(dialog));
         }},
        {"popup menu",
         [&] {
             auto menu = std::make_unique<QMenu>(window.get());
             menu->addAction("Item");
             menu->popup(window->mapToGlobal(QPoint(10, 10)));
             return std::unique_ptr<QWidget>(std::move(menu));
         }},
    };
    for (const Case& c : cases) {
        focus(toolButton);
        QTest::keyPress(toolButton, Qt::Key_W);
        ASSERT_EQ(held(FlyAction::MoveForward), 1) << c.label;
        std::unique_ptr<QWidget> shown = c.open();
        EXPECT_EQ(held(FlyAction::MoveForward), 0) << c.label;
        EXPECT_TRUE(router->pressedKeys().isEmpty()) << c.label;
        shown.reset();
        // After the popup or dialog closes, the main window is reactivated and awaited, so the
        // next case's focus and key press reach it.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
}

// Tab leaves the canvas for the next widget in the layout. Shift+Tab and Backtab wrap to the last
// one. Ctrl+Tab keeps focus in the canvas.
TEST_F(InputRouterTest, TabAndShiftTabLeaveTheCanvasButCtrlTabDoesNot)
{
    focusCanvas();
    QTest::keyClick(canvas, Qt::Key_Tab);
    ASSERT_TRUE(tabbedOutTo(toolButton));

    focusCanvas();
    QTest::keyClick(canvas, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(tabbedOutTo(label));

    focusCanvas();
    QTest::keyClick(canvas, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(tabbedOutTo(label));

    focusCanvas();
    QTest::keyClick(canvas, Qt::Key_Tab, Qt::ControlModifier);
    // Gives any focus move time to happen before checking that none did.
    spin(50);
    EXPECT_EQ(QGuiApplication::focusWindow(), canvas);
    EXPECT_NE(QApplication::focusWidget(), toolButton);
}

TEST_F(InputRouterTest, TheSecondPressOfADoubleClickOnTheContainerIsSwallowed)
{
    QWindow* native = container->windowHandle();
    ASSERT_NE(native, nullptr);
    // The canvas is a child of the container's native window, so mouse events sent to that window
    // reach the canvas.
    ASSERT_EQ(canvas->parent(), native);
    EventCounter atCanvas(canvas);
    const QPoint inside(container->width() / 2, container->height() / 2);
    QTest::mouseDClick(native, Qt::LeftButton, Qt::NoModifier, inside);
    // Of the double click's two presses, only the first reaches the canvas. The double-click event
    // itself does arrive.
    EXPECT_EQ(atCanvas.count(QEvent::MouseButtonPress), 1);
    EXPECT_EQ(atCanvas.count(QEvent::MouseButtonDblClick), 1);
    // Ends any interaction the press began, so it does not outlive the test.
    canvas->cancelActiveInteraction();
}

} // namespace
