// A test module loaded into the real host for RoadSignalTest: it writes the open's progress as the
// loading dialog gets it to the file named by TARSILON_TEST_SIGNAL_REPORT, one tab-separated record a
// line, flushed at once so that the test can time a signal by it: "progress PERCENT TEXT", and
// "succeeded", "failed" or "canceled" when the open ends.
#include <TarsilonDataLoadRecords.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>

#include <QFile>
#include <QObject>

class RoadSignalProbe : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("RoadSignalProbe"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        m_report.setFileName(qEnvironmentVariable("TARSILON_TEST_SIGNAL_REPORT"));
        if (m_report.fileName().isEmpty() || !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        using T = ZornaEventType;
        ZornaEventManager::registerEvent(
            T::DataLoadProgressChanged,
            [this](const QVariant& payload) {
                const DataLoadProgress progress = payload.toList().value(0).value<DataLoadProgress>();
                write(QStringLiteral("progress\t%1\t%2").arg(progress.percent).arg(progress.text));
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadSucceeded, [this](const QVariant&) { write("succeeded"); }, this,
                                         EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadFailed, [this](const QVariant&) { write("failed"); }, this,
                                         EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadCanceled, [this](const QVariant&) { write("canceled"); }, this,
                                         EventThreadType::GuiThread);
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override
    {
        m_report.close();
        return true;
    }

private:
    void write(const QString& line)
    {
        if (!m_report.isOpen())
            return;
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    QFile m_report;
};

#include "RoadSignalProbe.moc"
