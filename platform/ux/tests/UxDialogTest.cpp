/*
 * Tests the dialog family and the frameless window on a live display. The message dialog checks
 * cover custom and standard button codes, Return, Escape and the title-bar close, the
 * environment-driven test answers, and the answer given when the display check fails. Further
 * checks cover plain-text labels, the parent mask dimming whatever the parent shows (embedded
 * windows included), and texts that must fit, wrap, stay selectable and scroll. Most dialog tests
 * go through execWith, which queues the interaction on the event loop so that exec() can block
 * while the action runs once the dialog is visible. On-screen checks poll with waitUntil because
 * what the screen shows can lag behind the widget calls.
 */
#include "UxTestFixture.h"

#include <QtPrinters.h>
#include <TestSupport.h>
#include <UxWidgets/UxDialog.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>
#include <WidgetOnScreen.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLayout>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using tarsilon::test::waitUntil;

namespace {

// Runs `dialog.exec()` while `action` is performed once the dialog shows.
int execWith(UxDialog& dialog, std::function<void()> action)
{
    // singleShot(0) queues the lambda, so it runs inside the event loop that exec() below starts.
    // Waiting for visibility first keeps the action from reaching a dialog that is not yet shown.
    // The dialog is the context object, so Qt drops the call if the dialog is destroyed before the
    // timer fires.
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        waitUntil([&] { return dialog.isVisible(); });
        action();
    });
    // Returns whatever code the action made exec() finish with.
    return dialog.exec();
}

// The three-button quit confirmation of the main window: (text, result code, ordering value).
std::unique_ptr<UxMessageDialog> quitDialog()
{
    // Passes no standard buttons, so every answer comes from the three custom buttons added below.
    auto dialog = std::make_unique<UxMessageDialog>(QStringLiteral("Quit?"), QStringLiteral("The scene closes."),
                                                    QString(), QMessageBox::NoButton, QMessageBox::NoButton, nullptr,
                                                    UxMessageSizeWide);
    // The third argument orders the buttons. Ascending it gives View Downloads (1000), Cancel
    // (1100), Quit (1200), which is the id order 3001, 0, 1 that the first test expects.
    dialog->addCustomButton(QStringLiteral("Quit"), 1, 1200);
    dialog->addCustomButton(QStringLiteral("View Downloads"), 3001, 1000);
    dialog->addCustomButton(QStringLiteral("Cancel"), 0, 1100);
    // Cancel (id 0) is the default, so Return answers 0 and that button is expected to be the
    // primary one.
    dialog->setDefaultButton(0);
    return dialog;
}

} // namespace

using UxDialogTest = UxTest;

TEST_F(UxDialogTest, CustomButtonsAnswerTheirResultCodes)
{
    auto probe = quitDialog();
    EXPECT_EQ(probe->getCustomButtonIds(), (QList<int>{3001, 0, 1}));   // ordered by their ordering value
    EXPECT_TRUE(probe->getCustomButton(0)->getPrimary());

    struct Case {
        const char* name;
        std::function<void(UxMessageDialog&)> act;
        int expected;
    };
    // Each case closes a fresh dialog a different way. Return, Escape and the title-bar close all
    // map to 0, the Cancel id, while done() passes any code through, even a negative one.
    const QList<Case> cases = {
        {"view downloads", [](UxMessageDialog& d) { d.getCustomButton(3001)->click(); }, 3001},
        {"quit", [](UxMessageDialog& d) { d.getCustomButton(1)->click(); }, 1},
        {"cancel", [](UxMessageDialog& d) { d.getCustomButton(0)->click(); }, 0},
        {"return takes the default", [](UxMessageDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }, 0},
        {"escape", [](UxMessageDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0},
        {"title-bar close", [](UxMessageDialog& d) { d.getTitleBarButton(UxFramelessWidget::CloseButton)->click(); }, 0},
        {"done with -2", [](UxMessageDialog& d) { d.done(-2); }, -2},
    };
    for (const Case& c : cases) {
        // A new dialog per case means each exec() starts from a freshly built dialog.
        auto dialog = quitDialog();
        UxMessageDialog* d = dialog.get();
        // d is captured by pointer and c by reference; both outlive the exec() call during which
        // the lambda runs.
        EXPECT_EQ(execWith(*d, [d, &c] { c.act(*d); }), c.expected) << c.name;
        EXPECT_FALSE(d->isVisible()) << c.name;
    }
}

TEST_F(UxDialogTest, StandardButtonsAndTheirEscapeButton)
{
    struct Case {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
        int key;
        int expected;
    };
    // Return answers the default button. Escape answers No or Cancel, whichever the set holds,
    // even when Yes or Retry is the default. With Ok alone, both keys answer Ok.
    const QList<Case> cases = {
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::No, Qt::Key_Return, QMessageBox::No},
        {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, Qt::Key_Escape, QMessageBox::No},
        {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry, Qt::Key_Escape, QMessageBox::Cancel},
        {QMessageBox::Ok, QMessageBox::NoButton, Qt::Key_Escape, QMessageBox::Ok},
        {QMessageBox::Ok, QMessageBox::NoButton, Qt::Key_Return, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        UxMessageDialog dialog(QStringLiteral("Title"), QStringLiteral("Text"), QString(), c.buttons, c.defaultButton);
        // Qt::Key(c.key) turns the stored int back into a key for keyClick.
        EXPECT_EQ(execWith(dialog, [&dialog, &c] { QTest::keyClick(&dialog, Qt::Key(c.key)); }), c.expected);
    }
    UxMessageDialog yesNo(QStringLiteral("Title"), QStringLiteral("Text"), QString(), QMessageBox::Yes | QMessageBox::No);
    // Relabelling keeps the standard value as the button's id, so getCustomButton still finds the
    // button by QMessageBox::No. Clicking Yes still returns QMessageBox::Yes.
    yesNo.setButtonText(QMessageBox::No, QStringLiteral("Keep Editing"));
    EXPECT_EQ(yesNo.getCustomButton(QMessageBox::No)->text(), QStringLiteral("Keep Editing"));
    EXPECT_EQ(execWith(yesNo, [&yesNo] { yesNo.getCustomButton(QMessageBox::Yes)->click(); }), int(QMessageBox::Yes));
}

TEST_F(UxDialogTest, TestAnswerVariableAnswersDialogsInOrder)
{
    // The listed answers are expected to be used one per exec() in order. A standard button name
    // answers the first dialog, 3001 the quit dialog, then -2 the plain one.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Yes, 3001, -2");
    EXPECT_EQ(UxMessageDialog::showMessageDialog(nullptr, QStringLiteral("A"), QStringLiteral("B"), QString(),
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No),
              QMessageBox::Yes);
    auto dialog = quitDialog();
    EXPECT_EQ(dialog->exec(), 3001);
    UxDialog plain;
    EXPECT_EQ(plain.exec(), -2);
    UxDialog again;
    // Past the end of the list the last answer is reused, so a second plain dialog also gets -2.
    EXPECT_EQ(again.exec(), -2);   // the last answer repeats
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    int answer = 0;
    // Once the variable is unset, takeTestAnswer reports that no answer is available.
    EXPECT_FALSE(UxDialog::takeTestAnswer(&answer));
}

// With the display gone (the program's check answers false), a dialog makes no window and is answered as
// if it had been closed: its escape button, whatever the test answers would be.
TEST_F(UxDialogTest, WithoutADisplayADialogShowsNothingAndAnswersItsClose)
{
    // The variable is static so the capture-less lambda handed to setDisplayCheck can read it. It
    // starts true and is switched after the check is installed.
    static bool displayAnswers = true;
    UxDialog::setDisplayCheck([] { return displayAnswers; });
    // Retry is set as a test answer on purpose: the cases below expect it to be ignored while the
    // display check answers false.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Retry");
    displayAnswers = false;
    const struct
    {
        QMessageBox::StandardButtons buttons;
        int expected;
    } cases[] = {{QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel},
                 {QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
                 {QMessageBox::Ok, QMessageBox::Ok}};
    // Each dialog should answer its escape button: Cancel, No, and Ok when Ok is the only button.
    for (const auto& c : cases) {
        UxMessageDialog dialog(QStringLiteral("Title"), QStringLiteral("Text"), QString(), c.buttons);
        EXPECT_EQ(dialog.exec(), c.expected) << int(c.buttons);
        // WA_WState_Created stays unset only if no native window was ever created for the dialog.
        EXPECT_FALSE(dialog.testAttribute(Qt::WA_WState_Created)) << "a window was made";
    }
    auto custom = quitDialog();
    // The quit dialog's escape answer is 0, the Cancel id.
    EXPECT_EQ(custom->exec(), 0);
    EXPECT_FALSE(custom->testAttribute(Qt::WA_WState_Created)) << "a window was made";
    displayAnswers = true;
    UxMessageDialog answered(QStringLiteral("Title"), QStringLiteral("Text"), QString(), QMessageBox::Retry | QMessageBox::Cancel);
    // With the display check true again, the Retry test answer applies once more.
    EXPECT_EQ(answered.exec(), int(QMessageBox::Retry)) << "a display that answers shows the dialog";
    qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    // Clears the check installed above so that it does not reach later tests.
    UxDialog::setDisplayCheck(nullptr);
}

TEST_F(UxDialogTest, DialogsCarryTheirClassNameAndShowTextsPlainly)
{
    // Markup in all three texts checks that each text reaches its label verbatim, not rendered as
    // rich text.
    UxMessageDialog dialog(QStringLiteral("<b>model.ply</b>"), QStringLiteral("<img src=x>"), QStringLiteral("&amp;"));
    EXPECT_TRUE(dialog.inherits("UxDialog"));
    // Comparing staticMetaObject checks that the class is registered under that name itself, not
    // only that inherits() finds it.
    EXPECT_STREQ(UxDialog::staticMetaObject.className(), "UxDialog");
    for (const char* name : {"UxMessageDialogTitle", "UxMessageDialogText", "UxMessageDialogSecondText"}) {
        auto* label = dialog.findChild<UxLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    // The getters return the texts unchanged, entities included.
    EXPECT_EQ(dialog.getMessageTitle(), QStringLiteral("<b>model.ply</b>"));
    EXPECT_EQ(dialog.getMessageSecondText(), QStringLiteral("&amp;"));
}

TEST_F(UxDialogTest, MaskDimsTheParentWhileOpen)
{
    UxFramelessWidget window;
    window.setTransitionAnimationEnabled(false);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The colour at this point is read before, during and after the panel is open, to compare
    // brightness.
    const QPoint probe(250, 300);
    const QColor before = window.grab().toImage().pixelColor(probe);
    UxDialogPanel panel(&window);
    panel.setMaskType(UxDialog::ParentMask);
    panel.resize(300, 200);
    panel.addCustomButton(QStringLiteral("OK"), 1);
    QColor during;
    // The parent is grabbed inside the action, while exec() is running and the mask is up.
    const int result = execWith(panel, [&] {
        during = window.grab().toImage().pixelColor(probe);
        panel.getCustomButton(1)->click();
    });
    EXPECT_EQ(result, 1);
    // While the panel is open the probe must be at least 0.1 darker in luminance. Afterwards it
    // must be exactly the earlier colour, so the mask leaves nothing behind.
    EXPECT_LT(luminance(during), luminance(before) - 0.1);
    EXPECT_EQ(window.grab().toImage().pixelColor(probe), before);
}

namespace {

// An embedded render window as a host embeds one: it draws magenta itself and offers `frame` as the frame
// a layer over it may show (null: none fit to show just now).
class FrameSourceWindow : public QRasterWindow
{
    Q_OBJECT
public:
    // Public, so the test can swap or clear the offered frame at any time.
    QImage frame;
    // Q_INVOKABLE makes the method callable by name through the meta-object system.
    Q_INVOKABLE QImage grabDisplayFrame() const { return frame; }

protected:
    // Magenta marks the window's own drawing, which must never show through the mask; only the
    // offered frame may.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::magenta); }
};

QImage solid(const QColor& c)
{
    // 200×100 matches the container geometry used below.
    QImage image(200, 100, QImage::Format_RGBA8888);
    image.fill(c);
    return image;
}

// What the screen shows at `local` of `widget`.
QColor onScreen(QWidget& widget, const QPoint& local)
{
    const QPoint global = widget.mapToGlobal(local);
    // grabWindow(0, ...) grabs a 1×1 area of the whole screen at the global position. It therefore
    // sees what is really displayed, including any layer over the widget.
    return widget.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    // Alpha is ignored. The default tolerance of 6 per channel absorbs rounding in the blend.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// `c` under the light theme's scrim (black at 30 %).
QColor dimmed(const QColor& c)
{
    // Black at 30% over a colour keeps 70% of each channel; white 255 becomes 178.5, which rounds
    // to 179.
    return QColor(qRound(c.red() * 0.7), qRound(c.green() * 0.7), qRound(c.blue() * 0.7));
}

} // namespace

// On the screen, the mask dims plain content and an embedded window alike, live: a host shown only after
// the dialog, a page filled in later, the embedded window's newer frames (never its own pixels, and the
// last fit frame while it offers none) and a native sibling made after the mask.
TEST_F(UxDialogTest, MaskDimsWhatTheWindowShowsLiveOnScreen)
{
    UxFramelessWidget window;
    window.setTransitionAnimationEnabled(false);
    // The central widget fills with its palette's Window colour, so a later palette change
    // repaints it in a new plain colour.
    auto* central = new QWidget;
    central->setAutoFillBackground(true);
    QPalette palette = central->palette();
    palette.setColor(QPalette::Window, Qt::white);
    central->setPalette(palette);
    auto* source = new FrameSourceWindow;
    source->frame = solid(QColor(200, 40, 40));
    // createWindowContainer embeds source in central and takes ownership of it. Placed at 20,20
    // with size 200×100, it has the same size as the offered frames.
    QWidget* container = QWidget::createWindowContainer(source, central);
    container->setGeometry(20, 20, 200, 100);
    window.setCentralWidget(central);
    window.resize(600, 400);

    UxDialogPanel panel(&window);
    panel.setMaskType(UxDialog::ParentMask);
    panel.resize(200, 120);
    panel.show(); // before its parent window, as with a model given on the command line
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Moves the panel towards the lower right of the window, away from both probe points.
    panel.move(window.mapToGlobal(QPoint(380, 250)));

    // plain lies on the central widget's own background. embedded is the centre of the container:
    // 20+100, 20+50.
    const QPoint plain(300, 300), embedded(120, 70);
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, plain), dimmed(Qt::white)); }, 5000))
        << qPrintable(onScreen(*central, plain).name());
    // The expected colour is the offered red frame, dimmed, not magenta: the mask shows the frame
    // from grabDisplayFrame in place of the window's own pixels.
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, embedded), dimmed(QColor(200, 40, 40))); }, 5000))
        << qPrintable(onScreen(*central, embedded).name());

    source->frame = solid(QColor(40, 200, 40));
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, embedded), dimmed(QColor(40, 200, 40))); }, 5000))
        << "a newer frame shows: " << qPrintable(onScreen(*central, embedded).name());
    // A null frame means none is fit to show. After half a second, the previous green frame must
    // still be the one shown.
    source->frame = QImage();
    QTest::qWait(500);
    EXPECT_TRUE(near(onScreen(*central, embedded), dimmed(QColor(40, 200, 40))))
        << "the last fit frame stays: " << qPrintable(onScreen(*central, embedded).name());

    palette.setColor(QPalette::Window, QColor(0, 0, 220));
    central->setPalette(palette);
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, plain), dimmed(QColor(0, 0, 220))); }, 5000))
        << "repainted content shows dimmed: " << qPrintable(onScreen(*central, plain).name());

    auto* late = new QWidget(central);
    // A native child window created after the mask is up, to check that it stays under the mask,
    // not over it.
    late->setAttribute(Qt::WA_NativeWindow);
    late->setAutoFillBackground(true);
    QPalette yellow = late->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    late->setPalette(yellow);
    late->setGeometry(250, 40, 100, 60);
    late->show();
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, QPoint(300, 70)), dimmed(Qt::yellow)); }, 5000))
        << "a native sibling made later stays under the mask: " << qPrintable(onScreen(*central, QPoint(300, 70)).name());

    // Hiding the panel lifts the mask. The plain content shows its blue undimmed and the embedded
    // window shows its own magenta again.
    panel.hide();
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, plain), QColor(0, 0, 220)); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return near(onScreen(*central, embedded), Qt::magenta); }, 5000))
        << "the window shows itself again: " << qPrintable(onScreen(*central, embedded).name());
}

TEST_F(UxDialogTest, PanelWithoutAutoCloseOnlyReportsClicks)
{
    UxDialogPanel panel;
    // With auto-close off, a button click only emits buttonClicked; the panel stays open until the
    // action accepts it.
    panel.setAutoClose(false);
    UxPushButton* cancel = panel.addCustomButton(QString(), 1, -1);
    QSignalSpy clicked(&panel, &UxDialogPanel::buttonClicked);
    const int result = execWith(panel, [&] {
        cancel->click();
        EXPECT_TRUE(panel.isVisible());
        // exec() is expected to return 1 after accept().
        panel.accept();
    });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(clicked.count(), 1);
    // The signal's first argument carries the clicked button's id.
    EXPECT_EQ(clicked.first().first().toInt(), 1);
}

using UxFramelessTest = UxTest;

TEST_F(UxFramelessTest, TitleBarSlotsAndButtons)
{
    // The argument 7 goes with buttons of types 1, 2 and 4 being present and type 8 absent.
    UxFramelessWidget window(nullptr, 7);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    for (int type : {1, 2, 4})
        EXPECT_NE(window.getTitleBarButton(type), nullptr) << type;
    EXPECT_EQ(window.getTitleBarButton(8), nullptr);

    auto* left = new QWidget;
    window.setLeftTitleBarWidget(left, 0);
    EXPECT_EQ(window.getLeftTitleBarWidget(), left);
    EXPECT_EQ(left->window(), &window);
    // QPointer turns null if left is deleted. The checks show that replacing the slot hands the
    // old widget back to the window, hidden, and does not delete it.
    QPointer<QWidget> guard(left);
    auto* other = new QWidget;
    window.setLeftTitleBarWidget(other);
    EXPECT_EQ(window.getLeftTitleBarWidget(), other);
    ASSERT_TRUE(guard);                      // taken out, not deleted behind its owner's back
    EXPECT_EQ(left->parentWidget(), &window);
    EXPECT_TRUE(left->isHidden());
    // Null clears the slot.
    window.setLeftTitleBarWidget(nullptr);
    EXPECT_EQ(window.getLeftTitleBarWidget(), nullptr);

    auto* hiddenBack = new QWidget;
    hiddenBack->hide();
    window.setFarLeftTitleBarWidget(hiddenBack);
    window.setTransitionAnimationEnabled(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_FALSE(hiddenBack->isVisible());   // an explicitly hidden widget stays hidden

    QSignalSpy destroyed(&window, &QObject::destroyed);
    // With delete-on-close off, clicking button type 4 leaves a hidden window, not a deleted stack
    // object.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.getTitleBarButton(4)->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(UxFramelessTest, FullScreenRevealsTheTitleBarOverTheContent)
{
    UxFramelessWidget window;
    window.setTransitionAnimationEnabled(false);
    window.setCentralWidget(new QWidget);
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // In a normal window the content starts directly under the title bar.
    EXPECT_EQ(window.getCentralWidget()->y(), window.getTitleBar()->geometry().bottom() + 1);
    QSignalSpy inset(&window, &UxFramelessWidget::titleBarOverlayInsetChanged);

    // Auto-reveal is switched on before entering full screen.
    window.setAutoRevealTitleBar(true, 5);
    window.showFullScreen();
    ASSERT_TRUE(waitUntil([&] { return window.isFullScreen(); }));
    // In full screen the bar is hidden, the content moves to y 0 and the inset is 0.
    EXPECT_EQ(window.titleBarOverlayInset(), 0);
    EXPECT_EQ(window.getCentralWidget()->y(), 0);
    EXPECT_FALSE(window.getTitleBar()->isVisible());

    // Moving the pointer to y 1 reveals the bar as an overlay. The inset becomes the bar's height
    // while the content stays at y 0, and the signal reports the same value.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, 1)));
    ASSERT_TRUE(waitUntil([&] { return window.titleBarOverlayInset() > 0; }));
    EXPECT_EQ(window.titleBarOverlayInset(), window.getTitleBar()->height());
    EXPECT_TRUE(window.getTitleBar()->isVisible());
    EXPECT_EQ(window.getCentralWidget()->y(), 0);   // the bar lies over the content
    ASSERT_GE(inset.count(), 1);
    EXPECT_EQ(inset.last().first().toInt(), window.titleBarOverlayInset());

    // Moving the pointer to the centre hides the bar again, and the last signal reports 0.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, window.height() / 2)));
    ASSERT_TRUE(waitUntil([&] { return window.titleBarOverlayInset() == 0; }));
    EXPECT_EQ(inset.last().first().toInt(), 0);

    // Leaving full screen brings back the docked bar, with the inset at 0.
    window.exitFullScreen();
    ASSERT_TRUE(waitUntil([&] { return !window.isFullScreen(); }));
    EXPECT_EQ(window.titleBarOverlayInset(), 0);
    EXPECT_TRUE(window.getTitleBar()->isVisible());
}

TEST_F(UxFramelessTest, LayoutListsTitleBarThenContentWithoutPlacingThem)
{
    UxFramelessWidget window;
    window.setTransitionAnimationEnabled(false);
    ASSERT_NE(window.layout(), nullptr);
    auto* first = new QWidget;
    window.setCentralWidget(first);
    auto* content = new QWidget;
    // A second central widget replaces the first; the layout still holds two items, the title bar
    // and then the new content.
    window.setCentralWidget(content);
    ASSERT_EQ(window.layout()->count(), 2);
    EXPECT_EQ(window.layout()->itemAt(0)->widget(), window.getTitleBar());
    EXPECT_EQ(window.layout()->itemAt(1)->widget(), content);

    // The minimum size is cleared before the window is resized to 500×400 and later to 300×200.
    window.setMinimumSize(0, 0);
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The layout only lists the widgets. The window keeps its requested 500×400 and the content
    // sits right under the bar, also after shrinking.
    EXPECT_EQ(window.size(), QSize(500, 400));
    EXPECT_EQ(content->y(), window.getTitleBar()->geometry().bottom() + 1);
    window.resize(300, 200);
    ASSERT_TRUE(waitUntil([&] { return content->width() < 300; }));
    EXPECT_EQ(content->y(), window.getTitleBar()->geometry().bottom() + 1);
}

// A message dialog whose texts and button labels are set after it was built (built with empty texts, as the
// setup program's notices are) shows them as one built with them: every label and button whole on screen,
// at the same size.
TEST_F(UxDialogTest, TextsSetAfterBuildingAreShownWholeAtTheSizeTheyNeed)
{
    const QString title = QStringLiteral("Installation Location Unavailable");
    const QString text = QStringLiteral("The previous installation drive is unavailable. Reconnect it and check again, "
                                        "or choose a new installation location.");
    const QString second = QStringLiteral("Choosing a new location leaves the old files untouched and replaces the "
                                          "installation registration after installation.");
    const QMessageBox::StandardButtons three = QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Cancel;
    const struct
    {
        const char* label;
        QMessageBox::StandardButtons buttons;
        bool late;
    } rows[] = {
        {"one button, texts at construction", QMessageBox::Ok, false},
        {"one button, texts set later", QMessageBox::Ok, true},
        {"three relabelled buttons, texts at construction", three, false},
        {"three relabelled buttons, texts set later", three, true},
    };
    // Maps each button set to the size of the dialog built with its texts. Every set's constructor
    // row comes before its late row, so the late row has a size to compare against.
    QMap<int, QSize> built;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::unique_ptr<UxMessageDialog> dialog;
        if (row.late) {
            // Empty texts at construction, then the three setters: the path the rows marked late
            // take.
            dialog = std::make_unique<UxMessageDialog>(QString(), QString(), QString(), row.buttons,
                                                       QMessageBox::NoButton, nullptr, UxMessageSizeStandard);
            dialog->setMessageTitle(title);
            dialog->setMessageText(text);
            dialog->setMessageSecondText(second);
        } else {
            dialog = std::make_unique<UxMessageDialog>(title, text, second, row.buttons, QMessageBox::NoButton, nullptr,
                                                       UxMessageSizeStandard);
        }
        // Both relabel calls run in every row; only the three-button rows hold Retry and Ignore.
        dialog->setButtonText(QMessageBox::Retry, QStringLiteral("Check Again"));
        dialog->setButtonText(QMessageBox::Ignore, QStringLiteral("Choose New Location..."));
        // Collects the three labels and every button as the parts that must be seen whole on
        // screen.
        QList<QWidget*> parts;
        for (const char* name : {"UxMessageDialogTitle", "UxMessageDialogText", "UxMessageDialogSecondText"})
            parts << dialog->findChild<UxLabel*>(QLatin1String(name));
        for (int id : dialog->getCustomButtonIds())
            parts << dialog->getCustomButton(id);
        QString fault;
        QSize size;
        execWith(*dialog, [&] {
            // Polls for up to 10 s, checking every part against a fresh screen grab. If time runs
            // out, fault keeps the message of the first part that failed.
            waitUntil([&] {
                const QImage screen = tarsilon::test::grabScreen();
                for (QWidget* part : parts) {
                    fault = tarsilon::test::notSeenWhole(dialog.get(), part, screen);
                    if (!fault.isEmpty())
                        return false;
                }
                return true;
            }, 10000);
            size = dialog->size();
            // Runs of non-word characters in the row label become dashes to name the saved
            // screenshot.
            const QString name = QString::fromLatin1(row.label).replace(QRegularExpression("\\W+"), "-");
            dialog->grab().save(tarsilon::test::artifactPath(QStringLiteral("ux-message-dialog-%1.png").arg(name)));
            // done(0) ends exec() so the loop moves on to the next row.
            dialog->done(0);
        });
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        // A late row compares against the size stored for its constructed twin; a missing entry
        // would read as an invalid QSize.
        if (row.late)
            EXPECT_EQ(size, built.value(int(row.buttons))) << "as large as the dialog built with its texts";
        else
            built.insert(int(row.buttons), size);
    }
}

namespace {

// Object names of the three message labels, looked up with findChild.
const char* const kMessageLabels[] = {"UxMessageDialogTitle", "UxMessageDialogText", "UxMessageDialogSecondText"};

// One long unbroken name, reused in titles, paths and the selection checks.
const QString kLongName = QStringLiteral("harbour_survey_of_the_second_spring_with_all_its_passes_2026_final");

// Runs the checks of a shown `dialog`, then closes it, also where a fatal one gave up.
void judgeThenClose(UxDialog& dialog, const std::function<void()>& checks)
{
    // A failing ASSERT inside checks only returns from that lambda, so done(0) still runs and
    // exec() does not block.
    checks();
    dialog.done(0);
}

// Drags the mouse with its left button held from `from` to `to` in `widget`.
void drag(QWidget* widget, const QPoint& from, const QPoint& to)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    // The built move event carries Qt::LeftButton in its buttons, so the widget sees a drag in
    // progress. sendEvent delivers it synchronously, before the release.
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

} // namespace

// A message dialog shows every character of its texts however long a run of them goes unbroken (a folder
// named by an id, a number, a name joined by underscores): the run wraps inside itself, each label is as high
// as its lines, and the dialog keeps its width and grows to hold them.
TEST_F(UxDialogTest, TextsShowWholeWhateverRunsTheyCannotBreak)
{
    const struct
    {
        const char* label;
        QString title;
        QString text;
    } rows[] = {
        {"a short path", QStringLiteral("Cannot Open the Model"),
         QStringLiteral("The model could not be found: /srv/scans/site.ply")},
        {"a folder named by an id", QStringLiteral("Cannot Open Download Location"),
         QStringLiteral("The download folder could not be opened: /home/ana/.cache/tarsilon/downloads/"
                        "j-36542270-485d-41f5-8660-98c44046e917-0b5e2c1d7f3a4e6b/root/Alpha")},
        {"a run of digits longer than a line", QStringLiteral("Cannot Open the Folder"),
         QStringLiteral("The folder /srv/%1/root is missing.").arg(QString(90, QLatin1Char('7')))},
        {"a name joined by underscores, in the title too", QStringLiteral("Cannot Open ") + kLongName,
         QStringLiteral("The model could not be found: /home/ana/scans/%1/scan.ply").arg(kLongName)},
    };
    const struct
    {
        int type;
        int width;
    } sizes[] = {{UxMessageSizeCompact, 360}, {UxMessageSizeStandard, 420}, {UxMessageSizeWide, 520}};
    for (const auto& row : rows) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(row.label) + ", " + std::to_string(size.width) + " px");
            // The same text goes in as both the main and the second text, so both labels face the
            // long run.
            UxMessageDialog dialog(row.title, row.text, row.text, QMessageBox::Ok, QMessageBox::NoButton, nullptr,
                                   size.type);
            QString fault;
            execWith(dialog, [&] {
                // An empty fault means every text is seen whole; it is read before done() closes
                // the dialog.
                fault = tarsilon::test::textsNotSeenWholeWithin(&dialog);
                EXPECT_EQ(dialog.width(), size.width);
                for (const char* name : kMessageLabels) {
                    auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
                    // Each label's height must equal heightForWidth at its own width, so no line
                    // is clipped and no space is left over.
                    EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << name;
                }
                dialog.done(0);
            });
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        }
    }
}

// Texts wrapped inside a run stay selectable as they are shown: a drag over the last line selects what that
// line shows (from inside the run), Ctrl+C and the X11 selection take it, a double click selects the run's
// word across its lines, and a drag over the whole label selects the whole text.
TEST_F(UxDialogTest, TextsWrappedInsideARunStaySelectableAsShown)
{
    const QString tail = kLongName + QStringLiteral("/scan.ply");
    const QString text = QStringLiteral("The model could not be found: /home/ana/scans/") + tail;
    UxMessageDialog dialog(QStringLiteral("Cannot Open the Model"), text, QString(), QMessageBox::Ok);
    execWith(dialog, [&] {
        judgeThenClose(dialog, [&] {
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("UxMessageDialogText"));
            EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(&dialog), QString());
            EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
            const int line = label->fontMetrics().lineSpacing();
            // The text should wrap to at least three lines, with 2 px of slack for rounding.
            ASSERT_GE(label->height(), 3 * line - 2) << "the path takes three lines";

            // Dragging from the left of the last line (half a line above the bottom) to the
            // bottom-right corner should select exactly what that line shows.
            const QPoint lastLine(1, label->height() - line / 2);
            const QPoint end(label->width() - 1, label->height() - 2);
            drag(label, lastLine, end);
            const QString shown = label->selectedText();
            // The selection must be a suffix of the tail that is longer than /scan.ply. This shows
            // that the last line begins inside the long name.
            EXPECT_TRUE(tail.endsWith(shown) && shown.size() > QStringLiteral("/scan.ply").size())
                << "the last line as selected: " << shown.toStdString();
            const QColor highlight = label->palette().color(QPalette::Active, QPalette::Highlight);
            const QPoint at = label->mapToGlobal(QPoint(0, 0));
            // More than 10% highlight-coloured pixels in the on-screen strip of the label's last
            // line shows that the selection is drawn.
            EXPECT_TRUE(waitUntil([&] {
                return colorShare(tarsilon::test::grabScreen(), QRect(at + QPoint(0, label->height() - line),
                                                                       QSize(label->width(), line)), highlight, 24) > 0.1;
            })) << "the selection is shown on the last line";
            QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
            EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text() == shown; }))
                << QGuiApplication::clipboard()->text().toStdString();
            // The selection clipboard is only checked where the platform supports one.
            if (QGuiApplication::clipboard()->supportsSelection())
                EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), shown);

            // A double click in the middle of the second-to-last line should select the whole long
            // name, even though it spans lines.
            QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(label->width() / 2, label->height() - line - line / 2));
            EXPECT_EQ(label->selectedText(), kLongName);

            // Dragging from the top-left to the end should select the whole text, with the
            // wrapping adding nothing to it.
            drag(label, QPoint(0, 1), end);
            EXPECT_EQ(label->selectedText(), text);
        });
    });
}

// Texts taller than the screen keep the dialog on the screen's free area, however its parent stands: the
// buttons stay in view and the texts scroll, every line of them reachable.
TEST_F(UxDialogTest, TextsTallerThanTheScreenScrollInsideIt)
{
    UxFramelessWidget parent;
    parent.setTransitionAnimationEnabled(false);
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // The parent is placed at the top-left of the free area, right at the screen's edge.
    parent.move(parent.screen()->availableGeometry().topLeft());
    // 6000 digits make the text far taller than any screen.
    const QString text = QStringLiteral("The folder /srv/%1/root is missing.").arg(QString(6000, QLatin1Char('7')));
    UxMessageDialog dialog(QStringLiteral("Cannot Open the Folder"), text, QString(), QMessageBox::Ok | QMessageBox::Cancel,
                           QMessageBox::NoButton, &parent);
    execWith(dialog, [&] {
        judgeThenClose(dialog, [&] {
            const QRect free = dialog.screen()->availableGeometry();
            auto* label = dialog.findChild<QLabel*>(QStringLiteral("UxMessageDialogText"));
            auto* area = dialog.findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            QString fault;
            EXPECT_TRUE(waitUntil([&] {
                const QImage screen = tarsilon::test::grabScreen();
                // The dialog's frame must lie inside the free area, and every button must be seen
                // whole; fault keeps the first failure.
                fault = free.contains(dialog.frameGeometry()) ? QString() : QStringLiteral("the dialog leaves the screen");
                for (int id : dialog.getCustomButtonIds())
                    if (fault.isEmpty())
                        fault = tarsilon::test::notSeenWhole(&dialog, dialog.getCustomButton(id), screen);
                return fault.isEmpty();
            }, 10000)) << fault.toStdString();
            EXPECT_LE(dialog.height(), free.height());
            // The label keeps its full height; only the scroll area's viewport is limited.
            EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
            EXPECT_LE(label->width(), area->viewport()->width());
            QScrollBar* bar = area->verticalScrollBar();
            EXPECT_TRUE(bar->isVisible());
            // Scrolled to the end, the label's bottom edge, mapped into the viewport, must not
            // pass the viewport's height.
            bar->setValue(bar->maximum());
            const QPoint bottom = label->mapTo(area->viewport(), QPoint(0, label->height()));
            EXPECT_LE(bottom.y(), area->viewport()->height()) << "the last line scrolls into view";
        });
    });
}

#include "UxDialogTest.moc"
