#pragma once

#include "ResourceIndexRepository.h"

#include <QObject>

// Lives on "ResourceIndexWorkerThread" and owns the repository; everything in it is touched only
// there. Destroying it closes the repository.
class ResourceIndexWorker : public QObject
{
public:
    explicit ResourceIndexWorker(const QString& databasePath) : repository(databasePath) {}
    ~ResourceIndexWorker() override
    {
        opened = false;
        repository.close();
    }

    ResourceIndexRepository repository;
    quint64 projectionRevision = 0; // counts changes of the recent projection
    int lastDataVersion = 0;        // last "PRAGMA data_version" seen
    bool opened = false;            // opened and prepared by the start-up step
};
