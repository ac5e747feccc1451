// Saves what the X display shows (the whole root window) as a PNG: TarsilonScreenGrab FILE.
// scripts/run.sh uses it to show what the viewer drew on a virtual screen.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: TarsilonScreenGrab FILE.png\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "TarsilonScreenGrab: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
