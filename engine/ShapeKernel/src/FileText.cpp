/*
 * Reads a whole file into a string under a byte cap and reports Ok, Unreadable or TooLarge through
 * the optional status pointer. Every failure returns false and leaves the output empty. A small
 * owner holds the descriptor and closes it on every return path.
 */
#include "ShapeKernel/FileText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mervik::geometry {

namespace {

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Shared failure exit; it clears any partial text, so callers never see a truncated file.
bool fail(std::string& out, FileTextStatus* status, FileTextStatus why)
{
    out.clear();
    if (status)
        *status = why;
    return false;
}

} // namespace

bool readFileText(std::string_view path, std::string& out, std::uint64_t maxBytes, FileTextStatus* status)
{
    out.clear();
    if (status)
        *status = FileTextStatus::Ok;
    // A zero byte would cut the path short and open another file.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return fail(out, status, FileTextStatus::Unreadable);
    const std::string name(path);
    int raw;
    do {
        // A signal can interrupt the open call; it is repeated until it succeeds or fails for
        // another reason.
        raw = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    const Fd fd(raw);
    if (fd.get() < 0)
        return fail(out, status, FileTextStatus::Unreadable);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        return fail(out, status, FileTextStatus::Unreadable);
    // Only regular files report a meaningful size. Pipes and devices skip this early check and
    // rely on the cap inside the read loop.
    if (S_ISREG(st.st_mode)) {
        if (std::uint64_t(st.st_size) > maxBytes)
            return fail(out, status, FileTextStatus::TooLarge);
        out.reserve(std::size_t(st.st_size));
    }
    // Read to the end rather than to the size seen above: the file may change meanwhile.
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(out, status, FileTextStatus::Unreadable);
        }
        if (got == 0)
            break;
        // Exactly maxBytes is allowed: with a cap of 100, a 100-byte file reads and a 101-byte
        // file fails.
        if (out.size() + std::uint64_t(got) > maxBytes)
            return fail(out, status, FileTextStatus::TooLarge);
        out.append(buffer, std::size_t(got));
    }
    return true;
}

} // namespace mervik::geometry
