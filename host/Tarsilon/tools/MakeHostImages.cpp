// Writes the host's generated images: the application icon and the default sky panorama.
#include <os/FileNames.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <cstdio>

namespace {

// It draws on a 16-unit grid scaled to the requested size (64 → ×4): a rounded blue square with a
// radial gradient, overlaid by two rotated white ellipses of differing opacity.
QImage appIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    QRadialGradient bg(QPointF(6, 5), 11);
    bg.setColorAt(0, QColor(0x3b, 0x7d, 0xf0));
    bg.setColorAt(1, QColor(0x1b, 0x3f, 0x9c));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
    p.setBrush(QColor(255, 255, 255, 235));
    p.save();
    p.translate(6.3, 8.8);
    p.rotate(-28);
    p.drawEllipse(QPointF(0, 0), 4.2, 2.6);
    p.restore();
    p.setBrush(QColor(255, 255, 255, 160));
    p.save();
    p.translate(10.2, 6.6);
    p.rotate(22);
    p.drawEllipse(QPointF(0, 0), 3.2, 1.9);
    p.restore();
    return img;
}

// A 2:1 equirectangular sky: zenith blue to a warm horizon, a soft ground below.
QImage skyPanorama(int width)
{
    // It is 2:1, so 2048 gives 1024 rows. The stops between 0.47 and 0.53 put the bright horizon
    // band at the vertical middle, with darker ground below.
    const int height = width / 2;
    QImage img(width, height, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0.0, QColor(0x2a, 0x4f, 0x8f));
    g.setColorAt(0.30, QColor(0x5b, 0x8c, 0xc8));
    g.setColorAt(0.47, QColor(0xcf, 0xb6, 0xa0));
    g.setColorAt(0.50, QColor(0xe8, 0xc2, 0x98));
    g.setColorAt(0.53, QColor(0x6b, 0x62, 0x5c));
    g.setColorAt(1.0, QColor(0x2e, 0x2b, 0x2a));
    p.fillRect(img.rect(), g);
    return img;
}

} // namespace

// The output folder is the only argument. It returns 2 without one, 1 when either image cannot be
// written, and 0 otherwise.
int main(int argc, char** argv)
{
    // Before Qt takes the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: MakeHostImages OUTPUT_DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The result of `mkpath` is not checked, so a folder that cannot be made shows up as the icon
    // write error.
    QDir().mkpath(out.path());
    QImageWriter icon(out.filePath(QStringLiteral("tarsilon_app.ico")), "ico");
    if (!icon.write(appIcon(64))) {
        std::fprintf(stderr, "icon: %s\n", qPrintable(icon.errorString()));
        return 1;
    }
    QImageWriter sky(out.filePath(QStringLiteral("default_sky_panorama.jpg")), "jpg");
    // JPEG quality 85 on a 0–100 scale.
    sky.setQuality(85);
    if (!sky.write(skyPanorama(2048))) {
        std::fprintf(stderr, "panorama: %s\n", qPrintable(sky.errorString()));
        return 1;
    }
    return 0;
}
