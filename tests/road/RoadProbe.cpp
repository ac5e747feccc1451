// A test module loaded into the real host: it writes what a user would see during each open to the file
// named by TARSILON_TEST_ROAD_REPORT, one tab-separated record a line, and opens the files listed in
// TARSILON_TEST_ROAD_NEXT (newline-separated) one after another, each once the previous one has ended.
// Records: "ring MIN MAX" (the progress dialog's ring while it showed), "stall MS" (the longest gap of the
// GUI event loop while the load ran), "succeeded PATH", "failed", "rejected", "notification TITLE BODY",
// "canvas-current 0|1", "frame PNG", "live COUNT" (the render engine's live objects), "idle" (all done).
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonDataLoadRecords.h>
#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxProgressRing.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>
#include <hexar/hxr.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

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
        // Viewers this one starts report nothing and open nothing by themselves.
        qunsetenv("TARSILON_TEST_ROAD_REPORT");
        qunsetenv("TARSILON_TEST_ROAD_NEXT");
        using T = ZornaEventType;
        ZornaEventManager::registerEvent(T::DataLoadProgressChanged, [this](const QVariant&) { m_loading = true; },
                                         this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::DataLoadSucceeded,
            [this](const QVariant& payload) {
                const DataLoadResult result = payload.toList().value(0).value<DataLoadResult>();
                ended(QStringLiteral("succeeded\t") + result.path, result.sceneNodeId);
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadFailed, [this](const QVariant&) { ended("failed", 0); }, this,
                                         EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadStartRejected, [this](const QVariant&) { ended("rejected", 0); },
                                         this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::StableFrameCaptureCompleted,
            [this](const QVariant& payload) {
                const auto result = payload.toList().value(0).value<ViewerCanvasStableFrameCaptureResult>();
                if (m_captureId.isEmpty() || result.requestId != m_captureId)
                    return;
                m_captureId.clear();
                const QString file = m_report.fileName() + QStringLiteral(".frame%1.png").arg(++m_frames);
                if (!result.frame.isNull() && result.frame.save(file)) {
                    write(QStringLiteral("frame\t") + file);
                } else {
                    // No stable frame in time (a slow software renderer): the canvas as the screen shows it.
                    write("stable-frame-failed");
                    if (grabCanvas().save(file))
                        write(QStringLiteral("frame\t") + file);
                }
                QTimer::singleShot(300, this, &RoadProbe::openNext);
            },
            this, EventThreadType::GuiThread);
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
        return true;
    }

private:
    void write(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    void tick()
    {
        const qint64 gap = m_sinceTick.restart();
        if (m_loading)
            m_longestStall = qMax(m_longestStall, gap);
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible())
                continue;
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
                }
            }
        }
    }

    void ended(const QString& record, quint64 sceneNodeId)
    {
        m_loading = false;
        write(QStringLiteral("ring\t%1\t%2").arg(m_ringMin).arg(m_ringMax));
        write(QStringLiteral("stall\t%1").arg(m_longestStall));
        write(record);
        m_ringMin = -1, m_ringMax = -1, m_longestStall = 0;
        if (!sceneNodeId) {
            QTimer::singleShot(1500, this, &RoadProbe::openNext);
            return;
        }
        // Lets the streamed leaves arrive and the notification show before the frame is read back.
        QTimer::singleShot(2500, this, [this, sceneNodeId] {
            bool canvasShown = false;
            for (QWindow* window : QGuiApplication::allWindows())
                canvasShown = canvasShown || (window->inherits("HexarCanvas") && window->isExposed());
            write(QStringLiteral("canvas-current\t%1").arg(canvasShown ? 1 : 0));
            write(QStringLiteral("live\t%1").arg(hxrLiveObjectCount()));
            m_captureId = QStringLiteral("road-%1").arg(m_frames + 1);
            ViewerCanvasStableFrameCaptureRequest request{m_captureId, sceneNodeId};
            if (!ZornaEventManager::sendSyncEvent(ZornaEventType::RequestStableFrameCapture, request).toBool()) {
                write("frame-refused");
                openNext();
            }
        });
    }

    static QImage grabCanvas()
    {
        for (QWindow* window : QGuiApplication::allWindows()) {
            if (!window->inherits("HexarCanvas") || !window->isExposed())
                continue;
            const QPoint origin = window->mapToGlobal(QPoint(0, 0));
            if (QScreen* screen = window->screen())
                return screen->grabWindow(0, origin.x(), origin.y(), window->width(), window->height()).toImage();
        }
        return {};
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

    QFile m_report;
    QStringList m_next, m_seen;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QString m_captureId;
    bool m_loading = false;
    qint64 m_longestStall = 0;
    int m_ringMin = -1, m_ringMax = -1, m_frames = 0;
};

#include "RoadProbe.moc"
