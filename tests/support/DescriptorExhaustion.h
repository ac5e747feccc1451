#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tarsilon::test {

// Leaves the process with exactly `spare` free descriptors while it lives: the soft descriptor limit
// is lowered to a little above the highest open descriptor and the rest of the table is filled. Both
// are undone on destruction. Other threads of the process run out of descriptors as well, so keep its
// life short, or use it in a child process.
class DescriptorExhaustion
{
public:
    explicit DescriptorExhaustion(int spare)
    {
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(highestOpenDescriptor() + 1 + 64);
        if (lowered.rlim_cur > m_saved.rlim_cur || ::setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            return;
        m_lowered = true;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_fillers.push_back(fd);
        }
        for (int i = 0; i < spare && !m_fillers.empty(); ++i) {
            ::close(m_fillers.back());
            m_fillers.pop_back();
        }
    }
    ~DescriptorExhaustion() { release(); }
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

    // False when the limit could not be lowered (nothing was filled).
    bool active() const { return m_lowered; }

    void release()
    {
        for (int fd : m_fillers)
            ::close(fd);
        m_fillers.clear();
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
        m_lowered = false;
    }

private:
    static int highestOpenDescriptor()
    {
        int highest = 2;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            while (dirent* entry = ::readdir(dir)) {
                const int fd = std::atoi(entry->d_name);
                highest = fd > highest ? fd : highest;
            }
            ::closedir(dir);
        }
        return highest;
    }

    rlimit m_saved{};
    bool m_lowered = false;
    std::vector<int> m_fillers;
};

} // namespace tarsilon::test
