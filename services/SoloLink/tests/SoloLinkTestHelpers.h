#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace sololink::test {

inline QString helperPath()
{
    return QStringLiteral(TARSILON_TEST_BIN_DIR "/SoloLinkTestHelper");
}

// Starts the helper and waits until it printed its first line.
inline std::unique_ptr<QProcess> startHelper(const QStringList& arguments, QString* firstLine = nullptr)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(helperPath());
    process->setArguments(arguments);
    process->start();
    if (!process->waitForStarted(10000))
        return process;
    while (!process->canReadLine() && process->state() == QProcess::Running)
        process->waitForReadyRead(200);
    if (firstLine)
        *firstLine = QString::fromLocal8Bit(process->readLine()).trimmed();
    return process;
}

// Lets a helper started in waiting mode end, and reaps it.
inline void finishHelper(QProcess& process)
{
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(2000);
}

} // namespace sololink::test
