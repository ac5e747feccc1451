#pragma once

#include "ZornaLayoutTypes.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QScreen;
class QVariantAnimation;
class ZornaWindowDpiCoordinator;

// Hosts one floating overlay over a layout window and places it from its anchor against the first
// visible relative widget, or the window's page stack. It can be dragged (the drop becomes new offsets),
// slid away and faded (presentation suppression), blocked by the window controller, and follows screen
// and pixel-ratio changes.
class ZornaLayoutOverlayContainer : public QWidget
{
    Q_OBJECT

public:
    ZornaLayoutOverlayContainer(const QString& overlayId, const QString& windowId,
                                const ZornaLayoutOverlayConfig& config, QWidget* parent);
    ~ZornaLayoutOverlayContainer() override;

    QString getOverlayId() const;
    QString getWindowId() const;
    ZornaLayoutOverlayDisplayMode getDisplayMode() const;
    bool isToolWindow() const;
    QWidget* getContentWidget() const;
    QObject* getTargetWidget() const;
    const ZornaLayoutAnchor& getAnchor() const;

    void setContentWidget(QWidget* widget);
    void takeContentWidget(QWidget* widget);
    void setAnchor(const ZornaLayoutAnchor& anchor);
    void rebindTarget();
    void setTargetWidget(QObject* target);
    // Placement off, target forgotten, hidden: the anchor widget left the window or died.
    void detach();
    void setActive(bool active);
    bool isActive() const;
    void setBlocked(bool blocked);
    bool isBlocked() const;

    void applyGlobalGeometry();
    QSize contentPreferredSize();
    void setStableContentSize(const QSize& size);
    QSize getStableContentSize() const;

    void setPresentationSuppressed(bool suppressed, const QPoint& offset, int durationMs, bool animated);
    void setPresentationProgress(double progress);
    double getPresentationProgress() const;
    bool isPresentationSuppressed() const;
    QVariantAnimation* presentationAnimation() const;

    bool isDragging() const;

signals:
    void presentationProgressChanged(double progress);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onContentDestroyed(QObject* object);
    void onTargetDestroyed();

private:
    QRect containerGlobalRect() const;
    QRect referenceRectForDrop() const;
    void commitDragAnchor(const QRect& rect);
    bool hostWindowShown() const;
    void showInHostState();
    bool contentBindingVisible() const;
    void scheduleDeferredRefresh();
    void runDeferredRefresh();
    void onMetricsChanged();
    void onTransitionSettled();
    void onPresentationFinished();
    void activateHostWindow();

    QString overlayId;
    QString windowId;
    ZornaLayoutAnchor anchor;
    ZornaLayoutOverlayDisplayMode displayMode;
    QPointer<QWidget> content;
    QPointer<QObject> target;
    bool active = true;
    bool dragging = false;
    bool refreshPending = false;
    bool blocked = false;
    bool suppressed = false;
    QSize stableContentSize{-1, -1};
    QPoint lastDragPosition;
    QPoint presentationOffset;
    double presentationProgress = 0.0;
    QPointer<QScreen> dragScreen;
    QVariantAnimation* animation = nullptr;
    ZornaWindowDpiCoordinator* dpiCoordinator = nullptr;
};
