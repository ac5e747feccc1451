// What the cloud page's download flow uses: raising an updated notification, the help text block and the
// labelled row buttons of the icon-button delegate.
#include "UxTestFixture.h"

#include <TestSupport.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconButtonDelegate.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using tarsilon::test::artifactPath;
using tarsilon::test::waitUntil;

using UxCloudPageControlsTest = UxTest;

TEST_F(UxCloudPageControlsTest, AnUpdateRaisesItsNotificationOnlyWhenAsked)
{
    UxNotificationManager* m = UxNotificationManager::getInstance();
    QWidget host;
    host.resize(900, 600);
    // Both notifications are placed on this host at position 0.
    m->setHostWidget(&host, 0);
    const int older = m->notification(QStringLiteral("Downloads Failed"), QString(), UxNotificationError, 0, false, 60000);
    const int newer = m->notification(QStringLiteral("Download Started"), QString(), UxNotificationInformation, 0, false,
                                      60000);
    // Position 0 stacks from the top: the front notification sits nearest the top edge.
    auto front = [&] {
        return m->getNotificationWidget(older)->y() < m->getNotificationWidget(newer)->y() ? older : newer;
    };
    // The notification created later starts in front.
    ASSERT_EQ(front(), newer);

    UxNotificationUpdate quiet;
    quiet.setText(QStringLiteral("2 download task(s) failed."));
    // updateNotification returns true for an open notification id.
    ASSERT_TRUE(m->updateNotification(older, quiet));
    EXPECT_EQ(front(), newer) << "an update without the raise flag keeps the order";

    UxNotificationUpdate raised = quiet;
    // The same text change with raise set now brings the older notification to the front.
    raised.raise = true;
    ASSERT_TRUE(m->updateNotification(older, raised));
    EXPECT_EQ(front(), older);

    // requestNotificationAttention brings a notification to the front without changing its
    // content.
    EXPECT_TRUE(m->requestNotificationAttention(newer));
    EXPECT_EQ(front(), newer);

    // The manager is the shared instance from getInstance, so both notifications and the host are
    // removed before the stack-allocated host is destroyed.
    m->closeNotification(older);
    m->closeNotification(newer);
    m->removeHostWidget(0);
}

TEST_F(UxCloudPageControlsTest, HelpTextBlockIsAWrappedPlainCaptionInTheSecondaryColour)
{
    QWidget parent;
    // The help block is created with the given parent and no text.
    UxLabel* help = UxFormLayoutBuilder::createHelpTextBlock(QString(), &parent);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), &parent);
    EXPECT_TRUE(help->text().isEmpty()) << "created empty, filled later";
    // The text includes tags; with PlainText format they appear literally instead of making the
    // text bold.
    help->setText(QStringLiteral("<b>not bold</b> You can open the result after the download finishes."));
    EXPECT_EQ(help->textFormat(), Qt::PlainText);
    EXPECT_TRUE(help->wordWrap());

    UxLabel body(QStringLiteral("x"));
    body.setTextStyle(2);
    EXPECT_LT(help->font().pixelSize(), body.font().pixelSize()) << "smaller than body text";

    // The grab must contain some pixels near the secondary text colour. The check after it makes
    // sure that colour differs from the primary one, so this does not pass on primary text.
    help->resize(200, 60);
    const QImage image = help->grab().toImage();
    const QColor secondary = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor);
    const QColor primary = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    EXPECT_GT(colorShare(image, image.rect(), secondary, 40), 0.0);
    EXPECT_NE(secondary, primary);
}

TEST_F(UxCloudPageControlsTest, LabelledRowButtonsLayOutPaintAndReportTheirData)
{
    QStandardItemModel model(2, 2);
    QTableView view;
    view.setModel(&model);
    // The delegate is parented to the view, which deletes it, and it handles column 1 only.
    auto* delegate = new UxIconButtonDelegate(&view);
    view.setItemDelegateForColumn(1, delegate);
    view.horizontalHeader()->resizeSection(1, 320);
    view.verticalHeader()->setDefaultSectionSize(40);
    view.resize(520, 200);

    UxDelegateIconButtonData hidden;
    hidden.text = QStringLiteral("Open");
    hidden.visible = false;
    UxDelegateIconButtonData retry;
    retry.icon = UxIcon::getFluentIcon(0xE895, 16, 16, 16);
    retry.text = QStringLiteral("Repair and Retry...");
    retry.toolTip = QStringLiteral("Review the backup plan and repair the downloaded results");
    // The four labels are the ones this button position may carry. The required width fits the
    // widest, so changing the current label does not resize the column.
    retry.widthLabels = QStringList{QStringLiteral("Open"), QStringLiteral("Download"), QStringLiteral("Retry"),
                                    QStringLiteral("Repair and Retry...")};
    retry.mode = 3;
    retry.data = QStringLiteral("retry-download");
    UxDelegateIconButtonData disabled = retry;
    disabled.enabled = false;
    disabled.data = QStringLiteral("download");

    model.setItem(0, 1, new QStandardItem);
    // Storing a list of UxDelegateIconButtonData keeps it as labelled data, hidden entry included,
    // and leaves the icon data empty.
    UxIconButtonDelegate::setIconDataToItem(model.item(0, 1), QList<UxDelegateIconButtonData>{hidden, retry},
                                            Qt::AlignCenter);
    model.setItem(1, 1, new QStandardItem);
    UxIconButtonDelegate::setIconDataToItem(model.item(1, 1), QList<UxDelegateIconButtonData>{disabled},
                                            Qt::AlignCenter);
    const QModelIndex first = model.index(0, 1);
    EXPECT_EQ(UxIconButtonDelegate::labelledDataOf(first).size(), 2);
    EXPECT_TRUE(UxIconButtonDelegate::iconDataOf(first).isEmpty());

    // The width is that of the widest label the position can carry, whatever the current label.
    UxDelegateIconButtonData shortLabel = retry;
    shortLabel.text = QStringLiteral("Retry");
    model.setItem(1, 0, new QStandardItem);
    UxIconButtonDelegate::setIconDataToItem(model.item(1, 0), QList<UxDelegateIconButtonData>{shortLabel},
                                            Qt::AlignCenter);
    // Column 0 has no delegate, but the width is computed from the item's data alone. "Retry" and
    // "Repair and Retry..." share widthLabels, so they need the same width.
    EXPECT_EQ(delegate->getActionGroupRequiredWidth(model.index(1, 0)), delegate->getActionGroupRequiredWidth(first));
    EXPECT_GT(delegate->getActionGroupRequiredWidth(first), 60);

    view.show();
    // visualRect and the grab need real geometry, so the view must be exposed first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStyleOptionViewItem option;
    option.rect = view.visualRect(first);
    // buttonRects returns one rect per stored button, with an empty rect for hidden ones, so rect
    // positions match list positions.
    const QList<QRect> rects = delegate->buttonRects(option, first);
    ASSERT_EQ(rects.size(), 2);
    EXPECT_TRUE(rects.at(0).isEmpty()) << "a hidden button takes no room";
    ASSERT_FALSE(rects.at(1).isEmpty());
    EXPECT_TRUE(option.rect.contains(rects.at(1)));
    // The button fits within the metrics height for retry's mode 3.
    EXPECT_LE(rects.at(1).height(), getUxButtonMetrics(3).height);
    // Hovering the visible button gives its own tooltip text.
    EXPECT_EQ(delegate->itemToolTip(first, rects.at(1).center(), option), retry.toolTip);

    // The label is painted inside the button.
    const QImage image = view.viewport()->grab().toImage();
    image.save(artifactPath(QStringLiteral("ux-labelled-row-buttons.png")));
    const QColor text = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    EXPECT_GT(colorShare(image, rects.at(1), text, 60), 0.02);

    QSignalSpy clicked(delegate, &UxIconButtonDelegate::iconButtonClicked);
    // Clicking the visible button emits the model index, its position 1 in the stored list (the
    // hidden entry still counts), and its data string.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rects.at(1).center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().at(0).toModelIndex(), first);
    EXPECT_EQ(clicked.first().at(1).toInt(), 1) << "the index in the stored list";
    EXPECT_EQ(clicked.first().at(2).toString(), QStringLiteral("retry-download"));

    // A disabled button takes the click and reports nothing.
    const QModelIndex second = model.index(1, 1);
    option.rect = view.visualRect(second);
    // value(0) yields an empty rect if the list is empty, so the assert keeps the click from
    // landing on a meaningless point.
    const QRect disabledRect = delegate->buttonRects(option, second).value(0);
    ASSERT_FALSE(disabledRect.isEmpty());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, disabledRect.center());
    // The count is still 1, so the disabled button emitted nothing.
    EXPECT_EQ(clicked.count(), 1);

    // Icon actions replace labelled buttons and the other way round.
    UxIconButtonDelegate::setIconDataToItem(model.item(0, 1), QList<UxIconButtonAction>{{}}, Qt::AlignCenter);
    EXPECT_TRUE(UxIconButtonDelegate::labelledDataOf(first).isEmpty());
    EXPECT_EQ(UxIconButtonDelegate::iconDataOf(first).size(), 1);
}
