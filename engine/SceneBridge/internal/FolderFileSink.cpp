/*
 * Writes spdlog's formatted messages to a file opened by name relative to a held folder
 * descriptor, and rotates numbered copies when the next message would pass maxBytes. The
 * constructor opens the file at once, so an unusable file throws from construction. sink_it_
 * formats each message, rotates if needed, writes it and adds its size to m_size, which open seeds
 * from the file's size.
 */
#include "FolderFileSink.h"

#include <spdlog/common.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervik::SceneBridge {

FolderDescriptor::~FolderDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderFileSink::FolderFileSink(FolderDescriptor&& folder, std::string name, std::size_t maxBytes,
                               std::size_t maxRotated)
    : m_folder(std::move(folder)), m_name(std::move(name)), m_maxBytes(maxBytes), m_maxRotated(maxRotated)
{
    open(false);
}

FolderFileSink::~FolderFileSink()
{
    if (m_file)
        std::fclose(m_file);
}

void FolderFileSink::open(bool truncate)
{
    const int fd = ::openat(m_folder.get(), m_name.c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0666);
    if (fd < 0)
        spdlog::throw_spdlog_ex("Failed opening log file " + m_name, errno);
    struct stat st{};
    // O_NOFOLLOW refuses a link under the name, but a FIFO or device could still open, so anything
    // but a regular file is closed and refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        spdlog::throw_spdlog_ex("Log file is not a regular file: " + m_name);
    }
    m_file = ::fdopen(fd, "a");
    if (!m_file) {
        const int error = errno;
        ::close(fd);
        spdlog::throw_spdlog_ex("Failed opening log file " + m_name, error);
    }
    // Bytes already in the file count toward the limit when appending; after a truncating open
    // this is zero.
    m_size = std::size_t(st.st_size);
}

std::string FolderFileSink::nameAt(std::size_t index) const
{
    if (index == 0)
        return m_name;
    // For "run.log" index 2 gives "run.2.log"; a name with no dot or only a leading one, like
    // ".log", gives ".log.2".
    const std::size_t dot = m_name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return m_name + "." + std::to_string(index);
    return m_name.substr(0, dot) + "." + std::to_string(index) + m_name.substr(dot);
}

void FolderFileSink::rotate()
{
    std::fclose(m_file);
    m_file = nullptr;
    bool moved = true;
    // With maxRotated 4 the renames run 3→4, 2→3, 1→2, 0→1, so each name is free before it is
    // taken; a missing name (ENOENT) is skipped, and only the move of the current file (i == 1)
    // decides truncation. With maxRotated 0 nothing is renamed and the current file is truncated.
    for (std::size_t i = m_maxRotated; i > 0; --i) {
        if (::renameat(m_folder.get(), nameAt(i - 1).c_str(), m_folder.get(), nameAt(i).c_str()) != 0
            && errno != ENOENT && i == 1)
            moved = false;
    }
    // A current file that could not be moved aside is written on rather than cut.
    open(moved);
}

void FolderFileSink::sink_it_(const spdlog::details::log_msg& msg)
{
    if (!m_file)
        open(false); // a reopen after a rotation failed
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // The m_size > 0 test lets a single oversized message go into an empty file instead of
    // rotating before every write.
    if (m_size + formatted.size() > m_maxBytes && m_size > 0) {
        std::fflush(m_file);
        rotate();
    }
    if (std::fwrite(formatted.data(), 1, formatted.size(), m_file) != formatted.size())
        spdlog::throw_spdlog_ex("Failed writing to log file " + m_name, errno);
    m_size += formatted.size();
}

void FolderFileSink::flush_()
{
    if (m_file)
        std::fflush(m_file);
}

} // namespace mervik::SceneBridge
