#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace tarsilon::test {

// A fresh, empty folder at `relative` below the run's temporary root; its canonical path.
inline QString freshDir(const QString& relative)
{
    const QString path = tempRoot() + QLatin1Char('/') + relative;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return QFileInfo(path).canonicalFilePath();
}

// Writes `content` to `path`, making its folder and replacing what was there; false when it cannot be written.
inline bool writeFile(const QString& path, const QByteArray& content = QByteArrayLiteral("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The bytes of `path`; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tarsilon::test
