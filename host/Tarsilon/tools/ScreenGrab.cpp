// Saves what the X display shows (the whole root window) as a PNG. scripts/run.sh uses it to show what
// the viewer drew on a virtual screen.
//   TarsilonScreenGrab FILE            the screen as it is
//   TarsilonScreenGrab --settled FILE  the screen once the canvas, the centre half of the screen (inside the
//                                      centred main window), holds still: for 1 s after its picture
//                                      changed (the model arrived), or for 5 s if it never does; at most
//                                      after 60 s. The status bar's frame rate, which changes every
//                                      second, lies outside it.
#include <os/FileNames.h>
#include <os/QtRuntimeFolder.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace {

constexpr int kIntervalMs = 250;
constexpr qint64 kStillAfterChangeMs = 1000;
constexpr qint64 kStillUnchangedMs = 5000;
constexpr qint64 kLimitMs = 60000;

QImage grab(QScreen* screen)
{
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

// Grabs until the canvas area holds still; the last grab.
QImage grabSettled(QScreen* screen)
{
    QElapsedTimer total;
    total.start();
    QImage shot = grab(screen);
    if (shot.isNull())
        return shot;
    const QRect canvas(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
    const QImage first = shot.copy(canvas);
    QImage previous = first;
    bool changed = false;
    QElapsedTimer still;
    still.start();
    while (total.elapsed() < kLimitMs) {
        QThread::msleep(kIntervalMs);
        shot = grab(screen);
        if (shot.isNull())
            return shot;
        const QImage area = shot.copy(canvas);
        if (area != previous) {
            previous = area;
            changed = changed || area != first;
            still.restart();
        } else if (still.elapsed() >= (changed ? kStillAfterChangeMs : kStillUnchangedMs)) {
            return shot;
        }
    }
    std::fprintf(stderr, "TarsilonScreenGrab: the canvas did not hold still within %lld s\n",
                 static_cast<long long>(kLimitMs / 1000));
    return shot;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before Qt takes the command line: file names keep the bytes they came with.
    tarsilon::os::FileNames::installCodec();
    // Without XDG_RUNTIME_DIR, Qt would leave "runtime-<user>" in the temporary folder: a private folder
    // serves the run instead, as in the viewer.
    tarsilon::os::QtRuntimeFolder runtime;
    if (const QString missing = runtime.missingText(); !missing.isEmpty()) {
        std::fprintf(stderr, "TarsilonScreenGrab: %s\n", qPrintable(missing));
        return 1;
    }
    QGuiApplication app(argc, argv);
    const bool settled = argc == 3 && qstrcmp(argv[1], "--settled") == 0;
    if (argc != 2 && !settled) {
        std::fprintf(stderr, "usage: TarsilonScreenGrab [--settled] FILE.png\n");
        return 2;
    }
    const char* file = argv[argc - 1];
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage shot = settled ? grabSettled(screen) : grab(screen);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(file), "PNG")) {
        std::fprintf(stderr, "TarsilonScreenGrab: could not save %s\n", file);
        return 1;
    }
    return 0;
}
