#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace tarsilon::test {

QString tempRoot()
{
    return QString::fromLocal8Bit(qgetenv("TARSILON_TEST_ROOT"));
}

bool strictRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString artifactPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(TARSILON_ARTIFACT_DIR));
    return QStringLiteral(TARSILON_ARTIFACT_DIR) + QLatin1Char('/') + name;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString displayWithoutServer()
{
    int number = 59;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

} // namespace tarsilon::test
