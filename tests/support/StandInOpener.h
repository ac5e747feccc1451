#pragma once

#include "TestFiles.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace tarsilon::test {

// A stand-in for the desktop's `xdg-open`, first on PATH while it lives: it records each argument list it is
// given (one line per argument, lists in order) and ends with `status` (3 is "no method available", what
// xdg-open answers where no file manager is installed). With a `gate` it ends only once that file exists.
// PATH is restored when it goes.
class StandInOpener
{
public:
    StandInOpener(const QString& name, int status, const QString& gate = QString())
        : m_folder(freshDir(QStringLiteral("stand-in-opener/") + name))
        , m_record(m_folder + QStringLiteral("/opened.txt"))
        , m_savedPath(qgetenv("PATH"))
    {
        const QString script = m_folder + QStringLiteral("/xdg-open");
        const QByteArray wait = gate.isEmpty() ? QByteArray()
                                               : "while [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\n";
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(m_record) + "'\n" + wait
                              + "exit " + QByteArray::number(status) + "\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("PATH", QFile::encodeName(m_folder) + (m_savedPath.isEmpty() ? QByteArray() : ':' + m_savedPath));
    }
    ~StandInOpener() { qputenv("PATH", m_savedPath); }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // The URLs given so far, oldest first.
    QStringList opened() const
    {
        return QString::fromUtf8(readFile(m_record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The URL the desktop is handed for a local path: the name's bytes (a name that is not text needs the
    // file-name codec installed), each but the unreserved and the path's own characters percent-encoded.
    static QString urlOf(const QString& path)
    {
        return QString::fromLatin1("file://" + QFile::encodeName(path).toPercentEncoding("/!$&'()*+,;=:@"));
    }

private:
    QString m_folder;
    QString m_record;
    QByteArray m_savedPath;
};

} // namespace tarsilon::test
