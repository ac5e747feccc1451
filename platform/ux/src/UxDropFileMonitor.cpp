/*
 * Adds a drop overlay to another widget: an event filter on the event target watches drags, and
 * while a drag with local files is over it, an overlay of side-by-side zones covers the host and
 * highlights the zone under the cursor. The host is the overlay target if set, else the event
 * target. On drop, handleDrop picks the zone, removes the overlay, splits paths by accepted
 * suffixes and emits filesDropped with the zone id and filesRejected. The overlay is created on
 * drag enter and deleted on leave, drop, target change and destruction; it keeps the zone list it
 * was built with.
 */
#include <UxWidgets/UxDropFileMonitor.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include <os/FileNames.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWidget>

UxDropZone::UxDropZone(const QString& id, qreal share, const QIcon& icon, const QString& title, const QString& hint)
    : id(id)
    , share(share)
    , icon(icon)
    , title(title)
    , hint(hint)
{
}

// Both glyph overloads render the glyph into a 32 px icon and delegate to the icon constructor.
UxDropZone::UxDropZone(const QString& id, qreal share, UxIconFont::IconType glyph, const QString& title,
                       const QString& hint)
    : UxDropZone(id, share, UxIcon::getUxIcon(glyph, 32, 32, 32), title, hint)
{
}

UxDropZone::UxDropZone(const QString& id, qreal share, UxFluentIconFont::IconType glyph, const QString& title,
                       const QString& hint)
    : UxDropZone(id, share, UxIcon::getFluentIcon(glyph, 32, 32, 32), title, hint)
{
}

namespace {

// Rectangles of the zones side by side in `area`, widths by share.
QList<QRect> zoneRects(const QList<UxDropZone>& zones, const QRect& area)
{
    QList<QRect> rects;
    if (zones.isEmpty())
        return rects;
    // Zones are 16 px apart. Shares under 0.01 count as 0.01, so a zero share still gets a thin
    // slice.
    constexpr int gap = 16;
    qreal total = 0;
    for (const UxDropZone& z : zones)
        total += qMax<qreal>(0.01, z.share);
    const int usable = area.width() - gap * (zones.size() - 1);
    int x = area.left();
    for (int i = 0; i < zones.size(); ++i) {
        // The last zone takes whatever remains, absorbing truncation. Example: width 400 from x 0
        // with shares 1 and 3: usable is 384, the first is int(384 * 1 / 4) = 96 wide, and the
        // second starts at 112 and is 400 - 112 = 288 wide.
        const int w = i == zones.size() - 1 ? area.right() + 1 - x
                                            : int(usable * qMax<qreal>(0.01, zones[i].share) / total);
        rects << QRect(x, area.top(), w, area.height());
        x += w + gap;
    }
    return rects;
}

class DropOverlay : public QWidget
{
public:
    DropOverlay(QWidget* host, const QList<UxDropZone>& zones)
        : QWidget(host)
        , m_zones(zones)
    {
        setObjectName(QStringLiteral("UxDropOverlay"));
        // Mouse input passes through the overlay to the widgets beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(host->rect());
    }

    // Zones are laid out inside a 32 px margin; zoneAt uses the same rectangle, so hit testing
    // matches the painting.
    QRect area() const { return rect().adjusted(32, 32, -32, -32); }
    void setHover(const QString& id)
    {
        if (m_hover != id) {
            m_hover = id;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        UxTheme* t = UxTheme::getInstance();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The smoke fill dims the whole host behind the zones.
        p.fillRect(rect(), t->getCurrentModeSystemColor(UxTheme::SmokeFillColor));
        const QList<QRect> rects = zoneRects(m_zones, area());
        for (int i = 0; i < rects.size(); ++i) {
            const UxDropZone& z = m_zones[i];
            const QRectF r = QRectF(rects[i]).adjusted(0.5, 0.5, -0.5, -0.5);
            const bool hover = z.id == m_hover;
            QColor fill = t->getCurrentModeSystemColor(UxTheme::FlyoutBackGroundColor);
            if (hover)
                fill = UxTheme::blendColors(fill, UxTheme::adjustTransparency(
                                                      t->getCurrentModeSystemColor(UxTheme::AccentRestColor), 12));
            QPen pen(t->getCurrentModeSystemColor(hover ? UxTheme::AccentRestColor : UxTheme::ControlStrokeStrongColor),
                     hover ? 2.0 : 1.5, Qt::DashLine);
            pen.setDashPattern({6, 4});
            p.setPen(pen);
            p.setBrush(fill);
            p.drawRoundedRect(r, 12, 12);
            const QPoint c = rects[i].center();
            // The 48 px icon is centred horizontally and ends 8 px above the centre; the title and
            // hint follow below it, elided to the zone width minus 32.
            z.icon.paint(&p, QRect(c.x() - 24, c.y() - 56, 48, 48));
            p.setPen(t->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
            p.setFont(UxTypography::getFont(4));
            p.drawText(QRect(rects[i].left() + 16, c.y() + 4, rects[i].width() - 32, 32), Qt::AlignCenter,
                       p.fontMetrics().elidedText(z.title, Qt::ElideRight, rects[i].width() - 32));
            p.setPen(t->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
            p.setFont(UxTypography::getFont(2));
            p.drawText(QRect(rects[i].left() + 16, c.y() + 40, rects[i].width() - 32, 24), Qt::AlignCenter,
                       p.fontMetrics().elidedText(z.hint, Qt::ElideRight, rects[i].width() - 32));
        }
    }

private:
    QList<UxDropZone> m_zones;
    QString m_hover;
};

QStringList localPaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        // Only URLs that are local files are kept.
        if (url.isLocalFile())
            paths << tarsilon::os::FileNames::localFile(url);
    }
    return paths;
}

} // namespace

UxDropFileMonitor::UxDropFileMonitor(QObject* parent)
    : QObject(parent)
{
}

UxDropFileMonitor::~UxDropFileMonitor()
{
    // Removes any overlay still on its host.
    hideOverlay();
}

void UxDropFileMonitor::setAcceptedSuffixes(const QStringList& suffixes)
{
    m_suffixes.clear();
    // Normalises each entry: " .PNG" becomes "png", and entries of only dots or spaces are
    // dropped. An empty list accepts every file.
    for (QString s : suffixes) {
        s = s.trimmed().toLower();
        while (s.startsWith(QLatin1Char('.')))
            s.remove(0, 1);
        if (!s.isEmpty())
            m_suffixes << s;
    }
}

QStringList UxDropFileMonitor::getAcceptedSuffixes() const
{
    return m_suffixes;
}

void UxDropFileMonitor::setEventTarget(QWidget* widget)
{
    if (m_eventTarget == widget)
        return;
    if (m_eventTarget)
        m_eventTarget->removeEventFilter(this);
    // Any overlay from a drag on the old target is removed before switching.
    hideOverlay();
    m_eventTarget = widget;
    if (widget) {
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
}

QWidget* UxDropFileMonitor::getEventTarget() const
{
    return m_eventTarget;
}

void UxDropFileMonitor::setOverlayTarget(QWidget* widget)
{
    // Removing the overlay here makes the next drag create it on the new host.
    hideOverlay();
    m_overlayTarget = widget;
}

QWidget* UxDropFileMonitor::getOverlayTarget() const
{
    return m_overlayTarget;
}

void UxDropFileMonitor::clearZones()
{
    m_zones.clear();
}

void UxDropFileMonitor::addZone(const UxDropZone& zone)
{
    m_zones.append(zone);
}

QList<UxDropZone> UxDropFileMonitor::getZones() const
{
    return m_zones;
}

bool UxDropFileMonitor::isOverlayVisible() const
{
    return m_overlay && m_overlay->isVisible();
}

QWidget* UxDropFileMonitor::overlayHost() const
{
    return m_overlayTarget ? m_overlayTarget.data() : m_eventTarget.data();
}

void UxDropFileMonitor::showOverlay()
{
    QWidget* host = overlayHost();
    // Nothing is shown without a host or without zones.
    if (!host || m_zones.isEmpty())
        return;
    // An existing overlay is reused; its geometry is reset to match the host's current size each
    // time, and raise puts it above sibling widgets.
    if (!m_overlay)
        m_overlay = new DropOverlay(host, m_zones);
    m_overlay->setGeometry(host->rect());
    m_overlay->raise();
    m_overlay->show();
}

void UxDropFileMonitor::hideOverlay()
{
    // Deletes the overlay widget; showOverlay creates a new one for the next drag.
    if (m_overlay)
        delete m_overlay.data();
}

QString UxDropFileMonitor::zoneAt(const QPoint& eventTargetPos) const
{
    // No zones gives an empty id; without a host, target or overlay, the first zone is the answer.
    if (m_zones.isEmpty())
        return QString();
    QWidget* host = overlayHost();
    auto* overlay = static_cast<DropOverlay*>(m_overlay.data());
    if (!host || !m_eventTarget || !overlay)
        return m_zones.first().id;
    // The position arrives in event-target coordinates and is mapped through global coordinates
    // into the overlay, which may sit on a different widget.
    const QPoint pos = overlay->mapFromGlobal(m_eventTarget->mapToGlobal(eventTargetPos));
    const QList<QRect> rects = zoneRects(m_zones, overlay->area());
    for (int i = 0; i < rects.size(); ++i) {
        if (rects[i].contains(pos))
            return m_zones[i].id;
    }
    // Points in the gaps or margins fall back to the first zone.
    return m_zones.first().id;
}

void UxDropFileMonitor::handleDrop(QDropEvent* event)
{
    // The zone is found before hideOverlay, because zoneAt needs the overlay to map the position.
    const QString zone = zoneAt(event->pos());
    hideOverlay();
    QStringList accepted;
    QStringList rejected;
    for (const QString& path : localPaths(event->mimeData())) {
        const QFileInfo info(path);
        // Folders are accepted whatever the suffixes, and suffixes compare without case.
        if (info.isDir() || m_suffixes.isEmpty() || m_suffixes.contains(info.suffix().toLower()))
            accepted << path;
        else
            rejected << path;
    }
    // The drop is accepted even when every path is rejected.
    event->acceptProposedAction();
    if (!accepted.isEmpty())
        emit filesDropped(accepted, zone);
    if (!rejected.isEmpty())
        emit filesRejected(rejected);
}

bool UxDropFileMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_eventTarget)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // Returning false leaves drags without local files to the target's own handling.
        if (localPaths(e->mimeData()).isEmpty())
            return false;
        e->acceptProposedAction();
        showOverlay();
        if (auto* overlay = static_cast<DropOverlay*>(m_overlay.data()))
            overlay->setHover(zoneAt(e->pos()));
        // Handled drag events are consumed, so the target's own drag handlers do not see them.
        return true;
    }
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (localPaths(e->mimeData()).isEmpty())
            return false;
        e->acceptProposedAction();
        if (auto* overlay = static_cast<DropOverlay*>(m_overlay.data()))
            overlay->setHover(zoneAt(e->pos()));
        return true;
    }
    case QEvent::DragLeave:
        // Leave removes the overlay and is consumed.
        hideOverlay();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (localPaths(e->mimeData()).isEmpty())
            return false;
        handleDrop(e);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

#include "UxWidgets/moc_UxDropFileMonitor.cpp"
