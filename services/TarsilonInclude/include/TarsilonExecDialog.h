#pragma once

#include "TarsilonFocusOrderController.h"

#include <QPointer>

// Runs a dialog modally with a focus-order controller attached, so it opens with a tab order that
// follows its layouts. Returns the dialog's exec() result.
template <typename Dialog>
int tarsilonExecDialog(Dialog& dialog)
{
    QPointer<QWidget> guard(&dialog);
    QPointer<TarsilonFocusOrderController> controller = new TarsilonFocusOrderController(&dialog, [guard] {
        return QList<QWidget*>{guard.data()};
    });
    if (controller)
        controller->applyFocusOrder();
    const int result = dialog.exec();
    if (controller)
        delete controller.data();
    return result;
}
