#pragma once
// The application log of the viewer processes a test started (DirAtlas's log folder of the test's home).

#include "TestFiles.h"

#include <DirAtlas.h>

#include <QDir>

namespace tarsilon::test {

// Whether the application log holds the end record of the session of process `pid`.
inline bool sessionEnded(qint64 pid)
{
    const QDir logs(DirAtlas::getApplicationLogDirPath());
    const QByteArray process = " pid=" + QByteArray::number(pid) + ' ';
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files))
        for (const QByteArray& line : readFile(logs.filePath(name)).split('\n'))
            if (line.contains("record=SESSION event=end") && line.contains(process))
                return true;
    return false;
}

// Every application log record the viewer processes of this test run wrote.
inline QString applicationLogText()
{
    const QDir logs(DirAtlas::getApplicationLogDirPath());
    QString text;
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files))
        text += QString::fromUtf8(readFile(logs.filePath(name)));
    return text;
}

} // namespace tarsilon::test
