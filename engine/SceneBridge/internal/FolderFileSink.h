// A rotating log file inside a folder held open by descriptor: the file is opened, rotated and reopened
// relative to that folder (no link followed, close-on-exec), never through the folder's path again, so a
// folder renamed or replaced by a link after its check cannot redirect the log.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace mervik::SceneBridge {

// A descriptor closed with the object; movable.
class FolderDescriptor
{
public:
    explicit FolderDescriptor(int fd = -1) : m_fd(fd) {}
    FolderDescriptor(FolderDescriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FolderDescriptor& operator=(FolderDescriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    FolderDescriptor(const FolderDescriptor&) = delete;
    ~FolderDescriptor();
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Writes "<name>" in the folder; past maxBytes it moves "<stem>.<i-1><ext>" to "<stem>.<i><ext>" for i from
// maxRotated down to 1 ("<stem>.0<ext>" being the name itself) and starts the name afresh, as spdlog's
// rotating file sink does. Guarded by the base sink's mutex.
class FolderFileSink final : public spdlog::sinks::base_sink<std::mutex>
{
public:
    // Takes the folder; throws spdlog::spdlog_ex when the file cannot be opened there as a regular file.
    FolderFileSink(FolderDescriptor&& folder, std::string name, std::size_t maxBytes, std::size_t maxRotated);
    ~FolderFileSink() override;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void open(bool truncate);
    void rotate();
    std::string nameAt(std::size_t index) const;

    FolderDescriptor m_folder;
    std::string m_name;
    std::size_t m_maxBytes;
    std::size_t m_maxRotated;
    std::FILE* m_file = nullptr;
    std::size_t m_size = 0;
};

} // namespace mervik::SceneBridge
