#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <UxWidgets/UxIconFont.h>

class QWidget;
class QDropEvent;

// One target area of a drop overlay.
struct UxDropZone {
    UxDropZone() = default;
    UxDropZone(const QString& id, qreal share, const QIcon& icon, const QString& title, const QString& hint);
    UxDropZone(const QString& id, qreal share, UxIconFont::IconType glyph, const QString& title, const QString& hint);
    UxDropZone(const QString& id, qreal share, UxFluentIconFont::IconType glyph, const QString& title,
               const QString& hint);

    QString id;
    qreal share = 1.0;   // share of the overlay's width the zone takes, relative to the other zones
    QIcon icon;
    QString title;
    QString hint;
};

// Watches file drags over an event target and shows an overlay with its zones, side by side in order, over the
// overlay target (the event target when none is set). A drop emits the accepted files with the zone under
// the pointer (the first zone when the pointer is over none) and, separately, the rejected files.
// Accepted: local files whose suffix (case-insensitive, without the dot) is one of the accepted suffixes, and
// folders; everything else is rejected. With no accepted suffixes every local file is accepted.
class UxDropFileMonitor : public QObject
{
    Q_OBJECT
public:
    explicit UxDropFileMonitor(QObject* parent = nullptr);
    ~UxDropFileMonitor() override;

    void setAcceptedSuffixes(const QStringList& suffixes);
    QStringList getAcceptedSuffixes() const;
    void setEventTarget(QWidget* widget);
    QWidget* getEventTarget() const;
    void setOverlayTarget(QWidget* widget);
    QWidget* getOverlayTarget() const;
    void clearZones();
    void addZone(const UxDropZone& zone);
    QList<UxDropZone> getZones() const;

    // Whether the overlay is showing (a drag is over the target).
    bool isOverlayVisible() const;

signals:
    void filesDropped(const QStringList& files, const QString& zoneId);
    void filesRejected(const QStringList& files);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* overlayHost() const;
    void showOverlay();
    void hideOverlay();
    QString zoneAt(const QPoint& eventTargetPos) const;
    void handleDrop(QDropEvent* event);

    QStringList m_suffixes;
    QPointer<QWidget> m_eventTarget;
    QPointer<QWidget> m_overlayTarget;
    QList<UxDropZone> m_zones;
    QPointer<QWidget> m_overlay;
};
