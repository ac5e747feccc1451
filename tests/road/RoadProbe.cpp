// A test module loaded into the real host: it writes what a user would see during each open to the file
// named by TARSILON_TEST_ROAD_REPORT, one tab-separated record a line, and opens the files listed in
// TARSILON_TEST_ROAD_NEXT (newline-separated) one after another, each once the previous one has ended.
// Records: "ring MIN MAX" (the progress dialog's ring while it showed), "stall MS" (the longest gap of the
// GUI event loop while the load ran), "calls FRAME_MS OTHER_MS" (while the load ran, the longest canvas
// frame and the longest other event the GUI thread handled, each timed from its dispatch to the next
// dispatch or to the loop's going idle), "succeeded PATH", "failed", "rejected", "notification TITLE BODY",
// "canvas-current 0|1", "frame PNG", "live COUNT" (the render engine's live objects), "idle" (all done).
// After each failed open, its "Loading Failed" notification read from the screen until it shows whole,
// is gone or 10 s passed: "failure-notice SHARE TEXT" (the best, over the reads, of the least share of a
// text label's pixels the screen showed as the label draws itself, 0 while a label's text does not fit
// it; and the texts), "failure-shot PNG" (the main window as the screen
// showed it then) and "failure-canvas PNG" (the canvas afterwards).
// With TARSILON_TEST_ROAD_SHOTS set (a file prefix) it also takes the canvas overlays after each frame, in
// the theme TARSILON_TEST_ROAD_THEME names ("dark" or light): "rect NAME X Y W H" (global geometry of the
// canvas, command bar, tool bar, file-name chip and frame-rate capsule), "capsule TEXT", "overlays-shot
// PNG", then it opens the capsule's flyout: "flyout-row NAME VALUE" per shown row and "flyout-shot PNG".
// With TARSILON_TEST_ROAD_SECTION set, after the first model's frame it also switches the section plane on
// with its tool button ("section-top VALUE MIN MAX" from the flyout), hides the translucent plane, moves
// it to mid-height and reads a frame, then reverses it and reads another; before each of those two frames
// "section-polygon X Y X Y X Y X Y" gives the plane's footprint in frame pixels. Once the flyout shows,
// "section-windows MAIN FLYOUT" names the main window's and the flyout's X windows.
// With TARSILON_TEST_ROAD_SCRIM set (a file prefix) it sets a light solid canvas background, holds each open before
// it ends (the application's "TARSILON_TEST_HOLD_OPEN") and reads the window's content area (its page stack) from
// the screen as "KIND LOAD AREA MEAN LOOK GREY INK SLOPE FIT PNG": MEAN the mean luminance 0..255, LOOK the mean of
// the same pixels as they look without the dialog (the page's widgets and the canvas's own frame; -1 while the
// canvas offers no frame), GREY the share of pixels in the capture grey's band, INK the share that differs from the
// commonest grey level by more than 10, SLOPE and FIT the screen's luminance fitted to the look's (the slope, and
// the correlation; -1 without a look or with a flat one), PNG the read. With the canvas shown under the loading
// dialog, every 100 ms until the screen shows the canvas's own frame (FIT at least 0.8 on a look with a model):
// "scrim-shot LOAD canvas ..." for the canvas and "scrim-shot LOAD page ..." for the rest of the area, the dialog
// and other windows left out, and "scrim-waited LOAD MS PASSED_OVER" (from the first progress; reads passed over
// before); then the open goes on (after 240 s the last read as it is, or "scrim-unread LOAD"). 1.5 s after each
// success, or later while the canvas still shows the capture's grey (a frame the renderer still draws; up to 30 s),
// "scrim-after LOAD AREA ..." (AREA home or canvas); and, when the viewer starts without a file, the home page
// before the first open as "scrim-before 0 home ...", then it opens TARSILON_TEST_ROAD_NEXT.
// With TARSILON_TEST_ROAD_NOTICES set (a file prefix) it reads each new notification from the screen once
// it has shown for a moment: "notice-shot SHARE PNG" (SHARE the share of the bar's pixels that the screen
// shows as the bar draws itself, WidgetOnScreen.h; PNG the window's screen area).
// Each success also gives "ending LOAD LOAD_MS NOTICE_MS DIALOG_MS PAINT_MS DIALOG_AT_NOTICE": LOAD_MS from the
// load's first progress to the success event, then from the success event to the success notice's first
// show, to the loading dialog's hide and to the notice's first paint ("none" for what did not happen
// within 30 s; below 0 for what the window frame did before this probe saw the event), and 1 when the dialog still showed as the notice showed or first painted, else 0.
// With TARSILON_TEST_ROAD_BUSY_MS set, the GUI thread is held that many ms every 20 ms from the load's first
// progress until its ending is recorded, as long canvas frames on a slow machine hold it, and the ending also gives
// "ending-look LOAD GONE_MS DIFF INK PNG", read from the screen (the dialog's look once it has painted, the open
// held until then, and every 250 ms while it shows): GONE_MS from the notice's first paint until the dialog's place
// no longer shows the dialog (read every 20 ms, up to 10 s; -1 without a look of the dialog), DIFF the mean
// difference (0..255) of that place from the dialog's look then (near 0 while it still shows), INK the share of the
// notice's pixels off its commonest grey level then, PNG the main window then.
// With TARSILON_TEST_ROAD_HELD set, the windows are expected to be held off the screen while the first load
// runs (tests/support/hold-windows.cpp): "frames-while-loading N" before its end record counts the canvas's
// frames drawn meanwhile (the viewer's frame index); after a success the probe waits until the canvas is exposed and
// has shown a frame that draws the model (in its splats' depth order), then "dialog-place DIFF VISIBLE" compares the
// screen where the loading dialog was with the dialog's own look
// (the mean difference 0..255, -1 without a look; VISIBLE 1 while a loading dialog is still up),
// "screen-canvas PNG" is the canvas's area as the screen shows it, and the frame is read as after any load. Before
// that, "held-first-canvas PNG" is the canvas's area as the screen showed the first frame drawn after the held ones.
// With TARSILON_TEST_ROAD_DIALOG_GONE set (a file prefix) it sets the light canvas background of the scrim runs
// and holds each open before it ends until the loading dialog has painted and the canvas has a frame in
// progress (its viewer's frame pending; up to 60 s), the dialog's look taken from the screen just before; from
// the look after the model's first frame was presented until the last "gone-shot", every frame of the canvas is
// held in progress (as on a renderer of any slowness), so the canvas can only show a frame it kept; and from
// the dialog's hide until the read below, the GL's rasterizer is held in the middle of work of a context of the
// probe's own (tests/support/RasterizerHold.h, let go after 60 s at the latest), so that nothing queued behind
// it reaches the screen. Once the dialog hides, right after the canvas handled its first expose from then on
// (or 5 s after the hide without one): "dialog-gone LOAD MS DIFF PENDING_AT_EXPOSE PENDING EXPOSED PNG EXPOSE_MS
// HELD", MS from the hide to the read and EXPOSE_MS to the expose's arrival (-1 without one), DIFF the mean
// difference (0..255) of the screen where the dialog covered the canvas from the dialog's look there,
// PENDING_AT_EXPOSE and PENDING 1 while a frame of the canvas was in progress as the expose came and at the read,
// EXPOSED 0 without an expose, PNG the canvas as the screen showed it, HELD 1 while the rasterizer was still held
// at the read (0 let go by then, -1 without a context to hold it with); and "gone-shot LOAD MS PNG" of the
// canvas about 100, 250, 500 and 1000 ms after the hide (MS as taken).
// With TARSILON_TEST_ROAD_RECENT set (a file prefix), once the home page shows its first recent card it
// reads it from the screen: "recent-card NAME PNG" (the card's name as the list has it, the main window),
// then double-clicks it as a user does; a missing-data dialog then gives "missing-dialog TEXTS", the
// window a moment after the reopened model's frame "recent-opened PNG". Each success also gives "succeeded-bytes HEX", the opened path's
// bytes.
// With TARSILON_TEST_ROAD_FILE_NAME set (a file prefix), after each success's frame it reads the canvas's file-name
// chip as a user does: "file-name-chip PNG" (the chip as the screen shows it), then it clicks the chip and, once its
// flyout shows, "file-name-path TEXT" (the path the flyout shows, across its lines) and "file-name-shot PNG" (the flyout on the
// screen); "file-name-missing WHAT" when the chip or its flyout does not show within 10 s.
// With TARSILON_TEST_ROAD_CANCEL set, once the loading dialog of the first load shows, it presses the
// dialog's Cancel button as a user does: "cancel-pressed" then, and "canceled MS" (from the press) when
// the load ends as cancelled.
// With TARSILON_TEST_ROAD_ORBIT set (a file prefix), once the first load can no longer be cancelled (its preview
// is prepared) it holds every frame of the canvas in progress, so the thumbnail's capture waits, closes the loading
// dialog as its close button does, and once the canvas has the focus presses the left button in its middle, lets
// the frames go and drags round in circles there, a step every few ms, until a new card thumbnail is in the
// thumbnail folder and then a frame for the window begun after that has been drawn: "orbit-press X Y W H RATIO"
// (the press and the canvas's size in device pixels, and their ratio to logical ones) at the press, then
// "orbit-shot CANVAS_PNG WINDOW_PNG" (the canvas and the main window as the screen shows them, the drag still
// going) and "orbit-thumbnail PATH", and the button is released. "orbit-missing WHAT" when a step cannot run, or
// the open or its thumbnail's capture fails.
#include "CanvasGrab.h"
#include "RasterizerHold.h"
#include "WidgetOnScreen.h"
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonDataLoadRecords.h>
#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxProgressRing.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>
#include <hexar/hxr.h>
#include <hexar/hxr3d.h>

#include <UxWidgets/UxTheme.h>
#include <AppearanceSettingsManager.h>
#include <DirAtlas.h>
#include <ScenePane/CanvasPointerMetaTypes.h>
#include <SceneBridge/Camera.h>
#include <SceneBridge/Scene.h>
#include <SceneBridge/SceneNode.h>
#include <SceneBridge/Stage.h>
#include <SceneBridge/Viewer.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <src/FrameTarget.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

class RoadProbe : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("RoadProbe"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        m_report.setFileName(qEnvironmentVariable("TARSILON_TEST_ROAD_REPORT"));
        if (m_report.fileName().isEmpty() || !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        m_next = qEnvironmentVariable("TARSILON_TEST_ROAD_NEXT").split('\n', Qt::SkipEmptyParts);
        m_shots = qEnvironmentVariable("TARSILON_TEST_ROAD_SHOTS");
        if (!m_shots.isEmpty())
            UxTheme::getInstance()->setThemeMode(qEnvironmentVariable("TARSILON_TEST_ROAD_THEME") == "dark"
                                                     ? UxTheme::Dark : UxTheme::Light);
        qunsetenv("TARSILON_TEST_ROAD_SHOTS");
        m_notices = qEnvironmentVariable("TARSILON_TEST_ROAD_NOTICES");
        qunsetenv("TARSILON_TEST_ROAD_NOTICES");
        m_section = qEnvironmentVariableIsSet("TARSILON_TEST_ROAD_SECTION");
        qunsetenv("TARSILON_TEST_ROAD_SECTION");
        m_fileName = qEnvironmentVariable("TARSILON_TEST_ROAD_FILE_NAME");
        qunsetenv("TARSILON_TEST_ROAD_FILE_NAME");
        m_recent = qEnvironmentVariable("TARSILON_TEST_ROAD_RECENT");
        qunsetenv("TARSILON_TEST_ROAD_RECENT");
        m_pressCancel = qEnvironmentVariableIsSet("TARSILON_TEST_ROAD_CANCEL");
        qunsetenv("TARSILON_TEST_ROAD_CANCEL");
        m_orbit = qEnvironmentVariable("TARSILON_TEST_ROAD_ORBIT");
        qunsetenv("TARSILON_TEST_ROAD_ORBIT");
        m_orbitTimer.setInterval(kOrbitStepMs);
        connect(&m_orbitTimer, &QTimer::timeout, this, &RoadProbe::orbitStep);
        m_held = qEnvironmentVariableIsSet("TARSILON_TEST_ROAD_HELD");
        qunsetenv("TARSILON_TEST_ROAD_HELD");
        m_endingLook = qEnvironmentVariableIsSet("TARSILON_TEST_ROAD_BUSY_MS");
        m_busyMs = qEnvironmentVariableIntValue("TARSILON_TEST_ROAD_BUSY_MS");
        qunsetenv("TARSILON_TEST_ROAD_BUSY_MS");
        if (m_endingLook)
            holdOpen(true);
        m_busy.setInterval(20);
        connect(&m_busy, &QTimer::timeout, this, [this] { QThread::msleep(m_busyMs); });
        m_clock.start();
        m_scrim = qEnvironmentVariable("TARSILON_TEST_ROAD_SCRIM");
        qunsetenv("TARSILON_TEST_ROAD_SCRIM");
        m_dialogGone = qEnvironmentVariable("TARSILON_TEST_ROAD_DIALOG_GONE");
        qunsetenv("TARSILON_TEST_ROAD_DIALOG_GONE");
        if (!m_scrim.isEmpty() || !m_dialogGone.isEmpty()) {
            // A light canvas behind the model, set as the user sets it: dimmed, it stays far from both the
            // full look and the black the scrim shows for a canvas without a frame.
            CanvasBackgroundSettings background;
            background.mode = SolidColor;
            background.solidColorName = QStringLiteral("#c8c8c8");
            AppearanceSettingsManager::instance()->setCanvasBackgroundSettings(background);
            holdOpen(true);
        }
        if (!m_scrim.isEmpty()) {
            m_scrimTimer.setInterval(kScrimTickMs);
            connect(&m_scrimTimer, &QTimer::timeout, this, &RoadProbe::scrimTick);
            // Started without a file: the home page as it looks, then the listed opens.
            if (QCoreApplication::arguments().size() < 2)
                QTimer::singleShot(0, this, [this] { homePageShot(0); });
        }
        // Viewers this one starts report nothing and open nothing by themselves.
        qunsetenv("TARSILON_TEST_ROAD_REPORT");
        qunsetenv("TARSILON_TEST_ROAD_NEXT");
        using T = ZornaEventType;
        ZornaEventManager::registerEvent(
            T::DataLoadProgressChanged,
            [this](const QVariant& payload) {
                if (!m_loading) {
                    ++m_loads;
                    beginEnding();
                    beginScrimRead();
                }
                m_loading = true;
                // Once the dialog has taken the same progress (it no longer offers to cancel).
                if (!m_orbit.isEmpty() && !m_orbitStarted && !payload.toList().value(0).value<DataLoadProgress>().cancellable) {
                    m_orbitStarted = true;
                    QMetaObject::invokeMethod(this, &RoadProbe::beginOrbit, Qt::QueuedConnection);
                }
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::DataLoadSucceeded,
            [this](const QVariant& payload) {
                const DataLoadResult result = payload.toList().value(0).value<DataLoadResult>();
                write(QStringLiteral("succeeded-bytes\t") + QString::fromLatin1(QFile::encodeName(result.path).toHex()));
                ended(QStringLiteral("succeeded\t") + result.path, result.sceneNodeId);
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::OpenPresentationFramePresented, [this](const QVariant&) { m_openFramePresented = true; }, this,
            EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadFailed, [this](const QVariant&) { ended("failed", 0); }, this,
                                         EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::DataLoadCanceled,
            [this](const QVariant&) {
                // Only the load this probe cancelled ends here; other runs keep their sequence of opens.
                if (m_cancelPressed.isValid() && m_loading)
                    ended(QStringLiteral("canceled\t%1").arg(m_cancelPressed.elapsed()), 0);
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadStartRejected, [this](const QVariant&) { ended("rejected", 0); },
                                         this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::StableFrameCaptureCompleted,
            [this](const QVariant& payload) {
                const auto result = payload.toList().value(0).value<ViewerCanvasStableFrameCaptureResult>();
                if (result.requestId != m_captureId && result.status != ViewerCanvasStableFrameCaptureStatus::Succeeded)
                    m_orbitGivenUp = true; // the open's own capture: no thumbnail comes
                if (m_captureId.isEmpty() || result.requestId != m_captureId)
                    return;
                m_captureId.clear();
                const QString file = m_report.fileName() + QStringLiteral(".frame%1.png").arg(++m_frames);
                if (!result.frame.isNull() && result.frame.save(file)) {
                    write(QStringLiteral("frame\t") + file);
                } else {
                    // No stable frame in time (a slow software renderer): the canvas as the screen shows it.
                    write("stable-frame-failed");
                    if (tarsilon::test::grabCanvas().save(file))
                        write(QStringLiteral("frame\t") + file);
                }
                if (m_recentPicked)
                    QTimer::singleShot(1000, this, [this] {
                        QWidget* main = m_recentWindow;
                        const QString shot = m_recent + QStringLiteral("-opened.png");
                        write(QStringLiteral("recent-opened\t") + (main && grabScreen(globalRect(main)).save(shot) ? shot : QString()));
                    });
                if (!m_shots.isEmpty())
                    QTimer::singleShot(1500, this, &RoadProbe::takeOverlayShots);
                else
                    QTimer::singleShot(300, this, [this] {
                        if (!m_afterFrame.isEmpty())
                            m_afterFrame.takeFirst()();
                        else
                            openNext();
                    });
            },
            this, EventThreadType::GuiThread);
        qApp->installEventFilter(this);
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { closeSpan(); });
        m_span.start();
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, &RoadProbe::tick);
        m_tick.start();
        m_sinceTick.start();
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override
    {
        m_tick.stop();
        qApp->removeEventFilter(this);
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        watchEnding(watched, event);
        watchDialogGone(watched, event);
        if (event->type() == QEvent::UpdateRequest && watched->inherits("HexarCanvas"))
            watchHeldFrames();
        closeSpan();
        m_spanKind = event->type() == QEvent::UpdateRequest && watched->inherits("HexarCanvas") ? Span::Frame
                                                                                                 : Span::Other;
        m_span.restart();
        return false;
    }

private:
    void write(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    enum class Span { None, Frame, Other };

    void closeSpan()
    {
        if (m_spanKind != Span::None && m_loading) {
            qint64& longest = m_spanKind == Span::Frame ? m_longestFrame : m_longestOther;
            longest = qMax(longest, m_span.elapsed());
        }
        m_spanKind = Span::None;
    }

    void tick()
    {
        const qint64 gap = m_sinceTick.restart();
        if (m_loading)
            m_longestStall = qMax(m_longestStall, gap);
        keepDialogLook();
        watchHeld();
        watchHeldFrames();
        if (!m_recent.isEmpty() && !m_recentPicked)
            pickRecentCard();
        if (m_recentPicked && !m_missingSeen) {
            if (QWidget* dialog = visibleObjectNamed(QStringLiteral("ResourceCenterMissingRecentDataDialog"))) {
                m_missingSeen = true;
                QStringList texts;
                for (QLabel* label : dialog->findChildren<QLabel*>())
                    if (!label->text().isEmpty())
                        texts << label->text();
                write(QStringLiteral("missing-dialog\t") + texts.join('\t'));
            }
        }
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible())
                continue;
            if (m_pressCancel && m_loading && !m_cancelPressed.isValid() && widget->inherits("DataLoadProgressDialog"))
                for (QAbstractButton* button : widget->findChildren<QAbstractButton*>())
                    if (button->isVisible() && button->isEnabled() && button->text() == QLatin1String("Cancel")) {
                        write("cancel-pressed");
                        m_cancelPressed.start();
                        button->click();
                        break;
                    }
            if (auto* ring = qobject_cast<UxProgressRing*>(widget)) {
                m_ringMin = m_ringMin < 0 ? ring->value() : qMin(m_ringMin, ring->value());
                m_ringMax = qMax(m_ringMax, ring->value());
            } else if (widget->objectName() == QLatin1String("UxNotificationBar")) {
                QStringList texts;
                for (QLabel* label : widget->findChildren<QLabel*>())
                    if (label->isVisible() && !label->text().isEmpty())
                        texts << label->text();
                const QString record = QStringLiteral("notification\t") + texts.join('\t');
                if (!texts.isEmpty() && !m_seen.contains(record)) {
                    m_seen << record;
                    write(record);
                    if (!m_notices.isEmpty())
                        QTimer::singleShot(800, this, [this, bar = QPointer<QWidget>(widget)] { noticeShot(bar); });
                }
            }
        }
    }

    // ---- a drag on the canvas while the card thumbnail is taken (TARSILON_TEST_ROAD_ORBIT) ----

    static constexpr int kOrbitStepMs = 15;

    static QStringList cardThumbnails()
    {
        return QDir(DirAtlas::getResourcePreviewThumbnailCacheDirPath())
            .entryList({QStringLiteral("thumb-v1-*.jpg")}, QDir::Files);
    }

    void sendOrbitMouse(QEvent::Type type, const QPointF& at)
    {
        QWindow* canvas = m_orbitCanvas;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, canvas->mapToGlobal(at.toPoint()), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &event);
    }

    void beginOrbit()
    {
        QWidget* dialog = visibleWidgetOf("DataLoadProgressDialog");
        m_orbitCanvas = shownCanvas();
        if (!dialog || !m_orbitCanvas) {
            write(QStringLiteral("orbit-missing\t") + (dialog ? "canvas" : "dialog"));
            return;
        }
        // No frame ends, so the thumbnail's capture (asked for a moment later) waits, until the drag has begun.
        hexar::FrameTarget::holdFramesInProgress(true);
        dialog->close();
        m_orbitKnown = cardThumbnails();
        m_orbitPress = QPointF(m_orbitCanvas->width() / 2.0, m_orbitCanvas->height() / 2.0);
        m_orbitSteps = 0;
        // The canvas takes the focus as a click on it gives it; the press comes once it has it.
        m_orbitCanvas->requestActivate();
        m_orbitTimer.start();
    }

    void orbitStep()
    {
        if (!m_orbitCanvas) {
            m_orbitTimer.stop();
            write("orbit-missing\tcanvas");
            return;
        }
        if (m_orbitSteps == 0) {
            if (QGuiApplication::focusWindow() != m_orbitCanvas || visibleWidgetOf("DataLoadProgressDialog"))
                return;
            sendOrbitMouse(QEvent::MouseButtonPress, m_orbitPress);
            hexar::FrameTarget::holdFramesInProgress(false);
            const qreal ratio = m_orbitCanvas->devicePixelRatio();
            write(QStringLiteral("orbit-press\t%1\t%2\t%3\t%4\t%5")
                      .arg(qRound(m_orbitPress.x() * ratio))
                      .arg(qRound(m_orbitPress.y() * ratio))
                      .arg(qRound(m_orbitCanvas->width() * ratio))
                      .arg(qRound(m_orbitCanvas->height() * ratio))
                      .arg(ratio));
        }
        if (m_orbitThumbnail.isEmpty()) {
            for (const QString& name : cardThumbnails())
                if (!m_orbitKnown.contains(name)) {
                    m_orbitThumbnail = QDir(DirAtlas::getResourcePreviewThumbnailCacheDirPath()).filePath(name);
                    // Until a frame for the window begun from now on has been drawn.
                    m_orbitUntilFrame = canvasFrameIndex() + 2;
                }
        }
        // The thumbnail is written after the open has ended: it is waited for unless the capture or the open failed.
        const bool going = m_orbitThumbnail.isEmpty() ? !m_orbitGivenUp : canvasFrameIndex() < m_orbitUntilFrame;
        if (going) {
            // Round in circles of 40 pixels: the view turns to and fro and the model stays in it.
            const double a = 0.35 * ++m_orbitSteps;
            sendOrbitMouse(QEvent::MouseMove, m_orbitPress + QPointF(40.0 * std::cos(a), 40.0 * std::sin(a)));
            return;
        }
        m_orbitTimer.stop();
        const QString thumbnail = m_orbitThumbnail;
        QWindow* main = m_orbitCanvas;
        while (main->parent())
            main = main->parent();
        const QString canvasShot = m_orbit + QStringLiteral("-canvas.png"), windowShot = m_orbit + QStringLiteral("-window.png");
        const QRect canvasRect(m_orbitCanvas->mapToGlobal(QPoint(0, 0)), m_orbitCanvas->size());
        write(QStringLiteral("orbit-shot\t%1\t%2")
                  .arg(grabScreen(canvasRect).save(canvasShot) ? canvasShot : QString())
                  .arg(grabScreen(main->geometry()).save(windowShot) ? windowShot : QString()));
        sendOrbitMouse(QEvent::MouseButtonRelease, m_orbitPress);
        write(thumbnail.isEmpty() ? QStringLiteral("orbit-missing\tthumbnail") : QStringLiteral("orbit-thumbnail\t") + thumbnail);
    }

    // ---- the end of a load as shown: the success notice against the loading dialog ----

    struct Ending
    {
        int load = 0;
        qint64 started = -1, succeeded = -1, noticeShown = -1, dialogHidden = -1, noticePainted = -1;
        bool dialogAtNotice = false;
        bool looked = false;
        bool written = true;
    };

    static bool isDialog(QObject* object) { return object->inherits("DataLoadProgressDialog"); }
    static bool isNotice(QObject* object)
    {
        return object->isWidgetType() && object->objectName() == QLatin1String("UxNotificationBar");
    }

    void beginEnding()
    {
        m_ending = Ending();
        m_ending.load = m_loads;
        m_ending.started = m_clock.elapsed();
        m_ending.written = false;
        m_openFramePresented = false;
        m_notice = nullptr;
        m_dialogLook = QImage();
        m_dialogLookAge.invalidate();
        m_goneSince.invalidate();
        m_rasterizerHold.reset();
        m_dialogPainted = false;
        if (m_busyMs > 0)
            m_busy.start();
    }

    void watchEnding(QObject* watched, QEvent* event)
    {
        Ending& e = m_ending;
        if (e.written)
            return;
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint && isDialog(watched))
            m_dialogPainted = true;
        if (type == QEvent::Hide && e.dialogHidden < 0 && isDialog(watched)) {
            e.dialogHidden = m_clock.elapsed();
            QTimer::singleShot(0, this, &RoadProbe::writeEndingWhenComplete);
        } else if (type == QEvent::Show && e.noticeShown < 0 && isNotice(watched)) {
            e.noticeShown = m_clock.elapsed();
            m_notice = static_cast<QWidget*>(watched);
            e.dialogAtNotice = e.dialogAtNotice || visibleWidgetOf("DataLoadProgressDialog");
        } else if (type == QEvent::Paint && e.noticePainted < 0 && m_notice && watched == m_notice) {
            e.noticePainted = m_clock.elapsed();
            e.dialogAtNotice = e.dialogAtNotice || visibleWidgetOf("DataLoadProgressDialog");
            e.looked = !m_endingLook;
            QTimer::singleShot(0, this, m_endingLook ? &RoadProbe::takeEndingLook : &RoadProbe::writeEndingWhenComplete);
        }
    }

    // The dialog as the screen shows it while it is up, once it has painted and then at most every 250 ms;
    // the open is held until the first look.
    // With TARSILON_TEST_ROAD_DIALOG_GONE, the open is held until the canvas has a frame in progress too.
    void keepDialogLook()
    {
        if (!m_endingLook && m_dialogGone.isEmpty())
            return;
        QWidget* dialog = visibleWidgetOf("DataLoadProgressDialog");
        if (!dialog || !m_dialogPainted || m_ending.written
            || (m_dialogLookAge.isValid() && m_dialogLookAge.elapsed() < 250))
            return;
        if (!m_dialogLookAge.isValid())
            m_firstDialogLook.start();
        m_dialogLookAge.start();
        m_dialogRect = globalRect(dialog);
        m_dialogLook = grabScreen(m_dialogRect).convertToFormat(QImage::Format_RGB32);
        // The open needs a frame of the model presented before it can end: the frames are held from then on.
        if (!m_dialogGone.isEmpty() && m_openFramePresented)
            hexar::FrameTarget::holdFramesInProgress(true);
        if (m_dialogGone.isEmpty() || (m_openFramePresented && canvasFramePending()) || m_firstDialogLook.elapsed() > 60000)
            holdOpen(false);
    }

    static bool canvasFramePending()
    {
        const auto viewer = ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Viewer>>(
            ZornaEventType::GetCanvasViewer);
        return viewer && viewer->isFramePending();
    }

    // ---- the canvas once the loading dialog is gone (TARSILON_TEST_ROAD_DIALOG_GONE) ----

    void watchDialogGone(QObject* watched, QEvent* event)
    {
        if (m_dialogGone.isEmpty())
            return;
        if (event->type() == QEvent::Hide && isDialog(watched) && !m_dialogLook.isNull() && !m_goneSince.isValid()) {
            m_goneSince.start();
            m_goneRead = false;
            // The GL held in the middle of work queued ahead of anything the canvas's expose draws.
            m_rasterizerHold = std::make_unique<tarsilon::test::RasterizerHold>(std::chrono::seconds(60));
            m_gonePendingAtExpose = false;
            m_goneExposeMs = -1;
            const int load = m_loads;
            QTimer::singleShot(5000, this, [this, load] { readDialogGone(load, false); });
            for (const int ms : {100, 250, 500, 1000})
                QTimer::singleShot(ms, this, [this, load, ms] {
                    const QString file = m_dialogGone + QStringLiteral("-%1-gone-%2ms.png").arg(load).arg(ms);
                    if (tarsilon::test::grabCanvas().save(file))
                        write(QStringLiteral("gone-shot\t%1\t%2\t%3").arg(load).arg(m_goneSince.elapsed()).arg(file));
                    if (ms == 1000)
                        hexar::FrameTarget::holdFramesInProgress(false);
                });
        } else if (event->type() == QEvent::Expose && m_goneSince.isValid() && !m_goneRead
                   && watched->inherits("HexarCanvas")) {
            m_goneExposeMs = m_goneSince.elapsed();
            m_gonePendingAtExpose = canvasFramePending();
            const int load = m_loads;
            QTimer::singleShot(0, this, [this, load] { readDialogGone(load, true); });
        }
    }

    void readDialogGone(int load, bool exposed)
    {
        if (m_goneRead || load != m_loads)
            return;
        m_goneRead = true;
        const qint64 ms = m_goneSince.elapsed();
        const bool pending = canvasFramePending();
        QWindow* canvas = shownCanvas();
        const QRect canvasRect = canvas ? QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()) : QRect();
        const double diff = placeDifference(m_dialogRect, m_dialogLook, canvasRect);
        const QString file = m_dialogGone + QStringLiteral("-%1-gone.png").arg(load);
        const bool saved = canvas && grabScreen(canvasRect).save(file);
        const int held = !m_rasterizerHold || !m_rasterizerHold->started() ? -1 : m_rasterizerHold->holding() ? 1 : 0;
        // Let go now; ended (which waits for the rest of its work) after the last shot.
        if (m_rasterizerHold) {
            m_rasterizerHold->release();
            QTimer::singleShot(int(std::max<qint64>(0, 1100 - ms)), this, [this] { m_rasterizerHold.reset(); });
        }
        write(QStringLiteral("dialog-gone\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9")
                  .arg(load)
                  .arg(ms)
                  .arg(diff, 0, 'f', 1)
                  .arg(m_gonePendingAtExpose ? 1 : 0)
                  .arg(pending ? 1 : 0)
                  .arg(exposed ? 1 : 0)
                  .arg(saved ? file : QString())
                  .arg(m_goneExposeMs)
                  .arg(held));
    }

    // The dialog's place as the screen shows it against the dialog's look: the mean difference (0..255).
    double dialogPlaceDifference() const { return placeDifference(m_dialogRect, m_dialogLook); }

    // The screen's pixels at `place` against `look` (RGB32): the mean difference (0..255), -1 without a look;
    // with `within` (global), only over the part of `place` inside it.
    static double placeDifference(const QRect& place, const QImage& look, const QRect& within = {})
    {
        const QImage now = grabScreen(place).convertToFormat(QImage::Format_RGB32);
        if (look.isNull() || now.size() != look.size() || place.isEmpty())
            return -1;
        QRect part = now.rect();
        if (!within.isNull()) {
            // In the grab's pixels, which the screen's scale may make more than the place's.
            const double k = double(now.width()) / place.width();
            const QRect r = (within & place).translated(-place.topLeft());
            part = QRect(int(r.x() * k), int(r.y() * k), int(r.width() * k), int(r.height() * k)) & now.rect();
        }
        if (part.isEmpty())
            return -1;
        double sum = 0;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(now.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(look.constScanLine(y));
            for (int x = part.left(); x <= part.right(); ++x)
                sum += (qAbs(qRed(a[x]) - qRed(b[x])) + qAbs(qGreen(a[x]) - qGreen(b[x])) + qAbs(qBlue(a[x]) - qBlue(b[x])))
                    / 3.0;
        }
        return sum / (double(part.width()) * part.height());
    }

    // From the notice's first paint on, every 20 ms for up to 10 s, until the dialog's place no longer
    // shows the dialog: how long its pixels stayed on the screen beside the notice.
    void takeEndingLook()
    {
        Ending& e = m_ending;
        if (e.written || !m_notice)
            return;
        const double diff = dialogPlaceDifference();
        const qint64 sincePaint = m_clock.elapsed() - e.noticePainted;
        if (diff >= 0 && diff < 12 && sincePaint < 10000) {
            QTimer::singleShot(20, this, &RoadProbe::takeEndingLook);
            return;
        }
        double ink = -1;
        const QImage notice = grabScreen(globalRect(m_notice)).convertToFormat(QImage::Format_RGB32);
        if (!notice.isNull()) {
            int histogram[256] = {};
            for (int y = 0; y < notice.height(); ++y)
                for (int x = 0; x < notice.width(); ++x)
                    ++histogram[qGray(notice.pixel(x, y))];
            const int common = int(std::max_element(histogram, histogram + 256) - histogram);
            qint64 off = 0;
            for (int l = 0; l < 256; ++l)
                if (qAbs(l - common) > 40)
                    off += histogram[l];
            ink = double(off) / (double(notice.width()) * notice.height());
        }
        QWidget* main = m_notice->window();
        const QString file = m_report.fileName() + QStringLiteral(".ending%1.png").arg(e.load);
        const bool saved = main && grabScreen(globalRect(main)).save(file);
        write(QStringLiteral("ending-look\t%1\t%2\t%3\t%4\t%5")
                  .arg(e.load)
                  .arg(diff < 0 ? -1 : sincePaint)
                  .arg(diff, 0, 'f', 1)
                  .arg(ink, 0, 'f', 4)
                  .arg(saved ? file : QString()));
        e.looked = true;
        writeEndingWhenComplete();
    }

    void writeEndingWhenComplete()
    {
        const Ending& e = m_ending;
        if (e.succeeded >= 0 && e.dialogHidden >= 0 && e.looked)
            writeEnding();
    }

    void writeEnding()
    {
        Ending& e = m_ending;
        if (e.written)
            return;
        e.written = true;
        m_busy.stop();
        const auto since = [&e](qint64 at) {
            return at < 0 || e.succeeded < 0 ? QStringLiteral("none") : QString::number(at - e.succeeded);
        };
        write(QStringLiteral("ending\t%1\t%2\t%3\t%4\t%5\t%6")
                  .arg(e.load)
                  .arg(e.succeeded - e.started)
                  .arg(since(e.noticeShown))
                  .arg(since(e.dialogHidden))
                  .arg(since(e.noticePainted))
                  .arg(e.dialogAtNotice ? 1 : 0));
    }

    static quint64 canvasFrameIndex()
    {
        const auto viewer = ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Viewer>>(
            ZornaEventType::GetCanvasViewer);
        return viewer ? quint64(viewer->getCurrentFrameContext().frameIndex) : 0;
    }

    // While the first load runs with the windows held: the frame index as it began, and the loading
    // dialog's own look (it is not on the screen), at most every 250 ms.
    void watchHeld()
    {
        if (!m_held || !m_loading || m_loads != 1)
            return;
        if (!m_heldFramesFrom)
            m_heldFramesFrom = canvasFrameIndex() + 1;
        QWidget* dialog = visibleWidgetOf("DataLoadProgressDialog");
        if (!dialog || (m_heldLookAge.isValid() && m_heldLookAge.elapsed() < 250))
            return;
        m_heldLookAge.start();
        m_heldDialogRect = globalRect(dialog);
        m_heldDialogLook = dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // After the held load, until the model is read from the screen: whether the canvas has shown a frame that
    // draws it. No frame is drawn while the windows are held (the frame index then is `m_heldEndFrame`), and the
    // first frames after draw no splats until their depth order comes (none was sorted without a frame); a frame
    // the engine drops never shows. So: all sorts done once a frame after the held ones was begun (its index
    // `m_heldSortedFrame`), then a later frame handed over whole and not dropped. Looked at each turn of the
    // probe's tick and as the canvas is asked for its next frame, where the last one has just been handed over.
    void watchHeldFrames()
    {
        if (!m_heldEnded || m_heldModelShown)
            return;
        const auto viewer = ZornaEventManager::sendSyncEventValue<std::shared_ptr<mervik::SceneBridge::Viewer>>(
            ZornaEventType::GetCanvasViewer);
        if (!viewer)
            return;
        const quint64 index = canvasFrameIndex();
        const bool shown = index > m_heldEndFrame && !viewer->isFramePending() && !viewer->isFrameDropped();
        if (shown && !m_heldFirstRead) {
            // The first frame on the screen since the windows were let go, before the next one is begun.
            m_heldFirstRead = true;
            const QString file = m_report.fileName() + QStringLiteral(".held-first-canvas.png");
            if (tarsilon::test::grabCanvas().save(file))
                write(QStringLiteral("held-first-canvas\t") + file);
        }
        m_heldModelShown = shown && m_heldSortedFrame && index > m_heldSortedFrame;
        if (!m_heldSortedFrame && index > m_heldEndFrame && hxr3dQueryAsyncSortTaskOnFlightCount() == 0)
            m_heldSortedFrame = index;
    }

    // Once the held windows show: the dialog's place against its look, the canvas as the screen shows it.
    void afterHeld(quint64 sceneNodeId)
    {
        // The embedded canvas counts as exposed while its own window is mapped: its top level tells.
        bool exposed = false;
        for (QWindow* window : QGuiApplication::allWindows()) {
            const QWindow* top = window;
            while (top->parent())
                top = top->parent();
            exposed = exposed || (window->inherits("HexarCanvas") && window->isExposed() && top->isExposed());
        }
        if (!exposed || !m_heldModelShown) {
            QTimer::singleShot(100, this, [this, sceneNodeId] { afterHeld(sceneNodeId); });
            return;
        }
        const double diff = placeDifference(m_heldDialogRect, m_heldDialogLook);
        write(QStringLiteral("dialog-place\t%1\t%2").arg(diff, 0, 'f', 1).arg(visibleWidgetOf("DataLoadProgressDialog") ? 1 : 0));
        const QString file = m_report.fileName() + QStringLiteral(".screen-canvas.png");
        if (tarsilon::test::grabCanvas().save(file))
            write(QStringLiteral("screen-canvas\t") + file);
        afterSuccess(sceneNodeId, 0);
    }

    void ended(const QString& record, quint64 sceneNodeId)
    {
        m_orbitGivenUp = m_orbitGivenUp || !sceneNodeId;
        holdNextOpen();
        if (m_held && m_loads == 1 && m_loading) {
            write(QStringLiteral("frames-while-loading\t%1").arg(m_heldFramesFrom ? canvasFrameIndex() + 1 - m_heldFramesFrom : -1));
            m_heldEnded = sceneNodeId != 0;
            m_heldEndFrame = canvasFrameIndex();
        }
        m_loading = false;
        if (!m_ending.written && sceneNodeId) {
            // The window frame may take the event before or after this probe: what it did first counts.
            m_ending.succeeded = m_clock.elapsed();
            writeEndingWhenComplete();
            QTimer::singleShot(30000, this, [this, load = m_loads] {
                if (m_ending.load == load)
                    writeEnding();
            });
        } else if (!m_ending.written) {
            m_ending.written = true;
            m_busy.stop();
        }
        write(QStringLiteral("ring\t%1\t%2").arg(m_ringMin).arg(m_ringMax));
        write(QStringLiteral("stall\t%1").arg(m_longestStall));
        write(QStringLiteral("calls\t%1\t%2").arg(m_longestFrame).arg(m_longestOther));
        write(record);
        m_ringMin = -1, m_ringMax = -1, m_longestStall = 0, m_longestFrame = 0, m_longestOther = 0;
        if (!sceneNodeId) {
            if (record == QLatin1String("failed")) {
                QElapsedTimer* waited = new QElapsedTimer;
                waited->start();
                QTimer::singleShot(500, this, [this, waited] { failureShots(waited); });
            } else {
                QTimer::singleShot(1500, this, &RoadProbe::openNext);
            }
            return;
        }
        if (!m_scrim.isEmpty())
            QTimer::singleShot(1500, this, [this, load = m_loads] { scrimAfter(load, 0); });
        if (m_held && m_loads == 1) {
            afterHeld(sceneNodeId);
            return;
        }
        // Lets the streamed leaves arrive and the notification show before the frame is read back.
        afterSuccess(sceneNodeId, 2500);
    }

    void afterSuccess(quint64 sceneNodeId, int delayMs)
    {
        QTimer::singleShot(delayMs, this, [this, sceneNodeId] {
            bool canvasShown = false;
            for (QWindow* window : QGuiApplication::allWindows())
                canvasShown = canvasShown || (window->inherits("HexarCanvas") && window->isExposed());
            write(QStringLiteral("canvas-current\t%1").arg(canvasShown ? 1 : 0));
            write(QStringLiteral("live\t%1").arg(hxrLiveObjectCount()));
            if (m_section) {
                m_section = false;
                m_afterFrame << [this, sceneNodeId] { sectionAtMidHeight(sceneNodeId); }
                             << [this, sceneNodeId] { sectionReversed(sceneNodeId); };
            }
            if (!m_fileName.isEmpty())
                m_afterFrame << [this] { fileNameShots(); };
            capture(sceneNodeId);
        });
    }

    // Polls the failure notification on screen until it shows whole (or is gone, or 10 s passed) and
    // records the best look of it, the window as it showed then, and the canvas; deletes `waited`.
    void failureShots(QElapsedTimer* waited)
    {
        QWidget* notice = nullptr;
        QStringList texts;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible() || widget->objectName() != QLatin1String("UxNotificationBar"))
                continue;
            QStringList labels;
            for (QLabel* label : widget->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    labels << label->text();
            if (labels.join('\t').contains(QStringLiteral("Loading Failed")))
                notice = widget, texts = labels;
        }
        QWidget* main = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->inherits("TarsilonHostWindow"))
                main = widget;
        if (notice) {
            // Each text as the screen shows it, over the plain colour behind it; the worst counts.
            const QImage screen = tarsilon::test::grabScreen();
            double share = 1;
            bool fits = true;
            for (QLabel* label : notice->findChildren<QLabel*>()) {
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                share = qMin(share, tarsilon::test::shareOnScreen(label, screen, 1, true));
                fits = fits && (label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                  : label->sizeHint().width() <= label->width());
            }
            share = fits ? share : 0;
            if (share > m_failureShare || m_failureTexts.isEmpty()) {
                m_failureShare = share;
                m_failureTexts = texts;
                m_failureWindow = main ? grabScreen(globalRect(main)) : QImage();
            }
        }
        const bool gone = !notice && !m_failureTexts.isEmpty();
        if (m_failureShare < 0.95 && !gone && waited->elapsed() < 10000) {
            QTimer::singleShot(100, this, [this, waited] { failureShots(waited); });
            return;
        }
        delete waited;
        write(QStringLiteral("failure-notice\t%1\t%2").arg(m_failureShare, 0, 'f', 3).arg(m_failureTexts.join('\t')));
        const QString base = m_report.fileName() + QStringLiteral(".failure%1").arg(++m_failures);
        if (m_failureWindow.save(base + QStringLiteral("-window.png")))
            write(QStringLiteral("failure-shot\t") + base + QStringLiteral("-window.png"));
        if (tarsilon::test::grabCanvas().save(base + QStringLiteral("-canvas.png")))
            write(QStringLiteral("failure-canvas\t") + base + QStringLiteral("-canvas.png"));
        m_failureShare = 0;
        m_failureTexts.clear();
        m_failureWindow = QImage();
        openNext();
    }

    void capture(quint64 sceneNodeId)
    {
        m_captureId = QStringLiteral("road-%1").arg(m_frames + 1);
        ViewerCanvasStableFrameCaptureRequest request{m_captureId, sceneNodeId};
        if (!ZornaEventManager::sendSyncEvent(ZornaEventType::RequestStableFrameCapture, request).toBool()) {
            write("frame-refused");
            m_afterFrame.clear();
            openNext();
        }
    }

    // The first widget of type T (inside `within` when given) named `name` by object or accessible name.
    template <typename T>
    static T* findWidget(const QString& name, QWidget* within = nullptr)
    {
        const QList<QWidget*> candidates = within ? within->findChildren<QWidget*>() : QApplication::allWidgets();
        for (QWidget* widget : candidates) {
            auto* typed = qobject_cast<T*>(widget);
            if (typed && (name.isEmpty() || widget->objectName() == name || widget->accessibleName() == name))
                return typed;
        }
        return nullptr;
    }

    static QWidget* sectionFlyout()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("SectionPlaneControlFlyout") && widget->isVisible())
                return widget;
        return nullptr;
    }

    // The section tool's button switches the plane on at the top; the plane is then hidden and moved
    // to the middle of the flyout's range through its spin box.
    void sectionAtMidHeight(quint64 sceneNodeId)
    {
        auto* button = findWidget<QAbstractButton>(QStringLiteral("SectionPlaneToolButton"));
        if (!button || !button->isEnabled()) {
            write(button ? "section-button-disabled" : "section-button-missing");
            openNext();
            return;
        }
        button->click();
        QTimer::singleShot(1000, this, [this, sceneNodeId, button] {
            write(QStringLiteral("section-button\t%1\t%2").arg(button->isChecked() ? 1 : 0).arg(button->toolTip()));
            QWidget* flyout = sectionFlyout();
            auto* spin = flyout ? findWidget<QDoubleSpinBox>({}, flyout) : nullptr;
            auto* plane = flyout ? findWidget<QAbstractButton>(QStringLiteral("Show Clipping Plane"), flyout) : nullptr;
            if (!spin || !plane) {
                QStringList found;
                for (QWidget* widget : QApplication::allWidgets())
                    if (widget->inherits("SectionPlaneControlFlyout"))
                        found << QStringLiteral("visible=%1 window=%2").arg(widget->isVisible()).arg(widget->isWindow());
                write((flyout ? QStringLiteral("section-flyout-incomplete\t") : QStringLiteral("section-flyout-missing\t"))
                      + found.join(','));
                openNext();
                return;
            }
            write(QStringLiteral("section-windows\t%1\t%2")
                      .arg(flyout->parentWidget() ? flyout->parentWidget()->window()->winId() : 0)
                      .arg(flyout->winId()));
            write(QStringLiteral("section-top\t%1\t%2\t%3").arg(spin->value()).arg(spin->minimum()).arg(spin->maximum()));
            plane->click();
            m_sectionElevation = (spin->minimum() + spin->maximum()) / 2;
            spin->setValue(m_sectionElevation);
            QTimer::singleShot(1500, this, [this, sceneNodeId] {
                writePlanePolygon(sceneNodeId);
                capture(sceneNodeId);
            });
        });
    }

    void sectionReversed(quint64 sceneNodeId)
    {
        QWidget* flyout = sectionFlyout();
        if (auto* reverse = flyout ? findWidget<QAbstractButton>(QStringLiteral("Reverse Clipping Direction"), flyout)
                                   : nullptr)
            reverse->click();
        else
            write("section-reverse-missing");
        QTimer::singleShot(1500, this, [this, sceneNodeId] {
            writePlanePolygon(sceneNodeId);
            capture(sceneNodeId);
        });
    }

    // The model's footprint at the plane's elevation, projected through the canvas camera into frame pixels.
    void writePlanePolygon(quint64 sceneNodeId)
    {
        using namespace mervik::SceneBridge;
        const auto viewer = ZornaEventManager::sendSyncEventValue<std::shared_ptr<Viewer>>(ZornaEventType::GetCanvasViewer);
        const auto scene = ZornaEventManager::sendSyncEventValue<std::shared_ptr<Scene>>(ZornaEventType::GetCanvasScene);
        const auto node = scene ? std::dynamic_pointer_cast<SceneNode>(scene->getNode(sceneNodeId)) : nullptr;
        std::shared_ptr<Camera> camera;
        if (viewer)
            for (const auto& entry : viewer->getStages())
                if (entry.second && entry.second->getScene() == scene)
                    camera = entry.second->getCamera();
        if (!camera || !node) {
            write("section-polygon-unavailable");
            return;
        }
        const auto box = node->getBounding3d();
        const auto clip = camera->getProjectionMatrix3d() * camera->getViewMatrix3d();
        const auto screen = camera->getNdcToScreenMatrix3d();
        QStringList coordinates;
        const double corners[4][2] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
        for (const auto& corner : corners) {
            const double p[4] = {corner[0], corner[1], m_sectionElevation, 1};
            double c[4] = {};
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    c[r] += clip(r, k) * p[k];
            const double ndc[4] = {c[0] / c[3], c[1] / c[3], c[2] / c[3], 1};
            for (int r = 0; r < 2; ++r) {
                double v = 0;
                for (int k = 0; k < 4; ++k)
                    v += screen(r, k) * ndc[k];
                coordinates << QString::number(v, 'f', 2);
            }
        }
        write(QStringLiteral("section-polygon\t") + coordinates.join('\t'));
    }

    // The first recent card once the page shows it: read from the screen a moment later, then double-clicked.
    void pickRecentCard()
    {
        auto* list = qobject_cast<QAbstractItemView*>(visibleWidgetOf("ResourceCenterCardListView"));
        if (!list || !list->model() || list->model()->rowCount() == 0 || !list->window()->windowHandle()
            || !list->window()->windowHandle()->isExposed() || !list->visualRect(list->model()->index(0, 0)).isValid())
            return;
        m_recentPicked = true;
        m_recentWindow = list->window();
        QTimer::singleShot(1500, this, [this, view = QPointer<QAbstractItemView>(list)] {
            if (!view || !view->model() || view->model()->rowCount() == 0)
                return;
            const QModelIndex card = view->model()->index(0, 0);
            const QString shot = m_recent + QStringLiteral("-card.png");
            const bool saved = grabScreen(globalRect(view->window())).save(shot);
            write(QStringLiteral("recent-card\t%1\t%2").arg(card.data(Qt::DisplayRole).toString(), saved ? shot : QString()));
            const QPoint at = view->visualRect(card).center();
            QWidget* viewport = view->viewport();
            const QPoint global = viewport->mapToGlobal(at);
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                            QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                const bool down = type != QEvent::MouseButtonRelease;
                QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &event);
            }
        });
    }

    static QWidget* visibleObjectNamed(const QString& name)
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->objectName() == name)
                return widget;
        return nullptr;
    }

    static QWidget* visibleWidgetOf(const char* className)
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->inherits(className))
                return widget;
        return nullptr;
    }

    void noticeShot(QWidget* bar)
    {
        if (!bar || !bar->isVisible())
            return;
        const QImage screen = tarsilon::test::grabScreen();
        const QString shot = m_notices + QStringLiteral("-notice%1.png").arg(++m_noticeShots);
        const qreal ratio = bar->devicePixelRatioF();
        const QRect window = globalRect(bar->window());
        const QImage shown = screen.copy(QRect(window.topLeft() * ratio, window.size() * ratio));
        write(QStringLiteral("notice-shot\t%1\t%2")
                  .arg(tarsilon::test::shareOnScreen(bar, screen))
                  .arg(shown.save(shot) ? shot : QString()));
    }

    static QRect globalRect(const QWidget* widget)
    {
        return widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
    }

    static QImage grabScreen(const QRect& area)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() : QImage();
    }

    void takeOverlayShots()
    {
        QRect canvas;
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->inherits("HexarCanvas") && window->isExposed())
                canvas = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        const auto rect = [this](const char* name, const QRect& r) {
            write(QStringLiteral("rect\t%1\t%2\t%3\t%4\t%5").arg(name).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        };
        rect("canvas", canvas);
        rect("command-bar", globalRect(visibleWidgetOf("CommandBarOverlay")));
        rect("tool-bar", globalRect(visibleWidgetOf("ToolBarOverlay")));
        rect("file-name", globalRect(visibleWidgetOf("FileNameOverlay")));
        auto* capsule = qobject_cast<QAbstractButton*>(visibleWidgetOf("TarsilonPerformanceStatusButton"));
        rect("capsule", globalRect(capsule));
        write(QStringLiteral("capsule\t") + (capsule ? capsule->text() : QString()));
        QWidget* main = capsule ? capsule->window() : nullptr;
        const QString overlays = m_shots + QStringLiteral("-overlays.png");
        if (main && grabScreen(globalRect(main)).save(overlays))
            write(QStringLiteral("overlays-shot\t") + overlays);
        if (!capsule) {
            openNext();
            return;
        }
        capsule->click();
        // Two samples: the first only sets the CPU-time baseline.
        QTimer::singleShot(2600, this, [this, main] {
            QWidget* flyout = visibleWidgetOf("SystemPerformanceFlyout");
            if (flyout) {
                const QList<QLabel*> labels = flyout->findChildren<QLabel*>();
                for (QLabel* name : labels) {
                    if (!name->isVisible() || name->text().isEmpty())
                        continue;
                    for (QLabel* value : labels)
                        if (value != name && value->isVisible() && value->parentWidget() == name->parentWidget()
                            && value->y() == name->y() && value->x() > name->x())
                            write(QStringLiteral("flyout-row\t%1\t%2").arg(name->text(), value->text()));
                }
                const QString shot = m_shots + QStringLiteral("-flyout.png");
                if (grabScreen(globalRect(main).united(globalRect(flyout))).save(shot))
                    write(QStringLiteral("flyout-shot\t") + shot);
            }
            openNext();
        });
    }

    // ---- the file-name chip and its flyout (TARSILON_TEST_ROAD_FILE_NAME) ----

    void fileNameShots()
    {
        auto* chip = qobject_cast<QAbstractButton*>(visibleWidgetOf("FileNameOverlayButton"));
        if (!chip) {
            write("file-name-missing\tchip");
            openNext();
            return;
        }
        const QString chipShot = m_fileName + QStringLiteral("-chip.png");
        write(QStringLiteral("file-name-chip\t") + (grabScreen(globalRect(chip)).save(chipShot) ? chipShot : QString()));
        chip->click();
        auto* waited = new QElapsedTimer;
        waited->start();
        fileNameFlyout(waited);
    }

    // Polls for the chip's flyout; records the path it shows; deletes `waited`.
    void fileNameFlyout(QElapsedTimer* waited)
    {
        QLabel* label = nullptr;
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->objectName() == QLatin1String("FileNamePathLabel"))
                label = qobject_cast<QLabel*>(widget);
        if (!label && waited->elapsed() < 10000) {
            QTimer::singleShot(100, this, [this, waited] { fileNameFlyout(waited); });
            return;
        }
        delete waited;
        if (!label) {
            write("file-name-missing\tflyout");
        } else {
            // Lets the flyout paint before it is read from the screen.
            QTimer::singleShot(300, this, [this, label = QPointer<QLabel>(label)] {
                if (!label)
                    return openNext();
                // Read across its display lines, as a long path wraps.
                QTextDocument shown;
                shown.setHtml(label->text());
                write(QStringLiteral("file-name-path\t") + shown.toPlainText().remove(QLatin1Char('\n')));
                const QString shot = m_fileName + QStringLiteral("-flyout.png");
                write(QStringLiteral("file-name-shot\t")
                      + (grabScreen(globalRect(label->window())).save(shot) ? shot : QString()));
                openNext();
            });
            return;
        }
        openNext();
    }

    // The main window's page stack: the largest visible stacked widget outside dialogs.
    static QWidget* contentArea()
    {
        QWidget* best = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible() || !widget->inherits("QStackedWidget") || widget->window()->inherits("UxDialog"))
                continue;
            if (!best || widget->width() * widget->height() > best->width() * best->height())
                best = widget;
        }
        return best;
    }

    // The shown canvas window: visible and exposed; null on the home page.
    static QWindow* shownCanvas()
    {
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->inherits("HexarCanvas") && window->isVisible() && window->isExposed())
                return window;
        return nullptr;
    }

    // The content area as the screen shows it and as it looks without the dialog: the page's widgets,
    // with the canvas's own frame in its place (no look while the canvas offers no frame).
    struct ContentRead
    {
        QRect area;   // global
        QRect canvas; // in the area's coordinates; empty on the home page
        QImage shown, look;
    };

    static ContentRead readContent()
    {
        ContentRead read;
        QWidget* area = contentArea();
        if (!area)
            return read;
        read.area = globalRect(area);
        read.shown = grabScreen(read.area).convertToFormat(QImage::Format_RGB32);
        read.look = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (QWindow* canvas = shownCanvas()) {
            read.canvas = QRect(canvas->mapToGlobal(QPoint(0, 0)) - read.area.topLeft(), canvas->size());
            QImage frame;
            QMetaObject::invokeMethod(canvas, "grabDisplayFrame", Qt::DirectConnection, Q_RETURN_ARG(QImage, frame));
            if (frame.isNull()) {
                read.look = QImage();
            } else {
                QPainter painter(&read.look);
                painter.drawImage(read.canvas, frame);
            }
        }
        return read;
    }

    // What the screen shows of some of a read's pixels against their look.
    struct AreaStats
    {
        qint64 count = 0;
        double mean = 0, look = -1, grey = 0, ink = 0;
        // The screen's luminance fitted as slope × the look's + offset: the slope (1 for the look itself, the
        // scrim's factor for the look dimmed), how well it fits (the correlation, 1 at best) and the look's
        // spread (its standard deviation); -1 without a look or with a flat one.
        double slope = -1, fit = -1, spread = -1;

        // "MEAN LOOK GREY INK SLOPE FIT"
        QString record() const
        {
            return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                .arg(mean, 0, 'f', 1)
                .arg(look, 0, 'f', 1)
                .arg(grey, 0, 'f', 4)
                .arg(ink, 0, 'f', 4)
                .arg(slope, 0, 'f', 3)
                .arg(fit, 0, 'f', 3);
        }
    };

    // The stats of the pixels `take` picks: the mean luminance (0..255) on the screen and in the look, the
    // share in the capture grey's band, the share that differs from the commonest grey level by more than
    // 10, and the fit of the screen to the look.
    static AreaStats areaStats(const ContentRead& read, const std::function<bool(int x, int y)>& take)
    {
        AreaStats a;
        qint64 grey = 0;
        double sum = 0, lookSum = 0, lookSquares = 0, squares = 0, products = 0;
        int histogram[256] = {};
        const bool withLook = !read.look.isNull() && read.look.size() == read.shown.size();
        for (int y = 0; y < read.shown.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(read.shown.constScanLine(y));
            const auto* lookRow = withLook ? reinterpret_cast<const QRgb*>(read.look.constScanLine(y)) : nullptr;
            for (int x = 0; x < read.shown.width(); ++x) {
                if (!take(x, y))
                    continue;
                const QRgb c = row[x];
                const int l = qGray(c);
                ++a.count, sum += l, squares += double(l) * l, ++histogram[l];
                if (lookRow) {
                    const int k = qGray(lookRow[x]);
                    lookSum += k, lookSquares += double(k) * k, products += double(k) * l;
                }
                // The capture's grey (26..28), also under a scrim (down to half of it).
                if (qAbs(qRed(c) - qGreen(c)) <= 2 && qAbs(qGreen(c) - qBlue(c)) <= 2 && l >= 12 && l <= 30)
                    ++grey;
            }
        }
        if (!a.count)
            return a;
        const double n = double(a.count);
        a.mean = sum / n;
        a.grey = double(grey) / n;
        const int common = int(std::max_element(histogram, histogram + 256) - histogram);
        qint64 ink = 0;
        for (int l = 0; l < 256; ++l)
            if (qAbs(l - common) > 10)
                ink += histogram[l];
        a.ink = double(ink) / n;
        if (withLook) {
            a.look = lookSum / n;
            const double lookVariance = lookSquares / n - a.look * a.look;
            const double variance = squares / n - a.mean * a.mean;
            const double covariance = products / n - a.look * a.mean;
            if (lookVariance > 1) {
                a.spread = std::sqrt(lookVariance);
                a.slope = covariance / lookVariance;
                a.fit = variance > 1 ? covariance / std::sqrt(lookVariance * variance) : 0;
            }
        }
        return a;
    }

    // The whole content area as one record "AREA MEAN LOOK GREY INK SLOPE FIT" (AREA home or canvas).
    static QString contentRecord(const ContentRead& read)
    {
        const AreaStats stats = areaStats(read, [](int, int) { return true; });
        if (!stats.count)
            return {};
        return (read.canvas.isEmpty() ? QStringLiteral("home\t") : QStringLiteral("canvas\t")) + stats.record();
    }

    // Each open is held before it ends (the application's "TARSILON_TEST_HOLD_OPEN"), its model shown
    // under the loading dialog, until the probe has read the screen.
    static void holdOpen(bool held) { qApp->setProperty("TARSILON_TEST_HOLD_OPEN", held); }

    void beginScrimRead()
    {
        if (m_scrim.isEmpty())
            return;
        m_scrimPassedOver = 0;
        m_scrimLast = {};
        m_scrimSince.start();
        m_scrimTimer.start();
    }

    void holdNextOpen()
    {
        m_scrimTimer.stop();
        if (!m_scrim.isEmpty() || m_endingLook || !m_dialogGone.isEmpty())
            holdOpen(true); // for the next open
    }

    // While a load runs with the canvas shown under its dialog, the screen is read until the canvas there
    // shows the canvas's own frame (dimmed or not: the screen fits the look, and the look has a model to
    // tell by). Before, the screen may show what the scrim took earlier (black before it has a frame, or
    // a frame the streaming has since changed), or the page before. Then "scrim-shot LOAD canvas ..." for
    // the canvas, "scrim-shot LOAD page ..." for the rest of the area (the dialog and other windows left
    // out), "scrim-waited LOAD MS PASSED_OVER" and the open goes on; after kScrimGiveUpMs from the first
    // progress the last read that showed the canvas is recorded as it is, or "scrim-unread LOAD" without one.
    void scrimTick()
    {
        const bool giveUp = m_scrimSince.elapsed() > kScrimGiveUpMs;
        QWidget* dialog = visibleWidgetOf("DataLoadProgressDialog");
        const ContentRead read = dialog && shownCanvas() ? readContent() : ContentRead();
        bool shows = false;
        if (!read.look.isNull()) {
            // The dialog and every other window over the main one (notices), with their shadows.
            QList<QRect> excluded;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top != contentArea()->window())
                    excluded << globalRect(top).adjusted(-24, -24, 24, 24).translated(-read.area.topLeft());
            const auto outside = [&excluded](int x, int y) {
                for (const QRect& r : qAsConst(excluded))
                    if (r.contains(x, y))
                        return false;
                return true;
            };
            const AreaStats canvas =
                areaStats(read, [&](int x, int y) { return read.canvas.contains(x, y) && outside(x, y); });
            const AreaStats page =
                areaStats(read, [&](int x, int y) { return !read.canvas.contains(x, y) && outside(x, y); });
            m_scrimLast = {read.shown, canvas.record(), page.count ? page.record() : QString()};
            shows = canvas.fit >= 0.8 && canvas.spread >= 8;
            m_scrimPassedOver += shows ? 0 : 1;
        }
        if (!shows && !giveUp)
            return;
        if (m_scrimLast.canvas.isEmpty()) {
            write(QStringLiteral("scrim-unread\t%1").arg(m_loads));
        } else {
            const QString file = m_scrim + QStringLiteral("-%1-scrim-shot.png").arg(m_loads);
            const QString saved = m_scrimLast.shown.save(file) ? file : QString();
            write(QStringLiteral("scrim-shot\t%1\tcanvas\t%2\t%3").arg(m_loads).arg(m_scrimLast.canvas, saved));
            if (!m_scrimLast.page.isEmpty())
                write(QStringLiteral("scrim-shot\t%1\tpage\t%2\t%3").arg(m_loads).arg(m_scrimLast.page, saved));
            write(QStringLiteral("scrim-waited\t%1\t%2\t%3")
                      .arg(m_loads)
                      .arg(m_scrimSince.elapsed())
                      .arg(m_scrimPassedOver));
        }
        m_scrimLast = {};
        m_scrimTimer.stop();
        holdOpen(false);
    }

    // "scrim-before" once the screen shows the home page as it is painted (its mean within 3 of the page's
    // own look; a start on a busy machine shows it late), or after some 240 tries; then the listed opens.
    void homePageShot(int tries)
    {
        const QStringList f = contentRecord(readContent()).split('\t');
        const bool shown = f.size() == 7 && f[0] == QLatin1String("home") && f[2].toDouble() >= 0
                           && qAbs(f[1].toDouble() - f[2].toDouble()) < 3;
        if (!shown && tries < 240) {
            QTimer::singleShot(250, this, [this, tries] { homePageShot(tries + 1); });
            return;
        }
        scrimShot("scrim-before", 0);
        openNext();
    }

    // The canvas after a success: the frame with the model's own background replaces the capture's once
    // drawn, which takes a while on a slow software renderer.
    void scrimAfter(int load, int tries)
    {
        const QString record = contentRecord(readContent());
        if (record.section('\t', 3, 3).toDouble() >= 0.3 && tries < 114 && load == m_loads) {
            QTimer::singleShot(250, this, [this, load, tries] { scrimAfter(load, tries + 1); });
            return;
        }
        scrimShot("scrim-after", load);
    }

    // "KIND LOAD AREA MEAN LOOK GREY INK PNG" of the whole content area.
    void scrimShot(const char* kind, int load)
    {
        const ContentRead read = readContent();
        const QString record = contentRecord(read);
        if (record.isEmpty())
            return;
        const QString file = m_scrim + QStringLiteral("-%1-%2.png").arg(load).arg(kind);
        const QString saved = read.shown.save(file) ? file : QString();
        write(QStringLiteral("%1\t%2\t%3\t%4").arg(kind).arg(load).arg(record, saved));
    }

    void openNext()
    {
        if (m_next.isEmpty()) {
            write("idle");
            return;
        }
        // In this window, as the home view's open does (OpenPaths would start a new viewer).
        TarsilonResourceOpen::OpenTarget target;
        target.source = 1;
        target.paths = QStringList{m_next.takeFirst()};
        ZornaEventManager::sendEvent(ZornaEventType::OpenResource, target);
    }

    Ending m_ending;
    QPointer<QWidget> m_notice;
    QRect m_dialogRect;
    QImage m_dialogLook;
    QElapsedTimer m_dialogLookAge;
    QElapsedTimer m_firstDialogLook;
    QString m_dialogGone;
    QElapsedTimer m_goneSince; // from the loading dialog's hide
    bool m_goneRead = false;
    bool m_gonePendingAtExpose = false;
    qint64 m_goneExposeMs = -1;
    std::unique_ptr<tarsilon::test::RasterizerHold> m_rasterizerHold; // from the hide until the read and the last shot
    QElapsedTimer m_clock;
    QTimer m_busy;
    int m_busyMs = 0;
    bool m_endingLook = false;
    bool m_dialogPainted = false; // the loading dialog of this load painted
    bool m_openFramePresented = false; // the canvas presented the opened model's first frame in this load
    QFile m_report;
    QStringList m_next, m_seen;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QString m_captureId;
    QString m_shots;
    QString m_notices;
    int m_noticeShots = 0;
    QString m_scrim;
    static constexpr int kScrimTickMs = 100;
    static constexpr qint64 kScrimGiveUpMs = 240000;
    QTimer m_scrimTimer;
    QElapsedTimer m_scrimSince; // from the load's first progress
    struct ScrimRead
    {
        QImage shown;
        QString canvas, page; // their records
    } m_scrimLast; // the last read that showed the canvas
    int m_scrimPassedOver = 0;
    int m_loads = 0;
    bool m_loading = false;
    bool m_pressCancel = false;
    QString m_orbit;
    bool m_orbitStarted = false;
    QTimer m_orbitTimer;
    QPointer<QWindow> m_orbitCanvas;
    QPointF m_orbitPress;
    QStringList m_orbitKnown;
    int m_orbitSteps = 0;
    QString m_orbitThumbnail;
    quint64 m_orbitUntilFrame = 0;
    bool m_orbitGivenUp = false;
    QString m_fileName; // TARSILON_TEST_ROAD_FILE_NAME
    QString m_recent; // TARSILON_TEST_ROAD_RECENT
    bool m_recentPicked = false;
    bool m_missingSeen = false;
    QPointer<QWidget> m_recentWindow; // the main window that showed the card
    bool m_held = false;
    quint64 m_heldFramesFrom = 0; // the frame index as the held load began, plus one
    bool m_heldEnded = false;   // the held load succeeded
    quint64 m_heldEndFrame = 0; // the frame index as it ended
    quint64 m_heldSortedFrame = 0; // see watchHeldFrames
    bool m_heldFirstRead = false;
    bool m_heldModelShown = false;
    QElapsedTimer m_heldLookAge;
    QRect m_heldDialogRect;
    QImage m_heldDialogLook;
    QElapsedTimer m_cancelPressed;
    bool m_section = false;
    double m_sectionElevation = 0;
    QList<std::function<void()>> m_afterFrame;
    qint64 m_longestStall = 0;
    QElapsedTimer m_span;
    Span m_spanKind = Span::None;
    qint64 m_longestFrame = 0, m_longestOther = 0;
    int m_ringMin = -1, m_ringMax = -1, m_frames = 0, m_failures = 0;
    double m_failureShare = 0;
    QStringList m_failureTexts;
    QImage m_failureWindow;
};

#include "RoadProbe.moc"
