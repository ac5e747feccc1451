#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tarsilon::test {

// The probe program of the process tests (platform/os/tests/ProcessProbe.cpp): "wait [ignore-term]"
// prints "ready" and waits for a signal; "record <file>" appends its uid, HOME and arguments to <file>;
// with TARSILON_TEST_PROBE_RECORD set any other start records there.
inline QString processProbePath()
{
    return QStringLiteral(TARSILON_TEST_BIN_DIR "/TarsilonOsProcessProbe");
}

// A copy of the probe at `path` (its folder made), executable by everyone; false when it cannot be made.
inline bool copyProcessProbe(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::copy(processProbePath(), path)
        && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                           | QFileDevice::ExeOther);
}

// Starts `program` in "wait" mode and waits for its "ready"; false when it did not come.
inline bool startWaitingProbe(QProcess& process, const QString& program, bool ignoreTerm = false)
{
    QStringList arguments{QStringLiteral("wait")};
    if (ignoreTerm)
        arguments << QStringLiteral("ignore-term");
    process.start(program, arguments);
    return process.waitForStarted(5000) && process.waitForReadyRead(5000)
        && process.readLine().trimmed() == "ready";
}

} // namespace tarsilon::test
