// Values derived from files, kept by the file's identity: its path, device, inode, size, and modification
// and change times in ns. A file changed in any way (rewritten in place, replaced, touched) has another
// identity and is derived anew. Holds the last few values used only; any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace radiance {

template <typename Value>
class FileIdentityMemo
{
public:
    explicit FileIdentityMemo(std::size_t capacity) : m_capacity(capacity) {}

    // False for anything but a regular file (nothing is kept for it).
    static bool identify(const std::string& path, std::string& key)
    {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        key = path + '\0' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) + ':' +
              std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
              std::to_string(info.st_mtim.tv_nsec) + ':' + std::to_string(info.st_ctim.tv_sec) + '.' +
              std::to_string(info.st_ctim.tv_nsec);
        return true;
    }

    // The value kept for the file's present identity, else derive(value)'s. A derived value is kept when
    // derive returns true and the file still has the identity it had before derive ran.
    template <typename Derive>
    Value obtain(const std::string& path, Derive&& derive)
    {
        std::string key;
        const bool known = identify(path, key);
        Value value{};
        if (known && find(key, value))
            return value;
        std::string after;
        if (derive(value) && known && identify(path, after) && after == key)
            keep(std::move(key), value);
        return value;
    }

    void clear()
    {
        std::deque<std::pair<std::string, Value>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropped.swap(m_entries);
        }
    }
    // Drops what is kept for path, whatever identity it had then.
    void forget(const std::string& path)
    {
        std::deque<std::pair<std::string, Value>> dropped;
        const std::string prefix = path + '\0';
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto entry = m_entries.begin(); entry != m_entries.end();) {
            if (entry->first.compare(0, prefix.size(), prefix) == 0) {
                dropped.push_back(std::move(*entry));
                entry = m_entries.erase(entry);
            } else {
                ++entry;
            }
        }
    }
    std::size_t size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

private:
    // A value found becomes the last to go.
    bool find(const std::string& key, Value& out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry)
            if (entry->first == key) {
                out = entry->second;
                if (std::next(entry) != m_entries.end()) {
                    auto moved = std::move(*entry);
                    m_entries.erase(entry);
                    m_entries.push_back(std::move(moved));
                }
                return true;
            }
        return false;
    }
    void keep(std::string key, const Value& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_entries)
            if (entry.first == key)
                return;
        if (m_entries.size() >= m_capacity)
            m_entries.pop_front();
        m_entries.emplace_back(std::move(key), value);
    }

    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::deque<std::pair<std::string, Value>> m_entries;
};

} // namespace radiance
