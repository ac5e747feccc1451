#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <string>

#include <unistd.h>

namespace tarsilon::test {

// Qt's runtime folders in `folder` ("runtime-*", and the private "TarsilonQtRuntime-*"), each with its change
// time: a folder made or used meanwhile shows as a change.
inline std::string qtRuntimeEntries(const QByteArray& folder)
{
    QStringList entries;
    for (const QFileInfo& entry : QDir(QFile::decodeName(folder))
                                      .entryInfoList({QStringLiteral("runtime-*"), QStringLiteral("TarsilonQtRuntime-*")},
                                                     QDir::AllEntries | QDir::Hidden | QDir::System))
        entries << entry.fileName() + QLatin1Char('@') + QString::number(entry.metadataChangeTime().toMSecsSinceEpoch());
    return entries.join(QLatin1Char(' ')).toStdString();
}

// The root's Qt runtime folders when it is made; an empty one a program made there meanwhile (Qt's fallback
// where TMPDIR cannot be resolved) is removed again with it, so that a failing case leaves none behind.
class RootRuntimeFolders
{
public:
    RootRuntimeFolders() : m_before(names()), m_listed(qtRuntimeEntries("/")) {}
    ~RootRuntimeFolders()
    {
        for (const QString& name : names()) {
            if (!m_before.contains(name))
                ::rmdir(QFile::encodeName(QLatin1Char('/') + name).constData());
        }
    }
    RootRuntimeFolders(const RootRuntimeFolders&) = delete;
    RootRuntimeFolders& operator=(const RootRuntimeFolders&) = delete;

    // Unchanged since the guard was made.
    bool unchanged() const { return qtRuntimeEntries("/") == m_listed; }

private:
    static QStringList names()
    {
        return QDir(QStringLiteral("/")).entryList({QStringLiteral("runtime-*")}, QDir::AllEntries | QDir::System);
    }

    QStringList m_before;
    std::string m_listed;
};

} // namespace tarsilon::test
