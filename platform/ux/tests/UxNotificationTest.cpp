/*
 * Drives the notification manager singleton, its inline-text builder and the drop-file monitor
 * through real widgets, checking each through its public queries and signals. Every notification
 * test makes a Host, which registers a sized widget with the manager under an id and unregisters
 * it when destroyed. The test then creates notices by id and reads back their widgets, types,
 * labels and lifetimes. Tests that check placement show the host on screen first and poll with
 * waitUntil, because stacks and tool windows settle only after events run. Tests close their
 * notices before they end, which leaves the shared singleton empty for the next test.
 */
#include "UxTestFixture.h"

#include <NoticeBars.h>

#include <TestSupport.h>
#include <UxWidgets/UxDropFileMonitor.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QUrl>

using tarsilon::test::waitUntil;

namespace {

// Registers a host for the test's lifetime.
struct Host {
    QWidget widget;
    // Sizes the widget to 900x600 before registering it, so geometry checks can count on a
    // 600-high host; a bottom stack 16 px from the edge ends at row 583.
    explicit Host(int id = 0)
        : id(id)
    {
        widget.resize(900, 600);
        UxNotificationManager::getInstance()->setHostWidget(&widget, id);
    }
    // The destructor body runs before the widget member is destroyed, so the id is unregistered
    // while the widget still exists; notices on that host are then reported closed, as the hosts
    // test checks.
    ~Host() { UxNotificationManager::getInstance()->removeHostWidget(id); }
    // Shows the host; true once it is on the screen.
    bool showOnScreen()
    {
        widget.show();
        // Returns false if the window is never exposed, and callers turn that into a fatal ASSERT
        // before any geometry is read.
        return QTest::qWaitForWindowExposed(&widget);
    }
    // Id under which the widget is registered; host 0 is where a notice goes when its alias is
    // unknown.
    int id;
};

// Gathers the text of every UxLabel beneath the bar at any depth, so title and body can be checked
// without knowing the bar's layout.
QStringList labelTexts(QWidget* bar)
{
    QStringList texts;
    for (UxLabel* label : bar->findChildren<UxLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

using UxNotificationTest = UxTest;

// Follows one id through its whole life: creation, queries, update, double close, and what each
// call returns once the id is gone.
TEST_F(UxNotificationTest, IdsUpdateAndClose)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    // Without a host nothing can be shown; the buttons stay the caller's.
    MessageBarInfo orphan;
    // The info is never shown by a host, so the button gets no parent and the test must delete it
    // itself.
    UxPushButton* orphanButton = UxNotificationActionHelper::appendButton(orphan, QStringLiteral("Undo"));
    // No host is registered yet, so the call returns an id below 1 instead of showing a notice.
    EXPECT_LT(m->notificationInterface(orphan), 1);
    EXPECT_EQ(orphanButton->parent(), nullptr);
    delete orphanButton;

    Host host;
    QSignalSpy closed(m, &UxNotificationManager::notificationClosed);
    // The last argument is the display time, read back below as 60000. b is given 0 and stays open
    // until its lifetime is refreshed at the end.
    const int a = m->notification(QStringLiteral("Model Loaded"), QString(), UxNotificationSuccess, 0, false, 60000);
    const int b = m->notification(QStringLiteral("Loading Failed"), QStringLiteral("x"), UxNotificationError, 4, false, 0);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, 0);
    EXPECT_NE(a, b);
    // A notice's widget is a child of the widget of the host it was shown on.
    EXPECT_EQ(m->getNotificationWidget(a)->parentWidget(), &host.widget);
    EXPECT_EQ(m->getNotificationType(b), UxNotificationError);
    EXPECT_EQ(m->getNotificationDisplayTime(a), 60000);

    UxNotificationUpdate update;
    // The update's setters return the update, so they chain; the title and the text both end up in
    // the bar's labels as given.
    update.setTitle(QStringLiteral("Updated")).setText(QStringLiteral("<b>plain</b>"));
    EXPECT_TRUE(m->updateNotification(a, update));
    EXPECT_TRUE(labelTexts(m->getNotificationWidget(a)).contains(QStringLiteral("Updated")));
    EXPECT_TRUE(labelTexts(m->getNotificationWidget(a)).contains(QStringLiteral("<b>plain</b>")));

    // The second close finds no notice with that id, so notificationClosed is emitted only once.
    m->closeNotification(a);
    m->closeNotification(a);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.first().first().toInt(), a);
    EXPECT_FALSE(m->hasNotification(a));
    // A closed id reports type -1, and every call that changes a notice returns false, while b,
    // still open, accepts both.
    EXPECT_EQ(m->getNotificationType(a), -1);
    EXPECT_FALSE(m->updateNotification(a, update));
    EXPECT_FALSE(m->refreshNotificationLifetime(a, 1000));
    EXPECT_FALSE(m->requestNotificationAttention(a));
    EXPECT_TRUE(m->requestNotificationAttention(b));
    // b, made with display time 0, stayed open; a lifetime of 50 now ends it, so its id is the
    // last one emitted.
    EXPECT_TRUE(m->refreshNotificationLifetime(b, 50));
    ASSERT_TRUE(waitUntil([&] { return !m->hasNotification(b); }));   // the new lifetime ends it
    EXPECT_EQ(closed.last().first().toInt(), b);
}

// Upsert finds a notice by a string key. The same key updates the existing notice and returns its
// id, ReplaceExisting swaps in a new notice, and after a close the key starts over.
TEST_F(UxNotificationTest, UpsertUpdatesInPlaceUnderItsKey)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    Host host;
    MessageBarInfo info;
    info.title = QStringLiteral("Viewport Target Locked");
    info.displayTime = 60000;
    const int first = m->upsertNotification(QStringLiteral("lock"), info, 2);
    info.title = QStringLiteral("Viewport Target Unlocked");
    // Same key, so the title changes in place, and the id and the single entry in
    // getNotificationIds stay the same.
    EXPECT_EQ(m->upsertNotification(QStringLiteral("lock"), info, 2), first);
    EXPECT_TRUE(labelTexts(m->getNotificationWidget(first)).contains(QStringLiteral("Viewport Target Unlocked")));
    EXPECT_EQ(m->getNotificationIds(), QList<int>{first});

    // ReplaceExisting closes the keyed notice and shows a new one under a new id.
    const int replaced = m->upsertNotification(QStringLiteral("lock"), info, UxNotificationManager::ReplaceExisting);
    EXPECT_NE(replaced, first);
    EXPECT_FALSE(m->hasNotification(first));
    m->closeNotification(replaced);
    // The keyed notice was closed, so the key finds nothing and a fresh notice is made; ids grow,
    // so its id is above replaced.
    const int fresh = m->upsertNotification(QStringLiteral("lock"), info, 2);
    EXPECT_GT(fresh, replaced);
    m->closeNotification(fresh);
}

TEST_F(UxNotificationTest, ActionsAreOwnedAndCloseTheNotification)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    Host host;
    QSignalSpy closed(m, &UxNotificationManager::notificationClosed);

    MessageBarInfo info;
    info.title = QStringLiteral("Update Downloaded");
    info.displayTime = 60000;
    // The last argument sets whether the button starts visible: Install is shown, and Details
    // starts hidden inside the notice.
    UxPushButton* install = UxNotificationActionHelper::appendButton(info, QStringLiteral("Install"), 0, true);
    UxPushButton* hidden = UxNotificationActionHelper::appendButton(info, QStringLiteral("Details"), 0, false);
    int clicks = 0;
    QObject::connect(install, &QPushButton::clicked, [&] { ++clicks; });
    // Showing the notice takes over the buttons. Each becomes a descendant of the notice widget
    // and is deleted with it.
    const int id = m->notificationInterface(info);
    ASSERT_GT(id, 0);
    EXPECT_NE(install->parent(), nullptr);
    EXPECT_TRUE(m->getNotificationWidget(id)->isAncestorOf(install));
    EXPECT_FALSE(hidden->isVisible());
    // Only a button belonging to this notice can be toggled; a button from elsewhere makes the
    // call return false.
    EXPECT_TRUE(m->setNotificationActionVisible(id, hidden, true));
    EXPECT_TRUE(hidden->isVisibleTo(m->getNotificationWidget(id)));
    UxPushButton stranger;
    EXPECT_FALSE(m->setNotificationActionVisible(id, &stranger, true));

    // A QPointer becomes null when the button is deleted, so ownership can be checked without
    // touching a dangling pointer.
    QPointer<UxPushButton> guard(install);
    // Clicking first runs the connected handlers and then closes the notice; the close lands only
    // after events run, hence the waits.
    install->click();
    EXPECT_EQ(clicks, 1);   // the caller's handler runs first
    ASSERT_TRUE(waitUntil([&] { return !m->hasNotification(id); }));
    EXPECT_EQ(closed.last().first().toInt(), id);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));   // owned: deleted with the notification

    MessageBarInfo keep;
    // With keepOpenOnAction set, an action leaves its notice open; the spin gives a deferred close
    // time to happen before the check.
    keep.keepOpenOnAction = true;
    keep.displayTime = 60000;
    UxPushButton* view = UxNotificationActionHelper::appendButton(keep, QStringLiteral("View Previous Model"));
    const int kept = m->notificationInterface(keep);
    view->click();
    tarsilon::test::spin(50);
    EXPECT_TRUE(m->hasNotification(kept));
    m->closeNotification(kept);
}

TEST_F(UxNotificationTest, HostsByAliasAndHostDestruction)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    Host main(0);
    QSignalSpy closed(m, &UxNotificationManager::notificationClosed);
    int id = 0;
    {
        Host second(7);
        // The alias names host 7, so a notice can target that window by string.
        m->setHostAlias(QStringLiteral("ZornaLayout.WindowID.MainWindow"), 7);
        EXPECT_EQ(m->getHostIdByAlias(QStringLiteral("ZornaLayout.WindowID.MainWindow")), 7);
        UxNotificationOptions options;
        options.targetMode = 5;
        options.hostAlias = QStringLiteral("ZornaLayout.WindowID.MainWindow");
        // This overload takes options; with the alias set, the notice goes to second's widget
        // rather than the main one.
        id = m->notification(QStringLiteral("Hosted"), QString(), options, UxNotificationInformation, false, 60000);
        ASSERT_GT(id, 0);
        EXPECT_EQ(m->getNotificationWidget(id)->parentWidget(), &second.widget);
        // No host is registered under this alias, so the notice falls back to host 0, the main
        // host.
        options.hostAlias = QStringLiteral("unknown");
        const int fallback = m->notification(QStringLiteral("Fallback"), QString(), options, 2, false, 60000);
        EXPECT_EQ(m->getNotificationWidget(fallback)->parentWidget(), &main.widget);
        m->closeNotification(fallback);
        // The alias is dropped before second unregisters host 7 at the end of the block.
        m->removeHostAlias(QStringLiteral("ZornaLayout.WindowID.MainWindow"));
    }
    // The host went away with its notification: it is reported closed.
    EXPECT_FALSE(m->hasNotification(id));
    EXPECT_EQ(closed.last().first().toInt(), id);
}

// An overlay in a tool window of the host's window is drawn above the notifications: a bottom stack moves up
// past it and a top stack down, following it as it moves, hides and goes away; an overlay of another window
// is not in the way.
TEST_F(UxNotificationTest, NotificationsKeepClearOfAvoidedOverlayWindows)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    Host host;
    host.widget.move(40, 40);
    ASSERT_TRUE(host.showOnScreen());
    // The overlays are top-level tool windows, so everything is compared in global coordinates.
    const auto globalRect = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };

    // A bar at the bottom centre of the host, like a command bar, in a tool window of its own.
    auto* overlay = new QWidget(&host.widget, Qt::Tool | Qt::FramelessWindowHint);
    // Placed at host (250, 520) with size 250x60, the overlay covers host rows 520 to 579 at the
    // bottom.
    overlay->setGeometry(QRect(host.widget.mapToGlobal(QPoint(250, 520)), QSize(250, 60)));
    overlay->show();
    QWidget other;   // another window's overlay over the same place
    auto* foreign = new QWidget(&other, Qt::Tool | Qt::FramelessWindowHint);
    // foreign covers host x 200 to 699 and rows 300 to 379, but it belongs to other's window, so
    // it must not move the notices.
    foreign->setGeometry(QRect(host.widget.mapToGlobal(QPoint(200, 300)), QSize(500, 80)));
    foreign->show();
    m->addAvoidedWidget(overlay);
    m->addAvoidedWidget(foreign);
    // Waits until the window system has put the overlay below host row 500, where it was placed.
    ASSERT_TRUE(waitUntil([&] { return globalRect(overlay).top() > host.widget.mapToGlobal(QPoint(0, 500)).y(); }));

    MessageBarInfo bottom;
    bottom.title = QStringLiteral("Zoom Limit Reached");
    bottom.text = QStringLiteral("Use Alt + mouse wheel.");
    bottom.options.positionPolicy = 5;
    bottom.displayTime = 0;
    const int below = m->notificationInterface(bottom);
    bottom.options.positionPolicy = 2;   // bottom right: beside the overlay, not below it
    const int beside = m->notificationInterface(bottom);
    ASSERT_GT(below, 0);
    QWidget* bar = m->getNotificationWidget(below);
    tarsilon::test::spin(20);
    EXPECT_FALSE(globalRect(bar).intersects(globalRect(overlay)));
    // The gap is rows bar.bottom()+1 to overlay.top()-1, so top - 8 requires at least 8 clear
    // rows; the wait below asks for exactly 8 with top - 9.
    EXPECT_LE(globalRect(bar).bottom(), globalRect(overlay).top() - 8) << "above the overlay with the stack's gap";
    // bottom() is the last pixel row, so height - 17 leaves a 16 px margin: row 583 of the
    // 600-high host.
    EXPECT_EQ(m->getNotificationWidget(beside)->geometry().bottom(), host.widget.height() - 17)
        << "a stack the overlay is not in stays at the edge";

    // The overlay grows upwards: the notification follows (the other window's overlay now beside it is
    // ignored); hidden: back to the edge.
    overlay->setGeometry(overlay->geometry().adjusted(0, -100, 0, 0));
    // The overlay's top moved from host row 520 to 420, so once the stack lays itself out again
    // the bar must end at row 411.
    EXPECT_TRUE(waitUntil([&] { return globalRect(bar).bottom() == globalRect(overlay).top() - 9; }))
        << globalRect(bar).bottom() << " " << globalRect(overlay).top();
    overlay->hide();
    // Once hidden, the overlay no longer counts, and the bar returns to row 583.
    EXPECT_TRUE(waitUntil([&] { return bar->geometry().bottom() == host.widget.height() - 17; }));

    // A top stack steps down past an overlay at the top; with no room below, it moves beside it.
    overlay->setGeometry(QRect(host.widget.mapToGlobal(QPoint(500, 0)), QSize(400, 120)));
    overlay->show();
    MessageBarInfo top;
    top.title = QStringLiteral("Model Loaded");
    top.displayTime = 0;
    const int atTop = m->notificationInterface(top);
    tarsilon::test::spin(20);
    // The overlay now covers host x 500 to 899 and rows 0 to 119, so the top stack must start at
    // row 127 or lower.
    EXPECT_GE(globalRect(m->getNotificationWidget(atTop)).top(), globalRect(overlay).bottom() + 8);
    // At the host's full height the overlay leaves no room below it. The stack returns to the 16
    // px top margin and must end left of x 492, leaving 8 px before the overlay.
    overlay->setGeometry(QRect(host.widget.mapToGlobal(QPoint(500, 0)), QSize(400, 600)));
    EXPECT_TRUE(waitUntil([&] {
        const QRect moved = m->getNotificationWidget(atTop)->geometry();
        return moved.top() == 16 && moved.right() < 500 - 8;
    })) << ::testing::PrintToString(m->getNotificationWidget(atTop)->geometry());

    // The overlay is deleted rather than passed to removeAvoidedWidget; foreign is removed while
    // still alive, before other's destruction deletes it.
    delete overlay;
    tarsilon::test::spin(20);
    for (int id : {below, beside, atTop})
        m->closeNotification(id);
    m->removeAvoidedWidget(foreign);
}

// A notice shows its text whole however long a run of it goes unbroken (a folder named by an id or a number,
// a name joined by underscores): the run wraps inside itself, the bar is as high as all its lines, each label is
// as high as its own lines, no more, and the screen shows every character. Judged with the line cap notices
// have by default, for a text that fits in it, and without one, as the notices that name a folder or file have.
TEST_F(UxNotificationTest, TextsShowWholeWhateverRunsTheyCannotBreak)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    Host host;
    ASSERT_TRUE(host.showOnScreen());
    // A path whose middle is one unbroken run of 236 characters.
    const QString longName = QStringLiteral("/srv/scans/%1-end.ply").arg(QString(236, 'n'));
    const struct
    {
        const char* label;
        QString text;
        QString strong;   // a strong token in the text's %1: inline text
        int maxTextLines;
    } rows[] = {
        {"a short path", QStringLiteral("The folder is /srv/scans."), {}, 3},
        {"a run longer than a line, within the default cap", QStringLiteral("The folder is /srv/%1.").arg(QString(40, '7')),
         {}, 3},
        {"a folder named by an id",
         QStringLiteral("The download folder could not be opened. The folder is "
                        "/home/ana/.cache/tarsilon/downloads/j-36542270-485d-41f5-8660-98c44046e917/root/Alpha."),
         {}, 0},
        {"a run of digits longer than a line", QStringLiteral("The folder is /srv/%1/root.").arg(QString(90, '7')), {}, 0},
        {"a strong name joined by underscores", QStringLiteral("The folder for %1 could not be opened."),
         QStringLiteral("harbour_survey_of_the_second_spring_with_all_its_passes_2026"), 0},
        {"a name of 253 characters", QStringLiteral("The path does not exist: %1"), longName, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        MessageBarInfo info;
        info.title = QStringLiteral("Cannot Open Download Location");
        // Rows with a strong token build their text as inline text and keep its plain form in
        // info.text, which is what the label must show.
        if (row.strong.isEmpty()) {
            info.text = row.text;
        } else {
            info.inlineTextUsed = true;
            info.inlineText = UxNotificationInlineText(row.text, {row.strong});
            info.text = info.inlineText.getPlainText();
        }
        info.type = UxNotificationError;
        info.displayTime = 0;
        info.maxTextLines = row.maxTextLines;
        const int id = m->notificationInterface(info);
        QWidget* bar = m->getNotificationWidget(id);
        ASSERT_NE(bar, nullptr);
        // The helper returns an empty string when the whole notice is seen; comparing as
        // std::string prints anything else in the failure message.
        EXPECT_EQ(tarsilon::test::noticeNotSeenWholeWithin(bar).toStdString(), "");
        for (QLabel* label : bar->findChildren<QLabel*>()) {
            // A label exactly as high as heightForWidth gives for its width has neither spare
            // space nor a clipped last line.
            EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            // Every label except the title must show all of info.text, character for character.
            if (label->text() != info.title)
                EXPECT_EQ(tarsilon::test::noticeLabelShows(label).toStdString(), info.text.toStdString());
        }
        m->closeNotification(id);
    }
}

// A notice whose text needs more lines than its cap shows as many, the last ending in a mark where the rest is
// left out, never a line cut through or a text that stops with no sign; its tool tip holds the whole text.
TEST_F(UxNotificationTest, ATextLongerThanTheCapEndsInAMarkAndShowsWholeInItsToolTip)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    Host host;
    ASSERT_TRUE(host.showOnScreen());
    // A 253-character name: 245 copies of 'n' followed by "-end.ply".
    const QString name = QStringLiteral("%1-end.ply").arg(QString(245, 'n'));
    for (const bool strong : {false, true}) {
        SCOPED_TRACE(strong ? "inline text" : "plain text");
        MessageBarInfo info;
        info.title = QStringLiteral("Loading Failed");
        info.inlineText = UxNotificationInlineText(QStringLiteral("The file cannot be read: %1"), {name});
        // Both passes carry the same inline text; only inlineTextUsed decides whether the bar uses
        // it or the plain text.
        info.inlineTextUsed = strong;
        info.text = info.inlineText.getPlainText();
        info.type = UxNotificationError;
        info.displayTime = 0;
        const int id = m->notificationInterface(info);
        QWidget* bar = m->getNotificationWidget(id);
        ASSERT_NE(bar, nullptr);
        UxWrapLabel* body = nullptr;
        // The body is the UxWrapLabel whose text is not the title; if more than one matches, the
        // last is kept.
        for (UxWrapLabel* label : bar->findChildren<UxWrapLabel*>())
            if (label->text() != info.title)
                body = label;
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(tarsilon::test::noticeNotSeenWholeWithin(bar).toStdString(), "");
        ASSERT_TRUE(body->isTextCut());
        // The shown text is a prefix of the full text followed by U+2026, the ellipsis. Chopping
        // that mark must therefore leave a prefix, and more than 60 characters rules out a lone
        // mark or a near-empty line.
        const QString shown = body->shownText();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(info.text.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_GT(shown.size(), 60);
        // Less than four line spacings means at most three lines, the cap a notice has when
        // maxTextLines is left at its default.
        EXPECT_LT(body->height(), 4 * body->fontMetrics().lineSpacing()) << "three lines";
        // Sending a ToolTip help event at (4, 4) asks the label for its tip without moving the
        // mouse.
        QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), body->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(body, &help);
        EXPECT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == info.text; }))
            << QToolTip::text().toStdString();
        // The tool tip is a global popup, so it is hidden before the next pass checks it again.
        QToolTip::hideText();
        m->closeNotification(id);
    }
}

// UxNotificationInlineText fills %n markers from a token list. getPlainText inserts the tokens as
// they are, while toHtml escapes both the format and the tokens and wraps each token in <b>.
TEST(UxInlineTextTest, StrongTokensAndEscaping)
{
    struct Case {
        QString format;
        QStringList tokens;
        QString plain;
        QString html;
    };
    // Tokens are numbered from 1 by position, so %2 takes "two" and %1 "ten"; %3, which has no
    // token, and a bare % stay as written.
    const QList<Case> cases = {
        {"Press %1 to exit fullscreen.", {"Esc"}, "Press Esc to exit fullscreen.", "Press <b>Esc</b> to exit fullscreen."},
        {"%1", {"<script>a & b</script>"}, "<script>a & b</script>", "<b>&lt;script&gt;a &amp; b&lt;/script&gt;</b>"},
        {"%2 of %1, %3%", {"ten", "two"}, "two of ten, %3%", "<b>two</b> of <b>ten</b>, %3%"},
        {"no tokens <i>", {}, "no tokens <i>", "no tokens &lt;i&gt;"},
    };
    for (const Case& c : cases) {
        const UxNotificationInlineText text(c.format, c.tokens);
        EXPECT_EQ(text.getPlainText(), c.plain) << c.format.toStdString();
        EXPECT_EQ(text.toHtml(), c.html) << c.format.toStdString();
    }
    // Built by appending: one strong run, then a plain run and a strong run, which makes three
    // runs in all.
    UxNotificationInlineText built;
    built.appendStrongToken(QStringLiteral("model.ply"));
    built.appendTextWithStrongToken(QStringLiteral(" moved to %1"), QStringLiteral("Trash"));
    EXPECT_EQ(built.getPlainText(), QStringLiteral("model.ply moved to Trash"));
    EXPECT_EQ(built.getRuns().size(), 3);
}

using UxDropTest = UxTest;

// Dropped paths are split by the accepted suffixes into filesDropped and filesRejected, and the
// accepted list is tagged with the zone under the drop point.
TEST_F(UxDropTest, DropsSplitIntoAcceptedAndRejectedByZone)
{
    const QString dir = tarsilon::test::tempRoot() + QStringLiteral("/drops");
    QDir().mkpath(dir + QStringLiteral("/tiles"));
    // Opening a file for writing creates it empty; the QFile closes it at the end of each pass.
    for (const char* name : {"scene.PLY", "notes.txt", "model.ksx"}) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
    }
    QWidget target;
    target.resize(1000, 600);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    UxDropFileMonitor monitor;
    // A leading dot is dropped when the suffixes are stored: ".json" reads back as "json".
    monitor.setAcceptedSuffixes({QStringLiteral("ksx"), QStringLiteral(".json"), QStringLiteral("ply")});
    monitor.setEventTarget(&target);
    // The zones take fractions 0.7 and 0.3. On the 1000-wide target, the drop at x 200 lands in
    // the first zone and the one at x 900 in the second.
    monitor.addZone(UxDropZone(QStringLiteral("DropZone.ReplaceCurrent"), 0.7, UxIconFont::IconType(0xE852),
                               QStringLiteral("Replace Current Scene"), QStringLiteral("Drop here to replace")));
    monitor.addZone(UxDropZone(QStringLiteral("DropZone.NewInstance"), 0.3, UxFluentIconFont::IconType(0xE8A7),
                               QStringLiteral("Open in New Window"), QStringLiteral("Drop here to open")));
    EXPECT_EQ(monitor.getAcceptedSuffixes(), (QStringList{"ksx", "json", "ply"}));
    QSignalSpy dropped(&monitor, &UxDropFileMonitor::filesDropped);
    QSignalSpy rejected(&monitor, &UxDropFileMonitor::filesRejected);

    QMimeData mime;
    // scene.PLY is accepted despite its upper-case suffix, and the tiles folder is accepted too;
    // notes.txt is rejected, and the remote URL shows up in neither list.
    mime.setUrls({QUrl::fromLocalFile(dir + "/scene.PLY"), QUrl::fromLocalFile(dir + "/notes.txt"),
                  QUrl::fromLocalFile(dir + "/tiles"), QUrl(QStringLiteral("https://example.invalid/a.ply"))});
    // The overlay appears on drag enter and is gone once the drop has been handled.
    auto dropAt = [&](const QPoint& pos) {
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_TRUE(monitor.isOverlayVisible());
        QDropEvent drop(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &drop);
        EXPECT_FALSE(monitor.isOverlayVisible());
    };
    dropAt(QPoint(200, 300));
    dropAt(QPoint(900, 300));
    ASSERT_EQ(dropped.count(), 2);
    const QStringList accepted{dir + "/scene.PLY", dir + "/tiles"};
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), accepted);
    EXPECT_EQ(dropped.at(0).at(1).toString(), QStringLiteral("DropZone.ReplaceCurrent"));
    EXPECT_EQ(dropped.at(1).at(1).toString(), QStringLiteral("DropZone.NewInstance"));
    // Each of the two drops emits one rejection; the first holds only notes.txt.
    ASSERT_EQ(rejected.count(), 2);
    EXPECT_EQ(rejected.at(0).at(0).toStringList(), QStringList{dir + "/notes.txt"});

    // A drag without local files is not ours.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // The event is marked ignored before it is sent; with no file URLs in the data, the monitor
    // shows no overlay.
    enter.ignore();
    QApplication::sendEvent(&target, &enter);
    EXPECT_FALSE(monitor.isOverlayVisible());
}
