/*
 * Checks UxWrapLabel against two references. For texts whose words all fit, a word-wrapped UxLabel
 * is the reference for size hint, height for width and rendered pixels, with plain or selectable
 * text and three text styles. For texts with a run wider than the label, a QTextDocument that
 * wraps at word boundaries or anywhere is the reference for height only, at widths where the base
 * label cannot fit the run.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QImage>
#include <QTextDocument>

#include <cmath>

using UxWrapLabelTest = UxTest;

// An ordinary text, each word of it narrower than the label, is laid out and drawn as a word-wrapped QLabel
// does: the same preferred size, the same height at each width and the same pixels, plain or selectable.
TEST_F(UxWrapLabelTest, OrdinaryTextsLookAsAWordWrappedLabelShowsThem)
{
    const struct
    {
        const char* label;
        QString text;
    } rows[] = {
        {"a short text", QStringLiteral("The scene closes.")},
        {"a paragraph", QStringLiteral("The previous installation drive is unavailable. Reconnect it and check again, "
                                       "or choose a new installation location.")},
        {"lines with an empty one", QStringLiteral("Result folder:\n/home/ana/Downloads/results/site\n\nItems to back "
                                                   "up:\nmodel.ply")},
        {"Chinese", QStringLiteral("无法打开下载文件夹。请检查该文件夹是否存在，以及您是否有权限访问它。")},
    };
    for (const auto& row : rows) {
        for (const bool selectable : {false, true}) {
            for (const int style : {1, 2, 4}) {
                // Names the row, the selectable state and the style in each failure message, since
                // one row runs six combinations.
                SCOPED_TRACE(std::string(row.label) + (selectable ? ", selectable" : "") + ", style "
                             + std::to_string(style));
                UxLabel plain(row.text);
                plain.setWordWrap(true);
                UxWrapLabel wrapping(row.text);
                // Both labels get the same style and flags; the cast gives the initializer list a
                // single element type.
                for (UxLabel* label : {&plain, static_cast<UxLabel*>(&wrapping)}) {
                    label->setTextStyle(style);
                    if (selectable)
                        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                }
                EXPECT_EQ(wrapping.sizeHint(), plain.sizeHint());
                for (const int width : {200, 310, 470}) {
                    // Widths below the plain label's minimum width are skipped, since the
                    // reference itself does not fit there.
                    if (plain.minimumSizeHint().width() > width)
                        continue;
                    // ASSERT rather than EXPECT, because the resize and the pixel comparison below
                    // both use this height.
                    ASSERT_EQ(wrapping.heightForWidth(width), plain.heightForWidth(width)) << width << " px";
                    const QSize size(width, plain.heightForWidth(width));
                    plain.resize(size);
                    wrapping.resize(size);
                    // Both labels are first resized to the reference's height for this width, so
                    // equal images mean the same line breaks and glyph positions, not only the
                    // same height.
                    EXPECT_TRUE(wrapping.grab().toImage() == plain.grab().toImage()) << width << " px";
                }
            }
        }
    }
}

// A text with a run wider than the label is laid out as QTextDocument lays it out with wrapping at word
// boundaries, else anywhere: as many lines at every width, plain or rich, with paragraphs and line breaks.
// Only the cost differs (bench/ux).
TEST_F(UxWrapLabelTest, RunsWiderThanTheLabelWrapAsTheTextDocumentWrapsThem)
{
    const QString run = QStringLiteral("harbour_survey_of_the_second_spring_with_all_its_passes_2026");
    const struct
    {
        const char* label;
        QString text;
        Qt::TextFormat format;
    } rows[] = {
        {"a run after words", QStringLiteral("The folder for %1 could not be opened, try again.").arg(run), Qt::PlainText},
        {"runs and lines", QStringLiteral("%1\n\nsee %1/%1 and more words after it\n%1").arg(run), Qt::PlainText},
        {"spaces at the ends of lines", QStringLiteral("a  b   %1    c d e f g h i j k").arg(run), Qt::PlainText},
        {"rich text", QStringLiteral("<p>The folder for <b>%1</b> could not be opened.</p><p>Check <i>%1</i>.<br>Then "
                                     "try again.</p>").arg(run),
         Qt::RichText},
        {"Chinese with a run", QStringLiteral("无法打开下载文件夹%1。请检查该文件夹是否存在，以及您是否有权限访问它。").arg(run),
         Qt::PlainText},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        UxWrapLabel label;
        label.setTextFormat(row.format);
        label.setText(row.text);
        QTextDocument reference;
        reference.setDocumentMargin(0);
        reference.setDefaultFont(label.font());
        QTextOption option(Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        reference.setDefaultTextOption(option);
        if (row.format == Qt::RichText)
            reference.setHtml(row.text);
        else
            reference.setPlainText(row.text);
        // Widths 60, 69 and so on up to 420 in steps of 9, forty-one in all.
        for (int width = 60; width <= 420; width += 9) {
            // The qualified call takes the base label's minimum width, not the wrapping label's.
            // Where the base label already fits the widest run, the width is skipped, so only
            // widths that force a run to break are compared.
            if (label.UxLabel::minimumSizeHint().width() <= width)
                continue;   // QLabel's own
            // The reference text width is the label width less the horizontal contents margins and
            // the margin on both sides, and the same amounts are added back to the height. With no
            // margins, width 60 lays the document out at 60 and its height is rounded up to whole
            // pixels.
            const QMargins m = label.contentsMargins();
            const int frame = 2 * label.margin();
            reference.setTextWidth(width - m.left() - m.right() - frame);
            EXPECT_EQ(label.heightForWidth(width), int(std::ceil(reference.size().height())) + m.top() + m.bottom() + frame)
                << width << " px";
        }
    }
}
