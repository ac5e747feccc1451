#pragma once

#include "TarsilonVespiraDownloadFolderHealth.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

// Process-wide background checker of download folders: one running check per folder, the last
// result of each folder kept. Used on the thread that first called instance().
class VespiraDownloadFolderProbe : public QObject
{
    Q_OBJECT
public:
    static VespiraDownloadFolderProbe* instance();

    void request(const QString& directoryPath, bool force);
    bool getResult(const QString& directoryPath, TarsilonVespiraDownloadFolderHealth::Result& result) const;

signals:
    void resultReady(const QString& directoryPath);

private:
    explicit VespiraDownloadFolderProbe(QObject* parent);

    QHash<QString, TarsilonVespiraDownloadFolderHealth::Result> m_cache;
    QSet<QString> m_running;
};
