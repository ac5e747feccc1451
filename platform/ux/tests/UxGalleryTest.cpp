/*
 * Builds two showcase windows on the frameless window and checks their rendering by pixels in
 * light and dark mode, saving each grab as a test artifact. Gallery holds text styles, button
 * variants, progress bars, a ring and an icon label. Shell puts widgets into the title bar slots,
 * a navigation pane with a bound page, a command bar and badges. The tests compare grabbed pixels
 * with the current theme colours through inkPixels, luminance and colorShare. They also drive a
 * message dialog, notifications placed by host margins, the drop-file overlay and a popup menu.
 * Each pass sets the mode before building fresh widgets.
 */
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxFramelessWidget.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxWidget.h>
#include <UxWidgets/UxCommandBar.h>
#include <UxWidgets/UxDropFileMonitor.h>
#include <UxWidgets/UxMenu.h>
#include <UxWidgets/UxNavigationWidget.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxSeparator.h>

#include <QMimeData>
#include <QUrl>

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

namespace {

// One of each widget, in a frameless window.
struct Gallery {
    UxFramelessWidget window{nullptr, 7};
    // Kept so the test can find where the accent-filled button sits in the grabbed image.
    UxPushButton* primary = nullptr;

    Gallery()
    {
        // Transition animation is off so the window shows its final look at once, before the grab.
        window.setTransitionAnimationEnabled(false);
        window.setWindowTitle(QStringLiteral("Tarsilon Gallery"));
        window.setWindowIcon(UxIcon::getFluentIcon(0xE80F, 16, 16, 16));
        window.setIconVisibility(true);
        window.setSplitLineVisible(true);

        auto* central = new UxWidget;
        auto* root = new QVBoxLayout(central);
        root->setContentsMargins(32, 24, 32, 32);
        root->setSpacing(16);
        // The labels run from style 6 down to 1, largest first.
        for (int style = 6; style >= 1; --style) {
            auto* label = new UxLabel(QStringLiteral("Text style %1 — model.ply").arg(style));
            label->setTextStyle(style);
            root->addWidget(label);
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        primary = new UxPushButton(QStringLiteral("Open File"));
        primary->setIcon(UxIcon::getFluentIcon(0xE8E5, 16, 16, 16));
        primary->setPrimary(true);
        auto* standard = new UxPushButton(QStringLiteral("Cancel"));
        auto* subtle = new UxPushButton(UxIcon::getFluentIcon(0xE838, 16, 16, 16), QStringLiteral("Open Folder"));
        subtle->setSubtle(true);
        auto* iconOnly = new UxPushButton;
        iconOnly->setIcon(UxIcon::getFluentIcon(0xE713, 16, 16, 16));
        iconOnly->setButtonStyle(UxPushButton::IconOnlyStyle);
        auto* compact = new UxPushButton(QStringLiteral("Compact"));
        compact->setDensity(1);
        auto* disabled = new UxPushButton(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        auto* destructive = new UxPushButton(QStringLiteral("Delete"));
        destructive->setDestructive(true);
        // The casts give the initializer list a single element type, QWidget*.
        for (QWidget* w : {static_cast<QWidget*>(primary), static_cast<QWidget*>(standard), static_cast<QWidget*>(subtle),
                           static_cast<QWidget*>(iconOnly), static_cast<QWidget*>(compact),
                           static_cast<QWidget*>(disabled), static_cast<QWidget*>(destructive)})
            row->addWidget(w);
        row->addStretch(1);
        root->addLayout(row);

        auto* progressRow = new QHBoxLayout;
        progressRow->setSpacing(24);
        auto* bar = new UxProgressBar;
        bar->setRange(0, 100);
        bar->setValue(62);
        bar->setProgressBarSizePolicy(1);
        auto* barText = new UxProgressBar;
        barText->setRange(0, 100);
        barText->setValue(35);
        barText->setTextVisible(true);
        auto* bars = new QVBoxLayout;
        bars->setSpacing(12);
        bars->addWidget(bar);
        bars->addWidget(barText);
        progressRow->addLayout(bars, 1);
        auto* ring = new UxProgressRing;
        ring->setFixedSize(96, 96);
        ring->setValue(72);
        progressRow->addWidget(ring);
        auto* logo = new UxIconLabel(UxIcon::getFluentIcon(0xE753, 48, 64, 64));
        logo->setIconSize(QSize(64, 64));
        logo->setFixedSize(72, 72);
        progressRow->addWidget(logo);
        root->addLayout(progressRow);
        // The stretch pushes the rows up and leaves the lower right empty, where the test samples
        // the background colour.
        root->addStretch(1);
        window.setCentralWidget(central);
        // The probes below assume this size. For example, the split-line run from x 100 to x 800
        // fits inside the 960-pixel width.
        window.resize(960, 640);
    }
};

QImage grabWindow(QWidget& w)
{
    // Converting to RGB32 drops alpha, so pixels compare as they appear on screen.
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Pixels in `rect` that clearly differ from `background`.
int inkPixels(const QImage& image, const QRect& rect, const QColor& background)
{
    // Counts pixels whose luminance differs from the background's by more than 0.25, so faint
    // antialiasing is not counted.
    int ink = 0;
    // Clipping to the image keeps a rectangle that reaches past the edge from reading outside it.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qAbs(luminance(image.pixelColor(x, y)) - luminance(background)) > 0.25)
                ++ink;
    return ink;
}

} // namespace

using UxGalleryTest = UxTest;

TEST_F(UxGalleryTest, WindowAndDialogInLightAndDarkMode)
{
    // The mode is set before the gallery is built, and each pass saves its grabs under a light or
    // dark tag.
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        const QString tag = mode == UxTheme::Light ? QStringLiteral("light") : QStringLiteral("dark");
        Gallery g;
        g.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&g.window));
        const QImage image = grabWindow(g.window);
        image.save(artifactPath(QStringLiteral("ux-gallery-%1.png").arg(tag)));

        const QColor bg = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::WindowBackGroundColor);
        const QWidget* titleBar = g.window.getTitleBar();
        // The title bar must be 48 pixels tall. The title-text strip below and the dialog's title
        // probe use that height.
        ASSERT_EQ(titleBar->height(), 48);
        // The title bar is drawn: the close glyph, the title text and the split line below it.
        const QRect closeRect = g.window.getTitleBarButton(UxFramelessWidget::CloseButton)->geometry();
        EXPECT_GT(inkPixels(image, closeRect, bg), 10);
        // The strip 200 pixels wide starting at x 30 covers the icon and title, and must hold more
        // than 30 ink pixels.
        EXPECT_GT(inkPixels(image, QRect(30, 0, 200, 48), bg), 30);
        const QColor divider = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::DividerStrokeColor);
        // The split line is the first row under the title bar. Over 90 percent of a 700-pixel run
        // must match the divider colour within colorShare's tolerance of 4.
        const int splitY = titleBar->geometry().bottom() + 1;
        EXPECT_GT(colorShare(image, QRect(100, splitY, 700, 1), divider, 4), 0.9);
        // The background of the content follows the mode.
        const QColor sample = image.pixelColor(image.width() - 40, image.height() - 40);
        if (mode == UxTheme::Dark)
            EXPECT_LT(luminance(sample), 0.2);
        else
            EXPECT_GT(luminance(sample), 0.85);
        // The primary button is filled with the accent.
        const QRect primaryRect(g.primary->mapTo(&g.window, QPoint(0, 0)), g.primary->size());
        // Role 21 is read by raw number. More than half of the button's rectangle must match it
        // within a tolerance of 10.
        EXPECT_GT(colorShare(image, primaryRect, UxTheme::getInstance()->getCurrentModeSystemColor(21), 10), 0.5);

        // No standard buttons are passed, so only the two custom buttons added next appear, with
        // ids 0 and 1, and id 1 becomes the default.
        UxMessageDialog dialog(QStringLiteral("Quit Tarsilon?"),
                               QStringLiteral("The current scene will be closed."),
                               QStringLiteral("Unsaved camera bookmarks are kept."), QMessageBox::NoButton,
                               QMessageBox::NoButton, &g.window, UxMessageSizeWide);
        dialog.setWindowTitle(QStringLiteral("Tarsilon"));
        dialog.addCustomButton(QStringLiteral("Cancel"), 0, 1100);
        dialog.addCustomButton(QStringLiteral("Quit"), 1, 1200);
        dialog.setDefaultButton(1);
        dialog.setTransitionAnimationEnabled(false);
        // The size is fixed before show, so the grab and the title probe see the final layout.
        dialog.adjustDialogSize();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QImage dialogImage = grabWindow(dialog);
        dialogImage.save(artifactPath(QStringLiteral("ux-gallery-dialog-%1.png").arg(tag)));
        // Probes the dialog's title area, 24 pixels in and 48 down, against the window background
        // colour.
        EXPECT_GT(inkPixels(dialogImage, QRect(24, 48, 300, 40), bg), 30);   // the title text
        dialog.hide();
    }
}

namespace {

// The main-window arrangement: back button, menu bar and a right-slot button in the title bar, a navigation
// pane with pages, a command bar, and notifications over the window.
struct Shell {
    UxFramelessWidget window{nullptr, 7};
    UxNavigationWidget* nav = nullptr;
    UxCommandBar* commands = nullptr;

    Shell()
    {
        window.setTransitionAnimationEnabled(false);
        window.setWindowTitle(QStringLiteral("Tarsilon"));
        window.setWindowIcon(UxIcon::getFluentIcon(0xE753, 16, 16, 16));
        window.setIconVisibility(true);
        window.setSplitLineVisible(true);

        auto* back = new UxPushButton;
        back->setIcon(UxIcon::getFluentIcon(0xE830, 16, 16, 16));
        back->setIconSize(QSize(12, 12));
        back->setButtonStyle(UxPushButton::IconOnlyStyle);
        back->setSubtle(true);
        // Each title-bar slot gets one widget: the back button on the far left, a separator and
        // menu bar on the left, and the settings button on the right.
        window.setFarLeftTitleBarWidget(back, 0);

        auto* left = new QWidget;
        auto* leftLayout = new QHBoxLayout(left);
        leftLayout->setContentsMargins(0, 0, 0, 0);
        leftLayout->setSpacing(0);
        leftLayout->addSpacing(8);
        auto* line = new UxSeparator(Qt::Horizontal);
        line->setMargin(8);
        line->setFixedWidth(1);
        leftLayout->addWidget(line);
        leftLayout->addSpacing(7);
        auto* menuBar = new UxMenuBar;
        menuBar->setHorizontalMargin(0);
        auto* file = new UxMenu(QStringLiteral("File"), menuBar);
        file->addAction(UxIcon::getFluentIcon(0xE8E5, 16, 16, 16), QStringLiteral("Open File..."));
        menuBar->addMenu(file);
        menuBar->addMenu(new UxMenu(QStringLiteral("View"), menuBar));
        leftLayout->addWidget(menuBar);
        window.setLeftTitleBarWidget(left, 0);

        auto* settings = new UxPushButton;
        settings->setIcon(UxIcon::getFluentIcon(0xE713, 16, 16, 16));
        settings->setButtonStyle(UxPushButton::IconOnlyStyle);
        settings->setSubtle(true);
        window.setRightTitleBarWidget(settings, 8);

        nav = new UxNavigationWidget;
        nav->setContentMargins(16, 16, 16, 16);
        // Nodes are inserted at indexes 0 to 2 with string ids, and every later call addresses
        // them only by id.
        nav->insertNodeWithId(0, QStringLiteral("home"), QStringLiteral("Home"), 1, UxIcon::getFluentIcon(0xE80F, 16, 16, 16));
        nav->insertNodeWithId(1, QStringLiteral("cloud"), QStringLiteral("Vespira"), 1, UxIcon::getFluentIcon(0xE753, 16, 16, 16));
        nav->insertNodeWithId(2, QStringLiteral("downloads"), QStringLiteral("Download Center"), 1,
                              UxIcon::getFluentIcon(0xE896, 16, 16, 16));
        nav->addFooterNodeWithId(QStringLiteral("settings"), QStringLiteral("Settings"), true, 0xE713);
        // Downloads gets a badge of 3 and cloud an activity indicator, so both appear in the saved
        // shell grab.
        nav->setNodeBadgeCount(QStringLiteral("downloads"), 3);
        nav->setNodeActivityIndicatorVisible(QStringLiteral("cloud"), true);

        auto* page = new UxWidget;
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(16, 8, 16, 16);
        pageLayout->setSpacing(16);
        auto* title = new UxLabel(QStringLiteral("Recent Models"));
        title->setTextStyle(5);
        pageLayout->addWidget(title);
        commands = new UxCommandBar(Qt::Horizontal);
        for (int glyph : {0xE8E5, 0xE838, 0xE8A7}) {
            auto* b = new UxPushButton;
            b->setIcon(UxIcon::getFluentIcon(glyph, 16, 16, 16));
            b->setButtonStyle(UxPushButton::IconOnlyStyle);
            b->setSubtle(true);
            commands->addButton(b);
        }
        commands->addSeparator();
        auto* sort = new UxPushButton(UxIcon::getFluentIcon(0xE8CB, 16, 16, 16), QStringLiteral("Last Opened"));
        sort->setSubtle(true);
        sort->setDensity(1);
        commands->addButton(sort);
        auto* barRow = new QHBoxLayout;
        barRow->addWidget(commands);
        barRow->addStretch(1);
        pageLayout->addLayout(barRow);
        auto* body = new UxLabel(QStringLiteral("Open a PLY, KSX or glTF model, or drop files here."));
        body->setTextStyle(2);
        pageLayout->addWidget(body);
        pageLayout->addStretch(1);
        // The page is bound to home and home is activated, so the pane shows the page as soon as
        // it appears.
        nav->bindNodeToStackPage(QStringLiteral("home"), page);
        nav->activateNode(QStringLiteral("home"));
        window.setCentralWidget(nav);
        window.resize(1280, 720);
    }
};

} // namespace

// Each mode builds a fresh shell and hosts notifications on it as host 0. It checks where they are
// placed and that one expires, then shows the drop overlay and a menu.
TEST_F(UxGalleryTest, NotificationsAppearAtTheirMarginAndExpire)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        UxTheme::getInstance()->setThemeMode(mode);
        const QString tag = mode == UxTheme::Light ? QStringLiteral("light") : QStringLiteral("dark");
        Shell shell;
        // The safe area's 48-pixel top keeps notifications below the title bar, so their top edge
        // lands at 48 plus the 16-pixel margin.
        m->setHostWidget(&shell.window, 0);
        m->setDefaultPositionMargins(QMargins(16, 16, 16, 16));
        m->setDefaultSafeAreaMargins(QMargins(0, 48, 0, 0));
        shell.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.window));

        // A short success notice (top right) and a lasting failure with an action (top centre).
        const int notice = m->notification(QStringLiteral("Model Loaded"), QStringLiteral("garden_scan.ply"),
                                           UxNotificationSuccess, 0, false, 900);
        // The success notice above has a display time of 900 and must expire. This failure has
        // display time 0 and is still present after the wait.
        MessageBarInfo failure;
        failure.title = QStringLiteral("Loading Failed");
        failure.inlineTextUsed = true;
        // The file name contains angle brackets, and the plain text is derived from the inline
        // text rather than written a second time.
        failure.inlineText = UxNotificationInlineText(QStringLiteral("The file %1 is not a valid model."),
                                                      {QStringLiteral("broken<1>.ply")});
        failure.text = failure.inlineText.getPlainText();
        failure.type = UxNotificationError;
        // Position policy 4 and width mode 1 with a 640 maximum, checked below as a bar centred at
        // the top margin.
        failure.options.positionPolicy = 4;
        failure.options.widthMode = 1;
        failure.options.maxWidth = 640;
        failure.displayTime = 0;
        UxNotificationActionHelper::appendButton(failure, QStringLiteral("View Previous Model"));
        const int failed = m->notificationInterface(failure);
        // Each call must return an id above zero, which is then used to look up the notification's
        // widget and state.
        ASSERT_GT(notice, 0);
        ASSERT_GT(failed, 0);

        QWidget* bar = m->getNotificationWidget(notice);
        ASSERT_NE(bar, nullptr);
        // right() is the last pixel column, hence the width minus the 16 margin minus one. At a
        // width of 1280 that is 1263.
        EXPECT_EQ(bar->geometry().right(), shell.window.width() - 16 - 1);
        EXPECT_EQ(bar->geometry().top(), 48 + 16);
        QWidget* centre = m->getNotificationWidget(failed);
        EXPECT_EQ(centre->geometry().top(), 48 + 16);
        // A tolerance of 2 pixels allows odd widths to round either way.
        EXPECT_NEAR(centre->geometry().center().x(), shell.window.width() / 2, 2);

        const QImage image = grabWindow(shell.window);
        image.save(artifactPath(QStringLiteral("ux-gallery-shell-%1.png").arg(tag)));
        const QColor successFill = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::FunctionSuccessBackgroundColor);
        // A 24 by 6 strip just inside the notice's bottom-right corner, where only its success
        // fill should show.
        const QRect probe(bar->geometry().right() - 40, bar->geometry().bottom() - 12, 24, 6);
        EXPECT_GT(colorShare(image, probe, successFill, 4), 0.9);
        // The dark theme's surface is dark.
        const QColor sample = image.pixelColor(image.width() - 30, image.height() - 30);
        if (mode == UxTheme::Dark) {
            EXPECT_LT(luminance(sample), 0.2);
        }

        // The notice leaves after its display time; the failure stays.
        ASSERT_TRUE(waitUntil([&] { return !m->hasNotification(notice); }, 30000));
        const QImage after = grabWindow(shell.window);
        EXPECT_LT(colorShare(after, probe, successFill, 4), 0.1);
        EXPECT_TRUE(m->hasNotification(failed));
        m->closeNotification(failed);
        // The host and safe-area margins are cleared at the end of each pass, so the next pass
        // starts from its own settings.
        m->removeHostWidget(0);
        m->setDefaultSafeAreaMargins(QMargins());

        // The drop overlay with its two zones.
        UxDropFileMonitor drops;
        // The overlay watches the navigation widget's events and covers the whole window. Its two
        // zones take shares of 0.7 and 0.3.
        drops.setEventTarget(shell.nav);
        drops.setOverlayTarget(&shell.window);
        drops.addZone(UxDropZone(QStringLiteral("DropZone.ReplaceCurrent"), 0.7, UxIconFont::IconType(0xE852),
                                 QStringLiteral("Replace Current Scene"), QStringLiteral("Drop here to replace current scene")));
        drops.addZone(UxDropZone(QStringLiteral("DropZone.NewInstance"), 0.3, UxFluentIconFont::IconType(0xE8A7),
                                 QStringLiteral("Open in New Window"), QStringLiteral("Drop here to open in new window")));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/garden_scan.ply"))});
        // A drag carrying a local file URL must raise the overlay, and the leave event sent after
        // it must hide it again.
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(shell.nav, &enter);
        ASSERT_TRUE(drops.isOverlayVisible());
        grabWindow(shell.window).save(artifactPath(QStringLiteral("ux-gallery-drop-%1.png").arg(tag)));
        QDragLeaveEvent leave;
        QApplication::sendEvent(shell.nav, &leave);
        EXPECT_FALSE(drops.isOverlayVisible());

        // A menu of the title bar's menu bar.
        UxMenu menu;
        menu.addAction(UxIcon::getFluentIcon(0xE8E5, 16, 16, 16), QStringLiteral("Open File..."))
            ->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
        menu.addAction(UxIcon::getFluentIcon(0xE838, 16, 16, 16), QStringLiteral("Open Folder..."));
        menu.addSeparator();
        QAction* check = menu.addAction(UxIcon::getFluentIcon(0xE740, 16, 16, 16), QStringLiteral("Full Screen"));
        check->setCheckable(true);
        check->setChecked(true);
        // The menu is placed at window point (150, 48), just below the 48-pixel title bar, after
        // mapping to screen coordinates.
        menu.popup(shell.window.mapToGlobal(QPoint(150, 48)));
        // The grab waits until the menu is visible, so the saved image shows it open.
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));
        menu.grab().save(artifactPath(QStringLiteral("ux-gallery-menu-%1.png").arg(tag)));
        menu.hide();
    }
}
