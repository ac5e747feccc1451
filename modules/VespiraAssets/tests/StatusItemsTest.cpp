// The account header button and the download status item: their texts, layouts and pixels, light and dark.
#include "ResourceCenterAccountHeaderButton.h"
#include "VespiraAccountHeaderTexts.h"
#include "VespiraDownloadStatusButton.h"
#include "VespiraDownloadStatusFlyout.h"
#include "VespiraDownloadStatusText.h"

#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace ResourceCenterVespira;
using namespace VespiraDownloadStatusText;

namespace {

// Separator that every expected multi-part text joins its parts with: a middle dot between two
// spaces.
const QString kDot = QString::fromUtf8(" \u00b7 ");

// Builds a filled progress record. The task id joins name and entry, so two records named "a" with
// entries "1" and "2" get the distinct ids "task-a1" and "task-a2". The entry id falls back to the
// name when no entry is given.
CloudDownloadProgress record(const QString& name, int status, const QString& entry = QString())
{
    CloudDownloadProgress p;
    p.filled = true;
    p.taskId = QStringLiteral("task-") + name + entry;
    p.entryId = entry.isEmpty() ? name : entry;
    p.displayName = name;
    p.status = status;
    return p;
}

// Keys each record by the task id that record() built, which is the form the text and sorting
// functions take.
ActiveDownloads table(const QList<CloudDownloadProgress>& records)
{
    ActiveDownloads t;
    for (const CloudDownloadProgress& p : records)
        t.insert(p.taskId, p);
    return t;
}

// Initialises the Ux application once per suite, only if nothing has yet. After each test it puts
// the theme back to light, so a test that switched to dark leaves no dark theme for the next.
class ThemedTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void TearDown() override { UxTheme::getInstance()->setThemeMode(UxTheme::Light); }
};

// Pairs a label, used in SCOPED_TRACE and in artifact file names, with the theme mode that the
// light/dark loops switch to.
struct Mode
{
    const char* name;
    UxTheme::UxThemeMode mode;
};
const Mode kModes[] = {{"light", UxTheme::Light}, {"dark", UxTheme::Dark}};

// Compares red, green and blue separately and ignores alpha. With the default of 24, (100,100,100)
// matches (120,90,124), but (100,100,100) against (125,100,100) fails.
bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Returns the fraction of pixels in the inclusive rectangle that are near the colour, or 0 when
// the rectangle is empty so nothing is divided by zero. A 48×48 rectangle has 2304 pixels, so a
// share under 0.01 means at most 23 matching pixels.
double share(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 24)
{
    int hits = 0;
    int total = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x, ++total)
            hits += near(image.pixelColor(x, y), color, tolerance) ? 1 : 0;
    return total ? double(hits) / total : 0.0;
}

// A window with the theme's background, holding `widget`.
struct Stage
{
    QWidget window;
    // The layout reparents the widget into the window, and the window then deletes it, which is
    // why tests pass widgets made with new and never delete them. The window fills its background
    // with the theme colour so that pixel checks see the themed background around the widget.
    explicit Stage(QWidget* widget)
    {
        window.setAutoFillBackground(true);
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(40));
        window.setPalette(pal);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(widget);
    }
};

} // namespace

TEST(DownloadStatusTexts, SummaryTable)
{
    // 2621440 B/s is 2.5 × 1048576, shown as "2.5 MB/s". Remaining time is (10485760 − 5242880) /
    // 2621440 = 2 s.
    CloudDownloadProgress downloading = record("a", Downloading);
    downloading.bytesPerSecond = 2621440;
    downloading.bytesTotal = 10485760;
    downloading.bytesReceived = 5242880;
    CloudDownloadProgress verifying = record("v", Verifying);
    CloudDownloadProgress paused1 = record("p", Paused);
    CloudDownloadProgress paused2 = record("q", Paused);
    CloudDownloadProgress done = record("d", Downloaded);
    // Resolving has a speed but no byte totals, so its row below expects the speed with no
    // remaining time.
    CloudDownloadProgress resolving = record("r", Resolving);
    resolving.bytesPerSecond = 1048576;

    struct Row
    {
        const char* label;
        QList<CloudDownloadProgress> records;
        QString expected;
    };
    // Paused records count only when no other record is active, and a verifying record counts as a
    // download without speed. A finished record, or no records at all, gives an empty summary.
    const Row rows[] = {
        {"one downloading", {downloading}, "1 download" + kDot + "2.5 MB/s" + kDot + "2 s"},
        {"verifying alone", {verifying}, "1 download"},
        {"two paused", {paused1, paused2}, "2 paused downloads"},
        {"one paused", {paused1}, "1 paused download"},
        {"paused beside running", {paused1, verifying}, "1 download"},
        {"nothing active", {done}, QString()},
        {"empty", {}, QString()},
        {"speed without remaining time", {resolving, verifying}, "2 downloads" + kDot + "1.0 MB/s"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(buildDownloadStatusSummary(table(row.records)), row.expected) << row.label;
}

TEST(DownloadStatusTexts, DurationsSpeedsAndOrder)
{
    // Once hours appear, minutes and seconds are padded to two digits: 3725 = 1 h + 2 min + 5 s.
    // Both formatters must agree on every value.
    const std::pair<qint64, const char*> durations[] = {
        {3725, "1 h 02 min 05 s"}, {65, "1 min 05 s"}, {59, "59 s"}, {0, "0 s"}, {3600, "1 h 00 min 00 s"}};
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(formatRemainingTime(seconds), text) << seconds;
        EXPECT_EQ(flyoutFormatRemainingTime(seconds), text) << seconds;
    }
    // The unit is chosen from the raw byte count before rounding: 1048575 is one byte short of
    // 1048576, so it stays in KB and rounds up to "1024.0 KB/s". A tiny speed such as 50 B/s still
    // shows as 0.1 KB/s.
    const std::pair<qint64, const char*> speeds[] = {
        {50, "0.1 KB/s"}, {1048576, "1.0 MB/s"}, {1048575, "1024.0 KB/s"}, {2621440, "2.5 MB/s"}};
    for (const auto& [bytes, text] : speeds)
        EXPECT_EQ(formatSpeed(bytes), text) << bytes;

    // The failed record is left out, so only 3 of the 4 remain. Downloading comes before paused,
    // and within downloading the record named "a" (entry "2") comes before "b".
    const QList<CloudDownloadProgress> sorted = sortedStatusItems(table(
        {record("b", Downloading), record("a", Paused, "1"), record("a", Downloading, "2"), record("x", Failed)}));
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted[0].entryId, "2");
    EXPECT_EQ(sorted[1].displayName, "b");
    EXPECT_EQ(sorted[2].entryId, "1");

    // A name of only spaces falls back to the generic title.
    EXPECT_EQ(itemTitle(record("  ", Downloading)), "Vespira result");
    CloudDownloadProgress p = record("Model", Downloading);
    // A percentage of 140 is shown as 100%. Passing false drops the percentage and the speed but
    // keeps the remaining time. A committing record shows "Saving" alone.
    p.progressPercent = 140;
    p.bytesPerSecond = 2621440;
    p.remainingSeconds = 2;
    EXPECT_EQ(itemDetail(p, true), "Downloading" + kDot + "100%" + kDot + "2.5 MB/s" + kDot + "Remaining 2 s");
    EXPECT_EQ(itemDetail(p, false), "Downloading" + kDot + "Remaining 2 s");
    EXPECT_EQ(itemDetail(record("c", Committing), true), "Saving");
}

TEST(AccountHeaderTexts, StateTable)
{
    using TarsilonResourceCenterAccount::AccountViewModel;
    // Builds an account view model from a sign-in state, an attention state and the two names.
    auto model = [](int state, int attention, const QString& display, const QString& account) {
        AccountViewModel a;
        a.signInState = state;
        a.attentionState = attention;
        a.displayName = display;
        a.accountName = account;
        return a;
    };
    struct Row
    {
        const char* label;
        AccountViewModel account;
        bool known, enabled;
        int attention;
        const char* primary;
        const char* secondary;
        const char* toolTip;
    };
    // Names are trimmed, and the display name is preferred over the account name, then "Vespira
    // Account". Attention survives only for a signed-out account. Signing in disables the button.
    // An unrecognised state is reported as unknown, with every text empty.
    const Row rows[] = {
        {"signed out after a failed automatic sign-in", model(0, 1, "", ""), true, true, 1, "Vespira",
         "Automatic sign-in failed", "Automatic sign-in failed. Click to open Vespira sign-in."},
        {"signed out", model(0, 0, "", ""), true, true, 0, "Vespira", "Not signed in", "Sign in to Vespira"},
        {"signing in keeps no attention", model(1, 1, "", ""), true, false, 0, "Vespira", "Signing in...",
         "Vespira sign-in is in progress."},
        {"signed in", model(2, 1, " Ada ", "ada@x"), true, true, 0, "Ada", "Vespira Account",
         "Open Vespira account settings"},
        {"signed in, account name", model(2, 0, "  ", " ada@x "), true, true, 0, "ada@x", "Vespira Account",
         "Open Vespira account settings"},
        {"signed in, no names", model(2, 0, "", " "), true, true, 0, "Vespira Account", "Vespira Account",
         "Open Vespira account settings"},
        {"expired", model(3, 1, "Ada", ""), true, true, 0, "Vespira", "Sign-in expired", "Sign in to Vespira again"},
        {"unknown state", model(7, 0, "Ada", ""), false, true, 0, "", "", ""},
    };
    for (const Row& row : rows) {
        const VespiraAccountHeaderTexts t = VespiraAccountHeaderTexts::from(row.account);
        EXPECT_EQ(t.known, row.known) << row.label;
        EXPECT_EQ(t.enabled, row.enabled) << row.label;
        EXPECT_EQ(t.attention, row.attention) << row.label;
        EXPECT_EQ(t.primaryText, row.primary) << row.label;
        EXPECT_EQ(t.secondaryText, row.secondary) << row.label;
        EXPECT_EQ(t.toolTip, row.toolTip) << row.label;
    }
}

using StatusItemsTest = ThemedTest;

TEST_F(StatusItemsTest, FlyoutShowsOneRecordInDetailAndCollapsesMoreThanFour)
{
    UxFlyoutOptions options;
    VespiraDownloadStatusFlyout flyout(options);

    // One record uses the single section with full detail. Its list and summary must stay hidden.
    CloudDownloadProgress single = record("Harbour scan", Downloading);
    single.progressPercent = 50;
    single.bytesPerSecond = 2621440;
    single.remainingSeconds = 2;
    flyout.setItems({single});
    EXPECT_FALSE(flyout.singleSection()->isHidden());
    EXPECT_TRUE(flyout.listArea()->isHidden());
    EXPECT_TRUE(flyout.summaryLabel()->isHidden());
    EXPECT_EQ(flyout.singleNameLabel()->text(), "Harbour scan");
    EXPECT_EQ(flyout.singleDetailLabel()->text(),
              "Downloading" + kDot + "50%" + kDot + "2.5 MB/s" + kDot + "Remaining 2 s");

    QList<CloudDownloadProgress> four;
    for (int i = 0; i < 4; ++i)
        four << record(QStringLiteral("m%1").arg(i), Downloading);
    flyout.setItems(four);
    EXPECT_TRUE(flyout.singleSection()->isHidden());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(flyout.rowWidget(i)->isHidden()) << i;
        EXPECT_EQ(flyout.rowNameLabel(i)->text(), QStringLiteral("m%1").arg(i));
    }

    // With five records, three rows show records and the fourth row collapses the remaining 5 − 3
    // = 2 into a "more" entry.
    QList<CloudDownloadProgress> five = four;
    five << record("m4", Paused);
    flyout.setItems(five);
    EXPECT_EQ(flyout.rowNameLabel(2)->text(), "m2");
    EXPECT_EQ(flyout.rowNameLabel(3)->text(), "2 more downloads");
    EXPECT_EQ(flyout.rowDetailLabel(3)->text(), "Open Downloads to view the full list");

    // A 200-character name is elided with a trailing ellipsis (U+2026), and the full name moves to
    // the tooltip.
    const QString longName(200, QLatin1Char('w'));
    flyout.setItems({record(longName, Downloading)});
    EXPECT_NE(flyout.singleNameLabel()->text(), longName);
    EXPECT_TRUE(flyout.singleNameLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(flyout.singleNameLabel()->toolTip(), longName);

    // Clearing the items must hide every one of the four rows again.
    flyout.setItems({});
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(flyout.rowWidget(i)->isHidden()) << i;
}

// The button shows only when it has both non-empty text and a parent. Without a parent, setting
// text leaves it hidden.
TEST_F(StatusItemsTest, StatusButtonSizesToItsTextAndShowsOnlyWithTextAndParent)
{
    QWidget host;
    auto* loose = new VespiraDownloadStatusButton;
    loose->setDensity(1);
    loose->setStatusText("1 download");
    EXPECT_TRUE(loose->isHidden()) << "no parent: stays hidden";

    auto* button = new VespiraDownloadStatusButton;
    button->setDensity(1);
    // Hidden explicitly before reparenting, so the check below shows that gaining a parent alone
    // does not show a button without text.
    button->hide();
    button->setParent(&host);
    EXPECT_TRUE(button->isHidden()) << "no text yet";
    button->setStatusText("1 s");
    EXPECT_FALSE(button->isHidden());
    // A short text is widened to the minimum text width, while a long one grows past it. Empty
    // text hides the button and gives a size hint of zero width.
    EXPECT_EQ(button->width(), VespiraDownloadStatusButton::MinimumTextWidth) << "short texts take the minimum";
    const QString longText = "12 downloads" + kDot + "120.5 MB/s" + kDot + "1 h 02 min 05 s";
    button->setStatusText(longText);
    EXPECT_GT(button->width(), VespiraDownloadStatusButton::MinimumTextWidth);
    button->setStatusText(QString());
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(button->sizeHint().width(), 0);

    // Reparenting re-applies the rule.
    loose->setParent(&host);
    EXPECT_FALSE(loose->isHidden());
}

TEST_F(StatusItemsTest, HeaderButtonDrawsAvatarAttentionRingAndKeepsEqualTexts)
{
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        UxTheme::getInstance()->setThemeMode(m.mode);
        // Owned by the stage window once staged. A new button is built for each theme mode.
        auto* button = new ResourceCenterAccountHeaderButton;
        button->setDensity(1);
        button->setFixedHeight(80);
        button->setSubtle(true);
        button->setAccountTexts("Vespira", "Automatic sign-in failed");
        // Expected size hint for these two texts at density 1 and a fixed height of 80.
        EXPECT_EQ(button->sizeHint(), QSize(244, 80));
        Stage stage(button);
        stage.window.resize(260, 96);
        stage.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));

        const QColor avatar = UxTheme::getInstance()->getCurrentModeSystemColor(44);
        const QColor error = UxTheme::getInstance()->getCurrentModeSystemColor(69);
        const QPoint origin = button->mapTo(&stage.window, QPoint(0, 0));
        // The base button hands the content rectangle inside its side padding to the drawing.
        const int left = origin.x() + getUxButtonMetrics(1).horizontalPadding;
        // The avatar is a 48×48 square placed 20 px into the content area and centred vertically:
        // with a height of 80, its top is (80 − 48) / 2 = 16.
        const QRect avatarRect(left + 20, origin.y() + (button->height() - 48) / 2, 48, 48);
        QImage shot = stage.window.grab().toImage();
        shot.save(tarsilon::test::artifactPath(QStringLiteral("cloud-header-normal-%1.png").arg(m.name)));
        // A point inside the avatar, off the person glyph.
        EXPECT_TRUE(near(shot.pixelColor(avatarRect.left() + 8, avatarRect.center().y()), avatar))
            << shot.pixelColor(avatarRect.left() + 8, avatarRect.center().y()).name().toStdString();
        // A tight tolerance of 16 and under 1% of avatar pixels error-coloured means no attention
        // ring is drawn.
        EXPECT_LT(share(shot, avatarRect, error, 16), 0.01) << "no ring without attention";

        button->setAttention(1);
        // Lets the repaint caused by the attention change happen before the grab.
        QApplication::processEvents();
        shot = stage.window.grab().toImage();
        shot.save(tarsilon::test::artifactPath(QStringLiteral("cloud-header-attention-%1.png").arg(m.name)));
        // The ring runs along the avatar's edge: its leftmost column at mid height is error-coloured.
        EXPECT_TRUE(near(shot.pixelColor(avatarRect.left() + 1, avatarRect.center().y()), error, 40))
            << shot.pixelColor(avatarRect.left() + 1, avatarRect.center().y()).name().toStdString();
        // The second line turns error-coloured too.
        const QRect secondLine(left + 80, origin.y() + 40, button->width() - 2 * (left - origin.x()) - 101, 20);
        EXPECT_GT(share(shot, secondLine, error, 40), 0.01);

        // Equal texts cause no repaint.
        struct PaintCounter : QObject
        {
            int paints = 0;
            // Counts paint events only and returns false, so the button still paints normally.
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } counter;
        button->installEventFilter(&counter);
        // Flushes paints still pending from earlier changes before the counter is reset, so only
        // paints caused by the setters below are counted.
        QApplication::processEvents();
        counter.paints = 0;
        button->setAccountTexts("Vespira", "Automatic sign-in failed");
        button->setAttention(1);
        // Texts and attention equal to the current ones must cause no paint within 50 ms. Changed
        // texts must cause a paint within 5 s.
        tarsilon::test::spin(50);
        EXPECT_EQ(counter.paints, 0);
        button->setAccountTexts("Ada", "Vespira Account");
        EXPECT_TRUE(tarsilon::test::waitUntil([&] { return counter.paints > 0; }, 5000));
        button->removeEventFilter(&counter);
    }
}

TEST_F(StatusItemsTest, StatusButtonAndFlyoutScreenshots)
{
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        UxTheme::getInstance()->setThemeMode(m.mode);
        auto* button = new VespiraDownloadStatusButton;
        button->setButtonStyle(UxPushButton::TextAndIconStyle);
        button->setIcon(UxIcon::getFluentIcon(0xE896, 16, 16, 16));
        button->setSubtle(true);
        button->setNeutralTheme(true);
        button->setCheckable(true);
        button->setDensity(1);
        Stage stage(button);
        // Text is set after Stage has given the button a parent; a button with text but no parent
        // stays hidden.
        button->setStatusText("1 download" + kDot + "2.5 MB/s" + kDot + "2 s");
        stage.window.resize(360, 48);
        stage.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&stage.window));
        stage.window.grab().save(tarsilon::test::artifactPath(QStringLiteral("cloud-status-button-%1.png").arg(m.name)));

        UxFlyoutOptions options;
        options.anchor = button;
        options.placement = 0;
        VespiraDownloadStatusFlyout flyout(options);
        flyout.setBackgroundEffect(3);
        // Covers the single-record layout, a full list of four, and five records, where the
        // collapsed row appears. Only the fifth record (i == 4) is paused.
        for (int n : {1, 4, 5}) {
            QList<CloudDownloadProgress> items;
            for (int i = 0; i < n; ++i) {
                CloudDownloadProgress p = record(QStringLiteral("Survey %1").arg(i + 1), i == 4 ? Paused : Downloading);
                // Gives each record distinct values: progress 10, 30, 50 …, speed i + 1 MB/s, and
                // remaining time 65, 130 … s, so 65 s reads "1 min 05 s".
                p.progressPercent = 20 * i + 10;
                p.bytesPerSecond = 1048576 * (i + 1);
                p.remainingSeconds = 65 * (i + 1);
                items << p;
            }
            flyout.setSummaryText(QStringLiteral("%1 downloads").arg(n));
            flyout.setItems(items);
            flyout.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&flyout));
            // Recomputed after show and before the grab, so the screenshot reflects the items just
            // set.
            flyout.refreshContentGeometry();
            QApplication::processEvents();
            const QImage shot = flyout.grab().toImage();
            shot.save(tarsilon::test::artifactPath(QStringLiteral("cloud-status-flyout-%1-%2.png").arg(n).arg(m.name)));
            // Samples the grey level 4 px below the top centre as the flyout background. Dark must
            // be under 110 and light over 150.
            const double bg = qGray(shot.pixel(shot.width() / 2, 4));
            if (m.mode == UxTheme::Dark)
                EXPECT_LT(bg, 110) << "dark flyout is dark";
            else
                EXPECT_GT(bg, 150) << "light flyout is light";
            flyout.hide();
        }
    }
}
