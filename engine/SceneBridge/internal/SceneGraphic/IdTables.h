// Small operations on the id- and type-keyed tables of scenes, nodes and mirrors.
#pragma once

#include <cstdint>
#include <utility>

namespace mervik::SceneBridge::idtables {

// Moves the entry of oldId to newId when there is one and keep(entry) agrees; answers whether it moved.
template <class Map, class Keep>
bool rekey(Map& map, std::uint64_t oldId, std::uint64_t newId, Keep keep)
{
    auto it = map.find(oldId);
    if (oldId == newId || it == map.end() || !keep(it->second))
        return false;
    auto entry = std::move(it->second);
    map.erase(it);
    map[newId] = std::move(entry);
    return true;
}

template <class Map>
bool rekey(Map& map, std::uint64_t oldId, std::uint64_t newId)
{
    return rekey(map, oldId, newId, [](const auto&) { return true; });
}

// A copy of the key's entry, or an empty value.
template <class Map, class Key>
typename Map::mapped_type copyOf(const Map& map, const Key& key)
{
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}

} // namespace mervik::SceneBridge::idtables
