/*
 * Puts two widgets through rendering and input checks. The combo box should draw its placeholder
 * only while no item is current and drop its filled field in subtle mode. The hyperlink button
 * should fold unknown style values to inline, size its hint to its text and emit clicked like any
 * QAbstractButton. Each check grabs the widget to an image and uses colorShare over a region with
 * a theme colour, not exact pixels.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxHyperlinkButton.h>

#include <QSignalSpy>
#include <QTest>

class UxComboHyperlinkTest : public UxTest
{
};

TEST_F(UxComboHyperlinkTest, SubtleComboDrawsNoFieldAndPlaceholderShowsWithoutCurrentItem)
{
    UxTheme* t = UxTheme::getInstance();
    UxComboBox combo;
    combo.resize(200, 32);
    combo.setPlaceholderText(QStringLiteral("Not configured"));
    combo.addItem(QStringLiteral("One"), 1);
    // Index -1 leaves no item current, the state in which the placeholder is expected to draw. The
    // 1% threshold only asks that some placeholder-coloured text lands in the 120×24 area.
    combo.setCurrentIndex(-1);
    const QImage placeholder = combo.grab().toImage();
    EXPECT_GT(colorShare(placeholder, QRect(8, 4, 120, 24), t->getCurrentModeSystemColor(UxTheme::TextPlaceholderColor), 40),
              0.01);

    const QColor field = t->getCurrentModeSystemColor(UxTheme::ControlFillRestColor);
    combo.setCurrentIndex(0);
    // With an item current, over half of the inset rectangle should match the rest fill colour.
    // The 2 px inset keeps the widget's edge out of the count.
    EXPECT_GT(colorShare(combo.grab().toImage(), combo.rect().adjusted(2, 2, -2, -2), field, 2), 0.5);
    combo.setSubtle(true);
    EXPECT_TRUE(combo.getSubtle());
    // Nothing but the text and the chevron on a transparent background.
    const QImage subtle = combo.grab().toImage();
    EXPECT_LT(colorShare(subtle, combo.rect().adjusted(2, 2, -2, -2), field, 2), 0.05);
}

TEST_F(UxComboHyperlinkTest, HyperlinkClicksDrawsLinkColourAndSizesToItsText)
{
    UxHyperlinkButton link(QStringLiteral("Open Containing Folder"));
    link.setButtonStyle(UxHyperlinkButton::StandaloneStyle);
    // StandaloneStyle reads back as 1, so the style is compared as a plain int.
    EXPECT_EQ(link.getButtonStyle(), 1);
    link.setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int textWidth = link.fontMetrics().horizontalAdvance(link.text());
    EXPECT_GE(link.sizeHint().width(), textWidth);
    // The hint must be at least the text advance and at most 24 px more, which allows up to 12 px
    // of padding on each side.
    EXPECT_LE(link.sizeHint().width(), textWidth + 2 * 12);
    link.setButtonStyle(7);   // unknown styles fall back to inline
    EXPECT_EQ(link.getButtonStyle(), 0);

    // The extra 60 px past the hint gives the alignment check its room. Text runs from x 0 to
    // textWidth, then the strip from textWidth+20 to textWidth+60 must hold no link colour.
    link.resize(link.sizeHint().width() + 60, link.sizeHint().height());
    const QImage image = link.grab().toImage();
    const QColor linkColor = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextLinkColor);
    // Left-aligned: link-coloured pixels at the start, none in the spare room at the end.
    EXPECT_GT(colorShare(image, QRect(0, 0, textWidth, image.height()), linkColor, 50), 0.02);
    EXPECT_EQ(colorShare(image, QRect(textWidth + 20, 0, 40, image.height()), linkColor, 50), 0.0);

    QSignalSpy clicked(&link, &QAbstractButton::clicked);
    // A click at x 5, inside the start of the text, must emit clicked exactly once.
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, link.height() / 2));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(link.inherits("QAbstractButton"));
}
