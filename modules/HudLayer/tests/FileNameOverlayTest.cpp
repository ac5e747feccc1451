/*
 * Tests the file-name chip, whose controller turns each DataLoadSucceeded path into three things:
 * folder and file text on the overlay's button, a flyout label with the whole path, and an
 * open-folder link. The fixture attaches the overlay top-left at 16,16 in a registered layout
 * window, builds the controller over it, and registers its events. Paths appear only once the
 * controller has the window controller, and the title-bar inset shifts the chip's anchor. The link
 * passes the folder's URL to the desktop opener, watched here with StandInOpener; when opening
 * fails, a warning notice naming the folder appears in the window.
 */
#include "HudTestSupport.h"

#include "FileNameController.h"
#include "FileNameOverlay.h"

#include <NoticeBars.h>
#include <StandInOpener.h>
#include <TestSupport.h>
#include <WidgetOnScreen.h>
#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxTypography.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowBase.h>
#include <ZornaLayoutWindowController.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <memory>

using tarsilon::test::StandInOpener;
using tarsilon::test::waitUntil;

namespace {

// Parses the label's HTML and returns the displayed text, so escaped markup compares equal to the
// literal path.
QString plainText(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// The path as the flyout's label shows it, read across its display lines (a long one wraps).
QString shownPath(const QLabel* label)
{
    return plainText(label->text()).remove(QLatin1Char('\n'));
}

// A load result that carries only a path.
DataLoadResult loaded(const QString& path)
{
    DataLoadResult r;
    r.path = path;
    return r;
}

class FileNameOverlayTest : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        const LayoutWindow layout = registerLayoutWindow(QRect(100, 100, 900, 600));
        window = layout.window;
        windowController = layout.controller;
        ASSERT_NE(windowController, nullptr);
        windowController->attachOverlay(QStringLiteral("FileName"), ZornaLayoutAlignment::TopLeft, 16, 16,
                                        overlay);
        controller = std::make_unique<FileNameController>(overlay);
        controller->registerEvents();
    }
    void TearDown() override
    {
        // The controller is reset before the window is deleted, so it never outlives the overlay
        // it was built over.
        controller.reset();
        delete window;
        HudTest::TearDown();
    }
    void load(const QString& path) { sendAndSettle(ZornaEventType::DataLoadSucceeded, loaded(path)); }
    // The label lives in the flyout content; when that content does not exist, the result is null.
    UxLabel* pathLabel() const
    {
        QWidget* content = overlay->button()->getFlyoutContentWidget();
        return content ? content->findChild<UxLabel*>(QStringLiteral("FileNamePathLabel")) : nullptr;
    }

    ZornaLayoutWindowBase* window = nullptr;
    ZornaLayoutWindowController* windowController = nullptr;
    FileNameOverlay* overlay = new FileNameOverlay;   // owned by the window once attached
    std::unique_ptr<FileNameController> controller;
};

TEST_F(FileNameOverlayTest, FileAndFolderDataSetsShowFolderAndNameAndOpenTheRightFolder)
{
    QTemporaryDir root;
    // Names whose ends are white space sit beside their trimmed neighbours: each shows and opens itself.
    for (const char* made : {"city/tiles", "city/tiles  ", "m ", "m"})
        ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromUtf8(made)));
    const QString file = root.filePath(QStringLiteral("city/scan.ply"));
    // "tiles  " ends in two spaces and sits beside a folder named "tiles".
    const QString folder = root.filePath(QStringLiteral("city/tiles  "));
    struct Case {
        const char* what;
        QString path;
        QString folderText;
        QString fileText;
        QString opened;
    };
    // For a file, the folder text is its parent's name and the link opens that parent. For a
    // folder data set, the file text is the folder's own name with its trailing spaces kept, and
    // the link opens the folder itself.
    const Case cases[] = {
        {"file", file, "city", "scan.ply", root.filePath("city")},
        {"folder data set whose name ends in spaces", folder, "city", "tiles  ", folder},
        {"file in a folder whose name ends in a space", root.filePath("m /first.ply"), "m ", "first.ply",
         root.filePath("m ")},
    };
    // Set before the loads, since without it the chip shows no path, as the last test in the
    // fixture checks.
    controller->setWindowController(windowController);
    for (const Case& c : cases) {
        load(c.path);
        EXPECT_EQ(overlay->button()->folderText(), c.folderText) << c.what;
        EXPECT_EQ(overlay->button()->fileText(), c.fileText) << c.what;
        ASSERT_NE(pathLabel(), nullptr) << c.what;
        EXPECT_EQ(shownPath(pathLabel()), c.path) << c.what;
        ASSERT_NE(overlay->button()->openFolderLink(), nullptr);
        // A new opener for each case, so opened() holds only the URL from this click.
        StandInOpener opener(QStringLiteral("overlay-opens"), 0);
        overlay->button()->openFolderLink()->click();
        // The folder is opened asynchronously, so the test polls until something has been opened.
        ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); })) << c.what;
        EXPECT_EQ(opener.opened(), QStringList{StandInOpener::urlOf(c.opened)}) << c.what;
    }
    // An empty load result hides the chip again.
    load(QString());
    EXPECT_TRUE(controller->fileName().isEmpty());
}

TEST_F(FileNameOverlayTest, MarkupCharactersShowLiterallyAndLongNamesAreElidedInTheMiddle)
{
    controller->setWindowController(windowController);
    // The path includes tags, an ampersand and an already-escaped entity.
    load(QStringLiteral("/data/a<b>&c/x&amp;<i>.ply"));
    // The label's displayed text equals the raw string, so the label escapes markup characters
    // rather than interpreting them.
    EXPECT_EQ(plainText(pathLabel()->text()), QStringLiteral("/data/a<b>&c/x&amp;<i>.ply"));
    EXPECT_EQ(overlay->button()->folderText(), QStringLiteral("a<b>&c"));

    // 124 characters in all, 120 n's plus ".ply", which is too wide for MaxFileWidth. The shown
    // text therefore keeps the start and the ".ply" end, with one inserted character between them.
    const QString longName = QString(120, QLatin1Char('n')) + QStringLiteral(".ply");
    load(QStringLiteral("/data/") + longName);
    const QString shown = overlay->button()->fileText();
    EXPECT_TRUE(shown.startsWith(QLatin1String("nnn")));
    EXPECT_TRUE(shown.endsWith(QLatin1String(".ply")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(overlay->button()->fontMetrics().horizontalAdvance(shown), FileNameOverlayButton::MaxFileWidth);
    const int inset = overlay->button()->getButtonMetrics().horizontalPadding;
    const int folderPart = overlay->button()->fontMetrics().horizontalAdvance(QStringLiteral("data")) + 24;
    // The chip's width must stay within the elided file text, padding on both sides, and the width
    // of "data" plus 24.
    EXPECT_LE(overlay->button()->sizeHint().width(), FileNameOverlayButton::MaxFileWidth + 2 * inset + folderPart);
}

TEST_F(FileNameOverlayTest, DisplayLinesWrapTwiceThenElideTheRest)
{
    const QFont font = UxTypography::getFont(2);
    // A path of blanks only yields no lines.
    EXPECT_TRUE(fileNameDisplayLines(QStringLiteral("   "), font).isEmpty());
    // A short path fits on one line and keeps its trailing space.
    EXPECT_EQ(fileNameDisplayLines(QStringLiteral("/short/m /path.ply "), font), QStringList{"/short/m /path.ply "});
    QString longPath;
    // Sixty segments, "/segment0" through "/segment59", are more than three lines can hold, so the
    // result is capped at three. The first line is a prefix of the path, and the third carries the
    // marked cut and the path's end.
    for (int i = 0; i < 60; ++i)
        longPath += QStringLiteral("/segment%1").arg(i);
    const QStringList lines = fileNameDisplayLines(longPath, font);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(longPath.startsWith(lines.at(0)));
    EXPECT_TRUE(lines.at(2).contains(QChar(0x2026)));
    EXPECT_TRUE(lines.at(2).endsWith(QLatin1String("/segment59")));
    for (const QString& line : lines)
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), FileNameOverlayButton::MaxPathWidth + 0.5) << line.toStdString();
    // Wrapped only at spaces (names ending in one): no space is dropped, each begins the line after its wrap,
    // where it shows.
    QString spaced = QStringLiteral("/");
    // Builds "/" followed by 45 "m " pairs and then "/first.ply". It takes two lines and loses no
    // character.
    for (int i = 0; i < 45; ++i)
        spaced += QStringLiteral("m ");
    spaced += QStringLiteral("/first.ply");
    const QStringList wrapped = fileNameDisplayLines(spaced, font);
    ASSERT_EQ(wrapped.size(), 2);
    EXPECT_EQ(wrapped.join(QString()), spaced);
    // The break falls before a space rather than after it, so the first line does not end in one.
    EXPECT_FALSE(wrapped.at(0).back().isSpace()) << wrapped.at(0).toStdString();
    EXPECT_TRUE(wrapped.at(1).startsWith(QLatin1Char(' '))) << wrapped.at(1).toStdString();
    // Removes the file part, then adds 200 more pairs for 245 in total. That is too long for three
    // lines, so the third line is cut but still ends with "m /first.ply".
    spaced.chop(QStringLiteral("/first.ply").size());
    for (int i = 0; i < 200; ++i)
        spaced += QStringLiteral("m ");
    spaced += QStringLiteral("/first.ply");
    const QStringList three = fileNameDisplayLines(spaced, font);
    ASSERT_EQ(three.size(), 3);
    EXPECT_TRUE(spaced.startsWith(three.at(0) + three.at(1)));
    EXPECT_TRUE(three.at(1).startsWith(QLatin1Char(' '))) << three.at(1).toStdString();
    EXPECT_TRUE(three.at(2).startsWith(QLatin1Char(' '))) << three.at(2).toStdString();
    EXPECT_TRUE(three.at(2).endsWith(QLatin1String("m /first.ply"))) << three.at(2).toStdString();
    for (const QString& line : wrapped + three)
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), FileNameOverlayButton::MaxPathWidth + 0.5) << line.toStdString();
}

TEST_F(FileNameOverlayTest, ChipWaitsForTheWindowAndFollowsTheTitleBarInset)
{
    // The path is loaded before the window controller is set. The chip stays empty until it is
    // set, then shows the path already loaded.
    load(QStringLiteral("/data/city/scan.ply"));
    EXPECT_TRUE(overlay->button()->path().isEmpty());
    controller->setWindowController(windowController);
    EXPECT_EQ(overlay->button()->path(), QStringLiteral("/data/city/scan.ply"));
    controller->setTitleBarInset(40);
    ZornaLayoutAnchor anchor;
    ASSERT_TRUE(windowController->getOverlayAnchor(overlay, anchor));
    // offsetY is the 16 given at attachment plus the inset: 16 + 40 = 56.
    EXPECT_EQ(anchor.offsetY, 56);
    controller->setTitleBarInset(-5);
    ASSERT_TRUE(windowController->getOverlayAnchor(overlay, anchor));
    // A negative inset counts as 0, which brings offsetY back to 16.
    EXPECT_EQ(anchor.offsetY, 16);
}

} // namespace


// A desktop without a file manager (the opener ends with "no method available"): a warning notice in the
// window names the folder, whole however deep; an opener that succeeds leaves none.
TEST_F(FileNameOverlayTest, AFolderTheDesktopCannotOpenIsToldWithItsPath)
{
    UxNotificationManager* notifications = UxNotificationManager::getInstance();
    // Notices need a host widget, and the window is shown and exposed so the notice can later be
    // checked on screen.
    notifications->setHostWidget(window, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTemporaryDir root;
    // A folder deep enough for its path to take many lines of the notice.
    const QString deep = QStringLiteral("/%1/%1/%1").arg(QStringLiteral("the harbour survey of the second spring, all its passes"));
    const QString file = root.path() + deep + QStringLiteral("/scan.ply");
    controller->setWindowController(windowController);
    load(file);
    // Collects the widgets of all currently open notifications.
    const auto notices = [&] {
        QList<QWidget*> bars;
        for (int id : notifications->getNotificationIds())
            if (QWidget* bar = notifications->getNotificationWidget(id))
                bars << bar;
        return bars;
    };
    const auto textOf = tarsilon::test::noticeText;
    {
        // An opener that succeeds first: after it ends and a 300 ms wait, there must be no notice.
        StandInOpener opener(QStringLiteral("overlay-opens"), 0);
        overlay->button()->openFolderLink()->click();
        ASSERT_TRUE(waitUntil([&] { return !opener.opened().isEmpty(); }));
        // The opener has ended; a failure would be told right after.
        tarsilon::test::spin(300);
        EXPECT_TRUE(notices().isEmpty());
    }
    // This opener reports failure, so exactly one notice must appear.
    StandInOpener noMethod(QStringLiteral("overlay-no-method"), 3);
    overlay->button()->openFolderLink()->click();
    ASSERT_TRUE(waitUntil([&] { return notices().size() == 1; }));
    QWidget* notice = notices().first();
    ASSERT_TRUE(tarsilon::test::holdNotice(notice)) << "held while it is judged";
    // The URL opened is the file's folder, not the file itself.
    EXPECT_EQ(noMethod.opened(), QStringList{StandInOpener::urlOf(QFileInfo(file).absolutePath())});
    EXPECT_TRUE(textOf(notice).contains(QStringLiteral("Cannot Open Folder"))) << textOf(notice).toStdString();
    // The notice text holds the folder's whole absolute path, however long it is.
    EXPECT_TRUE(textOf(notice).contains(QStringLiteral("The folder is %1.").arg(QFileInfo(file).absolutePath())))
        << textOf(notice).toStdString();
    EXPECT_EQ(notice->window(), window);
    QString fault;
    // noticeNotSeenWhole returns an empty string once a screen grab shows the notice whole;
    // otherwise it returns a description, which is kept in fault for the failure message.
    EXPECT_TRUE(waitUntil([&] { return (fault = tarsilon::test::noticeNotSeenWhole(notice, tarsilon::test::grabScreen())).isEmpty(); }))
        << fault.toStdString();
    // Closes every notice and removes host 0, so no notice carries over into another test.
    for (int id : notifications->getNotificationIds())
        notifications->closeNotification(id);
    notifications->removeHostWidget(0);
}
