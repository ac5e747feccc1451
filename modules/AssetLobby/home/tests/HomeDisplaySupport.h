#pragma once

// The home view drawn under X for the display tests: a window in the theme's background hosting the
// view on a real index (and a real thumbnail service), seeded entries, and pixel helpers.
#include "HomeTestSupport.h"
#include "ResourceCenterHomeView.h"
#include "ResourceCenterRecentModelsController.h"
#include "ResourceCenterThumbnailCaptureService.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace homedisplay {
inline double luminance(const QColor& c)
{
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

inline double meanLuminance(const QImage& image, const QRect& rect)
{
    double sum = 0;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 3)
        for (int x = rect.left(); x <= rect.right(); x += 3, ++n)
            sum += luminance(image.pixelColor(x, y));
    return n ? sum / n : 0;
}

inline bool hasColorNear(const QImage& image, const QRect& rect, const QColor& color, int tolerance = 24)
{
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

// The page on a window background in the theme's colour, as the main window hosts it.
struct Host {
    explicit Host(ResourceIndexService* index)
        : thumbnails(std::make_unique<ResourceCenterThumbnailCaptureService>())
    {
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 0, 24, 24);
        view = new ResourceCenterHomeView(index, thumbnails.get(), nullptr, &window);
        layout->addWidget(view);
        repaletted();
        QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, &window, [this] { repaletted(); });
        window.resize(1280, 1000);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keys reach a widget's shortcuts only once its window is active; a loaded X server takes a while.
        EXPECT_TRUE(tarsilon::test::waitUntil([this] { return window.isActiveWindow(); }));
    }
    void repaletted()
    {
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        window.setPalette(pal);
    }
    QImage shot(const QString& name)
    {
        QCoreApplication::processEvents();
        QTest::qWait(50);
        const QImage image = window.grab().toImage();
        image.save(tarsilon::test::artifactPath(name));
        return image;
    }
    std::unique_ptr<ResourceCenterThumbnailCaptureService> thumbnails; // outlives the view
    QWidget window;
    ResourceCenterHomeView* view = nullptr;
};

struct HomeViewDisplay : ::testing::Test {
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void TearDown() override { UxTheme::getInstance()->setThemeMode(UxTheme::Light); }

    // 12 local entries in folders of their own below `folder` of the test's temporary root; the files exist so
    // they can be opened.
    QStringList seed(ResourceIndexService* index, const QString& folder = QStringLiteral("home-display-scans"))
    {
        QStringList paths;
        const QString root = tarsilon::test::tempRoot() + QLatin1Char('/') + folder;
        for (int i = 0; i < 12; ++i) {
            const QString site = root + QStringLiteral("/site_%1%2").arg(i < 3 ? "harbour_" : "field_").arg(i);
            QDir().mkpath(site);
            const QString path = site + QStringLiteral("/scan_%1.ply").arg(i);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("ply\n");
            file.close();
            EXPECT_EQ(hometest::upsertLocal(index, path, QStringLiteral("size=%1;mtime=1").arg(i), 1000 * (i + 1)).status, 0);
            paths.append(path);
        }
        return paths;
    }
    // Waits until `count` cards hold their thumbnail image.
    static bool thumbnailsLoaded(ResourceCenterHomeView* view, int count)
    {
        return tarsilon::test::waitUntil([&] {
            int n = 0;
            for (const ResourceCenterCardViewModel& card : view->recentModelsController()->cards())
                n += !card.thumbnailImage.isNull();
            return n == count;
        }, 20000);
    }
    // A started index `name` with the 12 entries (below `folder`, as seed has it), and the view on it, loaded.
    struct Seeded {
        std::unique_ptr<ResourceIndexService> index;
        QStringList paths;
        std::unique_ptr<Host> host;
        ResourceCenterHomeView* view = nullptr;
    };
    Seeded seeded(const QString& name, const QString& folder = QStringLiteral("home-display-scans"))
    {
        Seeded s;
        s.index = hometest::startedIndex(name);
        if (!s.index)
            return s;
        s.paths = seed(s.index.get(), folder);
        s.host = std::make_unique<Host>(s.index.get());
        s.view = s.host->view;
        EXPECT_TRUE(loaded(s.view, 12));
        return s;
    }
    static bool loaded(ResourceCenterHomeView* view, int rows)
    {
        return tarsilon::test::waitUntil(
            [&] { return view->sourceModel()->rowCount() == rows && !view->isLoadingIndicatorShown(); }, 20000);
    }
};
} // namespace homedisplay
