// Answers about a model (its support check, its description, its SH degree) kept so that the calls the
// host makes on its GUI thread find what a worker worked out from the same files. An answer is kept by
// the identity of the model file and of every file it was drawn from (documents, the payloads that
// decided it); it is used only while each still has that identity, or is still missing. Any thread.
#pragma once

#include "FileIdentityMemo.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace radiance {

// path and its identity (FileIdentityMemo::identify), or path and '\0' when it is no regular file.
std::string fileIdentityKey(const std::string& path);

// Notes the files read on this thread while it lives (nested recorders each get them).
class FileDependencies
{
public:
    FileDependencies();
    ~FileDependencies();
    FileDependencies(const FileDependencies&) = delete;
    FileDependencies& operator=(const FileDependencies&) = delete;

    // Adds path's identity key to every recorder of this thread; nothing when there is none.
    static void note(const std::string& path);
    // The keys noted, each once.
    std::vector<std::string> take()
    {
        std::sort(m_keys.begin(), m_keys.end());
        m_keys.erase(std::unique(m_keys.begin(), m_keys.end()), m_keys.end());
        return std::move(m_keys);
    }

private:
    std::vector<std::string> m_keys;
    FileDependencies* m_outer;
};

// While it lives, the first kMaxPinned documents the document file readers give on this thread stay
// held for it, so that one model's walks read each of them once however many the readers keep; a
// document read again is put back among the kept ones. For a worker's read ahead.
class DocumentPins
{
public:
    DocumentPins();
    ~DocumentPins();
    DocumentPins(const DocumentPins&) = delete;
    DocumentPins& operator=(const DocumentPins&) = delete;

    // This thread's pins, or null.
    static DocumentPins* current();
    // The document held under key (a reader's tag and the file's identity key), or null.
    std::shared_ptr<const void> find(const std::string& key) const;
    void hold(std::string key, std::shared_ptr<const void> document);

    // A bound on what one read ahead holds. The description that follows the support check holds every
    // document the check passed in its own tree anyway, so pinning them all adds nothing to the peak and
    // spares parsing a long chain twice; as many as the deepest chain of documents a tree follows
    // (kMaxLodTreeDepth).
    static constexpr std::size_t kMaxPinned = 64;

private:
    std::unordered_map<std::string, std::shared_ptr<const void>> m_documents;
    DocumentPins* m_outer;
};

template <typename Value>
class ModelAnswerMemo
{
public:
    explicit ModelAnswerMemo(std::size_t capacity) : m_capacity(capacity) {}

    // The answer kept for path while path and its dependencies keep their identities.
    bool find(const std::string& path, Value& out)
    {
        Entry entry;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.begin();
            while (it != m_entries.end() && it->path != path)
                ++it;
            if (it == m_entries.end())
                return false;
            entry = *it;
        }
        for (const std::string& key : entry.dependencies)
            if (fileIdentityKey(key.substr(0, key.find('\0'))) != key)
                return false;
        out = std::move(entry.value);
        return true;
    }
    // Keeps value for path (replacing an older one) as drawn from dependencies (identity keys; the
    // model file's own is added here).
    void keep(const std::string& path, Value value, std::vector<std::string> dependencies)
    {
        dependencies.push_back(fileIdentityKey(path));
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->path == path) {
                m_entries.erase(it);
                break;
            }
        if (m_entries.size() >= m_capacity)
            m_entries.pop_front();
        m_entries.push_back({path, std::move(value), std::move(dependencies)});
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.clear();
    }

private:
    struct Entry
    {
        std::string path;
        Value value{};
        std::vector<std::string> dependencies;
    };
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::deque<Entry> m_entries;
};

} // namespace radiance
