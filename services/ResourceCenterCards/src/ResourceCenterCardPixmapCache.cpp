/*
 * Converts card QImages to QPixmaps and keeps the results in a least-recently-used cache bounded
 * by total cost. A list holds entries in use order, and a hash maps each image's cacheKey to that
 * entry's list iterator; every change updates the list, the hash and the running total together.
 */
#include "ResourceCenterCardPixmapCache.h"

#include <limits>

qint64 ResourceCenterCardPixmapCache::costOf(const QPixmap& pixmap)
{
    const qint64 bits = qint64(pixmap.depth()) * pixmap.width() * pixmap.height();
    // There are 8192 bits in a KiB, and the result rounds up. For example, 256×256 at depth 32 is
    // 2,097,152 bits, which gives 256 KiB.
    const qint64 kib = (bits + 8191) / 8192;
    // The cost is clamped to at least 1 and at most the int range.
    return qBound<qint64>(1, kib, std::numeric_limits<int>::max());
}

QPixmap ResourceCenterCardPixmapCache::pixmapFor(const QImage& image)
{
    if (image.isNull())
        return QPixmap();
    const qint64 key = image.cacheKey();
    const auto found = m_index.find(key);
    if (found != m_index.end()) {
        // splice moves the hit to the front without invalidating any iterator stored in the index.
        m_order.splice(m_order.begin(), m_order, found.value());
        return m_order.front().pixmap;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    ++m_conversions;
    if (pixmap.isNull())
        return pixmap;
    const qint64 cost = costOf(pixmap);
    // A pixmap costing more than the whole capacity is returned uncached, and nothing is evicted
    // for it.
    if (cost > m_capacity)
        return pixmap;
    // Entries are evicted from the back, least recently used first, until the new one fits.
    while (m_total + cost > m_capacity && !m_order.empty()) {
        m_total -= m_order.back().cost;
        m_index.remove(m_order.back().key);
        m_order.pop_back();
    }
    m_order.push_front(Entry{key, pixmap, cost});
    m_index.insert(key, m_order.begin());
    m_total += cost;
    return pixmap;
}

void ResourceCenterCardPixmapCache::clear()
{
    m_order.clear();
    m_index.clear();
    m_total = 0;
}
