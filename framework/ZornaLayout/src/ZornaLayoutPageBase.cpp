/*
 * Represents one page that knows its id and the role ids it may host. registerLayout creates at
 * most one dock container per listed role, with the page as its parent, and can insert it into a
 * given layout. getDockContainer looks containers up by role, and notifySlotsMoved nudges all of
 * them to recompute anything that follows their position.
 */
#include "ZornaLayoutPageBase.h"

#include "ZornaLayoutDockContainer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLayout>
#include <QMap>
#include <QMoveEvent>

struct ZornaLayoutPageBase::Private
{
    QString pageId;
    QStringList roleIds;
    // Not owned: the containers are child widgets of the page.
    QMap<QString, ZornaLayoutDockContainer*> dockContainers;
};

ZornaLayoutPageBase::ZornaLayoutPageBase(const QString& pageId, const QStringList& roleIds, QWidget* parent)
    : QWidget(parent)
    , d(std::make_unique<Private>())
{
    d->pageId = pageId;
    d->roleIds = roleIds;
}

ZornaLayoutPageBase::~ZornaLayoutPageBase() = default;

QString ZornaLayoutPageBase::getPageId() const
{
    return d->pageId;
}

QStringList ZornaLayoutPageBase::getRoleIds() const
{
    return d->roleIds;
}

ZornaLayoutDockContainer* ZornaLayoutPageBase::getDockContainer(const QString& roleId) const
{
    return d->dockContainers.value(roleId, nullptr);
}

// A role that is not listed, or is already registered, only produces a warning. With a null layout
// the container is still created and registered but placed in no layout.
void ZornaLayoutPageBase::registerLayout(const QString& roleId, QLayout* layout, QWidget* host)
{
    if (!d->roleIds.contains(roleId)) {
        qWarning() << "[ZornaLayoutPageBase] registerLayout: roleId not in roleIds list:" << roleId;
        return;
    }
    if (d->dockContainers.contains(roleId)) {
        qWarning() << "[ZornaLayoutPageBase] registerLayout: roleId already registered:" << roleId;
        return;
    }
    auto* container = new ZornaLayoutDockContainer(roleId, host, this);
    d->dockContainers.insert(roleId, container);
    if (layout)
        layout->addWidget(container);
}

void ZornaLayoutPageBase::notifySlotsMoved()
{
    // Posts a move event whose old and new positions are equal. Overlay containers that target a
    // dock place themselves again on Move, so they catch up on the next event-loop pass.
    for (ZornaLayoutDockContainer* container : qAsConst(d->dockContainers))
        QCoreApplication::postEvent(container, new QMoveEvent(container->pos(), container->pos()));
}

#include "moc_ZornaLayoutPageBase.cpp"
