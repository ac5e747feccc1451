/*
 * Walks a widget tree depth first, polishing each widget and making its layout recompute at once,
 * then marking its geometry changed and asking for a repaint. A resizable scroll area first has
 * its content sized to fit the viewport, and then its viewport is walked.
 */
#include "ZornaWidgetLayoutRefreshHelper.h"

#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace {

void refreshLayout(QWidget* widget)
{
    if (QLayout* layout = widget->layout()) {
        // invalidate drops cached size data and activate recomputes now instead of on a later
        // event.
        layout->invalidate();
        layout->activate();
    }
}

} // namespace

void ZornaWidgetLayoutRefreshHelper::refreshWidgetLayoutTree(QWidget* widget)
{
    if (!widget)
        return;
    widget->ensurePolished();
    refreshLayout(widget);

    QWidget* viewport = nullptr;
    if (auto* scrollArea = qobject_cast<QScrollArea*>(widget)) {
        viewport = scrollArea->viewport();
        QWidget* content = scrollArea->widget();
        if (content && scrollArea->widgetResizable()) {
            if (viewport) {
                // E.g. a viewport 300 wide with a content minimum of 400 gives 400; height then
                // takes the largest of viewport height, minimum height and size hint.
                const int width = qMax(viewport->width(), content->minimumWidth());
                if (width > 0 && width != content->width())
                    content->resize(width, content->height());
                refreshLayout(content);
                const int height =
                    qMax(qMax(viewport->height(), content->minimumHeight()), content->sizeHint().height());
                if (width > 0 && height > 0 && content->size() != QSize(width, height))
                    content->resize(width, height);
                refreshWidgetLayoutTree(viewport);
            }
        } else if (viewport) {
            refreshWidgetLayoutTree(viewport);
        }
    }

    const QList<QWidget*> children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // The viewport was already walked above and is skipped so that it is not walked twice.
        if (child != viewport)
            refreshWidgetLayoutTree(child);
    }

    widget->updateGeometry();
    widget->update();
}
