// A test module loaded into the real host for ViewerEndTest: once the main window is on the screen it
// runs the steps listed in TARSILON_TEST_END_STEPS (one a line) as a user would, and writes what it saw
// to the file named by TARSILON_TEST_END_REPORT, one record a line, flushed at once:
//   "shown"     the main window is shown and exposed (before the first step)
//   "loaded"    step "loaded": the open of the command line's model has succeeded
//   "settings"  step "settings": the settings panel shows, opened as the home's Settings entry opens it
//   "asked"     step "ask": the main window's close button was clicked and its question shows
//   "quit"      step "quit": written just before a click on that question's "Quit" button
//   "ready"     after the last step
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

class ViewerEndProbe : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("ViewerEndProbe"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        m_report.setFileName(qEnvironmentVariable("TARSILON_TEST_END_REPORT"));
        if (m_report.fileName().isEmpty() || !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        m_steps = qEnvironmentVariable("TARSILON_TEST_END_STEPS").split('\n', Qt::SkipEmptyParts);
        ZornaEventManager::registerEvent(ZornaEventType::DataLoadSucceeded, [this](const QVariant&) { m_loaded = true; },
                                         this, EventThreadType::GuiThread);
        m_tick.setInterval(50);
        connect(&m_tick, &QTimer::timeout, this, &ViewerEndProbe::poll);
        m_tick.start();
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override
    {
        m_tick.stop();
        m_report.close();
        return true;
    }

private:
    void write(const char* record)
    {
        m_report.write(QByteArray(record) + '\n');
        m_report.flush();
    }

    static QWidget* visibleWidget(const char* className, const QString& objectName = QString())
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible() && widget->inherits(className)
                && (objectName.isEmpty() || widget->objectName() == objectName))
                return widget;
        return nullptr;
    }

    // The "Quit" button of the question the main window's close asks.
    static QAbstractButton* quitButton()
    {
        QWidget* dialog = visibleWidget("UxDialog");
        for (QAbstractButton* button : dialog ? dialog->findChildren<QAbstractButton*>() : QList<QAbstractButton*>())
            if (button->isVisible() && button->text() == QLatin1String("Quit"))
                return button;
        return nullptr;
    }

    // One step at a time: each waits, tick by tick, for what the user would wait for.
    void poll()
    {
        if (!m_shown) {
            QWidget* main = visibleWidget("TarsilonHostWindow");
            if (!main || !main->windowHandle() || !main->windowHandle()->isExposed())
                return;
            m_shown = true;
            write("shown");
        }
        if (m_steps.isEmpty()) {
            write("ready");
            m_tick.stop();
            return;
        }
        const QString step = m_steps.first();
        if (step == QLatin1String("loaded")) {
            if (!m_loaded)
                return;
            write("loaded");
        } else if (step == QLatin1String("settings")) {
            if (!m_acted) {
                ZornaEventManager::sendSyncEvent(ZornaEventType::SetSettingPanelVisible, true);
                m_acted = true;
            }
            if (!visibleWidget("SettingPanel"))
                return;
            write("settings");
        } else if (step == QLatin1String("ask")) {
            if (!m_acted) {
                QWidget* main = visibleWidget("TarsilonHostWindow");
                auto* close = main ? main->findChild<QAbstractButton*>(QStringLiteral("UxTitleBarButton4")) : nullptr;
                if (!close || !close->isVisible())
                    return;
                m_acted = true;
                // Clicked from the event loop: the close asks in a modal dialog, whose own loop runs these ticks.
                QTimer::singleShot(0, close, &QAbstractButton::click);
                return;
            }
            if (!quitButton())
                return;
            write("asked");
        } else if (step == QLatin1String("quit")) {
            QAbstractButton* quit = quitButton();
            if (!quit)
                return;
            write("quit");
            m_tick.stop();
            quit->click();
            return;
        }
        m_acted = false;
        m_steps.removeFirst();
    }

    QFile m_report;
    QStringList m_steps;
    QTimer m_tick;
    bool m_shown = false;
    bool m_loaded = false;
    bool m_acted = false;
};

#include "ViewerEndProbe.moc"
