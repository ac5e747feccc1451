// Golden-image comparison; kept apart from the scene helpers, which benchmarks also build.
#include "HexarTestUtil.h"

#include "TestSupport.h"

#include <QColor>

#include <algorithm>
#include <cstdlib>

namespace hexar::test {

bool matchesGolden(const QImage& image, const QString& name, QString* why)
{
    // The artifact copy is written on every call, whatever the outcome, so a failing run leaves
    // the rendered image behind.
    image.save(tarsilon::test::artifactPath(QStringLiteral("hexar-") + name + QStringLiteral(".png")));
    const QString path = QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/golden/") + name + QStringLiteral(".png");
    if (qEnvironmentVariableIsSet("HEXAR_UPDATE_GOLDEN")) {
        image.save(path);
        return true;
    }
    QImage golden(path);
    if (golden.isNull()) {
        *why = QStringLiteral("no golden image ") + path;
        return false;
    }
    // Both images are converted to RGBA8888, so a golden image stored in another format still
    // compares channel by channel.
    golden = golden.convertToFormat(QImage::Format_RGBA8888);
    const QImage img = image.convertToFormat(QImage::Format_RGBA8888);
    if (golden.size() != img.size()) {
        *why = QStringLiteral("size differs");
        return false;
    }
    // Edges may move by a pixel between rasterizers: allow a few strongly differing pixels.
    int bad = 0;
    double sum = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor a = img.pixelColor(x, y), b = golden.pixelColor(x, y);
            // d is the largest of the three colour-channel differences; alpha plays no part.
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            sum += d;
            if (d > 24)
                ++bad;
        }
    }
    const int pixels = img.width() * img.height();
    // The comparison fails when more than 0.5% of pixels differ by over 24 or the mean difference
    // exceeds 2. For example, 200 x 200 = 40000 pixels allows up to 200 bad pixels.
    if (bad > pixels / 200 || sum / pixels > 2.0) {
        *why = QStringLiteral("%1 pixels differ, mean difference %2").arg(bad).arg(sum / pixels);
        return false;
    }
    return true;
}

} // namespace hexar::test
