#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>

#include <list>

// Least-recently-used pixmaps of card images, keyed by QImage::cacheKey. The cost of an entry is its
// pixel data in KiB rounded up (at least 1); the total stays within the capacity. Not thread-safe: the
// card code uses one instance on the GUI thread.
class ResourceCenterCardPixmapCache
{
public:
    explicit ResourceCenterCardPixmapCache(qint64 capacityKiB = 65536) : m_capacity(capacityKiB) {}

    // The cached pixmap, or a fresh conversion that is cached when it is not null and fits at all.
    QPixmap pixmapFor(const QImage& image);
    void clear();

    int count() const { return m_index.size(); }
    qint64 totalCost() const { return m_total; }
    int conversions() const { return m_conversions; }

    static qint64 costOf(const QPixmap& pixmap);

private:
    struct Entry
    {
        qint64 key;
        QPixmap pixmap;
        qint64 cost;
    };
    using Order = std::list<Entry>; // most recently used first

    qint64 m_capacity;
    qint64 m_total = 0;
    int m_conversions = 0;
    Order m_order;
    QHash<qint64, Order::iterator> m_index;
};
