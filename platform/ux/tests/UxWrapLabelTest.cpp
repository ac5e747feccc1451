#include "UxTestFixture.h"

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QImage>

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
                SCOPED_TRACE(std::string(row.label) + (selectable ? ", selectable" : "") + ", style "
                             + std::to_string(style));
                UxLabel plain(row.text);
                plain.setWordWrap(true);
                UxWrapLabel wrapping(row.text);
                for (UxLabel* label : {&plain, static_cast<UxLabel*>(&wrapping)}) {
                    label->setTextStyle(style);
                    if (selectable)
                        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
                }
                EXPECT_EQ(wrapping.sizeHint(), plain.sizeHint());
                for (const int width : {200, 310, 470}) {
                    if (plain.minimumSizeHint().width() > width)
                        continue;
                    ASSERT_EQ(wrapping.heightForWidth(width), plain.heightForWidth(width)) << width << " px";
                    const QSize size(width, plain.heightForWidth(width));
                    plain.resize(size);
                    wrapping.resize(size);
                    EXPECT_TRUE(wrapping.grab().toImage() == plain.grab().toImage()) << width << " px";
                }
            }
        }
    }
}
