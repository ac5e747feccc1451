// A test module loaded into the real host: once the model given on the command line has loaded it runs
// the steps listed in TARSILON_TEST_CANVAS_STEPS (one a line) and writes what a user would see to the
// file named by TARSILON_TEST_CANVAS_REPORT, one tab-separated record a line.
// Records always written: "succeeded PATH" or "failed" when the open ends, "capture STATUS ID" (0
// succeeded, 1 failed) for every stable-frame capture the canvas completes, "notification TEXT..." per
// notice shown, "frame-interval MS" between the starts of two canvas frames, "stall MS" for every gap
// of the GUI event loop above 500 ms, "done" after the last step.
// TARSILON_TEST_CANVAS_FRAME_HOLD_MS, when set, holds every canvas frame in progress for that long after
// it starts, as a renderer of that slowness would, whatever the machine's speed.
// Steps:
//   wait MS            waits
//   shot NAME          once two more canvas frames are drawn: the canvas as the screen shows it,
//                      "shot NAME PNG"
//   background MODE    opens the settings panel on the Personalization page, clicks the card of MODE
//                      ("solid" or "sky"), clicks Apply and closes the panel: "background MODE
//                      SELECTED APPLICABLE"
//   home FILE          goes back to the home view with the title bar's back button and finds the card of
//                      FILE (card title or file name): "card FILE PLACEHOLDER CARD-PNG THUMBNAIL-PNG" with
//                      the card as the screen shows it and the image the card holds, or "card-missing FILE"
#include "CanvasGrab.h"

#include <src/FrameTarget.h>

#include <ResourceCenterCardViewModel.h>
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonDataLoadRecords.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>
#include <UxWidgets/UxFramelessWidget.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

class CanvasHostProbe : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("CanvasHostProbe"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        m_report.setFileName(qEnvironmentVariable("TARSILON_TEST_CANVAS_REPORT"));
        if (m_report.fileName().isEmpty() || !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        m_steps = qEnvironmentVariable("TARSILON_TEST_CANVAS_STEPS").split('\n', Qt::SkipEmptyParts);
        m_frameHold.setSingleShot(true);
        m_frameHold.setInterval(qEnvironmentVariableIntValue("TARSILON_TEST_CANVAS_FRAME_HOLD_MS"));
        connect(&m_frameHold, &QTimer::timeout, this, [] { hexar::FrameTarget::holdFramesInProgress(false); });
        qunsetenv("TARSILON_TEST_CANVAS_FRAME_HOLD_MS");
        // Viewers this one starts report nothing.
        qunsetenv("TARSILON_TEST_CANVAS_REPORT");
        qunsetenv("TARSILON_TEST_CANVAS_STEPS");
        using T = ZornaEventType;
        ZornaEventManager::registerEvent(
            T::DataLoadSucceeded,
            [this](const QVariant& payload) {
                ended(QStringLiteral("succeeded\t") + payload.toList().value(0).value<DataLoadResult>().path);
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadFailed, [this](const QVariant&) { ended("failed"); }, this,
                                         EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::StableFrameCaptureCompleted,
            [this](const QVariant& payload) {
                const auto result = payload.toList().value(0).value<ViewerCanvasStableFrameCaptureResult>();
                write(QStringLiteral("capture\t%1\t%2").arg(int(result.status)).arg(result.requestId));
            },
            this, EventThreadType::GuiThread);
        qApp->installEventFilter(this);
        m_sinceFrame.start();
        m_sinceTick.start();
        m_tick.setInterval(50);
        connect(&m_tick, &QTimer::timeout, this, &CanvasHostProbe::watchNotifications);
        m_tick.start();
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override
    {
        m_tick.stop();
        m_frameHold.stop();
        hexar::FrameTarget::holdFramesInProgress(false);
        return true;
    }

private:
    void write(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    void watchNotifications()
    {
        const qint64 gap = m_sinceTick.restart();
        if (gap > 500)
            write(QStringLiteral("stall\t%1").arg(gap));
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible() || widget->objectName() != QLatin1String("UxNotificationBar"))
                continue;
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

    void ended(const QString& record)
    {
        write(record);
        if (m_started)
            return;
        m_started = true;
        // The open finishes its progress after the load itself; the steps start once it has.
        QTimer::singleShot(1500, this, &CanvasHostProbe::nextStep);
    }

    void nextStep()
    {
        if (m_steps.isEmpty()) {
            write("done");
            return;
        }
        const QString step = m_steps.takeFirst();
        const QString kind = step.section(' ', 0, 0), argument = step.section(' ', 1);
        if (kind == "shot")
            afterFrames(2, [this, argument] { shot(argument); });
        else if (kind == "background")
            background(argument);
        else if (kind == "home")
            home(argument);
        else if (kind == "wait")
            QTimer::singleShot(argument.toInt(), this, &CanvasHostProbe::nextStep);
        else
            nextStep();
    }

    static QWindow* canvasWindow()
    {
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->inherits("HexarCanvas") && window->isExposed())
                return window;
        return nullptr;
    }

    // Runs `then` once the canvas has drawn `count` more frames (or after 60 s without them).
    void afterFrames(int count, std::function<void()> then)
    {
        m_framesToWait = count;
        m_afterFrames = std::move(then);
        QTimer::singleShot(60000, this, [this] { runAfterFrames(); });
    }

    void runAfterFrames()
    {
        if (!m_afterFrames)
            return;
        auto then = std::move(m_afterFrames);
        m_afterFrames = nullptr;
        then();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && watched->inherits("HexarCanvas")) {
            // The time between two frames' starts: the previous frame's length and the loop's turn after it.
            const qint64 interval = m_sinceFrame.restart();
            write(QStringLiteral("frame-interval\t%1").arg(interval));
            // A frame that starts now stays in progress for the hold (an update request while one is held
            // starts none).
            if (m_frameHold.interval() > 0 && !m_frameHold.isActive()) {
                hexar::FrameTarget::holdFramesInProgress(true);
                m_frameHold.start();
            }
        }
        // Counted on the next turn of the event loop, after the frame of this update request.
        if (event->type() == QEvent::UpdateRequest && watched->inherits("HexarCanvas") && m_afterFrames)
            QTimer::singleShot(0, this, [this] {
                if (m_afterFrames && --m_framesToWait <= 0)
                    runAfterFrames();
            });
        return false;
    }

    void shot(const QString& name)
    {
        const QString file = m_report.fileName() + QStringLiteral(".%1.png").arg(name);
        const QImage image = tarsilon::test::grabCanvas();
        write(QStringLiteral("shot\t%1\t%2").arg(name, !image.isNull() && image.save(file) ? file : QString()));
        nextStep();
    }

    template <typename T>
    static T* visibleWidget(const QString& objectName)
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* typed = qobject_cast<T*>(widget); typed && widget->isVisible() && widget->objectName() == objectName)
                return typed;
        return nullptr;
    }

    static void click(QWidget* widget, const QPoint& at)
    {
        const QPoint global = widget->mapToGlobal(at);
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, global, Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &event);
        }
    }

    // The Personalization page as a user works it: the card of the mode, Apply, then the panel closed.
    void background(const QString& mode)
    {
        ZornaEventManager::sendEvent(ZornaEventType::OpenSettingsPage, QStringLiteral("SettingPanel.Personalization"));
        QTimer::singleShot(1500, this, [this, mode] {
            auto* cards = visibleWidget<QAbstractItemView>(QStringLiteral("builtInBackgroundListView"));
            const int wanted = mode == QLatin1String("solid") ? 0 : 1; // the page's card kinds
            QModelIndex card;
            for (int row = 0; cards && row < cards->model()->rowCount(); ++row) {
                const QModelIndex index = cards->model()->index(row, 0);
                if (index.data(Qt::UserRole + 7400).toInt() == wanted)
                    card = index;
            }
            if (!card.isValid()) {
                write(QStringLiteral("background-card-missing\t") + mode);
                nextStep();
                return;
            }
            const QRect rect = cards->visualRect(card);
            click(cards->viewport(), QPoint(rect.left() + rect.width() / 4, rect.center().y()));
            const bool picked = cards->selectionModel()->isSelected(card);
            auto* apply = visibleWidget<QAbstractButton>(QStringLiteral("SettingPanelApplyButton"));
            const bool applicable = apply && apply->isEnabled();
            if (apply)
                apply->click();
            write(QStringLiteral("background\t%1\t%2\t%3").arg(mode).arg(picked ? 1 : 0).arg(applicable ? 1 : 0));
            QTimer::singleShot(500, this, [this] {
                if (auto* close = visibleWidget<QAbstractButton>(QStringLiteral("SettingPanelCancelButton")))
                    close->click();
                QTimer::singleShot(1000, this, &CanvasHostProbe::nextStep);
            });
        });
    }

    // Back to the home view through the title bar's back button, then the card of `fileName` as shown.
    void home(const QString& fileName)
    {
        QAbstractButton* back = nullptr;
        QStringList windows;
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* window = qobject_cast<UxFramelessWidget*>(widget); window && window->isVisible()) {
                auto* button = qobject_cast<QAbstractButton*>(window->getFarLeftTitleBarWidget());
                windows << QStringLiteral("%1:%2").arg(window->metaObject()->className()).arg(button ? button->isVisible() : -1);
                if (button && button->isVisible())
                    back = button;
            }
        if (!back) {
            write(QStringLiteral("home-button-missing\t") + windows.join(','));
            nextStep();
            return;
        }
        back->click();
        QTimer::singleShot(2500, this, [this, fileName] {
            QAbstractItemView* cards = nullptr;
            for (QWidget* widget : QApplication::allWidgets())
                if (widget->isVisible() && widget->inherits("ResourceCenterCardListView"))
                    cards = qobject_cast<QAbstractItemView*>(widget);
            QModelIndex found;
            ResourceCenterCardViewModel card;
            for (int row = 0; cards && row < cards->model()->rowCount(); ++row) {
                const QModelIndex index = cards->model()->index(row, 0);
                const auto model = index.data(Qt::UserRole + 4600).value<ResourceCenterCardViewModel>();
                if (model.name == fileName || QFileInfo(model.localPath).fileName() == fileName) {
                    found = index;
                    card = model;
                }
            }
            if (!found.isValid()) {
                write(QStringLiteral("card-missing\t") + fileName);
                nextStep();
                return;
            }
            const QRect rect(cards->viewport()->mapToGlobal(cards->visualRect(found).topLeft()),
                             cards->visualRect(found).size());
            QScreen* screen = QGuiApplication::primaryScreen();
            const QImage shown = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
            const QString shot = m_report.fileName() + QStringLiteral(".card.png");
            const QString thumbnail = m_report.fileName() + QStringLiteral(".thumbnail.png");
            write(QStringLiteral("card\t%1\t%2\t%3\t%4")
                      .arg(fileName)
                      .arg(card.thumbnailPlaceholder ? 1 : 0)
                      .arg(shown.save(shot) ? shot : QString())
                      .arg(!card.thumbnailImage.isNull() && card.thumbnailImage.save(thumbnail) ? thumbnail : QString()));
            nextStep();
        });
    }

    QFile m_report;
    QStringList m_steps, m_seen;
    QTimer m_tick;
    QTimer m_frameHold;
    QElapsedTimer m_sinceFrame, m_sinceTick;
    bool m_started = false;
    int m_framesToWait = 0;
    std::function<void()> m_afterFrames;
};

#include "CanvasHostProbe.moc"
