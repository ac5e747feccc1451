// The window frame's title bar and File menu drawn for real in each shipped language: Chinese
// titles show glyphs (not the missing-glyph box) and every menu keeps room between a label and
// its shortcut.
#include "TarsilonHostResources.h"
#include "TarsilonHostWindow.h"
#include "TarsilonLanguageManager.h"
#include "TestSupport.h"
#include "WindowTitleBarController.h"

#include <UxWidgets/UxMenuBar.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using tarsilon::test::waitUntil;

bool isInk(QRgb pixel, QRgb background)
{
    return qAbs(qGray(pixel) - qGray(background)) > 48;
}

// The ink of `area` in `image`, cropped to its bounding box (a null image when there is none).
QImage inkOf(const QImage& image, const QRect& area)
{
    const QRgb background = image.pixel(area.right(), area.bottom());
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(image.pixel(x, y), background))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box.isEmpty() ? QImage() : image.copy(box);
}

// Ink columns of one menu row grouped into runs; blanks narrower than `joinBelow` px stay inside a run
// (the spacing of letters and words), so the last two runs are the label and the shortcut.
QList<QPair<int, int>> inkRuns(const QImage& image, const QRect& row, int left, int joinBelow)
{
    const QRgb background = image.pixel(row.right() - 1, row.top() + 1);
    QList<QPair<int, int>> runs;
    for (int x = left; x < row.right(); ++x) {
        bool ink = false;
        for (int y = row.top() + 2; y < row.bottom() - 1 && !ink; ++y)
            ink = isInk(image.pixel(x, y), background);
        if (!ink)
            continue;
        if (!runs.isEmpty() && x - runs.last().second <= joinBelow)
            runs.last().second = x;
        else
            runs.append({x, x});
    }
    return runs;
}

class TitleBarLanguage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initTarsilonHostResources();
        TarsilonLanguageManager::instance()->initialize();
    }
    void TearDown() override { TarsilonLanguageManager::instance()->applyLanguage(QStringLiteral("en_US"), false); }

    // A real window with the title bar filled in, shown and translated into `language`.
    void showWindow(const QString& language)
    {
        ASSERT_TRUE(TarsilonLanguageManager::instance()->applyLanguage(language, false));
        window.reset(new TarsilonHostWindow());
        controller.reset(new WindowTitleBarController());
        controller->setup(window.get(), {});
        controller->retranslate();
        window->setWindowTitle(language == QLatin1String("zh_CN") ? QStringLiteral("三维模型查看器") : QStringLiteral("Tarsilon"));
        window->resize(900, 500);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }, 30000));
        menuBar = controller->leftArea()->menuBar();
        ASSERT_NE(menuBar, nullptr);
        ASSERT_EQ(menuBar->actions().size(), 2);
    }

    // Opens the File menu and returns it drawn.
    QImage openFileMenu()
    {
        QMenu* menu = menuBar->actions().first()->menu();
        menu->popup(window->mapToGlobal(QPoint(20, 40)));
        if (!waitUntil([&] { return menu->isVisible() && menu->windowHandle()->isExposed(); }, 10000))
            return {};
        return menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<TarsilonHostWindow> window;
    std::unique_ptr<WindowTitleBarController> controller;
    QPointer<UxMenuBar> menuBar;
};

} // namespace

TEST_F(TitleBarLanguage, ChineseMenuTitlesShowRealGlyphs)
{
    showWindow(QStringLiteral("zh_CN"));
    const QList<QAction*> titles = menuBar->actions();
    for (QAction* title : titles)
        EXPECT_TRUE(menuBar->rect().contains(menuBar->actionGeometry(title))) << "shown in the bar, not in its overflow";
    EXPECT_EQ(titles.at(0)->text(), QStringLiteral("文件"));
    EXPECT_EQ(titles.at(1)->text(), QStringLiteral("视图"));

    // The bar is transparent: read it from the window it sits on.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint offset = menuBar->mapTo(window.get(), QPoint(0, 0));
    const QImage file = inkOf(shown, menuBar->actionGeometry(titles.at(0)).translated(offset));
    const QImage view = inkOf(shown, menuBar->actionGeometry(titles.at(1)).translated(offset));
    ASSERT_FALSE(file.isNull());
    ASSERT_FALSE(view.isNull());
    // A font without these characters draws the same box for all four of them.
    EXPECT_NE(file, view) << "the two titles draw the same shapes: missing-glyph boxes";

    const QImage menu = openFileMenu();
    ASSERT_FALSE(menu.isNull());
    QImage shot(window->grab().toImage().convertToFormat(QImage::Format_RGB32));
    {
        QPainter painter(&shot);
        painter.drawImage(QPoint(20, 40), menu);
    }
    const QString path = tarsilon::test::artifactPath(QStringLiteral("title-bar-zh_CN.png"));
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

TEST_F(TitleBarLanguage, MenusKeepRoomBetweenLabelAndShortcutInEveryLanguage)
{
    for (const char* language : {"en_US", "zh_CN"}) {
        SCOPED_TRACE(language);
        showWindow(QString::fromLatin1(language));
        QMenu* menu = menuBar->actions().first()->menu();
        const QImage image = openFileMenu();
        ASSERT_FALSE(image.isNull());
        const QFontMetrics metrics(menu->font());
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || action->shortcut().isEmpty())
                continue;
            SCOPED_TRACE(action->text().toStdString());
            const QRect row = menu->actionGeometry(action);
            const QList<QPair<int, int>> runs = inkRuns(image, row, row.left() + 1, 6);
            ASSERT_GE(runs.size(), 2);
            const QPair<int, int> shortcut = runs.last();
            const int shortcutWidth = metrics.horizontalAdvance(action->shortcut().toString(QKeySequence::NativeText));
            EXPECT_LE(shortcut.second - shortcut.first + 1, shortcutWidth + 2) << "label and shortcut run together";
            EXPECT_GE(shortcut.first - runs.at(runs.size() - 2).second - 1, 16);
        }
        menu->hide();
        controller.reset();
        window.reset();
    }
}
