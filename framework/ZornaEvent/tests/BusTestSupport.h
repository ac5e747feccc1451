#pragma once

#include <ZornaEvent/ZornaEventManager.h>

#include <QCoreApplication>
#include <QThread>

// Event ids the bus tests use; each test takes its own so that routes of one never reach another.
inline ZornaEventType testEvent(int n)
{
    return ZornaEventType(1000 + n);
}

inline bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

#include <QStringList>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
