#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace mervik::updater {

// Upper-case hexadecimal MD5 of a whole file; empty when it cannot be read or `stop` was set on the way.
QByteArray fileMd5Hex(const QString& filePath, const std::atomic_bool* stop = nullptr);

// True when `md5` is not empty and equals the MD5 of the file (compared without regard to case). An
// empty checksum never passes: no package is accepted unchecked.
bool verifyFileMd5(const QString& filePath, const QString& md5);

// verifyFileMd5 plus the file's size, which must equal `size`.
bool verifyPackageFile(const QString& filePath, qint64 size, const QString& md5, const std::atomic_bool* stop = nullptr);

// Test hook: called on the thread that computes an MD5, before it reads the file. Not for production use.
void setDigestThreadObserver(std::function<void()> observer);

// One file check at a time off the owner's thread. start() runs `work` on a thread of its own and hands
// its answer to `done` on the thread of `owner` through a queued call. stop() sets the stop flag, waits
// for the thread and drops an answer not delivered yet; the destructor stops. `owner` must outlive the
// job (make the job a member of the owner).
class PackageCheckJob
{
public:
    using Work = std::function<bool(const std::atomic_bool& stop)>;

    PackageCheckJob() = default;
    ~PackageCheckJob();
    PackageCheckJob(const PackageCheckJob&) = delete;
    PackageCheckJob& operator=(const PackageCheckJob&) = delete;

    void start(QObject* owner, Work work, std::function<void(bool)> done);
    void stop();
    // True from start() until the answer was delivered or the job was stopped.
    bool busy() const { return m_token && *m_token; }

private:
    std::thread m_thread;
    std::shared_ptr<std::atomic_bool> m_stop;
    std::shared_ptr<std::atomic_bool> m_token; // true while the answer is still wanted
};

} // namespace mervik::updater
