// A test module loaded into the real host that looks at what shows over the canvas. It writes one
// tab-separated record a line to the file named by TARSILON_TEST_OVERLAY_REPORT; screenshots go beside it.
// Once the model of the command line has loaded:
//  1. "notice NAME BAR_RECT TITLE_RECT SCREEN_PNG WIDGET_PNG" for the "Model Loaded" notice and, after a
//     press of L on the canvas, for "Viewport Target Locked": the bar's and its title's global geometry, the
//     screen grabbed at that moment and the bar drawn on its own; "canvas RECT" the canvas's geometry.
//  2. "fps-plain FPS" and "fps-notice FPS", three of each in turn: the canvas's mean frame rate over a few
//     seconds without any notice and with a notice shown over it.
//  3. The main window at 1600x900: "window RECT", then after F1 "guide RECT GUIDE_PNG" (the navigation
//     guide's window) and after a click on the frame-rate capsule "flyout RECT FLYOUT_PNG".
//  4. "scrim-before PNG", then it opens TARSILON_TEST_OVERLAY_MODEL and, while the load's progress dialog
//     shows, "scrim PNG DIALOG_RECT" (the screen); "idle" once that load has ended.
// RECT is X Y W H in the screen's pixels (global coordinates times the screen's pixel ratio); a step that cannot run writes "missing WHAT" and the probe goes on.
#include <TarsilonDataLoadRecords.h>
#include <TarsilonResourceOpen.h>
#include <UxWidgets/UxNotificationManager.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

class CanvasOverlayProbe : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("CanvasOverlayProbe"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        m_report.setFileName(qEnvironmentVariable("TARSILON_TEST_OVERLAY_REPORT"));
        if (m_report.fileName().isEmpty() || !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        m_model = qEnvironmentVariable("TARSILON_TEST_OVERLAY_MODEL");
        qunsetenv("TARSILON_TEST_OVERLAY_REPORT");
        qunsetenv("TARSILON_TEST_OVERLAY_MODEL");
        qApp->installEventFilter(this);
        ZornaEventManager::registerEvent(
            ZornaEventType::DataLoadSucceeded, [this](const QVariant&) { loaded(); }, this,
            EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            ZornaEventType::DataLoadFailed, [this](const QVariant&) { write("load-failed"); loaded(); }, this,
            EventThreadType::GuiThread);
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override { return true; }

protected:
    // The notices the probe records stay until it has recorded them: on a busy machine the GUI thread may
    // come to the probe's next step only after a notice's few seconds have run out.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("UxNotificationBar")) {
            UxNotificationManager* notices = UxNotificationManager::getInstance();
            for (int id : notices->getNotificationIds())
                if (notices->getNotificationWidget(id) == watched && heldTitle(watched))
                    notices->refreshNotificationLifetime(id, 600000);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool heldTitle(QObject* bar)
    {
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->text() == QLatin1String("Model Loaded") || label->text() == QLatin1String("Viewport Target Locked"))
                return true;
        return false;
    }

    static void closeNotice(QWidget* bar)
    {
        UxNotificationManager* notices = UxNotificationManager::getInstance();
        for (int id : notices->getNotificationIds())
            if (notices->getNotificationWidget(id) == bar)
                notices->closeNotification(id);
    }

    void write(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    QString file(const QString& name) const { return m_report.fileName() + QLatin1Char('.') + name; }

    static qreal ratio()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->devicePixelRatio() : 1.0;
    }

    // In the screen's pixels, as the screenshots hold them.
    static QString rectText(const QRect& r)
    {
        const qreal k = ratio();
        return QStringLiteral("%1\t%2\t%3\t%4")
            .arg(qRound(r.x() * k))
            .arg(qRound(r.y() * k))
            .arg(qRound(r.width() * k))
            .arg(qRound(r.height() * k));
    }

    static QRect globalRect(const QWidget* widget)
    {
        return widget ? QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) : QRect();
    }

    static QWindow* canvasWindow()
    {
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->inherits("HexarCanvas") && window->isExposed())
                return window;
        return nullptr;
    }

    static QRect canvasRect()
    {
        QWindow* canvas = canvasWindow();
        return canvas ? QRect(canvas->mapToGlobal(QPoint(0, 0)), canvas->size()) : QRect();
    }

    static QWidget* visibleWidgetOf(const char* className)
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->inherits(className))
                return widget;
        return nullptr;
    }

    static QWidget* noticeWith(const QString& title)
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible() || widget->objectName() != QLatin1String("UxNotificationBar"))
                continue;
            for (QLabel* label : widget->findChildren<QLabel*>())
                if (label->isVisible() && label->text() == title)
                    return widget;
        }
        return nullptr;
    }

    static QStringList noticeTitles()
    {
        QStringList titles;
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->objectName() == QLatin1String("UxNotificationBar"))
                for (QLabel* label : widget->findChildren<QLabel*>())
                    if (label->isVisible() && !label->text().isEmpty())
                        titles << label->text();
        return titles;
    }

    static bool grabScreen(const QString& path)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen && screen->grabWindow(0).save(path, "PNG");
    }

    static void pressKey(Qt::Key key)
    {
        QWindow* canvas = canvasWindow();
        if (!canvas)
            return;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas, &press);
        QCoreApplication::sendEvent(canvas, &release);
    }

    // Runs `then` once `ready` holds (polled every 20 ms), or writes "missing WHAT" after `timeoutMs` and
    // runs `then` anyway.
    void waitFor(const QString& what, const std::function<bool()>& ready, const std::function<void()>& then,
                 int timeoutMs = 20000)
    {
        auto* timer = new QTimer(this);
        auto* clock = new QElapsedTimer;
        clock->start();
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [=] {
            const bool ok = ready();
            if (!ok && clock->elapsed() < timeoutMs)
                return;
            if (!ok)
                write(QStringLiteral("missing\t") + what + QStringLiteral("\tnotices: ") + noticeTitles().join('|'));
            timer->stop();
            timer->deleteLater();
            delete clock;
            then();
        });
        timer->start();
    }

    void after(int ms, const std::function<void()>& then) { QTimer::singleShot(ms, this, then); }

    void loaded()
    {
        ++m_loads;
        if (m_loads == 1)
            after(0, [this] { noticeStep("Model Loaded", "loaded", [this] { lockStep(); }); });
        else if (m_loads == 2)
            after(0, [this] {
                if (!m_scrimTaken)
                    write("missing\tscrim");
                write("idle");
            });
    }

    // Waits for the notice titled `title`, lets it settle and records it with a screenshot.
    void noticeStep(const QString& title, const QString& name, const std::function<void()>& next)
    {
        waitFor(title, [title] { return noticeWith(title) != nullptr; }, [=] {
            after(600, [=] {
                QWidget* bar = noticeWith(title);
                if (bar)
                    (void)bar->grab();   // settles the bar's polish and layout before it is measured
                QCoreApplication::processEvents();
                bar = noticeWith(title);
                QLabel* label = nullptr;
                for (QLabel* l : bar ? bar->findChildren<QLabel*>() : QList<QLabel*>())
                    if (l->text() == title)
                        label = l;
                const QString screen = file(name + QStringLiteral("-screen.png"));
                const QString widget = file(name + QStringLiteral("-widget.png"));
                if (bar && label && grabScreen(screen) && bar->grab().save(widget, "PNG")) {
                    write(QStringLiteral("canvas\t") + rectText(canvasRect()));
                    write(QStringLiteral("notice\t%1\t%2\t%3\t%4\t%5")
                              .arg(name, rectText(globalRect(bar)), rectText(globalRect(label)), screen, widget));
                }
                if (bar)
                    closeNotice(bar);
                next();
            });
        });
    }

    // L once the load's modal dialog has gone (shortcuts wait while a modal window is open).
    void lockStep()
    {
        waitFor("the load's dialog closed", [] { return !QApplication::activeModalWidget(); }, [this] {
            pressKey(Qt::Key_L);
            noticeStep("Viewport Target Locked", "locked", [this] { frameRateStep(); });
        });
    }

    // The canvas's mean reported frame rate over `ms`, handed to `done`.
    void measureFrameRate(int ms, const std::function<void(double)>& done)
    {
        QWindow* canvas = canvasWindow();
        if (!canvas) {
            done(-1);
            return;
        }
        auto* samples = new QList<double>;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(canvas, SIGNAL(frameRateChanged(double)), this, SLOT(onFrameRate(double)));
        m_samples = samples;
        after(ms, [=] {
            disconnect(*connection);
            m_samples = nullptr;
            double sum = 0;
            for (double s : *samples)
                sum += s;
            const double mean = samples->isEmpty() ? -1 : sum / samples->size();
            delete samples;
            done(mean);
        });
    }

    // Three rounds, each four seconds without a notice and four with one over the canvas, so that load
    // on the machine falls on both alike; one "fps-plain" and one "fps-notice" record per round.
    void frameRateStep(int round = 0)
    {
        UxNotificationManager* notices = UxNotificationManager::getInstance();
        for (int id : notices->getNotificationIds())
            notices->closeNotification(id);
        if (round == 3) {
            smallWindowStep();
            return;
        }
        after(1500, [=] {
            measureFrameRate(4000, [=](double plain) {
                write(QStringLiteral("fps-plain\t%1").arg(plain));
                notices->notification(QStringLiteral("Frame Rate Probe"), QStringLiteral("A notice over the canvas."),
                                      UxNotificationInformation, 0, true);
                after(1500, [=] {
                    measureFrameRate(4000, [=](double withNotice) {
                        write(QStringLiteral("fps-notice\t%1").arg(withNotice));
                        frameRateStep(round + 1);
                    });
                });
            });
        });
    }

    void smallWindowStep()
    {
        QWidget* capsule = visibleWidgetOf("TarsilonPerformanceStatusButton");
        QWidget* main = capsule ? capsule->window() : nullptr;
        if (!main) {
            write("missing\tmain window");
            scrimStep();
            return;
        }
        main->showNormal();
        main->setGeometry(QRect(0, 0, qRound(1600 / ratio()), qRound(900 / ratio())));
        after(1500, [=] {
            write(QStringLiteral("window\t") + rectText(main->geometry()));
            pressKey(Qt::Key_F1);
            waitFor("navigation guide", [] { return visibleWidgetOf("NavigationGuideOverlay") != nullptr; }, [=] {
                after(1000, [=] {
                    if (QWidget* guide = visibleWidgetOf("NavigationGuideOverlay")) {
                        const QString shot = file(QStringLiteral("guide.png"));
                        grabScreen(shot);
                        write(QStringLiteral("guide\t%1\t%2").arg(rectText(globalRect(guide->window())), shot));
                    }
                    pressKey(Qt::Key_F1);
                    flyoutStep(main);
                });
            });
        });
    }

    void flyoutStep(QWidget* main)
    {
        auto* capsule = qobject_cast<QAbstractButton*>(visibleWidgetOf("TarsilonPerformanceStatusButton"));
        if (capsule)
            capsule->click();
        waitFor("performance flyout", [] { return visibleWidgetOf("SystemPerformanceFlyout") != nullptr; }, [=] {
            after(1000, [=] {
                if (QWidget* flyout = visibleWidgetOf("SystemPerformanceFlyout")) {
                    const QString shot = file(QStringLiteral("flyout.png"));
                    grabScreen(shot);
                    write(QStringLiteral("flyout\t%1\t%2").arg(rectText(globalRect(flyout->window())), shot));
                }
                if (capsule && visibleWidgetOf("SystemPerformanceFlyout"))
                    capsule->click();
                (void)main;
                after(1000, [this] { scrimStep(); });
            });
        });
    }

    void scrimStep()
    {
        const QString before = file(QStringLiteral("scrim-before.png"));
        write(QStringLiteral("canvas\t") + rectText(canvasRect()));
        if (grabScreen(before))
            write(QStringLiteral("scrim-before\t") + before);
        if (m_model.isEmpty()) {
            write("missing\tmodel");
            write("idle");
            return;
        }
        TarsilonResourceOpen::OpenTarget target;
        target.source = 1;
        target.paths = QStringList{m_model};
        ZornaEventManager::sendEvent(ZornaEventType::OpenResource, target);
        waitFor("progress dialog", [] { return visibleWidgetOf("DataLoadProgressDialog") != nullptr; }, [this] {
            after(400, [this] {
                QWidget* dialog = visibleWidgetOf("DataLoadProgressDialog");
                const QString shot = file(QStringLiteral("scrim.png"));
                if (dialog && grabScreen(shot)) {
                    m_scrimTaken = true;
                    write(QStringLiteral("scrim\t%1\t%2").arg(shot, rectText(globalRect(dialog))));
                }
            });
        }, 60000);
    }

private slots:
    void onFrameRate(double fps)
    {
        if (m_samples && fps > 0)
            m_samples->append(fps);
    }

private:
    QFile m_report;
    QString m_model;
    int m_loads = 0;
    bool m_scrimTaken = false;
    QList<double>* m_samples = nullptr;
};

#include "CanvasOverlayProbe.moc"
