/*
 * Computes and checks package MD5 digests, and runs such checks on a thread of their own.
 * fileMd5Hex streams a file in 1 MiB reads through OpenSSL MD5 and returns upper-case hex, or an
 * empty value on any failure or stop; verifyPackageFile adds a regular-file test and an exact-size
 * test before hashing. PackageCheckJob runs a work function on a std::thread and queues the result
 * to the owner's thread, where a shared token lets stop() or a new start() drop a result still
 * waiting. A process-wide observer, set under a mutex, is called at the start of every digest.
 */
#include "PackageDigest.h"

#include "PatchAgentLog.h"

#include <QFile>
#include <QMetaObject>

#include <openssl/evp.h>

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mervik::updater {

namespace {

std::mutex g_observerMutex;
std::function<void()> g_observer;

// Closes the descriptor on every return path of fileMd5Hex.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void setDigestThreadObserver(std::function<void()> observer)
{
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(observer);
}

QByteArray fileMd5Hex(const QString& filePath, const std::atomic_bool* stop)
{
    {
        // The observer runs under the lock, so setDigestThreadObserver waits for a running call to
        // return.
        std::lock_guard<std::mutex> lock(g_observerMutex);
        if (g_observer)
            g_observer();
    }
    Fd file;
    file.fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return {};
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return {};
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        // Checked once per 1 MiB read, so a stop ends the digest within one read and returns
        // empty.
        if (stop && stop->load(std::memory_order_relaxed))
            return {};
        const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (got == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    // Upper-case hex matches an expected value after toUpper, so an expected "abc…" equals an
    // actual "ABC…".
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex().toUpper();
}

bool verifyFileMd5(const QString& filePath, const QString& md5)
{
    // An empty or blank expected value never verifies, even for an empty file.
    if (md5.trimmed().isEmpty())
        return false;
    const QByteArray actual = fileMd5Hex(filePath);
    return !actual.isEmpty() && actual == md5.trimmed().toUpper().toLatin1();
}

bool verifyPackageFile(const QString& filePath, qint64 size, const QString& md5, const std::atomic_bool* stop)
{
    if (md5.trimmed().isEmpty()) {
        qCWarning(lcPatchAgent) << "package has no checksum; refused";
        return false;
    }
    struct stat st {};
    // The size test rejects a short or long file before a single byte is hashed.
    if (::stat(QFile::encodeName(filePath).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size)
        return false;
    const QByteArray actual = fileMd5Hex(filePath, stop);
    return !actual.isEmpty() && actual == md5.trimmed().toUpper().toLatin1();
}

PackageCheckJob::~PackageCheckJob()
{
    // Drops any queued result and waits for the thread before the job goes away.
    stop();
}

void PackageCheckJob::start(QObject* owner, Work work, std::function<void(bool)> done)
{
    // Joins any earlier thread first, so at most one check runs, and replaces its flags so that
    // its queued result is ignored.
    stop();
    m_stop = std::make_shared<std::atomic_bool>(false);
    m_token = std::make_shared<std::atomic_bool>(true);
    m_thread = std::thread([owner, stopFlag = m_stop, token = m_token, work = std::move(work),
                            done = std::move(done)]() mutable {
        const bool ok = work(*stopFlag);
        // A stopped job queues nothing; the token covers a result queued before the stop.
        if (stopFlag->load())
            return;
        QMetaObject::invokeMethod(
            owner,
            [token, ok, done = std::move(done)] {
                // exchange lets done run at most once, and not at all after stop() has cleared the
                // token.
                if (!token->exchange(false))
                    return;
                done(ok);
            },
            Qt::QueuedConnection);
    });
}

void PackageCheckJob::stop()
{
    if (m_token)
        m_token->store(false);
    if (m_stop)
        m_stop->store(true);
    // Blocks the caller until the work returns; the work sees the stop flag only where it tests
    // it.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace mervik::updater
