/*
 * Holds at most one widget for a page's role slot in a zero-margin vertical layout, and grows or
 * collapses the slot by driving the animSize property of a size host, which is either a given
 * widget or the container itself. setContentWidget first pulls the widget out of whatever dock or
 * overlay container held it, evicts any previous occupant, then tells the registry the widget now
 * lives in this window. Releasing the content or its destruction tells the registry, so overlays
 * anchored to that widget detach, and then collapses the slot. Every animated size step posts a
 * move event to the container itself.
 */
#include "ZornaLayoutDockContainer.h"

#include "ZornaLayoutOrchestratorPrivate.h"

#include <QCoreApplication>
#include <QMoveEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

// Used as the maximum size to lift the clamp that the animations leave on the host.
constexpr int kMaxWidgetSize = QWIDGETSIZE_MAX;

void notifyReleased(QObject* widget)
{
    // With no registry there is nobody to tell; otherwise overlays anchored to widget are
    // detached.
    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->notifyAnchorReleased(widget);
}

} // namespace

ZornaLayoutDockContainer::ZornaLayoutDockContainer(const QString& roleId, QWidget* sizeHost, QWidget* parent,
                                                   Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , roleId(roleId)
    , sizeHost(sizeHost)
{
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

ZornaLayoutDockContainer::~ZornaLayoutDockContainer()
{
    // Drops the connection so a content widget that outlives this container never calls back into
    // it.
    if (content)
        disconnect(content, &QObject::destroyed, this, &ZornaLayoutDockContainer::onContentDestroyed);
}

QString ZornaLayoutDockContainer::getRoleId() const
{
    return roleId;
}

QWidget* ZornaLayoutDockContainer::getContentWidget() const
{
    return content;
}

QWidget* ZornaLayoutDockContainer::hostWidget()
{
    // sizeHost is a QPointer, so once the host widget dies the container sizes itself.
    return sizeHost ? sizeHost.data() : this;
}

QSize ZornaLayoutDockContainer::animSize() const
{
    // Read from the maximum size, because setAnimSize pins the minimum and maximum to the same
    // value.
    return const_cast<ZornaLayoutDockContainer*>(this)->hostWidget()->maximumSize();
}

void ZornaLayoutDockContainer::setAnimSize(const QSize& size)
{
    QWidget* host = hostWidget();
    // Pinning both bounds forces the layout to give the host exactly this size on each animation
    // frame.
    host->setMinimumSize(size);
    host->setMaximumSize(size);
    host->updateGeometry();
    postMoveNotification();
}

void ZornaLayoutDockContainer::postMoveNotification()
{
    // Old and new positions are equal; the event is queued, so it is handled once the event loop
    // gets to it, after the current size step.
    QCoreApplication::postEvent(this, new QMoveEvent(pos(), pos()));
}

void ZornaLayoutDockContainer::releaseContentWidget(QWidget* widget)
{
    // Only the current content is released; a release request for any other widget does nothing.
    if (!widget || widget != content)
        return;
    layout->removeWidget(widget);
    disconnect(widget, &QObject::destroyed, this, &ZornaLayoutDockContainer::onContentDestroyed);
    content = nullptr;
    notifyReleased(widget);
    collapseAnimated();
}

void ZornaLayoutDockContainer::setContentWidget(QWidget* widget)
{
    if (!widget)
        return;
    // Detaches widget from a different dock or overlay container that parents it; nothing happens
    // when this container already parents it.
    ZornaLayoutOrchestratorPrivate::releaseFromContainer(widget, this);

    QWidget* host = hostWidget();
    // Clears any clamp left by an earlier collapse or expansion so the new content can size
    // freely.
    host->setMinimumSize(0, 0);
    host->setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);

    if (content != widget) {
        // The slot holds one widget: one that lost its role id to this widget leaves the slot.
        if (QWidget* previous = content) {
            layout->removeWidget(previous);
            disconnect(previous, &QObject::destroyed, this, &ZornaLayoutDockContainer::onContentDestroyed);
            previous->hide();
            notifyReleased(previous);
        }
        content = widget;
        layout->addWidget(widget);
    }
    // UniqueConnection keeps a repeated call with the same widget from connecting twice.
    connect(widget, &QObject::destroyed, this, &ZornaLayoutDockContainer::onContentDestroyed, Qt::UniqueConnection);

    widget->show();
    show();
    if (host != this)
        host->show();

    // Lets overlays anchored to widget follow it into this window.
    if (ZornaLayoutOrchestratorPrivate* registry = ZornaLayoutOrchestratorPrivate::current())
        registry->notifyAnchorRehosted(widget, window());
}

void ZornaLayoutDockContainer::collapseAnimated()
{
    QWidget* host = hostWidget();
    // A hidden host has nothing to collapse, so it keeps its constraints and no animation starts.
    if (!host->isVisible())
        return;
    const QSize current = host->size();
    // Pins the current size first so the layout holds it until the first frame.
    host->setMinimumSize(current);
    host->setMaximumSize(current);

    auto* animation = new QPropertyAnimation(this, "animSize", this);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(current);
    animation->setEndValue(QSize(0, 0));
    // The host may be deleted while the animation runs; the guard skips the hide in that case.
    QPointer<QWidget> guardedHost(host);
    connect(animation, &QPropertyAnimation::finished, this, [this, guardedHost] {
        if (guardedHost)
            guardedHost->hide();
        postMoveNotification();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZornaLayoutDockContainer::expandAnimated(const QSize& size)
{
    QWidget* host = hostWidget();
    // Starts the host at 0x0 and grows it to size; when finished the bounds are opened again so
    // the content can resize on its own.
    host->setMinimumSize(0, 0);
    host->setMaximumSize(0, 0);
    host->updateGeometry();

    auto* animation = new QPropertyAnimation(this, "animSize", this);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(QSize(0, 0));
    animation->setEndValue(size);
    QPointer<QWidget> guardedHost(host);
    connect(animation, &QPropertyAnimation::finished, this, [this, guardedHost] {
        if (guardedHost) {
            guardedHost->setMinimumSize(0, 0);
            guardedHost->setMaximumSize(kMaxWidgetSize, kMaxWidgetSize);
        }
        postMoveNotification();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZornaLayoutDockContainer::onContentDestroyed(QObject* object)
{
    // Only the current content counts; a late signal from an earlier occupant is ignored.
    if (!object || object != content)
        return;
    content = nullptr;
    notifyReleased(object);
    collapseAnimated();
}

#include "moc_ZornaLayoutDockContainer.cpp"
