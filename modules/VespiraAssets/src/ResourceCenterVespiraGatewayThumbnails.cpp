// The gateway's entry thumbnails: coalesced fetches, at most six at a time, a decoded-image cache and
// nothing delivered across a session generation change.
#include "ResourceCenterVespiraGatewayAdapter.h"

#include "ResourceCenterVespiraSessionAdapter.h"

#include <PixKit.h>

#include <QBuffer>
#include <QImageReader>
#include <QTimer>
#include <QUrlQuery>

using namespace ResourceCenterVespira;

namespace {

// Keys begin with the session generation, then account scope, organization code and URL, so an
// image fetched in one generation or for one account never matches a request from another; the
// separator keeps neighbouring fields from running together.
QString thumbnailKey(quint64 generation, const SessionSnapshot& snapshot, const QString& url)
{
    const QChar separator(0x1F);
    return QString::number(generation) + separator + snapshot.accountScopeId + separator
           + snapshot.organizationCode + separator + url;
}

// Cost grows with pixel area: 256x256 gives 256*256*4/1024 = 256, while 10x10 gives 0 and is
// raised to the minimum of 1.
int thumbnailCost(const QImage& image)
{
    return int(std::max<qint64>(1, qint64(image.width()) * image.height() * 4 / 1024));
}

} // namespace

// Returns a null image when the buffer cannot be opened, no guarded reader is returned, or the
// header reports no size. A side over ThumbnailMaxSide makes the reader decode straight to a
// scaled size that keeps the aspect ratio, so a 4000x2000 image comes out ThumbnailMaxSide wide
// and half that tall.
QImage ResourceCenterVespiraGatewayAdapter::decodeThumbnail(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    // The header is checked before anything is decoded: a small body may declare a huge image.
    const std::unique_ptr<QImageReader> reader = PixKit::guardedImageReader(buffer);
    if (!reader)
        return QImage();
    const QSize size = reader->size();
    if (size.width() < 0 || size.height() < 0)
        return QImage();
    if (size.width() > ThumbnailMaxSide || size.height() > ThumbnailMaxSide)
        reader->setScaledSize(size.scaled(ThumbnailMaxSide, ThumbnailMaxSide, Qt::KeepAspectRatio));
    return reader->read();
}

// Blank ids or URLs and a missing session are ignored. Requests with the same key share one fetch,
// each entry id is listed once, and every listed id gets its own entryThumbnailReady.
void ResourceCenterVespiraGatewayAdapter::requestEntryThumbnail(const QString& entryId, const QString& iconUrl,
                                                                bool forceReload)
{
    const QString id = entryId.trimmed();
    const QString url = iconUrl.trimmed();
    if (id.isEmpty() || url.isEmpty() || !m_session)
        return;
    const SessionSnapshot snapshot = m_session->sessionSnapshot();
    const quint64 generation = m_session->sessionGeneration();
    const QString key = thumbnailKey(generation, snapshot, url);
    if (forceReload) {
        m_thumbnailCache.remove(key);
    } else if (const QImage* cached = m_thumbnailCache.object(key)) {
        EntryThumbnailResult result{snapshot.accountScopeId, snapshot.organizationCode, id, url, *cached, Error()};
        // A cache hit is still emitted on the next event-loop turn, so callers get the signal only
        // after this returns, and not at all if the generation changed in between.
        QTimer::singleShot(0, this, [this, result, generation] {
            if (m_session && m_session->sessionGeneration() == generation)
                emit entryThumbnailReady(result);
        });
        return;
    }
    const auto pending = m_pendingThumbnails.find(key);
    if (pending != m_pendingThumbnails.end()) {
        if (!pending->entryIds.contains(id))
            pending->entryIds.append(id);
        return;
    }
    m_pendingThumbnails.insert(key, PendingThumbnail{snapshot.accountScopeId, snapshot.organizationCode, url,
                                                     QStringList{id}, generation});
    m_thumbnailQueue.append(key);
    dispatchEntryThumbnailRequests();
}

void ResourceCenterVespiraGatewayAdapter::dispatchEntryThumbnailRequests()
{
    // The reply callback checks this guard, so a reply arriving after the adapter is destroyed
    // does nothing.
    QPointer<ResourceCenterVespiraGatewayAdapter> self(this);
    // Queued keys that a generation change dropped from m_pendingThumbnails, or that are already
    // in flight, are discarded instead of fetched.
    while (m_session && m_thumbnailsInFlight.size() < MaxThumbnailFetches && !m_thumbnailQueue.isEmpty()) {
        const QString key = m_thumbnailQueue.takeFirst();
        const auto pending = m_pendingThumbnails.constFind(key);
        if (pending == m_pendingThumbnails.cend() || m_thumbnailsInFlight.contains(key))
            continue;
        m_thumbnailsInFlight.insert(key);
        m_session->requestThumbnail(pending->iconUrl, QUrlQuery(), pending->generation,
                                    [self, key](const QByteArray& bytes, const Error& error, int) {
                                        if (self)
                                            self->handleEntryThumbnailReply(key, bytes, error);
                                    });
    }
}

void ResourceCenterVespiraGatewayAdapter::handleEntryThumbnailReply(const QString& key, const QByteArray& bytes,
                                                                    const Error& replyError)
{
    const auto it = m_pendingThumbnails.find(key);
    // A key dropped by a generation change still held an in-flight slot until now; freeing it lets
    // the queue move on.
    if (it == m_pendingThumbnails.end()) {
        m_thumbnailsInFlight.remove(key);
        dispatchEntryThumbnailRequests();
        return;
    }
    const PendingThumbnail record = it.value();
    m_pendingThumbnails.erase(it);
    m_thumbnailsInFlight.remove(key);
    // A reply from an earlier generation is dropped without any signal.
    if (!m_session || m_session->sessionGeneration() != record.generation)
        return;
    Error error = replyError;
    QImage image;
    // Only a decoded image is cached; a failed fetch or decode reaches every waiting entry with a
    // null image and the error.
    if (!error.isFailure()) {
        image = decodeThumbnail(bytes);
        if (image.isNull())
            error = makeError(QStringLiteral("THUMBNAIL_INVALID"),
                              QStringLiteral("Vespira thumbnail data could not be decoded."));
        else
            m_thumbnailCache.insert(key, new QImage(image), thumbnailCost(image));
    }
    for (const QString& entryId : record.entryIds)
        emit entryThumbnailReady(EntryThumbnailResult{record.accountScopeId, record.orgCode, entryId,
                                                      record.iconUrl, image, error});
    dispatchEntryThumbnailRequests();
}

void ResourceCenterVespiraGatewayAdapter::handleSessionGenerationChanged(quint64 generation)
{
    // Fetches from other generations are discarded and their slots freed, so their late replies
    // take the unknown-key branch of handleEntryThumbnailReply.
    m_thumbnailCache.clear();
    for (auto it = m_pendingThumbnails.begin(); it != m_pendingThumbnails.end();) {
        if (it->generation != generation) {
            m_thumbnailsInFlight.remove(it.key());
            it = m_pendingThumbnails.erase(it);
        } else {
            ++it;
        }
    }
    // The queue is rebuilt from keys that are still pending and not yet started.
    QStringList queue;
    for (const QString& key : qAsConst(m_thumbnailQueue)) {
        if (m_pendingThumbnails.contains(key) && !m_thumbnailsInFlight.contains(key))
            queue.append(key);
    }
    m_thumbnailQueue = queue;
    dispatchEntryThumbnailRequests();
}
