#pragma once

#include "ResourceIndexService.h"

#include <DirAtlas.h>

#include <QString>

#include <optional>

namespace tarsilon::test {

// The recent entry under `locatorKey` in the resource index of this run's folders, read through an index
// service of its own (a viewer may hold the index open meanwhile); empty when there is none or the index
// cannot be read. For tests that link AssetLobbyCore and DirAtlas.
inline std::optional<ResourceIndexRepository::RecentResource> recentEntry(const QString& locatorKey)
{
    ResourceIndexService index(DirAtlas::getResourceIndexDatabaseFilePath(), nullptr);
    ResourceIndex::OperationResult snapshot;
    if (!index.start() || !index.queryInitialRecentSnapshot(&snapshot))
        return std::nullopt;
    for (const auto& entry : snapshot.recentResources) {
        if (entry.normalizedLocatorKey == locatorKey)
            return entry;
    }
    return std::nullopt;
}

} // namespace tarsilon::test
