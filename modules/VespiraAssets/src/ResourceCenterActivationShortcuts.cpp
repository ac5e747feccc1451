/*
 * Makes Return and keypad Enter activate a view's current item: one widget-context, non-repeating
 * QShortcut per key, owned by the view, whose handler passes the view's current index to the
 * callback only when that index is valid.
 */
#include "ResourceCenterActivationShortcuts.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QShortcut>

void installActivationShortcuts(QAbstractItemView* view, const std::function<void(const QModelIndex&)>& activate)
{
    // A null view or an empty callback installs nothing.
    if (!view || !activate)
        return;
    // The QPointer is captured so the handler can tell if the view has gone before it dereferences
    // it.
    const QPointer<QAbstractItemView> guard(view);
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(QKeySequence(key), view);
        shortcut->setContext(Qt::WidgetShortcut);
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, view, [guard, activate] {
            if (!guard)
                return;
            const QModelIndex current = guard->currentIndex();
            if (current.isValid())
                activate(current);
        });
    }
}
