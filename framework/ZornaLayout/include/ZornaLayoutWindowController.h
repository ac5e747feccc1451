#pragma once

#include "ZornaLayoutTypes.h"

#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>

#include <functional>

class ZornaLayoutPageBase;
class ZornaLayoutWindowBase;
class ZornaLayoutWindowControllerPrivate;

// Manages the content of one registered layout window: its pages, the widgets docked into the pages'
// role slots, the floating overlays over the window and the presentation blocks that hide all overlays
// while some owner object lives. Where a widget is placed is kept in the orchestrator's registry, so a
// widget can move between pages and windows.
class ZornaLayoutWindowController : public QObject
{
    Q_OBJECT

public:
    using PageFactory = std::function<ZornaLayoutPageBase*(const QString& pageId, const QStringList& roleIds)>;

    ZornaLayoutWindowController(const QString& windowId, ZornaLayoutWindowBase* window, QObject* parent = nullptr);
    ~ZornaLayoutWindowController() override;

    QString getWindowId() const;
    QWidget* getHostWidget() const;

    // Pages
    void registerPageFactory(const QString& pageType, PageFactory factory);
    void addPage(const QString& pageId, const QString& pageType, const QStringList& roleIds);
    bool setCurrentPage(const QString& pageId);
    bool setCurrentPage(int index);
    QString getCurrentPageId() const;
    int getCurrentPageIndex() const;
    void refreshCurrentPage();

    // Docks
    bool attachDock(const QString& pageId, const QString& roleId, QWidget* widget);

    // Overlays
    bool attachOverlay(const QString& overlayId, const ZornaLayoutOverlayConfig& config, QWidget* widget);
    bool attachOverlay(const QString& overlayId, const ZornaLayoutAnchor& anchor, QWidget* widget);
    bool attachOverlay(const QString& overlayId, ZornaLayoutAlignment alignment, int offsetX, int offsetY,
                       QWidget* widget);
    bool setOverlayAnchor(QWidget* widget, const ZornaLayoutAnchor& anchor);
    void setOverlayAnchor(QWidget* widget, ZornaLayoutAlignment alignment, int offsetX, int offsetY);
    bool getOverlayAnchor(QWidget* widget, ZornaLayoutAnchor& anchor) const;
    void setOverlayDraggable(QWidget* widget, bool draggable);
    void setOverlaydragByBackgroundOnly(QWidget* widget, bool dragByBackgroundOnly);
    bool raiseOverlay(QWidget* widget);
    bool setOverlayPresentationSuppressed(QWidget* widget, bool suppressed, const QPoint& offset, int durationMs,
                                          bool animated);
    bool getOverlayPresentationProgress(QWidget* widget, double& progress) const;

    // Widgets in either state
    bool setWidgetVisible(QWidget* widget, bool visible);
    bool setWidgetSize(QWidget* widget, const QSize& size);
    bool isWidgetFloating(QWidget* widget) const;
    // Moves the widget between its dock on the current page and its overlay in this window, with a
    // morph animation when the orchestrator allows it and no presentation block is held.
    bool toggleWidget(QWidget* widget);

    // Presentation blocks: every overlay of the window stays hidden while at least one is held. A block
    // ends when released or when its owner is destroyed.
    quint64 acquireOverlayPresentationBlock(QObject* owner);
    bool releaseOverlayPresentationBlock(quint64 token);

    // Layout modes and configurations are not implemented yet.
    void setLayoutMode(const QString& modeId);
    void loadLayoutConfig(const ZornaLayoutConfig& config);

signals:
    void beforePageChangedById(const QString& currentId, const QString& newId);
    void afterPageChangedById(const QString& currentId, const QString& newId);
    void beforePageChangedByIndex(int currentIndex, int newIndex);
    void afterPageChangedByIndex(int currentIndex, int newIndex);
    void beforeModeChanged(const QString& modeId);
    void afterModeChanged(const QString& modeId);
    void aboutToMorph(QWidget* widget, bool toFloating);
    void morphFinished(QWidget* widget, bool isFloating);
    void overlayPresentationProgressChanged(QWidget* widget, double progress);

private:
    friend class ZornaLayoutWindowControllerPrivate;
    ZornaLayoutWindowControllerPrivate* d;
};
