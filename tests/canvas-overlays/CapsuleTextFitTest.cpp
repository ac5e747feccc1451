// The frame-rate capsule's fixed width holds its longest texts whole, beside its level glyph, with the host's
// English and Chinese catalogues installed.
#include "TarsilonPerformanceStatusButton.h"

#include <UxWidgets/UxApplication.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QTranslator>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Columns [from, to) of `image` that hold a pixel unlike the top-left corner's.
int inkColumns(const QImage& image, int from, int to)
{
    const QRgb background = image.pixel(0, 0);
    int columns = 0;
    for (int x = std::max(0, from); x < std::min(image.width(), to); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(x, y) != background) {
                ++columns;
                break;
            }
    return columns;
}

TEST(CapsuleTextFit, LongestFrameRatesAreDrawnWholeBesideTheGlyphInBothLanguages)
{
    if (!UxApplication::isInitialized())
        UxApplication::init();
    for (const char* language : {"", "zh_CN", "en_US"}) {
        SCOPED_TRACE(language);
        auto translator = std::make_unique<QTranslator>();
        if (*language) {
            ASSERT_TRUE(translator->load(QString("Tarsilon_%1.qm").arg(language), HOST_CATALOGUE_DIR));
            ASSERT_TRUE(QCoreApplication::installTranslator(translator.get()));
        }
        // A capsule as the status bar holds it, and one far wider whose text cannot be cut: the text
        // starts at the same place in both.
        TarsilonPerformanceStatusButton capsule;
        TarsilonPerformanceStatusButton wide;
        wide.setFixedWidth(capsule.width() + 200);
        const UxButtonMetrics m = getUxButtonMetrics(capsule.getDensity());
        capsule.resize(capsule.width(), m.height);
        wide.resize(wide.width(), m.height);
        QCoreApplication::processEvents();
        const struct
        {
            double fps;
            const char* text;
        } cases[] = {{-1, "FPS N/A"}, {9.3, "FPS 9.3"}, {999.94, "FPS 999.9"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            capsule.setFrameRate(c.fps);
            wide.setFrameRate(c.fps);
            ASSERT_EQ(capsule.text(), c.text);
            const QFontMetricsF metrics(capsule.font());
            const int textEnd = m.horizontalPadding + int(std::ceil(metrics.horizontalAdvance(c.text)));
            const int lastStart = m.horizontalPadding + int(std::floor(metrics.horizontalAdvance(QString(c.text).chopped(1))));
            const int glyphLeft = capsule.width() - m.horizontalPadding - m.iconSize;
            EXPECT_LE(textEnd + m.spacing, glyphLeft) << "the text and the glyph apart in a capsule "
                                                      << capsule.width() << " px wide";
            const QImage shown = capsule.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QImage whole = wide.grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_GT(inkColumns(shown, lastStart, textEnd + 1), 1) << "the last character is drawn";
            EXPECT_EQ(shown.copy(0, 0, textEnd + 1, shown.height()), whole.copy(0, 0, textEnd + 1, whole.height()))
                << "the text is drawn as the wide capsule draws it";
        }
        if (*language)
            QCoreApplication::removeTranslator(translator.get());
    }
}

} // namespace
