/*
 * Runs one download attempt on the worker's thread. The package file is cut back to the resume
 * offset, then a ranged HTTPS GET streams the answer into a 256 KiB buffer that is written with
 * write(2) and reported through progressChanged after each full block. Https-only redirects are
 * followed, each with a new client whose read time-out comes from m_readTimeoutSec. stopDownload
 * and setClient share m_client under m_clientMutex, so a stop from another thread reaches the
 * exchange in flight. A stopped attempt returns without any signal; every other exit after the
 * file is prepared reports progressChanged, then downloadFinished, then errorOccurred when it
 * failed.
 */
#include "DownloadService.h"

#include "HttpsRequest.h"
#include "PatchAgentLog.h"

#include <QFile>
#include <QThread>
#include <QUrl>

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace mervik::updater {

namespace {

// Six exchanges at most per attempt: the first request plus five redirects, as the loop runs for
// hop 0 to 5.
constexpr int kMaxRedirects = 5;
constexpr size_t kWriteBuffer = 256 * 1024;

// Writes all of [data, data + size) at the file's position.
bool writeAll(int fd, const char* data, size_t size)
{
    // Loops because write(2) may take fewer bytes than asked; EINTR retries, and any other error
    // returns false with part of the data possibly written.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The first byte of a "bytes a-b/total" Content-Range, or -1.
qint64 contentRangeStart(const std::string& value)
{
    const std::string prefix = "bytes ";
    if (value.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const size_t dash = value.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size())
        return -1;
    bool ok = false;
    const qint64 start = QByteArray::fromStdString(value.substr(prefix.size(), dash - prefix.size())).toLongLong(&ok);
    return ok ? start : -1;
}

// A package address as a log line may show it: signed queries and user information left out.
QString forLog(const QString& url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
}

} // namespace

// The flag is set before the lock is taken, and setClient tests it under that lock: either the
// client is already registered and is stopped here, or setClient sees the flag and refuses it.
void DownloadWorker::stopDownload()
{
    m_stop.store(true);
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (m_client)
        m_client->stop();
}

bool DownloadWorker::setClient(httplib::SSLClient* client)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    // A new client is refused once stop is set; clearing with nullptr always succeeds.
    if (client && m_stop.load())
        return false;
    m_client = client;
    return true;
}

void DownloadWorker::startDownload(QString url, QString savePath, qint64 startByte, qint64 totalSize)
{
    // The file must already exist, as O_CREAT is not given, and O_NOFOLLOW refuses a symbolic
    // link. Cutting to startByte drops any bytes past the resume point.
    const int fd = ::open(QFile::encodeName(savePath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::ftruncate(fd, startByte) != 0 || ::lseek(fd, startByte, SEEK_SET) != startByte) {
        qCWarning(lcPatchAgent) << "cannot prepare the package file for writing, errno=" << errno;
        if (fd >= 0)
            ::close(fd);
        emit errorOccurred(UpgradeError(UpgradeError::FileOperationError));
        // Quits the thread's event loop; no other exit of this slot does so.
        QThread::currentThread()->quit();
        return;
    }

    // count is the number of bytes on disk; the buffer holds bytes not yet written.
    qint64 count = startByte;
    std::vector<char> buffer;
    buffer.reserve(kWriteBuffer);
    bool fileError = false;
    // count grows only after a successful write, so it never includes bytes that failed to reach
    // the file.
    auto flush = [&]() {
        if (buffer.empty())
            return true;
        if (!writeAll(fd, buffer.data(), buffer.size())) {
            fileError = true;
            return false;
        }
        count += qint64(buffer.size());
        buffer.clear();
        return true;
    };

    QString current = url;
    int status = 0;
    bool ok = false;
    bool tooLong = false; // the answer went on past the offered size
    // If every hop is a redirect, the loop ends with ok still false, which is reported as a
    // network error.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        HttpsTarget target;
        if (!parseHttpsUrl(current, &target)) {
            qCWarning(lcPatchAgent).noquote() << "package address is not an https URL:" << forLog(current);
            break;
        }
        const ProxyChoice proxy = systemProxyFor(current);
        HttpsTimeouts timeouts;
        // The connect bound is 5 s through a proxy and 3 s direct; the read time-out follows it
        // unless one was set.
        timeouts.connectSec = proxy.used() ? 5 : 3;
        const int readSec = m_readTimeoutSec.load();
        timeouts.readSec = readSec > 0 ? readSec : timeouts.connectSec;
        auto client = makeHttpsClient(target, timeouts, proxy);
        httplib::Headers headers;
        // Only a real resume asks for a range. With startByte 1000 and totalSize 5000 the header
        // is "bytes=1000-4999"; a startByte of 0, or one at or past totalSize, sends a plain GET.
        if (startByte > 0 && startByte < totalSize)
            headers.emplace("Range", "bytes=" + std::to_string(startByte) + "-" + std::to_string(totalSize - 1));

        bool write = false;
        bool badRange = false;
        std::string location;
        // write is reset for each answer, so a redirect's body is read and dropped. Returning
        // false aborts the exchange.
        auto onResponse = [&](const httplib::Response& response) {
            status = response.status;
            write = false;
            if (status >= 300 && status < 400) {
                location = response.get_header_value("Location");
                return true;
            }
            if (status == 206) {
                const std::string range = response.get_header_value("Content-Range");
                // A 206 without Content-Range is accepted. One that starts anywhere but startByte
                // is refused, since appending it at count would misplace bytes.
                if (!range.empty() && contentRangeStart(range) != startByte) {
                    badRange = true;
                    return false;
                }
                write = true;
            } else if (status == 200) {
                // A 200 carries the whole package, so bytes kept from an earlier attempt are
                // dropped and writing restarts at offset 0.
                if (count > 0) {
                    // The server ignored the range: the whole package follows.
                    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
                        fileError = true;
                        return false;
                    }
                    count = 0;
                }
                write = true;
            }
            return true;
        };
        auto onData = [&](const char* data, size_t length) {
            if (m_stop.load(std::memory_order_relaxed))
                return false;
            if (!write)
                return true;
            // The first byte past the offered size ends the transfer; what fits is kept until then.
            const qint64 room = totalSize - count - qint64(buffer.size());
            if (qint64(length) > room) {
                tooLong = true;
                length = size_t(std::max<qint64>(room, 0));
            }
            while (length > 0) {
                // Fills the buffer up to kWriteBuffer; each full buffer is written and reported,
                // so progress moves in 256 KiB steps during the transfer.
                const size_t n = std::min(length, kWriteBuffer - buffer.size());
                buffer.insert(buffer.end(), data, data + n);
                data += n;
                length -= n;
                if (buffer.size() == kWriteBuffer) {
                    if (!flush())
                        return false;
                    emit progressChanged(count);
                }
            }
            return !tooLong;
        };

        // Fails when stop was already requested; the attempt then ends as stopped.
        if (!setClient(client.get()))
            break;
        const httplib::Result result = client->Get(target.pathWith(std::string()), headers, onResponse, onData);
        // Cleared before anything else, so a later stopDownload no longer reaches this client,
        // which is destroyed at the end of the iteration.
        setClient(nullptr);
        if (m_stop.load())
            break;
        // Writes the last, shorter block. It also runs after tooLong, so the bytes that fit are
        // kept.
        if (!fileError)
            flush();
        if (fileError || tooLong)
            break;
        // Location is resolved against the current address, so relative targets work. A target
        // that is not https ends the loop with ok false.
        if (result && status >= 300 && status < 400 && !location.empty()) {
            const QUrl next = QUrl(current).resolved(QUrl(QString::fromStdString(location)));
            if (next.scheme() != QLatin1String("https")) {
                qCWarning(lcPatchAgent) << "redirect away from https refused";
                break;
            }
            current = next.toString(QUrl::FullyEncoded);
            continue;
        }
        if (badRange)
            qCWarning(lcPatchAgent) << "partial answer does not start at byte" << startByte;
        else if (!result)
            qCWarning(lcPatchAgent).noquote() << "package transfer from" << forLog(current)
                                              << "failed:" << QString::fromStdString(httplib::to_string(result.error()));
        else if (status != 200 && status != 206)
            qCWarning(lcPatchAgent).noquote() << "package request to" << forLog(current) << "answered" << status;
        // A 3xx without Location reaches this point with a status other than 200 or 206, so it
        // counts as a failure.
        ok = result && !badRange && (status == 200 || status == 206);
        break;
    }
    ::close(fd);
    // A stop suppresses every signal, including the final progress.
    if (m_stop.load())
        return;
    // The final count includes the last partial block.
    emit progressChanged(count);
    if (tooLong) {
        qCWarning(lcPatchAgent).noquote() << "package answer from" << forLog(current) << "is longer than the offered"
                                          << totalSize << "bytes";
        emit downloadFinished(false);
        emit errorOccurred(UpgradeError(UpgradeError::FileSizeError));
        return;
    }
    if (fileError) {
        qCWarning(lcPatchAgent) << "cannot write the package file";
        emit downloadFinished(false);
        emit errorOccurred(UpgradeError(UpgradeError::FileOperationError));
        return;
    }
    emit downloadFinished(ok);
    if (!ok)
        emit errorOccurred(UpgradeError(UpgradeError::NetworkError));
}

} // namespace mervik::updater
