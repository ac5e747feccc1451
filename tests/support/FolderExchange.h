#pragma once

#include "OtherAccount.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tarsilon::test {

// Hands `path` and everything below it to uid and gid `uid`, links as links; false on failure.
inline bool giveTree(const QString& path, unsigned uid)
{
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList entries{path};
    while (it.hasNext())
        entries << it.next();
    for (const QString& entry : entries) {
        if (::lchown(QFile::encodeName(entry).constData(), uid, uid) != 0)
            return false;
    }
    return true;
}

// Another account (OtherAccount's, as root) exchanging two entries of one folder of its own, such as a folder
// and a link, with renameat2(RENAME_EXCHANGE) in a loop, as fast as it can, from a forked child, until stop().
// The folder is opened here, so the account needs no way to it. Once one of the two is gone (removed by
// the code under test) the loop ends quietly. Not root: the loop would run in this process, so it needs root.
class FolderExchange
{
public:
    FolderExchange(const QString& folder, const char* first, const char* second) : m_first(first), m_second(second)
    {
        m_folder = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m_folder < 0 || memory == MAP_FAILED) {
            m_error = QByteArray("cannot open the folder or share the flag: ").append(std::strerror(errno));
            return;
        }
        m_shared = new (memory) Shared;
        // One child after another: each ends well within the time runStep gives a child.
        m_thread = std::thread([this] {
            while (!m_shared->stop && !m_shared->ended && m_error.isEmpty()) {
                QByteArray output;
                const bool ran = OtherAccount::runStep([this] { return loop(); }, &output);
                m_error = ran ? output : QByteArray("the exchanging child did not run: ").append(output);
            }
        });
    }
    ~FolderExchange() { stop(); }
    FolderExchange(const FolderExchange&) = delete;
    FolderExchange& operator=(const FolderExchange&) = delete;

    // True once the child is exchanging.
    bool started() { return m_shared && waitUntil([this] { return m_shared->exchanges > 100 || m_shared->ended; }) && !m_shared->ended; }
    int exchanges() const { return m_shared ? m_shared->exchanges.load() : 0; }

    // Stops the loop; the child's error text, empty when it ran clean.
    QByteArray stop()
    {
        if (m_shared)
            m_shared->stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_shared) {
            ::munmap(m_shared, sizeof(Shared));
            m_shared = nullptr;
        }
        if (m_folder >= 0)
            ::close(m_folder);
        m_folder = -1;
        return m_error;
    }

private:
    struct Shared
    {
        std::atomic<int> exchanges{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
    };

    // Exchanges for up to 10 s; `ended` once one of the two is gone or the exchange fails.
    QByteArray loop()
    {
        timespec start {};
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (unsigned i = 1; !m_shared->stop; ++i) {
            if (::syscall(SYS_renameat2, m_folder, m_first, m_folder, m_second, RENAME_EXCHANGE) != 0) {
                m_shared->ended = true;
                return errno == ENOENT ? QByteArray() : QByteArray("renameat2: ").append(std::strerror(errno));
            }
            ++m_shared->exchanges;
            if (i % 4096 == 0 && ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 && now.tv_sec - start.tv_sec >= 10)
                break;
        }
        return QByteArray();
    }

    int m_folder = -1;
    const char* m_first;
    const char* m_second;
    Shared* m_shared = nullptr;
    std::thread m_thread;
    QByteArray m_error;
};

} // namespace tarsilon::test
