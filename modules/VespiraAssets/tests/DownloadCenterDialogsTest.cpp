/*
 * Tests the download dialogs: the repair dialog's text built from a JSON plan, the deletion
 * confirmation's sizes against a screen size set for testing, whole display of long names and
 * paths that cannot break, the copy-path buttons, and how a startup issue goes either to a
 * registered host handler or to one fallback message dialog. Grabs of the dialogs are saved as
 * artifacts for inspection. TearDown clears the test screen size, the theme and the dialog-answer
 * variable, so no test hands its settings to the next.
 */
#include "DownloadCenterDialogs.h"
#include "TestSupport.h"
#include "WidgetOnScreen.h"

#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

namespace {

// Counts the message dialogs that are shown while it lives, and keeps a grab of the first.
class ShownDialogs : public QObject
{
public:
    // A filter on the whole application sees Show events of every widget; removing it in the
    // destructor limits counting to this object's lifetime.
    ShownDialogs() { qApp->installEventFilter(this); }
    ~ShownDialogs() override { qApp->removeEventFilter(this); }
    QStringList titles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<UxMessageDialog*>(watched)) {
                titles << dialog->getMessageTitle();
                // The grab is deferred until the Show event has been handled; with the dialog as
                // context, it is dropped if the dialog is destroyed first.
                QTimer::singleShot(0, dialog, [dialog] {
                    dialog->grab().save(artifactPath(QStringLiteral("download-startup-issue-fallback.png")));
                });
            }
        }
        // Returning false lets every event go on to its target.
        return false;
    }
};

class DownloadCenterDialogsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void TearDown() override
    {
        DownloadDeletionConfirmationDialog::setAvailableScreenSizeForTesting(QSize());
        UxTheme::getInstance()->setThemeMode(UxTheme::Light);
        // With this variable set, exec returns the given answer at once instead of waiting for a
        // user.
        qunsetenv("TARSILON_TEST_DIALOG_ANSWER");
    }

    static QList<DownloadDeletionConfirmationDialog::Folder> folders(int n)
    {
        QList<DownloadDeletionConfirmationDialog::Folder> list;
        // The names carry markup so the tests can check it is shown as plain text.
        for (int i = 0; i < n; ++i)
            list << qMakePair(QStringLiteral("<b>Result %1</b>").arg(i),
                              QStringLiteral("/home/user/Downloads/Vespira/Result %1").arg(i));
        return list;
    }

    static std::unique_ptr<DownloadDeletionConfirmationDialog> deletion(int n, const QString& detail = QString())
    {
        auto dialog = std::make_unique<DownloadDeletionConfirmationDialog>(
            QStringLiteral("Delete Downloads?"), QStringLiteral("The local data of these results will be deleted."),
            detail, QStringLiteral("Records of results that are still in the cloud can be downloaded again."),
            folders(n));
        // Cancel answers 0 and Delete answers 1, with Delete marked destructive.
        dialog->addCustomButton(QStringLiteral("Cancel"), 0, 1000);
        dialog->addCustomButton(QStringLiteral("Delete"), 1, 1100, UxActionSemanticDestructive);
        return dialog;
    }

    static void shoot(QWidget& widget, const QString& name)
    {
        widget.show();
        ASSERT_TRUE(waitUntil([&] { return widget.isVisible(); }));
        // Pending events are processed so the layout is settled before the grab; the widget is
        // hidden again afterwards.
        QApplication::processEvents();
        widget.grab().save(artifactPath(name));
        widget.hide();
    }
};

TEST_F(DownloadCenterDialogsTest, RepairDialogNamesFoldersAndItems)
{
    // One entry has no name and one has markup: the nameless one is left out of the text, and the
    // markup shows as written.
    QJsonObject plan{{"directory", "/data/Harbour"},
                     {"backupDirectory", "/data/Harbour.backup"},
                     {"entries", QJsonArray{QJsonObject{{"name", "scene.ply"}}, QJsonObject{{"other", 1}},
                                            QJsonObject{{"name", "<i>notes</i>"}}}}};
    VespiraMaterializationRepairDialog dialog(plan);
    EXPECT_EQ(dialog.getMessageTitle(), QStringLiteral("Repair Downloaded Results"));
    const QString text = dialog.getMessageSecondText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Result folder:\n/data/Harbour\n\nItems to back up:\nscene.ply\n\n"
                                               "<i>notes</i>\n\nBackup folder:\n/data/Harbour.backup\n\n")))
        << text.toStdString();
    EXPECT_EQ(dialog.getCustomButton(1)->text(), QStringLiteral("Repair and Retry"));
    // The default button is 0, so accepting by default does not repair.
    EXPECT_EQ(dialog.getDefaultButton(), 0);

    VespiraMaterializationRepairDialog empty(QJsonObject{{"directory", "/d"}});
    // Without entries or a backup folder the headings stay and the lists come out empty.
    EXPECT_TRUE(empty.getMessageSecondText().contains(QStringLiteral("Items to back up:\n\n\nBackup folder:")));

    qputenv("TARSILON_TEST_DIALOG_ANSWER", "1");
    EXPECT_EQ(dialog.exec(), 1);
    shoot(dialog, QStringLiteral("download-repair-dialog.png"));
}

TEST_F(DownloadCenterDialogsTest, DeletionDialogLayout)
{
    auto one = deletion(1);
    auto three = deletion(3);
    // One folder adds no list spacing; three add 2 × 16 = 32 px.
    const int block = one->listHeight();
    EXPECT_EQ(three->listHeight(), 3 * block + 32);
    // 448 − 400 leaves 48 px between the dialog's width and its text width.
    EXPECT_EQ(one->width(), 448);
    EXPECT_EQ(one->textWidth(), 400);

    // An empty detail adds no label and no spacing.
    auto detailed = deletion(1, QStringLiteral("Two of them are open."));
    EXPECT_EQ(detailed->contentWidget()->findChildren<UxLabel*>().size(),
              one->contentWidget()->findChildren<UxLabel*>().size() + 1);
    EXPECT_GT(detailed->fixedContentHeight(), one->fixedContentHeight() + 12);

    // On a 300 px wide screen the dialog narrows to 252 px and its text to 204 px, the same 48 px
    // apart.
    DownloadDeletionConfirmationDialog::setAvailableScreenSizeForTesting(QSize(300, 900));
    auto narrow = deletion(3);
    EXPECT_EQ(narrow->width(), 252);
    EXPECT_EQ(narrow->textWidth(), 204);
    for (UxLabel* label : narrow->findChildren<UxLabel*>()) {
        // Every wrapped plain-text label placed directly in the content takes the full text width.
        if (label->textFormat() == Qt::PlainText && label->wordWrap() && label->parentWidget() == narrow->contentWidget())
            EXPECT_EQ(label->width(), 204) << label->text().toStdString();
    }

    // Many folders: the list scrolls inside, title, message and note stay.
    DownloadDeletionConfirmationDialog::setAvailableScreenSizeForTesting(QSize(1280, 800));
    auto many = deletion(40);
    many->adjustToAvailableHeight();
    // At 800 px of screen height the dialog stays within 640 px (800 × 0.8); only the folder list
    // scrolls, inside its own scroll area.
    EXPECT_FALSE(many->contentScrolls());
    EXPECT_LE(many->height(), 640);
    EXPECT_NE(many->findChild<QScrollArea*>(), nullptr);
    // Three folders fit without scrolling.
    three->adjustToAvailableHeight();
    three->show();
    ASSERT_TRUE(waitUntil([&] { return three->isVisible(); }));
    auto* threeList = three->findChild<QScrollArea*>();
    ASSERT_NE(threeList, nullptr);
    // The viewport takes its final height only after the dialog is shown, so the test waits for
    // it.
    ASSERT_TRUE(waitUntil([&] { return threeList->viewport()->height() >= three->listHeight(); }));
    ASSERT_NE(threeList, nullptr);
    EXPECT_GE(threeList->viewport()->height(), three->listHeight());
    // A maximum of 0 means there is nothing to scroll.
    EXPECT_EQ(threeList->verticalScrollBar()->maximum(), 0);
    three->hide();

    // A low screen: fewer than 32 px left for the list, so the whole content scrolls.
    DownloadDeletionConfirmationDialog::setAvailableScreenSizeForTesting(QSize(1280, 240));
    auto low = deletion(3);
    low->adjustToAvailableHeight();
    EXPECT_TRUE(low->contentScrolls());
    // The list sits directly in the content widget, and the outer scroll area holds that content.
    EXPECT_EQ(low->listWidget()->parentWidget(), low->contentWidget());
    auto* outer = qobject_cast<QScrollArea*>(low->getCentralWidget());
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->widget(), low->contentWidget());
    // 240 × 0.8 = 192; the height is that or the minimum built from the button height and fixed
    // spacing, whichever is larger.
    EXPECT_EQ(low->height(), qMax(int(240 * 0.8), getUxButtonMetrics(1).height + 57 + 24 + 1));
}

// Names and folders holding a run longer than a line (a name joined by underscores, a folder named by an id)
// are shown whole: the run wraps inside itself and each label is as high as its lines.
TEST_F(DownloadCenterDialogsTest, NamesAndFoldersShowWholeWhateverRunsTheyCannotBreak)
{
    const QString name = QStringLiteral("harbour_survey_of_the_second_spring_with_all_its_passes_2026_final");
    DownloadDeletionConfirmationDialog dialog(
        QStringLiteral("Delete Downloads?"), QStringLiteral("The local data of %1 will be deleted.").arg(name), QString(),
        QStringLiteral("Records of results that are still in the cloud can be downloaded again."),
        {qMakePair(name, QStringLiteral("/home/ana/Downloads/Vespira/") + name),
         qMakePair(QStringLiteral("Result 2"),
                   QStringLiteral("/home/ana/.cache/tarsilon/downloads/j-36542270-485d-41f5-8660-98c44046e917-"
                                  "0b5e2c1d7f3a4e6b-%1/root").arg(QString(24, QLatin1Char('7'))))});
    dialog.addCustomButton(QStringLiteral("Cancel"), 0, 1000);
    dialog.adjustToAvailableHeight();
    dialog.show();
    // An empty result means every text in the dialog is seen whole.
    EXPECT_EQ(tarsilon::test::textsNotSeenWholeWithin(&dialog), QString());
    for (UxLabel* label : dialog.findChildren<UxLabel*>())
        if (label->wordWrap() && !label->text().isEmpty())
            EXPECT_EQ(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    dialog.grab().save(artifactPath(QStringLiteral("download-deletion-long-runs.png")));
}

TEST_F(DownloadCenterDialogsTest, CopyButtonsPutThePathOnTheClipboard)
{
    auto dialog = deletion(3);
    dialog->adjustToAvailableHeight();
    // Buttons are named by folder index from 0, so button 1 belongs to "Result 1".
    auto* copy = dialog->findChild<QAbstractButton*>(QStringLiteral("DownloadDeletionCopyPath1"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), QStringLiteral("Copy path"));
    dialog->show();
    waitUntil([&] { return dialog->isVisible(); });
    QApplication::processEvents();
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("/home/user/Downloads/Vespira/Result 1"));
    // Names are plain text.
    bool foundName = false;
    for (UxLabel* label : dialog->findChildren<UxLabel*>())
        foundName = foundName || (label->text() == QStringLiteral("<b>Result 1</b>") && label->textFormat() == Qt::PlainText);
    EXPECT_TRUE(foundName);

    for (auto mode : {UxTheme::Light, UxTheme::Dark}) {
        // Each theme gets its own grabs; TearDown restores the light theme.
        UxTheme::getInstance()->setThemeMode(mode);
        const QString suffix = mode == UxTheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
        shoot(*dialog, QStringLiteral("download-deletion-3-%1.png").arg(suffix));
        auto many = deletion(40);
        many->adjustToAvailableHeight();
        shoot(*many, QStringLiteral("download-deletion-40-%1.png").arg(suffix));
    }
}

TEST_F(DownloadCenterDialogsTest, StartupIssueIsShownExactlyOnce)
{
    const TarsilonStartupIssue issue{QStringLiteral("Download History Unavailable"),
                                     QStringLiteral("Download history could not be read."), QStringLiteral("disk")};
    // A host handler that takes it: no fallback dialog.
    {
        QObject receiver;
        int handled = 0;
        TarsilonStartupIssue seen;
        ZornaEventManager::registerSyncEvent(
            ZornaEventType::PresentStartupIssue,
            [&](const QVariant& payload) {
                ++handled;
                // The payload may arrive as a list; its first element is then the issue.
                const QVariant element = payload.userType() == QMetaType::QVariantList ? payload.toList().value(0) : payload;
                seen = element.value<TarsilonStartupIssue>();
                // Returning true tells the sender the issue was taken.
                return QVariant(true);
            },
            &receiver);
        ShownDialogs dialogs;
        presentDownloadStartupIssue(nullptr, issue);
        EXPECT_EQ(handled, 1);
        EXPECT_EQ(seen, issue);
        // The handler took the issue, so no dialog was shown.
        EXPECT_EQ(dialogs.titles.size(), 0);
    }
    // No handler (the receiver is gone): the fallback dialog shows it once.
    qputenv("TARSILON_TEST_DIALOG_ANSWER", "Ok");
    ShownDialogs dialogs;
    presentDownloadStartupIssue(nullptr, issue);
    // Exactly one dialog, titled with the issue's title.
    EXPECT_EQ(dialogs.titles, QStringList{issue.title});
}

} // namespace
