/*
 * Declares the controller's private object. It holds the ordered page list and page map, the
 * factories, the overlays, the presentation-block tokens and the in-flight morphs. The
 * controller's public methods reach these through its helpers. Its event filter, installed on the
 * window, re-places overlays when the window moves, resizes, shows, hides or changes state.
 */
#pragma once

// Internal to ZornaLayout: the state of one window controller.

#include "ZornaLayoutWindowController.h"

#include <QHash>
#include <QMap>
#include <QPointer>

class ZornaLayoutDockContainer;
class ZornaLayoutMorphWidget;
class ZornaLayoutOverlayContainer;
class ZornaLayoutPageBase;
struct ZornaLayoutWidgetBinding;

class ZornaLayoutWindowControllerPrivate : public QObject
{
    Q_OBJECT

public:
    ZornaLayoutWindowControllerPrivate(ZornaLayoutWindowController* controller, const QString& windowId,
                                       ZornaLayoutWindowBase* window);

    ZornaLayoutPageBase* currentPage() const;
    ZornaLayoutOverlayContainer* overlayContainerOf(QWidget* widget) const;
    ZornaLayoutDockContainer* dockContainerOf(QWidget* widget) const;
    QString firstDockIdOnCurrentPage(const ZornaLayoutWidgetBinding& binding) const;
    void placeAllOverlays();
    void rehostAnchoredOverlays(QWidget* anchorWidget, bool sameWindow);
    void dockBoundWidgetsOfCurrentPage();
    void rebindAllOverlays();

    ZornaLayoutWindowController* q;
    QString windowId;
    QPointer<ZornaLayoutWindowBase> window;
    // The window's address, for identity checks that must also hold while it is being destroyed.
    const QObject* windowObject = nullptr;
    // Pages are keyed by id; pageIds gives their order, and currentIndex indexes into pageIds.
    QMap<QString, QPointer<ZornaLayoutPageBase>> pages;
    QStringList pageIds;
    // -1 means no page is current.
    int currentIndex = -1;
    QMap<QString, ZornaLayoutWindowController::PageFactory> pageFactories;
    // Overlays are keyed by overlay id; an entry turns null when its container is destroyed.
    QMap<QString, QPointer<ZornaLayoutOverlayContainer>> overlays;
    struct PresentationBlock
    {
        QPointer<QObject> owner;
        QMetaObject::Connection connection;
    };
    // A non-empty map means every overlay is blocked; a key is never 0.
    QHash<quint64, PresentationBlock> presentationBlocks;
    quint64 tokenCounter = 0;
    // Keyed by the widget's raw address; there is at most one running morph per widget.
    QMap<QWidget*, QPointer<ZornaLayoutMorphWidget>> morphs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
